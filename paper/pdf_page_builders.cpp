/*
 * Runs a queue of batches that helper threads take from the front, build without holding the lock
 * and mark as done. The waiting thread either sleeps until that mark or builds an untaken batch
 * itself. The lock guards the queue, the stop flag and each batch's two flags.
 */
#include "paper/pdf_page_builders.h"

#include "paper/pdf_deflate.h"

#include <algorithm>

namespace szf::print::pdf {

PageBuilders::PageBuilders(std::size_t threads, const PageStyle& style) : style_(style)
{
    helpers_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        HelperThread helper;
        // Fewer helpers, or none, is no failure: wait() builds what nobody took.
        if (!helper.start([this] { run(); }))
            break;
        helpers_.push_back(std::move(helper));
    }
}

PageBuilders::~PageBuilders()
{
    {
        const std::lock_guard lock(mutex_);
        // Set under the lock, so a helper between its check and its sleep can't miss the wake-up.
        stop_ = true;
    }
    work_.notify_all();
    for (HelperThread& helper : helpers_)
        helper.join();
}

void PageBuilders::submit(Batch* batch)
{
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(batch);
    }
    work_.notify_one();
}

void PageBuilders::wait(Batch* batch)
{
    std::unique_lock lock(mutex_);
    if (!batch->taken) {
        // No helper has it (there may be none): the oldest batch waiting, so building it here
        // keeps the order.
        queue_.erase(std::find(queue_.begin(), queue_.end(), batch));
        // done stays false on this path, so wait for each batch only once.
        batch->taken = true;
        lock.unlock();
        build(*batch);
        return;
    }
    finished_.wait(lock, [&] { return batch->done; });
}

void PageBuilders::run()
{
    for (;;) {
        Batch* batch = nullptr;
        {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            // Batches still queued are left unbuilt.
            if (stop_)
                return;
            batch = queue_.front();
            queue_.pop_front();
            batch->taken = true;
        }
        build(*batch);
        {
            const std::lock_guard lock(mutex_);
            batch->done = true;
        }
        finished_.notify_all();
    }
}

void PageBuilders::build(Batch& batch)
{
    try {
        thread_local Deflater deflater;
        std::string content;
        batch.streams.resize(batch.pages.size());
        for (std::size_t i = 0; i < batch.pages.size(); ++i) {
            putPageContent(content, batch.pages[i], style_, batch.used);
            deflater.compress(content, batch.streams[i]);
        }
    } catch (...) {
        // Kept for the waiting thread, since an exception leaving a helper would end the program.
        batch.failure = std::current_exception();
    }
}

}  // namespace szf::print::pdf
