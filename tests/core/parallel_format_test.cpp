/*
 * Runs the parallel formatter over small, generated and multi-megabyte inputs and demands the
 * bytes that the serial szf::formatText gives. The first fixture writes each input to a temporary
 * file, formats it with chosen thread counts, chunk sizes and held-underline limits, and collects
 * what reaches the sinks. Further tests check which inputs are handed back to the serial sink,
 * that work starts at the descriptor's offset, and that refused threads change only who does the
 * work. The last ones check the core count and run the command-line tool through files, pipes and
 * bound cores.
 */
#include "formatter/markup_formatter.h"
#include "formatter/parallel_format.h"
#include "platform/text_file.h"
#include "platform/threads.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fcntl.h>
#include <iterator>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using szf::Encoding;

struct Result {
    std::string out;
    Encoding encoding;
};

class ParallelFormat : public TempDir {
protected:
    // The file's bytes from `skip` on through the parallel formatter, cut every `chunk` bytes.
    Result parallel(const std::string& input, unsigned threads, std::size_t chunk, std::size_t held = 16 << 20,
                 off_t skip = 0)
    {
        // The formatter takes an open file, so the input goes through disk on each call, under one
        // name that the next call writes again.
        const std::string name = write("in.txt", input);
        szf::TextFile in;
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::lseek(fd, skip, SEEK_SET), skip);
        // From here the descriptor is handled through `in`: the test closes it with in.close() and
        // does not call ::close on fd as well.
        in.adopt(fd);
        szf::ParallelOptions o;
        o.threads = threads;
        o.chunkSize = chunk;
        // A minimum of 0 keeps inputs of a few bytes from being turned away as too small to share.
        // No serialSink is set, so r.out must receive the whole output whichever way the input
        // goes.
        o.minimumSize = 0;
        o.heldUnderline = held;
        Result r;
        r.encoding = szf::formatFileParallel(in, [&](std::string_view b) { r.out.append(b); }, o);
        in.close();
        return r;
    }

    // Tries 82 combinations per input: one for a single thread, and 3 thread counts by 9 chunk
    // sizes by 3 held limits for the rest. The ASSERTs return from this helper only, so a failing
    // input is reported once and the caller's loop goes on to its next input.
    void expectSame(const std::string& input, const std::string& what)
    {
        Encoding serialEncoding;
        const std::string serial = szf::formatText(input, &serialEncoding);
        for (const unsigned threads : {1u, 2u, 3u, 8u})
            for (const std::size_t chunk : {1u, 2u, 3u, 4u, 5u, 7u, 16u, 61u, 1000u})
                for (const std::size_t held : {std::size_t{0}, std::size_t{5}, std::size_t{16} << 20}) {
                    if (threads == 1 && (chunk != 1 || held != 0))
                        continue;  // one thread is the serial path whatever the cuts
                    const Result r = parallel(input, threads, chunk, held);
                    ASSERT_EQ(r.out, serial) << what << ": " << threads << " threads, chunks of " << chunk
                                             << ", " << held << " bytes of underline held";
                    // The character set is compared apart from the bytes because an input without
                    // accented characters gives the same bytes under both sets.
                    ASSERT_EQ(r.encoding, serialEncoding) << what;
                }
    }
};

// The name is more than a label for failures: the refused-threads test picks its inputs from
// kCases by it.
struct Case {
    const char* name;
    std::string input;
};

// Every byte with a part to play, where cuts of a few bytes fall on it, in both character sets.
const std::vector<Case> kCases = {
    {"plain lines", "abc\r\ndef\r\nghi\r\n"},
    {"spacing across lines", "ab #cd\r\nef gh\r\nij# kl\r\n#mn#\r\nop"},
    {"doubled markers", "a ## b\r\n#x ## y#\r\nára 100$$\r\n$$$ $$$$ $$$$$\r\n###a####b#####c"},
    {"underline spans", "x $ab$ y $cd$ $$ $e$f$ $open to the end\r\n$$$$\r\n$a$$b$c\r\n"},
    {"marks taken back across a cut", "$a$b$c$d$e$f$g$h$i$j$k$l$m$$$$$$$$$$$$$$$$$$$$$$$n$$$o$$$$$p$$$\r\nq"},
    {"lone CR, lone LF and LF CR", "a\rb\nc\n\rd\r\re\n\nf\r\n\rg$h\r$i$\n#j\r#k#\n"},
    {"line end markers", "\r$a$\r\n\n#b\r#\n$\r$\n#"},
    {"byte 26 ends the input", "ab$cd\r\n#ef\x1Agh$ij#\r\n"},
    {"byte 26 right away", "\x1A" "abc\r\n"},
    {"byte 26 after a CR", "ab\r\x1A\ncd"},
    {"no final line end", "$spaced and# underlined to the end"},
    {"a long line of marks", std::string(200, 'x') + "$a$b#c#d$$e##f$g" + std::string(150, 'y') + "$h" + std::string(90, 'z')},
    {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF#Cím#\r\n$Aláhúzott$ és ## meg $$\r\n#árvíztűrő# $tükörfúrógép$"},
    {"UTF-8 spaced across lines", "#ő\r\ná é\r\n$ű$ő#\r\n#\xE2\x82\xAC$\xF0\x9F\x98\x80$x#"},
    {"byte-order mark only", "\xEF\xBB\xBF"},
    {"byte-order mark later", "ab\r\n\xEF\xBB\xBF" "cd $\xEF\xBB\xBF$\r\n"},
    {"Windows-1250", "#\xC1rv\xEDzt\xFBr\xF5# $t\xFCk\xF6rf\xFAr\xF3$g\xE9p\r\n\xEF\xBB\xBFx"},
    {"cut UTF-8 makes Windows-1250", "\xC3\xA1\xC3\r\n#\xC3\xA9#"},
    // Each piece of the scan checks the characters that start in it and follows the last one
    // past its end: a fault has to be seen whichever side of a cut it falls.
    {"four continuation bytes after a lead", "ab\xF0\x9F\x98\x80\x80" "cd\r\n\xC3\xA1"},
    {"continuation bytes after ASCII", "ab#c\x80\x80\x80" "d\r\n\xC3\xA1"},
    {"long run of continuation bytes", "\xC3\xA1 " + std::string(9, '\x80') + " \xC3\xA9"},
    {"continuation bytes first", "\x80\xC3\xA1\r\n$\xC3\xA9$"},
    {"character cut by byte 26", "\xC3\xA1#b\xE2\x82\x1A\xAC"},
    {"byte 26 inside a character", "\xC3\xA1$\xC3\x1A\xA1"},
    {"fault only after byte 26", "\xC3\xA1 #\xC5\x91#\x1A\xE1\xE9"},
    {"overlong and surrogate", "\xC3\xA1 \xE0\x80\xAF x \xED\xA0\x80\r\n"},
    {"four-byte characters only", "\xF0\x9F\x98\x80\xF0\x9F\x98\x81$\xF0\x9F\x98\x82$"},
    {"empty", ""},
};

TEST_F(ParallelFormat, EqualsTheSerialFormatterAtEveryCut)
{
    for (const Case& c : kCases)
        expectSame(c.input, c.name);
}

// Inputs drawn from the bytes that matter, many lines or one, in either character set.
std::string generated(std::mt19937& rng, bool utf8, bool oneLine, std::size_t size)
{
    // Doubled and tripled markers are listed beside the single ones so that runs come up often;
    // neighbouring picks join into longer runs still.
    static const std::vector<std::string> common = {"a", "b", " ", "#", "$", "##", "$$", "$$$"};
    static const std::vector<std::string> ends = {"\r\n", "\r", "\n", "\n\r"};
    // Both accent lists must keep four entries, since one `rng() % 4` indexes whichever is chosen.
    // These hold characters of two, two, three and four bytes, so cuts fall inside characters at
    // different depths.
    static const std::vector<std::string> accents8 = {"\xC3\xA1", "\xC5\x91", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    // The last two can meet: 0xC3 drawn just before 0x80 reads as a valid UTF-8 pair, so a
    // Windows-1250 input can hold stretches that pass for UTF-8.
    static const std::vector<std::string> accents1250 = {"\xE1", "\xF5", "\x80", "\xC3"};
    std::string s = utf8 && rng() % 3 == 0 ? "\xEF\xBB\xBF" : "";
    // Stops at the first piece that reaches `size`, and the longest piece has four bytes, so the
    // result is at most three bytes over, plus one if byte 26 goes in below.
    while (s.size() < size) {
        // Of 20 outcomes, 0 to 11 give a letter, blank or marker, 12 to 15 an accented character,
        // and 16 to 19 a line end, or plain letters where the input must stay one line.
        const unsigned pick = rng() % 20;
        if (pick < 12)
            s += common[rng() % common.size()];
        else if (pick < 16)
            s += (utf8 ? accents8 : accents1250)[rng() % 4];
        else if (!oneLine)
            s += ends[rng() % ends.size()];
        else
            s += "xyz";
    }
    // One input in eight gets byte 26, anywhere from the first position to just before the last
    // byte, and possibly inside a multi-byte character. The position is taken modulo the length,
    // so `size` must be above 0.
    if (rng() % 8 == 0)
        s.insert(rng() % s.size(), "\x1A");
    return s;
}

TEST_F(ParallelFormat, EqualsTheSerialFormatterOnGeneratedInputs)
{
    // The seed is fixed, mt19937 is fully specified by the standard, and the draws use % instead
    // of a library distribution, so a round number in a failure message names the same input on
    // every platform.
    std::mt19937 rng(20240519);
    for (int round = 0; round < 24; ++round) {
        // Four rounds make a cycle: UTF-8 lines, Windows-1250 lines, UTF-8 in one line,
        // Windows-1250 in one line. The 24 rounds give six of each, 200 to 799 bytes long before
        // the overshoot.
        const bool utf8 = round % 2 == 0;
        const bool oneLine = round % 4 >= 2;
        const std::string input = generated(rng, utf8, oneLine, 200 + rng() % 600);
        Encoding expected;
        szf::formatText(input, &expected);
        // Inputs with byte 26 are left out of this check because it may have split a character or
        // cut off the accented ones, and then UTF-8 is not certain.
        if (utf8 && input.find('\x1A') == std::string::npos) {
            ASSERT_EQ(expected, Encoding::Utf8);  // the generator's own check
        }
        expectSame(input, "generated input " + std::to_string(round));
    }
}

// A long line whose runs of marks move one byte further each time, so that wherever a chunk
// starts, runs fall across every edge of the blocks its marks are counted in.
TEST_F(ParallelFormat, CountsTheMarksOfLongStretches)
{
    for (const std::string run : {"$", "$$", "$$$", "$#$$"}) {
        std::string input;
        // Each repeat is 65 bytes, one more than a block, so a run returns to the same place in a
        // block after 64 repeats, or 4160 bytes. Even the smallest chunk below, 4200 bytes, spans
        // that whole cycle. The loop ends after 616 repeats, at 40040 bytes.
        while (input.size() < 40000)
            input += std::string(65 - run.size(), 'x') + run;
        input += "$ end";
        const std::string serial = szf::formatText(input);
        for (const std::size_t chunk : {4200u, 5003u, 9000u})
            for (const std::size_t held : {std::size_t{0}, std::size_t{16} << 20})
                ASSERT_EQ(parallel(input, 3, chunk, held).out, serial)
                    << "runs of " << run << ", chunks of " << chunk << ", " << held << " bytes held";
    }
}

// A mark made in one chunk and taken back in the next by a run of marks that starts on the last
// byte of the next chunk's first block of 64.
TEST_F(ParallelFormat, SeesAMarkTakenBackAcrossABlockEdge)
{
    // Counted from the start of the second chunk: at 62 two marks of the run lie before the block
    // edge and one after, at 63 one before and two after, and at 64 the run opens the second
    // block.
    for (const std::size_t at : {std::size_t{62}, std::size_t{63}, std::size_t{64}}) {
        // With chunks of 4200 these 6002 bytes make two: the opening mark is in the first, and the
        // run replaces three letters in the second without changing the length.
        std::string input = "a$" + std::string(6000, 'x');
        input.replace(4200 + at, 3, "$$$");
        const std::string serial = szf::formatText(input);
        for (const std::size_t held : {std::size_t{0}, std::size_t{16} << 20})
            ASSERT_EQ(parallel(input, 3, 4200, held).out, serial) << "run at " << at << ", " << held << " bytes held";
    }
}

// Which way an input goes: the serial way writes to its own sink, the parallel way to the other.
TEST_F(ParallelFormat, GivesBackWhatTwoThreadsWouldNotSpeedUp)
{
    // These 400 lines come to 6290 bytes: seven chunks of 1000, yet far below the 1 MiB minimum in
    // the last row, which sends them the serial way even with eight threads.
    const std::string lines = [] {
        std::string s;
        for (int i = 0; i < 400; ++i)
            s += "line #" + std::to_string(i) + "# $u$\r\n";
        return s;
    }();
    const std::string oneLine = std::string(5000, 'x') + "$a$ #b#" + std::string(5000, 'y');
    const struct {
        const char* name;
        const std::string& input;
        unsigned threads;
        std::size_t minimum;
        bool serial;
    } rows[] = {
        {"lines on two threads", lines, 2, 0, false},
        {"one line on two threads", oneLine, 2, 0, true},
        {"one line on three threads", oneLine, 3, 0, false},
        {"too small to share", lines, 8, 1 << 20, true},
    };
    for (const auto& row : rows) {
        const std::string name = write("in.txt", row.input);
        szf::TextFile in;
        in.open(name);
        szf::ParallelOptions o;
        o.threads = row.threads;
        o.chunkSize = 1000;
        o.minimumSize = row.minimum;
        std::string direct, behind;
        // With a serialSink set, the two ways can be told apart by which string fills.
        o.serialSink = [&](std::string_view b) { behind.append(b); };
        szf::formatFileParallel(in, [&](std::string_view b) { direct.append(b); }, o);
        in.close();
        // Just one of the two strings should be filled, so joining them checks the bytes whichever
        // way was taken; the two checks after it then tell the way.
        EXPECT_EQ(direct + behind, szf::formatText(row.input)) << row.name;
        EXPECT_EQ(behind.empty(), !row.serial) << row.name;
        EXPECT_EQ(direct.empty(), row.serial) << row.name;
    }
}

TEST_F(ParallelFormat, StartsWhereTheDescriptorStands)
{
    // The offsets stand for the start, the middle of a word, the CR after the marker, and the
    // byte-order mark, which then comes first. What lies before the offset must have no effect:
    // from 5 on, the '#' at byte 4 opens no spacing.
    const std::string input = "skip#\r\n\xEF\xBB\xBF$a$ #bc# d\r\nef$g";
    for (const off_t skip : {0, 2, 5, 7})
        for (const std::size_t chunk : {1u, 3u, 8u}) {
            const Result r = parallel(input, 4, chunk, 16 << 20, skip);
            EXPECT_EQ(r.out, szf::formatText(input.substr(static_cast<std::size_t>(skip))))
                << "from " << skip << ", chunks of " << chunk;
        }
}

// The test switch in the home for threads, set for one case and put back however it ends.
class ThreadRefusal {
public:
    ThreadRefusal(bool refuse, unsigned granted) { szf::refuseThreadsForTesting(refuse, granted); }
    ~ThreadRefusal() { szf::refuseThreadsForTesting(false); }
    // A copy would lift the refusal when it was destroyed, while the first object was still meant
    // to hold it.
    ThreadRefusal(const ThreadRefusal&) = delete;
    ThreadRefusal& operator=(const ThreadRefusal&) = delete;
};

// Linux lists one directory per live thread here, the calling thread included, so callers compare
// against a count taken earlier and not against zero.
std::size_t threadsOfThisProcess()
{
    const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// A joined thread may still be listed for a moment: waits until only `count` are.
bool threadsSettleAt(std::size_t count)
{
    // Gives up after 5000 waits of a millisecond, at least five seconds in all.
    for (int i = 0; i < 5000; ++i) {
        if (threadsOfThisProcess() == count)
            return true;
        ::usleep(1000);
    }
    return false;
}

TEST(RefusedThreads, GrantsTheFirstStartsAskedFor)
{
    // Declared before the helpers, so it is destroyed after them and the switch stays set for as
    // long as they exist.
    const ThreadRefusal refused(true, 1);
    szf::HelperThread first, second;
    EXPECT_TRUE(first.start([] {}));
    EXPECT_FALSE(second.start([] {}));
}

// Where the system gives fewer threads than asked, or none, the input is still formatted in
// chunks (not handed to the serial way), on the workers it did give or else on the calling
// thread, in order, and the bytes are the serial formatter's.
TEST_F(ParallelFormat, GivesTheSameBytesWhereThreadsAreRefused)
{
    const struct {
        const char* name;
        bool refuse;
        unsigned granted;
    } refusals[] = {
        {"no thread refused", false, 0},
        {"all but the first refused", true, 1},
        {"all but two refused", true, 2},
        {"every thread refused", true, 0},
    };
    std::mt19937 rng(11);
    std::vector<Case> inputs;
    // Each name must match an entry of kCases exactly, as the result of the search is used without
    // a check for a miss.
    for (const char* name : {"spacing across lines", "marks taken back across a cut", "a long line of marks",
                             "UTF-8 with a byte-order mark", "byte 26 ends the input"})
        inputs.push_back(*std::find_if(kCases.begin(), kCases.end(), [&](const Case& c) { return c.name == std::string(name); }));
    inputs.push_back({"generated lines", generated(rng, true, false, 3000)});
    inputs.push_back({"generated line", generated(rng, false, true, 3000)});
    const std::string name = path("in.txt");
    // The base for both the wait and the worker count, so it has to be taken before this test's
    // first parallel run.
    const std::size_t before = threadsOfThisProcess();
    for (const auto& refusal : refusals)
        for (const Case& input : inputs) {
            write("in.txt", input.input);
            const std::string serial = szf::formatText(input.input);
            for (const unsigned threads : {3u, 8u})
                for (const std::size_t chunk : {3u, 7u})
                    for (const std::size_t held : {std::size_t{0}, std::size_t{16} << 20}) {
                        const std::string where = std::string(refusal.name) + ", " + input.name + ": " +
                                                  std::to_string(threads) + " threads, chunks of " +
                                                  std::to_string(chunk) + ", " + std::to_string(held) + " held";
                        // A worker still listed from the previous run would be counted as one of
                        // this run's, so the count must be back at the base first.
                        ASSERT_TRUE(threadsSettleAt(before)) << where;
                        const ThreadRefusal refused(refusal.refuse, refusal.granted);
                        szf::TextFile in;
                        in.open(name);
                        szf::ParallelOptions o;
                        o.threads = threads;
                        o.chunkSize = chunk;
                        o.minimumSize = 0;
                        o.heldUnderline = held;
                        std::string direct, behind;
                        // SIZE_MAX means that the sink has not been called yet. An input without
                        // output would leave it so and fail the last check, so each input here
                        // must give some bytes.
                        std::size_t workers = SIZE_MAX;
                        o.serialSink = [&](std::string_view b) { behind.append(b); };
                        szf::formatFileParallel(
                            in,
                            [&](std::string_view b) {
                                // Counted at the first bytes only, while the workers are still
                                // there; by the time the call returns they may be gone.
                                if (workers == SIZE_MAX)
                                    workers = threadsOfThisProcess() - before;
                                direct.append(b);
                            },
                            o);
                        in.close();
                        ASSERT_EQ(direct, serial) << where;
                        // Holds for the one-line inputs too, even with a single worker granted:
                        // the way is chosen by the threads asked for, not by those that started.
                        ASSERT_EQ(behind, "") << where;
                        // The calling thread is part of the base, so asking for 3 must show three
                        // threads beside it. Refused runs must show just the granted number, which
                        // is below both 3 and 8.
                        ASSERT_EQ(workers, refusal.refuse ? refusal.granted : threads) << where;
                    }
        }
}

TEST_F(ParallelFormat, ChoosesThreadsFromTheCoresItMayUse)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_GE(szf::usableCores(), 1u);
    // The affinity mask is an upper bound only; the count may be lower but must not exceed it.
    EXPECT_LE(szf::usableCores(), static_cast<unsigned>(CPU_COUNT(&set)));
    // Bound to one core, a child sees one.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The binding is done in a child so that the test process keeps its own cores. The child
    // answers through its exit status and leaves by _exit, which skips the exit handlers and
    // buffered output it inherited.
    if (child == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        // Takes the first core the process is allowed to use, since core 0 need not be among them.
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set)) {
                CPU_SET(c, &one);
                break;
            }
        ::sched_setaffinity(0, sizeof one, &one);
        ::_exit(szf::countUsableCores() == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status to read, so both conditions are needed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The command-line tool on a file big enough for its parallel path, written every way it can be.
class ParallelCli : public TempDir {
protected:
    // The script sits inside single quotes, so it must hold none itself; they also leave $CLI for
    // the inner bash to expand. A pipeline reports only its last command's status, so behind `|
    // cat` a failing tool shows in the bytes returned, not in the check here.
    std::string sh(const std::string& script) const
    {
        const std::string out = path("out");
        const std::string cmd = "CLI='" + std::string(SZF_CLI_PATH) + "' bash -c '" + script + "' >'" + out + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << script;
        return read(out);
    }
};

TEST_F(ParallelCli, EveryWayOutGivesTheSameBytes)
{
    std::mt19937 rng(7);
    const struct {
        const char* name;
        bool utf8, oneLine;
    } shapes[] = {{"lines, UTF-8", true, false}, {"lines, Windows-1250", false, false}, {"one line, UTF-8", true, true}};
    for (const auto& shape : shapes) {
        // 5 MiB, since the tool is run with its own settings and the test cannot lower the minimum
        // size as it does elsewhere.
        const std::string input = generated(rng, shape.utf8, shape.oneLine, 5 << 20);
        const std::string in = write("in.txt", input);
        const std::string expected = szf::formatText(input);
        // Covers a named input, standard input from a file and from a pipe, output to a file, a
        // pipe and -o, and the process bound to one core and to two.
        for (const std::string& script :
             {std::string("$CLI ") + in, "$CLI " + in + " | cat", "$CLI -o " + path("o.txt") + " " + in + " && cat " + path("o.txt"),
              "$CLI - <" + in, "cat " + in + " | $CLI - | cat", "taskset -c 0 $CLI " + in,
              "taskset -c 0,1 $CLI " + in + " | cat"}) {
            const std::string out = sh(script);
            // The sizes come first because they print briefly; the contents go through ASSERT_TRUE
            // so that a mismatch does not print megabytes of both strings.
            ASSERT_EQ(out.size(), expected.size()) << shape.name << ": " << script;
            ASSERT_TRUE(out == expected) << shape.name << ": " << script;
        }
    }
}

}  // namespace
