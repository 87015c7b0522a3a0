#pragma once
// The few system calls every file routine here needs, with interrupted calls retried. Each
// returns -1 (or false) with errno set on failure, for the caller to turn into its own failure.

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace szf::posix {

enum class Accept {
    AnyFile,      // whatever can be read: pipes and devices too
    RegularOnly,  // opened without blocking; anything but a regular file is refused (EACCES)
};

// Opens a file read-only, by exactly the name given. A folder is refused (EISDIR) rather than
// read as an empty file.
int openForReading(const std::string& name, Accept accept = Accept::AnyFile);

// Reads up to `size` bytes; 0 at the end.
ssize_t readSome(int fd, char* buffer, std::size_t size);

// Reads up to `size` bytes at `offset`, leaving the file position alone; 0 at the end.
ssize_t readAt(int fd, char* buffer, std::size_t size, off_t offset);

// The folder for temporary files: $TMPDIR when set, else /tmp.
std::string temporaryFolder();

// Creates an unnamed file in the temporary folder, gone once closed; throws
// ETemporaryFileError naming the folder when it cannot.
int openTemporaryFile();

// Write all of `bytes`, however many calls it takes: at the file position, or at `offset`
// leaving the position alone. A write that takes nothing fails with ENOSPC.
bool writeAll(int fd, std::string_view bytes);
bool writeAllAt(int fd, std::string_view bytes, off_t offset);

// Owns a descriptor: closed on every way out of the scope that holds it.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }

private:
    int fd_;
};

// Past a file size limit (ulimit -f) a write then fails with EFBIG, which is reported as any
// failed save and leaves the old file as it was, instead of SIGXFSZ ending the program mid-write.
// Called first thing by each program.
void failWritesPastSizeLimit();

}  // namespace szf::posix
