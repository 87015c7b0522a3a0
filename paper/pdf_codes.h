#pragma once
// The codes a page's strings are made of, as the fonts' encodings read them.
// - Bytes: a Windows-1250 text's own bytes, a byte a code, so a line goes out as it is.
// - Mixed (UTF-8 text, and the header): an ASCII character is its own byte; another character
//   below kDirect is two bytes, 0x8000 plus the character; rarer ones are numbered from
//   kRareFirst as they are met. Every code stays below 0x10000, which readers map in a table.

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace szf::print::pdf {

inline constexpr char32_t kDirect = 0x7000;
inline constexpr std::uint32_t kRareFirst = 0xF000;
inline constexpr std::uint32_t kNoCode = 0xFFFF;

// One bit per code: which codes the pages use, so the fonts map only those.
struct UsedCodes {
    std::array<std::uint64_t, 1024> bits {};
    void mark(std::uint32_t code) { bits[code >> 6] |= std::uint64_t {1} << (code & 63); }
    void add(const UsedCodes& other)
    {
        for (std::size_t k = 0; k < bits.size(); ++k)
            bits[k] |= other.bits[k];
    }
    // In increasing order.
    std::vector<std::uint32_t> list() const;
};

// In a literal string, the bytes a reader would take for the string's end, an escape or a line
// end (which it would read as a lone LF) are escaped.
inline constexpr std::array<char, 256> kEscapes = [] {
    std::array<char, 256> e {};
    e['('] = '(';
    e[')'] = ')';
    e['\\'] = '\\';
    e['\r'] = 'r';
    e['\n'] = 'n';
    return e;
}();

inline void putCodeByte(std::string& s, unsigned char b)
{
    if (const char e = kEscapes[b]) {
        s += '\\';
        s += e;
    } else {
        s += static_cast<char>(b);
    }
}

// The mixed codes of one document.
class MixedCodes {
public:
    // Safe from several threads.
    std::uint32_t codeOf(char32_t c);
    void put(std::string& s, char32_t c, UsedCodes& used);
    // Once the threads are done.
    char32_t charOf(std::uint32_t code) const;

private:
    std::mutex mutex_;
    std::unordered_map<char32_t, std::uint32_t> rare_;
    std::vector<char32_t> rareChars_;
};

// A line's bytes as the codes of a literal string (without its brackets): a Windows-1250
// text's bytes as they are, a UTF-8 text's characters in the mixed codes, a byte that starts no
// character as U+FFFD.
void putLineCodes(std::string& s, std::string_view bytes, bool utf8, MixedCodes& mixed, UsedCodes& used);

}  // namespace szf::print::pdf
