#include "atomic_save.h"

#include "exceptions.h"
#include "posix_io.h"

#include <algorithm>
#include <dirent.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace szf {
namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel allows
constexpr long kProcMagic = 0x9fa0;

// The temporary file of one save under way, for a signal handler to remove. Written only with
// the guarded signals blocked, read only by the handler.
struct CleanUp {
    volatile sig_atomic_t active = 0;
    int dirFd = -1;
    char tempBase[256] = {};
};

constexpr int kSlots = 4;
CleanUp g_slots[kSlots];
// Every signal that can be caught and whose default ends the process.
int g_guarded[NSIG];
int g_guardedCount = 0;
struct sigaction g_previous[NSIG];
bool g_installed[NSIG] = {};
int g_users = 0;
char g_copyBuffer[1 << 16];

void listGuarded()
{
    if (g_guardedCount)
        return;
    const int fixed[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,
                         SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,   SIGXCPU, SIGXFSZ,
                         SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS,
#ifdef SIGSTKFLT
                         SIGSTKFLT,
#endif
    };
    for (int sig : fixed)
        g_guarded[g_guardedCount++] = sig;
    for (int sig = SIGRTMIN; sig <= SIGRTMAX && g_guardedCount < NSIG; ++sig)
        g_guarded[g_guardedCount++] = sig;
}

sigset_t guardedSet()
{
    listGuarded();
    sigset_t set;
    sigemptyset(&set);
    for (int i = 0; i < g_guardedCount; ++i)
        sigaddset(&set, g_guarded[i]);
    return set;
}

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
bool restoreFromBackup(int fd, int backupFd, long long oldSize) noexcept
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
    const bool ok = copyAll(backupFd, fd, copied) && copied == oldSize && ::ftruncate(fd, oldSize) == 0 &&
                    ::fsync(fd) == 0;
    if (limited)
        ::setrlimit(RLIMIT_FSIZE, &limit);
    return ok;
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
    ::sigaction(sig, &g_previous[sig], nullptr);
    g_installed[sig] = false;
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
        const sigset_t set = guardedSet();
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
        const sigset_t all = guardedSet();
        for (int i = 0; i < g_guardedCount; ++i) {
            const int sig = g_guarded[i];
            struct sigaction now {};
            ::sigaction(sig, nullptr, &now);
            g_installed[sig] = !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL;
            if (g_installed[sig]) {
                struct sigaction ours {};
                ours.sa_handler = onGuardedSignal;
                ours.sa_mask = all;
                g_previous[sig] = now;
                ::sigaction(sig, &ours, nullptr);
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
        for (int i = 0; i < g_guardedCount; ++i) {
            const int sig = g_guarded[i];
            if (g_installed[sig])
                ::sigaction(sig, &g_previous[sig], nullptr);
            g_installed[sig] = false;
        }
    }
}

// Call with the signals held. Creates a new file in dirFd under a fresh name and puts it in a
// cleanup slot, so that a signal ending the process removes it first; -1 with errno set, and no
// slot taken, where it cannot.
int createInSlot(int dirFd, const std::function<std::string()>& freshName, mode_t mode, int& slot, std::string& name)
{
    slot = takeSlot();
    if (slot < 0) {
        errno = EBUSY;
        return -1;
    }
    int fd = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = freshName();
        fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int err = errno;
        releaseSlot(slot);
        slot = -1;
        name.clear();
        errno = err;
        return -1;
    }
    CleanUp& c = g_slots[slot];
    c.dirFd = dirFd;
    std::memcpy(c.tempBase, name.c_str(), std::min(name.size() + 1, sizeof c.tempBase));
    c.active = 1;
    return fd;
}

void closeFd(int& fd) noexcept
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A folder on the way, never through a link. One that may be searched but not read still
// takes a file.
int openFolder(int at, const char* name)
{
    int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd;
}

// The rule of protected symbolic links: in a sticky folder anyone may write, a link is
// followed only when the follower or the folder's owner owns it, so nobody can plant one for
// another user to write through.
bool mayFollow(int folderFd, const struct stat& link)
{
    struct stat folder {};
    if (::fstat(folderFd, &folder) != 0)
        return false;
    if (!(folder.st_mode & S_ISVTX) || !(folder.st_mode & S_IWOTH))
        return true;
    return link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

bool onProc(int folderFd)
{
    struct statfs fs {};
    return ::fstatfs(folderFd, &fs) == 0 && fs.f_type == kProcMagic;
}

// Where a name leads: the folder, opened, and the last name in it, which is no link (or is one
// of /proc's, which only the kernel can follow). `shown` is the path of links followed, for
// the user.
struct Resolved {
    int dirFd = -1;
    std::string base;
    std::string shown;
    bool magic = false;
};

void split(const std::string& path, std::deque<std::string>& into)
{
    std::deque<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos)
            slash = path.size();
        std::string part = path.substr(at, slash - at);
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        at = slash + 1;
    }
    into.insert(into.begin(), parts.begin(), parts.end());
}

// False with errno set when the name leads nowhere a save may go.
bool resolve(const std::string& name, Resolved& r)
{
    if (name.empty() || name.back() == '/') {
        errno = EISDIR;
        return false;
    }
    std::deque<std::string> parts;
    split(name, parts);
    if (parts.empty() || parts.back() == "..") {
        errno = EISDIR;
        return false;
    }
    r.dirFd = openFolder(AT_FDCWD, name.front() == '/' ? "/" : ".");
    if (r.dirFd < 0)
        return false;
    std::string folderText = name.front() == '/' ? "/" : "";
    int hops = 0;
    while (!parts.empty()) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        const bool last = parts.empty();
        if (!last) {
            const int next = openFolder(r.dirFd, part.c_str());
            if (next >= 0) {
                closeFd(r.dirFd);
                r.dirFd = next;
                folderText += part + "/";
                continue;
            }
            if (errno != ELOOP && errno != ENOTDIR)
                return false;
        }
        struct stat st {};
        if (::fstatat(r.dirFd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (!last || errno != ENOENT)
                return false;
            st.st_mode = 0;  // nothing there yet
        }
        if (!S_ISLNK(st.st_mode)) {
            if (!last) {
                errno = ENOTDIR;
                return false;
            }
            r.base = part;
            r.shown = hops ? folderText + part : name;
            return true;
        }
        if (++hops > kMaxLinkHops) {
            errno = ELOOP;
            return false;
        }
        if (!mayFollow(r.dirFd, st)) {
            errno = EACCES;
            return false;
        }
        if (last && onProc(r.dirFd)) {
            // /proc/self/fd/1 and its kind name an open file, not a path: the kernel follows it.
            r.base = part;
            r.shown = folderText + part;
            r.magic = true;
            return true;
        }
        std::string text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n;
        while ((n = ::readlinkat(r.dirFd, part.c_str(), text.data(), text.size())) >= static_cast<ssize_t>(text.size()))
            text.resize(text.size() * 2);
        if (n < 0)
            return false;
        text.resize(static_cast<std::size_t>(n));
        if (text.empty()) {
            errno = ENOENT;
            return false;
        }
        if (last && (text.back() == '/' || text == "." || text == ".." || text.ends_with("/..") ||
                     text.ends_with("/."))) {
            errno = EISDIR;
            return false;
        }
        if (text.front() == '/') {
            const int root = openFolder(AT_FDCWD, "/");
            if (root < 0)
                return false;
            closeFd(r.dirFd);
            r.dirFd = root;
            folderText = "/";
        }
        split(text, parts);
    }
    errno = EISDIR;
    return false;
}

constexpr char kBackupEnding[] = ".bak";
constexpr char kPartEnding[] = ".part";

std::string temporaryName(const std::string& base, const char* ending)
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
    name += ending;
    return name;
}

// An unnamed file in the temporary folder: nothing of it can be left behind. -1 when there is
// none, for the caller to report the save's own failure: the user asked for this file.
int openGatherFile()
{
    try {
        return posix::openTemporaryFile();
    } catch (const ETemporaryFileError&) {
        return -1;
    }
}

// Capabilities are no more kept than set-ID bits: a saved text is no program.
bool keptAttribute(const char* name)
{
    return std::strcmp(name, "security.capability") != 0;
}

// Gives `to` every extended attribute of `from` (the access ACL among them). False when one
// cannot be read or set: the replacement would lose it.
bool copyAttributes(int from, int to)
{
    std::vector<char> names(1024);
    ssize_t listed;
    while ((listed = ::flistxattr(from, names.data(), names.size())) < 0 && errno == ERANGE)
        names.resize(names.size() * 4);
    if (listed < 0)
        return errno == ENOTSUP;  // none to lose
    std::vector<char> value(1024);
    for (ssize_t at = 0; at < listed; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
        const char* name = names.data() + at;
        if (!keptAttribute(name))
            continue;
        ssize_t size;
        while ((size = ::fgetxattr(from, name, value.data(), value.size())) < 0 && errno == ERANGE) {
            const ssize_t need = ::fgetxattr(from, name, nullptr, 0);
            if (need < 0)
                return false;
            value.resize(static_cast<std::size_t>(need) + 1024);
        }
        if (size < 0 || ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0) != 0)
            return false;
    }
    return true;
}

// A new file takes its folder's default ACL; a replacement must carry the old file's ACL and
// nothing more, so one the old file never had goes, and the mode is the old one again.
bool dropAclItNeverHad(int from, int to, mode_t mode)
{
    static const char kAccess[] = "system.posix_acl_access";
    if (::fgetxattr(from, kAccess, nullptr, 0) >= 0 || (errno != ENODATA && errno != ENOTSUP))
        return true;
    if (::fgetxattr(to, kAccess, nullptr, 0) < 0)
        return errno == ENODATA || errno == ENOTSUP;
    return ::fremovexattr(to, kAccess) == 0 && ::fchmod(to, mode) == 0;
}

}  // namespace

SaveTarget findSaveTarget(const std::string& fileName)
{
    SaveTarget t{fileName, {}};
    Resolved r;
    if (!resolve(fileName, r)) {
        closeFd(r.dirFd);
        return t;
    }
    struct stat st {};
    if (r.magic) {
        if (::fstatat(r.dirFd, r.base.c_str(), &st, 0) == 0)
            t.file = {true, st.st_dev, st.st_ino};
    } else {
        t.path = r.shown;
        if (::fstatat(r.dirFd, r.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            t.file = {true, st.st_dev, st.st_ino};
    }
    closeFd(r.dirFd);
    return t;
}

std::vector<std::string> leftBackups(const std::string& fileName)
{
    std::vector<std::string> found;
    const std::string target = findSaveTarget(fileName).path;
    const std::size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty())
        return found;
    const std::string front = "." + base.substr(0, 200) + ".";
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return found;
    DIR* listing = ::fdopendir(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    std::vector<std::string> names;
    if (listing) {
        while (const dirent* e = ::readdir(listing)) {
            const std::string_view n = e->d_name;
            if (!n.starts_with(front) || n.size() < front.size() + 8)
                continue;
            const std::string_view rest = n.substr(front.size() + 8);
            const bool whole = rest == kBackupEnding;
            if ((whole || rest == std::string(kBackupEnding) + kPartEnding) &&
                n.substr(front.size(), 8).find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz") ==
                    std::string_view::npos)
                names.emplace_back(n);
        }
        ::closedir(listing);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat st {};
        // Only the user's own, and only one no running save holds.
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (name.ends_with(kPartEnding))
                ::unlinkat(dirFd, name.c_str(), 0);
            else
                found.push_back(folder == "/" ? "/" + name : folder + "/" + name);
        }
        if (fd >= 0)
            ::close(fd);
    }
    ::close(dirFd);
    return found;
}

GuardedTemporaryFile::GuardedTemporaryFile(const std::string& folder, const std::string& prefix)
{
    dirFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0)
        throw ETemporaryFileError(ioCodeFromErrno(errno, folder), folder);
    int fd = -1;
    int err = 0;
    {
        SignalsHeld held;
        // temporaryName() gives ".BASE.XXXXXXXX"; this one is meant to be seen.
        fd = createInSlot(dirFd_, [&prefix] { return prefix + temporaryName("", "").substr(2); }, 0600, slot_, base_);
        err = errno;
    }
    if (fd < 0) {
        closeFd(dirFd_);
        throw ETemporaryFileError(ioCodeFromErrno(err, folder), folder);
    }
    ::close(fd);
    name_ = folder + "/" + base_;
}

GuardedTemporaryFile::~GuardedTemporaryFile()
{
    SignalsHeld held;
    if (slot_ >= 0) {
        cleanUp(g_slots[slot_]);
        releaseSlot(slot_);
    }
    closeFd(dirFd_);
}

AtomicFileWriter::AtomicFileWriter(std::string fileName, SaveOptions options) : fileName_(std::move(fileName))
{
    Resolved r;
    if (!resolve(fileName_, r)) {
        closeFd(r.dirFd);
        throw EFCreateError(fileName_);
    }
    dirFd_ = r.dirFd;
    base_ = r.base;
    const auto expected = [&](const struct stat* st) {
        if (!options.expected)
            return true;
        const FileIdentity now = st ? FileIdentity{true, st->st_dev, st->st_ino} : FileIdentity{};
        return now == *options.expected;
    };

    struct stat old {};
    if (r.magic) {
        // Only the kernel reaches what such a link names, so it is opened once and written where it is.
        targetFd_ = ::openat(dirFd_, base_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (targetFd_ < 0 || ::fstat(targetFd_, &old) != 0)
            fail();
        if (!expected(&old))
            changed();
        if (options.writeDevices && (S_ISCHR(old.st_mode) || S_ISFIFO(old.st_mode))) {
            if (::fcntl(targetFd_, F_SETFL, 0) != 0)
                fail();
            direct_ = true;
            std::swap(fd_, targetFd_);
            return;
        }
        if (!S_ISREG(old.st_mode))
            fail();
        oldMode_ = old.st_mode & 07777;
        openInPlace();
        return;
    }

    const bool exists = ::fstatat(dirFd_, base_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        fail();
    if (!expected(exists ? &old : nullptr))
        changed();
    if (!exists) {
        openTemporary(nullptr);
        return;
    }
    if (options.writeDevices && (S_ISCHR(old.st_mode) || S_ISFIFO(old.st_mode))) {
        // As a shell redirection would: a FIFO waits for its reader.
        fd_ = ::openat(dirFd_, base_.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        struct stat now {};
        if (fd_ < 0 || ::fstat(fd_, &now) != 0 || !sameFile(now, old))
            fail();
        direct_ = true;
        return;
    }
    if (!S_ISREG(old.st_mode))
        fail();  // a folder or a device is never replaced
    oldMode_ = old.st_mode & 07777;
    // A file the user may not write is not replaced either, as a direct write would not be.
    // Held from here on, so what is written is what was looked at.
    targetFd_ = ::openat(dirFd_, base_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (targetFd_ < 0)
        fail();
    struct stat held {};
    if (::fstat(targetFd_, &held) != 0)
        fail();
    if (!sameFile(held, old)) {
        if (options.expected)
            changed();
        fail();
    }
    if (old.st_nlink == 1) {
        openTemporary(&old);
        if (fd_ >= 0)
            return;
    }
    openInPlace();
}

// Creates the temporary file beside the target. Leaves fd_ at -1, for the caller to write in
// place instead, when it could not have the old file's folder, owner, group or attributes.
void AtomicFileWriter::openTemporary(const struct stat* old)
{
    // A new file gets what the umask and the folder give any new file. A replacement starts
    // private and then takes the old one's owner, group and permissions.
    const mode_t createMode = old ? 0600 : 0666;
    int fd = -1;
    int err = 0;
    {
        SignalsHeld held;
        fd = createInSlot(dirFd_, [this] { return temporaryName(base_, ""); }, createMode, slot_, tempBase_);
        err = errno;
    }
    if (fd < 0) {
        if (old && (err == EACCES || err == EPERM || err == EROFS))
            return;  // a folder the user cannot write: in place
        errno = err;
        fail();
    }
    fd_ = fd;
    if (!old)
        return;
    const auto inPlaceAfterAll = [this] {
        const int target = targetFd_;
        targetFd_ = -1;  // kept for writing in place
        discard();
        targetFd_ = target;
        done_ = false;
    };
    struct stat now {};
    if (::fstat(fd_, &now) != 0)
        fail();
    if ((now.st_uid != old->st_uid || now.st_gid != old->st_gid) && ::fchown(fd_, old->st_uid, old->st_gid) != 0) {
        // An owner or group the user cannot give: keep them by writing in place.
        inPlaceAfterAll();
        return;
    }
    // Never set-ID bits: a saved text is no program that runs as its owner. The ACL comes after
    // the mode, so its mask stays what it was.
    if (::fchmod(fd_, old->st_mode & 0777) != 0)
        fail();
    if (!copyAttributes(targetFd_, fd_) || !dropAclItNeverHad(targetFd_, fd_, old->st_mode & 0777))
        inPlaceAfterAll();
}

// The new bytes gather in the temporary folder first and go over the old ones only in commit(),
// so the file stays as it was while they are written (also when it is the input being read).
void AtomicFileWriter::openInPlace()
{
    inPlace_ = true;
    struct stat st {};
    if (::fstat(targetFd_, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(targetFd_, F_SETFL, 0) != 0)
        fail();
    // Without the old bytes to put back a failure could lose them: do not start. Reopened through
    // the descriptor held, not by name again.
    const std::string self = "/proc/self/fd/" + std::to_string(targetFd_);
    oldFd_ = ::open(self.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat reading {};
    if (oldFd_ < 0 || ::fstat(oldFd_, &reading) != 0 || !sameFile(reading, st))
        fail();
    fd_ = openGatherFile();
    if (fd_ < 0)
        fail();
}

AtomicFileWriter::~AtomicFileWriter()
{
    discard();
    closeFd(dirFd_);
}

void AtomicFileWriter::discard() noexcept
{
    {
        SignalsHeld held;
        if (slot_ >= 0) {
            if (!done_)
                cleanUp(g_slots[slot_]);  // the temporary file gone
            releaseSlot(slot_);
            slot_ = -1;
        }
        if (backupFd_ >= 0 && !keepBackup_)
            ::unlinkat(backupDirFd_, backupBase_.c_str(), 0);
        closeFd(backupFd_);
        closeFd(backupDirFd_);
        backupBase_.clear();
    }
    tempBase_.clear();
    closeFd(fd_);
    closeFd(targetFd_);
    closeFd(oldFd_);
}

void AtomicFileWriter::fail()
{
    discard();
    closeFd(dirFd_);
    throw EFCreateError(fileName_);
}

void AtomicFileWriter::failWriting(int error)
{
    discard();
    closeFd(dirFd_);
    throw EFWriteError(fileName_, error ? error : EIO);
}

void AtomicFileWriter::changed()
{
    discard();
    closeFd(dirFd_);
    throw ESaveTargetChanged(fileName_);
}

void AtomicFileWriter::write(std::string_view bytes)
{
    if (fd_ < 0)
        fail();
    if (!posix::writeAll(fd_, bytes))
        failWriting(errno);
    written_ += static_cast<long long>(bytes.size());
}

// A named file for the old bytes, private to the user, in the given folder. Until they are all
// in it and on disk it is named as a part, so that a kill meanwhile leaves nothing that looks
// whole. It stays locked while the save runs: a lock that can be had marks one left behind.
bool AtomicFileWriter::openBackupFile(int dirFd)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        backupBase_ = temporaryName(base_, kBackupEnding) + kPartEnding;
        backupFd_ = ::openat(dirFd, backupBase_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (backupFd_ >= 0 || errno != EEXIST)
            break;
    }
    if (backupFd_ < 0) {
        backupBase_.clear();
        return false;
    }
    backupDirFd_ = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (backupDirFd_ < 0 || ::flock(backupFd_, LOCK_EX | LOCK_NB) != 0) {
        ::unlinkat(dirFd, backupBase_.c_str(), 0);
        closeFd(backupFd_);
        closeFd(backupDirFd_);
        backupBase_.clear();
        return false;
    }
    return true;
}

// The part is whole and on disk: from now on its name says so.
bool AtomicFileWriter::backupIsWhole()
{
    const std::string whole = backupBase_.substr(0, backupBase_.size() - std::strlen(kPartEnding));
    if (::renameat(backupDirFd_, backupBase_.c_str(), backupDirFd_, whole.c_str()) != 0)
        return false;
    backupBase_ = whole;
    return ::fsync(backupDirFd_) == 0 || errno == EBADF || errno == EINVAL;
}

void AtomicFileWriter::commitInPlace()
{
    // A signal meanwhile waits until the file is whole again, with the old bytes or the new.
    SignalsHeld held;
    if (!openBackupFile(dirFd_)) {
        const std::string folder = posix::temporaryFolder();
        const int temporary = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool opened = temporary >= 0 && openBackupFile(temporary);
        if (temporary >= 0)
            ::close(temporary);
        if (!opened)
            fail();
    }
    // The backup must be on disk, under its name, before the first old byte is overwritten.
    if (!copyAll(oldFd_, backupFd_, oldSize_) || ::fsync(backupFd_) != 0 || !backupIsWhole())
        failWriting(errno);  // nothing touched yet
    keepBackup_ = true;
    long long copied = 0;
    const bool written = copyAll(fd_, targetFd_, copied) && copied == written_ &&
                         ::ftruncate(targetFd_, written_) == 0;
    if (written && (oldMode_ & 06000))
        ::fchmod(targetFd_, oldMode_ & 0777);  // where allowed; a write by anyone else clears them anyway
    if (!written || ::fsync(targetFd_) != 0) {
        const int error = errno;
        keepBackup_ = !restoreFromBackup(targetFd_, backupFd_, oldSize_);
        failWriting(error);
    }
    keepBackup_ = false;
    done_ = true;
    discard();
}

void AtomicFileWriter::commit()
{
    if (fd_ < 0 || done_)
        fail();
    if (direct_) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR)
            fail();
        done_ = true;
    } else if (inPlace_) {
        commitInPlace();
    } else {
        if (::fsync(fd_) != 0)
            failWriting(errno);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            failWriting(errno);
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
    closeFd(dirFd_);
}

}  // namespace szf
