/*
 * Blocks the termination signals and records them in one shared set, from which a signalfd is
 * made; a pending signal is read from it as a number and can then be raised again on the calling
 * thread. The set has no lock, so hold() must have returned before another thread asks for a
 * descriptor.
 */
#include "platform/termination_signals.h"

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace szf::termination {

namespace {

sigset_t held;
bool holding = false;

}  // namespace

void hold()
{
    sigemptyset(&held);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction now {};
        if (::sigaction(sig, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN)
            continue;
        sigaddset(&held, sig);
    }
    ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
    holding = true;
}

int descriptor()
{
    if (!holding)
        return -1;
    return ::signalfd(-1, &held, SFD_NONBLOCK | SFD_CLOEXEC);
}

int take(int fd)
{
    signalfd_siginfo info {};
    for (;;) {
        const ssize_t got = ::read(fd, &info, sizeof info);
        if (got == static_cast<ssize_t>(sizeof info))
            return static_cast<int>(info.ssi_signo);
        if (got < 0 && errno == EINTR)
            continue;
        // Nothing pending (EAGAIN) and a failed read both end here; 0 is no signal's number.
        return 0;
    }
}

void actOn(int signal)
{
    // Raised at this thread with the signal let through here alone: whatever handles it now
    // runs, else its default ends the process.
    ::raise(signal);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::pthread_sigmask(SIG_BLOCK, &one, nullptr);
}

}  // namespace szf::termination
