#pragma once
// Saving a file as a careful editor does: whole or not at all, whatever the file was.

#include "platform/exceptions.h"

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

struct stat;

namespace szf {

// Which file a name leads to, as device and inode; `exists` false when nothing is there yet.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The file a save under this name writes: symbolic links followed to their end, also to a
// target that does not exist yet, as the save follows them. `path` is the name itself when it
// is no link, and the name as passed when it cannot be followed.
struct SaveTarget {
    std::string path;
    FileIdentity file;
};
SaveTarget findSaveTarget(const std::string& fileName);

// The whole backups of this file's old bytes that saves killed while writing in place left beside
// it, for the user to be told where those bytes are. Parts of backups a killed save had not
// finished are removed. A save still running is left alone, its backup neither told nor removed.
std::vector<std::string> leftBackups(const std::string& fileName);

// A named file of this process's own in `folder`, for output that must be whole before it goes
// on (a document for a pipe): removed by the destructor and, first of all, by any signal whose
// default ends the process, so that nothing of it is left behind. ETemporaryFileError when it
// cannot be made.
class GuardedTemporaryFile {
public:
    GuardedTemporaryFile(const std::string& folder, const std::string& prefix);
    ~GuardedTemporaryFile();
    GuardedTemporaryFile(const GuardedTemporaryFile&) = delete;
    GuardedTemporaryFile& operator=(const GuardedTemporaryFile&) = delete;
    const std::string& name() const { return name_; }

private:
    int dirFd_ = -1;
    int slot_ = -1;
    std::string base_;
    std::string name_;
};

// The save was asked about one file and the name now leads to another (or to none): nothing
// was written. Reports as the create error, for callers that do not ask again.
class ESaveTargetChanged : public EFCreateError {
public:
    using EFCreateError::EFCreateError;
};

struct SaveOptions {
    // The file the user agreed to replace: anything else there is ESaveTargetChanged.
    const FileIdentity* expected = nullptr;
    // A character device or a FIFO is written directly, as a shell redirection would; else refused.
    bool writeDevices = false;
};

// Saves as a careful editor does. Links are followed only as the kernel follows them with
// protected symbolic links on: a link in a sticky folder that anyone may write is followed only
// when it belongs to the saving user or to the folder's owner. Every folder on the way is
// opened without following a link, and each name is looked up once. Through a symbolic link
// the link stays and its target gets the new bytes. Normally the bytes go to a temporary file
// in the target's own folder, which takes the old file's owner, group, permissions (never
// set-ID bits), ACL and extended attributes and is renamed over it once everything is on disk.
// Where that would lose something (more hard links, an owner that cannot be given away, an
// attribute that cannot be copied, a folder that cannot be written) the new bytes are gathered
// in the temporary folder and then written over the old ones in place; until they are on disk
// the old bytes are kept in a named backup, `.NAME.XXXXXXXX.bak` beside the file or, where its
// folder cannot be written, in the temporary folder, which survives a crash and is removed
// after success (named `….bak.part` until it is whole and on disk). A file the user may not write is refused, as a direct write would be. Any
// signal whose default ends the process, while a save is under way, leaves the old file as it
// was and no temporary file. Every failure is an EFCreateError naming the file as passed; one
// while the bytes are written or synced is its EFWriteError, with the system's reason.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(std::string fileName, SaveOptions options = {});
    ~AtomicFileWriter();  // without commit(): the old file as it was, no temporary file left
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void write(std::string_view bytes);
    void commit();

private:
    [[noreturn]] void fail();
    [[noreturn]] void failWriting(int error);
    [[noreturn]] void changed();
    void discard() noexcept;
    void openTemporary(const struct stat* old);
    void openInPlace();
    bool openBackupFile(int dirFd);
    bool backupIsWhole();
    void commitInPlace();

    std::string fileName_;
    std::string base_;        // the target's name inside its folder
    std::string tempBase_;    // the temporary file's name inside that folder
    std::string backupBase_;  // in place: the named backup's name inside backupDirFd_
    int dirFd_ = -1;
    int fd_ = -1;             // where write() goes: the temporary file, the new bytes gathered, or a device
    int targetFd_ = -1;       // the existing file, opened for writing
    int oldFd_ = -1;          // in place: the file, for reading its old bytes
    int backupFd_ = -1;       // in place: the named backup of the old bytes
    int backupDirFd_ = -1;
    int slot_ = -1;           // where the signal handler finds what to clean up
    bool inPlace_ = false;
    bool direct_ = false;     // a device or FIFO, written as it comes
    bool keepBackup_ = false; // the backup holds the only whole copy of the old bytes
    bool done_ = false;
    unsigned oldMode_ = 0;
    long long oldSize_ = 0;
    long long written_ = 0;
};

}  // namespace szf
