#include "page_warmer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14 on; older kernels refuse it and the helpers stop
#endif

namespace szf {

namespace {

char* roundUp(char* p, std::uintptr_t unit)
{
    return reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(p) + unit - 1) & ~(unit - 1));
}

char* roundDown(char* p, std::uintptr_t unit)
{
    return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(p) & ~(unit - 1));
}

}  // namespace

std::size_t PageWarmer::leadFor(std::size_t written)
{
    return std::clamp(written / 16, kLeastLead, kMostLead);
}

void PageWarmer::start(char* begin, std::size_t bytes)
{
    stop();
    reached_ = 0;
    if (bytes < kWorthFrom)
        return;
    const unsigned cores = usableCores();
    if (cores < 2)
        return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    begin_ = begin;
    head_ = roundUp(begin, page);
    base_ = roundUp(begin, kChunk);
    char* const last = roundDown(begin + bytes, kChunk);
    if (last <= base_)
        return;
    size_ = static_cast<std::size_t>(last - base_);
    headTaken_.store(head_ == base_);
    written_.store(0);
    next_.store(0);
    sleepers_.store(0);
    wakeAt_.store(0);
    stopping_.store(false);
    failed_.store(false);
    // Two helpers outpace one writer even where each fresh page is dear; more only contend.
    const unsigned helpers = std::min(2u, cores - 1);
    // Fewer threads than asked for, or none: the writer brings in what they do not.
    workers_.reserve(helpers);
    for (unsigned i = 0; i < helpers; ++i) {
        HelperThread worker;
        if (!worker.start([this] { work(); }))
            break;
        workers_.push_back(std::move(worker));
    }
}

void PageWarmer::wake()
{
    { std::lock_guard lock(mutex_); }
    cv_.notify_all();
}

void PageWarmer::work()
{
    // The pages in front of the first huge page, which the writer fills first.
    if (!headTaken_.exchange(true))
        ::madvise(head_, static_cast<std::size_t>(base_ - head_), MADV_POPULATE_WRITE);
    const auto skipped = static_cast<std::size_t>(base_ - begin_);
    for (;;) {
        if (stopping_.load() || failed_.load())
            return;
        const std::size_t written = written_.load();
        const std::size_t writer = written > skipped ? written - skipped : 0;
        const std::size_t goal = std::min(size_, writer + leadFor(written));
        std::size_t at = next_.load();
        // Where the writer already is, it brings the pages in itself: start from its chunk.
        const std::size_t from = std::max(at, writer & ~(kChunk - 1));
        if (from >= size_)
            return;
        if (from >= goal) {
            std::unique_lock lock(mutex_);
            const std::size_t until = written + kChunk / 4;
            wakeAt_.store(until);
            sleepers_.fetch_add(1);
            cv_.wait(lock, [&] { return stopping_.load() || written_.load() >= until; });
            sleepers_.fetch_sub(1);
            continue;
        }
        if (!next_.compare_exchange_weak(at, from + kChunk))
            continue;
        const std::size_t length = std::min(kChunk, size_ - from);
        if (::madvise(base_ + from, length, MADV_POPULATE_WRITE) != 0 && errno != EINTR) {
            failed_.store(true);  // not supported, or no memory to be had: the writer's faults tell
            return;
        }
    }
}

void PageWarmer::stop()
{
    if (workers_.empty())
        return;
    stopping_.store(true);
    wake();
    for (auto& t : workers_)
        t.join();
    workers_.clear();
    reached_ = static_cast<std::size_t>(base_ - begin_) + std::min(next_.load(), size_);
}

}  // namespace szf
