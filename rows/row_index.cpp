#include "rows/text_rows.h"

#include "rows/block_counts.h"
#include "rows/row_scan.h"
#include "simd/vector.h"

#include <algorithm>
#include <cstring>

namespace szf {

using Lines = TextRows::Lines;

void TextRows::index(Index& ix, const char* const data, std::size_t from, const std::size_t size,
                     const std::size_t width, const bool paired)
{
    if (ix.blocks.empty()) {
        if (size == 0)
            return;
        ix.blocks.push_back({});
        ix.blocks.back().unknown = ix.defer ? kBothUnknown : 0;
    }
    // The open block and the counters live in locals while the scan runs: stores through
    // members could alias the text and would be reloaded for every row.
    struct Indexing {
        Index& ix;
        const char* const data;
        const std::size_t width;
        const bool paired;
        Block block;
        std::size_t rows;

        void add(Block& to, Lines l)
        {
            to.linesBytes += l.bytes;
            to.linesChars += l.chars;
        }
        void ended(std::size_t begin, std::size_t next, std::size_t bytes, std::size_t characters)
        {
            block.longestBytes = std::max(block.longestBytes, saturated(bytes));
            block.longestChars = std::max(block.longestChars, saturated(characters));
            if (!ix.defer)
                countLines({begin, bytes, characters});
            ++rows;
            if (rows - block.firstRow >= kBlockRows || next - block.offset > kBlockBytes) {
                ix.blocks.back() = block;
                block = {rows, next, 0, 0, 0, 0, ix.defer ? kBothUnknown : std::uint8_t {0}};
                ix.blocks.push_back(block);
            }
        }
        void countLines(const RowSpan& row)
        {
            Waiting& waiting = ix.waiting;
            if (!paired) {
                add(block, row.bytes <= width ? Lines {1, 1} : linesOf(data, row, nullptr, width, ix.count));
            } else if (!waiting.waits) {
                // A text row: its lines are known once its underline row is there.
                waiting = {true, row, ix.blocks.size() - 1, false};
            } else {
                const Lines l = row.bytes <= width && waiting.row.bytes <= width
                                    ? Lines {1, 1}
                                    : linesOf(data, waiting.row, &row, width, ix.count);
                add(block, l);
                if (!waiting.counted)
                    add(waiting.block + 1 == ix.blocks.size() ? block : ix.blocks[waiting.block], l);
                waiting.waits = false;
            }
        }
        // Each of them takes one screen line at a width of 64 or more: counted, not measured,
        // unless a block ends among them. The first may be the underline row of a waiting text
        // row that fits too; a text row among them left without its underline row waits for it.
        bool shortRows(std::size_t at, std::uint64_t lfs, std::size_t firstBegin)
        {
            const std::size_t n = simd::bitCount(lfs);
            Waiting& waiting = ix.waiting;
            const bool completes = paired && waiting.waits && !ix.defer;
            if (width < 64 || rows - block.firstRow + n >= kBlockRows || at + 64 - block.offset > kBlockBytes ||
                (completes && waiting.row.bytes > width))
                return false;
            if (ix.defer) {
                rows += n;
                block.longestBytes = std::max(block.longestBytes, kUnmeasuredRow);
                block.longestChars = std::max(block.longestChars, kUnmeasuredRow);
                return true;
            }
            std::size_t lines = n;
            if (completes) {
                waiting.waits = false;
                if (!waiting.counted)
                    add(waiting.block + 1 == ix.blocks.size() ? block : ix.blocks[waiting.block], {1, 1});
            }
            if (paired && (n + (completes ? 1 : 0)) % 2 == 1) {
                const auto last = static_cast<std::size_t>(63 - __builtin_clzll(lfs));
                const std::uint64_t before = lfs & ~(std::uint64_t {1} << last);
                const std::size_t begin = before ? at + static_cast<std::size_t>(63 - __builtin_clzll(before)) + 1 : firstBegin;
                const std::size_t lf = at + last;
                const std::size_t bytes = lf - begin - (lf > begin && data[lf - 1] == '\r' ? 1 : 0);
                waiting = {true, {begin, bytes, bytes}, ix.blocks.size() - 1, false};
                --lines;
            }
            rows += n;
            block.linesBytes += lines;
            block.linesChars += lines;
            block.longestBytes = std::max(block.longestBytes, kUnmeasuredRow);
            block.longestChars = std::max(block.longestChars, kUnmeasuredRow);
            return true;
        }
    };
    Indexing indexing {ix, data, width, paired, ix.blocks.back(), ix.rows};
    ScanState s {ix.openStart, ix.openChars, ix.charsBefore};
    scanRows(data, from, size, s, indexing);
    ix.blocks.back() = indexing.block;
    ix.rows = indexing.rows;
    ix.openStart = s.rowStart;
    ix.openChars = s.rowChars;
    ix.charsBefore = s.chars;
}

TextRows::Waiting TextRows::waitingBefore(std::size_t row, std::size_t start, bool paired) const
{
    if (!paired || row % 2 == 0)
        return {};
    // The row before ends with the line feed just before `start`, and starts in its block.
    const std::size_t b = blockOf(row - 1);
    const std::size_t from = ix_.blocks[b].offset;
    const void* lf = ::memrchr(text_.data() + from, '\n', start - 1 - from);
    const std::size_t begin = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text_.data()) + 1 : from;
    return {true, spanAt(text_.data(), begin, start - 1, true), b, true};
}

TextRows::RowSpan TextRows::spanAt(const char* data, std::size_t begin, std::size_t stop, bool chars)
{
    if (stop > begin && data[stop - 1] == '\r')
        --stop;
    // Characters not asked for are given as none: a row then never reads as single-byte text.
    return {begin, stop - begin, chars ? countUtf8Characters(std::string_view(data + begin, stop - begin)) : 0};
}

}  // namespace szf
