/*
 * Works out how many cores the process may use and wraps threads that are joined before their
 * handle is reused or destroyed. The core count starts from the hardware, is replaced by the
 * affinity mask where that can be read, and is then capped by the cgroup quota. Starting a thread
 * first joins the previous one, then consults the two atomics that the test switch sets.
 */
#include "platform/threads.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <system_error>

namespace szf {
namespace {

std::atomic<bool> refused { false };
std::atomic<unsigned> granted { 0 };

// The CPUs a cgroup v2 quota allows, rounded up; 0 where there is none.
unsigned cgroupQuota()
{
    std::ifstream groups("/proc/self/cgroup");
    std::string line, path;
    while (std::getline(groups, line))
        if (line.rfind("0::", 0) == 0)
            path = line.substr(3);
    if (path.empty())
        return 0;
    std::ifstream max("/sys/fs/cgroup" + path + "/cpu.max");
    std::string quota;
    long long period = 0;
    // An unlimited group reads "max" here, which counts as no quota.
    if (!(max >> quota >> period) || quota == "max" || period <= 0)
        return 0;
    const long long q = std::atoll(quota.c_str());
    // Rounds up: 150000 over a period of 100000 gives 2.
    return q > 0 ? static_cast<unsigned>((q + period - 1) / period) : 0;
}

}  // namespace

unsigned countUsableCores()
{
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        cores = static_cast<unsigned>(CPU_COUNT(&set));
    if (const unsigned quota = cgroupQuota(); quota > 0)
        cores = std::min(cores, quota);
    return std::max(1u, cores);
}

unsigned usableCores()
{
    static const unsigned cores = countUsableCores();
    return cores;
}

HelperThread& HelperThread::operator=(HelperThread&& other) noexcept
{
    if (this != &other) {
        // Assigning to a std::thread that is still joinable would call std::terminate.
        join();
        thread_ = std::move(other.thread_);
    }
    return *this;
}

HelperThread::~HelperThread()
{
    join();
}

void HelperThread::join()
{
    if (thread_.joinable())
        thread_.join();
}

bool HelperThread::start(std::function<void()> body)
{
    join();
    if (refused.load(std::memory_order_relaxed)) {
        unsigned left = granted.load(std::memory_order_relaxed);
        // Takes one permit per start; a failed exchange reloads `left`, so concurrent starts never
        // share a permit or drop the count below 0.
        while (left > 0 && !granted.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
        }
        if (left == 0)
            return false;
    }
    // A new thread inherits the mask of the one that starts it, so it never runs a moment
    // with these signals open.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &block, &old);
    bool started = true;
    try {
        thread_ = std::thread(std::move(body));
    } catch (const std::system_error&) {
        // Caught here so that the caller's signal mask is restored below on this path too.
        started = false;
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return started;
}

// With `grantedFirst` 2, two starts pass the check and the third returns false.
void refuseThreadsForTesting(bool refuse, unsigned grantedFirst)
{
    granted.store(refuse ? grantedFirst : 0, std::memory_order_relaxed);
    refused.store(refuse, std::memory_order_relaxed);
}

}  // namespace szf
