#include "platform/threads.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <memory>
#include <system_error>
#include <thread>

namespace szf {
namespace {

std::atomic<bool> refused { false };
std::atomic<std::size_t> refusals { 0 };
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
    if (!(max >> quota >> period) || quota == "max" || period <= 0)
        return 0;
    const long long q = std::atoll(quota.c_str());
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

HelperThread::HelperThread(HelperThread&& other) noexcept : thread_(other.thread_), running_(other.running_)
{
    other.running_ = false;
}

HelperThread& HelperThread::operator=(HelperThread&& other) noexcept
{
    if (this != &other) {
        join();
        thread_ = other.thread_;
        running_ = other.running_;
        other.running_ = false;
    }
    return *this;
}

HelperThread::~HelperThread()
{
    join();
}

void HelperThread::join()
{
    if (running_) {
        ::pthread_join(thread_, nullptr);
        running_ = false;
    }
}

namespace {

// The bodies are our own loops over bytes and pages, none deep. The system's default stack (8 MB
// each, as ulimit -s says) would, on every core, take the address space that a memory limit
// (ulimit -v) leaves for the work itself. The sanitizers' frames are larger: theirs stays.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kStack = 0;
#else
constexpr std::size_t kStack = std::size_t {2} << 20;
#endif

extern "C" void* runBody(void* raw)
{
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
    (*body)();
    return nullptr;
}

}  // namespace

bool HelperThread::start(std::function<void()> body)
{
    join();
    if (refused.load(std::memory_order_relaxed)) {
        unsigned left = granted.load(std::memory_order_relaxed);
        while (left > 0 && !granted.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
        }
        if (left == 0) {
            refusals.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
    }
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    if (kStack)
        ::pthread_attr_setstacksize(&attributes, std::max<std::size_t>(kStack, PTHREAD_STACK_MIN));
    // A new thread inherits the mask of the one that starts it, so it never runs a moment
    // with these signals open.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &block, &old);
    const int failed = ::pthread_create(&thread_, &attributes, runBody, owned.get());
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::pthread_attr_destroy(&attributes);
    if (failed) {
        refusals.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    owned.release();  // the thread's now
    running_ = true;
    return true;
}

void refuseThreadsForTesting(bool refuse, unsigned grantedFirst)
{
    granted.store(refuse ? grantedFirst : 0, std::memory_order_relaxed);
    refused.store(refuse, std::memory_order_relaxed);
}

std::size_t refusedThreadStarts()
{
    return refusals.load(std::memory_order_relaxed);
}

}  // namespace szf
