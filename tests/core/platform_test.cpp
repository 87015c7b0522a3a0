#include "simd/cpu.h"
#include "platform/encoding.h"
#include "platform/exceptions.h"
#include "platform/memory.h"
#include "platform/posix_io.h"
#include "platform/text_file.h"
#include "platform/whole_text.h"
#include "plain_model.h"
#include "plain_utf8.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <csignal>
#include <type_traits>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(Failures, MessagesByCode)
{
    const std::pair<int, const char*> table[] = {
        {2, "File not found"},
        {3, "Invalid filename"},
        {4, "Too many open files"},
        {5, "Access denied"},
        {6, "Invalid file handle"},
        {15, "Invalid drive specified"},
        {100, "Read past end of file"},
        {101, "Disk Full"},
        {102, "File not assigned"},
        {103, "File not open"},
        {105, "File not open for output"},
        {106, "Invalid input"},
        {32, "Unknown Run-Time error : 032"},
        {7, "Unknown Run-Time error : 007"},
        {104, "Unknown Run-Time error : 104"},
        {1005, "Unknown Run-Time error : 1005"},
    };
    for (const auto& [code, message] : table) {
        const szf::EInOutError e(code);
        EXPECT_EQ(e.errorCode(), code);
        EXPECT_STREQ(e.what(), message) << code;
    }
}

TEST(Failures, StreamErrorsNameTheFileAsPassed)
{
    const szf::EFOpenError open("dir/x \"y\".txt");
    const szf::EFCreateError create("");
    EXPECT_STREQ(open.what(), "Unable to open file \"dir/x \"y\".txt\"");
    EXPECT_STREQ(create.what(), "Unable to create file \"\"");
}

// Both stream errors are stream errors, and every failure is an Exception.
static_assert(std::is_base_of_v<szf::EStreamError, szf::EFOpenError>);
static_assert(std::is_base_of_v<szf::EStreamError, szf::EFCreateError>);
static_assert(std::is_base_of_v<szf::Exception, szf::EStreamError>);
static_assert(std::is_base_of_v<szf::Exception, szf::EInOutError>);
static_assert(std::is_base_of_v<szf::Exception, szf::EOutOfMemory>);
static_assert(std::is_base_of_v<std::exception, szf::Exception>);

TEST(Failures, OperatingSystemErrorsMapOntoCodes)
{
    EXPECT_EQ(szf::ioCodeFromErrno(ENOENT, "/tmp/surely-missing-file"), 2);
    EXPECT_EQ(szf::ioCodeFromErrno(ENOENT, "/surely/missing/folder/file"), 3);
    EXPECT_EQ(szf::ioCodeFromErrno(ENOTDIR), 3);
    EXPECT_EQ(szf::ioCodeFromErrno(EMFILE), 4);
    EXPECT_EQ(szf::ioCodeFromErrno(EACCES), 5);
    EXPECT_EQ(szf::ioCodeFromErrno(EISDIR), 5);
    EXPECT_EQ(szf::ioCodeFromErrno(EBADF), 6);
    EXPECT_EQ(szf::ioCodeFromErrno(ENOSPC), 101);
    // EIO is 5 on Linux; it must not read as "Access denied".
    EXPECT_NE(szf::inOutErrorMessage(szf::ioCodeFromErrno(EIO)), "Access denied");
}

using TextFileTest = TempDir;

TEST_F(TextFileTest, ReadsBytesUpToByte26)
{
    const auto p = write("a.txt", std::string("ab\r\n\xE1\0z\x1a" "after", 13));
    szf::TextFile f;
    f.open(p);
    EXPECT_EQ(f.fileSize(), 13u);
    std::string got;
    for (auto v = f.peek(); !v.empty(); v = f.peek()) {
        got += v.front();
        f.consume(1);
    }
    EXPECT_EQ(got, std::string("ab\r\n\xE1\0z", 7));
    f.consume(5);
    EXPECT_TRUE(f.peek().empty());  // stays at the end: the byte 26 is never consumed
    f.close();
}

TEST_F(TextFileTest, LargeFileAcrossBuffersAndRewind)
{
    std::string bytes;
    for (int i = 0; i < 300000; ++i)
        bytes += static_cast<char>('a' + i % 26);
    const auto p = write("big.txt", bytes);
    szf::TextFile f;
    f.open(p);
    std::string got;
    for (auto v = f.peek(); !v.empty(); v = f.peek()) {
        got.append(v.substr(0, 1000));
        f.consume(std::min<std::size_t>(v.size(), 1000));
    }
    EXPECT_EQ(got, bytes);
    f.rewind();
    EXPECT_EQ(f.peek().substr(0, 3), "abc");
}

TEST_F(TextFileTest, OpenFailuresCarryTheirCodes)
{
    fs::create_directory(dir / "folder");
    const struct {
        std::string name;
        int code;
    } cases[] = {
        {path("missing.txt"), 2},
        {path("no-such-folder/x.txt"), 3},
        {path("folder"), 5},  // a folder is refused, never read as an empty file
        {write("plain.txt", "x") + "/inside", 3},
    };
    for (const auto& c : cases) {
        szf::TextFile f;
        try {
            f.open(c.name);
            FAIL() << c.name << " opened";
        } catch (const szf::EInOutError& e) {
            EXPECT_EQ(e.errorCode(), c.code) << c.name;
        }
    }
}

// A name is opened exactly as given, however long: never a shorter name's file instead.
TEST_F(TextFileTest, LongNamesAreOpenedWhole)
{
    std::string folder = dir.string();
    while (folder.size() < 250)
        folder += "/" + std::string(40, 'd');
    fs::create_directories(folder);
    const std::string name = folder + "/" + std::string(20, 'n') + "-report.txt";
    ASSERT_GT(name.size(), 255u);
    std::ofstream(name, std::ios::binary) << "the report";
    // A file named by the first 255 characters, as a cut name would find it.
    fs::create_directories(fs::path(name.substr(0, 255)).parent_path());
    std::ofstream(name.substr(0, 255), std::ios::binary) << "a stranger";

    szf::TextFile f;
    f.open(name);
    EXPECT_EQ(f.peek(), "the report");
    f.close();
    EXPECT_EQ(szf::loadWholeText(name), "the report\r\n");

    // A name the system refuses gives its error, for a part too long as for a path too long.
    for (const std::string& refused : {dir.string() + "/" + std::string(300, 'x'),
                                       dir.string() + std::string(3000, '/') + std::string(1200, '.') + "/x"}) {
        try {
            f.open(refused);
            FAIL() << refused.size();
        } catch (const szf::EInOutError& e) {
            EXPECT_EQ(e.errorCode(), 3);
        }
    }
}

// What the desktop reads is a regular file: a FIFO without a writer, an endless device or an
// empty one is refused at once, and never waited for.
TEST_F(TextFileTest, RegularOnlyRefusesOtherFilesWithoutBlocking)
{
    const std::string fifo = path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string& name : {fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
        szf::TextFile f;
        try {
            f.open(name, szf::posix::Accept::RegularOnly);
            FAIL() << name;
        } catch (const szf::EInOutError& e) {
            EXPECT_EQ(e.errorCode(), 5) << name;
        }
        EXPECT_THROW(szf::loadWholeText(name, szf::posix::Accept::RegularOnly), szf::EFOpenError) << name;
    }
    EXPECT_EQ(szf::loadWholeText(write("r.txt", "x"), szf::posix::Accept::RegularOnly), "x\r\n");
    // Whoever asks for any file gets a device as it reads.
    szf::TextFile f;
    f.open("/dev/null");
    EXPECT_TRUE(f.peek().empty());
    EXPECT_EQ(f.fileSize(), 0u);
}

using PosixWrites = TempDir;

// Every byte lands where asked, a positioned write leaving the file position alone; a write
// that cannot go on says why in errno.
TEST_F(PosixWrites, WriteEverythingWhereAsked)
{
    const auto name = write("w.bin", "");
    const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(szf::posix::writeAll(fd, "abcdef"));
    EXPECT_TRUE(szf::posix::writeAllAt(fd, "XY", 2));
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 6) << "a positioned write moved the file position";
    EXPECT_TRUE(szf::posix::writeAllAt(fd, "z", 8));
    EXPECT_TRUE(szf::posix::writeAll(fd, "g"));
    ::close(fd);
    EXPECT_EQ(read(name), std::string("abXYefg\0z", 9));

    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    errno = 0;
    EXPECT_FALSE(szf::posix::writeAll(full, "x"));
    EXPECT_EQ(errno, ENOSPC);
    errno = 0;
    EXPECT_FALSE(szf::posix::writeAllAt(full, "x", 0));
    EXPECT_EQ(errno, ENOSPC);
    ::close(full);
    EXPECT_FALSE(szf::posix::writeAllAt(-1, "x", 0));
    EXPECT_EQ(errno, EBADF);
}

TEST(TextFileState, OperationsOnAClosedOrUnnamedFile)
{
    szf::TextFile closed;
    try {
        closed.peek();
        FAIL();
    } catch (const szf::EInOutError& e) {
        EXPECT_EQ(e.errorCode(), 103);
    }
    szf::TextFile unnamed;
    unnamed.open("");
    try {
        unnamed.peek();
        FAIL();
    } catch (const szf::EInOutError& e) {
        EXPECT_EQ(e.errorCode(), 6);
    }
}

struct LoadCase {
    const char* name;
    std::string bytes;
    std::string text;
};

using WholeTextTest = TempDir;

TEST_F(WholeTextTest, LoadMakesEveryLineEndCrLf)
{
    const LoadCase cases[] = {
        {"crlf", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"lf", "a\nb\n", "a\r\nb\r\n"},
        {"cr", "a\rb\r", "a\r\nb\r\n"},
        {"mixed", "a\r\n\nb\r\rc", "a\r\n\r\nb\r\n\r\nc\r\n"},
        {"lfcr", "a\n\rb", "a\r\n\r\nb\r\n"},
        {"no final break", "abc", "abc\r\n"},
        {"crlf, no final break", "a\r\nb", "a\r\nb\r\n"},
        {"crlf then a lone cr", "a\r\nb\r", "a\r\nb\r\n"},
        {"crlf then a lone lf", "a\r\nb\n", "a\r\nb\r\n"},
        {"empty", "", ""},
        {"only break", "\n", "\r\n"},
        {"byte 26 is ordinary here", "a\x1a" "b", "a\x1a" "b\r\n"},
    };
    // The line ends across the 64 KiB pieces the file is read in: a CR LF split between two,
    // a piece of CR LF lines after one that needed mending, a piece ending in a lone CR.
    const std::string crlfRun(65536 - 3, 'x');
    const LoadCase large[] = {
        {"crlf split at a piece end", crlfRun + "ab\r\ncd\r\n", crlfRun + "ab\r\ncd\r\n"},
        {"lf piece, then crlf pieces", "a\nb" + std::string(70000, 'y') + "\r\n" + std::string(70000, 'z') + "\r\nq",
         "a\r\nb" + std::string(70000, 'y') + "\r\n" + std::string(70000, 'z') + "\r\nq\r\n"},
        {"lone cr at a piece end", crlfRun + "ab\r" + "cd\r\n", crlfRun + "ab\r\ncd\r\n"},
        {"lone lf opening a piece", crlfRun + "abc\nd", crlfRun + "abc\r\nd\r\n"},
    };
    std::vector<LoadCase> all(std::begin(cases), std::end(cases));
    all.insert(all.end(), std::begin(large), std::end(large));
    for (const auto& c : all) {
        const std::string name = write("f.txt", c.bytes);
        EXPECT_EQ(szf::loadWholeText(name), c.text) << c.name;
        // Handed on in pieces, the same bytes.
        std::string streamed;
        szf::loadWholeText(name, [&](std::string_view piece) { streamed += piece; });
        EXPECT_EQ(streamed, c.text) << c.name << ", in pieces";
    }
}

TEST_F(WholeTextTest, NormalizerAgreesAcrossChunks)
{
    const std::string input = "a\r\nb\rc\n\r\n\r";
    std::string whole;
    szf::LineEndNormalizer w;
    w.feed(input, whole);
    w.finish(whole);
    for (std::size_t size = 1; size < 4; ++size) {
        szf::LineEndNormalizer n;
        std::string out;
        for (std::size_t at = 0; at < input.size(); at += size)
            n.feed(std::string_view(input).substr(at, size), out);
        n.finish(out);
        EXPECT_EQ(out, whole) << size;
    }
    EXPECT_EQ(whole, "a\r\nb\r\nc\r\n\r\n\r\n");
}

// Sixteen bytes are looked at a time: line ends at every place in and around a block, split
// between pieces, and a CR LF across the slices a large piece is worked in, all come out as the
// plain model says.
TEST_F(WholeTextTest, NormalizerAgreesWithTheModelAtBlockEdges)
{
    auto at = [](std::size_t where, std::string_view end, std::size_t size) {
        std::string s(size, 'x');
        s.replace(std::min(where, size - end.size()), end.size(), end);
        return s;
    };
    std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"no line end, shorter than a block", "abc"},
        {"no line end, blocks", std::string(100, '\xE1')},
        {"only line ends", "\n\r\r\n\n\n\r\r"},
        {"short rows", "a\nbb\r\nccc\rdddd\n\n\r\n"},
        {"bytes that look like line ends to a signed compare", "\x8D\x8A\x0D\x0A\xFF\n\x80\r"},
    };
    for (const std::size_t where : {0, 1, 14, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 79, 80})
        for (const char* end : {"\r\n", "\r", "\n", "\n\r", "\r\r\n"})
            cases.push_back({"line end at " + std::to_string(where), at(where, end, 96)});
    // A CR LF across the slices of one large piece, and a lone CR there.
    cases.push_back({"CR LF across slices", at(65535, "\r\n", 70000)});
    cases.push_back({"lone CR at a slice's end", at(65535, "\r", 70000)});
    cases.push_back({"LF opening a slice", at(65536, "\n", 70000)});
    std::mt19937 random(11);
    std::string mixed;
    for (int i = 0; i < 20000; ++i) {
        const char* const pieces[] = {"a", "\r", "\n", "\r\n", "\xF5", "long run of text "};
        mixed += pieces[random() % 6];
    }
    cases.push_back({"mixed", mixed});
    for (const auto& [what, input] : cases) {
        SCOPED_TRACE(what);
        const std::string expected = szf::test::referencePlain(input);
        // Whole, in pieces of every size around a block, and cut in two at every place.
        std::vector<std::vector<std::size_t>> cuts = {{}};
        for (const std::size_t size : {1, 2, 15, 16, 17, 63, 64, 65, 4096}) {
            std::vector<std::size_t> c;
            for (std::size_t p = size; p < input.size(); p += size)
                c.push_back(p);
            cuts.push_back(c);
        }
        if (input.size() <= 100)
            for (std::size_t p = 1; p < input.size(); ++p)
                cuts.push_back({p});
        for (const auto& c : cuts) {
            szf::LineEndNormalizer n;
            std::string out = "kept";
            std::size_t from = 0;
            for (const std::size_t to : c) {
                n.feed(std::string_view(input).substr(from, to - from), out);
                from = to;
            }
            n.feed(std::string_view(input).substr(from), out);
            n.finish(out);
            ASSERT_EQ(out, "kept" + expected) << c.size() << " cuts, the first at " << (c.empty() ? 0 : c[0]);
        }
    }
}

TEST_F(WholeTextTest, LoadFailsToOpen)
{
    fs::create_directory(dir / "folder");
    for (const auto& name : {path("missing.txt"), path("folder"), std::string()}) {
        try {
            szf::loadWholeText(name, [](std::string_view) {});
            FAIL() << name;
        } catch (const szf::EFOpenError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to open file \"" + name + "\"");
        }
        try {
            szf::loadWholeText(name);
            FAIL() << name;
        } catch (const szf::EFOpenError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to open file \"" + name + "\"");
        }
    }
}

// A file that cannot fit into memory is refused before a byte of it is read.
TEST_F(WholeTextTest, LoadRefusesWhatCannotFitIntoMemory)
{
    const auto p = write("huge.txt", "");
    // More than all there is, with room for memory other programs free meanwhile.
    const std::uint64_t size = szf::memoryAvailable() + (std::uint64_t(4) << 30);
    fs::resize_file(p, size);  // sparse: no room taken on the disk
    try {
        szf::loadWholeText(p);
        FAIL() << "loaded";
    } catch (const szf::EOutOfMemory& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Out of memory: the file \"" + p + "\" (" + std::to_string(size) + " bytes) is too large to be shown");
    }
}

// However a load ends, the file is closed: a sink that fails part-way, a read error, a refusal.
TEST_F(WholeTextTest, LoadLeavesNoDescriptorOpen)
{
    const auto openDescriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator {});
    };
    const auto text = write("text.txt", std::string(200000, 'a') + "\n");
    const auto huge = write("huge.txt", "");
    fs::resize_file(huge, szf::memoryAvailable() + (std::uint64_t(4) << 30));
    fs::create_directory(dir / "folder");
    const auto before = openDescriptors();
    EXPECT_THROW(szf::loadWholeText(text, [](std::string_view) { throw std::runtime_error("sink"); }),
                 std::runtime_error);
    EXPECT_EQ(openDescriptors(), before) << "a failing sink";
    EXPECT_THROW(szf::loadWholeText(huge, [](std::string_view) {}), szf::EOutOfMemory);
    EXPECT_THROW(szf::loadWholeText(huge), szf::EOutOfMemory);
    EXPECT_EQ(openDescriptors(), before) << "a file too large";
    EXPECT_ANY_THROW(szf::loadWholeText(path("folder"), [](std::string_view) {}));
    EXPECT_ANY_THROW(szf::loadWholeText(path("folder")));
    EXPECT_EQ(openDescriptors(), before) << "a folder";
}

#if !defined(__SANITIZE_ADDRESS__)
// The limits a process may be given count as much as the memory of the machine.
TEST(Memory, AddressSpaceLimitCounts)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::uint64_t before = szf::memoryAvailable();
        rlimit limit {};
        ::getrlimit(RLIMIT_AS, &limit);
        std::ifstream statm("/proc/self/statm");
        std::uint64_t pages = 0;
        statm >> pages;
        const std::uint64_t vm = pages * std::uint64_t(::sysconf(_SC_PAGESIZE));
        limit.rlim_cur = vm + (std::uint64_t(64) << 20);
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(3);
        const std::uint64_t after = szf::memoryAvailable();
        ::_exit(after <= (std::uint64_t(64) << 20) && after < before ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
#endif

using MemoryGroups = TempDir;

// Both versions of memory control group count; the least limit wins, and "max" or a limit
// not found is none.
TEST_F(MemoryGroups, BothVersionsAreRead)
{
    const auto put = [&](const std::string& file, const std::string& value) {
        std::filesystem::create_directories((dir / file).parent_path());
        write(file, value + "\n");
    };
    put("memory/user/app/memory.limit_in_bytes", "1000000");
    put("memory/user/app/memory.usage_in_bytes", "400000");
    put("unified/memory.max", "900000");
    put("unified/memory.current", "800000");
    put("free/memory.max", "max");
    put("free/memory.current", "5");
    const std::string root = dir.string();
    constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
    const struct {
        const char* what;
        const char* cgroup;
        std::uint64_t left;
    } cases[] = {
        {"version 1, memory on its own", "4:memory:/user/app\n", 600000},
        {"version 1, memory among others", "3:cpu,cpuacct:/x\n7:blkio,memory:/user/app\n", 600000},
        {"version 2", "0::/unified\n", 100000},
        {"both, the least", "0::/unified\n4:memory:/user/app\n", 100000},
        {"version 2 without a limit", "0::/free\n", none},
        {"a group with no files", "4:memory:/gone\n0::/gone\n", none},
        {"no memory controller", "2:cpu:/user/app\n", none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(szf::memoryLeftInControlGroups(c.cgroup, root), c.left) << c.what;
}

// A full temporary folder, while a pipe is read ahead, is reported as the folder's failure.
TEST_F(TextFileTest, FullTemporaryFolderIsNamed)
{
    const std::string folder = dir.string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("TMPDIR", folder.c_str(), 1);
        std::signal(SIGXFSZ, SIG_IGN);
        std::signal(SIGPIPE, SIG_IGN);  // the writer goes on after the reader gave up
        const rlimit small{1 << 16, 1 << 16};  // a file of more fails as a full disk would
        ::setrlimit(RLIMIT_FSIZE, &small);
        int fds[2];
        if (::pipe(fds) != 0)
            ::_exit(4);
        std::thread writer([&] {
            const std::string block(1 << 20, 'x');
            for (int i = 0; i < 12; ++i)
                szf::posix::writeAll(fds[1], block);
            ::close(fds[1]);
        });
        int result = 1;
        try {
            szf::TextFile in;
            in.adopt(fds[0]);
            in.scanAhead([](std::string_view) { return true; });
        } catch (const szf::ETemporaryFileError& e) {
            result = e.folder() == folder ? 0 : 2;
        } catch (...) {
            result = 3;
        }
        ::close(fds[0]);
        writer.join();
        ::_exit(result);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(EncodingTest, Detection)
{
    const std::pair<std::string, szf::Encoding> cases[] = {
        {"plain ascii", szf::Encoding::Windows1250},
        {"", szf::Encoding::Windows1250},
        {"\xC3\xA1rv\xC3\xADz", szf::Encoding::Utf8},
        {"\xEF\xBB\xBF" "abc", szf::Encoding::Utf8},
        {"\xF0\x9F\x98\x80", szf::Encoding::Utf8},
        {"\xE1rv\xEDz", szf::Encoding::Windows1250},
        {"\xC3", szf::Encoding::Windows1250},          // cut short
        {"\xC0\x80", szf::Encoding::Windows1250},      // overlong
        {"\xED\xA0\x80", szf::Encoding::Windows1250},  // surrogate
        {"\xF4\x90\x80\x80", szf::Encoding::Windows1250},  // past U+10FFFF
        {std::string(100, 'a') + "\xC5\x91", szf::Encoding::Utf8},
        {std::string(100, 'a') + "\x8A", szf::Encoding::Windows1250},
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(szf::detectEncoding(bytes), expected) << testing::PrintToString(bytes);
}

}  // namespace


TEST(EncodingTest, ValidatorAgreesWithAPlainDecoderOnLongInput)
{
    // Long enough for the block-wide check; every kind of fault, at every offset around the
    // sixteen-byte blocks, whole and fed in cuts that split characters.
    const std::vector<std::string> good = {"a", "\xC3\xA1", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xED\x9F\xBF",
                                           "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xE0\xA0\x80", "\xF0\x90\x80\x80"};
    const std::vector<std::string> bad = {"\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xC3", "\xC3" "a", "\xE2\x82",
                                          "\xE0\x9F\x80", "\xED\xA0\x80", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80",
                                          "\xF5\x80\x80\x80", "\xFF", "\xC3\xA1\xA1", "\xE2\x82\xAC\x80"};
    std::uint32_t seed = 1;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    int mismatches = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string s;
        const std::size_t want = 64 + next() % 200;
        while (s.size() < want)
            s += next() % 3 == 0 ? std::string(1 + next() % 20, 'x') : good[next() % good.size()];
        if (round % 2 == 0)
            s.insert(next() % s.size(), bad[next() % bad.size()]);
        const bool expected = szf::test::plainlyValidUtf8(s);
        szf::Utf8Validator whole;
        whole.feed(s);
        szf::Utf8Validator cut;
        const std::size_t size = 1 + next() % 100;
        for (std::size_t at = 0; at < s.size(); at += size)
            cut.feed(std::string_view(s).substr(at, size));
        if (whole.finish() != expected || cut.finish() != expected) {
            ADD_FAILURE() << testing::PrintToString(s) << " expected " << expected;
            if (++mismatches > 5)
                break;
        }
    }
}

#if SZF_X86_DISPATCH
TEST(EncodingTest, BothBlockWidthsJudgeAlikeAndAsAPlainDecoderDoes)
{
    // The validator takes the widest check the processor has, so the other one is held here to
    // the same answers: faults at every offset around the 16- and 32-byte blocks, and
    // characters cut at the end.
    if (szf::cpu::offered() < szf::cpu::Tier::avx2)
        GTEST_SKIP() << "needs SSSE3 and AVX2";
    const std::vector<std::string> pieces = {"a", "abcdefghijklmnopq", "\xC3\xA1", "\xE2\x82\xAC",
                                             "\xF0\x9F\x98\x80", "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF",
                                             "\xE0\xA0\x80", "\x80", "\xC0\x80", "\xC3", "\xE2\x82",
                                             "\xE0\x9F\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"};
    std::uint32_t seed = 7;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    int mismatches = 0;
    for (int round = 0; round < 20000 && mismatches <= 5; ++round) {
        std::string s;
        const std::size_t want = 32 * (1 + next() % 6);
        // Mostly good text, a fault now and then; the tail may cut a character.
        while (s.size() < want) {
            const auto& piece = pieces[next() % 8 == 0 ? next() % pieces.size() : next() % 8];
            s += piece;
        }
        s.resize(want);
        const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
        bool incomplete16 = false, nonAscii16 = false, incomplete32 = false, nonAscii32 = false;
        const bool ok16 = szf::detail::validateBlocks16(p, s.size() / 16, incomplete16, nonAscii16);
        const bool ok32 = szf::detail::validateBlocks32(p, s.size() / 32, incomplete32, nonAscii32);
        const bool plain = szf::test::plainlyValidUtf8(s);
        const bool ascii =
            std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ok16 != ok32 || incomplete16 != incomplete32 || nonAscii16 != nonAscii32 ||
            (ok32 && !incomplete32) != plain || nonAscii32 == ascii) {
            ADD_FAILURE() << testing::PrintToString(s) << ": 16 " << ok16 << incomplete16 << nonAscii16
                          << ", 32 " << ok32 << incomplete32 << nonAscii32 << ", plainly " << plain;
            ++mismatches;
        }
    }
}
#endif
