#pragma once
// The PDF's pages built and compressed side by side: batches of pages handed to helper threads
// in the order they are laid out, and taken back in that order to be written. Where no helper
// thread can be had, the one who waits for a batch builds it, so the pages are then built on
// the writing thread, in order, into the same bytes.

#include "paper/pdf_page_content.h"

#include "platform/threads.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

namespace szf::print::pdf {

// A batch is some pages of work for one thread: enough that handing it over costs little
// beside it (pages of short lines are many to the kilobyte), few enough that the window of
// batches in flight stays small.
inline constexpr std::size_t kBatchBytes = 48 << 10;
inline constexpr std::size_t kBatchMostPages = 256;
inline constexpr std::size_t kBatchesPerThread = 3;

struct Batch {
    std::vector<PageWork> pages;
    std::size_t bytes = 0;  // of the lines, roughly what the content will be
    std::vector<std::string> streams;  // the pages' content, compressed
    UsedCodes used;
    std::exception_ptr failure;
    bool taken = false;  // under the builders' lock
    bool done = false;   // under the builders' lock
};

class PageBuilders {
public:
    // Up to `threads` helpers, as many as the system gives.
    PageBuilders(std::size_t threads, const PageStyle& style);
    ~PageBuilders();
    PageBuilders(const PageBuilders&) = delete;
    PageBuilders& operator=(const PageBuilders&) = delete;

    void submit(Batch* batch);
    // Returns once the batch is built, by a helper or here; its failure, if any, is in it.
    void wait(Batch* batch);

private:
    void run();
    void build(Batch& batch);

    const PageStyle& style_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable finished_;
    std::deque<Batch*> queue_;
    bool stop_ = false;
    // Last, so the helpers are joined before what they use goes.
    std::vector<HelperThread> helpers_;
};

}  // namespace szf::print::pdf
