/*
 * Loops positioned reads until a range is full, and lends each thread one reusable buffer.
 */
#include "formatter/chunk_read.h"

#include "platform/exceptions.h"
#include "platform/posix_io.h"

#include <cerrno>

namespace szf::parallel {

std::vector<char>& scratch()
{
    // Every call on one thread returns this same vector, so a nested user would overwrite its
    // bytes.
    thread_local std::vector<char> buffer;
    return buffer;
}

std::size_t readFully(int fd, char* into, std::size_t n, off_t at)
{
    std::size_t got = 0;
    while (got < n) {
        // A read may come back short: with n 100 and 60 read, the next asks for 40 at at + 60.
        const ssize_t r = posix::readAt(fd, into + got, n - got, at + static_cast<off_t>(got));
        if (r < 0)
            throw EInOutError(ioCodeFromErrno(errno));
        if (r == 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

}  // namespace szf::parallel
