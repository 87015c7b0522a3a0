#include "platform/termination_signals.h"
#include "platform/whole_text.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <poll.h>
#include <pthread.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class TerminationSignals : public TempDir {};

// A program with a thread it did not start through our home (as Qt starts its own), struck by
// SIGTERM, SIGINT or SIGHUP at any moment of an in-place save over a hard-linked file: the file
// holds the old bytes or the new, nothing is left beside it, and the signal still ends it.
TEST_F(TerminationSignals, StrikeNoThreadMidwaySave)
{
    std::string oldBytes, newBytes;
    for (int i = 0; i < 200000; ++i) {
        oldBytes += "old row " + std::to_string(i) + "\r\n";
        newBytes += "NEW ROW " + std::to_string(i) + "\r\n";
    }
    const std::string target = path("target.txt");
    std::mt19937 random(12345);
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        fs::remove_all(dir);
        fs::create_directories(dir / "tmp");
        write("target.txt", oldBytes);
        fs::create_hard_link(target, dir / "other.txt");  // so it is written in place
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv("TMPDIR", path("tmp").c_str(), 1);
            szf::termination::hold();
            const int fd = szf::termination::descriptor();
            // Busy threads of someone else's, which inherit the mask.
            std::atomic<bool> stop {false};
            std::thread other([&] {
                while (!stop.load())
                    ;
            });
            std::thread sleeper([&] {
                while (!stop.load())
                    ::usleep(100);
            });
            (void)!::write(ready[1], "x", 1);
            for (int i = 0; i < 3; ++i)
                szf::saveWholeText(target, i % 2 ? oldBytes : newBytes);
            stop = true;
            other.join();
            sleeper.join();
            // The event loop's turn: the held signal is acted on now.
            pollfd p {fd, POLLIN, 0};
            if (::poll(&p, 1, 2000) == 1)
                if (const int sig = szf::termination::take(fd))
                    szf::termination::actOn(sig);
            ::_exit(0);
        }
        ::close(ready[1]);
        char c;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ::usleep(std::uniform_int_distribution<int>(0, 60000)(random));
        const int sig = signals[round % 3];
        ::kill(child, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        const std::string now = read(target);
        EXPECT_TRUE(now == oldBytes || now == newBytes) << "neither old nor new, " << now.size() << " bytes";
        EXPECT_EQ(entries(), (std::vector<std::string> {"other.txt", "target.txt", "tmp"}));
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    }
}

// Ignored at start (nohup), a signal stays ignored: holding must not make it end the program.
TEST_F(TerminationSignals, IgnoredStaysIgnored)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGHUP, SIG_IGN);
        szf::termination::hold();
        const int fd = szf::termination::descriptor();
        ::kill(::getpid(), SIGHUP);
        pollfd p {fd, POLLIN, 0};
        ::_exit(::poll(&p, 1, 200) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
