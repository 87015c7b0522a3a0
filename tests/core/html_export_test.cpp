// The page text of a run: each byte as the page must hold it, whether it goes through the
// byte loop or, in runs of sixteen plain bytes, through the block copy.
#include "export/html_export.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ostream>
#include <unistd.h>
#include <string>

namespace {

using szf::Encoding;

struct PageTextCase {
    const char* name;
    std::string text;
    Encoding encoding;
    std::string page;  // with &, < and > escaped
    std::string shown;
};

// Named in test lists by its name, not its bytes.
void PrintTo(const PageTextCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::string kSixteen = "sixteen plain by";  // one block

class PageText : public testing::TestWithParam<PageTextCase> {};

TEST_P(PageText, EveryByteAsThePageHoldsIt)
{
    const PageTextCase& c = GetParam();
    std::string page = "kept:";
    szf::exporting::appendPageText(c.text, c.encoding, page);
    EXPECT_EQ(page, "kept:" + c.page);
    std::string shown;
    szf::exporting::appendShownText(c.text, c.encoding, shown);
    EXPECT_EQ(shown, c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    HtmlExport, PageText,
    testing::Values(
        PageTextCase {"Empty", "", Encoding::Windows1250, "", ""},
        PageTextCase {"ShortPlain", "abc", Encoding::Windows1250, "abc", "abc"},
        PageTextCase {"BlocksOfPlain", kSixteen + kSixteen + "x", Encoding::Utf8, kSixteen + kSixteen + "x",
                      kSixteen + kSixteen + "x"},
        PageTextCase {"EscapesInEveryLaneOfABlock", "<" + kSixteen.substr(1, 14) + "&>" + kSixteen,
                      Encoding::Windows1250, "&lt;" + kSixteen.substr(1, 14) + "&amp;&gt;" + kSixteen,
                      "<" + kSixteen.substr(1, 14) + "&>" + kSixteen},
        PageTextCase {"ControlsAsTheirSymbols", kSixteen + "\x01\x1F\x7F\tend" + kSixteen, Encoding::Utf8,
                      kSixteen + "\xE2\x90\x81\xE2\x90\x9F\xE2\x90\xA1\tend" + kSixteen,
                      kSixteen + "\xE2\x90\x81\xE2\x90\x9F\xE2\x90\xA1\tend" + kSixteen},
        PageTextCase {"Windows1250Decoded", kSixteen + "\xE1rv\xEDzt\xFBr\xF5 \x8A" + kSixteen,
                      Encoding::Windows1250,
                      kSixteen + "\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91 \xC5\xA0" + kSixteen,
                      kSixteen + "\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91 \xC5\xA0" + kSixteen},
        PageTextCase {"Utf8BytesKept", "\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91 t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p",
                      Encoding::Utf8,
                      "\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91 t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p",
                      "\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91 t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p"},
        PageTextCase {"LastByteOfABlock", kSixteen.substr(0, 15) + ">" + kSixteen, Encoding::Utf8,
                      kSixteen.substr(0, 15) + "&gt;" + kSixteen, kSixteen.substr(0, 15) + ">" + kSixteen}),
    [](const testing::TestParamInfo<PageTextCase>& info) { return std::string(info.param.name); });

// A copy outlives what another program does to the file: cut short, it ends no reader.
class HeldInput : public TempDir {};

TEST_F(HeldInput, ACopyIsWholeAfterTheFileIsCutShort)
{
    const std::string bytes(3 << 20, 'x');
    const std::string name = write("shown.txt", bytes);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const szf::exporting::WholeInput input(fd, name, szf::exporting::WholeInput::Held::Copied);
    ::close(fd);
    ASSERT_EQ(::truncate(name.c_str(), 0), 0);
    // Mapped, the first read past the new end would be SIGBUS.
    EXPECT_TRUE(input.bytes() == bytes);
}

}  // namespace

namespace {

// A line far longer than the walk holds, which it hands on in pieces: a span that crosses a
// cut is still one span, closed once.
TEST(HtmlPage, LongLineSpansAreWholeAcrossPieces)
{
    std::string in = "a $#";
    std::string inner;
    for (int i = 0; inner.size() < (5u << 20); ++i)
        inner += "szo" + std::to_string(i) + " &";
    in += inner + "#$ b";
    std::string page;
    ASSERT_TRUE(szf::exporting::writeHtml(in, false, "x", [&](std::string_view b) { page.append(b); }));
    std::string expected = "<div class=\"szoveg\">a <span class=\"a r\">";
    szf::exporting::appendPageText(inner, Encoding::Windows1250, expected);
    expected += "</span> b</div>";
    EXPECT_NE(page.find(expected), std::string::npos);
}

}  // namespace
