#include "platform/atomic_save.h"
#include "platform/exceptions.h"
#include "platform/whole_text.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <fcntl.h>
#include <sys/file.h>
#include <grp.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Every fsync of the saves below, with what the folder held under the target's name just then.
struct Synced {
    bool folder;
    ino_t inode;
    std::string targetThen;
};
std::vector<Synced>* syncs = nullptr;
std::string syncTarget;
}  // namespace

// A crash at a chosen point: once this many bytes went to this inode by pwrite, SIGKILL.
ino_t killInode = 0;
long long killAfter = -1;
long long killWritten = 0;

extern "C" ssize_t __real_pwrite(int fd, const void* buf, size_t n, off_t offset);
// A file whose name ends so (a backup still being written) counts instead of killInode.
const char* killNameEnding = nullptr;

bool killTarget(int fd)
{
    if (killNameEnding) {
        char name[4096];
        const ssize_t len = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, sizeof name - 1);
        return len > 0 && std::string_view(name, static_cast<std::size_t>(len)).ends_with(killNameEnding);
    }
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_ino == killInode;
}

extern "C" ssize_t __wrap_pwrite(int fd, const void* buf, size_t n, off_t offset)
{
    if (killAfter >= 0) {
        if (killTarget(fd)) {
            if (killWritten >= killAfter)
                ::kill(::getpid(), SIGKILL);
            n = std::min<size_t>(n, 4096);  // small steps, so the kill lands part-way
            killWritten += static_cast<long long>(n);
        }
    }
    return __real_pwrite(fd, buf, n, offset);
}

// core_tests links with --wrap=fsync, so every fsync a save makes comes here first.
extern "C" int __real_fsync(int fd);
extern "C" int __wrap_fsync(int fd)
{
    if (syncs) {
        struct stat st {};
        ::fstat(fd, &st);
        std::ifstream in(syncTarget, std::ios::binary);
        std::stringstream now;
        now << in.rdbuf();
        syncs->push_back({S_ISDIR(st.st_mode), st.st_ino, now.str()});
    }
    return __real_fsync(fd);
}

namespace {

using AtomicSave = TempDir;

TEST_F(AtomicSave, WritesExactBytesAndReplaces)
{
    const std::string bytes("a\r\n\0\xE1\r\n", 7);
    const auto p = write("out.txt", "old contents that are longer");
    szf::saveWholeText(p, bytes);
    EXPECT_EQ(read(p), bytes);
    szf::saveWholeText(p, "");
    EXPECT_EQ(read(p), "");
    EXPECT_EQ(entries(), std::vector<std::string>{"out.txt"});  // no temporary file left
}

TEST_F(AtomicSave, SyncsTheFolderOnceTheNewNameIsInIt)
{
    // A crash right after a save must not bring the old name back: the folder is synced after
    // the rename, for a new file and for a replaced one.
    struct stat folder {};
    ASSERT_EQ(::stat(dir.c_str(), &folder), 0);
    for (const bool replacing : {false, true}) {
        const auto target = path("synced.txt");
        if (replacing)
            write("synced.txt", "old");
        std::vector<Synced> seen;
        syncTarget = target;
        syncs = &seen;
        szf::saveWholeText(target, "new bytes");
        syncs = nullptr;
        const bool folderSyncedAfter = std::any_of(seen.begin(), seen.end(), [&](const Synced& s) {
            return s.folder && s.inode == folder.st_ino && s.targetThen == "new bytes";
        });
        EXPECT_TRUE(folderSyncedAfter) << (replacing ? "replacing" : "new file");
        EXPECT_EQ(read(target), "new bytes");
        fs::remove(target);
    }
}

TEST_F(AtomicSave, KeepsTheModeOfTheFileItReplaces)
{
    const auto p = write("ro.txt", "x");
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    szf::saveWholeText(p, "y");
    EXPECT_EQ(fs::status(p).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // A new file gets what the umask leaves, and the umask stays as it was.
    const mode_t before = ::umask(027);
    szf::saveWholeText(path("new.txt"), "z");
    EXPECT_EQ(::umask(before), mode_t(027));
    EXPECT_EQ(fs::status(path("new.txt")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(AtomicSave, FailureLeavesTheOldFileAlone)
{
    fs::create_directory(dir / "folder");
    const auto old = write("keep.txt", "precious");
    fs::create_symlink("loop.txt", dir / "loop.txt");
    fs::create_symlink("/dev/null", dir / "device.txt");
    const std::string targets[] = {path("missing-folder/x.txt"), path("folder"), old + "/x.txt", "",
                                   path("loop.txt"), path("device.txt")};
    for (const auto& target : targets) {
        try {
            szf::saveWholeText(target, "new");
            FAIL() << target;
        } catch (const szf::EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to create file \"" + target + "\"");
        }
    }
    EXPECT_EQ(read(old), "precious");
    EXPECT_EQ(entries(), (std::vector<std::string>{"device.txt", "folder", "keep.txt", "loop.txt"}));
}

// A write that fails part-way (a file size limit here, as a full disk or a quota would) keeps
// the old bytes and says that writing failed and why, on each way a save can go.
TEST_F(AtomicSave, WriteFailingPartWaySaysWhyAndKeepsTheOldFile)
{
    struct Case {
        const char* name;
        bool hardLinked;  // written in place
        bool exists;
    };
    const Case cases[] = {{"replaced by a rename", false, true}, {"written in place", true, true}, {"new file", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string old = path("keep.txt");
        if (c.exists)
            write("keep.txt", "precious");
        if (c.hardLinked)
            fs::create_hard_link(old, dir / "other.txt");
        const std::vector<std::string> before = entries();
        const std::string expected = "Unable to write file \"" + old + "\": File too large";
        // In a child, so the limit touches no other test; SIGXFSZ ignored, as the programs do.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            try {
                szf::saveWholeText(old, std::string(1 << 20, 'x'));
            } catch (const szf::EFWriteError& e) {
                ::_exit(e.what() == expected && e.errorCode() == EFBIG ? 0 : 3);
            } catch (const szf::EFCreateError&) {
                ::_exit(2);
            } catch (...) {
                ::_exit(4);
            }
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "1: the save succeeded, 2: reported as a create failure, 3: other words, 4: wrong class";
        if (c.exists) {
            EXPECT_EQ(read(old), "precious");
        }
        EXPECT_EQ(entries(), before);
    }
}

// ---------------------------------------------------------------------------------------------
// Saving over what a user may have: links, other owners, protected files, and being stopped.

enum class User { Root, Nobody };
enum class Fixture {
    Link,            // link.txt -> sub/target.txt
    DanglingLink,    // link.txt -> sub/target.txt, which does not exist yet
    HardLink,        // target.txt and other.txt are one file
    OtherOwner,      // target.txt belongs to someone else (nobody for root, root for nobody), 0666
    Group,           // target.txt belongs to the user and to group "users"
    ReadOnlyFolder,  // target.txt, the user's, in a folder nobody may write
    ReadOnlyFile,    // target.txt, the user's, mode 0444
    SetId,           // target.txt, the user's, mode 06755
    NewFile,         // target.txt does not exist
};
enum class Outcome { Saved, Refused, Killed };

struct SaveCase {
    const char* name;
    User user;
    Fixture fixture;
    int signal;  // sent part-way through the write; 0: none
    Outcome outcome;
    // For SIGXFSZ: the file-size limit comes once all is written, just before the commit.
    bool limitAtCommit = false;
};

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr gid_t kUsers = 100;  // Debian's group "users"

const SaveCase kSaveCases[] = {
    {"link, root", User::Root, Fixture::Link, 0, Outcome::Saved},
    {"link, nobody", User::Nobody, Fixture::Link, 0, Outcome::Saved},
    {"dangling link, root", User::Root, Fixture::DanglingLink, 0, Outcome::Saved},
    {"dangling link, nobody", User::Nobody, Fixture::DanglingLink, 0, Outcome::Saved},
    {"hard link, root", User::Root, Fixture::HardLink, 0, Outcome::Saved},
    {"hard link, nobody", User::Nobody, Fixture::HardLink, 0, Outcome::Saved},
    {"other owner, root", User::Root, Fixture::OtherOwner, 0, Outcome::Saved},
    {"other owner, nobody", User::Nobody, Fixture::OtherOwner, 0, Outcome::Saved},
    {"group, root", User::Root, Fixture::Group, 0, Outcome::Saved},
    {"group, nobody", User::Nobody, Fixture::Group, 0, Outcome::Saved},
    {"read-only folder, root", User::Root, Fixture::ReadOnlyFolder, 0, Outcome::Saved},
    {"read-only folder, nobody", User::Nobody, Fixture::ReadOnlyFolder, 0, Outcome::Saved},
    {"0444, root", User::Root, Fixture::ReadOnlyFile, 0, Outcome::Saved},
    {"0444, nobody", User::Nobody, Fixture::ReadOnlyFile, 0, Outcome::Refused},
    {"set-id bits, root", User::Root, Fixture::SetId, 0, Outcome::Saved},
    {"set-id bits, nobody", User::Nobody, Fixture::SetId, 0, Outcome::Saved},
    {"SIGINT part-way, root", User::Root, Fixture::Group, SIGINT, Outcome::Killed},
    {"SIGTERM part-way, nobody", User::Nobody, Fixture::Group, SIGTERM, Outcome::Killed},
    {"SIGHUP part-way, new file, root", User::Root, Fixture::NewFile, SIGHUP, Outcome::Killed},
    {"file-size limit part-way, nobody", User::Nobody, Fixture::Group, SIGXFSZ, Outcome::Killed},
    // Every other signal whose default ends the process, beside the new file.
    {"SIGQUIT part-way, root", User::Root, Fixture::Group, SIGQUIT, Outcome::Killed},
    {"SIGALRM part-way, nobody", User::Nobody, Fixture::Group, SIGALRM, Outcome::Killed},
    {"SIGUSR1 part-way, root", User::Root, Fixture::NewFile, SIGUSR1, Outcome::Killed},
    {"SIGUSR2 part-way, nobody", User::Nobody, Fixture::NewFile, SIGUSR2, Outcome::Killed},
    {"SIGXCPU part-way, root", User::Root, Fixture::Group, SIGXCPU, Outcome::Killed},
    {"SIGPROF part-way, nobody", User::Nobody, Fixture::Group, SIGPROF, Outcome::Killed},
    {"SIGVTALRM part-way, root", User::Root, Fixture::Group, SIGVTALRM, Outcome::Killed},
    {"SIGPIPE part-way, nobody", User::Nobody, Fixture::NewFile, SIGPIPE, Outcome::Killed},
    {"SIGPOLL part-way, root", User::Root, Fixture::Group, SIGPOLL, Outcome::Killed},
    {"SIGSYS part-way, nobody", User::Nobody, Fixture::Group, SIGSYS, Outcome::Killed},
    {"real-time signal part-way, root", User::Root, Fixture::NewFile, SIGRTMIN + 2, Outcome::Killed},
    {"SIGTERM part-way in place, root", User::Root, Fixture::HardLink, SIGTERM, Outcome::Killed},
    {"SIGINT part-way in place, nobody", User::Nobody, Fixture::ReadOnlyFolder, SIGINT, Outcome::Killed},
    {"file-size limit at commit, in place, nobody", User::Nobody, Fixture::OtherOwner, SIGXFSZ, Outcome::Killed,
     true},
    // With the signal ignored the write fails instead, and the save with it.
    {"file-size limit ignored, at commit, in place, root", User::Root, Fixture::HardLink, SIGXFSZ,
     Outcome::Refused, true},
    {"file-size limit ignored, nobody", User::Nobody, Fixture::SetId, SIGXFSZ, Outcome::Refused},
};

class SaveCases : public TempDir {
protected:
    static constexpr int kSaved = 0, kRefused = 3;

    // Runs the save in a child, as the case's user; returns the child's wait status.
    static int saveAs(const SaveCase& c, const std::string& name, const std::string& bytes)
    {
        const pid_t child = ::fork();
        if (child != 0) {
            int status = -1;
            ::waitpid(child, &status, 0);
            return status;
        }
        const rlimit noCore{0, 0};  // SIGQUIT and SIGSYS would dump one
        ::setrlimit(RLIMIT_CORE, &noCore);
        if (c.user == User::Nobody && ::geteuid() == 0) {
            const gid_t groups[] = {kUsers};
            if (::setgroups(1, groups) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)
                ::_exit(10);
        }
        try {
            if (c.signal == 0) {
                szf::saveWholeText(name, bytes);
                ::_exit(kSaved);
            }
            if (c.signal == SIGXFSZ && c.outcome == Outcome::Refused)
                std::signal(SIGXFSZ, SIG_IGN);
            // A write past the limit raises the signal, which by default ends the process.
            const auto limitFileSize = [] {
                rlimit limit {};
                ::getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = 4096;
                ::setrlimit(RLIMIT_FSIZE, &limit);
            };
            szf::AtomicFileWriter out(name);
            if (c.signal == SIGXFSZ && !c.limitAtCommit)
                limitFileSize();
            out.write(bytes.substr(0, bytes.size() / 2));
            if (c.signal != SIGXFSZ)
                ::kill(::getpid(), c.signal);
            out.write(bytes.substr(bytes.size() / 2));
            if (c.signal == SIGXFSZ && c.limitAtCommit)
                limitFileSize();
            else if (c.signal == SIGXFSZ)
                ::_exit(13);  // the limit should have stopped the write
            out.commit();
            ::_exit(kSaved);
        } catch (const szf::EFCreateError& e) {
            // Past the limit the file was made and its writing failed, and the words say so.
            const std::string words = c.signal == SIGXFSZ ? "Unable to write file \"" + name + "\": File too large"
                                                          : "Unable to create file \"" + name + "\"";
            ::_exit(std::string(e.what()) == words ? kRefused : 11);
        } catch (...) {
            ::_exit(12);
        }
    }

    static std::vector<std::string> listing(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(SaveCases, KeepWhatTheOldFileHad)
{
    const bool root = ::geteuid() == 0;
    const uid_t me = ::geteuid();
    const std::string oldBytes = "old text\r\n";
    std::string newBytes;
    for (int i = 0; i < 20000; ++i)
        newBytes += "row " + std::to_string(i) + "\r\n";
    // Which of the two a file holds, short enough to read in a failure.
    const auto holds = [&](const std::string& file) -> std::string {
        const std::string bytes = read(file);
        if (bytes == newBytes)
            return "new";
        if (bytes == oldBytes)
            return "old";
        return std::to_string(bytes.size()) + " other bytes";
    };

    for (const SaveCase& c : kSaveCases) {
        SCOPED_TRACE(c.name);
        if (!root && c.user == User::Root)
            continue;  // an ordinary user plays the unprivileged part only
        const uid_t user = c.user == User::Nobody && root ? kNobody : me;
        const gid_t group = c.user == User::Nobody && root ? kNogroup : ::getegid();

        const std::string folder = path("case");
        fs::remove_all(folder);
        fs::create_directories(folder + "/sub");
        ::chmod(dir.c_str(), 0755);
        ::chmod(folder.c_str(), 0777);
        ::chmod((folder + "/sub").c_str(), 0777);
        const std::string target = folder + (c.fixture == Fixture::Link || c.fixture == Fixture::DanglingLink
                                                  ? "/sub/target.txt"
                                                  : "/target.txt");
        std::string name = target;
        uid_t owner = user;
        gid_t ownerGroup = group;
        mode_t mode = 0644;
        switch (c.fixture) {
        case Fixture::Link:
        case Fixture::DanglingLink:
            name = folder + "/link.txt";
            ASSERT_EQ(::symlink("sub/target.txt", name.c_str()), 0);
            break;
        case Fixture::HardLink:
            break;
        case Fixture::OtherOwner:
            if (!root)
                continue;  // giving a file to another owner needs root
            owner = c.user == User::Root ? kNobody : 0;
            ownerGroup = c.user == User::Root ? kNogroup : 0;
            mode = c.user == User::Root ? 0640 : 0666;
            break;
        case Fixture::Group:
            if (!root)
                continue;  // a group of its own for the file needs root
            ownerGroup = kUsers;
            mode = 0664;
            break;
        case Fixture::ReadOnlyFolder:
        case Fixture::NewFile:
            break;
        case Fixture::ReadOnlyFile:
            mode = 0444;
            break;
        case Fixture::SetId:
            mode = 06755;
            break;
        }
        if (c.fixture != Fixture::DanglingLink && c.fixture != Fixture::NewFile) {
            write(fs::relative(target, dir).string(), oldBytes);
            ASSERT_EQ(::chown(target.c_str(), owner, ownerGroup), 0);
            ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        }
        if (c.fixture == Fixture::HardLink) {
            ASSERT_EQ(::link(target.c_str(), (folder + "/other.txt").c_str()), 0);
        }
        if (c.fixture == Fixture::ReadOnlyFolder)
            ::chmod(folder.c_str(), 0555);
        auto before = listing(folder);
        auto subBefore = listing(folder + "/sub");

        const int status = saveAs(c, name, newBytes);

        ::chmod(folder.c_str(), 0777);
        switch (c.outcome) {
        case Outcome::Saved:
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kSaved) << "wait status " << status;
            break;
        case Outcome::Refused:
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kRefused) << "wait status " << status;
            break;
        case Outcome::Killed:
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "wait status " << status;
            break;
        }
        const bool saved = c.outcome == Outcome::Saved;
        const bool existed = c.fixture != Fixture::DanglingLink && c.fixture != Fixture::NewFile;

        // The file named got the new bytes, or keeps the old ones; a link stays a link.
        if (saved || existed) {
            EXPECT_EQ(holds(target), saved ? "new" : "old");
        } else {
            EXPECT_FALSE(fs::exists(target));
        }
        if (name != target) {
            EXPECT_TRUE(fs::is_symlink(name));
        }
        if (c.fixture == Fixture::HardLink) {
            EXPECT_EQ(holds(folder + "/other.txt"), holds(target));
            EXPECT_EQ(fs::hard_link_count(target), 2u);
        }
        // No temporary file stays, beside the link or beside its target.
        if (saved && !existed) {
            auto& grown = target.find("/sub/") != std::string::npos ? subBefore : before;
            grown.push_back("target.txt");
            std::sort(grown.begin(), grown.end());
        }
        EXPECT_EQ(listing(folder), before);
        EXPECT_EQ(listing(folder + "/sub"), subBefore);

        // Owner, group and permission bits as they were; set-ID bits never survive a save.
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0 && existed) {
            EXPECT_EQ(st.st_uid, owner);
            EXPECT_EQ(st.st_gid, ownerGroup);
            EXPECT_EQ(st.st_mode & 07777, saved ? (mode & 0777) : mode);
        } else if (saved) {
            EXPECT_EQ(st.st_uid, user);
        }
    }
}

}  // namespace

namespace {

// Runs `body` in a child, as nobody where root may become nobody (else as the user running
// the tests); the child's wait status. Exit 10: the user could not be switched.
template <class Body>
int asUser(User user, Body body)
{
    const pid_t child = ::fork();
    if (child != 0) {
        int status = -1;
        ::waitpid(child, &status, 0);
        return status;
    }
    if (user == User::Nobody && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0))
        ::_exit(10);
    try {
        ::_exit(body());
    } catch (const szf::EFCreateError&) {
        ::_exit(3);
    } catch (...) {
        ::_exit(12);
    }
}

std::string shell(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        char buf[512];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

std::string attribute(const std::string& file, const char* name)
{
    char value[256];
    const ssize_t n = ::getxattr(file.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(n));
}

// ---------------------------------------------------------------------------------------------
// A replacement has the ACL and attributes of the file it replaces, however it is saved.

enum class Saver { WholeText, Writer, CommandLine };
struct AclCase {
    const char* name;
    Saver saver;
    bool hardLink;  // written in place, where nothing needs copying
};

void PrintTo(const AclCase& c, std::ostream* os) { *os << c.name; }

class KeepsAcl : public TempDir, public testing::WithParamInterface<AclCase> {};

TEST_P(KeepsAcl, AndExtendedAttributes)
{
    const AclCase& c = GetParam();
    const auto target = write("acl.txt", "old\r\n");
    ::chmod(target.c_str(), 0640);
    const std::string set = shell("setfacl -m u:nobody:rw " + target);
    if (!set.empty() || ::setxattr(target.c_str(), "user.note", "kept", 4, 0) != 0)
        GTEST_SKIP() << "no ACLs or user attributes on " << dir << ": " << set;
    if (c.hardLink)
        fs::create_hard_link(target, dir / "other.txt");
    const std::string aclBefore = shell("getfacl -cp " + target);
    ASSERT_NE(aclBefore.find("user:nobody:rw-"), std::string::npos) << aclBefore;
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);

    const std::string bytes = "new\r\n";
    switch (c.saver) {
    case Saver::WholeText:
        szf::saveWholeText(target, bytes);
        break;
    case Saver::Writer: {
        szf::AtomicFileWriter out(target);
        out.write(bytes);
        out.commit();
        break;
    }
    case Saver::CommandLine: {
        const auto in = write("in.txt", "new");
        ASSERT_EQ(std::system(("'" SZF_CLI_PATH "' --plain -o " + target + " " + in).c_str()), 0);
        break;
    }
    }
    EXPECT_EQ(read(target), bytes);
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino != before.st_ino, !c.hardLink) << "replaced by rename unless in place";
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);  // the mask is the group bits
    EXPECT_EQ(shell("getfacl -cp " + target), aclBefore);
    EXPECT_EQ(attribute(target, "user.note"), "kept");

    if (::geteuid() == 0) {
        // The named user may still write it, and the owning group still may not.
        const int status = asUser(User::Nobody, [&] { return ::access(target.c_str(), W_OK) == 0 ? 0 : 1; });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

// A folder's default ACL is for new files: a replacement of a file without an ACL gets none.
class FolderAcl : public TempDir {};

TEST_F(FolderAcl, DefaultGoesToNewFilesOnly)
{
    const auto target = write("plain.txt", "old\r\n");
    ::chmod(target.c_str(), 0644);
    const std::string set = shell("setfacl -d -m u:nobody:rwx " + dir.string());
    if (!set.empty())
        GTEST_SKIP() << "no default ACLs on " << dir << ": " << set;
    const std::string aclBefore = shell("getfacl -cp " + target);
    ASSERT_EQ(aclBefore.find("nobody"), std::string::npos) << aclBefore;
    const auto in = write("in.txt", "new");
    const std::pair<const char*, std::function<void(const std::string&)>> savers[] = {
        {"WholeText", [](const std::string& name) { szf::saveWholeText(name, "new\r\n"); }},
        {"Writer", [](const std::string& name) {
             szf::AtomicFileWriter out(name);
             out.write("new\r\n");
             out.commit();
         }},
        {"CommandLine", [&](const std::string& name) {
             ASSERT_EQ(std::system(("'" SZF_CLI_PATH "' --plain -o " + name + " " + in).c_str()), 0);
         }},
    };
    for (const auto& [name, save] : savers) {
        SCOPED_TRACE(name);
        save(target);
        EXPECT_EQ(read(target), "new\r\n");
        EXPECT_EQ(shell("getfacl -cp " + target), aclBefore);
        EXPECT_EQ(fs::status(target).permissions(), fs::perms(0644));
        const std::string fresh = path(std::string("new-") + name + ".txt");
        save(fresh);
        EXPECT_NE(shell("getfacl -cp " + fresh).find("user:nobody:rwx"), std::string::npos) << "a new file takes the default";
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, KeepsAcl,
                         testing::Values(AclCase{"WholeText", Saver::WholeText, false},
                                         AclCase{"Writer", Saver::Writer, false},
                                         AclCase{"CommandLine", Saver::CommandLine, false},
                                         AclCase{"InPlace", Saver::WholeText, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Links planted in a sticky folder that anyone may write are followed only as the kernel's
// protected-symlinks rule allows, whatever the system's own setting.

struct PlantedLink {
    const char* name;
    uid_t folderOwner;   // of the sticky world-writable folder "shared"
    uid_t linkOwner;
    User saver;
    bool dangling;       // the link leads to a file that does not exist yet
    bool throughFolder;  // the link names the folder: shared/dir -> ../private
    bool saved;
};

const PlantedLink kPlanted[] = {
    {"nobody's link, root saves", 0, kNobody, User::Root, false, false, false},
    {"nobody's dangling link, root saves", 0, kNobody, User::Root, true, false, false},
    {"nobody's folder link, root saves", 0, kNobody, User::Root, false, true, false},
    {"root's own link, root saves", 0, 0, User::Root, false, false, true},
    {"nobody's own link, nobody saves", 0, kNobody, User::Nobody, true, false, true},
    {"link of the folder's owner, root saves", kNobody, kNobody, User::Root, false, false, true},
};

void PrintTo(const PlantedLink& c, std::ostream* os) { *os << c.name; }

class PlantedLinks : public TempDir, public testing::WithParamInterface<PlantedLink> {};

TEST_P(PlantedLinks, FollowedOnlyAsProtectedSymlinksAllow)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to plant a link as another user";
    const PlantedLink& c = GetParam();
    ::chmod(dir.c_str(), 0755);
    fs::create_directory(dir / "shared");
    fs::create_directory(dir / "private");
    ASSERT_EQ(::chown(path("shared").c_str(), c.folderOwner, c.folderOwner == 0 ? 0 : kNogroup), 0);
    ::chmod(path("shared").c_str(), 01777);
    ::chmod(path("private").c_str(), c.saver == User::Nobody ? 0777 : 0700);
    const std::string conf = path("private/conf");
    if (!c.dangling)
        write("private/conf", "secret\n");
    std::string name = path("shared/report.txt");
    const std::string link = c.throughFolder ? path("shared/dir") : name;
    ASSERT_EQ(::symlink(c.throughFolder ? "../private" : "../private/conf", link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner == 0 ? 0 : kNogroup), 0);
    if (c.throughFolder)
        name = path("shared/dir/conf");

    const int status = asUser(c.saver, [&] {
        szf::saveWholeText(name, "planted\n");
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.saved ? 0 : 3);
    if (c.saved)
        EXPECT_EQ(read(conf), "planted\n");
    else if (c.dangling)
        EXPECT_FALSE(fs::exists(conf));
    else
        EXPECT_EQ(read(conf), "secret\n");
    EXPECT_TRUE(fs::is_symlink(link));
}

INSTANTIATE_TEST_SUITE_P(Sticky, PlantedLinks, testing::ValuesIn(kPlanted),
                         [](const auto& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// ---------------------------------------------------------------------------------------------
// The file written is the one the user was asked about.

struct Switch {
    const char* name;
    void (*change)(const fs::path& dir);
    bool changed;
};

const Switch kSwitches[] = {
    {"unchanged", [](const fs::path&) {}, false},
    {"link switched", [](const fs::path& d) {
         fs::remove(d / "lnk.txt");
         fs::create_symlink("b.txt", d / "lnk.txt");
     }, true},
    {"target replaced", [](const fs::path& d) {
         std::ofstream(d / "c.txt") << "c";
         fs::rename(d / "c.txt", d / "a.txt");
     }, true},
    {"target removed", [](const fs::path& d) { fs::remove(d / "a.txt"); }, true},
};

TEST_F(AtomicSave, WritesOnlyTheFileItWasAskedAbout)
{
    for (const Switch& s : kSwitches) {
        SCOPED_TRACE(s.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        write("a.txt", "a");
        write("b.txt", "b");
        fs::create_symlink("a.txt", dir / "lnk.txt");
        const std::string name = path("lnk.txt");
        const szf::SaveTarget asked = szf::findSaveTarget(name);
        EXPECT_EQ(asked.path, path("a.txt"));
        EXPECT_TRUE(asked.file.exists);
        s.change(dir);
        try {
            szf::saveWholeText(name, "new", &asked.file);
            EXPECT_FALSE(s.changed);
            EXPECT_EQ(read(path("a.txt")), "new");
        } catch (const szf::ESaveTargetChanged& e) {
            EXPECT_TRUE(s.changed);
            EXPECT_EQ(std::string(e.what()), "Unable to create file \"" + name + "\"");
        }
        EXPECT_EQ(read(path("b.txt")), "b");
        if (s.changed && fs::exists(dir / "a.txt")) {
            EXPECT_NE(read(path("a.txt")), "new");
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Killed while the new bytes go over the old ones in place, the old bytes survive in a named
// backup: beside the file where its folder may be written, else in the temporary folder.

struct Crash {
    const char* name;
    User user;
    bool folderWritable;
    bool whileBackingUp = false;  // killed before the backup was whole
};

void PrintTo(const Crash& c, std::ostream* os) { *os << c.name; }

class CrashInPlace : public TempDir, public testing::WithParamInterface<Crash> {};

TEST_P(CrashInPlace, LeavesTheOldBytesInANamedBackup)
{
    const Crash& c = GetParam();
    const bool root = ::geteuid() == 0;
    if (c.user == User::Root && !root)
        GTEST_SKIP() << "needs root";
    const uid_t owner = c.user == User::Nobody && root ? kNobody : ::geteuid();
    ::chmod(dir.c_str(), 0755);
    fs::create_directory(dir / "folder");
    fs::create_directory(dir / "tmp");
    ASSERT_EQ(::chown(path("folder").c_str(), owner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chown(path("tmp").c_str(), owner, static_cast<gid_t>(-1)), 0);
    std::string oldBytes, newBytes;
    for (int i = 0; i < 40000; ++i) {
        oldBytes += "old row " + std::to_string(i) + "\r\n";
        newBytes += "NEW ROW " + std::to_string(i) + "\r\n";
    }
    const std::string target = write("folder/target.txt", oldBytes);
    ASSERT_EQ(::chown(target.c_str(), owner, static_cast<gid_t>(-1)), 0);
    fs::create_hard_link(target, dir / "folder" / "other.txt");  // so it is written in place
    if (!c.folderWritable)
        ::chmod(path("folder").c_str(), 0555);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);

    const int status = asUser(c.user, [&] {
        ::setenv("TMPDIR", path("tmp").c_str(), 1);
        szf::AtomicFileWriter out(target);
        out.write(newBytes);
        killInode = st.st_ino;
        if (c.whileBackingUp)
            killNameEnding = ".bak.part";
        killAfter = static_cast<long long>(newBytes.size() / 2);
        out.commit();
        return 0;
    });
    ::chmod(path("folder").c_str(), 0755);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const std::string now = read(target);
    const fs::path where = dir / (c.folderWritable ? "folder" : "tmp");
    const auto left = [&](const char* ending) {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(where)) {
            const std::string n = e.path().filename().string();
            if (n.starts_with(".target.txt.") && n.ends_with(ending))
                found.push_back(e.path().string());
        }
        return found;
    };
    if (c.whileBackingUp) {
        // Nothing was overwritten yet, and the part says it is one; the next look removes it.
        EXPECT_TRUE(now == oldBytes);
        ASSERT_EQ(left(".bak.part").size(), 1u) << where;
        EXPECT_TRUE(left(".bak").empty());
        EXPECT_TRUE(szf::leftBackups(target).empty());
        EXPECT_TRUE(left(".bak.part").empty());
        return;
    }
    EXPECT_NE(now, oldBytes);
    EXPECT_NE(now, newBytes);  // stopped part-way: the file itself is lost
    const std::vector<std::string> backups = left(".bak");
    ASSERT_EQ(backups.size(), 1u) << where;
    EXPECT_TRUE(left(".bak.part").empty());
    EXPECT_TRUE(read(backups[0]) == oldBytes);
    EXPECT_EQ(fs::status(backups[0]).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    if (c.folderWritable) {
        // The next look tells where the old bytes are, and leaves them there.
        EXPECT_EQ(szf::leftBackups(target), backups);
        EXPECT_TRUE(fs::exists(backups[0]));
    }
}

INSTANTIATE_TEST_SUITE_P(Kill, CrashInPlace,
                         testing::Values(Crash{"BesideTheFile", User::Root, true},
                                         Crash{"InTheTemporaryFolder", User::Nobody, false},
                                         Crash{"WhileBackingUp", User::Root, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the next save or open is told of, what it removes, and what it leaves to a save still running.
TEST_F(AtomicSave, LeftBackupsAreToldPartsRemovedRunningOnesLeftAlone)
{
    const auto target = write("target.txt", "now");
    struct Left {
        const char* name;
        bool heldByASave;
        bool told;
        bool stays;
    };
    const Left cases[] = {
        {".target.txt.abcd1234.bak", false, true, true},
        {".target.txt.abcd5678.bak", true, false, true},
        {".target.txt.efgh1234.bak.part", false, false, false},
        {".target.txt.efgh5678.bak.part", true, false, true},
        {".other.txt.abcd1234.bak", false, false, true},       // another file's
        {".target.txt.abcd12345.bak", false, false, true},     // not a name a save gives
        {".target.txt.abcd1234.bak.old", false, false, true},
    };
    std::vector<int> held;
    std::vector<std::string> expected;
    for (const Left& c : cases) {
        write(c.name, "old");
        if (c.heldByASave) {
            const int fd = ::open(path(c.name).c_str(), O_RDONLY);
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
            held.push_back(fd);
        }
        if (c.told)
            expected.push_back(path(c.name));
    }
    EXPECT_EQ(szf::leftBackups(target), expected);
    for (const Left& c : cases)
        EXPECT_EQ(fs::exists(dir / c.name), c.stays) << c.name;
    for (int fd : held)
        ::close(fd);
}

}  // namespace
