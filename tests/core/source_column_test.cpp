#include "formatter/markup_formatter.h"
#include "formatter/markup_spans.h"
#include "formatter/source_column.h"
#include "loader/source_lines.h"
#include "plain_model.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using szf::Encoding;

// Row `i` of formatted output, without its CR LF.
std::string rowOf(const std::string& rows, std::size_t i)
{
    std::size_t at = 0;
    for (; i > 0; --i)
        at = rows.find("\r\n", at) + 2;
    return rows.substr(at, rows.find("\r\n", at) - at);
}

std::size_t characters(std::string_view bytes, Encoding encoding)
{
    return encoding == Encoding::Utf8 ? szf::countUtf8Characters(bytes) : bytes.size();
}

// The line's characters, each as its bytes.
std::vector<std::string> charactersOf(std::string_view line, Encoding encoding)
{
    std::vector<std::string> out;
    for (std::size_t at = 0; at < line.size();) {
        std::size_t end = at + 1;
        while (encoding == Encoding::Utf8 && end < line.size() && szf::isUtf8Continuation(line[end]))
            ++end;
        out.emplace_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

struct Case {
    const char* name;
    std::string before;  // whole lines, each with its line end
    std::string line;
    Encoding encoding = Encoding::Windows1250;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::size_t linesIn(const std::string& text)
{
    return szf::countMarkupLines(text, false);
}

class SourceColumn : public testing::TestWithParam<Case> {};

// The row traced is the one the formatter makes of the line where the lines before it end.
TEST_P(SourceColumn, TracedRowIsTheFormattersRow)
{
    const Case& c = GetParam();
    const bool spaced = std::count(c.before.begin(), c.before.end(), '#') % 2 == 1;
    const std::string rows = szf::test::referenceFormat(c.before + c.line + "\r\n", c.encoding);
    const szf::TracedRow traced = szf::traceRow(c.line, c.encoding, spaced);
    EXPECT_EQ(traced.row, rowOf(rows, 2 * linesIn(c.before)));
    EXPECT_EQ(traced.sources.size(), characters(traced.row, c.encoding));
    EXPECT_EQ(traced.characters, charactersOf(c.line, c.encoding).size());
}

// Each cell comes from the character whose coming first makes the row reach it: the row of the
// line cut after that character is the first one longer than the cell, by the plain model.
TEST_P(SourceColumn, EachCellFromTheCharacterThatMakesIt)
{
    const Case& c = GetParam();
    const bool spaced = std::count(c.before.begin(), c.before.end(), '#') % 2 == 1;
    const szf::TracedRow traced = szf::traceRow(c.line, c.encoding, spaced);
    const std::vector<std::string> chars = charactersOf(c.line, c.encoding);
    std::vector<std::size_t> expected;
    std::string prefix;
    for (std::size_t j = 0; j < chars.size(); ++j) {
        prefix += chars[j];
        const std::string rows = szf::test::referenceFormat(c.before + prefix + "\r\n", c.encoding);
        const std::size_t cells = characters(rowOf(rows, 2 * linesIn(c.before)), c.encoding);
        while (expected.size() < cells)
            expected.push_back(j);
    }
    EXPECT_EQ(traced.sources, expected);
    EXPECT_EQ(szf::sourceColumn(traced, expected.size()), chars.size());
    EXPECT_EQ(szf::sourceColumn(traced, expected.size() + 5), chars.size());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SourceColumn,
    testing::Values(
        Case{"Plain", "", "abc"}, Case{"Empty", "", ""}, Case{"SpacedSpan", "", "a#bc#d"},
        Case{"DoubledHash", "", "a##b"}, Case{"DoubledHashInSpan", "", "#a##b#c"}, Case{"ThreeHashes", "", "a###b"},
        Case{"DoubledDollar", "", "ab$$c"}, Case{"DoubledDollarInSpan", "", "#a$$b"},
        Case{"Underline", "", "x$ab$c"}, Case{"UnderlineInSpan", "", "#a$b$#c"},
        Case{"CarriedIn", "#x\r\n", "ab#cd"}, Case{"CarriedOverLines", "#a\nb\rc\r\n", "de"},
        Case{"DoubledHashBefore", "#a##\r\nb\r\n", "cd#e"}, Case{"HashAtLineStart", "a#\r\n", "#b"},
        Case{"Utf8", "", "#\xc3\xa1rv\xc3\xadz# t\xc5\xb1r\xc5\x91 $t\xc3\xbck\xc3\xb6r$", Encoding::Utf8},
        Case{"Utf8CarriedIn", "#\xc3\xa9\r\n", "\xc5\x91$\xc3\xa1$#b", Encoding::Utf8},
        Case{"Windows1250", "", "\xe1rv#\xedz#$t\xfbr\xf5$"},
        Case{"Windows1250CarriedIn", "#\xe9\r\n", "\xf5#\xe1"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// What the status bar says, spelled out for a few lines.
TEST(SourceColumnCells, NamedCells)
{
    struct Row {
        const char* line;
        bool spaced;
        std::size_t cell;
        std::size_t column;
    };
    const Row rows[] = {
        {"#so", false, 0, 0},  // the blank the "#" becomes
        {"#so", false, 1, 1}, {"#so", false, 2, 1}, {"#so", false, 3, 2}, {"#so", false, 5, 3},
        {"so", true, 1, 0}, {"so", true, 2, 1},    // spaced from the line before
        {"a##b", false, 1, 1}, {"a##b", false, 2, 2}, {"a##b", false, 3, 3},
        {"ab$$c", false, 2, 3}, {"ab$$c", false, 3, 4},
        {"$ab$c", false, 0, 1}, {"$ab$c", false, 2, 4},
    };
    for (const Row& r : rows)
        EXPECT_EQ(szf::sourceColumn(szf::traceRow(r.line, Encoding::Windows1250, r.spaced), r.cell), r.column)
            << r.line << (r.spaced ? " spaced" : "") << " at " << r.cell;
}

class SourceLines : public TempDir {};

// Every line found again as the formatter reads it: any line end, spacing from the "#"s before
// (a doubled one switches twice), nothing after a byte 26; asked for out of order, so that the
// kept starts are used, some of them lines that end in a CR whose LF comes next.
TEST_F(SourceLines, EveryLineWithItsSpacing)
{
    const std::string text = "a#b\r\ncd\ne##f\r\rg#\r\n\r\nh$i$\n#\r\nlast\x1a" "after\r\nmore";
    const std::string file = write("lines.txt", text);
    const std::vector<std::pair<std::string, bool>> expected = {
        {"a#b", false}, {"cd", true}, {"e##f", true}, {"", true}, {"g#", true},
        {"", false},    {"h$i$", false}, {"#", false}, {"last", true}};
    for (const std::size_t every : {std::size_t {1}, std::size_t {2}, std::size_t {3}, szf::SourceLines::kEvery}) {
        szf::SourceLines lines(file, every);
        for (const std::size_t i : {std::size_t {8}, std::size_t {0}, std::size_t {5}, std::size_t {4}, std::size_t {1},
                                    std::size_t {2}, std::size_t {3}, std::size_t {6}, std::size_t {7}}) {
            const std::optional<szf::SourceLines::Line> got = lines.line(i);
            ASSERT_TRUE(got) << i << " every " << every;
            EXPECT_EQ(got->bytes, expected[i].first) << i << " every " << every;
            EXPECT_EQ(got->spaced, expected[i].second) << i << " every " << every;
        }
        EXPECT_FALSE(lines.line(9));
        EXPECT_FALSE(lines.line(100));
    }
}

// Lines counted as the formatter counts them: a CR LF split by a read is one line end, and
// there is no line after the last line end.
TEST_F(SourceLines, LineEndsAcrossReadsAndAtTheEnd)
{
    const std::string longLine(65535, 'x');
    const std::string text = longLine + "\r\n#y\r\n";
    const std::string file = write("split.txt", text);
    for (const std::size_t every : {std::size_t {1}, szf::SourceLines::kEvery}) {
        szf::SourceLines lines(file, every);
        ASSERT_TRUE(lines.line(1));
        EXPECT_EQ(lines.line(1)->bytes, "#y");
        EXPECT_EQ(lines.line(0)->bytes, longLine);
        EXPECT_FALSE(lines.line(2));
    }
    EXPECT_EQ(szf::countMarkupLines(text, false), 2u);
    EXPECT_FALSE(szf::SourceLines(path("missing.txt")).line(0));
    EXPECT_FALSE(szf::SourceLines(write("empty.txt", "")).line(0));
}

TEST_F(SourceLines, TooLongALineIsNotRead)
{
    const std::string file = write("long.txt", "a\r\n" + std::string(szf::SourceLines::kLongest + 1, 'x') + "\r\nb");
    szf::SourceLines lines(file);
    EXPECT_EQ(lines.line(0)->bytes, "a");
    EXPECT_FALSE(lines.line(1));
    EXPECT_EQ(lines.line(2)->bytes, "b");
}

}  // namespace
