#include "platform/encoding.h"
#include "platform/threads.h"
#include "rows/long_row_pieces.h"
#include "rows/page_warmer.h"
#include "rows/row_search.h"
#include "rows/text_rows.h"
#include "rows/wrap_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The rows of a text by the plain definition: split at every LF, one CR before it dropped, no
// row after a last LF.
std::vector<std::string> referenceRows(const std::string& text)
{
    // For "a\rb\nc\r\n\rd" this gives "a\rb", "c" and "\rd": a CR is dropped only when an LF comes
    // right after it.
    std::vector<std::string> rows;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t lf = text.find('\n', at);
        std::size_t end = lf == std::string::npos ? text.size() : lf;
        std::size_t stop = end;
        // The open last row keeps a CR at its end, as no LF follows it. The test stop > at keeps
        // an empty row from looking back at the byte before its own start.
        if (lf != std::string::npos && stop > at && text[stop - 1] == '\r')
            --stop;
        rows.push_back(text.substr(at, stop - at));
        // After a last LF, lf + 1 is the size of the text, so the loop ends without adding an
        // empty row.
        at = lf == std::string::npos ? text.size() : lf + 1;
    }
    return rows;
}

}  // namespace

// Fills the same text in four ways and holds each result against the reference rows, then adds up
// every block's longest row and screen lines by hand and compares them with what the block
// reports.
TEST(TextRowsTest, RowsOfEveryShapeWholeOrPieceByPiece)
{
    std::mt19937 random(7);
    // The letter changes from row to row, so an answer that is one row off differs even where all
    // rows have one length.
    auto run = [&](std::size_t length, std::size_t rows) {
        std::string s;
        for (std::size_t i = 0; i < rows; ++i)
            s += std::string(length, static_cast<char>('a' + i % 26)) + "\r\n";
        return s;
    };
    std::string mixed;
    for (int i = 0; i < 3000; ++i) {
        const int kind = static_cast<int>(random() % 10);
        // Kind 0 gives 5000 to 24999 bytes, kinds 1 to 3 an empty row, and the others 0 to 89
        // bytes, so long rows fall between runs of empty and short ones.
        const std::size_t n = kind == 0 ? 5000 + random() % 20000 : kind < 4 ? 0 : random() % 90;
        // The "\r\r\n" of kind 8 leaves one CR as the last byte of the row, since only the CR next
        // to the LF belongs to the line end.
        mixed += std::string(n, 'x') + (kind == 9 ? "\n" : kind == 8 ? "\r\r\n" : "\r\n");
    }
    std::string utf8;
    // Characters of one, two, three and four bytes and a blank, so that byte counts and character
    // counts differ and rows have places to break.
    const char* const utf8Pieces[] = {"a", "\xC5\x91", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", " "};
    for (int i = 0; i < 2000; ++i) {
        for (std::size_t k = random() % 40; k > 0; --k)
            utf8 += utf8Pieces[random() % 5];
        utf8 += "\r\n";
    }
    // Each line end made by run takes two bytes, so rows of kBlockBytes - 2 come to exactly
    // kBlockBytes with it.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"one row, no line end", "abc"},
        {"line ends only", "\r\n\r\n\n"},
        {"lone LF and CR inside a row", "a\rb\nc\r\n\rd"},
        {"many short rows", run(3, 10000)},
        {"rows of exactly a block's bytes", run(szf::TextRows::kBlockBytes - 2, 50)},
        {"one very long row between short ones", "x\r\n" + std::string(3 << 20, 'L') + "\r\ny\r\n"},
        {"long last row without a line end", run(1, 200) + std::string(100000, 'E')},
        {"mixed", mixed},
        {"utf-8 rows", utf8},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        const std::vector<std::string> expected = referenceRows(text);
        // Set in one go with the wrap width known beforehand; the block lines for 80 columns
        // unpaired are those of the width it was filled for, and the ones for 7 columns are not.
        szf::TextRows whole;
        whole.setWrapWidth(80, false);
        whole.setText(text, szf::Encoding::Utf8);
        szf::TextRows pieces;
        pieces.setWrapWidth(7, true);
        // Pieces of 1 to 300 bytes end anywhere, also between a CR and its LF or inside a UTF-8
        // character, so the index must carry an unfinished row over from one append to the next.
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t n = std::min<std::size_t>(text.size() - at, 1 + random() % 300);
            pieces.append(std::string_view(text).substr(at, n));
            at += n;
        }
        // The width changes after the text is in, so lines counted for 3 unpaired columns must not
        // survive into the answers for 7 paired ones.
        szf::TextRows rewrapped;
        rewrapped.setWrapWidth(3, false);
        rewrapped.setText(text, szf::Encoding::Utf8);
        rewrapped.setWrapWidth(7, true);
        // Room enough for helper threads: indexed behind the pieces as they come.
        szf::TextRows helped;
        helped.setWrapWidth(7, true);
        helped.reserve(szf::PageWarmer::kWorthFrom);
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t n = std::min<std::size_t>(text.size() - at, 1 + random() % 70000);
            helped.append(std::string_view(text).substr(at, n));
            at += n;
        }
        // Called once the last piece is in and before the comparisons below.
        helped.finishFilling();
        for (const szf::TextRows* r : {&whole, &pieces, &rewrapped, &helped}) {
            SCOPED_TRACE(r == &whole ? "set whole" : r == &pieces ? "appended in pieces" : r == &rewrapped ? "counted again" : "helped");
            ASSERT_EQ(r->text(), text);
            ASSERT_EQ(r->count(), expected.size());
            // In order, backwards and at random: the remembered place must never mislead.
            for (std::size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(r->row(i), expected[i]) << "row " << i;
            for (std::size_t i = expected.size(); i-- > 0;)
                ASSERT_EQ(r->row(i), expected[i]) << "row " << i;
            // The check for an empty list also keeps random() % expected.size() from dividing by
            // zero.
            for (int k = 0; k < 200 && !expected.empty(); ++k) {
                const std::size_t i = random() % expected.size();
                ASSERT_EQ(r->row(i), expected[i]) << "row " << i;
                // The view a row returns points into text() itself, so its address gives the row's
                // start. This holds for empty rows too, whose view must still point at the right
                // place.
                ASSERT_EQ(r->rowStart(i), static_cast<std::size_t>(r->row(i).data() - r->text().data()));
            }
            // One past the last row is a valid question with an empty answer; for the empty text
            // this asks for row 0.
            EXPECT_EQ(r->row(expected.size()), "");
            // Each block knows its longest row and its screen lines by the wrap rule, at the
            // width it was filled for and at others, in bytes and in characters, rows alone
            // and as pairs (a pair's lines count for each of its rows).
            const auto& blocks = r->blocks();
            // Clearing the lowest bit leads both rows of a pair to its even row: row 4 and row 5
            // both count row 4 with row 5 under it. An even last row has nothing under it and
            // counts alone. In this scope the name hides the TextRows called pieces.
            const auto pieces = [&](std::size_t i, std::size_t columns, bool utf8, bool paired) {
                const std::size_t start = paired ? i & ~std::size_t {1} : i;
                const std::string_view under =
                    paired && start + 1 < expected.size() ? std::string_view(expected[start + 1]) : std::string_view();
                return szf::countPieces(expected[start], under, columns, utf8);
            };
            for (std::size_t b = 0; b < blocks.size(); ++b) {
                std::size_t longest = 0;
                std::size_t longestChars = 0;
                std::size_t lines[4] = {};
                // Each row adds the full count of its pair, so a pair of three pieces adds 3
                // twice, the six screen lines it takes. A pair cut by a block border adds its 3 to
                // both blocks.
                for (std::size_t i = blocks[b].firstRow; i < r->blockEnd(b); ++i) {
                    longest = std::max(longest, expected[i].size());
                    longestChars = std::max(longestChars, szf::countUtf8Characters(expected[i]));
                    lines[0] += pieces(i, 80, false, false);
                    lines[1] += pieces(i, 7, false, true);
                    lines[2] += pieces(i, 7, true, true);
                    lines[3] += pieces(i, 7, true, false);
                    // blockOf is the inverse of the range from firstRow to blockEnd, so the blocks
                    // must cover the rows without gaps or overlaps.
                    ASSERT_EQ(r->blockOf(i), b);
                }
                // Exact for long rows; short ones may be counted without being measured.
                for (const auto& [cells, real] : {std::pair {szf::TextRows::Cells::Bytes, longest},
                                                  std::pair {szf::TextRows::Cells::Utf8Characters, longestChars}}) {
                    const std::size_t given = r->blockLongest(b, cells);
                    if (real >= szf::TextRows::kUnmeasuredRow) {
                        ASSERT_EQ(given, real) << "block " << b;
                    } else {
                        ASSERT_GE(given, real) << "block " << b;
                        ASSERT_LE(given, szf::TextRows::kUnmeasuredRow) << "block " << b;
                    }
                }
                using Cells = szf::TextRows::Cells;
                // Each TextRows was filled for just one width and pairing, so these four questions
                // mix lines counted beforehand with lines that must be worked out on asking.
                ASSERT_EQ(r->blockLines(b, 80, Cells::Bytes, false), lines[0]) << "block " << b;
                ASSERT_EQ(r->blockLines(b, 7, Cells::Bytes, true), lines[1]) << "block " << b;
                ASSERT_EQ(r->blockLines(b, 7, Cells::Utf8Characters, true), lines[2]) << "block " << b;
                ASSERT_EQ(r->blockLines(b, 7, Cells::Utf8Characters, false), lines[3]) << "block " << b;
            }
            // The index stays small: a block per kBlockRows rows or per kBlockBytes bytes.
            EXPECT_LE(blocks.size(), expected.size() / szf::TextRows::kBlockRows +
                                         text.size() / szf::TextRows::kBlockBytes + 2);
        }
    }
}

// Filled with helper threads, whatever happens part-way, the rows are those of the same text
// set whole.
TEST(TextRowsTest, HelpedFillingEndsAsTheWholeText)
{
    std::string text;
    for (int i = 0; text.size() < (std::size_t {36} << 20); ++i)
        text += std::string(static_cast<std::size_t>(i * 7919 % 300), static_cast<char>('a' + i % 26)) +
                (i % 11 ? "\r\n" : "\n");
    auto same = [](const szf::TextRows& r, std::string_view expected) {
        szf::TextRows whole;
        whole.setWrapWidth(r.wrapWidth(), r.wrapPaired());
        whole.setText(std::string(expected), szf::Encoding::Windows1250);
        ASSERT_EQ(r.text(), expected);
        ASSERT_EQ(r.count(), whole.count());
        ASSERT_EQ(r.blocks().size(), whole.blocks().size());
        for (std::size_t b = 0; b < whole.blocks().size(); ++b) {
            ASSERT_EQ(r.blocks()[b].firstRow, whole.blocks()[b].firstRow) << "block " << b;
            ASSERT_EQ(r.blocks()[b].offset, whole.blocks()[b].offset) << "block " << b;
            ASSERT_EQ(r.blocks()[b].linesBytes, whole.blocks()[b].linesBytes) << "block " << b;
            ASSERT_EQ(r.blockLines(b, r.wrapWidth(), szf::TextRows::Cells::Bytes, true),
                      whole.blockLines(b, r.wrapWidth(), szf::TextRows::Cells::Bytes, true)) << "block " << b;
        }
        for (std::size_t i = 0; i < whole.count(); i += 997)
            ASSERT_EQ(r.row(i), whole.row(i)) << "row " << i;
        ASSERT_EQ(r.row(whole.count() - 1), whole.row(whole.count() - 1));
    };
    auto fill = [&](szf::TextRows& r, std::size_t from, std::size_t to) {
        for (std::size_t at = from; at < to;) {
            const std::size_t n = std::min<std::size_t>(to - at, 65536 - at % 977);
            r.append(std::string_view(text).substr(at, n));
            at += n;
        }
    };
    const std::size_t half = text.size() / 2 + 3;
    struct Case {
        const char* what;
        std::size_t room;
        std::function<std::string(szf::TextRows&)> run;  // returns the text it should end with
    };
    const Case cases[] = {
        {"in its room", text.size() + 64, [&](szf::TextRows& r) { fill(r, 0, text.size()); return text; }},
        {"outgrowing its room part-way", szf::PageWarmer::kWorthFrom,
         [&](szf::TextRows& r) { fill(r, 0, text.size()); return text; }},
        {"read part-way, then filled on", text.size() + 64,
         [&](szf::TextRows& r) {
             fill(r, 0, half);
             const auto ended = static_cast<std::size_t>(std::count(text.begin(), text.begin() + half, '\n'));
             EXPECT_EQ(r.count(), ended + (text[half - 1] == '\n' ? 0 : 1));
             fill(r, half, text.size());
             return text;
         }},
        {"moved part-way", text.size() + 64,
         [&](szf::TextRows& r) {
             fill(r, 0, half);
             szf::TextRows moved(std::move(r));
             fill(moved, half, text.size());
             r = std::move(moved);
             return text;
         }},
        {"cut part-way", text.size() + 64,
         [&](szf::TextRows& r) {
             fill(r, 0, half);
             r.truncate(half - 100);
             return text.substr(0, half - 100);
         }},
        {"rows kept, then others filled on", text.size() + 64,
         [&](szf::TextRows& r) {
             fill(r, 0, half);
             // At an odd block start the kept text row loses its underline row, which the
             // block before counted with it.
             std::size_t keep = 0;
             for (const auto& b : r.blocks())
                 if (b.firstRow % 2 == 1 && b.firstRow > 1000)
                     keep = b.firstRow;
             EXPECT_GT(keep, 0u);
             const std::size_t from = r.rowStart(keep);
             const std::size_t skipped = text.find('\n', from) + 1;
             r.keepRows(keep);
             fill(r, skipped, text.size());
             return text.substr(0, from) + text.substr(skipped);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        szf::TextRows r;
        r.setWrapWidth(80, true);
        r.reserve(c.room);
        const std::string expected = c.run(r);
        r.finishFilling();
        same(r, expected);
    }
}

namespace {

// Every start of a thread fails while one lives, as where the system gives none; the switch
// goes off again even when a check fails part-way.
struct NoThreads {
    NoThreads() { szf::refuseThreadsForTesting(true); }
    ~NoThreads() { szf::refuseThreadsForTesting(false); }
    NoThreads(const NoThreads&) = delete;
    NoThreads& operator=(const NoThreads&) = delete;
};

// Rows of every kind the index treats apart: short ones, ones that wrap, ones longer than a
// block's bytes, multi-byte characters, LF alone as a line end.
std::string mixedRows(std::size_t bytes, unsigned seed)
{
    std::mt19937 random(seed);
    const char* const letters[] = {"a", "b", " ", "\xC5\x91", "\xE2\x82\xAC"};
    std::string text;
    while (text.size() < bytes) {
        const unsigned kind = random() % 20;
        const std::size_t length = kind == 0 ? 5000 + random() % 9000 : kind < 8 ? 81 + random() % 300 : random() % 60;
        for (std::size_t k = 0; k < length; ++k)
            text += letters[random() % (kind % 3 == 0 ? 5 : 3)];
        text += kind == 19 ? "\n" : "\r\n";
    }
    return text;
}

// The same rows and the same screen lines, asked for as the box asks: what a helper or a
// thread worked out must be what the calling thread works out alone.
void expectSameRows(const szf::TextRows& got, const szf::TextRows& want)
{
    using Cells = szf::TextRows::Cells;
    ASSERT_EQ(got.text(), want.text());
    ASSERT_EQ(got.count(), want.count());
    for (std::size_t i = 0; i < want.count(); ++i)
        ASSERT_EQ(got.row(i), want.row(i)) << "row " << i;
    ASSERT_EQ(got.blocks().size(), want.blocks().size());
    for (std::size_t b = 0; b < want.blocks().size(); ++b) {
        ASSERT_EQ(got.blocks()[b].firstRow, want.blocks()[b].firstRow) << "block " << b;
        ASSERT_EQ(got.blocks()[b].offset, want.blocks()[b].offset) << "block " << b;
        for (const Cells cells : {Cells::Bytes, Cells::Utf8Characters}) {
            // Short rows may be counted unmeasured on one path and measured on the other.
            const std::size_t least = szf::TextRows::kUnmeasuredRow;
            ASSERT_EQ(std::max(got.blockLongest(b, cells), least), std::max(want.blockLongest(b, cells), least))
                << "block " << b;
            ASSERT_EQ(got.blockLines(b, want.wrapWidth(), cells, want.wrapPaired()),
                      want.blockLines(b, want.wrapWidth(), cells, want.wrapPaired())) << "block " << b;
            ASSERT_EQ(got.blockLines(b, 13, cells, false), want.blockLines(b, 13, cells, false)) << "block " << b;
        }
    }
}

}  // namespace

// Where the system gives no thread, each path that counts or fills the rows on other threads
// does the work on the calling thread and ends with the same rows and lines.
TEST(TextRowsTest, WithoutThreadsTheRowsAreTheSame)
{
    const std::string text = mixedRows(std::size_t {5} << 20, 11);
    // One row long enough to be counted in stretches side by side.
    std::string longRow;
    for (std::mt19937 random(13); longRow.size() < szf::kParallelRow + 4096;)
        longRow += std::string(1 + random() % 12, random() % 4 ? 'w' : '\xC3') + (random() % 4 ? " " : "\xA1 ");
    const std::string longText = "a\r\n" + longRow + "\r\n" + std::string(szf::countUtf8Characters(longRow), '-') + "\r\n";
    auto fill = [](szf::TextRows& r, std::string_view bytes, std::size_t piece) {
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            r.append(bytes.substr(at, piece));
    };
    struct Case {
        const char* what;
        std::function<void(szf::TextRows&)> build;
    };
    const Case cases[] = {
        {"set whole, counted again at another width",
         [&](szf::TextRows& r) {
             r.setWrapWidth(80, false);
             r.setText(text, szf::Encoding::Utf8);
             r.setWrapWidth(7, true);
         }},
        {"appended in pieces, counted again at another width",
         [&](szf::TextRows& r) {
             r.setWrapWidth(80, true);
             fill(r, text, 4093);
             r.finishFilling(szf::Encoding::Utf8);
             r.setWrapWidth(30, false);
         }},
        {"filled behind a helper",
         [&](szf::TextRows& r) {
             r.setWrapWidth(80, true);
             r.reserve(text.size() + szf::PageWarmer::kWorthFrom);
             fill(r, text, 65521);
             r.finishFilling(szf::Encoding::Utf8);
         }},
        {"filled behind a helper, read part-way",
         [&](szf::TextRows& r) {
             r.setWrapWidth(7, true);
             r.reserve(text.size() + szf::PageWarmer::kWorthFrom);
             const std::size_t half = text.size() / 2 + 5;
             fill(r, std::string_view(text).substr(0, half), 65521);
             const auto ended = static_cast<std::size_t>(std::count(text.begin(), text.begin() + half, '\n'));
             EXPECT_EQ(r.count(), ended + (text[half - 1] == '\n' ? 0 : 1));
             fill(r, std::string_view(text).substr(half), 65521);
             r.finishFilling(szf::Encoding::Utf8);
         }},
        {"rows kept, then filled on behind a helper",
         [&](szf::TextRows& r) {
             r.setWrapWidth(80, true);
             const std::size_t third = text.size() / 3;
             fill(r, std::string_view(text).substr(0, third), 8191);
             r.keepRows(r.count() / 2 + 1);
             r.reserve(text.size() + szf::PageWarmer::kWorthFrom);
             fill(r, std::string_view(text).substr(third), 65521);
             r.finishFilling(szf::Encoding::Utf8);
         }},
        {"a row counted in stretches, alone and as a pair",
         [&](szf::TextRows& r) {
             r.setWrapWidth(80, false);
             r.setText(longText, szf::Encoding::Utf8);
             r.setWrapWidth(80, true);
         }},
        {"pages brought in ahead of the writer",
         [&](szf::TextRows& r) {
             r.reserve(std::size_t {64} << 20);
             const std::string piece = std::string(65534, 'p') + "\r\n";
             for (int i = 0; i < 600; ++i)
                 r.append(piece);
             r.finishFilling(szf::Encoding::Windows1250);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        szf::TextRows threaded;
        c.build(threaded);
        szf::TextRows alone;
        {
            const NoThreads refused;
            c.build(alone);
        }
        expectSameRows(alone, threaded);
    }
}

// Without threads the warmer stays idle and the writer brings its pages in itself.
TEST(PageWarmerTest, WithoutThreadsTheWriterGoesAlone)
{
    constexpr std::size_t kSize = std::size_t {64} << 20;
    std::vector<char> buffer(kSize);
    szf::PageWarmer warmer;
    {
        const NoThreads refused;
        warmer.start(buffer.data(), kSize);
    }
    EXPECT_FALSE(warmer.running());
    for (std::size_t at = 0; at < kSize; at += std::size_t {1} << 20) {
        buffer[at] = 'w';
        warmer.advance(at + 1);  // with no helper to wake
    }
    warmer.stop();
    EXPECT_EQ(warmer.reached(), 0u);
}

namespace {

// How many of the pages of [from, to) are in memory.
std::size_t residentPages(const char* from, const char* to)
{
    // Rounds the start up and the end down, so a page shared with bytes outside the range is not
    // counted. With pages of 4096 bytes, the range from 100 to 12388 becomes 4096 to 12288, which
    // is two pages.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(to) & ~(page - 1);
    // A range inside a single page rounds to an end before its start, and the subtraction below
    // would wrap to a huge size.
    if (end <= begin)
        return 0;
    std::vector<unsigned char> in((end - begin) / page);
    if (::mincore(reinterpret_cast<void*>(begin), end - begin, in.data()) != 0)
        return 0;
    // Only the lowest bit of each byte from mincore says whether the page is in memory; the other
    // bits must be masked off.
    return static_cast<std::size_t>(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; }));
}

}  // namespace

// The helpers bring pages in ahead of the writer, never change a byte, and never run further
// ahead than their lead.
TEST(PageWarmerTest, BringsPagesInAheadWithinItsLead)
{
    // hardware_concurrency may also return 0 when the number is not known, and the test is skipped
    // then too.
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "no processor to spare for a helper";
    constexpr std::size_t kSize = std::size_t {96} << 20;
    // A fresh anonymous mapping has no pages in memory and reads as zeros. The page counts and the
    // check for unchanged bytes below both build on that.
    auto* buffer = static_cast<char*>(::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(buffer, MAP_FAILED);
    // Tries the call on the first page to see whether the kernel knows it. If not, the test does
    // not wait for pages ahead of the writer, but the other checks still run.
    const bool canPopulate = ::madvise(buffer, 4096, 23 /* MADV_POPULATE_WRITE */) == 0;
    szf::PageWarmer warmer;
    // Starts 100 bytes into the mapping, so the room is not aligned to a page. Offsets passed to
    // and returned by the warmer count from there, which is why 100 is taken off or added below.
    warmer.start(buffer + 100, kSize - 100);
    ASSERT_TRUE(warmer.running());
    const std::size_t written = std::size_t {20} << 20;
    for (std::size_t at = 100; at < 100 + written; at += 65536) {
        const std::size_t n = std::min<std::size_t>(65536, 100 + written - at);
        // Each 64 KiB stretch gets its own letter, so a stretch that was overwritten or zeroed
        // shows when the bytes are read back.
        std::memset(buffer + at, static_cast<char>('a' + (at - 100) / 65536 % 26), n);
        warmer.advance(at + n - 100);
    }
    const char* const writerAt = buffer + 100 + written;
    // Looks one chunk before the end of the lead and waits up to five seconds, 500 times 10 ms.
    // The 8192 bytes hold at least one whole page of 4096 wherever they start.
    if (canPopulate) {
        // A helper gets there soon enough; a loaded machine may take its time.
        const char* const ahead = writerAt + szf::PageWarmer::leadFor(written) - szf::PageWarmer::kChunk;
        for (int wait = 0; wait < 500 && residentPages(ahead, ahead + 8192) == 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GT(residentPages(ahead, ahead + 8192), 0u);
    }
    // Time enough to run far ahead, were they not held back.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The helpers are stopped before reached() is read, so the value no longer moves while it is
    // compared.
    warmer.stop();
    EXPECT_FALSE(warmer.running());
    // The lead plus two chunks is the furthest that is accepted. The warmer's own figure and the
    // pages the kernel reports are both held to it.
    const std::size_t bound = written + szf::PageWarmer::leadFor(written) + 2 * szf::PageWarmer::kChunk;
    EXPECT_LE(warmer.reached(), bound);
    EXPECT_EQ(residentPages(buffer + 100 + bound, buffer + kSize), 0u);
    // The step of 4093 is not a divisor of the page size, so the bytes read fall at a different
    // place in each page.
    for (std::size_t at = 100; at < 100 + written; at += 4093)
        ASSERT_EQ(buffer[at], static_cast<char>('a' + (at - 100) / 65536 % 26)) << at;
    // The helpers may have stopped behind the writer, which makes the range empty, and their
    // figure is limited to the room. Between the writer and that end the bytes must still be the
    // zeros of the fresh mapping.
    const char* const warmedEnd = std::max<const char*>(writerAt, buffer + 100 + std::min(warmer.reached(), kSize - 100));
    EXPECT_TRUE(std::all_of(writerAt, warmedEnd, [](char c) { return c == 0; }));
    ::munmap(buffer, kSize);
}

// Once the rows are in, the pages brought in beyond them are given back.
TEST(PageWarmerTest, FinishedFillingKeepsOnlyTheTextsPages)
{
    // Reserves 64 MiB but fills only 10 MiB: 160 pieces of 65536 bytes, line ends included.
    szf::TextRows rows;
    rows.reserve(std::size_t {64} << 20);
    const std::string piece = std::string(65534, 'p') + "\r\n";
    for (int i = 0; i < 160; ++i)
        rows.append(piece);
    rows.finishFilling();
    const char* const data = rows.text().data();
    // The 1 leaves out the terminating NUL, so its page may stay. No whole page between it and the
    // end of the capacity may be in memory.
    EXPECT_EQ(residentPages(data + rows.text().size() + 1, data + rows.text().capacity()), 0u);
    EXPECT_EQ(rows.count(), 160u);
    EXPECT_EQ(rows.row(159), std::string_view(piece).substr(0, 65534));
    // Giving back the pages behind the text must leave the terminating NUL readable.
    EXPECT_EQ(data[rows.text().size()], '\0');
}

TEST(TextRowsTest, CutKeepsTheIndexOfTheShorterText)
{
    // Cut anywhere, the index is the index of the shorter text.
    std::string text;
    for (int i = 0; i < 500; ++i)
        text += std::string(static_cast<std::size_t>(i % 70), 'r') + "\r\n";
    for (const std::size_t keep : {std::size_t(0), std::size_t(1), text.size() / 2, text.rfind('\n') + 1}) {
        szf::TextRows cut;
        cut.setText(text, szf::Encoding::Windows1250);
        cut.truncate(keep);
        szf::TextRows fresh;
        fresh.setText(text.substr(0, keep), szf::Encoding::Windows1250);
        ASSERT_EQ(cut.text(), fresh.text());
        ASSERT_EQ(cut.count(), fresh.count());
        for (std::size_t i = 0; i < cut.count(); ++i)
            ASSERT_EQ(cut.row(i), fresh.row(i));
        ASSERT_EQ(cut.blocks().size(), fresh.blocks().size());
    }
    szf::TextRows r;
    r.setText("a\r\n", szf::Encoding::Utf8);
    EXPECT_EQ(r.encoding(), szf::Encoding::Utf8);
    r.clear();
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(r.count(), 0u);
    EXPECT_EQ(r.row(0), "");
}


namespace {

// The screen lines of rows worked out row by row on whole cells, as a person breaks a line: a
// row that does not fit breaks before the last word that fits after a run of blanks (not
// the one blank inside a letter-spaced word, between two characters that stand alone),
// else at the edge. Paired, every even row with the
// row after it breaks at that text row's breaks, shown piece under piece; what an underline
// row has past its text row's last line follows in whole lines. What the wrap index must give from its
// sparse blocks.
struct WrapModel {
    // Kept without the byte-order mark, so all byte offsets of the model count from the first
    // shown byte.
    std::vector<std::string> shown;                 // each row's bytes that take cells
    // A row of n cells has n + 1 entries; the extra one lets the end of the last cell be looked up
    // like any other.
    std::vector<std::vector<std::size_t>> starts;   // byte offset of each character, and the end
    std::vector<std::vector<std::size_t>> breaks;   // first cell of each piece of the row
    std::vector<std::size_t> firstLine;             // each row's first screen line
    std::vector<std::size_t> pieces;                // pieces of each row (of its pair)
    std::size_t step = 1;                           // screen lines from one piece to the next
    // While the model is being built this is also the first screen line of the next row or pair.
    std::size_t lines = 0;

    WrapModel(const std::vector<std::string>& rows, szf::Encoding encoding, std::size_t width, bool paired = false)
        : columns(width)
    {
        std::vector<std::vector<bool>> blank;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            std::string bytes = rows[r];
            if (r == 0 && encoding == szf::Encoding::Utf8 && bytes.starts_with(szf::kUtf8Bom))
                bytes.erase(0, szf::kUtf8Bom.size());
            std::vector<std::size_t> at;
            std::vector<bool> blanks;
            for (std::size_t i = 0; i < bytes.size(); ++i)
                if (encoding != szf::Encoding::Utf8 || !szf::isUtf8Continuation(bytes[i])) {
                    at.push_back(i);
                    blanks.push_back(bytes[i] == ' ' || bytes[i] == '\t');
                }
            at.push_back(bytes.size());
            shown.push_back(std::move(bytes));
            starts.push_back(std::move(at));
            blank.push_back(std::move(blanks));
        }
        const auto breakRow = [&](std::size_t r, std::size_t reach) {
            const std::vector<bool>& b = blank[r];
            std::vector<std::size_t> out {0};
            const std::size_t n = b.size();
            std::size_t s = 0;
            // A character standing alone between blanks or the row's ends: a spaced word's.
            const auto alone = [&](std::size_t c) {
                return !b[c] && (c == 0 || b[c - 1]) && (c + 1 >= n || b[c + 1]);
            };
            while (n - s > columns) {
                std::size_t end = s + columns;
                for (std::size_t j = s + columns; j > s + 1; --j) {
                    if (!b[j - 1] || b[j])
                        continue;
                    std::size_t run = j - 1;
                    while (run > s && b[run - 1])
                        --run;
                    if (run > s && !(run + 1 == j && alone(run - 1) && alone(j))) {
                        end = j;
                        break;
                    }
                }
                out.push_back(s = end);
            }
            for (std::size_t c = s + columns; c < reach; c += columns)
                out.push_back(c);
            return out;
        };
        step = paired ? 2 : 1;
        breaks.resize(rows.size());
        firstLine.resize(rows.size());
        pieces.resize(rows.size());
        for (std::size_t r = 0; r < rows.size(); r += step) {
            const bool pair = paired && r + 1 < rows.size();
            const std::size_t reach = pair ? cells(r + 1) : 0;
            breaks[r] = breakRow(r, reach);
            firstLine[r] = lines;
            pieces[r] = breaks[r].size();
            if (pair) {
                breaks[r + 1] = breaks[r];
                firstLine[r + 1] = lines + 1;
                pieces[r + 1] = pieces[r];
            }
            lines += (pair ? 2 : 1) * pieces[r];
        }
    }
    std::size_t cells(std::size_t r) const { return starts[r].size() - 1; }
    std::size_t linesOf(std::size_t r) const { return pieces[r]; }
    bool alone(std::size_t r) const { return step == 1 || (r % 2 == 0 && r + 1 == shown.size()); }
    std::size_t lineOf(std::size_t r, std::size_t k) const { return firstLine[r] + k * (alone(r) ? 1 : step); }
    // Cells [first, end) of piece k of row r, limited to the row.
    std::pair<std::size_t, std::size_t> pieceCells(std::size_t r, std::size_t k) const
    {
        const std::vector<std::size_t>& b = breaks[r];
        const std::size_t end = k + 1 < b.size() ? b[k + 1] : b[k] + columns;
        return {std::min(b[k], cells(r)), std::min(end, cells(r))};
    }
    std::size_t columns = 1;
};

struct WrapCase {
    const char* name;
    szf::Encoding encoding;
    // A function rather than the rows themselves, so each test makes them with its own seeded
    // generator.
    std::vector<std::string> (*rows)(std::mt19937&);
    bool openLastRow;  // the text ends without a line end
};

// googletest finds this function through the argument's namespace and prints the name instead of
// the raw bytes of the struct.
void PrintTo(const WrapCase& c, std::ostream* os)
{
    *os << c.name;
}

// The length n counts characters, not bytes, so a row can take up to four times as many bytes.
// About one character in five is a blank.
std::string utf8Characters(std::mt19937& random, std::size_t n)
{
    static const char* const pieces[] = {"a", "\xC5\x91", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", " "};
    std::string s;
    for (std::size_t k = 0; k < n; ++k)
        s += pieces[random() % 5];
    return s;
}

// Bytes of a Windows-1250 text, high ones too (which UTF-8 would take as continuations).
std::string anyBytes(std::mt19937& random, std::size_t n)
{
    // Bytes are drawn from 0x20 to 0xFF, so no CR or LF gets into a row and splits it.
    std::string s;
    for (std::size_t k = 0; k < n; ++k) {
        char c;
        do
            c = static_cast<char>(0x20 + random() % 0xE0);
        while (c == '\r' || c == '\n');
        s += c;
    }
    return s;
}

// Lengths from 0 to 69 of a single letter without blanks, so these rows break only at the edge.
std::vector<std::string> manyShortRows(std::mt19937& random)
{
    std::vector<std::string> rows;
    for (int i = 0; i < 1000; ++i)
        rows.push_back(std::string(random() % 70, static_cast<char>('a' + i % 26)));
    return rows;
}

// Lengths one below, at and one above 64 and 80, two of the widths tried, to catch a line too many
// or too few when a row just fits.
std::vector<std::string> lengthsAroundTheEdges(std::mt19937& random)
{
    const std::size_t lengths[] = {0, 1, 62, 63, 64, 65, 79, 80, 81, 300, 4097, 9000};
    std::vector<std::string> rows;
    for (int i = 0; i < 400; ++i)
        rows.push_back(anyBytes(random, lengths[random() % std::size(lengths)]));
    return rows;
}

std::vector<std::string> utf8Rows(std::mt19937& random)
{
    std::vector<std::string> rows;
    for (int i = 0; i < 400; ++i)
        rows.push_back(utf8Characters(random, random() % 60));
    return rows;
}

// Rows far past a checkpoint's step, between short ones.
std::vector<std::string> longUtf8Rows(std::mt19937& random)
{
    // A braced list is evaluated from left to right, so the draws from the generator come in a
    // fixed order and the rows are the same on each run.
    return {utf8Characters(random, 3), utf8Characters(random, 10000), "", utf8Characters(random, 4096),
            utf8Characters(random, 4097), utf8Characters(random, 20)};
}

std::vector<std::string> byteOrderMarkFirst(std::mt19937& random)
{
    std::vector<std::string> rows {std::string(szf::kUtf8Bom) + utf8Characters(random, 150)};
    for (int i = 0; i < 200; ++i)
        rows.push_back(utf8Characters(random, random() % 90));
    return rows;
}

// In Windows-1250 the three bytes count as cells, so the first row has 3 + 61 = 64 and just fills
// a line at 64 columns. Taken for a mark, they would leave 61.
std::vector<std::string> markLikeBytesFirst(std::mt19937& random)
{
    std::vector<std::string> rows {std::string(szf::kUtf8Bom) + anyBytes(random, 61)};
    for (int i = 0; i < 200; ++i)
        rows.push_back(anyBytes(random, random() % 90));
    return rows;
}

std::vector<std::string> emptyRows(std::mt19937&)
{
    // An empty row still takes one screen line, so 500 rows must give 500 lines at any width.
    return std::vector<std::string>(500);
}

std::vector<std::string> noRows(std::mt19937&)
{
    return {};
}

class WrapIndexTest : public testing::TestWithParam<WrapCase> {
protected:
    // Every row's cells and pieces, and the first, a middle and the last piece of each row
    // there and back, with its cells and bytes and the line after it; columns inside every
    // row, across the checkpoints, as bytes.
    static void expectLaidOutAs(const szf::WrapIndex& wrap, const WrapModel& model, std::size_t columns)
    {
        ASSERT_EQ(wrap.columns(), columns);
        ASSERT_EQ(wrap.rowCount(), model.shown.size());
        ASSERT_EQ(wrap.lineCount(), model.lines);
        for (std::size_t r = 0; r < model.shown.size(); ++r) {
            SCOPED_TRACE(testing::Message() << "row " << r);
            // rowBytes leaves out the byte-order mark as the model does, so the byte offsets
            // compared below count from the same place.
            ASSERT_EQ(wrap.rowBytes(r), model.shown[r]);
            ASSERT_EQ(wrap.rowChars(r), model.cells(r));
            ASSERT_EQ(wrap.linesOfRow(r), model.linesOf(r));
            ASSERT_EQ(wrap.firstLineOfRow(r), model.firstLine[r]);
            const std::size_t lines = model.linesOf(r);
            // Each row has at least one piece, so lines - 1 does not wrap; in rows of few pieces
            // some of the three are the same.
            for (const std::size_t k : {std::size_t {0}, lines / 2, lines - 1}) {
                const std::size_t line = model.lineOf(r, k);
                const szf::RowLine place = wrap.placeOfLine(line);
                ASSERT_EQ(place, (szf::RowLine {r, k})) << "piece " << k << " of the row";
                ASSERT_EQ(wrap.lineOfPlace(place), line);
                const auto [first, end] = model.pieceCells(r, k);
                const szf::WrapIndex::Span span = wrap.piece(place);
                ASSERT_EQ(span.firstCell, first) << "piece " << k;
                ASSERT_EQ(span.endCell, end) << "piece " << k;
                ASSERT_EQ(span.beginByte, model.starts[r][first]);
                ASSERT_EQ(span.endByte, model.starts[r][end]);
                if (first < end) {  // an empty piece's cell is the next one's too
                    ASSERT_EQ(wrap.lineOfCell(r, first), line);
                }
                // The last line of the text has no next place to ask for. In a pair the order is
                // row 0 piece 0, row 1 piece 0, row 0 piece 1.
                if (line + 1 < model.lines) {
                    ASSERT_EQ(wrap.nextPlace(place), wrap.placeOfLine(line + 1));
                }
            }
            const std::size_t n = model.cells(r);
            // The start, the middle, the last cell, the end and a column past the end. Taking off
            // min(n, 1) keeps an empty row at 0 instead of wrapping.
            std::vector<std::size_t> columnsToTry {0, 1, n / 2, n - std::min<std::size_t>(n, 1), n, n + 3};
            for (std::size_t c = szf::WrapIndex::kCheckpointStep; c <= n; c += szf::WrapIndex::kCheckpointStep)
                columnsToTry.insert(columnsToTry.end(), {c - 1, c, c + 1});
            for (const std::size_t c : columnsToTry) {
                // An empty column range turns a column into a byte offset. Columns past the row
                // must give the row's end.
                const auto [begin, end] = wrap.byteRange(r, c, c);
                ASSERT_EQ(begin, model.starts[r][std::min(c, n)]) << "column " << c;
                ASSERT_EQ(end, begin) << "column " << c;
            }
        }
    }

    static std::string textOf(const WrapCase& c, const std::vector<std::string>& rows)
    {
        // An open last row must hold at least one byte: an empty one would leave no trace in the
        // text, which would then have one row fewer than the model.
        std::string text;
        for (std::size_t r = 0; r < rows.size(); ++r)
            text += rows[r] + (c.openLastRow && r + 1 == rows.size() ? "" : "\r\n");
        return text;
    }
};

// From one cell per line to a width most test rows fit in, with neighbours on both sides of 63 and
// 64.
constexpr std::size_t kWidths[] = {1, 3, 7, 63, 64, 80, 1000};

// Laid out at one width after another, whatever width the row index counted for as it filled.
TEST_P(WrapIndexTest, LinesAndPlacesAtEveryWidth)
{
    const WrapCase& c = GetParam();
    std::mt19937 random(23);
    const std::vector<std::string> rows = c.rows(random);
    const std::string text = textOf(c, rows);
    szf::TextRows textRows;
    textRows.setWrapWidth(80, false);
    textRows.setText(text, c.encoding);
    szf::WrapIndex wrap(textRows);
    wrap.rowsReplaced();
    // One index goes through all fourteen layouts in turn, so anything kept from an earlier width
    // or pairing shows as a wrong line or place. Just one of them, 80 columns unpaired, is what
    // the rows were counted for.
    for (const bool paired : {false, true})
        for (const std::size_t columns : kWidths) {
            SCOPED_TRACE(testing::Message() << columns << " columns, relaid" << (paired ? ", paired" : ""));
            wrap.layOut(columns, paired);
            expectLaidOutAs(wrap, WrapModel(rows, c.encoding, columns, paired), columns);
        }
    // Here each layout gets new rows counted for that very width, so the lines counted while
    // filling are put to use directly.
    for (const bool paired : {false, true})
        for (const std::size_t columns : kWidths) {
            SCOPED_TRACE(testing::Message() << columns << " columns, counted while filling" << (paired ? ", paired" : ""));
            szf::TextRows counted;
            counted.setWrapWidth(columns, paired);
            counted.setText(text, c.encoding);
            szf::WrapIndex fresh(counted);
            fresh.rowsReplaced();
            fresh.layOut(columns, paired);
            expectLaidOutAs(fresh, WrapModel(rows, c.encoding, columns, paired), columns);
        }
}

// Nothing of the rows before stays behind once they are replaced.
TEST_P(WrapIndexTest, ReplacedRowsStartAfresh)
{
    const WrapCase& c = GetParam();
    std::mt19937 random(29);
    // The old first row has a byte-order mark and thousands of characters. A leftover length,
    // checkpoint or mark would not suit the shorter rows that replace it.
    std::vector<std::string> before {std::string(szf::kUtf8Bom) + utf8Characters(random, 9000), "x", ""};
    for (int i = 0; i < 6; ++i)
        before.push_back(utf8Characters(random, 9000 + 7 * i));
    const std::vector<std::string> rows = c.rows(random);
    szf::TextRows textRows;
    szf::WrapIndex wrap(textRows);
    // textOf reads only openLastRow from the case, so the missing row function is not called.
    textRows.setText(textOf(WrapCase {"before", szf::Encoding::Utf8, nullptr, false}, before), szf::Encoding::Utf8);
    wrap.rowsReplaced();
    wrap.layOut(7);
    const WrapModel old(before, szf::Encoding::Utf8, 7);
    ASSERT_EQ(wrap.lineCount(), old.lines);
    // Leaves counts and checkpoints for the long rows.
    for (std::size_t r = 0; r < before.size(); ++r)
        ASSERT_EQ(wrap.byteRange(r, 8000, 8000).first, old.starts[r][std::min<std::size_t>(8000, old.cells(r))]);
    textRows.setText(textOf(c, rows), c.encoding);
    wrap.rowsReplaced();
    // Until layOut is called again there are no lines, rather than the count of the old rows.
    EXPECT_EQ(wrap.lineCount(), 0u);
    wrap.layOut(7);
    expectLaidOutAs(wrap, WrapModel(rows, c.encoding, 7), 7);
}

// The piece ends the row index counts by, found sixteen bytes at a time, are those of the
// piece walk, in any bytes: blanks anywhere, characters of every length, stray continuation
// bytes, and rows that end inside or just past a vector.
TEST(WrapRuleTest, FastPieceEndsAgreeWithTheWalk)
{
    std::mt19937 random(31);
    // The first six entries are whole UTF-8 characters; the last three are bytes that cannot start
    // one.
    const char* const pieces[] = {"a", " ", "\t", "\xC5\x91", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80", "\xBF", "\xFF"};
    for (int round = 0; round < 20000; ++round) {
        std::string row;
        // Odd rounds draw from the six valid entries, even rounds from all nine. The size is
        // checked before each addition, so a row can pass n by up to three bytes.
        for (std::size_t n = random() % 120; row.size() < n;)
            row += pieces[random() % (round % 2 ? 6 : std::size(pieces))];
        const std::size_t columns = 1 + random() % 40;
        for (const bool utf8 : {false, true}) {
            SCOPED_TRACE(testing::Message() << "row of " << row.size() << " bytes, " << columns << " columns"
                                            << (utf8 ? ", UTF-8" : ""));
            for (std::size_t at = 0; at < row.size();) {
                const std::size_t end = szf::nextPiece(row, at, columns, utf8).end;
                // Both functions start from the same byte in each round, so a wrong end is
                // reported at the piece where it arises and not as a shift in later ones.
                ASSERT_EQ(szf::nextPieceEnd(row, at, columns, utf8), end) << "piece from " << at;
                at = end;
            }
            // A row that starts inside a character is no UTF-8 text's: its first bytes take a
            // cell the character count does not give them.
            if (utf8 && !row.empty() && szf::isUtf8Continuation(row[0]))
                continue;
            const std::size_t cells = utf8 ? szf::countUtf8Characters(row) : row.size();
            // The left call is given the number of cells beforehand and the right one is not;
            // knowing it must not change the result.
            ASSERT_EQ(szf::countPieces(row, cells, "", 0, columns, utf8), szf::countPieces(row, "", columns, utf8));
        }
    }
}

// A row too long for one thread is counted in stretches side by side; the count is that of
// one walk along it, whether the stretches' walks meet (words) or never do (no blanks), in
// bytes and in characters.
TEST(TextRowsTest, VeryLongRowCountsAsOneWalk)
{
    std::mt19937 random(37);
    std::string words;
    const char* const letters[] = {"a", "b", "\xC5\x91", "\xC3\xA1", "\xE2\x82\xAC"};
    while (words.size() < (std::size_t {9} << 20)) {
        // One word in twelve has 90 to 289 letters, more than either width, and must break at the
        // edge. The others have 1 to 11 and break at blanks.
        const std::size_t length = random() % 12 == 0 ? 90 + random() % 200 : 1 + random() % 11;
        for (std::size_t k = 0; k < length; ++k)
            words += letters[random() % std::size(letters)];
        words += random() % 7 == 0 ? "  " : " ";
    }
    // The row without blanks has 9437197 cells: exactly 1348171 pieces at 7 columns, and 117965 at
    // 80, the last one of 77 cells.
    const std::pair<const char*, std::string> rows[] = {
        {"words", words},
        {"no blanks", std::string((std::size_t {9} << 20) + 13, 'x')},
    };
    for (const auto& [what, row] : rows)
        for (const std::size_t columns : {std::size_t {7}, std::size_t {80}}) {
            SCOPED_TRACE(testing::Message() << what << ", " << columns << " columns");
            szf::TextRows r;
            r.setWrapWidth(columns, false);
            r.setText("a\r\n" + row + "\r\n", szf::Encoding::Utf8);
            ASSERT_EQ(r.count(), 2u);
            const std::size_t b = r.blockOf(1);
            for (const bool utf8 : {false, true}) {
                const auto cells = utf8 ? szf::TextRows::Cells::Utf8Characters : szf::TextRows::Cells::Bytes;
                std::size_t walked = 0;
                for (szf::PieceWalker walk(row, "", columns, utf8); walk.next();)
                    ++walked;
                // If the short row "a" shares the block with the long one, its single line is part
                // of the block's count and is added to the walk's.
                ASSERT_EQ(r.blockLines(b, columns, cells, false), walked + (r.blocks()[b].firstRow == 0 ? 1 : 0));
            }
            // As a pair with an underline row as long, each row alone in its block, counted
            // again for another width: both blocks count the pair's lines.
            std::string under(szf::countUtf8Characters(row), ' ');
            // The dashes fall on cells 0, 1, 3, 7, 10, 11 and so on, with blanks between. An
            // underline row broken at its own blanks instead of the text row's breaks would give
            // another count.
            for (std::size_t k = 0; k < under.size(); k += 1 + k % 5)
                under[k] = '-';
            szf::TextRows pair;
            // Counted for 3 columns unpaired first, so the paired count must come from the text
            // when the width changes.
            pair.setWrapWidth(3, false);
            pair.setText(row + "\r\n" + under + "\r\n", szf::Encoding::Utf8);
            pair.setWrapWidth(columns, true);
            ASSERT_EQ(pair.blockOf(0), 0u);
            ASSERT_EQ(pair.blockOf(1), 1u);
            for (const bool utf8 : {false, true}) {
                const auto cells = utf8 ? szf::TextRows::Cells::Utf8Characters : szf::TextRows::Cells::Bytes;
                std::size_t walked = 0;
                for (szf::PieceWalker walk(row, under, columns, utf8); walk.next();)
                    ++walked;
                // Each block holds one row of the pair, and both must report the full number of
                // pieces, though neither holds the whole pair.
                ASSERT_EQ(pair.blockLines(0, columns, cells, true), walked);
                ASSERT_EQ(pair.blockLines(1, columns, cells, true), walked);
            }
        }
}

// The name of each case becomes part of the test's name, so it must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Texts, WrapIndexTest,
    testing::Values(WrapCase {"ManyShortRows", szf::Encoding::Windows1250, manyShortRows, false},
                    WrapCase {"LengthsAroundTheEdges", szf::Encoding::Windows1250, lengthsAroundTheEdges, false},
                    WrapCase {"LengthsAroundTheEdgesOpenLastRow", szf::Encoding::Windows1250, lengthsAroundTheEdges, true},
                    WrapCase {"Utf8Rows", szf::Encoding::Utf8, utf8Rows, false},
                    WrapCase {"LongUtf8Rows", szf::Encoding::Utf8, longUtf8Rows, false},
                    WrapCase {"LongUtf8RowsOpenLastRow", szf::Encoding::Utf8, longUtf8Rows, true},
                    WrapCase {"ByteOrderMarkFirst", szf::Encoding::Utf8, byteOrderMarkFirst, false},
                    WrapCase {"MarkLikeBytesFirstIn1250", szf::Encoding::Windows1250, markLikeBytesFirst, false},
                    WrapCase {"EmptyRows", szf::Encoding::Windows1250, emptyRows, false},
                    WrapCase {"NoRows", szf::Encoding::Utf8, noRows, false}),
    [](const testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

struct SearchCase {
    const char* name;
    std::string text;
    szf::Encoding encoding;
    std::string word;  // UTF-8, as typed
    // The first flag keeps upper and lower case apart, the second also finds the word with its
    // letters spaced out; {} leaves both off.
    szf::RowSearch::Options options;
    std::vector<std::size_t> starts;  // every match, by its first byte
    // Counted in the text's own encoding: the same three-letter word takes 3 bytes in Windows-1250
    // and 4 in UTF-8. It is not looked at when no match is expected.
    std::size_t length;               // bytes of each match
};

std::ostream& operator<<(std::ostream& out, const SearchCase& c)
{
    return out << c.name;
}

class RowSearchTest : public testing::TestWithParam<SearchCase> {};

// All matches, one search after another from the end of the last one.
std::vector<std::size_t> forwardStarts(const szf::RowSearch& search, std::string_view text, std::size_t piece)
{
    // The range from at to to limits where a match may start, not where it ends. So even pieces of
    // one byte find whole words, and going on from to misses none.
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t to = std::min(text.size(), at + piece);
        if (const auto match = search.findForward(text, at, to)) {
            starts.push_back(match->begin);
            // Goes on after the match, so matches that overlap it are not listed. A match without
            // bytes would keep the loop in place, which is why an empty word must find nothing.
            at = match->end;
        } else {
            at = to;
        }
    }
    return starts;
}

}  // namespace

// The same matches whole or in pieces of any size, going forward or back.
TEST_P(RowSearchTest, FindsEveryMatchInAnyPieces)
{
    const SearchCase& c = GetParam();
    const szf::RowSearch search(c.word, c.encoding, c.options);
    // The last size is larger than the text, so one search covers all of it.
    for (const std::size_t piece : {std::size_t {1}, std::size_t {2}, std::size_t {5}, c.text.size() + 1}) {
        SCOPED_TRACE(testing::Message() << "pieces of " << piece);
        EXPECT_EQ(forwardStarts(search, c.text, piece), c.starts);
        std::vector<std::size_t> back;
        for (std::size_t at = c.text.size(); at > 0;) {
            // The piece is cut off at the start of the text, as the unsigned difference would wrap
            // below 0.
            const std::size_t to = at > piece ? at - piece : 0;
            if (const auto match = search.findBackward(c.text, at, to)) {
                // Put in at the front, because the matches come last to first and the filter below
                // needs them in rising order.
                back.insert(back.begin(), match->begin);
                at = match->begin;
            } else {
                at = to;
            }
        }
        // Matches that overlap none of the ones after them, as going forward finds them.
        std::vector<std::size_t> apart;
        // Keeps a start only if it lies past the end of the last one kept: starts 0 and 2 of a
        // three-byte match leave just 0, as the forward search would.
        for (const std::size_t s : back)
            if (apart.empty() || s >= apart.back() + c.length)
                apart.push_back(s);
        EXPECT_EQ(apart, c.starts);
    }
    // A range of one byte at a known start must be enough to find the match, with its full length.
    for (const std::size_t s : c.starts) {
        const auto match = search.findForward(c.text, s, s + 1);
        ASSERT_TRUE(match);
        EXPECT_EQ(match->end - match->begin, c.length) << "at " << s;
    }
}

// "k \xe9 t   s z \xf3" matches in 13 bytes: five for each spaced word and three blanks between,
// the word's own blank with a spacing blank on either side. The four-byte character's literal is
// split before "b" because b is a hex digit and would be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Words, RowSearchTest,
    testing::Values(
        SearchCase {"PlainWord", "alma k\xf6rte\r\nalma", szf::Encoding::Windows1250, "alma", {}, {0, 12}, 4},
        SearchCase {"CaseFolded", "ALMA Alma alma", szf::Encoding::Windows1250, "aLmA", {}, {0, 5, 10}, 4},
        SearchCase {"CaseKept", "ALMA Alma alma", szf::Encoding::Windows1250, "Alma", {true, false}, {5}, 4},
        SearchCase {"HungarianIn1250", "\xd5SZ \xf5sz \xdbR \xfbr", szf::Encoding::Windows1250,
                    "\xc5\x91sz", {}, {0, 4}, 3},
        SearchCase {"DoubleAcuteIn1250", "\xd5SZ \xf5sz \xdbR \xfbr", szf::Encoding::Windows1250,
                    "\xc5\xb0r", {}, {8, 11}, 2},
        SearchCase {"HungarianInUtf8", "\xc5\x90SZ \xc5\x91sz \xc3\x81LOM", szf::Encoding::Utf8,
                    "\xc5\x91sz", {}, {0, 5}, 4},
        SearchCase {"AcuteIsNotDoubleAcute", "\xc3\xb6sz \xc5\x91sz", szf::Encoding::Utf8, "\xc5\x91sz", {},
                    {5}, 4},
        SearchCase {"SpacedForm", "a r i t k a b", szf::Encoding::Windows1250, "ritka", {false, true}, {2}, 9},
        SearchCase {"SpacedFormOnlyWhenAsked", "a r i t k a b", szf::Encoding::Windows1250, "ritka", {}, {}, 5},
        SearchCase {"SpacedUtf8InCapitals", "x \xc5\x90 s z y", szf::Encoding::Utf8, "\xc5\x91sz", {false, true},
                    {2}, 6},
        SearchCase {"SpacedBlankStaysTwo", "k \xe9 t   s z \xf3", szf::Encoding::Windows1250,
                    "k\xc3\xa9t sz\xc3\xb3", {false, true}, {0}, 13},
        SearchCase {"NotAcrossLineEnds", "al\r\nma", szf::Encoding::Windows1250, "alma", {}, {}, 4},
        SearchCase {"LineEndsInTheWordAreDropped", "alma", szf::Encoding::Windows1250, "al\nma", {}, {0}, 4},
        SearchCase {"NotInTheCharacterSet", "abc", szf::Encoding::Windows1250, "\xe2\x82\xac\xe2\x98\x83", {}, {}, 0},
        SearchCase {"EmptyWord", "abc", szf::Encoding::Windows1250, "", {}, {}, 0},
        SearchCase {"FourByteCharacter", "a\xf0\x9f\x98\x80" "b\xf0\x9f\x98\x80", szf::Encoding::Utf8,
                    "\xf0\x9f\x98\x80", {}, {1, 6}, 4}),
    [](const testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

// Byte offsets back to rows and columns, past the block marks, a byte-order mark and long rows.
TEST(RowSearchTest, PlaceOfOffsetAgreesWithTheRows)
{
    std::string text(szf::kUtf8Bom);
    // Every third row starts with a two-byte character and every seventh ends in a bare LF, so
    // neither columns nor row starts can be had by simple arithmetic.
    for (int i = 0; i < 700; ++i)
        text += (i % 3 == 0 ? std::string("\xc5\x91") : std::string()) + std::string(std::size_t(i % 50), 'x') +
                (i % 7 == 0 ? "\n" : "\r\n");
    text += std::string(9000, 'y') + "\xc3\xa1" + "\r\n";
    szf::TextRows rows;
    rows.setText(text, szf::Encoding::Utf8);
    // Makes sure the lookups go past the first blocks; in a text of one block a wrong choice of
    // block could not show.
    ASSERT_GT(rows.blocks().size(), 3u);
    const std::vector<std::string> reference = referenceRows(text);
    std::size_t start = 0;
    for (std::size_t r = 0; r < reference.size(); ++r) {
        const std::string& row = reference[r];
        // The mark takes no column, so column 0 of the first row is at byte 3.
        const std::size_t skip = r == 0 ? szf::kUtf8Bom.size() : 0;
        std::size_t column = 0;
        // Goes up to row.size(), so the place right after the last character, where the line end
        // begins, is checked too.
        for (std::size_t b = skip; b <= row.size(); ++b) {
            if (b == row.size() || !szf::isUtf8Continuation(row[b])) {
                ASSERT_EQ(szf::placeOfOffset(rows, start + b), (szf::TextPlace {r, column})) << "row " << r << " byte " << b;
                ++column;
            }
        }
        // No row here has a CR of its own, so one right after the row belongs to a two-byte line
        // end. Every row is ended, so the byte looked at exists.
        start += row.size() + (text[start + row.size()] == '\r' ? 2 : 1);
    }
}

// The folding table: Latin letters of both sets, Ő and Ű among them, and nothing else changes.
TEST(RowSearchTest, FoldsLettersOnly)
{
    // The distance between the two letters differs from pair to pair, 32 for A and 1 for Ő, so no
    // single offset would do. The last pair is Cyrillic, beyond the Latin letters.
    const std::pair<char32_t, char32_t> pairs[] = {{U'A', U'a'}, {U'Z', U'z'}, {U'Á', U'á'}, {U'Ö', U'ö'},
                                                   {U'Ő', U'ő'}, {U'Ű', U'ű'}, {U'Ü', U'ü'}, {U'Č', U'č'},
                                                   {U'Ł', U'ł'}, {U'Ž', U'ž'}, {U'Ÿ', U'ÿ'}, {U'Ж', U'ж'}};
    for (const auto& [upper, lower] : pairs) {
        EXPECT_EQ(szf::foldCase(upper), lower) << std::uint32_t(upper);
        // Folding a letter that is already small must change nothing, so text and word can both be
        // folded and compared.
        EXPECT_EQ(szf::foldCase(lower), lower) << std::uint32_t(lower);
    }
    // × stands among the accented capitals, and adding 32 as for its neighbours would turn it into
    // ÷; ß would become ÿ the same way.
    for (const char32_t same : {U'1', U'#', U' ', U'×', U'ß', U'–', U'€'})
        EXPECT_EQ(szf::foldCase(same), same) << std::uint32_t(same);
    // These two bytes are Õ and û in Latin-1, so a table that passes bytes through as code points
    // fails here.
    EXPECT_EQ(szf::windows1250Char(0xD5), U'Ő');
    EXPECT_EQ(szf::windows1250Char(0xFB), U'ű');
    EXPECT_EQ(szf::windows1250Char(0x41), U'A');
}

// Rows as the formatter gives letter-spacing ("#ritka szó#" is "r i t k a   s z ó", a blank
// before the span) and plain words with runs of blanks, broken at a width: the lines each row
// shows, in both walks of the rule (piece by piece and by the ends only), in single bytes and
// in UTF-8.
TEST(WrapRuleTest, SpacedWordsWholeAndNoLineStartsWithItsBreak)
{
    struct Case {
        const char* name;
        std::string row;
        std::size_t columns;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"a spaced word that fits moves down whole", "Ez  r i t k a   s z o   van", 12,
         {"Ez  ", "r i t k a   ", "s z o   van"}},
        {"between the words of a span", "r i t k a   s z o", 13, {"r i t k a   ", "s z o"}},
        {"a spaced word longer than a line is parted", "a b c d e f g h", 6, {"a b c ", "d e f ", "g h"}},
        {"a run of blanks stays at the end of its line", "egy ketto  harom", 10, {"egy ", "ketto  ", "harom"}},
        {"blanks up to the edge", "alma     korte", 9, {"alma     ", "korte"}},
        {"a plain word after a spaced one", "x  s z o  alma", 9, {"x  ", "s z o  ", "alma"}},
        {"a sign after a spaced word goes with it", "a  s z o , es", 8, {"a  ", "s z o , ", "es"}},
        {"one letter words of plain text", "ma a b c  d", 8, {"ma ", "a b c  d"}},
        {"a word longer than a line is cut", "abcdefghij kl", 4, {"abcd", "efgh", "ij ", "kl"}},
        {"blanks a row starts with stay with its word", "   abc def", 7, {"   abc ", "def"}},
    };
    for (const Case& c : cases) {
        for (const bool utf8 : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (utf8 ? ", UTF-8" : ", single bytes"));
            // In UTF-8 every 'o' is an ő, two bytes: the same cells, other offsets.
            std::string row = c.row;
            std::vector<std::string> lines = c.lines;
            if (utf8) {
                const auto widen = [](std::string s) {
                    std::string out;
                    for (const char ch : s)
                        out += ch == 'o' ? std::string("\xC5\x91") : std::string(1, ch);
                    return out;
                };
                row = widen(row);
                for (std::string& line : lines)
                    line = widen(line);
            }
            std::vector<std::string> got;
            szf::PieceWalker walk(row, {}, c.columns, utf8);
            while (walk.next())
                got.emplace_back(row.substr(walk.text().begin, walk.text().end - walk.text().begin));
            EXPECT_EQ(got, lines);
            std::vector<std::string> ends;
            for (std::size_t at = 0; at < row.size();) {
                const std::size_t end = szf::nextPieceEnd(row, at, c.columns, utf8);
                ends.emplace_back(row.substr(at, end - at));
                at = end;
            }
            EXPECT_EQ(ends, lines);
            EXPECT_EQ(szf::countPieces(row, {}, c.columns, utf8), lines.size());
        }
    }
}
