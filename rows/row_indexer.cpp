#include "rows/row_indexer.h"

#include "rows/block_counts.h"

#include <chrono>
#include <memory>
#include <new>
#include <thread>  // std::this_thread::sleep_for
#include <vector>

namespace szf {

void TextRows::Indexer::run()
{
    for (;;) {
        if (dropping.load())
            return;
        // In steps, so that a drop is seen soon.
        const std::size_t to = std::min(filled.load(), done + 4 * kStep);
        if (to > done) {
            index(ix, data, done, to, width, paired);
            done = to;
            countable.store(ix.blocks.size() >= 2 ? ix.blocks.size() - 2 : 0, std::memory_order_release);
            continue;
        }
        if (finishing.load()) {
            if (filled.load() == done) {
                ended.store(true, std::memory_order_release);
                return;
            }
            continue;
        }
        std::unique_lock lock(mutex);
        wakeAt.store(done + kStep);
        sleeping.store(true);
        cv.wait(lock, [&] { return finishing.load() || filled.load() >= done + kStep; });
        sleeping.store(false);
    }
}

bool TextRows::startIndexer()
{
    // The blocks must not move while other threads count them behind the helper: room for as
    // many as the text's room can hold, a block per kBlockRows rows of at least a line feed
    // each or per kBlockBytes bytes. Room never used is never touched and costs address space
    // only; where even that is not to be had, the rows are indexed as they come.
    std::vector<Block> room;
    try {
        room.reserve(ix_.blocks.size() + text_.capacity() / kBlockRows + text_.capacity() / kBlockBytes + 4);
    } catch (const std::bad_alloc&) {
        return false;
    }
    room.insert(room.end(), ix_.blocks.begin(), ix_.blocks.end());
    auto indexer = std::make_unique<Indexer>();
    indexer->ix = std::move(ix_);
    indexer->ix.blocks = std::move(room);
    // One thread behind the writer only finds the rows; their lines are counted side by side
    // once the text is in.
    indexer->ix.defer = true;
    if (!indexer->ix.blocks.empty())
        indexer->ix.blocks.back().unknown = kBothUnknown;
    indexer->data = text_.data();
    indexer->width = wrapWidth_;
    indexer->paired = wrapPaired_;
    indexer->done = text_.size();
    indexer->filled.store(text_.size());
    if (!indexer->thread.start([helper = indexer.get()] { helper->run(); })) {
        // No thread to be had: indexed as it comes, the last block counted when filled.
        ix_ = std::move(indexer->ix);
        ix_.defer = false;
        return false;
    }
    indexer_ = std::move(indexer);
    return true;
}

void TextRows::joinIndexer() const
{
    indexer_->finishing.store(true);
    indexer_->wake();
    indexer_->thread.join();
    // The blocks' room beyond those found was never touched, and costs no memory.
    ix_ = std::move(indexer_->ix);
    indexer_.reset();
    if (ix_.defer) {
        ix_.defer = false;
        ix_.waiting = waitingBefore(ix_.rows, ix_.openStart, wrapPaired_);
        ix_.waiting.counted = false;
    }
}

void TextRows::dropIndexer()
{
    if (!indexer_)
        return;
    indexer_->dropping.store(true);
    joinIndexer();
}

void TextRows::countBehindIndexer()
{
    Indexer& helper = *indexer_;
    helper.finishing.store(true);
    helper.wake();
    const std::uint8_t count = shownCount();
    const std::size_t columns = wrapWidth_;
    const bool paired = wrapPaired_;
    constexpr std::size_t kBatch = 16;
    std::atomic<std::size_t> next {0};
    const auto work = [&] {
        for (;;) {
            const std::size_t k = next.fetch_add(kBatch);
            std::size_t ready = 0;
            // The helper is finishing what was written: behind it, wait for blocks to count,
            // leaving it the processor meanwhile.
            while ((ready = helper.countable.load(std::memory_order_acquire)) < k + kBatch &&
                   !helper.ended.load(std::memory_order_acquire))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            ready = helper.countable.load(std::memory_order_acquire);
            Block* blocks = helper.ix.blocks.data();
            for (std::size_t i = k; i < std::min(k + kBatch, ready); ++i) {
                Block& block = blocks[i];
                if (!(block.unknown & count))
                    continue;
                storeLines(block, countRows(text_.data(), text_.size(), blocks, i, blocks[i + 1].firstRow,
                                            blocks[i + 1].offset, true, columns, paired, count),
                           count);
            }
            if (k + kBatch > ready)
                return;  // the rest is counted once the helper is done
        }
    };
    sideBySide(usableCores(), [&](std::size_t) { work(); });
}

}  // namespace szf
