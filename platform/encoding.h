#pragma once
// Which character set a file's bytes are in. Files are Windows-1250 unless every byte is valid
// UTF-8 and at least one is outside ASCII (pure ASCII reads the same either way).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace szf {

enum class Encoding { Windows1250, Utf8 };

// Incremental UTF-8 check, so a file can be judged in chunks without holding it whole.
class Utf8Validator {
public:
    // Returns false once the bytes seen so far cannot be UTF-8; further calls are cheap.
    bool feed(std::string_view bytes);
    // True when everything fed was complete, valid UTF-8.
    bool finish() const { return valid_ && pending_ == 0; }
    bool valid() const { return valid_; }
    // A character is cut off at the end of what was fed so far.
    bool pending() const { return pending_ != 0; }
    bool sawNonAscii() const { return nonAscii_; }
    Encoding verdict() const { return finish() && nonAscii_ ? Encoding::Utf8 : Encoding::Windows1250; }

private:
    // The next byte of a character begun before.
    bool continuedBy(std::uint8_t b);

    bool valid_ = true;
    bool nonAscii_ = false;
    int pending_ = 0;        // continuation bytes still expected
    std::uint8_t lo_ = 0x80; // allowed range of the next continuation byte
    std::uint8_t hi_ = 0xBF;
};

Encoding detectEncoding(std::string_view bytes);

// A byte that continues a UTF-8 character rather than starting one.
inline bool isUtf8Continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Characters of UTF-8 text: the bytes that start one.
inline std::size_t countUtf8Characters(std::string_view bytes)
{
    std::size_t n = 0;
    for (const char c : bytes)
        n += !isUtf8Continuation(c);
    return n;
}

namespace detail {
// The block-wide checks behind Utf8Validator, over [p, p + width * blocks) starting at a
// character boundary: false on an error; `incomplete` tells whether the last character runs
// past the end, `nonAscii` whether any byte was outside ASCII. Each needs its instruction set
// (SSSE3, AVX2).
bool validateBlocks16(const std::uint8_t* p, std::size_t blocks, bool& incomplete, bool& nonAscii);
bool validateBlocks32(const std::uint8_t* p, std::size_t blocks, bool& incomplete, bool& nonAscii);
}  // namespace detail

// The character a Windows-1250 byte stands for; U+FFFD for the five bytes the code page leaves
// undefined.
char32_t windows1250Character(unsigned char byte);

// Appends Windows-1250 text to `out` as UTF-8.
void appendWindows1250AsUtf8(std::string_view bytes, std::string& out);

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace szf
