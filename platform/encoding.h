#pragma once
// Which character set a file's bytes are in. Files are Windows-1250 unless every byte is valid
// UTF-8 and at least one is outside ASCII (pure ASCII reads the same either way).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "simd/cpu.h"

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

// Characters of UTF-8 text: the bytes that start one. Long rows are counted often (wrapping,
// finding a column), so sixteen bytes at a time, in byte-wide counters summed every 255 steps.
inline std::size_t countUtf8Characters(std::string_view bytes)
{
    std::size_t n = 0;
    std::size_t at = 0;
#if SZF_SSE2
    if (bytes.size() >= 16 && cpu::sse2()) {
        const __m128i lastContinuation = _mm_set1_epi8(static_cast<char>(0xBF));
        const __m128i zero = _mm_setzero_si128();
        while (at + 16 <= bytes.size()) {
            __m128i counts = zero;
            for (int k = 0; k < 255 && at + 16 <= bytes.size(); ++k, at += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
                counts = _mm_sub_epi8(counts, _mm_cmpgt_epi8(v, lastContinuation));  // signed: not 0x80-0xBF
            }
            const __m128i sums = _mm_sad_epu8(counts, zero);
            n += static_cast<std::size_t>(_mm_cvtsi128_si32(sums) & 0xFFFF) + static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
        }
    }
#endif
    for (; at < bytes.size(); ++at)
        n += !isUtf8Continuation(bytes[at]);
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
