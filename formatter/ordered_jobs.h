#pragma once
// The chunked formatter's workers, and jobs run on them whose results are taken in order.

#include "platform/threads.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace szf::parallel {

// Helper threads taking jobs from one queue. Where the system gives fewer threads than asked,
// the ones it gave do the work; where it gives none, a job runs at once on the thread that
// submits it, so the work is done in order there.
class JobPool {
public:
    explicit JobPool(unsigned threads);
    ~JobPool();
    JobPool(const JobPool&) = delete;
    JobPool& operator=(const JobPool&) = delete;

    void submit(std::function<void()> job);

private:
    void run();

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool stop_ = false;
    std::vector<HelperThread> workers_;
};

// Runs job(0) .. job(n - 1) on the pool, at most `window` at a time, and hands each result to
// consume() in order. Every job submitted has finished when this returns, also by a throw.
template <class R, class Job, class Consume>
void runOrdered(JobPool& pool, std::size_t n, std::size_t window, const Job& job, const Consume& consume)
{
    std::deque<std::future<R>> inFlight;
    struct Drain {
        std::deque<std::future<R>>& q;
        ~Drain()
        {
            for (auto& f : q)
                if (f.valid())
                    f.wait();
        }
    } drain{inFlight};
    std::size_t next = 0;
    for (std::size_t i = 0; i < n; ++i) {
        while (next < n && inFlight.size() < std::max<std::size_t>(window, 1)) {
            auto task = std::make_shared<std::packaged_task<R()>>([&job, k = next] { return job(k); });
            inFlight.push_back(task->get_future());
            pool.submit([task] { (*task)(); });
            ++next;
        }
        R r = inFlight.front().get();
        inFlight.pop_front();
        consume(i, r);
    }
}

}  // namespace szf::parallel
