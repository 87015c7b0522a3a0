#pragma once
// Every thread start refused while it lives, as the system refuses one under `ulimit -u`; the
// switch is put back also when a test fails half-way.

#include "platform/threads.h"

#include <cstddef>

class RefusedThreads {
public:
    RefusedThreads() : before_(szf::refusedThreadStarts()) { szf::refuseThreadsForTesting(true); }
    ~RefusedThreads() { szf::refuseThreadsForTesting(false); }
    RefusedThreads(const RefusedThreads&) = delete;
    RefusedThreads& operator=(const RefusedThreads&) = delete;

    // Starts refused since it began: none means the path never asked for a thread.
    std::size_t refused() const { return szf::refusedThreadStarts() - before_; }

private:
    std::size_t before_;
};
