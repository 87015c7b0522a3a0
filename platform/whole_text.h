#pragma once
// Whole-text load and save of a text box's content, and the streaming pieces they are made of.

#include "platform/posix_io.h"

#include <functional>
#include <string>
#include <string_view>

struct stat;

namespace szf {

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
// The same, handed on in pieces as the file is read, so the caller holds the only copy.
void loadWholeText(const std::string& fileName, const std::function<void(std::string_view)>& sink,
                   posix::Accept accept = posix::Accept::AnyFile);

// The file a save under this name writes: symbolic links followed to their end, also to a
// target that does not exist yet. The name itself when it is no link.
std::string saveTarget(const std::string& fileName);

// Saves as a careful editor does. Through a symbolic link the link stays and its target gets
// the new bytes. Normally the bytes go to a temporary file in the target's own folder, which
// takes the old file's owner, group and permissions (never set-ID bits) and is renamed over it
// once everything is on disk. Where that would lose something (more hard links, an owner that
// cannot be given away, a folder that cannot be written) the new bytes are gathered in the
// temporary folder and then written over the old ones in place, and a copy of the old bytes
// there is put back if that fails. A file
// the user may not write is refused, as a direct write would be. SIGINT, SIGTERM, SIGHUP and
// SIGXFSZ while a save is under way leave the old file as it was and no temporary file.
// Every failure is an EFCreateError naming the file as passed.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(std::string fileName);
    ~AtomicFileWriter();  // without commit(): the old file as it was, no temporary file left
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void write(std::string_view bytes);
    void commit();

private:
    [[noreturn]] void fail();
    void discard() noexcept;
    void openTemporary(const struct stat* old);
    void openInPlace(const std::string& openName);

    std::string fileName_;
    std::string base_;      // the target's name inside its folder
    std::string tempBase_;  // the temporary file's name inside that folder
    int dirFd_ = -1;
    int fd_ = -1;           // where write() goes: the temporary file, or the new bytes gathered
    int targetFd_ = -1;     // in place: the file, for writing
    int oldFd_ = -1;        // in place: the file, for reading its old bytes
    int backupFd_ = -1;     // in place: a copy of the old bytes
    int slot_ = -1;         // where the signal handler finds what to clean up
    bool inPlace_ = false;
    bool done_ = false;
    unsigned oldMode_ = 0;
    long long oldSize_ = 0;
    long long written_ = 0;
};

// Replaces the named file with exactly these bytes.
void saveWholeText(const std::string& fileName, std::string_view bytes);

}  // namespace szf
