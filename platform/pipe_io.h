#pragma once
// Pipes at full speed: a buffer as large as the system allows, input read ahead and output
// written behind on threads of their own, so neither side of a pipe waits for the other's turn.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace szf {

// Whether the descriptor is a pipe (or FIFO).
bool isPipe(int fd);

// Gives a pipe a buffer of up to `most` bytes, as much as /proc/sys/fs/pipe-max-size and the
// user's pipe quota allow; returns the size it has. Leaves anything else alone (0).
std::size_t enlargePipe(int fd, std::size_t most = 1 << 20);

// Reads the pipe `fd` ahead on a thread of its own into a pipe of its own, whose read end it
// returns (-1 with errno when it cannot); `fd` is the thread's from then on. The reader keeps
// reading as the bytes come, so output can start before the input ends. A failed read is
// kept in `failure` (an errno value) and ends the input.
int readAhead(int fd, std::shared_ptr<std::atomic<int>> failure);

// Hands bytes to `write` on a thread of its own, in blocks, a few blocks ahead at most.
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
    std::thread thread_;
};

}  // namespace szf
