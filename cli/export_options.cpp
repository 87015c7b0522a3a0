/*
 * Turns the export options of the command line into a choice of format and row encoding, then
 * produces the chosen output. takeExportOption fills ExportOptions one argument at a time, and
 * checkExportTarget judges the result once parsing is done. HTML, ODT and plain UTF-8 rows take
 * the whole input through WholeFile, while formatted UTF-8 rows stream through formatFile; these
 * hand their bytes to the caller's sink and leave committing the output to the caller. PDF goes
 * another way: runGuiExport replaces the process with the helper program, so on success nothing
 * after it runs.
 */
#include "cli/export_options.h"

#include "export/html_export.h"
#include "export/odt_writer.h"
#include "formatter/format_file.h"
#include "platform/encoding.h"
#include "platform/exceptions.h"
#include "platform/posix_io.h"
#include "platform/text_file.h"
#include "platform/utf8_repair.h"
#include "platform/whole_text.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <string_view>
#include <unistd.h>
#include <vector>

#ifndef SZF_EXPORT_HELPER_FROM_BIN
// Relative to this program's own folder, not to the current one; runGuiExport joins the two.
#define SZF_EXPORT_HELPER_FROM_BIN "../libexec/szovegformazo"
#endif

namespace szf::cli {

const char* const kExportUsage =
    "  --to FORMAT text (the rows, the default), html (a web page), odt\n"
    "              (OpenDocument text) or pdf (the pages of Mentés PDF-ként);\n"
    "              odt and pdf only with -o or into a pipe or file\n"
    "  --utf8, --encoding-out=utf-8\n"
    "              write the rows in UTF-8 whatever the input's character set\n"
    "  --encoding-out=input\n"
    "              write the rows in the input's character set, also to a UTF-8\n"
    "              terminal (where UTF-8 is the default)\n";

namespace {

// The match is exact and case-sensitive: "pdf" is found, "PDF" and the empty string give nullopt.
std::optional<Format> formatNamed(std::string_view name)
{
    if (name == "text")
        return Format::Text;
    if (name == "html")
        return Format::Html;
    if (name == "odt")
        return Format::Odt;
    if (name == "pdf")
        return Format::Pdf;
    return std::nullopt;
}

// True even for a bad value: it means the option was recognised, and the caller must look at
// `error` to learn whether the value was good. On an error options.format keeps its earlier value.
bool takeFormat(std::string_view value, ExportOptions& options, std::string& error)
{
    if (const auto f = formatNamed(value)) {
        options.format = *f;
        return true;
    }
    error = value.empty() ? "--to needs a format: text, html, odt or pdf"
                          : "unknown format " + std::string(value) + " (text, html, odt or pdf)";
    return true;
}

// False for a pipe or a file, so redirected rows are not switched to UTF-8 by the locale.
bool terminalSpeaksUtf8()
{
    if (!::isatty(STDOUT_FILENO))
        return false;
    std::setlocale(LC_CTYPE, "");
    const char* codeset = ::nl_langinfo(CODESET);
    // Compared before the locale is set back, since a later setlocale may overwrite the string
    // nl_langinfo returned.
    const bool utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    // Back to "C", so that the user's character rules do not reach code that runs later.
    std::setlocale(LC_CTYPE, "C");
    return utf8;
}

// Standard input stays the caller's: the tool reads a duplicate of it.
int inputDescriptor(const Input& input)
{
    if (input.name != "-") {
        const int fd = posix::openForReading(input.name);
        if (fd < 0)
            throw EFOpenError(input.name);
        return fd;
    }
    // A descriptor closed at the start has been filled with /dev/null by main, so duplicating it
    // would succeed and look like an empty input.
    if (input.standardInputClosed)
        throw EInOutError(ioCodeFromErrno(EBADF));
    // The 3 is the lowest number the duplicate may get, which keeps it clear of the standard
    // descriptors.
    const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0)
        throw EInOutError(ioCodeFromErrno(errno));
    return fd;
}

// Sole owner of an open descriptor. Copying is off because two owners would close the same number
// twice, perhaps after it had been reused.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The whole input, mapped where it can be: the exports tell the character set from all of
// it, then walk it again, letting each window's pages go once read.
struct WholeFile {
    explicit WholeFile(const Input& input) : fd(inputDescriptor(input)), whole(fd.get(), input.name) {}
    std::string_view bytes() const { return whole.bytes(); }
    // The callback holds `this`, so the WholeFile must outlive every use of it; the writers below
    // keep it as a local for the whole export.
    InputRelease release() const
    {
        return [this](std::string_view done) { whole.release(done); };
    }
    // Must stay declared before `whole`: members are built in this order, and `whole` is built
    // from fd.get(). Destruction runs in reverse, so the descriptor is closed last.
    Descriptor fd;
    exporting::WholeInput whole;
};

// The last part of the path: "/home/a.txt" gives "a.txt", and a name without a slash is used as it
// is.
std::string titleOf(const std::string& name)
{
    if (name == "-")
        return "Szövegformázó";
    const auto slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// This program's own folder; empty where it cannot be told without trusting the current folder.
std::string programFolder(const char* argv0)
{
    // readlink adds no terminating zero, so the buffer is cut to the returned length.
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n > 0)
        path.resize(static_cast<std::size_t>(n));
    else if (argv0 && argv0[0] == '/')
        path = argv0;
    else
        return {};
    const auto slash = path.find_last_of('/');
    // "/usr/bin/tool" gives "/usr/bin"; for "/tool" the slash is at 0 and is kept, as cutting
    // there would leave an empty string, which means unknown.
    return path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

bool takeExportOption(int argc, char** argv, int& i, ExportOptions& options, std::string& error)
{
    const std::string_view a = argv[i];
    if (a == "--to") {
        if (i + 1 >= argc) {
            error = "--to needs a format: text, html, odt or pdf";
            return true;
        }
        // Whatever follows is taken as the value, even another option: "--to --plain" reports the
        // unknown format --plain. Moving `i` keeps the caller from reading the value as FILE.
        return takeFormat(argv[++i], options, error);
    }
    if (a.starts_with("--to="))
        return takeFormat(a.substr(5), options, error);
    if (a == "--utf8") {
        options.encoding = RowEncoding::Utf8;
        return true;
    }
    if (a.starts_with("--encoding-out=")) {
        // 15 is the length of "--encoding-out=". This option and --utf8 set the same field, so the
        // last one given wins.
        const std::string_view value = a.substr(15);
        if (value == "utf-8" || value == "UTF-8" || value == "utf8")
            options.encoding = RowEncoding::Utf8;
        else if (value == "input")
            options.encoding = RowEncoding::Input;
        else
            error = "unknown output encoding " + std::string(value) + " (utf-8 or input)";
        return true;
    }
    return false;
}

std::optional<std::string> checkExportTarget(const ExportOptions& options, bool toStandardOutput)
{
    if ((options.format == Format::Odt || options.format == Format::Pdf) && toStandardOutput &&
        ::isatty(STDOUT_FILENO))
        return std::string(options.format == Format::Odt ? "odt" : "pdf") +
               " is a binary format and standard output is a terminal: give -o OUT or redirect it";
    return std::nullopt;
}

// Automatic yields true only without -o and on a UTF-8 terminal. On false the caller writes the
// rows by its own path, without conversion.
bool rowsInUtf8(const ExportOptions& options, bool toStandardOutput)
{
    switch (options.encoding) {
    case RowEncoding::Utf8:
        return true;
    case RowEncoding::Input:
        return false;
    case RowEncoding::Automatic:
        break;
    }
    return toStandardOutput && terminalSpeaksUtf8();
}

void writeUtf8Rows(const Input& input, bool plain, const ByteSink& out)
{
    std::string converted;
    if (plain) {
        const WholeFile file(input);
        const std::string_view text = file.bytes();
        // A forced character set wins over the detected one.
        const bool utf8 = input.encoding.value_or(detectEncoding(text)) == Encoding::Utf8;
        LineEndNormalizer lines;
        std::string rows;
        // Line ends are settled before the conversion; CR and LF are the same bytes in both
        // character sets. finish must come after the last feed, as it may still add to `rows`.
        lines.feed(text, rows);
        lines.finish(rows);
        if (utf8) {
            // Read as UTF-8 by force, the file may hold bytes that are not.
            Utf8Repair repair;
            repair.feed(rows, converted);
            repair.finish(converted);
        } else {
            appendWindows1250AsUtf8(rows, converted);
        }
        return out(converted);
    }
    TextFile in;
    in.adopt(inputDescriptor(input));
    // Until the character set is known every row byte is ASCII, the same in both. A stream
    // judged UTF-8 from its start may bring other bytes later: the output stays UTF-8.
    bool convert = false;
    // Kept outside the sink because it carries state from one block to the next; finish hands over
    // what is left after the last one.
    Utf8Repair repair;
    formatFile(
        in,
        [&](std::string_view bytes) {
            converted.clear();
            if (convert)
                appendWindows1250AsUtf8(bytes, converted);
            else
                repair.feed(bytes, converted);
            out(converted);
        },
        FormatOptions {.encoding = input.encoding, .idle = {},
                       .settled = [&](Encoding found) { convert = found == Encoding::Windows1250; }});
    converted.clear();
    repair.finish(converted);
    if (!converted.empty())
        out(converted);
    in.close();
}

void writeHtmlPage(const Input& input, bool plain, const ByteSink& out)
{
    const WholeFile file(input);
    exporting::writeHtml(file.bytes(), plain, titleOf(input.name), out, {}, file.release());
}

void writeOdtDocument(const Input& input, bool plain, const ByteSink& out)
{
    const WholeFile file(input);
    exporting::writeOdtPackage(file.bytes(), plain, titleOf(input.name), out, {}, file.release());
}

int runGuiExport(const Input& input, bool plain, const std::string& output,
                 bool standardOutputClosed, const char* argv0)
{
    // Both checks must come before the exec: the helper would inherit the /dev/null put in place
    // of a closed descriptor and could not tell.
    if (input.name == "-" && input.standardInputClosed) {
        std::fprintf(stderr, "szovegformazo-cli: standard input: %s\n", EInOutError(ioCodeFromErrno(EBADF)).what());
        return 1;
    }
    if (output.empty() && standardOutputClosed) {
        std::fprintf(stderr, "szovegformazo-cli: standard output: %s\n", EInOutError(ioCodeFromErrno(EBADF)).what());
        return 1;
    }
    const std::string folder = programFolder(argv0);
    std::string args[] = {"szovegformazo-export", "pdf", plain ? "plain" : "formatted",
                          output.empty() ? "-" : output, input.name};
    // execv wants writable, null-terminated pointers; they point into `args`, which stays alive
    // through all the attempts.
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(), nullptr};
    // Beside this program in a build folder; in the library folder once installed, found from
    // this program's folder or at the absolute place the build put it.
    std::vector<std::string> places;
    if (!folder.empty()) {
        places.push_back(folder + "/szovegformazo-export");
        // With the default above, "/usr/bin" gives
        // "/usr/bin/../libexec/szovegformazo/szovegformazo-export".
        places.push_back(folder + "/" SZF_EXPORT_HELPER_FROM_BIN "/szovegformazo-export");
    }
    places.push_back(SZF_EXPORT_HELPER_INSTALLED);
    for (const std::string& helper : places) {
        ::execv(helper.c_str(), argv);
        // execv returns only on failure. A helper that is absent lets the next place be tried;
        // another error, such as EACCES, means something is there that cannot be run, so it is
        // reported at once.
        if (errno != ENOENT && errno != ENOTDIR) {
            std::fprintf(stderr, "szovegformazo-cli: %s: %s\n", helper.c_str(), std::strerror(errno));
            return 1;
        }
    }
    std::string where;
    for (const std::string& helper : places)
        where += (where.empty() ? "" : ", ") + helper;
    std::fprintf(stderr,
                 "szovegformazo-cli: pdf output needs szovegformazo-export, which is installed with the desktop "
                 "program; it is not at %s\n",
                 where.c_str());
    return 1;
}

}  // namespace szf::cli
