#pragma once
// Runs job(0) .. job(n - 1) side by side: job(0) on the calling thread, each other one on a
// thread of its own. Where no more threads are to be had, the calling thread runs the rest in
// turn. Returns once every job has run, also when one throws (the first throw goes on).

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace szf {

template <class Job>
void sideBySide(std::size_t n, const Job& job)
{
    struct Threads {
        std::vector<std::thread> started;
        ~Threads()
        {
            for (std::thread& t : started)
                t.join();
        }
    } threads;
    try {
        for (std::size_t k = 1; k < n; ++k)
            threads.started.emplace_back([&job, k] { job(k); });
    } catch (const std::system_error&) {
        // Fewer threads than jobs: the rest run here.
    }
    const std::size_t started = threads.started.size();
    if (n > 0)
        job(0);
    for (std::size_t k = 1 + started; k < n; ++k)
        job(k);
}

}  // namespace szf
