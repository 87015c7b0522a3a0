/*
 * Moves, clears and loads the text, and finds rows in it from the sparse block marks. Lookups call
 * settle() first, so a helper still indexing hands its index over before ix_ is read. rowStart()
 * scans line feeds from a block's mark or from the cursor, and row() cuts the row's bytes out.
 * These const lookups move the cursor without a lock, so threads must not share one object for
 * them.
 */
#include "rows/text_rows.h"

#include "rows/row_indexer.h"

#include <algorithm>
#include <cstring>

namespace szf {

TextRows::TextRows() = default;
TextRows::~TextRows()
{
    dropIndexer();
}

TextRows::TextRows(TextRows&& other) noexcept
{
    *this = std::move(other);
}

TextRows& TextRows::operator=(TextRows&& other) noexcept
{
    // A self-move would otherwise reach other.clear() and lose the text.
    if (this == &other)
        return *this;
    // The helpers work on the bytes of text_, so they stop before it is replaced. The other side's
    // index is wanted, so it is settled, not dropped.
    dropIndexer();
    stopWarming();
    other.settle();
    other.stopWarming();
    text_ = std::move(other.text_);
    encoding_ = other.encoding_;
    wrapWidth_ = other.wrapWidth_;
    wrapPaired_ = other.wrapPaired_;
    ix_ = std::move(other.ix_);
    edge_ = other.edge_;
    cursorRow_ = other.cursorRow_;
    cursorStart_ = other.cursorStart_;
    warmer_ = std::move(other.warmer_);
    other.clear();
    return *this;
}

void TextRows::clear()
{
    dropIndexer();
    stopWarming();
    text_.clear();
    text_.shrink_to_fit();
    ix_.blocks.clear();
    ix_.blocks.shrink_to_fit();
    ix_.rows = 0;
    ix_.openStart = 0;
    ix_.charsBefore = 0;
    ix_.openChars = 0;
    ix_.waiting = {};
    edge_.valid = false;
    cursorRow_ = 0;
    cursorStart_ = 0;
}

void TextRows::setText(std::string text, Encoding encoding)
{
    // index() goes on from what ix_ holds, so it must start empty.
    clear();
    text_ = std::move(text);
    encoding_ = encoding;
    index(ix_, text_.data(), 0, text_.size(), wrapWidth_, wrapPaired_);
}

std::size_t TextRows::blockOf(std::size_t i) const
{
    settle();
    // With blocks starting at rows 0, 128 and 256, row 200 gives index 2, less one is block 1.
    // Without blocks the subtraction would wrap.
    const auto next = std::upper_bound(ix_.blocks.begin(), ix_.blocks.end(), i,
                                       [](std::size_t row, const Block& b) { return row < b.firstRow; });
    return static_cast<std::size_t>(next - ix_.blocks.begin()) - 1;
}

std::size_t TextRows::blockEnd(std::size_t b) const
{
    settle();
    return b + 1 < ix_.blocks.size() ? std::min(ix_.blocks[b + 1].firstRow, count()) : count();
}

std::size_t TextRows::blockLongest(std::size_t b, Cells cells) const
{
    settle();
    const Block& block = ix_.blocks[b];
    std::size_t longest = cells == Cells::Bytes ? block.longestBytes : block.longestChars;
    // The open row, less a CR at the very end that may be half of its line end.
    if (b + 1 == ix_.blocks.size() && ix_.openStart < text_.size()) {
        const std::size_t cr = text_.back() == '\r' ? 1 : 0;
        longest = std::max(longest, (cells == Cells::Bytes ? text_.size() - ix_.openStart : ix_.charsBefore - ix_.openChars) - cr);
    }
    return longest;
}

std::size_t TextRows::rowStart(std::size_t i) const
{
    settle();
    const std::size_t n = count();
    if (i >= n)
        return text_.size();
    const std::size_t b = blockOf(i);
    std::size_t row = ix_.blocks[b].firstRow;
    std::size_t at = ix_.blocks[b].offset;
    // The cursor helps only between the block's mark and row i: from row 190, row 200 takes 10
    // scans, not 72 from mark 128.
    if (cursorRow_ <= i && cursorRow_ > row && cursorStart_ < text_.size()) {
        row = cursorRow_;
        at = cursorStart_;
    }
    // Rows before i have all ended, since i < count(), so memchr finds a line feed.
    for (; row < i; ++row)
        at = static_cast<std::size_t>(static_cast<const char*>(std::memchr(text_.data() + at, '\n', text_.size() - at)) -
                                      text_.data()) + 1;
    cursorRow_ = i;
    cursorStart_ = at;
    return at;
}

std::string_view TextRows::row(std::size_t i) const
{
    settle();
    if (i >= count())
        return {};
    const std::size_t begin = rowStart(i);
    std::size_t end;
    const std::size_t b = blockOf(i);
    // Tested first because the last row may have no line feed to find.
    if (i + 1 == count()) {
        end = text_.size();
    } else if (i + 1 == blockEnd(b)) {
        end = ix_.blocks[b + 1].offset;  // a long row ends its block: no scan over it
    } else {
        end = static_cast<std::size_t>(static_cast<const char*>(std::memchr(text_.data() + begin, '\n', text_.size() - begin)) -
                                       text_.data()) + 1;
    }
    // Strip the row's CR LF (a text set from outside may end a row in LF alone).
    if (end > begin && text_[end - 1] == '\n')
        --end;
    // An open row ending in a lone CR loses it too: "ab\r" gives "ab".
    if (end > begin && text_[end - 1] == '\r')
        --end;
    return std::string_view(text_).substr(begin, end - begin);
}

}  // namespace szf
