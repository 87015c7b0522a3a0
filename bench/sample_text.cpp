/*
 * Builds pseudo-random text by drawing a vocabulary first, then picking words from it, marking
 * them according to the shape and wrapping them into lines until the size is reached. One
 * generator serves both stages, so adding or reordering a draw changes the text that follows.
 * Wrapping counts bytes, so UTF-8 and Windows-1250 prose share a vocabulary but break lines at
 * different places and then diverge.
 */
#include "sample_text.h"

#include <array>
#include <string_view>
#include <vector>

namespace szf::bench {

namespace {

// xorshift32: small, fast and the same everywhere.
class Rng {
public:
    // Zero is replaced because xorshift never leaves it: every shift and XOR of 0 gives 0 again.
    explicit Rng(std::uint32_t seed) : s_(seed ? seed : 0x9E3779B9u) {}
    std::uint32_t next()
    {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return s_;
    }
    // n must not be 0. The result runs from 0 to n - 1, so chance(8) holds for 0 to 7 out of 100.
    std::size_t below(std::size_t n) { return next() % n; }
    bool chance(unsigned percent) { return below(100) < percent; }

private:
    std::uint32_t s_;
};

struct Letter {
    std::string_view cp1250;
    std::string_view utf8;
};

// Vowels, accented ones as they are written in either encoding.
constexpr std::array<Letter, 18> kVowels{{
    {"a", "a"}, {"e", "e"}, {"i", "i"}, {"o", "o"}, {"u", "u"}, {"a", "a"}, {"e", "e"},
    {"\xE1", "\xC3\xA1"},  // á
    {"\xE9", "\xC3\xA9"},  // é
    {"\xED", "\xC3\xAD"},  // í
    {"\xF3", "\xC3\xB3"},  // ó
    {"\xF6", "\xC3\xB6"},  // ö
    {"\xF5", "\xC5\x91"},  // ő
    {"\xFA", "\xC3\xBA"},  // ú
    {"\xFC", "\xC3\xBC"},  // ü
    {"\xFB", "\xC5\xB1"},  // ű
    {"o", "o"}, {"e", "e"},
}};
constexpr std::array<std::string_view, 20> kOnsets{
    "", "b", "c", "cs", "d", "f", "g", "gy", "h", "j", "k", "l", "m", "n", "ny", "p", "r", "s", "sz", "t"};
constexpr std::array<std::string_view, 12> kCodas{"", "", "", "k", "l", "n", "r", "s", "t", "z", "gy", "sz"};
constexpr std::array<std::string_view, 12> kCommon{
    "a", "az", "hogy", "nem", "is", "egy", "meg", "de", "csak", "van", "mint", "ez"};

std::vector<std::string> vocabulary(Rng& rng, bool utf8, bool ascii)
{
    std::vector<std::string> words;
    for (int i = 0; i < 2000; ++i) {
        std::string w;
        const std::size_t syllables = 1 + rng.below(3);
        for (std::size_t s = 0; s < syllables; ++s) {
            w += kOnsets[rng.below(kOnsets.size())];
            // Plain ASCII draws only from the first seven entries, so those must stay unaccented
            // and in front.
            const Letter& v = kVowels[ascii ? rng.below(7) : rng.below(kVowels.size())];
            w += utf8 ? v.utf8 : v.cp1250;
            w += kCodas[rng.below(kCodas.size())];
        }
        words.push_back(std::move(w));
    }
    // Repetition is the weighting: 12 words times 60 make 720 of 2720 entries, so about 26% of
    // picks are common words.
    for (auto c : kCommon)
        for (int k = 0; k < 60; ++k)
            words.emplace_back(c);
    return words;
}

}  // namespace

std::string sampleText(std::size_t size, Shape shape, bool utf8, std::uint32_t seed)
{
    Rng rng(seed);
    const auto words = vocabulary(rng, utf8, shape == Shape::PlainAscii);
    std::string text;
    text.reserve(size + 256);
    std::string line;
    std::size_t width = 40 + rng.below(61);
    bool open = false;  // inside a span whose closing marker is still due
    char spanMarker = 0;
    std::size_t spanLeft = 0;
    while (text.size() < size) {
        std::string token = words[rng.below(words.size())];
        if (rng.chance(8))
            token += rng.chance(80) ? "." : ",";
        switch (shape) {
        case Shape::Prose:
            if (!open && rng.chance(12)) {
                spanMarker = rng.chance(45) ? '#' : '$';
                token.insert(token.begin(), spanMarker);
                open = true;
                // Counts the words after this one: 0 closes the span on the same word, 3 makes it
                // four words long.
                spanLeft = rng.below(4);
            } else if (rng.chance(1)) {
                token += rng.chance(50) ? "##" : "$$";
            }
            break;
        case Shape::Spaced:
            if (!open) {
                token.insert(token.begin(), '#');
                open = true;
                spanMarker = '#';
                spanLeft = 3 + rng.below(10);
            }
            break;
        case Shape::Marks:
            token = '$' + token + '$';
            break;
        case Shape::PlainAscii:
            break;
        }
        if (open) {
            if (spanLeft == 0) {
                token += spanMarker;
                open = false;
            } else {
                --spanLeft;
            }
        }
        // The 1 is the joining space: at width 40, a 35-byte line takes a 4-byte word but not a
        // 5-byte one.
        if (!line.empty() && line.size() + 1 + token.size() > width) {
            text += line;
            text += "\r\n";
            // An open span is not closed here, so it may run across line and paragraph breaks.
            if (rng.chance(10))
                text += "\r\n";  // paragraph break
            line.clear();
            width = 40 + rng.below(61);
        }
        if (!line.empty())
            line += ' ';
        line += token;
    }
    // The word that forced the last break is still in line. With size 0 the loop never runs and
    // the result is empty.
    if (!line.empty()) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::string withLfOnly(const std::string& crlfText)
{
    std::string out;
    out.reserve(crlfText.size());
    // Drops every CR, which equals turning CR LF into LF because sampleText writes CR only before
    // LF.
    for (char c : crlfText)
        if (c != '\r')
            out += c;
    return out;
}

}  // namespace szf::bench
