#pragma once
// Pipes at full speed: a buffer as large as the system allows, input read ahead and output
// written behind on threads of their own, so neither side of a pipe waits for the other's turn.

#include "platform/threads.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace szf {

// Whether the descriptor is a pipe (or FIFO).
bool isPipe(int fd);

// Gives a pipe a buffer of up to `most` bytes, as much as /proc/sys/fs/pipe-max-size and the
// user's pipe quota allow; returns the size it has. Leaves anything else alone (0).
std::size_t enlargePipe(int fd, std::size_t most = 1 << 20);

// Reads a pipe ahead on a helper thread into a pipe of its own, so the writer upstream never
// waits for the formatter's turn; output can start before the input ends. Stopped and joined
// when destroyed, also while it waits for input nobody needs any more.
class ReadAhead {
public:
    ReadAhead() = default;
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The descriptor to read the input from: the read end of the pipe the helper fills (`fd`
    // is then the helper's, closed when it ends), or `fd` itself, to be read directly, where
    // no thread or pipe is to be had. Once only.
    int start(int fd);
    // The errno value of a read that failed (it ended the input there); 0 when none did.
    int failure() const { return failure_.load(); }

private:
    std::atomic<int> failure_ {0};
    int stop_ = -1;  // an eventfd: told once the helper is to end
    HelperThread thread_;
};

// Hands bytes to `write` on a helper thread, in blocks, a few blocks ahead at most; where no
// thread is to be had, on the calling thread, block by block, the same bytes in the same order.
class WriteBehind {
public:
    explicit WriteBehind(std::function<void(std::string_view)> write, std::size_t block = 1 << 18,
                         std::size_t depth = 4);
    ~WriteBehind();  // what was not flushed is dropped
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // A failure of an earlier write comes out here or from flush().
    void write(std::string_view bytes);
    void flush();

private:
    void run();
    void push();
    void rethrow();

    std::function<void(std::string_view)> write_;
    std::size_t block_;
    std::size_t depth_;
    std::string filling_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::string> queue_;
    bool busy_ = false;
    bool stop_ = false;
    std::exception_ptr failure_;
    bool direct_ = false;  // no helper thread: written here
    HelperThread thread_;
};

}  // namespace szf
