// The one home of the program's threads: what its threads start with, and that a refused
// start leaves the work to the calling thread, in order.

#include "platform/pipe_io.h"
#include "platform/threads.h"
#include "refused_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <ostream>
#include <pthread.h>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

sigset_t currentMask()
{
    sigset_t mask;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return mask;
}

bool sameMask(const sigset_t& a, const sigset_t& b)
{
    for (int s = 1; s < SIGRTMAX; ++s)
        if (sigismember(&a, s) != sigismember(&b, s))
            return false;
    return true;
}

// The signals the program handles on its main thread only.
constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP};

// The mask each way of getting a thread starts it with, read inside the thread.
struct MaskCase {
    const char* name;
    sigset_t (*maskInside)();
};

const MaskCase kMaskCases[] = {
    {"HelperThread",
     [] {
         sigset_t inside;
         szf::HelperThread t;
         EXPECT_TRUE(t.start([&] { inside = currentMask(); }));
         t.join();
         return inside;
     }},
    {"sideBySide",
     [] {
         sigset_t inside;
         const std::thread::id caller = std::this_thread::get_id();
         bool ranElsewhere = false;
         szf::sideBySide(2, [&](std::size_t k) {
             if (k == 1) {
                 inside = currentMask();
                 ranElsewhere = std::this_thread::get_id() != caller;
             }
         });
         EXPECT_TRUE(ranElsewhere);
         return inside;
     }},
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

class ThreadMask : public testing::TestWithParam<MaskCase> {};

TEST_P(ThreadMask, HandledSignalsBlockedInsideAndTheCallersMaskKept)
{
    // Open in the caller, so a blocked one inside was blocked for the thread alone.
    sigset_t open;
    sigemptyset(&open);
    for (const int s : kHandled)
        sigaddset(&open, s);
    sigset_t saved;
    ::pthread_sigmask(SIG_UNBLOCK, &open, &saved);
    const sigset_t before = currentMask();

    const sigset_t inside = GetParam().maskInside();

    const sigset_t after = currentMask();
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    for (const int s : kHandled)
        EXPECT_TRUE(sigismember(&inside, s)) << "signal " << s << " open in the thread";
    EXPECT_TRUE(sameMask(before, after));
}

INSTANTIATE_TEST_SUITE_P(Threads, ThreadMask, testing::ValuesIn(kMaskCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HelperThread, RefusedStartRunsNothing)
{
    const RefusedThreads refused;
    szf::HelperThread t;
    bool ran = false;
    EXPECT_FALSE(t.start([&] { ran = true; }));
    EXPECT_FALSE(t.running());
    t.join();
    EXPECT_FALSE(ran);
    EXPECT_EQ(refused.refused(), 1u);
}

// The body ends well after the owner lets go of it: only a join sees it end.
TEST(HelperThread, DestructionAndReplacementWaitForTheBody)
{
    std::atomic<int> ended {0};
    const auto slowBody = [&] {
        std::this_thread::sleep_for(50ms);
        ended.fetch_add(1);
    };
    {
        szf::HelperThread t;
        ASSERT_TRUE(t.start(slowBody));
    }
    EXPECT_EQ(ended.load(), 1);

    szf::HelperThread first;
    ASSERT_TRUE(first.start(slowBody));
    szf::HelperThread second;
    ASSERT_TRUE(second.start(slowBody));
    first = std::move(second);  // the thread `first` held is joined, not dropped
    EXPECT_GE(ended.load(), 2);
    first.join();
    EXPECT_EQ(ended.load(), 3);
}

struct JobRun {
    std::size_t job;
    std::thread::id thread;
};

class SideBySide : public testing::TestWithParam<bool> {};  // whether threads are refused

TEST_P(SideBySide, RunsEveryJobOnce)
{
    std::optional<RefusedThreads> refused;
    if (GetParam())
        refused.emplace();
    constexpr std::size_t kJobs = 6;
    std::mutex m;
    std::vector<JobRun> runs;
    szf::sideBySide(kJobs, [&](std::size_t k) {
        const std::lock_guard lock(m);
        runs.push_back({k, std::this_thread::get_id()});
    });
    ASSERT_EQ(runs.size(), kJobs);
    std::vector<int> times(kJobs, 0);
    for (const JobRun& r : runs) {
        ++times[r.job];
        if (r.job == 0 || GetParam()) {
            EXPECT_EQ(r.thread, std::this_thread::get_id()) << "job " << r.job;
        }
    }
    EXPECT_EQ(times, std::vector<int>(kJobs, 1));
    if (GetParam()) {
        // All on the calling thread, in order.
        for (std::size_t k = 0; k < kJobs; ++k)
            EXPECT_EQ(runs[k].job, k);
        EXPECT_EQ(refused->refused(), 1u) << "after one refusal it asks for no more";
    }
}

TEST_P(SideBySide, PassesTheFirstThrowOnOnceEveryJobHasEnded)
{
    std::optional<RefusedThreads> refused;
    if (GetParam())
        refused.emplace();
    constexpr std::size_t kJobs = 5;
    std::atomic<int> ended {0};
    int endedWhenCaught = -1;
    try {
        szf::sideBySide(kJobs, [&](std::size_t k) {
            if (k == 0 || k == 3)
                throw std::runtime_error("job " + std::to_string(k));
            std::this_thread::sleep_for(30ms);
            ended.fetch_add(1);
        });
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        endedWhenCaught = ended.load();
        EXPECT_STREQ(e.what(), "job 0");
    }
    EXPECT_EQ(endedWhenCaught, 3);
}

INSTANTIATE_TEST_SUITE_P(Threads, SideBySide, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Refused" : "Given"; });

// The pipe's reader ends with its owner, whatever the input still does: the writer upstream
// keeps its end open, and the owner has read part of the input or nothing, its end still open.
class ReadAheadOwner : public testing::TestWithParam<bool> {};  // whether the owner read

TEST_P(ReadAheadOwner, EndsTheReaderThoughTheInputStaysOpen)
{
    // The writers here hear EPIPE rather than end the test; the writer thread inherits the mask.
    sigset_t pipeSignal, old;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // Enough to fill the reader's own pipe, so it also waits to write when nobody reads.
    const std::string input(8 << 20, 'x');
    std::thread writer([&] {
        for (std::size_t at = 0; at < input.size();) {
            const ssize_t put = ::write(ends[1], input.data() + at, input.size() - at);
            if (put <= 0)
                return;  // the reader closed its end
            at += static_cast<std::size_t>(put);
        }
    });
    int fd = -1;
    {
        szf::ReadAhead ahead;
        fd = ahead.start(ends[0]);
        if (GetParam()) {
            char some[3];
            EXPECT_EQ(::read(fd, some, sizeof some), 3);
        }
        std::this_thread::sleep_for(20ms);  // the reader's pipe fills meanwhile
    }  // must return, with the reader gone
    EXPECT_NE(fd, ends[0]) << "no reader started";
    ::close(fd);
    // The reader closed the input when it ended, so the writer upstream hears EPIPE now rather
    // than filling a pipe nobody reads.
    writer.join();
    errno = 0;
    EXPECT_EQ(::write(ends[1], "y", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    const timespec none {};
    ::sigtimedwait(&pipeSignal, nullptr, &none);  // the SIGPIPE of that write, taken here
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(ends[1]);
}

INSTANTIATE_TEST_SUITE_P(Threads, ReadAheadOwner, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "ReadSome" : "ReadNothing"; });

// taskset -c 0 means one core, whatever the machine has.
TEST(UsableCores, FollowTheAffinityMask)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    unsigned one = 0, every = 0;
    // On a thread of the test's own: the mask set is that thread's alone.
    std::thread probe([&] {
        every = szf::countUsableCores();
        cpu_set_t single;
        CPU_ZERO(&single);
        CPU_SET(first, &single);
        if (::sched_setaffinity(0, sizeof single, &single) == 0)
            one = szf::countUsableCores();
    });
    probe.join();
    EXPECT_EQ(one, 1u);
    EXPECT_GE(every, 1u);
    EXPECT_LE(every, static_cast<unsigned>(CPU_COUNT(&all)));
}

}  // namespace
