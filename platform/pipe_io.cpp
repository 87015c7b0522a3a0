#include "pipe_io.h"

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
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

// Waits until `fd` is ready for `events`; false once `stop` has been told.
bool await(int fd, short events, int stop)
{
    pollfd p[2] = {{fd, events, 0}, {stop, POLLIN, 0}};
    for (;;) {
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return true;  // the read or write that follows tells what is wrong
        }
        if (p[1].revents)
            return false;
        if (p[0].revents)
            return true;
    }
}

// Moves everything from `in` to `out` until `in` ends or `stop` is told, and closes both. `out`
// does not block, so a reader that no longer reads cannot hold the helper past its owner.
void pump(int in, int out, int stop, std::atomic<int>& failure)
{
    // A reader that stopped early (a byte 26 ended the input) closes its end: that is no failure.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    bool copy = false;  // splice() refused these descriptors: read and write instead
    std::string chunk;
    while (await(in, POLLIN, stop)) {
        ssize_t got = -1;
        if (!copy) {
            got = ::splice(in, nullptr, out, nullptr, 1 << 20, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (got < 0 && errno == EINVAL) {
                copy = true;
                continue;
            }
            if (got < 0 && errno == EAGAIN) {
                // The input is readable, so the output is full (or the wake-up was early).
                if (!await(out, POLLOUT, stop))
                    break;
                continue;
            }
        } else {
            chunk.resize(1 << 18);
            got = ::read(in, chunk.data(), chunk.size());
            for (ssize_t at = 0; got > 0 && at < got;) {
                const ssize_t put = ::write(out, chunk.data() + at, static_cast<std::size_t>(got - at));
                if (put < 0 && errno == EINTR)
                    continue;
                if (put < 0 && errno == EAGAIN) {
                    if (await(out, POLLOUT, stop))
                        continue;
                    got = -1;
                    errno = EPIPE;  // told to stop: nobody reads on
                    break;
                }
                if (put <= 0) {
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
        if (errno == EINTR || errno == EAGAIN)
            continue;
        if (errno != EPIPE)
            failure.store(errno);
        break;
    }
    ::close(out);
    ::close(in);
}

}  // namespace

int ReadAhead::start(int fd)
{
    if (stop_ >= 0)
        return fd;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return fd;
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    const int flags = ::fcntl(ends[1], F_GETFL);
    if (stop_ < 0 || flags < 0 || ::fcntl(ends[1], F_SETFL, flags | O_NONBLOCK) != 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return fd;
    }
    enlargePipe(fd);
    enlargePipe(ends[1]);
    if (!thread_.start([this, fd, out = ends[1]] { pump(fd, out, stop_, failure_); })) {
        // Read in order on the calling thread instead: the same bytes, only without the overlap.
        ::close(ends[0]);
        ::close(ends[1]);
        return fd;
    }
    return ends[0];
}

ReadAhead::~ReadAhead()
{
    if (stop_ < 0)
        return;
    const std::uint64_t one = 1;
    while (::write(stop_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::close(stop_);
}

WriteBehind::WriteBehind(std::function<void(std::string_view)> write, std::size_t block, std::size_t depth)
    : write_(std::move(write)), block_(block), depth_(std::max<std::size_t>(depth, 1))
{
    filling_.reserve(block_);
    direct_ = !thread_.start([this] { run(); });
}

WriteBehind::~WriteBehind()
{
    if (direct_)
        return;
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
    if (direct_) {
        write_(filling_);
        filling_.clear();
        return;
    }
    std::unique_lock<std::mutex> lock(m_);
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
    if (direct_)
        return;
    std::unique_lock<std::mutex> lock(m_);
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
