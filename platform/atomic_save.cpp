#include "atomic_save.h"

#include "exceptions.h"
#include "posix_io.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace szf {
namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel allows

// The temporary file of one save under way, for a signal handler to remove. Written only with
// the guarded signals blocked, read only by the handler.
struct CleanUp {
    volatile sig_atomic_t active = 0;
    int dirFd = -1;
    char tempBase[256] = {};
};

constexpr int kSlots = 4;
CleanUp g_slots[kSlots];
constexpr int kGuarded[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
struct sigaction g_previous[std::size(kGuarded)];
bool g_installed[std::size(kGuarded)] = {};
int g_users = 0;
char g_copyBuffer[1 << 16];

// Copies all of `from` over the start of `to`, both from their first byte.
bool copyAll(int from, int to, long long& size)
{
    size = 0;
    for (;;) {
        const ssize_t got = ::pread(from, g_copyBuffer, sizeof g_copyBuffer, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!posix::writeAllAt(to, std::string_view(g_copyBuffer, static_cast<std::size_t>(got)), size))
            return false;
        size += got;
    }
}

// Puts the old bytes back over a file that was overwritten in place.
void restoreFromBackup(int fd, int backupFd, long long oldSize) noexcept
{
    // A file-size limit that stopped the new bytes must not stop the old ones.
    rlimit limit {};
    const bool limited = ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != limit.rlim_max;
    if (limited) {
        rlimit raised = limit;
        raised.rlim_cur = raised.rlim_max;
        ::setrlimit(RLIMIT_FSIZE, &raised);
    }
    long long copied = 0;
    copyAll(backupFd, fd, copied);
    ::ftruncate(fd, oldSize);
    ::fsync(fd);
    if (limited)
        ::setrlimit(RLIMIT_FSIZE, &limit);
}

void cleanUp(CleanUp& c) noexcept
{
    if (!c.active)
        return;
    c.active = 0;
    ::unlinkat(c.dirFd, c.tempBase, 0);
}

extern "C" void onGuardedSignal(int sig)
{
    const int savedErrno = errno;
    for (CleanUp& c : g_slots)
        cleanUp(c);
    // Then the signal does what it would have done without us: normally, end the process.
    for (std::size_t i = 0; i < std::size(kGuarded); ++i) {
        if (kGuarded[i] == sig) {
            ::sigaction(sig, &g_previous[i], nullptr);
            g_installed[i] = false;
        }
    }
    ::raise(sig);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    errno = savedErrno;
}

// Holds the guarded signals back while a slot and the file it describes change together.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kGuarded)
            sigaddset(&set, sig);
        ::sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_;
};

// Call with the signals held. A signal the program ignores, or handles itself, is left alone.
int takeSlot()
{
    int slot = -1;
    for (int i = 0; i < kSlots; ++i) {
        if (!g_slots[i].active) {
            slot = i;
            break;
        }
    }
    if (slot < 0)
        return -1;
    if (g_users++ == 0) {
        for (std::size_t i = 0; i < std::size(kGuarded); ++i) {
            struct sigaction now {};
            ::sigaction(kGuarded[i], nullptr, &now);
            g_installed[i] = !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL;
            if (g_installed[i]) {
                struct sigaction ours {};
                ours.sa_handler = onGuardedSignal;
                sigemptyset(&ours.sa_mask);
                for (int sig : kGuarded)
                    sigaddset(&ours.sa_mask, sig);
                g_previous[i] = now;
                ::sigaction(kGuarded[i], &ours, nullptr);
            }
        }
    }
    return slot;
}

// Call with the signals held.
void releaseSlot(int slot)
{
    if (slot < 0)
        return;
    g_slots[slot].active = 0;
    if (--g_users == 0) {
        for (std::size_t i = 0; i < std::size(kGuarded); ++i) {
            if (g_installed[i])
                ::sigaction(kGuarded[i], &g_previous[i], nullptr);
            g_installed[i] = false;
        }
    }
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string baseOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links to their end by their text, as the kernel would. False with errno
// set when the chain is too long or a link cannot be read.
bool followLinks(std::string& path)
{
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        if (hops == kMaxLinkHops) {
            errno = ELOOP;
            return false;
        }
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n;
        while ((n = ::readlink(path.c_str(), link.data(), link.size())) >= static_cast<ssize_t>(link.size()))
            link.resize(link.size() * 2);
        if (n < 0)
            return false;
        link.resize(static_cast<std::size_t>(n));
        if (link.empty()) {
            errno = ENOENT;
            return false;
        }
        if (link.front() == '/' || path.find('/') == std::string::npos)
            path = link;
        else
            path = path.substr(0, path.find_last_of('/') + 1) + link;
    }
}

std::string temporaryName(const std::string& base)
{
    static unsigned counter = 0;
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long v = (static_cast<unsigned long long>(::getpid()) << 32) ^
                           static_cast<unsigned long long>(now.tv_nsec) ^ (++counter * 0x9E3779B97F4A7C15ull);
    std::string suffix;
    for (int i = 0; i < 8; ++i, v /= 36)
        suffix += "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36];
    std::string name(1, '.');
    name.append(base, 0, 200);
    name += '.';
    name += suffix;
    return name;
}

// An unnamed file in the temporary folder: nothing of it can be left behind. -1 when there is
// none, for the caller to report the save's own failure: the user asked for this file.
int openBackup()
{
    try {
        return posix::openTemporaryFile();
    } catch (const ETemporaryFileError&) {
        return -1;
    }
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string saveTarget(const std::string& fileName)
{
    std::string path = fileName;
    return followLinks(path) ? path : fileName;
}

AtomicFileWriter::AtomicFileWriter(std::string fileName) : fileName_(std::move(fileName))
{
    if (fileName_.empty())
        throw EFCreateError(fileName_);
    std::string target = fileName_;
    if (!followLinks(target))
        throw EFCreateError(fileName_);
    base_ = baseOf(target);
    if (base_.empty())
        throw EFCreateError(fileName_);
    const std::string folder = folderOf(target);
    dirFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0)  // a folder that may be searched but not read still takes a file
        dirFd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0)
        fail();

    struct stat old {};
    const bool exists = ::fstatat(dirFd_, base_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    struct stat viaName {};
    const bool nameExists = ::stat(fileName_.c_str(), &viaName) == 0;
    if (nameExists && (!exists || !sameFile(old, viaName))) {
        // A link whose text leads elsewhere than the kernel goes (one in /proc): only the
        // name itself reaches the file, so it is written where it is.
        if (!S_ISREG(viaName.st_mode))
            fail();
        oldMode_ = viaName.st_mode & 07777;
        openInPlace(fileName_);
        return;
    }
    if (!exists) {
        openTemporary(nullptr);
        return;
    }
    if (!S_ISREG(old.st_mode))
        fail();  // a folder or a device is never replaced
    oldMode_ = old.st_mode & 07777;
    // A file the user may not write is not replaced either, as a direct write would not be.
    const int probe = ::openat(dirFd_, base_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (probe < 0)
        fail();
    ::close(probe);
    if (old.st_nlink == 1) {
        openTemporary(&old);
        if (fd_ >= 0)
            return;
    }
    openInPlace(target);
}

// Creates the temporary file beside the target. Leaves fd_ at -1, for the caller to write in
// place instead, when it could not have the old file's folder, owner or group.
void AtomicFileWriter::openTemporary(const struct stat* old)
{
    // A new file gets what the umask and the folder give any new file. A replacement starts
    // private and then takes the old one's owner, group and permissions.
    const mode_t createMode = old ? 0600 : 0666;
    int fd = -1;
    int err = 0;
    {
        SignalsHeld held;
        slot_ = takeSlot();
        if (slot_ < 0) {
            err = EBUSY;
        } else {
            for (int attempt = 0; attempt < 100; ++attempt) {
                tempBase_ = temporaryName(base_);
                fd = ::openat(dirFd_, tempBase_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              createMode);
                if (fd >= 0 || errno != EEXIST)
                    break;
            }
            err = errno;
            if (fd >= 0) {
                CleanUp& c = g_slots[slot_];
                c.dirFd = dirFd_;
                std::memcpy(c.tempBase, tempBase_.c_str(), tempBase_.size() + 1);
                c.active = 1;
            } else {
                releaseSlot(slot_);
                slot_ = -1;
                tempBase_.clear();
            }
        }
    }
    if (fd < 0) {
        if (old && (err == EACCES || err == EPERM))
            return;  // a folder the user cannot write: in place
        fail();
    }
    fd_ = fd;
    if (!old)
        return;
    struct stat now {};
    if (::fstat(fd_, &now) != 0)
        fail();
    if ((now.st_uid != old->st_uid || now.st_gid != old->st_gid) && ::fchown(fd_, old->st_uid, old->st_gid) != 0) {
        // An owner or group the user cannot give: keep them by writing in place.
        discard();
        done_ = false;
        return;
    }
    // Never set-ID bits: a saved text is no program that runs as its owner.
    if (::fchmod(fd_, old->st_mode & 0777) != 0)
        fail();
}

// The new bytes gather in the temporary folder first and go over the old ones only in commit(),
// so the file stays as it was while they are written (also when it is the input being read).
void AtomicFileWriter::openInPlace(const std::string& openName)
{
    inPlace_ = true;
    targetFd_ = ::open(openName.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (targetFd_ < 0)
        fail();
    struct stat st {};
    if (::fstat(targetFd_, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(targetFd_, F_SETFL, 0) != 0)
        fail();
    // Without the old bytes to put back a failure could lose them: do not start.
    oldFd_ = ::open(openName.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (oldFd_ < 0)
        fail();
    fd_ = openBackup();
    if (fd_ < 0)
        fail();
}

AtomicFileWriter::~AtomicFileWriter()
{
    discard();
    if (dirFd_ >= 0)
        ::close(dirFd_);
}

void AtomicFileWriter::discard() noexcept
{
    {
        SignalsHeld held;
        if (slot_ >= 0) {
            if (!done_)
                cleanUp(g_slots[slot_]);  // the old bytes back, or the temporary file gone
            releaseSlot(slot_);
            slot_ = -1;
        }
    }
    tempBase_.clear();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    for (int* fd : {&targetFd_, &oldFd_, &backupFd_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void AtomicFileWriter::fail()
{
    discard();
    if (dirFd_ >= 0) {
        ::close(dirFd_);
        dirFd_ = -1;
    }
    throw EFCreateError(fileName_);
}

void AtomicFileWriter::write(std::string_view bytes)
{
    if (fd_ < 0 || !posix::writeAll(fd_, bytes))
        fail();
    written_ += static_cast<long long>(bytes.size());
}

void AtomicFileWriter::commit()
{
    if (fd_ < 0 || done_)
        fail();
    if (inPlace_) {
        // A signal meanwhile waits until the file is whole again, with the old bytes or the new.
        SignalsHeld held;
        backupFd_ = openBackup();
        long long copied = 0;
        if (backupFd_ < 0 || !copyAll(oldFd_, backupFd_, oldSize_))
            fail();  // nothing touched yet
        const bool written = copyAll(fd_, targetFd_, copied) && copied == written_ &&
                             ::ftruncate(targetFd_, written_) == 0;
        if (written && (oldMode_ & 06000))
            ::fchmod(targetFd_, oldMode_ & 0777);  // where allowed; a write by anyone else clears them anyway
        if (!written || ::fsync(targetFd_) != 0) {
            restoreFromBackup(targetFd_, backupFd_, oldSize_);
            fail();
        }
        done_ = true;
        discard();
    } else {
        if (::fsync(fd_) != 0)
            fail();
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            fail();
        {
            SignalsHeld held;
            if (::renameat(dirFd_, tempBase_.c_str(), dirFd_, base_.c_str()) != 0) {
                // discard() below removes the temporary file
            } else {
                done_ = true;
                releaseSlot(slot_);
                slot_ = -1;
            }
        }
        if (!done_)
            fail();
        // The new name must survive a crash too, not only the new bytes.
        ::fsync(dirFd_);
        discard();
    }
    ::close(dirFd_);
    dirFd_ = -1;
}

}  // namespace szf
