#include "formatter/format_file.h"
#include "formatter/markup_formatter.h"
#include "formatter/mark_stack.h"
#include "platform/exceptions.h"
#include "platform/posix_io.h"
#include "feed_in_pieces.h"
#include "plain_model.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using szf::Encoding;
using szf::test::feedInPieces;

// The box text for these rows: every row followed by CR LF.
std::string rows(std::initializer_list<std::string> r)
{
    std::string text;
    for (const auto& s : r)
        text += s + "\r\n";
    return text;
}

struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FormatterCases : public testing::TestWithParam<Case> {};

TEST_P(FormatterCases, GivesTheseRows)
{
    EXPECT_EQ(szf::formatText(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Layout, FormatterCases,
    testing::Values(
        Case{"NoLineEnd", "abc", rows({"abc", ""})},
        Case{"EmptyLineInTheMiddle", "ab\r\n\r\ncd", rows({"ab", "", "", "", "cd", ""})},
        Case{"LoneCrKeepsTheNextByte", "ab\rcd", rows({"ab", "", "cd", ""})},
        Case{"LoneLfEndsALine", "a\nb", rows({"a", "", "b", ""})},
        Case{"LfCrIsTwoLineEnds", "a\n\rb", rows({"a", "", "", "", "b", ""})},
        Case{"FinalLineEndAddsNoLine", "abc\r\n", rows({"abc", ""})},
        Case{"FinalLoneCr", "ab\r", rows({"ab", ""})},
        Case{"EmptyFile", "", ""},
        Case{"OnlyALineEnd", "\r\n", rows({"", ""})},
        Case{"LeadingEmptyLine", "\r\nab", rows({"", "", "ab", ""})},
        Case{"Spacing", "#abc#d", rows({" a b c d", ""})},
        Case{"Underline", "$ab$c", rows({"abc", "--"})},
        Case{"TwoSpans", "a$bc$d$e$", rows({"abcde", " -- -"})},
        Case{"UnclosedSpanRunsToRowEnd", "a$bcd", rows({"abcd", " ---"})},
        Case{"MarkAfterSpacedSpan", "#ab#$cd$", rows({" a b cd", "     --"})},
        Case{"MarksInsideSpacing", "#a$b$#", rows({" a  b  ", "   ---"})},
        Case{"WithdrawnMarkIsNotUnderlined", "ab$$", rows({"ab$", ""})},
        Case{"RunOfThreeDollars", "a$$$b$c", rows({"a$$bc", "    -"})},
        Case{"DoubledHashOff", "a##b", rows({"a #b", ""})},
        Case{"DoubledHashOn", "#a##b#", rows({" a # b ", ""})},
        Case{"DoubledDollarInSpan", "$a$$b$", rows({"a$b", "---"})},
        Case{"SpacedUnderline", "$#ab#$", rows({" a b ", "-----"})},
        Case{"WithdrawWithNoLiveMark", "$$x", rows({"$x", ""})},
        Case{"WithdrawOnlyLatest", "$a$b$$c$d", rows({"ab$cd", "-   -"})},
        Case{"MarkThenSpacing", "a$#$b", rows({"a  b ", " -"})}));

INSTANTIATE_TEST_SUITE_P(
    AcrossLines, FormatterCases,
    testing::Values(
        // Spacing carries over a line end; marks do not.
        Case{"SpacingCarriesOver", "#ab\r\ncd#e", rows({" a b ", "", "c d e", ""})},
        Case{"MarksEndWithTheLine", "a$b\r\nc$d", rows({"ab", " -", "cd", " -"})},
        // A marker at the start of a line never pairs with one that ended the line before.
        Case{"MarkerAtLineStartIsNotDoubled", "a$\r\n$b", rows({"a", "", "b", "-"})},
        Case{"HashAtLineStartIsNotDoubled", "a#\r\n#b", rows({"a ", "", "b", ""})},
        Case{"ByteAfterCrMayBeAMarker", "a\r$b$c", rows({"a", "", "bc", "-"})}));

INSTANTIATE_TEST_SUITE_P(
    EndOfInput, FormatterCases,
    testing::Values(
        Case{"Byte26First", std::string("\x1a" "abc"), ""},
        Case{"Byte26MidLine", std::string("ab\r\ncd\x1a" "ef\r\n"), rows({"ab", "", "cd", ""})},
        Case{"Byte26AfterLineEnd", std::string("ab\r\n\x1a\r\n"), rows({"ab", ""})}));

INSTANTIATE_TEST_SUITE_P(
    Encodings, FormatterCases,
    testing::Values(
        // UTF-8: spacing and mark positions count characters.
        Case{"Utf8Spacing", "#\xC3\xA1rv\xC3\xADz#", rows({" \xC3\xA1 r v \xC3\xAD z ", ""})},
        Case{"Utf8MarkPositions", "\xC3\xA1$\xC3\xA9g$", rows({"\xC3\xA1\xC3\xA9g", " --"})},
        Case{"Utf8FourByteChar", "#\xF0\x9F\x98\x80#$x", rows({" \xF0\x9F\x98\x80 x", "   -"})},
        Case{"BomIsNoCharacter", "\xEF\xBB\xBF$ab$", rows({"\xEF\xBB\xBF" "ab", "--"})},
        Case{"BomBeforeEmptyLine", "\xEF\xBB\xBF\r\n\xC3\xA1", rows({"\xEF\xBB\xBF", "", "\xC3\xA1", ""})},
        // Windows-1250: every byte is a character, also the ones UTF-8 would join.
        Case{"Cp1250Spacing", "#\xE1rv\xEDz#", rows({" \xE1 r v \xED z ", ""})},
        Case{"Cp1250MarkPositions", "\xE1$\xE9g$", rows({"\xE1\xE9g", " --"})},
        Case{"InvalidUtf8IsCp1250", "#\xC3\xA1\xE1#", rows({" \xC3 \xA1 \xE1 ", ""})},
        Case{"NulIsAByte", std::string("a\0$b", 4), rows({std::string("a\0b", 3), "  -"})}));

TEST(Formatter, ReportsTheEncodingItUsed)
{
    Encoding e{};
    szf::formatText("plain ascii", &e);
    EXPECT_EQ(e, Encoding::Windows1250);
    szf::formatText("\xC3\xA1", &e);
    EXPECT_EQ(e, Encoding::Utf8);
    szf::formatText("\xE1", &e);
    EXPECT_EQ(e, Encoding::Windows1250);
    // Only the bytes before a byte 26 are read, so only they decide.
    szf::formatText("\xC3\xA1\x1a\xE1", &e);
    EXPECT_EQ(e, Encoding::Utf8);
}

// The output must not depend on where the input is cut into chunks: a CR LF, a UTF-8 character,
// a byte-order mark or a doubled marker may straddle two reads.
TEST(Formatter, ChunkBoundariesDoNotMatter)
{
    const std::vector<std::string> inputs = {
        "ab\r\ncd\r\n#e$f$g#\r\n$$x##y",
        "\xEF\xBB\xBF#\xC3\xA1$\xC3\xA9\xF0\x9F\x98\x80$#\r\n\xC5\x91",
        "a\r\r\n\n\rb$$$c\x1a tail",
        "\xEF\xBB",
    };
    for (const auto& input : inputs) {
        Encoding e{};
        const std::string whole = szf::formatText(input, &e);
        for (std::size_t size = 1; size <= 4; ++size)
            EXPECT_EQ(feedInPieces(szf::MarkupFormatter(e), input, size), whole)
                << "chunk size " << size << " input " << testing::PrintToString(input);
    }
}

TEST(Formatter, ManyMarksOnOneLine)
{
    // Far more marks than any fixed table would hold; every other span is underlined.
    std::string input;
    std::string text;
    std::string underline;
    for (int i = 0; i < 100000; ++i) {
        input += "$x";
        text += 'x';
        underline += (i % 2 == 0) ? '-' : ' ';
    }
    underline.pop_back();  // the row ends at its last hyphen
    EXPECT_EQ(szf::formatText(input), rows({text, underline}));
}

TEST(Formatter, MarkCountsAndRowLengthsAroundTheLimitsOfTheShortLine)
{
    // A line's first marks are kept one way and the rest another, and rows up to a length are
    // underlined another way than longer ones: counts and lengths on both sides of each, with
    // a second line after, fed whole and cut across the block edges.
    struct Line {
        int count;  // marks, each followed by `gap` bytes
        int gap;
        int rowTo;  // unmarked bytes after the last mark bring the row to this length (0: none)
    };
    std::vector<Line> lines;
    for (const int count : {1, 2, 63, 64, 65, 127, 128, 129, 130, 200})
        for (const int gap : {1, 2, 3})
            for (const int rowTo : {0, 255, 256, 257})
                if (rowTo == 0 || rowTo >= count * gap)
                    lines.push_back({count, gap, rowTo});
    for (const Line& l : lines) {
        const int tail = l.rowTo == 0 ? 0 : l.rowTo - l.count * l.gap;
        std::string input;
        std::string text;
        std::string underline;
        for (int i = 0; i < l.count; ++i) {
            input += '$' + std::string(l.gap, 'x');
            text += std::string(l.gap, 'x');
            underline += std::string(l.gap, i % 2 == 0 ? '-' : ' ');
        }
        input += std::string(tail, 'y');
        text += std::string(tail, 'y');
        underline += std::string(tail, l.count % 2 ? '-' : ' ');  // an unclosed span runs on
        underline.erase(underline.find_last_not_of(' ') + 1);
        input += "\r\n$ab$c";
        const std::string expected = rows({text, underline, "abc", "--"});
        const auto what = testing::Message() << l.count << " marks " << l.gap << " apart, row " << text.size();
        EXPECT_EQ(szf::formatText(input), expected) << what;
        for (const std::size_t size : {1u, 64u, 65u})
            EXPECT_EQ(feedInPieces(szf::MarkupFormatter(Encoding::Windows1250), input, size), expected)
                << what << ", cut " << size;
    }
}

TEST(Formatter, HugeUnderlineRowIsHandedOnInPieces)
{
    // One 4 MB line underlined from its first byte: its underline row must not be built whole.
    const std::string input = "$" + std::string(4 << 20, 'x');
    std::string delivered;
    std::size_t largest = 0;
    const szf::ByteSink sink = [&](std::string_view bytes) {
        delivered += bytes;
        largest = std::max(largest, bytes.size());
    };
    szf::MarkupFormatter f(Encoding::Windows1250);
    f.setSink(&sink, 1 << 16);
    szf::OutputBuffer out;
    for (std::size_t at = 0; at < input.size(); at += 1 << 15) {
        f.feed(std::string_view(input).substr(at, 1 << 15), out);
        if (out.size() >= 1 << 16) {
            sink(out.view());
            out.clear();
        }
    }
    f.finish(out);
    sink(out.view());
    EXPECT_EQ(delivered, szf::formatText(input));
    EXPECT_LE(largest, 256u << 10);
}

TEST(Formatter, RowsGrowLinearlyWithLines)
{
    // Lines without marks get empty underline rows, however many lines come before.
    std::string input;
    for (int i = 0; i < 50000; ++i)
        input += "line\r\n";
    const std::string out = szf::formatText(input);
    EXPECT_EQ(out.size(), 50000u * (4 + 2 + 2));
}

using FormatFile = TempDir;

TEST_F(FormatFile, StreamsTheSameBytesAsTheWholeText)
{
    std::string input;
    for (int i = 0; i < 40000; ++i)
        input += "#\xC3\xA1rv\xC3\xADz# $t\xC5\xB1r\xC5\x91$ t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p\r\n";
    const auto path = write("big.txt", input);
    szf::TextFile in;
    in.open(path);
    std::string out;
    std::size_t chunks = 0;
    const Encoding e = szf::formatFile(in, [&](std::string_view s) { out += s; ++chunks; });
    EXPECT_EQ(e, Encoding::Utf8);
    EXPECT_EQ(out, szf::formatText(input));
    EXPECT_GT(chunks, 1u);  // handed on in pieces, not held whole
}

TEST_F(FormatFile, StopsAtByte26)
{
    const auto path = write("sub.txt", std::string("ab\r\ncd\x1a" "ef"));
    szf::TextFile in;
    in.open(path);
    std::string out;
    szf::formatFile(in, [&](std::string_view s) { out += s; });
    EXPECT_EQ(out, rows({"ab", "", "cd", ""}));
}

TEST_F(FormatFile, EmptyNameFailsWithInvalidHandle)
{
    szf::TextFile in;
    in.open("");
    std::string out;
    try {
        szf::formatFile(in, [&](std::string_view s) { out += s; });
        FAIL() << "no failure";
    } catch (const szf::EInOutError& e) {
        EXPECT_EQ(e.errorCode(), 6);
        EXPECT_STREQ(e.what(), "Invalid file handle");
    }
    EXPECT_TRUE(out.empty());
}

// What stays of formatted output cut anywhere: whole lines only, text row and underline row.
TEST(FormatFileCut, KeepsWholeRowPairs)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"abc", ""},
        {"abc\r\n", ""},
        {"abc\r\n -", ""},
        {"abc\r\n -\r\n", "abc\r\n -\r\n"},
        {"abc\r\n -\r\nd\ne\r\n", "abc\r\n -\r\n"},  // a lone LF is part of a row
        {"\r\n\r\n\r\n\r\n\r\n", "\r\n\r\n\r\n\r\n"},
    };
    for (const auto& [cut, kept] : cases)
        EXPECT_EQ(std::string(cut.substr(0, szf::wholeRowPairs(cut))), kept) << testing::PrintToString(cut);
}

}  // namespace

TEST(Formatter, BlockEdgesDoNotMatter)
{
    // Every byte with a role, placed around the edges of the 64-byte blocks the formatter walks
    // (and of the padded last block), fed whole and in cuts that split CR LF and characters.
    const std::vector<std::string> pieces = {"#", "##", "###", "$", "$$", "$$$", "\r", "\n", "\r\n",
                                             "\n\r", "#\xC3\xA1#", "\xC3\xA1", "$\r\n$", "#\r\n#", "\xE2\x82\xAC#"};
    const std::string tail = "y$z$ " + std::string(70, 'w') + "#\xC3\xA9" "b\xC5\x91#\r\n$q#r\xC3\xBC$";
    for (const Encoding e : {Encoding::Windows1250, Encoding::Utf8}) {
        for (const auto& piece : pieces) {
            for (std::size_t offset = 40; offset <= 140; ++offset) {
                // Spaced and unspaced runs both reach the edge.
                std::string input = offset % 2 ? "#" : "";
                input.append(offset, 'x');
                input += piece;
                input += tail;
                const std::string expected = szf::test::referenceFormat(input, e);
                for (const std::size_t size : {input.size(), std::size_t{1}, std::size_t{3}, std::size_t{63},
                                               std::size_t{64}, std::size_t{65}, std::size_t{81}})
                    ASSERT_EQ(feedInPieces(szf::MarkupFormatter(e), input, size), expected)
                        << "cut " << size << " input " << testing::PrintToString(input);
            }
        }
    }
}

TEST(Formatter, SpacedUtf8KeepsCharactersWhole)
{
    // A blank follows each character, not each byte, also where a character is cut in two.
    const std::string input = "#\xC3\xA1\xE2\x82\xAC" "a\xF0\x9F\x98\x80#$\xC5\x91$";
    const std::string expected = rows({" \xC3\xA1 \xE2\x82\xAC a \xF0\x9F\x98\x80 \xC5\x91", "         -"});
    EXPECT_EQ(szf::formatText(input), expected);
    for (std::size_t size = 1; size <= 5; ++size)
        EXPECT_EQ(feedInPieces(szf::MarkupFormatter(Encoding::Utf8), input, size), expected) << size;
}

TEST(Formatter, Utf8PositionsCountCharactersOfTheirOwnLine)
{
    // Characters of earlier lines, and of the same line, must not shift a line's marks.
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"\xC3\xA1\xC3\xA9\r\n$b$", rows({"\xC3\xA1\xC3\xA9", "", "b", "-"})},
        {"\xC3\xA1$\xE2\x82\xAC$x\r\n\xF0\x9F\x98\x80\xC3\xA9$y", rows({"\xC3\xA1\xE2\x82\xACx", " -", "\xF0\x9F\x98\x80\xC3\xA9y", "  -"})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(szf::formatText(c.input), c.expected) << testing::PrintToString(c.input);
    }
    // Whole blocks of nothing but characters and single marks, alone, after a line, and after
    // a mark that shifts the block edges.
    std::string aMarks, aText, aUnder;
    for (int i = 0; i < 100; ++i) {
        aMarks += "\xC3\xA1$";
        aText += "\xC3\xA1";
        aUnder += i % 2 ? "-" : " ";
    }
    const std::string ys(61, 'y');
    const struct {
        std::string input;
        std::string expected;
    } blocks[] = {
        {aMarks, rows({aText, aUnder})},
        {"x\r\n" + aMarks, rows({"x", "", aText, aUnder})},
        {ys + "\xC5\x91$" + aMarks, rows({ys + "\xC5\x91" + aText, std::string(62, ' ') + aUnder.substr(1)})},
    };
    for (const auto& c : blocks)
        EXPECT_EQ(szf::formatText(c.input), c.expected) << testing::PrintToString(c.input);
    // A long UTF-8 line without marks, then a marked one, across block edges.
    std::string input;
    for (int i = 0; i < 40; ++i)
        input += "\xC3\xA1\xC5\x91";
    input += "\r\n" + std::string(60, 'x') + "$\xC3\xA9$";
    EXPECT_EQ(szf::formatText(input), rows({input.substr(0, 160), "", std::string(60, 'x') + "\xC3\xA9",
                                            std::string(60, ' ') + "-"}));
}

TEST(MarkStack, SpillsToAFileAndComesBack)
{
    // Enough marks that the oldest go to the temporary file; withdrawing reaches back into it.
    szf::MarkStack marks;
    std::vector<std::uint64_t> mirror;
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < 3 * szf::MarkStack::kBlock; ++i) {
        at += i % 1000 == 0 ? 300 : 1 + i % 3;  // one-byte gaps, now and then two
        marks.push(at);
        mirror.push_back(at);
    }
    for (std::size_t i = 0; i < szf::MarkStack::kBlock + 12345; ++i) {
        marks.pop();
        mirror.pop_back();
    }
    marks.push(at + 7);
    mirror.push_back(at + 7);
    ASSERT_EQ(marks.size(), mirror.size());
    std::size_t k = 0;
    bool same = true;
    marks.forEach([&](std::uint64_t m) { same = same && k < mirror.size() && mirror[k++] == m; });
    EXPECT_TRUE(same);
    EXPECT_EQ(k, mirror.size());
    marks.clear();
    EXPECT_TRUE(marks.empty());
    marks.pop();  // withdrawing from none is nothing
    marks.push(5);
    std::vector<std::uint64_t> seen;
    marks.forEach([&](std::uint64_t m) { seen.push_back(m); });
    EXPECT_EQ(seen, std::vector<std::uint64_t>{5});
}

// A line whose marks outgrow the heap's room moves them to a room of their own, kept across
// lines and stacks: each line still reads back exactly its own marks, whichever stacks are alive.
TEST(MarkStack, LinesInAndOutOfTheirOwnRoomKeepTheirMarks)
{
    struct Line {
        std::size_t marks;
        std::size_t withdrawn;  // popped again before the line ends
    };
    const Line lines[] = {
        {50, 10},                                  // the heap's room only
        {szf::MarkStack::kHeapRoom + 1, 0},        // just past it
        {3, 3},                                    // every mark withdrawn
        {2 * szf::MarkStack::kHeapRoom, 70000},    // back below the heap's room part-way
        {200, 0},
        {szf::MarkStack::kBlock + 99, 5},
    };
    auto runLine = [](szf::MarkStack& marks, const Line& line, std::uint64_t seed) {
        std::vector<std::uint64_t> mirror;
        std::uint64_t at = seed;
        for (std::size_t i = 0; i < line.marks; ++i) {
            at += 1 + (i * 7 + seed) % 5 + (i % 4096 == 0 ? 40000 : 0);  // now and then a long gap
            marks.push(at);
            mirror.push_back(at);
        }
        for (std::size_t i = 0; i < line.withdrawn; ++i) {
            marks.pop();
            mirror.pop_back();
        }
        ASSERT_EQ(marks.size(), mirror.size());
        std::size_t k = 0;
        std::size_t wrong = 0;
        marks.forEach([&](std::uint64_t m) { wrong += k >= mirror.size() || mirror[k++] != m; });
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(k, mirror.size());
        marks.clear();
        EXPECT_TRUE(marks.empty());
    };
    {
        szf::MarkStack first;
        for (std::size_t i = 0; i < std::size(lines); ++i) {
            SCOPED_TRACE("line " + std::to_string(i));
            runLine(first, lines[i], i);
            // A second stack alive at once needs a room of its own.
            szf::MarkStack second;
            runLine(second, lines[(i + 1) % std::size(lines)], i + 100);
        }
    }
    // Rooms left behind by stacks that went away serve new ones alike.
    for (int round = 0; round < 3; ++round) {
        szf::MarkStack again;
        runLine(again, lines[1], 7);
        runLine(again, lines[0], 8);
    }
}

using MarkSpill = TempDir;

TEST_F(MarkSpill, HugeLineOfMarksFormatsAlikeAndLeavesNoName)
{
    // More marks on one line than are kept in memory: the underline row is read back from the
    // spill file, and that file never has a name in the temporary folder.
    ScopedTmpdir tmpdir(dir);
    const std::size_t pairs = 3 * szf::MarkStack::kBlock;
    std::string input;
    for (std::size_t i = 0; i < pairs; ++i)
        input += i % 5 == 4 ? "b$$" : "a$";
    input += "z";
    // Expected: every "a$" leaves a live mark behind the a, every "b$$" shows "b$" and no mark.
    std::string text;
    std::vector<std::size_t> marks;
    for (std::size_t i = 0; i < pairs; ++i) {
        text += i % 5 == 4 ? "b$" : "a";
        if (i % 5 != 4)
            marks.push_back(text.size());
    }
    text += 'z';
    std::string under;
    for (std::size_t k = 0; k < marks.size(); k += 2) {
        const std::size_t to = k + 1 < marks.size() ? marks[k + 1] : text.size();
        if (to > marks[k]) {
            under.append(marks[k] - under.size(), ' ');
            under.append(to - marks[k], '-');
        }
    }
    // That many marks do reach the file: without a folder for it, formatting fails.
    tmpdir.set(path("missing"));
    EXPECT_THROW(szf::formatText(input), szf::ETemporaryFileError);
    tmpdir.set(dir);
    bool nameSeen = false;
    const std::string out = feedInPieces(szf::MarkupFormatter(Encoding::Windows1250), input, 1 << 20,
                                         [&] { nameSeen = nameSeen || !entries().empty(); });
    EXPECT_FALSE(nameSeen);
    EXPECT_TRUE(out == text + "\r\n" + under + "\r\n") << out.size() << " bytes";
}

TEST(MarkStack, MissingTemporaryFolderIsNamed)
{
    const ScopedTmpdir tmpdir("/nonexistent-szf-folder");
    szf::MarkStack marks;
    try {
        for (std::size_t i = 0; i < 3 * szf::MarkStack::kBlock; ++i)
            marks.push(i);
        ADD_FAILURE() << "no failure";
    } catch (const szf::ETemporaryFileError& e) {
        EXPECT_EQ(e.folder(), "/nonexistent-szf-folder");
    }
}

namespace {

// Formats what a writer thread pushes through a pipe: no seeking, so what is read ahead to
// tell the character set must be kept and handed out again.
std::string formatPipe(const std::string& input, Encoding* encoding)
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        szf::posix::writeAll(fds[1], input);
        ::close(fds[1]);
    });
    szf::TextFile in;
    in.adopt(fds[0]);
    std::string out;
    *encoding = szf::formatFile(in, [&](std::string_view s) { out += s; });
    writer.join();
    return out;
}

}  // namespace

TEST(FormatPipe, ReadAheadIsHandedOutAgain)
{
    std::string utf8;
    while (utf8.size() < (10u << 20))  // past what is kept in memory
        utf8 += "#\xC3\xA1rv\xC3\xADz# $t\xC5\xB1r\xC5\x91$ t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p\r\n";
    const struct {
        const char* what;
        std::string input;
        Encoding expected;
    } cases[] = {
        {"UTF-8 throughout", utf8, Encoding::Utf8},
        {"a Windows-1250 byte far in", utf8 + "\xE9s $x$\r\n" + utf8.substr(0, 1000), Encoding::Windows1250},
        {"byte 26 ends it", utf8.substr(0, 1 << 20) + "\x1a\xE9 never read", Encoding::Utf8},
        {"ASCII, then Windows-1250", std::string(300000, 'a') + "$\xE1$\r\n", Encoding::Windows1250},
    };
    for (const auto& c : cases) {
        Encoding got{};
        const std::string out = formatPipe(c.input, &got);
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_TRUE(out == szf::formatText(c.input)) << c.what;
    }
}

TEST_F(FormatFile, LargeFileIsJudgedWholeWhereverTheFaultIs)
{
    // Large enough that the look ahead is split into pieces; the faults sit right at the
    // edges between pieces, and characters of every length are cut by those edges.
    std::string utf8;
    while (utf8.size() < (40u << 20))
        utf8 += "$\xC3\xA1" "b\xE2\x82\xAC" "c\xF0\x9F\x98\x80$ #d\xC5\x91#\r\n";
    const std::size_t first = 1 << 16;  // what the first read holds
    const auto edge = [&](int i) { return first + (utf8.size() - first) * i / 4; };
    const auto with = [&](std::size_t at, std::string_view bytes) {
        std::string s = utf8;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    const struct {
        const char* what;
        std::string input;
        Encoding expected;
    } cases[] = {
        {"valid throughout", utf8, Encoding::Utf8},
        {"stray continuation at an edge", with(edge(2) - 1, "a\x80"), Encoding::Windows1250},
        {"lead cut off at an edge", with(edge(1) - 1, "\xC3" "a"), Encoding::Windows1250},
        {"fault in the last piece", with(utf8.size() - 10, "\xFF"), Encoding::Windows1250},
        {"byte 26 before the fault", with(edge(3) + 100, "\x1a\xFF"), Encoding::Utf8},
        {"fault before byte 26", with(edge(1) + 5, "\xFF" "\x1a"), Encoding::Windows1250},
        {"last character cut off", utf8 + "\xE2\x82", Encoding::Windows1250},
    };
    for (const auto& c : cases) {
        const auto path = write("big.txt", c.input);
        szf::TextFile in;
        in.open(path);
        std::string out;
        EXPECT_EQ(szf::formatFile(in, [&](std::string_view s) { out += s; }), c.expected) << c.what;
        EXPECT_TRUE(out == szf::formatText(c.input)) << c.what;
    }
}
