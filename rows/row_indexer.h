#pragma once
// The helper thread that indexes a large text behind append(): append() publishes how far the
// text is filled, the helper indexes up to there into an index of its own, which settle()
// takes over once it has caught up. Internal to rows/.

#include "platform/threads.h"
#include "rows/text_rows.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace szf {

struct TextRows::Indexer {
    static constexpr std::size_t kStep = std::size_t {256} << 10;  // what a sleeping helper waits for

    Index ix;
    const char* data = nullptr;  // the text's bytes; they do not move while the helper runs
    std::size_t width = 80;
    bool paired = false;
    std::size_t done = 0;
    std::atomic<std::size_t> filled {0};
    std::atomic<std::size_t> wakeAt {0};
    std::atomic<bool> sleeping {false};
    std::atomic<bool> finishing {false};
    std::atomic<bool> dropping {false};  // the index is not wanted: stop soon
    // Blocks [0, countable) are whole, and so is the block after them, whose first row has
    // ended: their lines can be counted on other threads while this one goes on. The blocks
    // never move meanwhile: room for as many as the text's room can hold is kept.
    std::atomic<std::size_t> countable {0};
    std::atomic<bool> ended {false};
    std::mutex mutex;
    std::condition_variable cv;
    HelperThread thread;

    void publish(std::size_t size)
    {
        filled.store(size);
        if (sleeping.load() && size >= wakeAt.load())
            wake();
    }
    void wake()
    {
        { std::lock_guard lock(mutex); }
        cv.notify_one();
    }
    void run();
};

}  // namespace szf
