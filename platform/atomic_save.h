#pragma once
// Saving a file as a careful editor does: whole or not at all, whatever the file was.

#include <string>
#include <string_view>

struct stat;

namespace szf {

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

}  // namespace szf
