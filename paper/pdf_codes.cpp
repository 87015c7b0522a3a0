/*
 * Turns a line's bytes into escaped string codes and, later, codes back into characters. Every
 * code written is also marked in the caller's UsedCodes, whose list() gives the marked ones in
 * increasing order. Rare characters get their numbers from a table shared under a mutex.
 */
#include "paper/pdf_codes.h"

#include "paper/display_text.h"

namespace szf::print::pdf {

std::vector<std::uint32_t> UsedCodes::list() const
{
    std::vector<std::uint32_t> out;
    // Each round takes the lowest set bit and b &= b - 1 clears it: bit 1 of word 2 gives 129.
    for (std::size_t k = 0; k < bits.size(); ++k)
        for (std::uint64_t b = bits[k]; b; b &= b - 1)
            out.push_back(static_cast<std::uint32_t>(k * 64 + static_cast<std::size_t>(__builtin_ctzll(b))));
    return out;
}

std::uint32_t MixedCodes::codeOf(char32_t c)
{
    if (c < kDirect)
        return c < 0x80 ? c : 0x8000 + c;
    const std::lock_guard lock(mutex_);
    if (const auto it = rare_.find(c); it != rare_.end())
        return it->second;
    std::uint32_t code = kNoCode;
    // The last number given is 0xFFFE; after that a new character is stored with kNoCode, which
    // charOf turns into U+FFFD.
    if (kRareFirst + rareChars_.size() < kNoCode) {
        code = kRareFirst + static_cast<std::uint32_t>(rareChars_.size());
        rareChars_.push_back(c);
    }
    rare_.emplace(c, code);
    return code;
}

void MixedCodes::put(std::string& s, char32_t c, UsedCodes& used)
{
    const std::uint32_t code = codeOf(c);
    used.mark(code);
    if (code < 0x80) {
        putCodeByte(s, static_cast<unsigned char>(code));
    } else {
        // The high byte is at least 0x80, so it never needs an escape; the low one can: U+0128 is
        // 0x8128, whose 0x28 is a bracket.
        s += static_cast<char>(code >> 8);
        putCodeByte(s, static_cast<unsigned char>(code & 0xFF));
    }
}

char32_t MixedCodes::charOf(std::uint32_t code) const
{
    if (code < 0x80)
        return code == 0 ? kNulPlaceholder : code;
    if (code < kRareFirst)
        return code - 0x8000;
    return code - kRareFirst < rareChars_.size() ? rareChars_[code - kRareFirst] : U'\uFFFD';
}

void putLineCodes(std::string& s, std::string_view bytes, bool utf8, MixedCodes& mixed, UsedCodes& used)
{
    if (!utf8) {
        for (const char ch : bytes) {
            const auto b = static_cast<unsigned char>(ch);
            used.mark(b);
            putCodeByte(s, b);
        }
        return;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        char32_t c = *p;
        if (c < 0x80) {
            used.mark(c);
            putCodeByte(s, static_cast<unsigned char>(c));
            ++p;
            continue;
        }
        const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
        bool ok = more > 0 && end - p > more;
        if (ok) {
            // Keeps the lead byte's payload bits: C3 A9 gives 3, then 0xE9.
            c &= 0x3Fu >> more;
            for (int k = 1; k <= more && ok; ++k) {
                ok = (p[k] & 0xC0) == 0x80;
                c = (c << 6) | (p[k] & 0x3Fu);
            }
        }
        if (ok) {
            p += more + 1;
        } else {
            // Only one byte is skipped, so C3 41 still yields the A after U+FFFD.
            c = 0xFFFD;
            ++p;
        }
        mixed.put(s, c, used);
    }
}

}  // namespace szf::print::pdf
