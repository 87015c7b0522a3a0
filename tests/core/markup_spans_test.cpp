/*
 * Checks the markup walk, which hands text on as formatted runs, against independent answers. Rows
 * rebuilt from the runs must equal those of the formatter, first for hand-picked inputs and then
 * for generated ones. A compact notation for runs then pins down markers, line ends, early stops
 * and line counts. The Windows-1250 decoder is compared with iconv byte by byte. Finally, lines of
 * several megabytes are walked once whole and once in pieces, and the pieces joined again must
 * give the same runs.
 */
#include "formatter/markup_formatter.h"
#include "formatter/markup_spans.h"
#include "spans_to_rows.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <random>
#include <string>
#include <vector>

namespace {

using szf::test::rowsFromRuns;

struct Case {
    const char* name;
    std::string input;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name for a failing
// parameter instead of dumping the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SpansAgreeWithRows : public testing::TestWithParam<Case> {};

TEST_P(SpansAgreeWithRows, RebuiltRowsAreTheFormattersRows)
{
    EXPECT_EQ(rowsFromRuns(GetParam().input), szf::formatText(GetParam().input));
}

// No name generator is passed, so the tests are numbered and the name shows only through PrintTo.
// Literals such as "\x1a" "ef" are split because a hex escape would otherwise swallow the letters
// e and f as digits. The input with a zero byte gives its length, 4, since a plain literal would
// end at that byte.
INSTANTIATE_TEST_SUITE_P(
    Markup, SpansAgreeWithRows,
    testing::Values(
        Case{"Plain", "abc"}, Case{"Spacing", "#abc#d"}, Case{"Underline", "$ab$c"},
        Case{"TwoSpans", "a$bc$d$e$"}, Case{"OpenSpan", "a$bcd"}, Case{"MarkAfterSpacing", "#ab#$cd$"},
        Case{"MarksInsideSpacing", "#a$b$#"}, Case{"Withdrawn", "ab$$"}, Case{"ThreeDollars", "a$$$b$c"},
        Case{"WithdrawsAnEarlierMark", "$abc$$$d"}, Case{"DoubledHashOff", "a##b"},
        Case{"DoubledHashOn", "#a##b#"}, Case{"DoubledDollarInSpan", "$a$$b$"}, Case{"SpacedUnderline", "$#ab#$"},
        Case{"MarkThenSpacing", "a$#$b"}, Case{"SpacingAcrossLines", "#ab\r\ncd#e"},
        Case{"MarksEndWithLine", "a$b\r\nc$d"}, Case{"MarkerAtLineStart", "a$\r\n$b"},
        Case{"HashAtLineStart", "a#\r\n#b"}, Case{"LoneCr", "ab\rcd"}, Case{"LoneLf", "a\nb"},
        Case{"LfCr", "a\n\rb"}, Case{"EmptyLines", "ab\r\n\r\ncd\r\n"}, Case{"Empty", ""},
        Case{"OnlyLineEnd", "\r\n"}, Case{"Byte26", std::string("ab\r\ncd\x1a" "ef\r\n")},
        Case{"Byte26First", std::string("\x1a" "abc")}, Case{"Nul", std::string("a\0$b", 4)},
        Case{"Utf8", "#\xC3\xA1rv\xC3\xADz# $\xC5\x91$"}, Case{"Utf8FourByte", "#\xF0\x9F\x98\x80#$x"},
        Case{"Bom", "\xEF\xBB\xBF$ab$"}, Case{"BomOnly", "\xEF\xBB\xBF"},
        Case{"BomEmptyLine", "\xEF\xBB\xBF\r\n\xC3\xA1"}, Case{"Cp1250", "#\xE1rv\xEDz# $\xF5$"},
        Case{"InvalidUtf8", "#\xC3\xA1\xE1#"}, Case{"MarkerOnlyLine", "#\r\n$\r\n##\r\n$$"}));

// Inputs made of the bytes that matter, in every order a seeded generator comes up with.
TEST(SpansAgreeWithRowsGenerated, OverManyInputs)
{
    // Single markers are listed twice to make them likelier: "$" comes up in 2 draws of 17, "a" in
    // 1. The lone \xE1 is no complete UTF-8 character, so it brings in texts that are not UTF-8.
    const std::vector<std::string> pieces = {"a", "b", "#", "#", "$", "$", "$$", "##", "\r\n", "\r", "\n", " ",
                                             "\xC3\xA1", "\xC5\x91", "\xE1", std::string(1, '\0'), "\x1a"};
    // The seed is fixed and the raw output is reduced with %, not by a library distribution, so
    // the inputs are the same with every standard library and a failure can be repeated.
    std::mt19937 random(20);
    for (int n = 0; n < 4000; ++n) {
        std::string input = n % 7 == 0 ? std::string(szf::kUtf8Bom) : std::string();
        // From 0 to 39 pieces; with 0 the input is empty or just the byte order mark.
        const int length = static_cast<int>(random() % 40);
        // Some inputs keep to one character set, so UTF-8 texts come up often.
        const bool utf8Only = n % 3 == 0;
        for (int k = 0; k < length; ++k) {
            const auto& piece = pieces[random() % pieces.size()];
            // A skipped piece still uses up its turn, so these inputs can be shorter than the
            // length drawn.
            if (utf8Only && (piece == "\xE1" || piece == "\x1a"))
                continue;
            input += piece;
        }
        ASSERT_EQ(rowsFromRuns(input), szf::formatText(input)) << testing::PrintToString(input);
    }
}

// What an export sees: which characters are underlined and which spaced, without the box's
// blanks.
std::string flags(std::string_view input, bool plain = false)
{
    // Each byte is followed by "_" if underlined and "~" if spaced, and each line closes with "|".
    // So "a$bc$d" becomes "ab_c_d|". The marks go after bytes, not characters: a formatted
    // two-byte letter would be split by them.
    std::string out;
    const auto sink = [&](std::span<const szf::MarkupRun> runs) {
        for (const auto& run : runs)
            for (const char c : run.text)
                out += std::string(1, c) + (run.underlined ? "_" : "") + (run.spaced ? "~" : "");
        out += '|';
        return true;
    };
    plain ? szf::walkPlain(input, sink) : szf::walkMarkup(input, sink);
    return out;
}

TEST(MarkupSpans, CharactersAndTheirFormats)
{
    EXPECT_EQ(flags("a$bc$d"), "ab_c_d|");
    EXPECT_EQ(flags("#ab#c"), "a~b~c|");
    EXPECT_EQ(flags("$#ab#$"), "a_~b_~|");
    EXPECT_EQ(flags("a##b$$c"), "a#b$c|");
    EXPECT_EQ(flags("#a##b#"), "a~#~b~|");
    EXPECT_EQ(flags("#a\r\nb#c\r\n$d"), "a~|b~c|d_|");
    // The first "$" opens an underline, yet nothing comes out underlined: the row of three
    // withdraws it, and two of the four dollars are printed.
    EXPECT_EQ(flags("$abc$$$d"), "abc$$d|");
    // A line end closes a line and does not open another, so two of them make two empty lines, not
    // three.
    EXPECT_EQ(flags("\r\n\r\n"), "||");
    EXPECT_EQ(flags("ab\x1a" "cd"), "ab|");
    EXPECT_EQ(flags("\xEF\xBB\xBF" "a\xC3\xA1"), "a\xC3\xA1|");
}

TEST(MarkupSpans, PlainViewKeepsTheMarkersAndByte26)
{
    // A lone CR, a CR LF pair and a lone LF each end one line here, and byte 26 is ordinary text,
    // whereas the markup walk stops at it.
    EXPECT_EQ(flags("#a$b\x1a\rc\r\n\nd", true), "#a$b\x1a|c||d|");
    EXPECT_EQ(flags("", true), "");
}

TEST(MarkupSpans, StopsWhenTheSinkSaysSo)
{
    int seen = 0;
    // The sink returns true for the first line (1 < 2) and false for the second, so the third must
    // never reach it.
    const auto walked = szf::walkMarkup("a\r\nb\r\nc", [&](std::span<const szf::MarkupRun>) { return ++seen < 2; });
    EXPECT_EQ(seen, 2);
    EXPECT_TRUE(walked.stopped);
}

TEST(MarkupSpans, CountsTheLinesItWillWalk)
{
    for (const std::string input : {"", "a", "a\r\n", "a\r\n\r\nb", "\r\r\n\n", "a\x1a\r\nb", "\xEF\xBB\xBF",
                                    "\xEF\xBB\xBF\xC3\xA1\r"}) {
        for (const bool plain : {false, true}) {
            const auto sink = [](std::span<const szf::MarkupRun>) { return true; };
            const auto walked = plain ? szf::walkPlain(input, sink) : szf::walkMarkup(input, sink);
            EXPECT_EQ(szf::countMarkupLines(input, plain), walked.lines) << testing::PrintToString(input) << plain;
        }
    }
}

}  // namespace

namespace {

// glibc's iconv as the reference: every byte on its own, a byte it refuses being one the code
// page leaves undefined.
std::string iconvUtf8(unsigned char byte)
{
    iconv_t cd = iconv_open("UTF-8", "CP1250");
    // "?" marks a missing converter, but it is also the right answer for the byte 0x3F. That is
    // why the test probes with 'a' before comparing anything.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "?";
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* ip = in;
    char* op = out;
    std::size_t il = 1, ol = sizeof out;
    // iconv moves the pointers it is given, so afterwards op stands just past the last byte
    // written and closes the range returned below.
    const std::size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    return r == static_cast<std::size_t>(-1) ? std::string("\xEF\xBF\xBD") : std::string(out, op);
}

TEST(Windows1250ToUtf8, EveryByteAsIconvDecodesIt)
{
    ASSERT_NE(iconvUtf8('a'), "?") << "iconv cannot convert from CP1250 here";
    std::string all;
    std::string expected;
    for (unsigned b = 0; b < 256; ++b) {
        std::string one;
        szf::appendWindows1250AsUtf8(std::string(1, static_cast<char>(b)), one);
        EXPECT_EQ(one, iconvUtf8(static_cast<unsigned char>(b))) << "byte " << b;
        all += static_cast<char>(b);
        expected += iconvUtf8(static_cast<unsigned char>(b));
    }
    // Whole texts too, after what the string held before.
    std::string out = "x";
    // Starting from "x" shows that the decoder appends and leaves the earlier content alone.
    szf::appendWindows1250AsUtf8(all, out);
    EXPECT_EQ(out, "x" + expected);
    EXPECT_EQ(szf::windows1250Character(0xF5), U'\u0151');
    EXPECT_EQ(szf::windows1250Character(0x81), U'\uFFFD');
}

}  // namespace

namespace {

// Holds its own copy of the text, so runs can be compared after the walk is over. The continued
// flag is left out because joining the pieces uses it up.
struct Run {
    std::string text;
    bool underlined;
    bool spaced;
    bool lead;
    bool operator==(const Run&) const = default;
};

// Prints the length instead of the text, which can run to megabytes in the long cases.
void PrintTo(const Run& r, std::ostream* os)
{
    *os << (r.underlined ? "u" : "-") << (r.spaced ? "s" : "-") << (r.lead ? "l" : "-") << r.text.size();
}

using Lines = std::vector<std::vector<Run>>;

Lines wholeLines(const std::string& input, bool plain)
{
    Lines lines;
    const auto sink = [&](std::span<const szf::MarkupRun> runs) {
        lines.emplace_back();
        for (const auto& r : runs)
            lines.back().push_back({std::string(r.text), r.underlined, r.spaced, r.lead});
        return true;
    };
    plain ? szf::walkPlain(input, sink) : szf::walkMarkup(input, sink);
    return lines;
}

// The pieces put back together: a continued run joins the one before it.
Lines linesFromPieces(const std::string& input, bool plain, std::size_t& cuts)
{
    // One line is always open: each line end adds the next, and the spare one left at the end is
    // removed before returning. With no calls to the sink the result is therefore empty, as in
    // wholeLines.
    Lines lines(1);
    cuts = 0;
    bool previousHadRuns = false;
    const auto sink = [&](std::span<const szf::MarkupRun> runs, bool lineEnds) {
        for (const auto& r : runs) {
            if (r.continued) {
                // A continued run must follow a call that delivered runs, and must have the same
                // underlining and spacing as the run it extends.
                EXPECT_TRUE(previousHadRuns && lines.back().size() && lines.back().back().underlined == r.underlined &&
                            lines.back().back().spaced == r.spaced);
                // EXPECT lets the test go on after a failure, and back() on an empty vector is
                // undefined.
                if (!lines.back().empty())
                    lines.back().back().text += r.text;
                continue;
            }
            lines.back().push_back({std::string(r.text), r.underlined, r.spaced, r.lead});
        }
        // Set after the loop, so that during the next call it still describes this one.
        previousHadRuns = !runs.empty();
        if (lineEnds)
            lines.emplace_back();
        else
            ++cuts;
        return true;
    };
    const auto read = szf::inputToWalk(input, plain);
    plain ? szf::walkPlainPieces(read.bytes, read.encoding, sink) : szf::walkMarkupPieces(read.bytes, read.encoding, sink);
    lines.pop_back();
    return lines;
}

// Appends whole parts only, so the result may overshoot: 3145728 bytes of "abcdefg" come out as
// 3145730. The part must not be empty, or the loop would not end.
std::string repeated(std::string_view part, std::size_t bytes)
{
    std::string s;
    while (s.size() < bytes)
        s += part;
    return s;
}

struct LongCase {
    const char* name;
    std::string input;
    bool plain;
    bool cut;  // whether the walk may hand the line on before its end
};

void PrintTo(const LongCase& c, std::ostream* os) { *os << c.name; }

class LongLinesInPieces : public testing::TestWithParam<LongCase> {};

TEST_P(LongLinesInPieces, AreTheWholeLinesRuns)
{
    const LongCase& c = GetParam();
    std::size_t cuts = 0;
    const Lines pieces = linesFromPieces(c.input, c.plain, cuts);
    EXPECT_EQ(pieces, wholeLines(c.input, c.plain));
    // Fails in both directions: when a long line was never cut, and when one was cut though its
    // formats could still change.
    EXPECT_EQ(cuts > 0, c.cut) << cuts << " cuts";
}

// 3 MiB, enough to make the walk cut a line wherever its formats are settled.
constexpr std::size_t kLong = 3 << 20;

// UnderlineAcrossCuts and WithdrawnAtTheEnd differ only in their tails: with "$x" the line may be
// handed on early, with "$$$" it may not.
INSTANTIATE_TEST_SUITE_P(
    Walk, LongLinesInPieces,
    testing::Values(
        LongCase{"MarkEveryFourBytes", repeated("abc$", kLong), false, true},
        LongCase{"WordsWithMarks", repeated("szo$ le$ta ", kLong) + "\r\nvege", false, true},
        LongCase{"UnderlineAcrossCuts", "$" + repeated("abcdefg", kLong) + "$x", false, true},
        LongCase{"SpacingAcrossCuts", "#" + repeated("abcd$ef$gh", kLong) + "#x$", false, true},
        LongCase{"SpacedUnderlineAcrossCuts", "$#" + repeated("abcdefgh", kLong) + "#$", false, true},
        LongCase{"Utf8Letters", repeated("\xC3\xA1rv\xC3\xADz$t\xC5\xB1r\xC5\x91 ", kLong), false, true},
        LongCase{"Cp1250Letters", repeated("\xE1rv\xEDz$t\xFBr\xF5 ", kLong), false, true},
        // A row of "$" at the end withdraws marks from far back: those spans are settled only there.
        LongCase{"WithdrawnAtTheEnd", "$" + repeated("abcdefg", kLong) + "$$$", false, false},
        LongCase{"WithdrawsAFewAtTheEnd", repeated("ab$cd$", kLong) + "$$$$$$$", false, true},
        LongCase{"LongLinesBetweenShort", "a$b\r\n" + repeated("ab$c", kLong) + "\r\n$x\n" + repeated("#ab#c$", kLong) + "\n",
                 false, true},
        LongCase{"OnlyBlanks", repeated(" ", kLong), false, false},
        LongCase{"Plain", repeated("ab$c#", kLong) + "\r\n" + repeated("xy", kLong), true, true}));

}  // namespace
