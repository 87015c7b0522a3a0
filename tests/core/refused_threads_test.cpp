// Every path that works side by side gives the same bytes when no thread is to be had, as under
// `ulimit -u`: the work then runs on the calling thread, in order.

#include "export/html_export.h"
#include "formatter/format_file.h"
#include "formatter/markup_formatter.h"
#include "formatter/parallel_format.h"
#include "platform/pipe_io.h"
#include "platform/text_file.h"
#include "refused_threads.h"
#include "rows/text_rows.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {

using szf::TextRows;

// Marked-up lines of about `size` bytes, the same on every run: spacing carried across lines,
// underlines closed and left open, doubled markers, and accents in UTF-8.
std::string markedUp(std::size_t size)
{
    static const char* const words[] = {"árvíztűrő", "#tükör", "fúrógép#", "$aláhúzva$", "és", "$nyitva",
                                        "##", "$$", "Ő", "100", "#ritkítva#", "szöveg"};
    std::mt19937 random(24);
    std::string text;
    text.reserve(size + 128);
    while (text.size() < size) {
        for (unsigned n = 3 + random() % 12; n-- > 0;) {
            text += words[random() % std::size(words)];
            text += ' ';
        }
        text += "\r\n";
    }
    return text;
}

// A line of `size` bytes, words and blanks only: longer than any chunk or piece of a thread.
std::string longLine(std::size_t size)
{
    std::string line;
    line.reserve(size + 16);
    for (unsigned k = 0; line.size() < size; ++k)
        line += (k % 7 == 0) ? "hosszú " : "sor ";
    return line + "\r\n";
}

class Files : public TempDir {
public:
    std::string fileOf(const std::string& bytes) { return write("in.txt", bytes); }
};

std::string encodingName(szf::Encoding e) { return e == szf::Encoding::Utf8 ? "\nUTF-8" : "\nWindows-1250"; }

// The formatter over a regular file, through `format`, with the character set it found.
std::string formattedFile(const std::string& path,
                          const std::function<szf::Encoding(szf::TextFile&, const szf::ByteSink&)>& format)
{
    szf::TextFile in;
    in.open(path);
    std::string out;
    const szf::Encoding found = format(in, [&](std::string_view b) { out.append(b); });
    in.close();
    return out + encodingName(found);
}

// The rows as the window fills them while a file loads, and what the box reads of them.
std::string rowsFilled(const std::string& input)
{
    szf::Encoding encoding;
    const std::string formatted = szf::formatText(input, &encoding);
    constexpr std::size_t kColumns = 80;
    TextRows rows;
    rows.setWrapWidth(kColumns, true);
    rows.reserve(input.size() * 3 + 64);
    for (std::size_t at = 0; at < formatted.size(); at += 1 << 16)
        rows.append(std::string_view(formatted).substr(at, 1 << 16));
    rows.finishFilling(encoding);
    const auto cells = encoding == szf::Encoding::Utf8 ? TextRows::Cells::Utf8Characters : TextRows::Cells::Bytes;
    std::ostringstream seen;
    seen << rows.count() << ' ' << (rows.text() == formatted) << '\n';
    const auto& blocks = rows.blocks();
    for (std::size_t b = 0; b < blocks.size(); ++b)
        seen << blocks[b].firstRow << ' ' << blocks[b].offset << ' ' << rows.blockLongest(b, cells) << ' '
             << rows.blockLines(b, kColumns, cells, true) << '\n';
    // Another width counts the lines again, from the bytes.
    rows.setWrapWidth(33, true);
    for (std::size_t b = 0; b < rows.blocks().size(); ++b)
        seen << rows.blockLines(b, 33, cells, true) << ' ';
    return seen.str();
}

// The bytes through a pipe and its reader.
std::string readAhead(const std::string& input)
{
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    std::thread writer([&] {
        for (std::size_t at = 0; at < input.size();) {
            const ssize_t put = ::write(ends[1], input.data() + at, std::min<std::size_t>(input.size() - at, 70000));
            if (put <= 0)
                break;
            at += static_cast<std::size_t>(put);
        }
        ::close(ends[1]);
    });
    std::string out;
    {
        szf::ReadAhead ahead;
        const int fd = ahead.start(ends[0]);
        std::string buf(1 << 16, '\0');
        for (ssize_t got; (got = ::read(fd, buf.data(), buf.size())) != 0;) {
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                break;
            out.append(buf.data(), static_cast<std::size_t>(got));
        }
        ::close(fd);
        out += "\nfailure " + std::to_string(ahead.failure());
    }
    writer.join();
    return out;
}

// The bytes handed to a writer behind, in pieces that do not fall on its blocks.
std::string writtenBehind(const std::string& input)
{
    std::string out;
    {
        szf::WriteBehind behind([&](std::string_view b) { out.append(b); }, 4096, 2);
        for (std::size_t at = 0, n = 1; at < input.size(); at += n, n = n * 7 % 9001 + 1)
            behind.write(std::string_view(input).substr(at, n));
        behind.flush();
    }
    return out;
}

std::string htmlPage(const std::string& input, bool plain)
{
    std::string out;
    szf::exporting::writeHtml(input, plain, "cím", [&](std::string_view b) { out.append(b); });
    return out;
}

struct PathCase {
    const char* name;
    bool startsThreads;  // on a machine of more than one core
    std::function<std::string(Files&)> run;
};

const std::string& text() { static const std::string t = markedUp(12 << 20); return t; }
// UTF-8 all through, with a Windows-1250 byte only at its end: only the last look ahead sees it.
const std::string& lateWindows1250() { static const std::string t = markedUp(20 << 20) + "v\xE9ge\r\n"; return t; }
const std::string& withLongLine() { static const std::string t = markedUp(2 << 20) + longLine(7 << 20) + markedUp(1 << 20); return t; }

const PathCase kPaths[] = {
    {"ParallelFormatter", true,
     [](Files& f) { return formattedFile(f.fileOf(text()), [](auto& in, auto& sink) { return szf::formatFileParallel(in, sink); }); }},
    {"ParallelFormatterLongLine", true,
     [](Files& f) { return formattedFile(f.fileOf(withLongLine()), [](auto& in, auto& sink) { return szf::formatFileParallel(in, sink); }); }},
    {"FormatFileLookAhead", true,
     [](Files& f) { return formattedFile(f.fileOf(text() + text()), [](auto& in, auto& sink) { return szf::formatFile(in, sink); }); }},
    {"FormatFileLookAheadLateWindows1250", true,
     [](Files& f) { return formattedFile(f.fileOf(lateWindows1250()), [](auto& in, auto& sink) { return szf::formatFile(in, sink); }); }},
    {"PipeReadAhead", true, [](Files&) { return readAhead(text()); }},
    {"WriteBehind", true, [](Files&) { return writtenBehind(text()); }},
    {"HtmlFormatted", false, [](Files&) { return htmlPage(text(), false); }},
    {"HtmlPlain", false, [](Files&) { return htmlPage(text(), true); }},
    {"RowsIndex", true, [](Files&) { return rowsFilled(text()); }},
    {"RowsIndexLongRow", true, [](Files&) { return rowsFilled(withLongLine()); }},
};

void PrintTo(const PathCase& path, std::ostream* os) { *os << path.name; }

class RefusedThreadsPath : public Files, public testing::WithParamInterface<PathCase> {};

TEST_P(RefusedThreadsPath, GivesTheSameBytesAsWithThreads)
{
    const PathCase& path = GetParam();
    const std::string given = path.run(*this);
    std::string refused;
    std::size_t refusals = 0;
    {
        const RefusedThreads noThreads;
        refused = path.run(*this);
        refusals = noThreads.refused();
    }
    ASSERT_FALSE(given.empty());
    EXPECT_EQ(refused.size(), given.size());
    EXPECT_TRUE(refused == given) << "the bytes differ";  // not printed: megabytes
    if (path.startsThreads && szf::usableCores() > 1 && refusals == 0)
        GTEST_SKIP() << path.name << " asked the thread home for no thread: its threads still start elsewhere, "
                     << "so the refused run was not its fallback";
}

INSTANTIATE_TEST_SUITE_P(Threads, RefusedThreadsPath, testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
