#pragma once
// Brings in the pages of a large buffer ahead of the code that fills it, from helper threads.
// Memory the system hands out fresh costs a fault and a cleared page on its first touch; in a
// virtual machine whose host takes unused memory back, several times more. The writer then
// finds its pages ready and spends its time on its own work. The contents are never touched:
// the pages are only faulted in (MADV_POPULATE_WRITE), so writer and helpers share no data.
// Where the system cannot do that, the helpers stop and the writer faults its pages in itself.

#include "platform/threads.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace szf {

class PageWarmer {
public:
    // The least buffer worth helper threads.
    static constexpr std::size_t kWorthFrom = std::size_t {32} << 20;
    // What a helper brings in at a time: one huge page, so no two helpers share one.
    static constexpr std::size_t kChunk = std::size_t {2} << 20;
    // How far ahead of the writer the helpers go: a share of what is written so far, so the
    // pages brought in but never written stay a small part of the whole.
    static constexpr std::size_t kLeastLead = std::size_t {4} << 20;
    static constexpr std::size_t kMostLead = std::size_t {16} << 20;

    PageWarmer() = default;
    ~PageWarmer() { stop(); }
    PageWarmer(const PageWarmer&) = delete;
    PageWarmer& operator=(const PageWarmer&) = delete;

    // Starts on [begin, begin + bytes), the writer at its first byte. Does nothing when the
    // buffer is small or there is no processor to spare.
    void start(char* begin, std::size_t bytes);
    // The writer has filled the first `written` bytes.
    void advance(std::size_t written)
    {
        if (!workers_.empty()) {
            written_.store(written);
            if (sleepers_.load() != 0 && written >= wakeAt_.load())
                wake();
        }
    }
    // Waits for the helpers to finish what they do; the buffer may go away afterwards.
    void stop();
    bool running() const { return !workers_.empty(); }
    // After stop(): how far from the buffer's start pages may have been brought in.
    std::size_t reached() const { return reached_; }

    // The lead over the writer once `written` bytes are filled.
    static std::size_t leadFor(std::size_t written);

private:
    void wake();
    void work();

    char* begin_ = nullptr;
    char* head_ = nullptr;  // the buffer's first page boundary
    char* base_ = nullptr;  // its first huge-page boundary: the chunks start here
    std::size_t size_ = 0;  // bytes from base_ to the buffer's last huge-page boundary
    std::size_t reached_ = 0;
    std::atomic<bool> headTaken_ {false};
    std::atomic<std::size_t> written_ {0};
    std::atomic<std::size_t> next_ {0};    // the next chunk's offset from base_
    std::atomic<int> sleepers_ {0};
    std::atomic<std::size_t> wakeAt_ {0};  // what the sleeping helpers wait for the writer to reach
    std::atomic<bool> stopping_ {false};
    std::atomic<bool> failed_ {false};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<HelperThread> workers_;
};

}  // namespace szf
