#include "formatter/ordered_jobs.h"

#include <system_error>

namespace szf::parallel {

JobPool::JobPool(unsigned threads)
{
    try {
        for (unsigned i = 0; i < threads; ++i)
            workers_.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked; with none at all, jobs run where they are submitted.
    }
}

JobPool::~JobPool()
{
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : workers_)
        t.join();
}

void JobPool::submit(std::function<void()> job)
{
    if (workers_.empty()) {
        job();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_);
        jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
}

void JobPool::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_);
            cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace szf::parallel
