#include "rows/text_rows.h"

#include "platform/threads.h"
#include "rows/block_counts.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace szf {

using Lines = TextRows::Lines;

void TextRows::setWrapWidth(std::size_t columns, bool paired)
{
    settle();
    columns = std::max<std::size_t>(1, columns);
    // The counts kept so far are for the old width.
    if (!ix_.blocks.empty() && (columns != wrapWidth_ || paired != wrapPaired_)) {
        for (Block& block : ix_.blocks)
            block.unknown = kBothUnknown;
        countBlocks(columns, paired);
        ix_.waiting = waitingBefore(ix_.rows, ix_.openStart, paired);
        ix_.waiting.counted = false;
    }
    wrapWidth_ = columns;
    wrapPaired_ = paired;
}

bool TextRows::lineEachRow(const Block& block, std::size_t end, std::size_t columns, bool paired, Lines& lines)
{
    const std::size_t n = end > block.firstRow ? end - block.firstRow : 0;
    lines = {n, n};
    // Rows that all fit, and no pair reaching in or out.
    return n == 0 || (block.longestBytes <= columns && (!paired || (block.firstRow % 2 == 0 && end % 2 == 0)));
}

TextRows::Lines TextRows::countRows(const char* data, std::size_t size, const Block* blocks, std::size_t b,
                                    std::size_t end, std::size_t stop, bool nextEnded, std::size_t columns,
                                    bool paired, std::uint8_t count)
{
    const Block& block = blocks[b];
    Lines quick;
    if (lineEachRow(block, end, columns, paired, quick))
        return quick;
    const bool chars = count & kCharsUnknown;
    // A row alone in its block (a long row ends one) has its bytes between the marks: no scan
    // of the row, which can be most of the text. Nor of a row of its pair alone in its block.
    if (end == block.firstRow + 1) {
        const RowSpan row = spanAt(data, block.offset, stop - 1, chars);
        if (!paired)
            return linesOf(data, row, nullptr, columns, count);
        if (block.firstRow % 2 == 1 && blocks[b - 1].firstRow + 1 == block.firstRow)
            return linesOf(data, spanAt(data, blocks[b - 1].offset, block.offset - 1, chars), &row, columns, count);
    }
    Index ix;
    ix.blocks = {{block.firstRow, block.offset, 0, 0, 0, 0}};
    ix.rows = block.firstRow;
    ix.openStart = block.offset;
    ix.count = count;
    if (paired && block.firstRow % 2 == 1) {
        // The text row before ends with the line feed before the block, and starts in its block.
        const std::size_t from = blocks[b - 1].offset;
        const void* lf = ::memrchr(data + from, '\n', block.offset - 1 - from);
        const std::size_t begin = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1 : from;
        ix.waiting = {true, spanAt(data, begin, block.offset - 1, chars), b - 1, true};
    }
    index(ix, data, block.offset, stop, columns, paired);
    Lines l {ix.blocks[0].linesBytes, ix.blocks[0].linesChars};
    // A text row whose underline row opens the next block.
    if (ix.waiting.waits && !ix.waiting.counted && nextEnded) {
        const void* lf = std::memchr(data + stop, '\n', size - stop);
        const RowSpan under = spanAt(data, stop, static_cast<std::size_t>(static_cast<const char*>(lf) - data), chars);
        l += linesOf(data, ix.waiting.row, &under, columns, count);
    }
    return l;
}

TextRows::Lines TextRows::countBlock(std::size_t b, std::size_t columns, bool paired, std::uint8_t count) const
{
    settle();
    const std::size_t end = std::min(blockEnd(b), ix_.rows);  // after its last ended row
    const std::size_t stop = b + 1 < ix_.blocks.size() ? ix_.blocks[b + 1].offset : ix_.openStart;
    return countRows(text_.data(), text_.size(), ix_.blocks.data(), b, end, stop, end < ix_.rows, columns, paired,
                     count);
}

void TextRows::storeLines(Block& block, Lines lines, std::uint8_t known)
{
    if (known & kBytesUnknown)
        block.linesBytes = lines.bytes;
    if (known & kCharsUnknown)
        block.linesChars = lines.chars;
    block.unknown &= static_cast<std::uint8_t>(~known);
}

void TextRows::countBlocks(std::size_t columns, bool paired)
{
    // Only the count the rows are shown by: the other is counted if ever asked for.
    const std::uint8_t count = shownCount();
    // Blocks whose rows take a line each need no reading; the others are read.
    std::vector<std::size_t> todo;
    std::vector<std::size_t> sameAsNext;
    std::size_t bytes = 0;
    const auto alone = [&](std::size_t b) { return blockEnd(b) == ix_.blocks[b].firstRow + 1; };
    for (std::size_t b = 0; b < ix_.blocks.size(); ++b) {
        Lines quick;
        if (!(ix_.blocks[b].unknown & count))
            continue;
        if (lineEachRow(ix_.blocks[b], std::min(blockEnd(b), ix_.rows), columns, paired, quick)) {
            storeLines(ix_.blocks[b], quick, kBothUnknown);
            continue;
        }
        // A text row alone in its block over an underline row alone in the next: both blocks
        // count the pair's lines, once is enough (a long row ends its block, so the two rows of
        // a long pair are often so), and the underline row's block finds both rows quickest.
        if (paired && ix_.blocks[b].firstRow % 2 == 0 && b + 1 < ix_.blocks.size() && alone(b) && alone(b + 1) &&
            ix_.blocks[b + 1].firstRow < ix_.rows && (ix_.blocks[b + 1].unknown & count)) {
            sameAsNext.push_back(b);
            continue;
        }
        todo.push_back(b);
        bytes += (b + 1 < ix_.blocks.size() ? ix_.blocks[b + 1].offset : text_.size()) - ix_.blocks[b].offset;
    }
    constexpr std::size_t kBatch = 16;  // blocks a thread takes at a time
    std::atomic<std::size_t> next {0};
    const auto work = [&] {
        for (std::size_t k; (k = next.fetch_add(kBatch)) < todo.size();)
            for (std::size_t i = k; i < std::min(k + kBatch, todo.size()); ++i)
                storeLines(ix_.blocks[todo[i]], countBlock(todo[i], columns, paired, count), count);
    };
    // Side by side where there is much to count: each block counts from its own bytes.
    sideBySide(std::max<std::size_t>(1, std::min<std::size_t>(usableCores(), bytes >> 20)), [&](std::size_t) { work(); });
    for (const std::size_t b : sameAsNext)
        storeLines(ix_.blocks[b], {ix_.blocks[b + 1].linesBytes, ix_.blocks[b + 1].linesChars}, count);
}

TextRows::Lines TextRows::edgeLines(std::size_t b, std::size_t columns, bool paired, std::uint8_t which) const
{
    const bool open = ix_.openStart < text_.size();
    // Paired, an odd count of ended rows leaves the last a text row without its underline row.
    const bool waits = paired && ix_.rows % 2 == 1;
    if (!open && !waits)
        return {};
    if (!edge_.valid || edge_.columns != columns || edge_.paired != paired)
        edge_ = {true, columns, paired, 0, {}, {}};
    if ((edge_.known & which) != which) {
        // The open row, less a CR at the very end that may be half of its line end.
        const std::size_t cr = text_.back() == '\r' ? 1 : 0;
        const RowSpan openRow {ix_.openStart, text_.size() - ix_.openStart - cr, ix_.charsBefore - ix_.openChars - cr};
        const auto keep = [&](Lines& into, Lines l) {
            if (which & kBytesUnknown)
                into.bytes = l.bytes;
            if (which & kCharsUnknown)
                into.chars = l.chars;
        };
        if (waits) {
            const RowSpan text = wrapPaired_ && ix_.waiting.waits ? ix_.waiting.row
                                                                  : waitingBefore(ix_.rows, ix_.openStart, true).row;
            keep(edge_.waiting, linesOf(text_.data(), text, open ? &openRow : nullptr, columns, which));
            edge_.open = open ? edge_.waiting : Lines {};
        } else {
            keep(edge_.open, linesOf(text_.data(), openRow, nullptr, columns, which));
        }
        edge_.known |= which;
    }
    Lines l;
    if (waits && b == blockOf(ix_.rows - 1))
        l += edge_.waiting;
    if (open && b + 1 == ix_.blocks.size())
        l += edge_.open;
    return l;
}

std::size_t TextRows::blockLines(std::size_t b, std::size_t columns, Cells cells, bool paired) const
{
    settle();
    columns = std::max<std::size_t>(1, columns);
    const Block& block = ix_.blocks[b];
    const std::uint8_t which = cells == Cells::Bytes ? kBytesUnknown : kCharsUnknown;
    Lines l = columns == wrapWidth_ && paired == wrapPaired_ && !(block.unknown & which)
                  ? Lines {block.linesBytes, block.linesChars}
                  : countBlock(b, columns, paired, which);
    l += edgeLines(b, columns, paired, which);
    return cells == Cells::Bytes ? l.bytes : l.chars;
}

}  // namespace szf
