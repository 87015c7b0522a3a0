// Every short string over the bytes with a role, and one character outside ASCII, held to the
// plain model: placed so it straddles a 64-byte block edge at each offset, in each kind of file,
// fed whole and in pieces. The fast paths see the same few bytes at every lane of their vectors.

#include "feed_in_pieces.h"
#include "formatter/markup_formatter.h"
#include "formatter/parallel_format.h"
#include "plain_model.h"
#include "platform/encoding.h"
#include "platform/posix_io.h"
#include "platform/text_file.h"
#include "platform/whole_text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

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

// The strings of one kind of file that start with two given symbols, or all of at most one
// symbol: small enough slices for ctest to run side by side.
struct Slice {
    Kind kind;
    int first;  // -1: the strings of at most one symbol
    int second;
};

std::string nameOf(const Slice& slice)
{
    static const char* const kinds[] = {"Ascii", "Utf8", "Windows1250"};
    static const char* const symbols[] = {"Hash", "Dollar", "Cr", "Lf", "Letter", "Accented"};
    return std::string(kinds[static_cast<int>(slice.kind)]) + "_" +
           (slice.first < 0 ? std::string("Short") : std::string(symbols[slice.first]) + symbols[slice.second]);
}

void PrintTo(const Slice& slice, std::ostream* os) { *os << nameOf(slice); }

class Oracle : public testing::TestWithParam<Slice> {
protected:
    // Holds one placed input to both models; false once enough has failed to stop looking.
    bool check(const std::string& input, std::size_t from, std::size_t to, bool cutEverywhere,
               bool byteByByte)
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
        // Cut where cuts reframe the blocks: at each byte of the string, the block edge among them.
        for (std::size_t cut = from; cutEverywhere && cut <= to; ++cut) {
            const std::string two = szf::test::feedCutAt(szf::MarkupFormatter(encoding), input, {cut});
            if (two != expected && !fail(("cut at " + std::to_string(cut)).c_str(), two, expected))
                return false;
            const std::string plainTwo = szf::test::feedCutAt(szf::LineEndNormalizer(), input, {cut});
            if (plainTwo != plain && !fail(("plain view cut at " + std::to_string(cut)).c_str(), plainTwo, plain))
                return false;
        }
        if (cutEverywhere && byteByByte) {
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
    const std::size_t lead = slice.first < 0 ? 0 : 2;
    // Every string of the slice, shortest first, as an odometer over the symbols after the lead.
    for (std::size_t length = slice.first < 0 ? 0 : 2; length <= (slice.first < 0 ? 1 : kLongest); ++length) {
        string.assign(length, 0);
        if (lead) {
            string[0] = slice.first;
            string[1] = slice.second;
        }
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
                    if (!check(input, at, at + bytes, middle && !longTail, length <= 5))
                        return;
                }
            }
            std::size_t k = length;
            while (k > lead && string[k - 1] == symbols - 1)
                string[--k] = 0;
            if (k <= lead)
                break;
            ++string[k - 1];
        }
    }
}

std::vector<Slice> slices()
{
    std::vector<Slice> all;
    for (const Kind kind : {Kind::Ascii, Kind::Utf8, Kind::Windows1250}) {
        const int symbols = kind == Kind::Ascii ? kAsciiSymbols : kSymbols;
        all.push_back({kind, -1, -1});
        for (int first = 0; first < symbols; ++first)
            for (int second = 0; second < symbols; ++second)
                all.push_back({kind, first, second});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(EveryShortString, Oracle, testing::ValuesIn(slices()),
                         [](const testing::TestParamInfo<Slice>& info) { return nameOf(info.param); });

// The parallel formatter over every string of up to four symbols as a file, cut into chunks of
// one to three bytes: a chunk edge falls before and after every byte with a part to play.
class ParallelOracle : public testing::TestWithParam<Kind> {};

TEST_P(ParallelOracle, FormatsAsThePlainModelAtEveryChunkEdge)
{
    const Kind kind = GetParam();
    const int symbols = kind == Kind::Ascii ? kAsciiSymbols : kSymbols;
    int failures = 0;
    std::vector<int> string;
    for (std::size_t length = 0; length <= 4; ++length) {
        string.assign(length, 0);
        for (;;) {
            std::string spelled;
            for (const int s : string)
                spelled += spell(s, kind);
            const std::string input = padding(kind, 2) + spelled + tail(kind, false);
            const std::string expected = szf::test::referenceFormat(input, encodingOf(kind));
            const int fd = ::memfd_create("szf-oracle", MFD_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_TRUE(szf::posix::writeAll(fd, input));
            for (const std::size_t chunk : {1u, 2u, 3u}) {
                ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
                szf::TextFile in;
                in.adopt(::dup(fd));
                szf::ParallelOptions options;
                options.threads = 3;
                options.minimumSize = 0;
                options.chunkSize = chunk;
                options.heldUnderline = chunk == 2 ? 0 : std::size_t {16} << 20;  // kept or made again
                std::string got;
                szf::formatFileParallel(in, [&](std::string_view b) { got.append(b); }, options);
                in.close();
                if (got != expected) {
                    ADD_FAILURE() << "chunks of " << chunk << " of " << testing::PrintToString(input) << "\n  gives "
                                  << testing::PrintToString(got) << "\n  model " << testing::PrintToString(expected);
                    if (++failures >= 10)
                        break;
                }
            }
            ::close(fd);
            if (failures >= 10)
                return;
            std::size_t k = length;
            while (k > 0 && string[k - 1] == symbols - 1)
                string[--k] = 0;
            if (k == 0)
                break;
            ++string[k - 1];
        }
    }
}

std::string kindName(const testing::TestParamInfo<Kind>& info)
{
    return nameOf({info.param, -1, -1}).substr(0, nameOf({info.param, -1, -1}).find('_'));
}

INSTANTIATE_TEST_SUITE_P(EveryShortString, ParallelOracle,
                         testing::Values(Kind::Ascii, Kind::Utf8, Kind::Windows1250), kindName);

}  // namespace
