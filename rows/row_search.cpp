/*
 * Turns a typed word into code points once, then scans the raw text for it byte by byte. The
 * constructor fills word_ and marks in startByte_ the bytes a match can begin with; both searches
 * skip unmarked bytes and hand the rest to matchAt, which compares decoded characters. Word and
 * text must go through the same folding, or equal letters would differ. Separately, an offset such
 * as a match's begin is turned into a row and column.
 */
#include "rows/row_search.h"

#include "rows/wrap_rule.h"

#include <algorithm>
#include <array>

namespace szf {

namespace {

// The upper half of Windows-1250; the five unassigned bytes stand for the C1 controls of the
// same number, which no typed word holds.
constexpr std::array<char16_t, 128> kHigh1250 = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, 0x0088, 0x2030, 0x0160, 0x2039, 0x015A,
    0x0164, 0x017D, 0x0179, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD,
    0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA,
    0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4,
    0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// One character of UTF-8 at `at`, which moves past it; a stray byte stands for itself.
char32_t decodeUtf8(std::string_view text, std::size_t& at)
{
    // Reads text[at] unchecked, so `at` must lie before the end of the text.
    const auto b = static_cast<unsigned char>(text[at]);
    const int extra = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    // A continuation byte, or a character cut off by the end of the text, moves on by one byte, so
    // a scan always advances.
    if (b < 0xC0 || at + extra >= text.size()) {
        ++at;
        return b;
    }
    // The shift leaves the lead byte's payload: five, four or three bits. For C5 91 that is 5,
    // then (5 << 6) | 0x11 = 0x151.
    char32_t c = b & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i)
        c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    at += extra + 1;
    return c;
}

// Marks the first byte of c's UTF-8 form: 0x151 gives 0xC0 | 5 = 0xC5. No continuation byte is
// ever marked, so a search cannot start inside a well-formed character.
void appendUtf8Lead(char32_t c, bool* leads)
{
    const unsigned char lead = c < 0x80 ? c : c < 0x800 ? 0xC0 | (c >> 6) : c < 0x10000 ? 0xE0 | (c >> 12)
                                                                                       : 0xF0 | (c >> 18);
    leads[lead] = true;
}

}  // namespace

char32_t windows1250Char(unsigned char byte)
{
    return byte < 0x80 ? byte : kHigh1250[byte - 0x80];
}

char32_t foldCase(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    // Must come before the range below, where | 1 would make it 0x131.
    if (c == 0x130)
        return U'i';
    // Here capitals are even and their small letters one higher: 0x150 becomes 0x151, and 0x151
    // stays.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return c | 1;
    // In these ranges the parity is reversed: capitals are odd, so 0x139 becomes 0x13A.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1) ? c + 1 : c;
    if (c == 0x178)
        return 0xFF;
    if ((c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
        return c + 32;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    return c;
}

RowSearch::RowSearch(std::string_view word, Encoding encoding, Options options)
    : encoding_(encoding), options_(options)
{
    for (std::size_t at = 0; at < word.size();) {
        const char32_t c = decodeUtf8(word, at);
        if (c == U'\r' || c == U'\n')
            continue;
        word_.push_back(options_.matchCase ? c : foldCase(c));
    }
    if (word_.empty())
        return;
    if (encoding_ == Encoding::Windows1250) {
        for (int b = 0; b < 256; ++b) {
            const char32_t c = windows1250Char(static_cast<unsigned char>(b));
            // The set has one byte per character, so this marks both cases of the first letter
            // when case is ignored.
            startByte_[b] = (options_.matchCase ? c : foldCase(c)) == word_.front();
        }
        // A character the set cannot hold is never in the text.
        for (const char32_t w : word_) {
            bool held = false;
            for (int b = 0; b < 256 && !held; ++b) {
                const char32_t c = windows1250Char(static_cast<unsigned char>(b));
                held = (options_.matchCase ? c : foldCase(c)) == w;
            }
            if (!held) {
                // An empty word_ makes empty() true and both searches give up at once. The loop
                // walks word_ itself, so it must be left right after the clear.
                word_.clear();
                return;
            }
        }
    } else {
        // The two cases of a letter may differ in lead byte: Cyrillic 0x420 starts with D0, its
        // small form 0x440 with D1. Marking only the folded letter's lead would miss the capital.
        appendUtf8Lead(word_.front(), startByte_);
        // Every letter that folds to the first one, by its lead byte.
        if (!options_.matchCase)
            for (char32_t c = 0; c < 0x530; ++c)
                if (foldCase(c) == word_.front())
                    appendUtf8Lead(c, startByte_);
    }
}

char32_t RowSearch::charAt(std::string_view text, std::size_t& at) const
{
    const char32_t c =
        encoding_ == Encoding::Utf8 ? decodeUtf8(text, at) : windows1250Char(static_cast<unsigned char>(text[at++]));
    return options_.matchCase ? c : foldCase(c);
}

std::optional<std::size_t> RowSearch::matchFrom(std::string_view text, std::size_t at, bool spaced) const
{
    for (std::size_t i = 0; i < word_.size(); ++i) {
        // The blank is wanted between characters, not after the last, so "abc" matches "a b c" and
        // the end returned is 5 bytes on.
        if (i > 0 && spaced) {
            if (at >= text.size() || text[at] != ' ')
                return std::nullopt;
            ++at;
        }
        if (at >= text.size() || charAt(text, at) != word_[i])
            return std::nullopt;
    }
    return at;
}

std::optional<std::size_t> RowSearch::matchAt(std::string_view text, std::size_t at) const
{
    if (auto end = matchFrom(text, at, false))
        return end;
    // The plain form has been tried first; for a single character the spaced form would be the
    // same.
    if (options_.spacedToo && word_.size() > 1)
        return matchFrom(text, at, true);
    return std::nullopt;
}

std::optional<RowSearch::Match> RowSearch::findForward(std::string_view text, std::size_t from,
                                                       std::size_t to) const
{
    if (empty())
        return std::nullopt;
    // Only the starting place is limited by `to`; matchAt gets the whole text, so a word lying
    // across the end of a range is still found.
    to = std::min(to, text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t at = from; at < to; ++at) {
        if (!startByte_[p[at]])
            continue;
        if (const auto end = matchAt(text, at))
            return Match {at, *end};
    }
    return std::nullopt;
}

std::optional<RowSearch::Match> RowSearch::findBackward(std::string_view text, std::size_t from,
                                                        std::size_t to) const
{
    if (empty())
        return std::nullopt;
    from = std::min(from, text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    // `from` itself is not tried, so passing the last match's begin finds the one before, even
    // overlapping: "aa" in "aaa" from 3 gives [1, 3), then from 1 gives [0, 2). Testing before the
    // decrement keeps `at` from wrapping below 0.
    for (std::size_t at = from; at > to;) {
        --at;
        if (!startByte_[p[at]])
            continue;
        if (const auto end = matchAt(text, at))
            return Match {at, *end};
    }
    return std::nullopt;
}

TextPlace placeOfOffset(const TextRows& rows, std::size_t offset)
{
    const std::size_t count = rows.count();
    if (count == 0)
        return {};
    const auto& blocks = rows.blocks();
    // Finds the first block starting after the offset; the one before it holds the offset, so only
    // rows from that block on are walked.
    const auto next =
        std::upper_bound(blocks.begin(), blocks.end(), offset, [](std::size_t o, const TextRows::Block& b) {
            return o < b.offset;
        });
    std::size_t row = next == blocks.begin() ? 0 : std::prev(next)->firstRow;
    // An offset at or past the end of the text stops at the last row.
    while (row + 1 < count && rows.rowStart(row + 1) <= offset)
        ++row;
    const std::size_t start = rows.rowStart(row);
    const std::string_view bytes = rows.row(row);
    const std::string_view shown = shownRowBytes(bytes, row, rows.encoding());
    // The bytes not shown are taken to be at the row's front. With 3 of them, an offset 5 bytes
    // into the row counts 2 shown bytes, and one inside them gives column 0.
    const std::size_t skipped = bytes.size() - shown.size();
    // row() leaves out the line end, so an offset on the CR or LF is held to the place after the
    // row's last character.
    const std::size_t into = std::min(offset - start, bytes.size());
    const std::size_t shownInto = into > skipped ? into - skipped : 0;
    return {row, rowCharacters(shown.substr(0, shownInto), rows.encoding())};
}

}  // namespace szf
