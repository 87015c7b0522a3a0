#pragma once
// Whole-text load of a text box's content with the streaming pieces it is made of, and the
// whole-text save over the atomic one.

#include "platform/posix_io.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace szf {

struct FileIdentity;

// Turns any line break (CR LF, CR, LF) into CR LF and gives a last unbroken line one.
// Works in chunks: a CR at the end of one chunk and an LF at the start of the next are one break.
class LineEndNormalizer {
public:
    void feed(std::string_view in, std::string& out);
    void finish(std::string& out);

private:
    void feedSlice(std::string_view in, std::string& out);

    bool afterCr_ = false;
    bool lineOpen_ = false;  // bytes of an unfinished line have been written
};

// Loads the named file as lines, each ended by CR LF. EFOpenError when it cannot be opened
// (a folder cannot, nor with RegularOnly anything but a regular file: the desktop program
// takes no other, so a FIFO or a device never hangs it); EOutOfMemory, before reading, when
// the text would not fit into memory; EInOutError when reading fails after that.
std::string loadWholeText(const std::string& fileName, posix::Accept accept = posix::Accept::AnyFile);
// Which file the text came from and how many of its bytes, for a caller that reads on where
// it stopped.
struct ReadFrom {
    std::uint64_t bytes = 0;
    dev_t device = 0;
    ino_t inode = 0;
};
// The same, handed on in pieces as the file is read, so the caller holds the only copy.
void loadWholeText(const std::string& fileName, const std::function<void(std::string_view)>& sink,
                   posix::Accept accept = posix::Accept::AnyFile, ReadFrom* readFrom = nullptr);

// Replaces the named file with exactly these bytes, by the atomic save; with `expected`, only
// when the name still leads to that file (else ESaveTargetChanged, nothing written).
void saveWholeText(const std::string& fileName, std::string_view bytes, const FileIdentity* expected = nullptr);

}  // namespace szf
