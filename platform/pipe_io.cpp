/*
 * Keeps both sides of a pipe busy. For input, readAhead() starts a detached thread that moves
 * bytes from the given descriptor into a new pipe, whose read end the caller uses instead. For
 * output, WriteBehind collects bytes into blocks and passes them through a bounded queue to its
 * own thread; one mutex and one condition variable guard the queue, the flags and the stored
 * failure. Call flush() before destroying it, since the destructor drops queued blocks.
 */
#include "pipe_io.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace szf {

bool isPipe(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

std::size_t enlargePipe(int fd, std::size_t most)
{
    if (!isPipe(fd))
        return 0;
    std::size_t allowed = most;
    if (std::ifstream max("/proc/sys/fs/pipe-max-size"); max) {
        std::size_t system = 0;
        if (max >> system && system > 0)
            allowed = std::min(allowed, system);
    }
    // Past the user's soft quota of pipe pages the kernel refuses; a smaller size may still do.
    for (std::size_t size = allowed; size >= 4096; size /= 2) {
        // A pipe that is already big enough is left alone, so this never shrinks one.
        const int now = ::fcntl(fd, F_GETPIPE_SZ);
        if (now >= 0 && static_cast<std::size_t>(now) >= size)
            return static_cast<std::size_t>(now);
        if (::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(size)) >= 0)
            return static_cast<std::size_t>(::fcntl(fd, F_GETPIPE_SZ));
    }
    const int now = ::fcntl(fd, F_GETPIPE_SZ);
    return now > 0 ? static_cast<std::size_t>(now) : 0;
}

namespace {

// Moves everything from `in` to `out` until `in` ends, and closes both.
void pump(int in, int out, const std::shared_ptr<std::atomic<int>>& failure)
{
    // A reader that stopped early (a byte 26 ended the input) closes its end: that is no failure.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // Blocked for this thread only; a write to a closed pipe then fails with EPIPE instead of
    // ending the process.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    bool copy = false;  // splice() refused these descriptors: read and write instead
    std::string buf;
    for (;;) {
        ssize_t got = -1;
        if (!copy) {
            got = ::splice(in, nullptr, out, nullptr, 1 << 20, SPLICE_F_MOVE);
            // Nothing was moved when splice() fails this way, so changing to read and write loses
            // no bytes.
            if (got < 0 && errno == EINVAL) {
                copy = true;
                continue;
            }
        } else {
            buf.resize(1 << 18);
            got = ::read(in, buf.data(), buf.size());
            for (ssize_t at = 0; got > 0 && at < got;) {
                const ssize_t put = ::write(out, buf.data() + at, static_cast<std::size_t>(got - at));
                if (put < 0 && errno == EINTR)
                    continue;
                if (put <= 0) {
                    // Any failed write is marked as EPIPE, which ends the loop below without being
                    // stored in `failure`.
                    got = -1;
                    errno = EPIPE;
                    break;
                }
                at += put;
            }
        }
        if (got > 0)
            continue;
        if (got == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN) {
            // Someone made the input non-blocking; wait for it like a blocking read would.
            pollfd p{in, POLLIN, 0};
            ::poll(&p, 1, -1);
            continue;
        }
        // Stored before `out` is closed, so a reader that meets the end of input already finds the
        // error there.
        if (errno != EPIPE)
            failure->store(errno);
        break;
    }
    ::close(out);
    ::close(in);
}

}  // namespace

int readAhead(int fd, std::shared_ptr<std::atomic<int>> failure)
{
    int ends[2];
    // Close-on-exec matters for the write end: a child program that inherited it would keep the
    // reader from ever seeing the end.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    enlargePipe(fd);
    enlargePipe(ends[1]);
    try {
        // Left to run: it may be waiting for input nobody needs any more when the program ends.
        std::thread([fd, out = ends[1], failure] { pump(fd, out, failure); }).detach();
    } catch (const std::system_error&) {
        ::close(ends[0]);
        ::close(ends[1]);
        // The close calls may have changed errno. On both failure paths `fd` stays open and
        // remains the caller's.
        errno = EAGAIN;
        return -1;
    }
    return ends[0];
}

// A depth of 0 would make push() wait forever, so it is raised to 1.
WriteBehind::WriteBehind(std::function<void(std::string_view)> write, std::size_t block, std::size_t depth)
    : write_(std::move(write)), block_(block), depth_(std::max<std::size_t>(depth, 1))
{
    filling_.reserve(block_);
    thread_ = std::thread([this] { run(); });
}

// A write in progress is not interrupted; join() waits for it to return.
WriteBehind::~WriteBehind()
{
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
        queue_.clear();
    }
    cv_.notify_all();
    thread_.join();
}

// Needs m_ held. The failure is never cleared, so every later push() or flush() throws it again.
void WriteBehind::rethrow()
{
    if (failure_)
        std::rethrow_exception(failure_);
}

void WriteBehind::push()
{
    std::unique_lock<std::mutex> lock(m_);
    // Holds the caller back when the writer is slow. By default up to 4 blocks wait, one is being
    // written and one is filling: 6 times 256 KiB, 1.5 MiB.
    cv_.wait(lock, [&] { return queue_.size() < depth_ || failure_; });
    rethrow();
    queue_.push_back(std::move(filling_));
    lock.unlock();
    cv_.notify_all();
    filling_ = std::string();
    filling_.reserve(block_);
}

void WriteBehind::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        // Takes no more than still fits the block: with the default size, 600000 bytes fill two
        // blocks and leave 75712 in filling_.
        const std::size_t n = std::min(bytes.size(), block_ - std::min(block_, filling_.size()));
        filling_.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
        if (filling_.size() >= block_)
            push();
    }
}

void WriteBehind::flush()
{
    if (!filling_.empty())
        push();
    std::unique_lock<std::mutex> lock(m_);
    // An empty queue is not enough, as the last block may still be on its way out; busy_ covers
    // that time.
    cv_.wait(lock, [&] { return (queue_.empty() && !busy_) || failure_; });
    rethrow();
}

void WriteBehind::run()
{
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_)
            return;
        std::string block = std::move(queue_.front());
        queue_.pop_front();
        // Set under the same lock as the removal, so flush() cannot find the queue empty and the
        // writer idle in between.
        busy_ = true;
        lock.unlock();
        cv_.notify_all();
        std::exception_ptr failed;
        try {
            write_(block);
        } catch (...) {
            // An exception leaving the thread function would end the program, so it is kept for
            // the calling thread.
            failed = std::current_exception();
        }
        lock.lock();
        busy_ = false;
        if (failed) {
            // Nothing after a failed write goes out.
            failure_ = failed;
            queue_.clear();
        }
        cv_.notify_all();
    }
}

}  // namespace szf
