/*
 * Runs submitted jobs on worker threads that take them from one mutex-guarded queue, oldest first.
 */
#include "formatter/ordered_jobs.h"

#include <utility>

namespace szf::parallel {

JobPool::JobPool(unsigned threads)
{
    workers_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
        HelperThread worker;
        if (!worker.start([this] { run(); }))
            break;  // the system gives no more: the workers there are share the jobs
        workers_.push_back(std::move(worker));
    }
}

JobPool::~JobPool()
{
    {
        std::lock_guard<std::mutex> lock(m_);
        // Set under the lock, or a worker between its check and its sleep could miss the wake-up.
        stop_ = true;
    }
    cv_.notify_all();
    for (HelperThread& worker : workers_)
        worker.join();
}

void JobPool::submit(std::function<void()> job)
{
    // With no worker to empty the queue, the job runs here, before submit returns.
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
            // Stopping alone ends no worker: queued jobs still run, and the destructor waits for
            // them.
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace szf::parallel
