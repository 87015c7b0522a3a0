#include "posix_io.h"

#include "exceptions.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace szf::posix {

int openForReading(const std::string& name, Accept accept)
{
    // A FIFO without a writer would block open() itself; a device could feed bytes forever.
    const int flags = O_RDONLY | O_CLOEXEC | (accept == Accept::RegularOnly ? O_NONBLOCK | O_NOCTTY : 0);
    int fd;
    do {
        fd = ::open(name.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    else if (accept == Accept::RegularOnly && !S_ISREG(st.st_mode))
        err = EACCES;
    else if (accept == Accept::RegularOnly && ::fcntl(fd, F_SETFL, 0) != 0)
        err = errno;
    if (err != 0) {
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

ssize_t readSome(int fd, char* buffer, std::size_t size)
{
    ssize_t got;
    do {
        got = ::read(fd, buffer, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

ssize_t readAt(int fd, char* buffer, std::size_t size, off_t offset)
{
    ssize_t got;
    do {
        got = ::pread(fd, buffer, size, offset);
    } while (got < 0 && errno == EINTR);
    return got;
}

std::string temporaryFolder()
{
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

int openTemporaryFile()
{
    const std::string folder = temporaryFolder();
    int fd;
    do {
        fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // No unnamed files on this file system: a named one, unlinked at once.
        std::string pattern = folder + "/szovegformazo-XXXXXX";
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(pattern.c_str());
    }
    if (fd < 0)
        throw ETemporaryFileError(ioCodeFromErrno(errno, folder + "/x"), folder);
    return fd;
}

namespace {

// Every byte through `put` (a write or pwrite of the rest), retried on EINTR; a write that takes
// nothing counts as a full device rather than looping for ever.
template <class Put>
bool putAll(std::string_view bytes, Put put)
{
    for (off_t done = 0; !bytes.empty();) {
        const ssize_t n = put(bytes, done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        done += n;
    }
    return true;
}

}  // namespace

bool writeAll(int fd, std::string_view bytes)
{
    return putAll(bytes, [fd](std::string_view rest, off_t) { return ::write(fd, rest.data(), rest.size()); });
}

bool writeAllAt(int fd, std::string_view bytes, off_t offset)
{
    return putAll(bytes, [fd, offset](std::string_view rest, off_t done) {
        return ::pwrite(fd, rest.data(), rest.size(), offset + done);
    });
}

Descriptor::~Descriptor()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void failWritesPastSizeLimit()
{
    ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace szf::posix
