// szovegformazo-cli: writes what File > Save of the desktop program would write, for one file.

#include "cli/export_options.h"
#include "formatter/format_file.h"
#include "platform/exceptions.h"
#include "platform/posix_io.h"
#include "platform/text_file.h"
#include "platform/whole_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#ifndef SZF_VERSION
#define SZF_VERSION "0"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: szovegformazo-cli [--plain] [--to FORMAT] [--utf8] [-o OUT] FILE\n"
    "Formats a text file with # (letter spacing) and $ (underline) markup, as the\n"
    "desktop program shows it, and writes the result with CR LF line ends.\n"
    "FILE - reads standard input.\n"
    "\n"
    "  --plain     write the file unformatted (line ends made CR LF)\n"
    "  -o OUT      write to OUT (replaced only once everything is written)\n"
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
struct OutputError : szf::EInOutError {
    using szf::EInOutError::EInOutError;
};

struct Options {
    bool plain = false;
    std::string output;
    std::string input;
    szf::cli::ExportOptions exports;
};

Options parse(int argc, char** argv)
{
    Options o;
    bool haveInput = false;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (!optionsEnd && a == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && a == "--plain") {
            o.plain = true;
        } else if (!optionsEnd && (a == "-o" || a == "--output")) {
            if (i + 1 >= argc)
                throw UsageError{"-o needs a file name"};
            o.output = argv[++i];
            if (o.output.empty())
                throw UsageError{"-o needs a file name"};
        } else if (std::string error; !optionsEnd && szf::cli::takeExportOption(argc, argv, i, o.exports, error)) {
            if (!error.empty())
                throw UsageError{error};
        } else if (!optionsEnd && a.size() > 1 && a[0] == '-') {
            throw UsageError{"unknown option " + a};
        } else {
            if (haveInput)
                throw UsageError{"only one FILE may be given"};
            o.input = a;
            haveInput = true;
        }
    }
    if (!haveInput)
        throw UsageError{"no FILE given"};
    if (const auto error = szf::cli::checkExportTarget(o.exports, o.output.empty()))
        throw UsageError{*error};
    return o;
}

// Descriptors 0 to 2 that were closed when the program started. They are filled with
// /dev/null at once, so no file opened later takes their place unnoticed; using one that was
// closed is an error.
bool closedAtStart[3] = {};

void guardStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        closedAtStart[fd] = true;
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

// Where the output goes: standard output as it comes, or OUT by the atomic whole-text save.
class Output {
public:
    explicit Output(const std::string& name)
        : file_(name.empty() ? nullptr : std::make_unique<szf::AtomicFileWriter>(name))
    {
    }
    void write(std::string_view bytes)
    {
        if (file_) {
            file_->write(bytes);
            return;
        }
        if (closedAtStart[STDOUT_FILENO])
            throw OutputError(szf::ioCodeFromErrno(EBADF));
        if (!szf::posix::writeAll(STDOUT_FILENO, bytes))
            throw OutputError(szf::ioCodeFromErrno(errno));
    }
    void commit()
    {
        if (file_)
            file_->commit();
    }

private:
    std::unique_ptr<szf::AtomicFileWriter> file_;
};

void formatted(const Options& o, Output& out)
{
    szf::TextFile in;
    if (o.input == "-") {
        if (closedAtStart[STDIN_FILENO])
            throw szf::EInOutError(szf::ioCodeFromErrno(EBADF));
        // Not closed by the tool: standard input stays the caller's.
        const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
        if (fd < 0)
            throw szf::EInOutError(szf::ioCodeFromErrno(errno));
        in.adopt(fd);
    } else {
        in.open(o.input);
    }
    szf::formatFile(in, [&](std::string_view bytes) { out.write(bytes); });
    in.close();
}

// The plain view: the whole file, every line break made CR LF (a byte 26 is an ordinary byte).
void plain(const Options& o, Output& out)
{
    int fd = STDIN_FILENO;
    if (o.input == "-" && closedAtStart[STDIN_FILENO])
        throw szf::EInOutError(szf::ioCodeFromErrno(EBADF));
    if (o.input != "-") {
        fd = szf::posix::openForReading(o.input);
        if (fd < 0)
            throw szf::EFOpenError(o.input);
    }
    szf::LineEndNormalizer lines;
    std::string buf(1 << 18, '\0');
    std::string text;
    for (;;) {
        const ssize_t got = szf::posix::readSome(fd, buf.data(), buf.size());
        if (got < 0) {
            const int err = errno;
            if (fd != STDIN_FILENO)
                ::close(fd);
            throw szf::EInOutError(szf::ioCodeFromErrno(err, o.input));
        }
        if (got == 0)
            break;
        text.clear();
        lines.feed(std::string_view(buf.data(), static_cast<std::size_t>(got)), text);
        out.write(text);
    }
    text.clear();
    lines.finish(text);
    out.write(text);
    if (fd != STDIN_FILENO)
        ::close(fd);
}

}  // namespace

int main(int argc, char** argv)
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
    const szf::cli::Input input{options.input, closedAtStart[STDIN_FILENO]};
    if (options.exports.format == Format::Odt || options.exports.format == Format::Pdf)
        return szf::cli::runGuiExport(options.exports.format, input, options.plain, options.output,
                                      closedAtStart[STDOUT_FILENO]);
    try {
        Output out(options.output);
        const auto sink = [&out](std::string_view bytes) { out.write(bytes); };
        if (options.exports.format == Format::Html)
            szf::cli::writeHtmlPage(input, options.plain, sink);
        else if (szf::cli::rowsInUtf8(options.exports, options.output.empty()))
            szf::cli::writeUtf8Rows(input, options.plain, sink);
        else if (options.plain)
            plain(options, out);
        else
            formatted(options, out);
        out.commit();
    } catch (const szf::EFCreateError& e) {
        std::fprintf(stderr, "szovegformazo-cli: %s: %s\n", options.output.c_str(), e.what());
        return 1;
    } catch (const szf::ETemporaryFileError& e) {
        std::fprintf(stderr, "szovegformazo-cli: temporary folder %s: %s\n", e.folder().c_str(), e.what());
        return 1;
    } catch (const OutputError& e) {
        std::fprintf(stderr, "szovegformazo-cli: standard output: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        const std::string& name = options.input == "-" ? std::string("standard input") : options.input;
        std::fprintf(stderr, "szovegformazo-cli: %s: %s\n", name.c_str(), e.what());
        return 1;
    }
    return 0;
}
