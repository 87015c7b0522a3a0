// szovegformazo-export: the PDF output of szovegformazo-cli, which hands it over here so that
// its other paths never load Qt (it writes the ODT itself). Runs headless.
//   szovegformazo-export pdf plain|formatted OUT|- FILE|-

#include "export/html_export.h"
#include "formatter/format_file.h"
#include "paper/page_layout.h"
#include "paper/pdf_export.h"
#include "platform/atomic_save.h"
#include "platform/exceptions.h"
#include "platform/posix_io.h"
#include "platform/text_file.h"
#include "platform/whole_text.h"
#include "rows/text_rows.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

struct OutputError : szf::EInOutError {
    using szf::EInOutError::EInOutError;
};

int inputDescriptor(const std::string& name)
{
    if (name == "-") {
        const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
        if (fd < 0)
            throw szf::EInOutError(szf::ioCodeFromErrno(errno));
        return fd;
    }
    const int fd = szf::posix::openForReading(name);
    if (fd < 0)
        throw szf::EFOpenError(name);
    return fd;
}

std::string readInput(const std::string& name)
{
    const int fd = inputDescriptor(name);
    try {
        std::string bytes(szf::exporting::WholeInput(fd, name).bytes());
        ::close(fd);
        return bytes;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

// The rows the window would show, as pages exactly as Mentés PDF-ként makes them.
void writePdf(const std::string& out, const std::string& input, bool plain, const QString& title)
{
    szf::TextRows rows;
    if (plain) {
        const std::string bytes = readInput(input);
        szf::LineEndNormalizer lines;
        std::string text;
        lines.feed(bytes, text);
        lines.finish(text);
        rows.setText(std::move(text), szf::detectEncoding(bytes));
    } else {
        szf::TextFile in;
        in.adopt(inputDescriptor(input));
        std::string text;
        const szf::Encoding encoding = szf::formatFile(in, [&text](std::string_view b) { text.append(b); });
        in.close();
        rows.setText(std::move(text), encoding);
    }
    // The box's font.
    QFont font;
    if (QFontDatabase::hasFamily(QStringLiteral("Lucida Console"))) {
        font = QFont(QStringLiteral("Lucida Console"));
        font.setFixedPitch(true);
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }
    font.setPixelSize(13);
    szf::print::exportPdf(out, {rows, !plain, title, font});
}

void copyToStandardOutput(const std::string& name)
{
    const std::string bytes = readInput(name);
    if (!szf::posix::writeAll(STDOUT_FILENO, bytes))
        throw OutputError(szf::ioCodeFromErrno(errno));
}

}  // namespace

int main(int argc, char** argv)
{
    szf::posix::failWritesPastSizeLimit();
    if (argc != 5 || std::strcmp(argv[1], "pdf") != 0) {
        std::fprintf(stderr, "usage: %s pdf plain|formatted OUT|- FILE|-\n"
                             "(run by szovegformazo-cli --to pdf)\n", argv[0]);
        return 2;
    }
    const bool plain = std::strcmp(argv[2], "plain") == 0;
    const std::string output = argv[3];
    const std::string input = argv[4];
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString title =
        input == "-" ? szf::print::creatorName() : QFileInfo(QFile::decodeName(input.c_str())).fileName();
    // Standard output gets the document once it is complete: made in a temporary file first, as
    // the PDF writer cannot stream to a pipe. Nothing of it stays, whatever signal ends the program.
    const std::string folder = szf::posix::temporaryFolder();
    try {
        std::optional<szf::GuardedTemporaryFile> temporary;
        if (output == "-")
            temporary.emplace(folder, "szovegformazo-export-");
        const std::string target = temporary ? temporary->name() : output;
        try {
            writePdf(target, input, plain, title);
        } catch (const szf::EFWriteError& e) {
            if (!temporary)
                throw;
            // The user named no file: what failed is the temporary folder, and it can be changed.
            std::fprintf(stderr, "szovegformazo-cli: temporary folder %s: %s; TMPDIR chooses another\n", folder.c_str(),
                         szf::systemReason(e.errorCode()).c_str());
            return 1;
        }
        if (temporary)
            copyToStandardOutput(target);
    } catch (const szf::EFCreateError& e) {
        std::fprintf(stderr, "szovegformazo-cli: %s: %s\n", output.c_str(), e.what());
        return 1;
    } catch (const szf::ETemporaryFileError& e) {
        std::fprintf(stderr, "szovegformazo-cli: temporary folder %s: %s; TMPDIR chooses another\n", e.folder().c_str(),
                     e.what());
        return 1;
    } catch (const OutputError& e) {
        std::fprintf(stderr, "szovegformazo-cli: standard output: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "szovegformazo-cli: %s: %s\n", input == "-" ? "standard input" : input.c_str(), e.what());
        return 1;
    }
    return 0;
}
