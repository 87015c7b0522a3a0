// Every short string over the bytes with a role, and one character outside ASCII, held to the
// plain model: placed so it straddles a 64-byte block edge at each offset, in each kind of file,
// fed whole and in pieces. The fast paths see the same few bytes at every lane of their vectors.

#include "feed_in_pieces.h"
#include "formatter/markup_formatter.h"
#include "plain_model.h"
#include "platform/encoding.h"
#include "platform/whole_text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace {

using szf::Encoding;

// The character set is told per file: the padding in front of the string settles it.
enum class Kind { Ascii, Utf8, Windows1250 };

constexpr std::size_t kLongest = 7;
constexpr std::size_t kEdge = 64;
// '#', '$', CR, LF, 'a' and "á"; an ASCII file has no "á".
constexpr int kSymbols = 6;
constexpr int kAsciiSymbols = 5;

std::string_view spell(int symbol, Kind kind)
{
    static constexpr std::string_view ascii[] = {"#", "$", "\r", "\n", "a"};
    if (symbol < kAsciiSymbols)
        return ascii[symbol];
    return kind == Kind::Utf8 ? std::string_view("\xC3\xA1") : std::string_view("\xE1");
}

// What a file of that kind starts with before the string is placed: one character that tells
// its set, then plain letters. Also what follows it, so a span opened by the string goes on.
std::string padding(Kind kind, std::size_t bytes)
{
    std::string pad(kind == Kind::Ascii ? "" : std::string(spell(kAsciiSymbols, kind)));
    pad.append(bytes - pad.size(), 'x');
    return pad;
}

std::string tail(Kind kind, bool longTail)
{
    // A long tail makes the first block be read in place rather than through the padded copy
    // of the input's last bytes.
    std::string t = "b" + std::string(spell(kind == Kind::Ascii ? 4 : kAsciiSymbols, kind)) + "c";
    if (longTail)
        t.append(48, 'y');
    return t;
}

Encoding encodingOf(Kind kind) { return kind == Kind::Utf8 ? Encoding::Utf8 : Encoding::Windows1250; }

struct Slice {
    Kind kind;
    int first;  // the strings' first symbol; -1 for the empty string
};

std::string nameOf(const testing::TestParamInfo<Slice>& info)
{
    static const char* const kinds[] = {"Ascii", "Utf8", "Windows1250"};
    static const char* const symbols[] = {"Hash", "Dollar", "Cr", "Lf", "Letter", "Accented"};
    return std::string(kinds[static_cast<int>(info.param.kind)]) + "_" +
           (info.param.first < 0 ? "Empty" : symbols[info.param.first]);
}

class Oracle : public testing::TestWithParam<Slice> {
protected:
    // Holds one placed input to both models; false once enough has failed to stop looking.
    bool check(const std::string& input, std::size_t from, std::size_t to, bool cutEverywhere)
    {
        const Kind kind = GetParam().kind;
        const Encoding encoding = encodingOf(kind);
        const std::string expected = szf::test::referenceFormat(input, encoding);
        const std::string plain = szf::test::referencePlain(input);
        const auto fail = [&](const char* how, const std::string& got, const std::string& want) {
            ADD_FAILURE() << how << " of " << testing::PrintToString(input) << "\n  gives "
                          << testing::PrintToString(got) << "\n  model " << testing::PrintToString(want);
            return ++failures_ < 10;
        };

        Encoding detected{};
        const std::string whole = szf::formatText(input, &detected);
        if (detected != encoding && !fail("detection", detected == Encoding::Utf8 ? "UTF-8" : "1250", ""))
            return false;
        if (whole != expected && !fail("whole", whole, expected))
            return false;
        if (kind == Kind::Ascii) {
            // Both sets read ASCII alike, whichever way the formatter was told.
            const std::string other = szf::test::feedInPieces(szf::MarkupFormatter(Encoding::Utf8), input,
                                                              input.size());
            if (other != expected && !fail("whole as UTF-8", other, expected))
                return false;
        }
        std::string normalized;
        szf::LineEndNormalizer n;
        n.feed(input, normalized);
        n.finish(normalized);
        if (normalized != plain && !fail("plain view", normalized, plain))
            return false;
        // Cut where cuts reframe the blocks: at each byte of the string, and at the block edge.
        for (std::size_t cut = from; cutEverywhere && cut <= to; ++cut) {
            const std::string two = szf::test::feedCutAt(szf::MarkupFormatter(encoding), input, {cut});
            if (two != expected && !fail(("cut at " + std::to_string(cut)).c_str(), two, expected))
                return false;
            const std::string plainTwo = szf::test::feedCutAt(szf::LineEndNormalizer(), input, {cut});
            if (plainTwo != plain && !fail(("plain view cut at " + std::to_string(cut)).c_str(), plainTwo, plain))
                return false;
        }
        const std::string edge = szf::test::feedCutAt(szf::MarkupFormatter(encoding), input, {kEdge});
        if (edge != expected && !fail("cut at the edge", edge, expected))
            return false;
        if (cutEverywhere) {
            const std::string bytes = szf::test::feedInPieces(szf::MarkupFormatter(encoding), input, 1);
            if (bytes != expected && !fail("byte by byte", bytes, expected))
                return false;
        }
        return true;
    }

    int failures_ = 0;
};

TEST_P(Oracle, FormatsAsThePlainModel)
{
    const Slice slice = GetParam();
    const int symbols = slice.kind == Kind::Ascii ? kAsciiSymbols : kSymbols;
    std::vector<int> string;
    // Every string of the slice, shortest first, as an odometer over the symbols after the first.
    for (std::size_t length = slice.first < 0 ? 0 : 1; length <= (slice.first < 0 ? 0 : kLongest); ++length) {
        string.assign(length, 0);
        if (length > 0)
            string[0] = slice.first;
        for (;;) {
            std::string spelled;
            for (const int s : string)
                spelled += spell(s, slice.kind);
            const std::size_t bytes = spelled.size();
            // The edge before the string's first byte, after its last, and everywhere between;
            // every cut only in the middle placement, and in short strings.
            for (std::size_t before = 0; before <= bytes; ++before) {
                const std::size_t at = kEdge - before;
                const bool middle = before == bytes / 2;
                for (const bool longTail : {false, true}) {
                    const std::string input = padding(slice.kind, at) + spelled + tail(slice.kind, longTail);
                    if (!check(input, at, at + bytes, middle && (length <= 5 || !longTail)))
                        return;
                }
            }
            std::size_t k = length;
            while (k > 1 && string[k - 1] == symbols - 1)
                string[--k] = 0;
            if (k <= 1)
                break;
            ++string[k - 1];
        }
    }
}

std::vector<Slice> slices()
{
    std::vector<Slice> all;
    for (const Kind kind : {Kind::Ascii, Kind::Utf8, Kind::Windows1250}) {
        all.push_back({kind, -1});
        for (int first = 0; first < (kind == Kind::Ascii ? kAsciiSymbols : kSymbols); ++first)
            all.push_back({kind, first});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(EveryShortString, Oracle, testing::ValuesIn(slices()), nameOf);

}  // namespace
