#include "formatter/markup_formatter.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <csignal>
#include <sys/wait.h>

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
};

const std::string kSample = "#Cím#\r\n$Aláhúzott$ és ## meg $$\r\n\xE1rv\xEDzt\xFBr\xF5 $t\xFCk\xF6rf\xFAr\xF3$g\xE9p";

TEST_F(Cli, FormatsToStandardOutputOrToAFile)
{
    const auto in = write("in.txt", kSample);
    const Outcome toStdout = run(quote(in));
    EXPECT_EQ(toStdout.status, 0);
    EXPECT_EQ(toStdout.out, szf::formatText(kSample));
    EXPECT_EQ(toStdout.err, "");

    const Outcome toFile = run("-o " + quote(path("out.txt")) + " " + quote(in));
    EXPECT_EQ(toFile.status, 0);
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(read(path("out.txt")), szf::formatText(kSample));

    const Outcome fromStdin = run("-", in);
    EXPECT_EQ(fromStdin.status, 0);
    EXPECT_EQ(fromStdin.out, szf::formatText(kSample));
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
        EXPECT_EQ(read(fs::canonical(dir / link).string()), szf::formatText(kSample)) << link;
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"dangling.txt", "in.txt", "link.txt", "real", "stderr", "stdout"}));

    // A link to this process's standard output, which is a file here: the result lands there.
    fs::create_symlink("/proc/self/fd/1", dir / "to-stdout");
    const Outcome r = run("-o " + quote(path("to-stdout")) + " " + quote(in));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / "to-stdout"));
    EXPECT_EQ(r.out, szf::formatText(kSample));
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
    EXPECT_TRUE(read(in) == szf::formatText(big));
    EXPECT_TRUE(read(path("other.txt")) == szf::formatText(big));
}

// Stopped by a file-size limit part-way, the tool leaves the old file and nothing else.
TEST_F(Cli, FileSizeLimitLeavesNoTemporaryFile)
{
    std::string big;
    while (big.size() < (1 << 20))
        big += "#spaced# and $underlined$ text\r\n";
    const auto in = write("in.txt", big);
    const auto old = write("old.txt", "keep me");
    const std::string cmd = "ulimit -f 64; exec " + quote(SZF_CLI_PATH) + " -o " + quote(old) + " " + quote(in);
    const int raw = std::system(("sh -c " + quote(cmd) + " 2>/dev/null").c_str());
    EXPECT_TRUE(WIFSIGNALED(raw) || (WIFEXITED(raw) && WEXITSTATUS(raw) == 128 + SIGXFSZ)) << raw;
    EXPECT_EQ(read(old), "keep me");
    EXPECT_EQ(entries(), (std::vector<std::string>{"in.txt", "old.txt"}));
}

TEST_F(Cli, FullStandardOutputIsReportedAsSuch)
{
    const auto in = write("in.txt", "x");
    const std::string cmd = quote(SZF_CLI_PATH) + " " + quote(in) + " >/dev/full 2>" + quote(path("err"));
    const int raw = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_EQ(read(path("err")), "szovegformazo-cli: standard output: Disk Full\n");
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
