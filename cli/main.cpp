// szovegformazo-cli: writes what File > Save of the desktop program would write, for one file.

#include "cli/export_options.h"
#include "formatter/format_file.h"
#include "platform/atomic_save.h"
#include "formatter/parallel_format.h"
#include "platform/exceptions.h"
#include "platform/pipe_io.h"
#include "platform/posix_io.h"
#include "platform/text_file.h"
#include "platform/threads.h"
#include "platform/whole_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#ifndef SZF_VERSION
// Used when the build defines no version; --version then prints szovegformazo-cli 0.
#define SZF_VERSION "0"
#endif

namespace szf {
namespace {

constexpr const char* kUsage =
    "Usage: szovegformazo-cli [--plain] [--encoding=SET] [--to FORMAT] [--utf8] [-o OUT] FILE\n"
    "Formats a text file with # (letter spacing) and $ (underline) markup, as the\n"
    "desktop program shows it, and writes the result with CR LF line ends.\n"
    "FILE - reads standard input.\n"
    "\n"
    "  --plain     write the file unformatted (line ends made CR LF)\n"
    "  --encoding=auto|utf-8|windows-1250\n"
    "              the input's character set; auto (the default) tells it from\n"
    "              the bytes, from a pipe on at most 1 MiB after its first\n"
    "              non-ASCII byte\n"
    "  -o OUT      write to OUT (replaced only once everything is written; a\n"
    "              device or FIFO is written directly)\n"
    "  --help      show this help\n"
    "  --version   show the version\n";

void printUsage(std::FILE* to)
{
    std::fputs(kUsage, to);
    std::fputs(szf::cli::kExportUsage, to);
}

struct UsageError {
    std::string what;
};

// Writing the result failed, as opposed to reading the input.
struct OutputError : EInOutError {
    using EInOutError::EInOutError;
};

struct Options {
    bool plain = false;
    std::optional<Encoding> encoding;  // none: told from the input
    std::string output;
    std::string input;
    szf::cli::ExportOptions exports;
};

// Walks the arguments once and throws UsageError at the first bad one. A repeated option with a
// value overrides the earlier one, but a second FILE is an error. Checks that need the whole
// command line wait until the loop is over.
Options parse(int argc, char** argv)
{
    Options o;
    bool haveInput = false;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // After -- each further argument counts as FILE, so a name that starts with a dash can be
        // given: -- -x.txt reads the file -x.txt.
        if (!optionsEnd && a == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && a == "--plain") {
            o.plain = true;
        } else if (!optionsEnd && a.rfind("--encoding=", 0) == 0) {
            // The equals sign in the prefix keeps --encoding-out= from matching here; that one
            // goes to takeExportOption.
            const std::string set = a.substr(11);
            if (set == "auto")
                o.encoding.reset();
            else if (set == "utf-8" || set == "UTF-8" || set == "utf8")
                o.encoding = Encoding::Utf8;
            else if (set == "windows-1250" || set == "cp1250")
                o.encoding = Encoding::Windows1250;
            else
                throw UsageError{"unknown character set " + set + " (auto, utf-8 or windows-1250)"};
        } else if (!optionsEnd && (a == "-o" || a == "--output")) {
            if (i + 1 >= argc)
                throw UsageError{"-o needs a file name"};
            o.output = argv[++i];
            if (o.output.empty())
                throw UsageError{"-o needs a file name"};
        } else if (std::string error; !optionsEnd && szf::cli::takeExportOption(argc, argv, i, o.exports, error)) {
            // The argument was one of takeExportOption's own; a bad value shows only in error,
            // which starts out empty for each argument.
            if (!error.empty())
                throw UsageError{error};
        } else if (!optionsEnd && a.size() > 1 && a[0] == '-') {
            throw UsageError{"unknown option " + a};
        } else {
            // A lone - gets here as well, since the option test above wants more than one
            // character; it stands for standard input.
            if (haveInput)
                throw UsageError{"only one FILE may be given"};
            o.input = a;
            haveInput = true;
        }
    }
    if (!haveInput)
        throw UsageError{"no FILE given"};
    // An empty output name means standard output, here and in run.
    if (const auto error = szf::cli::checkExportTarget(o.exports, o.output.empty()))
        throw UsageError{*error};
    return o;
}

// Descriptors 0 to 2 that were closed when the program started. They are filled with
// /dev/null at once, so no file opened later takes their place unnoticed; using one that was
// closed is an error.
bool closedAtStart[3] = {};

// Has to run before anything opens a file, because open hands out the lowest free number. Going up
// from 0 matters too: with 0 and 1 closed, the first open returns 0 and the second 1, so neither
// needs moving.
void guardStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        closedAtStart[fd] = true;
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // When open returned the wanted number there is nothing to move, and closing it would
        // leave the gap open again.
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

// Where the output goes: standard output as it comes, or OUT by the atomic whole-text save.
class Output {
public:
    // An empty name leaves file_ null, which write, toPipe and commit each take to mean standard
    // output.
    explicit Output(const std::string& name)
        : file_(name.empty() ? nullptr : std::make_unique<AtomicFileWriter>(name, devicesWritten()))
    {
    }
    // Failures on standard output leave as OutputError, so run can tell them from failed reads,
    // which are thrown as plain EInOutError.
    void write(std::string_view bytes)
    {
        if (file_) {
            file_->write(bytes);
            return;
        }
        if (closedAtStart[STDOUT_FILENO])
            throw OutputError(ioCodeFromErrno(EBADF));
        if (!posix::writeAll(STDOUT_FILENO, bytes))
            throw OutputError(ioCodeFromErrno(errno));
    }
    bool toPipe() const { return !file_ && !closedAtStart[STDOUT_FILENO] && szf::isPipe(STDOUT_FILENO); }
    // Does nothing for standard output, whose bytes are already written. For OUT it must follow
    // the last write; when an exception leaves run's try block first, it is not reached and the
    // writer is destroyed uncommitted.
    void commit()
    {
        if (file_)
            file_->commit();
    }

private:
    static SaveOptions devicesWritten()
    {
        SaveOptions o;
        o.writeDevices = true;  // -o /dev/null, -o /dev/stdout, a FIFO: as a shell redirection
        return o;
    }
    std::unique_ptr<AtomicFileWriter> file_;
};

void formatted(const Options& o, Output& out)
{
    // Declared before the file: it is stopped only after the file has closed its end.
    ReadAhead ahead;
    TextFile in;
    if (o.input == "-") {
        if (closedAtStart[STDIN_FILENO])
            throw EInOutError(ioCodeFromErrno(EBADF));
        // Not closed by the tool: standard input stays the caller's.
        int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
        if (fd < 0)
            throw EInOutError(ioCodeFromErrno(errno));
        if (isPipe(fd)) {
            // Read on while the formatter works, rather than in turns with the writer upstream.
            fd = ahead.start(fd);
        }
        in.adopt(fd);
    } else {
        in.open(o.input);
        enlargePipe(in.descriptor());
    }
    if (out.toPipe())
        enlargePipe(STDOUT_FILENO);
    const unsigned cores = usableCores();
    FormatOptions options;
    options.encoding = o.encoding;
    if (cores < 2) {
        formatFile(in, [&](std::string_view bytes) { out.write(bytes); }, options);
    } else if (in.aheadOffset() >= 0 && !o.encoding) {
        // A regular file is formatted on every core, and written while the next chunks are;
        // one it gives back to the serial way is written behind, as a pipe is.
        WriteBehind behind([&](std::string_view bytes) { out.write(bytes); });
        ParallelOptions parallel;
        parallel.serialSink = [&](std::string_view bytes) { behind.write(bytes); };
        formatFileParallel(in, [&](std::string_view bytes) { out.write(bytes); }, parallel);
        behind.flush();
    } else {
        WriteBehind behind([&](std::string_view bytes) { out.write(bytes); });
        // A pipe that pauses (a log followed as it grows) has its lines out before the wait.
        options.idle = [&] { behind.flush(); };
        formatFile(in, [&](std::string_view bytes) { behind.write(bytes); }, options);
        behind.flush();
    }
    if (const int err = ahead.failure())
        throw EInOutError(ioCodeFromErrno(err));
    in.close();
}

// The plain view: the whole file, every line break made CR LF (a byte 26 is an ordinary byte).
void plain(const Options& o, Output& out)
{
    if (o.input == "-" && closedAtStart[STDIN_FILENO])
        throw EInOutError(ioCodeFromErrno(EBADF));
    // A named input is closed however this ends; standard input stays the caller's.
    const posix::Descriptor named(o.input == "-" ? -1 : posix::openForReading(o.input));
    if (o.input != "-" && !named.valid())
        throw EFOpenError(o.input);
    const int fd = named.valid() ? named.get() : STDIN_FILENO;
    LineEndNormalizer lines;
    std::string block(1 << 18, '\0');
    std::string text;
    for (;;) {
        const ssize_t got = posix::readSome(fd, block.data(), block.size());
        if (got < 0)
            throw EInOutError(ioCodeFromErrno(errno, o.input));
        if (got == 0)
            break;
        text.clear();
        lines.feed(std::string_view(block.data(), static_cast<std::size_t>(got)), text);
        out.write(text);
    }
    text.clear();
    lines.finish(text);
    out.write(text);
}

int run(int argc, char** argv)
{
    guardStandardDescriptors();
    Options options;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--")
                break;
            if (a == "--help" || a == "-h") {
                printUsage(stdout);
                return 0;
            }
            if (a == "--version") {
                std::printf("szovegformazo-cli %s\n", SZF_VERSION);
                return 0;
            }
        }
        options = parse(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "szovegformazo-cli: %s\n", e.what.c_str());
        printUsage(stderr);
        return 2;
    }

    using szf::cli::Format;
    const szf::cli::Input input{options.input, closedAtStart[STDIN_FILENO], options.encoding};
    if (options.exports.format == Format::Pdf)
        return szf::cli::runGuiExport(input, options.plain, options.output,
                                      closedAtStart[STDOUT_FILENO], argv[0]);
    try {
        if (!options.output.empty())
            for (const std::string& backup : szf::leftBackups(options.output))
                std::fprintf(stderr, "szovegformazo-cli: %s: what it held before a save was stopped is in %s\n",
                             options.output.c_str(), backup.c_str());
        Output out(options.output);
        const auto sink = [&out](std::string_view bytes) { out.write(bytes); };
        if (options.exports.format == Format::Html)
            szf::cli::writeHtmlPage(input, options.plain, sink);
        else if (options.exports.format == Format::Odt)
            szf::cli::writeOdtDocument(input, options.plain, sink);
        else if (szf::cli::rowsInUtf8(options.exports, options.output.empty()))
            szf::cli::writeUtf8Rows(input, options.plain, sink);
        else if (options.plain)
            plain(options, out);
        else
            formatted(options, out);
        out.commit();
    } catch (const EFCreateError& e) {
        std::fprintf(stderr, "szovegformazo-cli: %s: %s\n", options.output.c_str(), e.what());
        return 1;
    } catch (const ETemporaryFileError& e) {
        std::fprintf(stderr, "szovegformazo-cli: temporary folder %s: %s\n", e.folder().c_str(), e.what());
        return 1;
    } catch (const OutputError& e) {
        std::fprintf(stderr, "szovegformazo-cli: standard output: %s\n", e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        const std::string& name = options.input == "-" ? std::string("standard input") : options.input;
        std::fprintf(stderr, "szovegformazo-cli: %s: Out of memory\n", name.c_str());
        return 1;
    } catch (const std::exception& e) {
        const std::string& name = options.input == "-" ? std::string("standard input") : options.input;
        std::fprintf(stderr, "szovegformazo-cli: %s: %s\n", name.c_str(), e.what());
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace szf

int main(int argc, char** argv)
{
    szf::posix::failWritesPastSizeLimit();
    return szf::run(argc, argv);
}
