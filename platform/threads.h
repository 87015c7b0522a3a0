#pragma once
// Every thread the program's own code starts comes from here (Qt's threads aside), so that each
// one has the signals blocked that the program handles on one thread only, and so that a thread
// the system will not give never ends the program: the work then runs on the calling thread.

#include <cstddef>
#include <functional>
#include <thread>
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
    HelperThread(HelperThread&& other) noexcept = default;
    HelperThread& operator=(HelperThread&& other) noexcept;
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;
    ~HelperThread();

    // Runs body on a new thread. False, with body not run, where no thread can be had (the
    // process limit, a stack that cannot be mapped, or the test switch below); the caller then
    // does the work itself.
    [[nodiscard]] bool start(std::function<void()> body);
    bool running() const { return thread_.joinable(); }
    // Waits for the body to end; nothing when none runs.
    void join();

private:
    std::thread thread_;
};

// Runs job(0) .. job(n - 1) side by side: job(0) on the calling thread, each other one on a
// helper thread. Where no more threads are to be had, the calling thread runs the rest in turn,
// in order. Returns once every job has run, also when one throws (the first throw goes on).
template <class Job>
void sideBySide(std::size_t n, const Job& job)
{
    std::vector<HelperThread> started;
    std::size_t next = 1;
    if (n > 1) {
        started.reserve(n - 1);
        for (; next < n; ++next) {
            HelperThread t;
            if (!t.start([&job, k = next] { job(k); }))
                break;
            started.push_back(std::move(t));
        }
    }
    if (n > 0)
        job(0);
    for (; next < n; ++next)
        job(next);
}

// Test switch: while set, every start of a thread fails as a refused one does, so each path's
// fallback can be held to the same output as its threaded run; the first `grantedFirst` starts
// after the call still succeed, as where the system runs out of threads part-way.
void refuseThreadsForTesting(bool refuse, unsigned grantedFirst = 0);

}  // namespace szf
