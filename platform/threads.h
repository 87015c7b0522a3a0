#pragma once
// Every thread the program's own code starts comes from here (Qt's threads aside), so that each
// one has the signals blocked that the program handles on one thread only, and so that a thread
// the system will not give never ends the program: the work then runs on the calling thread.

#include <cstddef>
#include <exception>
#include <functional>
#include <pthread.h>
#include <vector>

namespace szf {

// The cores this process may really use: its affinity mask (taskset) and its cgroup's CPU quota
// (cpu.max), at least 1. Read once; countUsableCores() reads them anew.
unsigned usableCores();
unsigned countUsableCores();

// A long-lived helper thread, joined by its owner at the latest when the owner is destroyed; never
// detached. Its thread starts with SIGINT, SIGTERM and SIGHUP blocked.
class HelperThread {
public:
    HelperThread() = default;
    HelperThread(HelperThread&& other) noexcept;
    HelperThread& operator=(HelperThread&& other) noexcept;
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;
    ~HelperThread();

    // Runs body on a new thread. False, with body not run, where no thread can be had (the
    // process limit, a stack that cannot be mapped, or the test switch below); the caller then
    // does the work itself.
    [[nodiscard]] bool start(std::function<void()> body);
    bool running() const { return running_; }
    // Waits for the body to end; nothing when none runs.
    void join();

private:
    pthread_t thread_ {};
    bool running_ = false;
};

// Runs job(0) .. job(n - 1) side by side: job(0) on the calling thread, each other one on a
// helper thread. Where no more threads are to be had, the calling thread runs the rest in turn,
// in order. Returns once every job has run, also when some throw: then the throw of the first
// of them by number goes on, after every thread is joined.
template <class Job>
void sideBySide(std::size_t n, const Job& job)
{
    if (n == 0)
        return;
    std::vector<std::exception_ptr> failures(n);
    // A throw must not end a helper thread (that would end the program), nor keep the rest from
    // running on the calling one.
    const auto run = [&](std::size_t k) noexcept {
        try {
            job(k);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    };
    {
        std::vector<HelperThread> started;
        started.reserve(n - 1);
        std::size_t next = 1;
        for (; next < n; ++next) {
            HelperThread t;
            if (!t.start([&run, k = next] { run(k); }))
                break;
            started.push_back(std::move(t));
        }
        run(0);
        for (; next < n; ++next)
            run(next);
    }
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

// Test switch: while set, every start of a thread fails as a refused one does, so each path's
// fallback can be held to the same output as its threaded run; the first `grantedFirst` starts
// after the call still succeed, as where the system runs out of threads part-way.
void refuseThreadsForTesting(bool refuse, unsigned grantedFirst = 0);
// How many starts have been refused so far, by the switch or by the system: lets a test tell
// that a path really asked for a thread, so its fallback was what ran.
std::size_t refusedThreadStarts();

}  // namespace szf
