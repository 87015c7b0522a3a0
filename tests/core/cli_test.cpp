#include "formatter/markup_formatter.h"
#include "plain_model.h"
#include "platform/encoding.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class Cli : public TempDir {
protected:
    static std::string quote(const std::string& s)
    {
        std::string q = "'";
        for (char c : s)
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }
    // Runs the tool through the shell; `args` are already quoted where needed.
    Outcome run(const std::string& args, const std::string& stdinFile = "/dev/null") const
    {
        const std::string out = path("stdout"), err = path("stderr");
        const std::string cmd = quote(SZF_CLI_PATH) + " " + args + " <" + quote(stdinFile) + " >" +
                                quote(out) + " 2>" + quote(err);
        Outcome r;
        const int raw = std::system(cmd.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = read(out);
        r.err = read(err);
        return r;
    }
    // Runs a bash command line (for process substitution and descriptor games); the tool is $CLI.
    Outcome bash(const std::string& script, const std::string& env = {}) const
    {
        const std::string out = path("stdout"), err = path("stderr");
        const std::string cmd = env + " CLI='" + std::string(SZF_CLI_PATH) + "' bash -c '" + script +
                                "' >'" + out + "' 2>'" + err + "'";
        Outcome r;
        const int raw = std::system(cmd.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = read(out);
        r.err = read(err);
        return r;
    }
};

const std::string kSample = "#Cím#\r\n$Aláhúzott$ és ## meg $$\r\n\xE1rv\xEDzt\xFBr\xF5 $t\xFCk\xF6rf\xFAr\xF3$g\xE9p";

TEST_F(Cli, FormatsToStandardOutputOrToAFile)
{
    const auto in = write("in.txt", kSample);
    const Outcome toStdout = run(quote(in));
    EXPECT_EQ(toStdout.status, 0);
    EXPECT_EQ(toStdout.out, szf::test::referenceFormat(kSample));
    EXPECT_EQ(toStdout.err, "");

    const Outcome toFile = run("-o " + quote(path("out.txt")) + " " + quote(in));
    EXPECT_EQ(toFile.status, 0);
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(read(path("out.txt")), szf::test::referenceFormat(kSample));

    const Outcome fromStdin = run("-", in);
    EXPECT_EQ(fromStdin.status, 0);
    EXPECT_EQ(fromStdin.out, szf::test::referenceFormat(kSample));
}

TEST_F(Cli, PlainViewKeepsEveryByteButLineEnds)
{
    const std::string bytes = std::string("a#b$c\nd\re\x1a" "f", 11);
    const auto in = write("in.txt", bytes);
    const Outcome r = run("--plain " + quote(in));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("a#b$c\r\nd\r\ne\x1a" "f\r\n", 15));
    EXPECT_EQ(run("--plain -", in).out, r.out);
}

TEST_F(Cli, InputFailuresExitOneAndWriteNothing)
{
    fs::create_directory(dir / "folder");
    const auto old = write("old.txt", "keep me");
    const struct {
        std::string input;
        std::string reason;
    } cases[] = {
        {path("missing.txt"), "File not found"},
        {path("folder"), "Access denied"},
        {path("nope/x.txt"), "Invalid filename"},
    };
    for (const auto& c : cases) {
        for (const std::string& mode : {std::string(), std::string("--plain ")}) {
            const Outcome r = run(mode + "-o " + quote(old) + " " + quote(c.input));
            EXPECT_EQ(r.status, 1) << c.input;
            EXPECT_NE(r.err.find(c.input), std::string::npos) << r.err;
            if (mode.empty()) {
                EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
            }
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(read(old), "keep me");
        }
    }
    EXPECT_EQ(fs::directory_entry(dir / "old.txt").file_size(), 7u);
}

TEST_F(Cli, OutputFailureNamesTheOutput)
{
    const auto in = write("in.txt", "x");
    const Outcome r = run("-o " + quote(path("folder-missing/out.txt")) + " " + quote(in));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Unable to create file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("folder-missing/out.txt"), std::string::npos) << r.err;
}

// Past a file size limit the tool is not killed mid-write: the save fails as any other does,
// in words, and the old output stays as it was, with nothing left beside it.
TEST_F(Cli, FileSizeLimitFailsTheSaveInWords)
{
    std::string big;
    while (big.size() < (1 << 20))
        big += "#spaced# and $underlined$ text\r\n";
    const auto in = write("in.txt", big);
    for (const bool hardLinked : {false, true}) {
        SCOPED_TRACE(hardLinked ? "written in place" : "replaced by a rename");
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        const std::string out = path("out/old.txt");
        std::ofstream(out) << "keep me";
        if (hardLinked)
            fs::create_hard_link(out, dir / "out/link.txt");
        const Outcome r = bash("ulimit -f 4; exec \"$CLI\" -o \"" + out + "\" \"" + in + "\"");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("Unable to write file \"" + out + "\": File too large"), std::string::npos) << r.err;
        EXPECT_EQ(read(out), "keep me");
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir / "out"))
            left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, hardLinked ? (std::vector<std::string>{"link.txt", "old.txt"}) : std::vector<std::string>{"old.txt"});
    }
}

// A save stopped while writing in place left the old bytes in a backup: the next save says where.
TEST_F(Cli, SaysWhereAStoppedSaveLeftTheOldBytes)
{
    const auto in = write("in.txt", "x");
    const auto out = write("out.txt", "half");
    const auto backup = write(".out.txt.k3j9x0a2.bak", "before");
    const Outcome r = run("-o " + quote(out) + " " + quote(in));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "szovegformazo-cli: " + out + ": what it held before a save was stopped is in " + backup + "\n");
    EXPECT_EQ(read(out), szf::test::referenceFormat("x"));
    EXPECT_EQ(read(backup), "before");
}

// The output goes through links to where they lead; the links stay.
TEST_F(Cli, OutputThroughALinkKeepsTheLink)
{
    const auto in = write("in.txt", kSample);
    fs::create_directory(dir / "real");
    write("real/target.txt", "old");
    fs::create_symlink("real/target.txt", dir / "link.txt");
    fs::create_symlink("real/new.txt", dir / "dangling.txt");
    for (const char* link : {"link.txt", "dangling.txt"}) {
        const Outcome r = run("-o " + quote(path(link)) + " " + quote(in));
        EXPECT_EQ(r.status, 0) << link << r.err;
        EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
        EXPECT_EQ(read(fs::canonical(dir / link).string()), szf::test::referenceFormat(kSample)) << link;
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"dangling.txt", "in.txt", "link.txt", "real", "stderr", "stdout"}));

    // A link to this process's standard output, which is a file here: the result lands there.
    fs::create_symlink("/proc/self/fd/1", dir / "to-stdout");
    const Outcome r = run("-o " + quote(path("to-stdout")) + " " + quote(in));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / "to-stdout"));
    EXPECT_EQ(r.out, szf::test::referenceFormat(kSample));
}

// Written in place (here for a second hard link), the output may even be the input: the input
// is read whole, unchanged, before any of it is overwritten.
TEST_F(Cli, OutputOverItsOwnInputInPlace)
{
    std::string big;
    while (big.size() < (1 << 20))
        big += "#spaced# and $underlined$ text\r\n";
    const auto in = write("in.txt", big);
    fs::create_hard_link(in, dir / "other.txt");
    const Outcome r = run("-o " + quote(in) + " " + quote(in));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read(in) == szf::test::referenceFormat(big));
    EXPECT_TRUE(read(path("other.txt")) == szf::test::referenceFormat(big));
}

// Stopped by a file-size limit part-way, the tool leaves the old file and nothing else.
TEST_F(Cli, FullStandardOutputIsReportedAsSuch)
{
    const auto in = write("in.txt", "x");
    const std::string cmd = quote(SZF_CLI_PATH) + " " + quote(in) + " >/dev/full 2>" + quote(path("err"));
    const int raw = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_EQ(read(path("err")), "szovegformazo-cli: standard output: Disk Full\n");
}

// Nothing may take the input's place while a failed write is reported, so the input is closed
// first. A full standard error holds the tool in its report; the input, a FIFO, shows when its
// reader has gone.
TEST_F(Cli, PlainViewClosesItsInputBeforeReportingAFailedWrite)
{
    const std::string fifo = path("in.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(err[1], F_SETFL, O_NONBLOCK), 0);
    while (::write(err[1], "x", 1) == 1) {
    }
    ASSERT_EQ(::fcntl(err[1], F_SETFL, 0), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int full = ::open("/dev/full", O_WRONLY);
        const int null = ::open("/dev/null", O_RDONLY);
        if (full < 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(full, 1) < 0 || ::dup2(err[1], 2) < 0)
            ::_exit(126);
        ::execl(SZF_CLI_PATH, SZF_CLI_PATH, "--plain", fifo.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(err[1]);
    const int input = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // once the tool has it open
    ASSERT_GE(input, 0);
    EXPECT_EQ(::write(input, "text\n", 5), 5);
    pollfd readerGone {input, 0, 0};
    EXPECT_EQ(::poll(&readerGone, 1, 10000), 1) << "the input stayed open while the failure was reported";
    EXPECT_TRUE(readerGone.revents & POLLERR);
    ::close(input);

    std::string report;
    char buf[4096];
    for (ssize_t got; (got = ::read(err[0], buf, sizeof buf)) > 0;)
        report.append(buf, static_cast<std::size_t>(got));
    ::close(err[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_TRUE(report.ends_with("szovegformazo-cli: standard output: Disk Full\n")) << report.substr(report.size() - 80);
}

TEST_F(Cli, InputThatCannotSeekIsFormattedLikeAFile)
{
    // UTF-8 with marks and spacing, so the character set matters to the result.
    const auto in = write("in.txt", "#ab\xC3\xA1#\r\n$\xC3\xA9v$ x\r\n");
    const std::string expected = szf::test::referenceFormat(read(in));
    const std::string fifo = path("fifo");
    const struct {
        const char* what;
        std::string script;
    } cases[] = {
        {"fifo", "mkfifo " + fifo + "; cat " + in + " >" + fifo + " & $CLI " + fifo + "; s=$?; wait; exit $s"},
        {"/dev/stdin from a pipe", "cat " + in + " | $CLI /dev/stdin"},
        {"process substitution", "$CLI <(cat " + in + ")"},
        {"- from a pipe", "cat " + in + " | $CLI -"},
    };
    for (const auto& c : cases) {
        const Outcome r = bash(c.script);
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, expected) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        std::filesystem::remove(fifo);
    }
}

TEST_F(Cli, ClosedStandardDescriptorsAreNotTakenForFiles)
{
    const auto in = write("in.txt", "abc\r\n");
    const Outcome noInput = bash("$CLI - <&-");
    EXPECT_EQ(noInput.status, 1);
    EXPECT_EQ(noInput.out, "");
    EXPECT_NE(noInput.err.find("standard input"), std::string::npos) << noInput.err;

    // With standard input closed, a named input still works and is not read from descriptor 0.
    const Outcome named = bash("$CLI " + in + " <&-");
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, szf::test::referenceFormat("abc\r\n"));

    const Outcome noOutput = bash("$CLI " + in + " >&- 2>" + path("err2"));
    EXPECT_EQ(noOutput.status, 1);
    EXPECT_NE(read(path("err2")).find("standard output"), std::string::npos) << read(path("err2"));

    // -o with standard output closed: the output file must not end up on descriptor 1 twice.
    const Outcome toFile = bash("$CLI -o " + path("out.txt") + " " + in + " >&-");
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(read(path("out.txt")), szf::test::referenceFormat("abc\r\n"));
}

TEST_F(Cli, PipedUtf8NeedsNoTemporaryFolder)
{
    // Far more UTF-8 from a pipe than the look ahead takes: told from its first MiB and
    // streamed, so there is no temporary file to make.
    std::string big;
    for (int i = 0; i < 300000; ++i)
        big += "\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91 t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p $x$\r\n";
    const auto in = write("big.txt", big);
    const Outcome r = bash("cat " + in + " | $CLI -", "TMPDIR=" + path("no-such-folder"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == szf::test::referenceFormat(big));
}

TEST_F(Cli, MissingTemporaryFolderIsNamed)
{
    // A line with more marks than memory keeps needs the temporary folder, also from a pipe.
    std::string marks;
    while (marks.size() < (24u << 20))
        marks += "a$";
    const auto in = write("marks.txt", marks);
    const Outcome r = bash("cat " + in + " | $CLI -", "TMPDIR=" + path("no-such-folder"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(path("no-such-folder")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("temporary"), std::string::npos) << r.err;
}

// A pipe that never ends is formatted as it comes: output starts, and neither memory nor the
// temporary folder grows with the input.
TEST_F(Cli, EndlessPipeIsStreamed)
{
    std::filesystem::create_directory(dir / "tmp");
    const std::string line = "\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91 #t\xC3\xBCk\xC3\xB6r$f\xC3\xBAr\xC3\xB3g\xC3\xA9p$";
    std::string lines;
    for (int i = 0; i < 40000; ++i)
        lines += line + "\r\n";
    const std::string expected = szf::test::referenceFormat(lines).substr(0, 1 << 20);
    // yes ends its lines with LF alone; the CR comes from the text itself.
    const auto text = write("line", line + "\r");
#if defined(__SANITIZE_ADDRESS__)
    const std::string limit;  // the sanitizer reserves far more address space than it uses
#else
    const std::string limit = "ulimit -v 400000; ";
#endif
    const Outcome r = bash(limit + "timeout 30 yes \"$(cat " + text + ")\" | timeout 30 $CLI - | head -c 1048576",
                           "TMPDIR=" + path("tmp"));
    EXPECT_EQ(r.out.size(), expected.size()) << r.err;
    EXPECT_TRUE(r.out == expected);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
}

// A log followed as it grows: each line is out before the next one has come.
TEST_F(Cli, SlowPipeShowsEachLineAtOnce)
{
    const std::string first = "#\xC3\xA1rv\xC3\xADz# $els\xC5\x91$\r\n";
    const auto early = path("early");
    const auto firstFile = write("first", first);
    const std::string once = szf::test::referenceFormat(first);
    const auto onceFile = write("once", once);
    // The second line is held back until the first one's rows are out; from a formatter that
    // waits for more input they never come, and after a minute "seen" shows what had.
    const Outcome r = bash("{ cat " + firstFile + "; for i in $(seq 600); do cmp -s " + early + " " + onceFile +
                           " && break; sleep 0.1; done; cp " + early + " " + path("seen") +
                           "; printf \"m\\r\\n\"; } | $CLI - >" + early);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read(path("seen")), once);
    EXPECT_EQ(read(early), szf::test::referenceFormat(first + "m\r\n"));
}

// The character set may be named; auto tells it from the bytes.
TEST_F(Cli, EncodingOptionDecides)
{
    // Valid UTF-8 that is also Windows-1250 text ("Ăˇ"): spaced by characters or by bytes.
    const std::string text = "#\xC3\xA1" "b# $\xC3\xA9$\r\n";
    const auto in = write("in.txt", text);
    const auto as = [&](szf::Encoding e) {
        szf::MarkupFormatter f(e);
        std::string out;
        f.feed(text, out);
        f.finish(out);
        return out;
    };
    ASSERT_NE(as(szf::Encoding::Utf8), as(szf::Encoding::Windows1250));
    const struct {
        const char* option;
        szf::Encoding expected;
    } cases[] = {
        {"", szf::Encoding::Utf8},
        {"--encoding=auto", szf::Encoding::Utf8},
        {"--encoding=utf-8", szf::Encoding::Utf8},
        {"--encoding=windows-1250", szf::Encoding::Windows1250},
    };
    for (const auto& c : cases) {
        for (const std::string& script : {"$CLI " + std::string(c.option) + " " + in,
                                          "cat " + in + " | $CLI " + std::string(c.option) + " -"}) {
            const Outcome r = bash(script);
            EXPECT_EQ(r.status, 0) << script << r.err;
            EXPECT_EQ(r.out, as(c.expected)) << script;
        }
    }
    const Outcome bad = run("--encoding=latin-9 " + quote(in));
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("latin-9"), std::string::npos) << bad.err;
}

// A device or a FIFO named by -o is written as a shell redirection would write it.
// A slow pipe judged UTF-8 from its first line may bring Windows-1250 bytes later, one at a
// time: what --utf8 writes is UTF-8 all the same, those bytes read as Windows-1250.
TEST_F(Cli, Utf8OutputStaysUtf8WhateverThePipeBringsLater)
{
    const std::string later = "#\xe1rv\xedz# $t\xfbr\xf5$\r\n";
    std::string feed;
    for (unsigned char b : later) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\\\x%02x", b);
        feed += std::string("printf \"") + hex + "\"; sleep 0.01; ";
    }
    const Outcome r = bash("{ printf \"\\xc3\\xa1 $\\xc3\\xa9$\\r\\n\"; sleep 0.6; " + feed + "} | $CLI --utf8 -");
    EXPECT_EQ(r.status, 0) << r.err;
    szf::Utf8Validator v;
    v.feed(r.out);
    EXPECT_TRUE(v.finish()) << r.out;
    const std::string utf8Later = "#\xc3\xa1rv\xc3\xadz# $t\xc5\xb1r\xc5\x91$\r\n";
    EXPECT_EQ(r.out, szf::test::referenceFormat("\xc3\xa1 $\xc3\xa9$\r\n" + utf8Later));
}

// Where /proc/self/exe cannot be read (a chroot, a small container), the ODT and PDF helper is
// still looked for only beside the program, as an absolute argv[0] names it, and at its
// installed place: never in the current folder, whatever waits there.
TEST_F(Cli, ExportHelperIsNeverTakenFromTheCurrentFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a private /proc (unshare -m)";
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "work/lib/szovegformazo");
    fs::copy_file(SZF_CLI_PATH, dir / "bin/szovegformazo-cli");
    const std::string planted = "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n";
    for (const char* at : {"work/szovegformazo-export", "work/lib/szovegformazo/szovegformazo-export"}) {
        write(at, planted);
        fs::permissions(dir / at, fs::perms::owner_all);
    }
    write("work/in.txt", "a\r\n");
    for (const char* program : {"\\\"$D/bin/szovegformazo-cli\\\"", "../bin/szovegformazo-cli"}) {
        SCOPED_TRACE(program);
        const Outcome r = bash(std::string("unshare -m sh -c \"mount -t tmpfs none /proc && cd \\\"$D/work\\\" && exec ") +
                                   program + " --to pdf -o out.pdf in.txt\"",
                               "D=\"" + dir.string() + "\"");
        if (r.err.find("unshare") != std::string::npos || r.err.find("mount") != std::string::npos)
            GTEST_SKIP() << "no private /proc here: " << r.err;
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("needs szovegformazo-export"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "work/ran")) << "ran the planted helper";
        EXPECT_FALSE(fs::exists(dir / "work/lib/szovegformazo/ran")) << "ran the planted helper";
        EXPECT_FALSE(fs::exists(dir / "work/out.pdf"));
    }
}

// The document for standard output is made in a temporary file first: whatever signal ends
// the program meanwhile, nothing of it stays in the temporary folder.
TEST_F(Cli, DocumentsForStandardOutputLeaveNothingWhenStopped)
{
    if (!fs::exists(fs::path(SZF_CLI_PATH).parent_path() / "szovegformazo-export"))
        GTEST_SKIP() << "no szovegformazo-export in this build (ODT and PDF come with the desktop program)";
    std::string big;
    for (int i = 0; big.size() < (8 << 20); ++i)
        big += "sor " + std::to_string(i) + " $al\xe1h\xfazott$ \xe9s #ritk\xedtott# sz\xf6veg\r\n";
    const auto in = write("in.txt", big);
    fs::create_directories(dir / "tmp");
    for (const char* format : {"pdf", "odt"})
        for (const char* signal : {"TERM", "HUP"})
            for (const char* delay : {"0.1", "0.4"}) {
                SCOPED_TRACE(std::string(format) + " SIG" + signal + " after " + delay + " s");
                const Outcome r = bash(std::string("TMPDIR=\"$D/tmp\" \"$CLI\" --to ") + format + " \"$D/in.txt\" >/dev/null & "
                                       "sleep " + delay + "; kill -" + signal + " $!; wait $!; echo $?",
                                       "D=\"" + dir.string() + "\"");
                std::vector<std::string> left;
                for (const auto& e : fs::directory_iterator(dir / "tmp"))
                    if (e.path().filename().string().starts_with("szovegformazo-export"))
                        left.push_back(e.path().filename().string());
                EXPECT_TRUE(left.empty()) << left.front();
            }
}

// A temporary folder too full for the document is named as such, with the way out.
TEST_F(Cli, AFullTemporaryFolderIsNamed)
{
    if (!fs::exists(fs::path(SZF_CLI_PATH).parent_path() / "szovegformazo-export"))
        GTEST_SKIP() << "no szovegformazo-export in this build (ODT and PDF come with the desktop program)";
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a small private tmpfs (unshare -m)";
    // Text that does not compress into the little room there is.
    std::string text;
    unsigned seed = 1;
    while (text.size() < (64 << 10)) {
        seed = seed * 1103515245u + 12345u;
        text += "#" + std::to_string(seed) + "# $" + std::to_string(seed >> 7) + "$\r\n";
    }
    write("in.txt", text);
    fs::create_directories(dir / "tmp");
    // The PDF is made whole in the temporary folder first; the ODT streams, needing none.
    for (const char* format : {"pdf", "odt"}) {
        SCOPED_TRACE(format);
        const Outcome r = bash(std::string("unshare -m sh -c \"mount -t tmpfs -o size=4k none \\\"$D/tmp\\\" && "
                                           "TMPDIR=\\\"$D/tmp\\\" exec \\\"$CLI\\\" --to ") + format + " \\\"$D/in.txt\\\"\"",
                               "D=\"" + dir.string() + "\"");
        if (r.err.find("unshare") != std::string::npos || r.err.find("mount") != std::string::npos)
            GTEST_SKIP() << "no private tmpfs here: " << r.err;
        if (std::string_view(format) == "odt") {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(r.out.starts_with("PK\x03\x04")) << r.out.substr(0, 16);
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("szovegformazo-cli: temporary folder " + path("tmp") +
                             ": No space left on device; TMPDIR chooses another\n"),
                  std::string::npos)
            << r.err;
    }
}

// Under a memory limit (ulimit -v) the threads of a large file leave the work the room it needs:
// the same bytes as without the limit, where the one-thread way fits too.
TEST_F(Cli, MemoryLimitLeavesRoomForTheWork)
{
    if (bash("ulimit -v 100000; exec \"$CLI\" --version").status != 0)
        GTEST_SKIP() << "this build cannot run under ulimit -v (a sanitizer reserves its shadow memory)";
    std::string big;
    for (int i = 0; big.size() < (24 << 20); ++i)
        big += "sor " + std::to_string(i) + " $al\xe1h\xfazott$ \xe9s #ritk\xedtott# sz\xf6veg\r\n";
    write("in.txt", big);
    const Outcome free = bash("exec \"$CLI\" \"$D/in.txt\"", "D=\"" + dir.string() + "\"");
    const Outcome limited = bash("ulimit -v 100000; exec \"$CLI\" \"$D/in.txt\"", "D=\"" + dir.string() + "\"");
    ASSERT_EQ(free.status, 0) << free.err;
    EXPECT_EQ(limited.status, 0) << limited.err;
    EXPECT_TRUE(limited.out == free.out) << "the output under the limit differs";
}

TEST_F(Cli, OutputToADeviceOrPipeIsWrittenDirectly)
{
    const auto in = write("in.txt", kSample);
    const std::string expected = szf::test::referenceFormat(kSample);
    const std::string fifo = path("out.fifo");
    const struct {
        const char* what;
        std::string script;
        bool shows;  // the result reaches standard output
    } cases[] = {
        {"/dev/null", "$CLI -o /dev/null " + in, false},
        {"/dev/stdout, a pipe", "$CLI -o /dev/stdout " + in + " | cat", true},
        {"a FIFO", "mkfifo " + fifo + "; cat " + fifo + " & $CLI -o " + fifo + " " + in + "; s=$?; wait; exit $s", true},
    };
    for (const auto& c : cases) {
        const Outcome r = bash(c.script);
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, c.shows ? expected : std::string()) << c.what;
        std::filesystem::remove(fifo);
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"in.txt", "stderr", "stdout"}));
}

#if !defined(__SANITIZE_ADDRESS__)
// Memory that runs out is said in words, whatever the allocation that failed.
TEST_F(Cli, OutOfMemoryIsSaidInWords)
{
    std::string lines;
    while (lines.size() < (4u << 20))
        lines += "\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91 #t\xC3\xBCk\xC3\xB6r$f\xC3\xBAr\xC3\xB3g\xC3\xA9p$\r\n";
    const auto in = write("in.txt", lines);
    // Just above what the program needs to start at all (that grows with what it links): it
    // starts, and formatting this text then runs out.
    int least = 0;
    for (int kib = 4000; kib <= 20000 && !least; kib += 100)
        if (bash("ulimit -v " + std::to_string(kib) + "; exec $CLI --version").status == 0)
            least = kib;
    ASSERT_NE(least, 0) << "the program does not start within 20 MB";
    const Outcome r = bash("ulimit -v " + std::to_string(least + 800) + "; cat " + in + " | $CLI -");
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "szovegformazo-cli: standard input: Out of memory\n");
}
#endif

TEST_F(Cli, PipedInputIsNotSpooledOnceItsCharacterSetIsClear)
{
    // Past what a pipe's read-ahead keeps in memory, but told apart at once: ASCII throughout
    // needs no look ahead, a Windows-1250 byte early ends it. Neither needs a temporary file.
    std::string ascii, cp1250;
    while (ascii.size() < (12u << 20))
        ascii += "#Cim# es $alahuzott$ szoveg ## meg $$\r\n";
    while (cp1250.size() < (12u << 20))
        cp1250 += "\xE1rv\xEDzt\xFBr\xF5 $t\xFCk\xF6rf\xFAr\xF3$g\xE9p #x#\r\n";
    const std::string fifo = path("fifo");
    for (const auto& [what, bytes] : {std::pair<const char*, const std::string&>{"ASCII", ascii},
                                      std::pair<const char*, const std::string&>{"Windows-1250", cp1250}}) {
        const auto in = write("in.txt", bytes);
        const std::string expected = szf::test::referenceFormat(bytes);
        for (const std::string& script :
             {"cat " + in + " | $CLI -", "mkfifo " + fifo + "; cat " + in + " >" + fifo + " & $CLI " + fifo + "; s=$?; wait; exit $s"}) {
            const Outcome r = bash(script, "TMPDIR=" + path("no-such-folder"));
            EXPECT_EQ(r.status, 0) << what << ": " << script << ": " << r.err;
            EXPECT_TRUE(r.out == expected) << what << ": " << script;
            std::filesystem::remove(fifo);
        }
    }
}

TEST_F(Cli, UsageErrorsExitTwo)
{
    const auto in = write("in.txt", "x");
    for (const std::string& args : {std::string(), "--bogus " + quote(in), quote(in) + " " + quote(in), std::string("-o")}) {
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.out, "") << args;
        EXPECT_NE(r.err.find("Usage:"), std::string::npos) << args;
    }
    const Outcome help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--plain"), std::string::npos);
    const Outcome version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("szovegformazo-cli ", 0), 0u);
}

}  // namespace
