// The page of a selection of the box's formatted rows, held to the formatter's own rows and to
// the export's page: a selection of everything is the whole page, each line parted by a break.

#include "export/html_export.h"
#include "formatter/markup_formatter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using szf::exporting::BoxRows;
using szf::exporting::RowStretch;

// The box's rows of an input: every line its text row and its underline row.
struct Shown {
    std::vector<std::string> rows;
    szf::Encoding encoding;
};

Shown shown(const std::string& input)
{
    Shown s;
    std::string text = szf::formatText(input, &s.encoding);
    if (s.encoding == szf::Encoding::Utf8 && text.starts_with(szf::kUtf8Bom))
        text.erase(0, szf::kUtf8Bom.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        s.rows.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return s;
}

// What the page's text box holds.
std::string boxOf(const std::string& page)
{
    const std::string open = "<div class=\"szoveg\">";
    const std::size_t from = page.find(open);
    const std::size_t to = page.rfind("</div>");
    return from == std::string::npos || to == std::string::npos ? "<no page>" : page.substr(from + open.size(), to - from - open.size());
}

bool selection(const std::string& input, const Shown& rows, const RowStretch& stretch, std::string& page)
{
    return szf::exporting::writeHtmlSelection(
        input, rows.encoding, stretch,
        [&](std::size_t line) { return BoxRows {rows.rows.at(2 * line), rows.rows.at(2 * line + 1)}; }, "t", page);
}

// The export's page of the input, its lines parted by breaks.
std::string exportedBox(const std::string& input)
{
    std::string page;
    szf::exporting::writeHtml(input, false, "t", [&](std::string_view bytes) { page += bytes; });
    std::string box = boxOf(page);
    for (std::size_t at = 0; (at = box.find('\n', at)) != std::string::npos;)
        box.replace(at, 1, "<br>");
    return box;
}

TEST(HtmlSelection, EverythingIsTheExportedPage)
{
    const std::vector<std::string> pieces = {"a", "b", "#", "#", "$", "$", "$$", "##", "\r\n", "\r", "\n", " ", "\t",
                                             "&", "<", "\xC3\xA1", "\xC5\x91", "\xF0\x9F\x98\x80", "\xE1",
                                             std::string(1, '\0'), "\x1a"};
    std::mt19937 random(27);
    for (int n = 0; n < 3000; ++n) {
        std::string input = n % 7 == 0 ? std::string(szf::kUtf8Bom) : std::string();
        const int length = static_cast<int>(random() % 40);
        const bool utf8Only = n % 3 == 0;
        for (int k = 0; k < length; ++k) {
            const auto& piece = pieces[random() % pieces.size()];
            if (utf8Only && (piece == "\xE1" || piece == "\x1a"))
                continue;
            input += piece;
        }
        const Shown rows = shown(input);
        if (rows.rows.empty())
            continue;
        std::string page;
        ASSERT_TRUE(selection(input, rows, {0, 0, rows.rows.size() / 2 - 1, SIZE_MAX}, page)) << testing::PrintToString(input);
        const std::string expected = exportedBox(input);
        if (expected.empty())
            EXPECT_EQ(page, "") << testing::PrintToString(input);
        else
            ASSERT_EQ(boxOf(page), expected) << testing::PrintToString(input);
    }
}

struct Cut {
    const char* name;
    std::string input;
    RowStretch stretch;
    const char* box;
};

void PrintTo(const Cut& c, std::ostream* os) { *os << c.name; }

class HtmlSelectionCuts : public testing::TestWithParam<Cut> {};

TEST_P(HtmlSelectionCuts, TakesTheCharactersWhoseCellsStartInside)
{
    const Cut& c = GetParam();
    const Shown rows = shown(c.input);
    std::string page;
    ASSERT_TRUE(selection(c.input, rows, c.stretch, page));
    EXPECT_EQ(page.empty() ? std::string() : boxOf(page), c.box);
}

// Rows of "#ab$cd$e#": " a b  c d  e " (the lead blanks at cells 0, 5 and 10).
INSTANTIATE_TEST_SUITE_P(
    Cells, HtmlSelectionCuts,
    testing::Values(Cut {"SpacedLetters", "#abc#", {0, 1, 0, 4}, "<span class=\"r\">ab</span>"},
                    Cut {"FromASpacingBlank", "#abc#", {0, 2, 0, SIZE_MAX}, "<span class=\"r\">bc</span>"},
                    Cut {"OnlyTheBoxsBlanks", "#ab$cd$e#", {0, 4, 0, 6}, ""},
                    Cut {"IntoAnUnderline", "#ab$cd$e#", {0, 3, 0, 8}, "<span class=\"r\">b</span><span class=\"a r\">c</span>"},
                    Cut {"AcrossLines", "x$yz$\r\n#uv#", {0, 2, 1, 2}, "<span class=\"a\">z</span><br><span class=\"r\">u</span>"},
                    Cut {"SpacingCarriedIn", "#ab\r\ncd#", {1, 0, 1, 2}, "<span class=\"r\">c</span>"},
                    Cut {"Utf8ByBytes", "$\xC3\xA1\xC3\xA9$", {0, 2, 0, SIZE_MAX}, "<span class=\"a\">\xC3\xA9</span>"},
                    Cut {"EmptyLineBetween", "a\r\n\r\nb", {0, 1, 2, 0}, "<br><br>"}));

// Rows that the markup does not make: the file changed since it was shown.
TEST(HtmlSelection, RowsTheMarkupDoesNotMakeGiveNothing)
{
    const std::string input = "a $b$ c\r\nd\r\n";
    Shown rows = shown(input);
    std::string page;
    ASSERT_TRUE(selection(input, rows, {0, 0, 1, SIZE_MAX}, page));
    for (const auto& change : std::vector<std::pair<std::size_t, std::string>> {{0, "a x c"}, {1, "    -"}, {1, ""}, {3, "-"}}) {
        Shown changed = rows;
        changed.rows[change.first] = change.second;
        std::string none;
        EXPECT_FALSE(selection(input, changed, {0, 0, 1, SIZE_MAX}, none)) << change.first << " " << change.second;
        EXPECT_EQ(none, "");
    }
    // Fewer lines in the file than the selection covers; another character set.
    std::string none;
    EXPECT_FALSE(selection("a $b$ c\r\n", rows, {0, 0, 1, SIZE_MAX}, none));
    rows.encoding = szf::Encoding::Utf8;
    EXPECT_FALSE(szf::exporting::writeHtmlSelection(
        "\xE1\r\n", szf::Encoding::Utf8, {0, 0, 0, SIZE_MAX}, [](std::size_t) { return BoxRows {"\xE1", ""}; }, "t", none));
    EXPECT_EQ(none, "");
}

}  // namespace
