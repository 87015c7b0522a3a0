// The loader: the rows of a file in either view, how its failures come back, stopping it, and
// what a growing file gained, each held to a load of the whole file from scratch.

#include "loader/loader.h"
#include "plain_model.h"
#include "platform/exceptions.h"
#include "platform/threads.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using szf::Encoding;
using szf::Growth;
using Kind = szf::Growth::Kind;

constexpr std::size_t kColumns = 80;

// Runs with the effective user id of "nobody" while it lives, so that permission bits bind
// when the tests run as root too.
class AsNobody {
public:
    AsNobody() : dropped_(::geteuid() == 0 && ::seteuid(65534) == 0) {}
    ~AsNobody()
    {
        if (dropped_ && ::seteuid(0) != 0)
            std::abort();  // every later test would run as the wrong user
    }
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;

private:
    bool dropped_;
};

std::string describe(Encoding e)
{
    return e == Encoding::Utf8 ? "UTF-8" : "Windows-1250";
}

struct FileCase {
    const char* name;
    std::string bytes;
    Encoding formatted;  // the character set the formatted view reads it in
    Encoding plain;      // and the plain view, which reads past a byte 26
    std::string plainRows;
};

const std::vector<FileCase>& fileCases()
{
    static const std::vector<FileCase> cases {
        {"CR LF", "a$b$\r\n#cd#\r\n", Encoding::Windows1250, Encoding::Windows1250, "a$b$\r\n#cd#\r\n"},
        {"LF", "a$b$\n#cd#\n", Encoding::Windows1250, Encoding::Windows1250, "a$b$\r\n#cd#\r\n"},
        {"CR", "a$b$\r#cd#\r", Encoding::Windows1250, Encoding::Windows1250, "a$b$\r\n#cd#\r\n"},
        {"mixed, the last line unended", "x\r\ny\rz\n\n#l$a$st", Encoding::Windows1250, Encoding::Windows1250,
         "x\r\ny\r\nz\r\n\r\n#l$a$st\r\n"},
        {"byte-order mark", "\xEF\xBB\xBF#\xC3\xA1r# $v\xC3\xADz$\r\n", Encoding::Utf8, Encoding::Utf8,
         "\xEF\xBB\xBF#\xC3\xA1r# $v\xC3\xADz$\r\n"},
        {"UTF-8", "\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91 #t\xC3\xBCk\xC3\xB6r#\n$$ $\xC5\x90$\n", Encoding::Utf8,
         Encoding::Utf8, "\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91 #t\xC3\xBCk\xC3\xB6r#\r\n$$ $\xC5\x90$\r\n"},
        {"Windows-1250", "\xE1rv\xEDzt\xFBr\xF5 #t\xFCk\xF6r#\r\n", Encoding::Windows1250, Encoding::Windows1250,
         "\xE1rv\xEDzt\xFBr\xF5 #t\xFCk\xF6r#\r\n"},
        {"UTF-8 cut off at the end", "\xC3\xA1r\xC3", Encoding::Windows1250, Encoding::Windows1250,
         "\xC3\xA1r\xC3\r\n"},
        {"empty", "", Encoding::Windows1250, Encoding::Windows1250, ""},
        {"byte 26 ends the formatted input", "a$b$\r\n\x1a" "c$d$\r\n", Encoding::Windows1250,
         Encoding::Windows1250, "a$b$\r\n\x1a" "c$d$\r\n"},
        {"a Windows-1250 byte after byte 26", "\xC3\xA1\r\n\x1a\xE1\r\n", Encoding::Utf8, Encoding::Windows1250,
         "\xC3\xA1\r\n\x1a\xE1\r\n"},
    };
    return cases;
}

// A few megabytes: the formatter cuts it into chunks formatted side by side where it can.
std::string largeText()
{
    const std::string line = "\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91 #t\xC3\xBCk\xC3\xB6r $f\xC3\xBAr\xC3\xB3g\xC3\xA9p$# $$ ## v\xC3\xA9ge\r\n";
    std::string text;
    while (text.size() < (5u << 20))
        text += line;
    return text + "#open $end";
}

using Load = szf::Loaded (*)(const std::string&, std::size_t, szf::LoadControl&);

class LoaderTest : public TempDir {
protected:
    void TearDown() override
    {
        szf::refuseThreadsForTesting(false);
        TempDir::TearDown();
    }

    void append(const std::string& file, const std::string& bytes) const
    {
        std::ofstream(file, std::ios::binary | std::ios::app) << bytes;
    }
};

void expectLoaded(const szf::Loaded& r, const szf::LoadControl& control, const std::string& rows, Encoding encoding,
                  std::uint64_t size)
{
    EXPECT_FALSE(r.failure);
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(r.encoding, encoding) << describe(r.encoding);
    EXPECT_EQ(r.rows.encoding(), encoding);
    EXPECT_TRUE(r.rows.text() == rows) << r.rows.text().size() << " bytes, expected " << rows.size();
    EXPECT_EQ(control.total.load(), size);
    EXPECT_LE(control.done.load(), control.total.load());
    // Where a growth goes on from: every byte read, in the rows there are.
    EXPECT_TRUE(r.follow.known);
    EXPECT_EQ(r.follow.size, size);
    EXPECT_EQ(r.follow.rows, r.rows.count());
}

TEST_F(LoaderTest, FormattedRowsAreTheFormattersInTheCharacterSetFound)
{
    for (const FileCase& c : fileCases()) {
        SCOPED_TRACE(c.name);
        const std::string file = write("in.txt", c.bytes);
        szf::LoadControl control;
        const szf::Loaded r = szf::loadFormatted(file, kColumns, control);
        expectLoaded(r, control, szf::test::referenceFormat(c.bytes, c.formatted), c.formatted, c.bytes.size());
        EXPECT_FALSE(r.follow.plain);
    }
}

TEST_F(LoaderTest, PlainRowsAreTheBytesWithLinesEndedCrLf)
{
    for (const FileCase& c : fileCases()) {
        SCOPED_TRACE(c.name);
        const std::string file = write("in.txt", c.bytes);
        szf::LoadControl control;
        const szf::Loaded r = szf::loadPlain(file, kColumns, control);
        expectLoaded(r, control, c.plainRows, c.plain, c.bytes.size());
        EXPECT_EQ(control.done.load(), c.bytes.size());
        EXPECT_TRUE(r.follow.plain);
    }
}

// A character set given is the one the rows are made in, whatever the bytes tell, also for a
// file large enough to be cut into chunks; such rows have no follow point, so a growth reads
// the file whole again in that set.
TEST_F(LoaderTest, RowsInTheCharacterSetGiven)
{
    std::vector<FileCase> cases = fileCases();
    cases.push_back({"large", largeText(), Encoding::Utf8, Encoding::Utf8, largeText() + "\r\n"});
    for (const FileCase& c : cases) {
        for (const Encoding given : {Encoding::Windows1250, Encoding::Utf8}) {
            SCOPED_TRACE(std::string(c.name) + " as " + describe(given));
            const std::string file = write("in.txt", c.bytes);
            szf::LoadControl control;
            const szf::Loaded r = szf::loadFormattedIn(file, kColumns, control, given);
            EXPECT_FALSE(r.failure);
            EXPECT_EQ(r.encoding, given);
            EXPECT_EQ(r.rows.encoding(), given);
            EXPECT_TRUE(r.rows.text() == szf::test::referenceFormat(c.bytes, given));
            EXPECT_FALSE(r.follow.known);
            szf::LoadControl plainControl;
            const szf::Loaded p = szf::loadPlainIn(file, kColumns, plainControl, given);
            EXPECT_FALSE(p.failure);
            EXPECT_EQ(p.encoding, given);
            EXPECT_EQ(p.rows.encoding(), given);
            EXPECT_TRUE(p.rows.text() == c.plainRows);
            EXPECT_FALSE(p.follow.known);
        }
    }
}

// The chunks formatted side by side, and the same file when no thread is to be had, give the
// rows of one pass of the formatter.
TEST_F(LoaderTest, LargeFileGivesTheSameRowsWithAndWithoutThreads)
{
    const std::string bytes = largeText();
    const std::string file = write("large.txt", bytes);
    const std::string formatted = szf::test::referenceFormat(bytes, Encoding::Utf8);
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "threads refused" : "threads given");
        szf::refuseThreadsForTesting(refused);
        szf::LoadControl control;
        expectLoaded(szf::loadFormatted(file, kColumns, control), control, formatted, Encoding::Utf8, bytes.size());
        szf::LoadControl plainControl;
        expectLoaded(szf::loadPlain(file, kColumns, plainControl), plainControl, bytes + "\r\n", Encoding::Utf8,
                     bytes.size());
    }
}

// A file that cannot be read comes back as the load's failure, as the window reports it; the
// load itself never throws.
TEST_F(LoaderTest, FailuresAreHandedBack)
{
    struct Case {
        const char* name;
        std::function<std::string()> make;  // the path to load
        int code;                           // of the formatted view's EInOutError
    };
    const std::vector<Case> cases {
        {"missing file", [&] { return path("missing.txt"); }, szf::io::FileNotFound},
        {"missing folder", [&] { return path("gone/missing.txt"); }, szf::io::PathNotFound},
        {"a folder", [&] { return dir.string(); }, szf::io::AccessDenied},
        {"unreadable", [&] {
             const std::string file = write("locked.txt", "a$b$\r\n");
             ::chmod(file.c_str(), 0);
             return file;
         }, szf::io::AccessDenied},
    };
    const std::vector<std::pair<const char*, Load>> loads {{"formatted", szf::loadFormatted}, {"plain", szf::loadPlain}};
    for (const Case& c : cases) {
        const std::string file = c.make();
        const AsNobody nobody;
        for (const auto& [view, load] : loads) {
            SCOPED_TRACE(std::string(c.name) + ", " + view);
            szf::LoadControl control;
            szf::Loaded r;
            ASSERT_NO_THROW(r = load(file, kColumns, control));
            ASSERT_TRUE(r.failure);
            EXPECT_FALSE(r.cancelled);
            EXPECT_TRUE(r.rows.empty());
            EXPECT_FALSE(r.follow.known);
            try {
                std::rethrow_exception(r.failure);
            } catch (const szf::EInOutError& e) {
                EXPECT_EQ(load, szf::loadFormatted);
                EXPECT_EQ(e.errorCode(), c.code) << e.what();
            } catch (const szf::EFOpenError& e) {
                EXPECT_EQ(load, szf::loadPlain);
                EXPECT_EQ(e.message(), "Unable to open file \"" + file + "\"");
            } catch (const std::exception& e) {
                ADD_FAILURE() << "unexpected failure: " << e.what();
            }
        }
    }
}

// A load stopped before it began leaves no rows and no failure; so does a growth.
TEST_F(LoaderTest, StoppedLoadsLeaveNothing)
{
    const std::string file = write("in.txt", "a$b$\r\n#cd#\r\n");
    for (const auto& [view, load] : std::vector<std::pair<const char*, Load>> {{"formatted", szf::loadFormatted},
                                                                               {"plain", szf::loadPlain}}) {
        SCOPED_TRACE(view);
        write("in.txt", "a$b$\r\n#cd#\r\n");
        szf::LoadControl first;
        const szf::FollowPoint from = load(file, kColumns, first).follow;
        szf::LoadControl stopped;
        stopped.cancel = true;
        const szf::Loaded r = load(file, kColumns, stopped);
        EXPECT_TRUE(r.cancelled);
        EXPECT_FALSE(r.failure);
        EXPECT_TRUE(r.rows.empty());
        EXPECT_FALSE(r.follow.known);

        append(file, "more\r\n");
        const Growth g = szf::formatGrowth(file, from, stopped);
        EXPECT_TRUE(g.cancelled);
        EXPECT_TRUE(g.rows.empty());
    }
}

// The rows a growth leaves: the first keepRows rows of those shown, then its own.
std::string grown(const std::string& shown, const Growth& g)
{
    std::size_t at = 0;
    for (std::size_t row = 0; row < g.keepRows; ++row) {
        at = shown.find("\r\n", at);
        if (at == std::string::npos) {
            ADD_FAILURE() << "keeps " << g.keepRows << " rows of " << row;
            return {};
        }
        at += 2;
    }
    return shown.substr(0, at) + g.rows;
}

struct GrowthCase {
    const char* name;
    std::string initial;
    std::vector<std::string> appended;  // in turn, each growth going on from the one before
    Kind formatted;
    Kind plain;
};

const std::vector<GrowthCase>& growthCases()
{
    const std::string longOpenLine(1100 << 10, 'x');
    static const std::vector<GrowthCase> cases {
        {"whole lines", "a$b$\r\n", {"#c#\r\n", "d\r\n$e$\r\n"}, Kind::Append, Kind::Append},
        {"LF lines", "a\n", {"b\nc\n"}, Kind::Append, Kind::Append},
        {"to an unended line", "ab$c", {"d$e\r\n", "f", "#g\r\n"}, Kind::Append, Kind::Append},
        {"a CR whose LF comes later", "a$b$\r", {"\nc\r", "\n", "\r\n"}, Kind::Append, Kind::Append},
        {"spacing carried over", "#ab\r\ncd\r\n", {"ef#\r\ngh\r\n", "#i\r\n"}, Kind::Append, Kind::Append},
        {"an empty file", "", {"a$b$\r\n"}, Kind::Append, Kind::Append},
        {"ASCII grows UTF-8", "abc\r\n", {"\xC3\xA1rv\xC3\xADz\r\n"}, Kind::Append, Kind::Append},
        {"after a byte-order mark", "\xEF\xBB\xBF\xC3\xA1\r\n", {"#b#\r\n"}, Kind::Append, Kind::Append},
        // The rows shown read differently in the other character set; the plain view's are
        // the bytes as they are, which the new character set reads as a fresh load does.
        {"UTF-8 grows a Windows-1250 byte", "\xC3\xA1r\r\n", {"\xE1\r\n"}, Kind::Whole, Kind::Append},
        // The formatted input ended there; the plain view shows every byte.
        {"after a byte 26", "a$b$\r\n\x1a", {"c\r\n", "d\r\n"}, Kind::Unchanged, Kind::Append},
        {"an unended line too long to read again", longOpenLine, {"y\r\n"}, Kind::Whole, Kind::Whole},
    };
    return cases;
}

TEST_F(LoaderTest, GrowthGivesTheRowsOfTheWholeFile)
{
    for (const GrowthCase& c : growthCases()) {
        for (const bool plain : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (plain ? ", plain" : ", formatted"));
            const Load load = plain ? szf::loadPlain : szf::loadFormatted;
            const std::string file = write("growing.txt", c.initial);
            szf::LoadControl control;
            szf::Loaded first = load(file, kColumns, control);
            ASSERT_FALSE(first.failure);
            std::string shown = first.rows.text();
            szf::FollowPoint from = first.follow;
            std::string bytes = c.initial;
            for (const std::string& piece : c.appended) {
                SCOPED_TRACE("after " + std::to_string(bytes.size()) + " bytes");
                append(file, piece);
                bytes += piece;
                szf::LoadControl growing;
                const Growth g = szf::formatGrowth(file, from, growing);
                const Kind expected = plain ? c.plain : c.formatted;
                ASSERT_EQ(static_cast<int>(g.kind), static_cast<int>(expected));
                EXPECT_FALSE(g.cancelled);
                if (g.kind == Kind::Whole)
                    break;
                // Unchanged or appended: the box's rows are now those of the whole file.
                szf::LoadControl whole;
                const szf::Loaded fresh = load(file, kColumns, whole);
                if (g.kind == Kind::Append) {
                    shown = grown(shown, g);
                    EXPECT_EQ(g.encoding, fresh.encoding) << describe(g.encoding);
                    if (!plain) {
                        EXPECT_EQ(shown, szf::test::referenceFormat(bytes, fresh.encoding));
                    }
                }
                EXPECT_EQ(shown, fresh.rows.text());
                EXPECT_TRUE(g.follow.known);
                EXPECT_EQ(g.follow.size, bytes.size());
                from = g.follow;
            }
        }
    }
}

// Anything but bytes added at the end, to the very file read, asks for the whole file again.
TEST_F(LoaderTest, NotOnlyGrownAsksForTheWholeFile)
{
    const std::string initial = "a$b$\r\n#cd#\r\n";
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
    };
    const std::vector<Case> cases {
        {"not grown", [](const std::string&) {}},
        {"written anew, longer", [&](const std::string&) { write("growing.txt", "x$y$\r\n#zz#\r\nmore\r\n"); }},
        {"replaced by a longer copy", [&](const std::string& file) {
             const std::string copy = write("copy.txt", initial + "more\r\n");
             ASSERT_EQ(std::rename(copy.c_str(), file.c_str()), 0);
         }},
        {"shorter", [&](const std::string& file) { std::filesystem::resize_file(file, 4); }},
        {"gone", [&](const std::string& file) { std::filesystem::remove(file); }},
    };
    for (const Case& c : cases) {
        for (const bool plain : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (plain ? ", plain" : ", formatted"));
            const std::string file = write("growing.txt", initial);
            szf::LoadControl control;
            const szf::FollowPoint from = (plain ? szf::loadPlain : szf::loadFormatted)(file, kColumns, control).follow;
            ASSERT_TRUE(from.known);
            c.change(file);
            szf::LoadControl growing;
            Growth g;
            ASSERT_NO_THROW(g = szf::formatGrowth(file, from, growing));
            EXPECT_EQ(static_cast<int>(g.kind), static_cast<int>(Kind::Whole));
            EXPECT_TRUE(g.rows.empty());
        }
    }
    // Nor is anything known of a load that ended without its rows.
    const std::string file = write("growing.txt", initial + "more\r\n");
    szf::LoadControl growing;
    EXPECT_EQ(static_cast<int>(szf::formatGrowth(file, szf::FollowPoint {}, growing).kind), static_cast<int>(Kind::Whole));
}

// A file written over in place and longer, its old end where it was: a change near its start
// is seen by every growth, one anywhere else when all the bytes shown are checked.
TEST_F(LoaderTest, RewriteInPlaceIsNoGrowth)
{
    std::string initial;
    for (int i = 0; i < 20000; ++i)
        initial += "line $" + std::to_string(i) + "$\r\n";
    const auto changedAt = [&](std::size_t at) {
        std::string bytes = initial;
        bytes[at] = bytes[at] == 'l' ? 'L' : 'l';
        return bytes;
    };
    struct Case {
        const char* name;
        std::string now;
        Kind seen;         // by a growth that checks the start and the end
        Kind seenChecked;  // by one that checks every byte
    };
    const std::string more = "more\r\n";
    const std::vector<Case> cases {
        {"only grown", initial + more, Kind::Append, Kind::Append},
        {"not grown", initial, Kind::Whole, Kind::Unchanged},
        {"its first byte, grown", changedAt(0) + more, Kind::Whole, Kind::Whole},
        {"a byte in its middle, grown", changedAt(initial.size() / 2) + more, Kind::Append, Kind::Whole},
        {"a byte in its middle", changedAt(initial.size() / 2), Kind::Whole, Kind::Whole},
        {"its last byte before the end compared, grown", changedAt(initial.size() - 4097) + more, Kind::Append,
         Kind::Whole},
    };
    for (const Case& c : cases) {
        for (const bool plain : {false, true}) {
            for (const bool checkAll : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (plain ? ", plain" : ", formatted") +
                             (checkAll ? ", every byte checked" : ""));
                const std::string file = write("rewritten.txt", initial);
                szf::LoadControl control;
                const szf::FollowPoint from = (plain ? szf::loadPlain : szf::loadFormatted)(file, kColumns, control).follow;
                ASSERT_TRUE(from.known);
                // In place, as `cat new > file` does.
                std::ofstream(file, std::ios::binary | std::ios::trunc) << c.now;
                szf::LoadControl growing;
                const Growth g = szf::formatGrowth(file, from, growing, checkAll);
                EXPECT_EQ(static_cast<int>(g.kind), static_cast<int>(checkAll ? c.seenChecked : c.seen));
                EXPECT_FALSE(g.cancelled);
            }
        }
    }
}

// The digest of the bytes shown goes on with every growth, whatever the pieces they come in:
// after many, checking every byte finds them all still there, and a change among them.
TEST_F(LoaderTest, GrowthsKeepTheDigestOfAllBytesShown)
{
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain" : "formatted");
        std::string bytes = "start #of# it\r\n";
        const std::string file = write("grows.txt", bytes);
        szf::LoadControl control;
        szf::FollowPoint from = (plain ? szf::loadPlain : szf::loadFormatted)(file, kColumns, control).follow;
        // Pieces of every length around the digest's own stride, and past the start compared.
        for (std::size_t length : {1, 7, 31, 32, 33, 5, 64, 100, 70000, 3}) {
            const std::string piece = std::string(length - 1, static_cast<char>('a' + length % 26)) + "\n";
            append(file, piece);
            bytes += piece;
            szf::LoadControl growing;
            const Growth g = szf::formatGrowth(file, from, growing, length % 2 == 0);
            ASSERT_EQ(static_cast<int>(g.kind), static_cast<int>(Kind::Append)) << "after a piece of " << length;
            from = g.follow;
        }
        szf::LoadControl again;
        EXPECT_EQ(static_cast<int>(szf::formatGrowth(file, from, again, true).kind), static_cast<int>(Kind::Unchanged));
        bytes[bytes.size() / 2] ^= 1;
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        szf::LoadControl changed;
        EXPECT_EQ(static_cast<int>(szf::formatGrowth(file, from, changed, true).kind), static_cast<int>(Kind::Whole));
    }
}

// The digest is the same however the bytes are cut into pieces, and a change of any one of
// them changes it, around its stride too.
TEST(ByteDigest, SeesEveryByteWhateverThePieces)
{
    for (const std::size_t size : {0, 1, 31, 32, 33, 95, 130}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        std::string bytes;
        for (std::size_t i = 0; i < size; ++i)
            bytes += static_cast<char>('a' + i % 23);
        szf::ByteDigest whole;
        whole.feed(bytes);
        for (std::size_t cut = 0; cut <= size; ++cut) {
            szf::ByteDigest pieces;
            pieces.feed(std::string_view(bytes).substr(0, cut));
            pieces.feed(std::string_view(bytes).substr(cut));
            EXPECT_EQ(pieces.value(), whole.value()) << "cut at " << cut;
        }
        for (std::size_t at = 0; at < size; ++at) {
            std::string changed = bytes;
            changed[at] = 'Z';
            szf::ByteDigest other;
            other.feed(changed);
            EXPECT_NE(other.value(), whole.value()) << "byte " << at;
        }
        szf::ByteDigest longer;
        longer.feed(bytes + '\0');
        EXPECT_NE(longer.value(), whole.value());
    }
}

}  // namespace
