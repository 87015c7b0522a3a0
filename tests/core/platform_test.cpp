#include "platform/encoding.h"
#include "platform/exceptions.h"
#include "platform/text_file.h"
#include "platform/text_rows.h"
#include "platform/whole_text.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <algorithm>
#include <filesystem>
#include <random>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <sys/resource.h>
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
    // Both are stream errors, and every failure is an Exception.
    const szf::EStreamError* asStream = &open;
    const szf::Exception* asException = &create;
    EXPECT_NE(asStream, nullptr);
    EXPECT_NE(asException, nullptr);
}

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
    std::string got;
    while (!f.eof())
        got += static_cast<char>(f.readByte());
    EXPECT_EQ(got, std::string("ab\r\n\xE1\0z", 7));
    EXPECT_TRUE(f.eof());  // stays at the end: the byte 26 is never consumed
    try {
        f.readByte();
        FAIL() << "read past the end";
    } catch (const szf::EInOutError& e) {
        EXPECT_EQ(e.errorCode(), 100);
    }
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
    EXPECT_EQ(f.readByte(), 'a');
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

TEST_F(TextFileTest, NameIsCutTo255Characters)
{
    // 255 characters, the last ones two bytes each: the cut must count characters.
    std::string name = dir.string() + "/";
    while (name.size() < 250)
        name += 'n';
    while (std::count_if(name.begin(), name.end(), [](char c) { return (c & 0xC0) != 0x80; }) < 255)
        name += "\xC3\xA9";
    EXPECT_EQ(szf::TextFile::cutName(name + "tail.txt"), name);
    EXPECT_EQ(szf::TextFile::cutName("short.txt"), "short.txt");
}

TEST(TextFileState, OperationsOnAClosedOrUnnamedFile)
{
    szf::TextFile closed;
    try {
        closed.eof();
        FAIL();
    } catch (const szf::EInOutError& e) {
        EXPECT_EQ(e.errorCode(), 103);
    }
    szf::TextFile unnamed;
    unnamed.open("");
    try {
        unnamed.eof();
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

TEST_F(WholeTextTest, SaveWritesExactBytesAndReplaces)
{
    const std::string bytes("a\r\n\0\xE1\r\n", 7);
    const auto p = write("out.txt", "old contents that are longer");
    szf::saveWholeText(p, bytes);
    EXPECT_EQ(read(p), bytes);
    szf::saveWholeText(p, "");
    EXPECT_EQ(read(p), "");
    EXPECT_EQ(entries(), std::vector<std::string>{"out.txt"});  // no temporary file left
}

TEST_F(WholeTextTest, SaveKeepsTheModeOfTheFileItReplaces)
{
    const auto p = write("ro.txt", "x");
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    szf::saveWholeText(p, "y");
    EXPECT_EQ(fs::status(p).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(WholeTextTest, FailedSaveLeavesTheOldFileAlone)
{
    fs::create_directory(dir / "folder");
    const auto old = write("keep.txt", "precious");
    const std::string targets[] = {path("missing-folder/x.txt"), path("folder"), old + "/x.txt", ""};
    for (const auto& target : targets) {
        try {
            szf::saveWholeText(target, "new");
            FAIL() << target;
        } catch (const szf::EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to create file \"" + target + "\"");
        }
    }
    EXPECT_EQ(read(old), "precious");
    EXPECT_EQ(entries(), (std::vector<std::string>{"folder", "keep.txt"}));
}

TEST_F(WholeTextTest, WriteFailingPartWayLeavesTheOldFileAlone)
{
    const auto old = write("keep.txt", "precious");
    // A file size limit makes the write fail after 4 KiB, as a full disk would; in a child,
    // so the limit does not touch the rest of the tests.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            szf::saveWholeText(old, std::string(1 << 20, 'x'));
        } catch (const szf::EFCreateError&) {
            ::_exit(0);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save succeeded, 2: wrong failure class";
    EXPECT_EQ(read(old), "precious");
    EXPECT_EQ(entries(), std::vector<std::string>{"keep.txt"});
}

namespace {

// The rows of a text by the plain definition: split at every LF, one CR before it dropped, no
// row after a last LF.
std::vector<std::string> referenceRows(const std::string& text)
{
    std::vector<std::string> rows;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t lf = text.find('\n', at);
        std::size_t end = lf == std::string::npos ? text.size() : lf;
        std::size_t stop = end;
        if (lf != std::string::npos && stop > at && text[stop - 1] == '\r')
            --stop;
        rows.push_back(text.substr(at, stop - at));
        at = lf == std::string::npos ? text.size() : lf + 1;
    }
    return rows;
}

}  // namespace

TEST(TextRowsTest, RowsOfEveryShapeWholeOrPieceByPiece)
{
    std::mt19937 random(7);
    auto run = [&](std::size_t length, std::size_t rows) {
        std::string s;
        for (std::size_t i = 0; i < rows; ++i)
            s += std::string(length, static_cast<char>('a' + i % 26)) + "\r\n";
        return s;
    };
    std::string mixed;
    for (int i = 0; i < 3000; ++i) {
        const int kind = static_cast<int>(random() % 10);
        const std::size_t n = kind == 0 ? 5000 + random() % 20000 : kind < 4 ? 0 : random() % 90;
        mixed += std::string(n, 'x') + (kind == 9 ? "\n" : kind == 8 ? "\r\r\n" : "\r\n");
    }
    std::string utf8;
    const char* const utf8Pieces[] = {"a", "\xC5\x91", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", " "};
    for (int i = 0; i < 2000; ++i) {
        for (std::size_t k = random() % 40; k > 0; --k)
            utf8 += utf8Pieces[random() % 5];
        utf8 += "\r\n";
    }
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"one row, no line end", "abc"},
        {"line ends only", "\r\n\r\n\n"},
        {"lone LF and CR inside a row", "a\rb\nc\r\n\rd"},
        {"many short rows", run(3, 10000)},
        {"rows of exactly a block's bytes", run(szf::TextRows::kBlockBytes - 2, 50)},
        {"one very long row between short ones", "x\r\n" + std::string(3 << 20, 'L') + "\r\ny\r\n"},
        {"long last row without a line end", run(1, 200) + std::string(100000, 'E')},
        {"mixed", mixed},
        {"utf-8 rows", utf8},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        const std::vector<std::string> expected = referenceRows(text);
        szf::TextRows whole;
        whole.setWrapWidth(80);
        whole.setText(text, szf::Encoding::Utf8);
        szf::TextRows pieces;
        pieces.setWrapWidth(7);
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t n = std::min<std::size_t>(text.size() - at, 1 + random() % 300);
            pieces.append(std::string_view(text).substr(at, n));
            at += n;
        }
        szf::TextRows rewrapped;
        rewrapped.setWrapWidth(3);
        rewrapped.setText(text, szf::Encoding::Utf8);
        rewrapped.setWrapWidth(7);
        for (const szf::TextRows* r : {&whole, &pieces, &rewrapped}) {
            ASSERT_EQ(r->text(), text);
            ASSERT_EQ(r->count(), expected.size());
            // In order, backwards and at random: the remembered place must never mislead.
            for (std::size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(r->row(i), expected[i]) << "row " << i;
            for (std::size_t i = expected.size(); i-- > 0;)
                ASSERT_EQ(r->row(i), expected[i]) << "row " << i;
            for (int k = 0; k < 200 && !expected.empty(); ++k) {
                const std::size_t i = random() % expected.size();
                ASSERT_EQ(r->row(i), expected[i]) << "row " << i;
                ASSERT_EQ(r->rowStart(i), static_cast<std::size_t>(r->row(i).data() - r->text().data()));
            }
            EXPECT_EQ(r->row(expected.size()), "");
            // Each block knows its longest row and its screen lines, at the width it was
            // filled for and at others, in bytes and in characters.
            const auto& blocks = r->blocks();
            for (std::size_t b = 0; b < blocks.size(); ++b) {
                std::size_t longest = 0;
                std::size_t longestChars = 0;
                std::size_t lines[3] = {};
                for (std::size_t i = blocks[b].firstRow; i < r->blockEnd(b); ++i) {
                    const std::size_t n = expected[i].size();
                    const std::size_t chars = szf::countUtf8Characters(expected[i]);
                    longest = std::max(longest, n);
                    longestChars = std::max(longestChars, chars);
                    lines[0] += n <= 80 ? 1 : (n + 79) / 80;
                    lines[1] += n <= 7 ? 1 : (n + 6) / 7;
                    lines[2] += chars <= 7 ? 1 : (chars + 6) / 7;
                    ASSERT_EQ(r->blockOf(i), b);
                }
                ASSERT_EQ(r->blockLongest(b, szf::TextRows::Cells::Bytes), longest) << "block " << b;
                ASSERT_EQ(r->blockLongest(b, szf::TextRows::Cells::Utf8Characters), longestChars) << "block " << b;
                ASSERT_EQ(r->blockLines(b, 80, szf::TextRows::Cells::Bytes), lines[0]) << "block " << b;
                ASSERT_EQ(r->blockLines(b, 7, szf::TextRows::Cells::Bytes), lines[1]) << "block " << b;
                ASSERT_EQ(r->blockLines(b, 7, szf::TextRows::Cells::Utf8Characters), lines[2]) << "block " << b;
            }
            // The index stays small: a block per kBlockRows rows or per kBlockBytes bytes.
            EXPECT_LE(blocks.size(), expected.size() / szf::TextRows::kBlockRows +
                                         text.size() / szf::TextRows::kBlockBytes + 2);
        }
    }
}

TEST(TextRowsTest, DropOpenRowKeepsWholeRows)
{
    for (const std::string& cut : {std::string("half a ro"), std::string(10000, 'h'), std::string()}) {
        szf::TextRows r;
        r.append("one\r\ntwo\r\n");
        r.append(cut);
        r.dropOpenRow();
        EXPECT_EQ(r.text(), "one\r\ntwo\r\n");
        EXPECT_EQ(r.count(), 2u);
        EXPECT_EQ(r.row(1), "two");
        EXPECT_EQ(r.blockLongest(r.blockOf(1), szf::TextRows::Cells::Bytes), 3u);
        r.append("three");
        EXPECT_EQ(r.count(), 3u);
        EXPECT_EQ(r.row(2), "three");
    }
    szf::TextRows r;
    r.setText("a\r\n", szf::Encoding::Utf8);
    EXPECT_EQ(r.encoding(), szf::Encoding::Utf8);
    r.clear();
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(r.count(), 0u);
    EXPECT_EQ(r.row(0), "");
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
