#include "rows/text_rows.h"

#include "platform/threads.h"
#include "rows/row_indexer.h"

#include <string>
#include <string_view>
#include <utility>

namespace szf {

void TextRows::reserve(std::size_t bytes)
{
    settle();
    stopWarming();
    text_.reserve(bytes);
    preferHugePages();
    if (text_.capacity() - text_.size() < PageWarmer::kWorthFrom || usableCores() < 2 || !startIndexer())
        return;
    startWarming();
}

void TextRows::append(std::string_view bytes)
{
    edge_.valid = false;
    const std::size_t from = text_.size();
    if (indexer_ && bytes.size() <= text_.capacity() - from) {
        text_.append(bytes);
        indexer_->publish(text_.size());
        warmer_->advance(text_.size());
        return;
    }
    // Growing past the room moves the text: the helpers must be off the old room first.
    settle();
    stopWarming();
    text_.append(bytes);
    index(ix_, text_.data(), from, text_.size(), wrapWidth_, wrapPaired_);
}

void TextRows::finishFilling(Encoding encoding)
{
    encoding_ = encoding;
    finishFilling();
}

void TextRows::finishFilling()
{
    if (indexer_)
        countBehindIndexer();
    settle();
    countBlocks(wrapWidth_, wrapPaired_);
    // The last rows too, here rather than where they are first shown.
    if (!ix_.blocks.empty())
        edgeLines(ix_.blocks.size() - 1, wrapWidth_, wrapPaired_, shownCount());
    giveBackWarmedPages();
}

void TextRows::truncate(std::size_t bytes)
{
    settle();
    stopWarming();
    if (bytes >= text_.size())
        return;
    std::string kept = std::move(text_);
    kept.resize(bytes);
    const Encoding encoding = encoding_;
    setText(std::move(kept), encoding);
}

void TextRows::keepRows(std::size_t rows)
{
    settle();
    stopWarming();
    if (rows >= count())
        return;
    if (rows == 0) {
        text_.clear();
        ix_ = {};
        edge_.valid = false;
        cursorRow_ = cursorStart_ = 0;
        return;
    }
    std::size_t b = blockOf(rows);
    // A text row kept whose underline row goes: its block counted the pair, so it is indexed
    // again too.
    if (wrapPaired_ && rows % 2 == 1 && ix_.blocks[b].firstRow == rows)
        --b;
    const std::size_t end = rowStart(rows);
    const Block start = ix_.blocks[b];
    const Waiting waiting = waitingBefore(start.firstRow, start.offset, wrapPaired_);
    text_.resize(end);
    ix_.blocks.resize(b + 1);
    ix_.blocks[b] = {start.firstRow, start.offset, 0, 0, 0, 0};
    ix_.rows = start.firstRow;
    ix_.openStart = start.offset;
    // Only differences of these counts are ever used: the block counts from its own start.
    ix_.openChars = ix_.charsBefore = 0;
    ix_.waiting = waiting;
    edge_.valid = false;
    cursorRow_ = cursorStart_ = 0;
    index(ix_, text_.data(), start.offset, text_.size(), wrapWidth_, wrapPaired_);
}

}  // namespace szf
