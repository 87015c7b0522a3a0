#include "formatter/format_file.h"
#include "formatter/markup_formatter.h"
#include "platform/exceptions.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using szf::Encoding;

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
        for (std::size_t size = 1; size <= 4; ++size) {
            szf::MarkupFormatter f(e);
            std::string out;
            for (std::size_t at = 0; at < input.size(); at += size)
                f.feed(std::string_view(input).substr(at, size), out);
            f.finish(out);
            EXPECT_EQ(out, whole) << "chunk size " << size << " input " << testing::PrintToString(input);
        }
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
