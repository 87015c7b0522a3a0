#include "export/document_export.h"

#include "formatter/markup_spans.h"
#include "platform/atomic_save.h"
#include "platform/exceptions.h"
#include "platform/memory.h"
#include "platform/posix_io.h"
#include "platform/whole_text.h"

#include <QBuffer>
#include <QFont>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace szf::exporting {

namespace {

constexpr std::size_t kProgressEvery = 1024;  // lines
constexpr qreal kPointSize = 10;
// A spaced letter is followed by about a cell of the fixed-pitch font, as in the box: 6 pt,
// in the pixels the writer counts in.
constexpr qreal kSpacingPixels = 8;

// The mapping stays valid once the file is closed.
std::unique_ptr<WholeInput> readSource(const std::string& name)
{
    const int fd = posix::openForReading(name, posix::Accept::RegularOnly);
    if (fd < 0)
        throw EFOpenError(name);
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        // The bytes, and the document or page made of them.
        const auto size = static_cast<std::uint64_t>(st.st_size);
        try {
            ensureMemoryFor(size * 3, name, size);
        } catch (...) {
            ::close(fd);
            throw;
        }
    }
    try {
        auto whole = std::make_unique<WholeInput>(fd, name);
        ::close(fd);
        return whole;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

}  // namespace

QStringList nameFilters()
{
    return {QStringLiteral("Weblap (*.html)"), QStringLiteral("OpenDocument szöveg (*.odt)")};
}

Format formatOfFilter(const QString& filter)
{
    // The dialog may give the filter without its pattern, as it shows it.
    const QString odt = nameFilters().at(1);
    return filter == odt || odt.startsWith(filter.trimmed() + QStringLiteral(" (")) ? Format::Odt : Format::Html;
}

QString withEnding(const QString& name, Format format)
{
    const QString ending = format == Format::Odt ? QStringLiteral(".odt") : QStringLiteral(".html");
    return name.endsWith(ending, Qt::CaseInsensitive) ? name : name + ending;
}

bool writeOdt(const std::string& fileName, std::string_view input, bool plain, const QString& title,
              const LineProgress& progress, const FileIdentity* expected)
{
    QTextDocument document;
    document.setMetaInformation(QTextDocument::DocumentTitle, title);
    // The family is the office suite's choice (Qt's writer names its own default); the size
    // is the page's.
    QFont font = document.defaultFont();
    font.setPointSizeF(kPointSize);
    document.setDefaultFont(font);
    const std::size_t total = progress ? countMarkupLines(input, plain) : 0;
    if (progress && !progress(0, total))
        return false;

    const Encoding encoding = detectEncoding(plain ? input : inputBeforeEnd(input));
    QTextCursor cursor(&document);
    std::string utf8;
    std::size_t done = 0;
    const auto line = [&](std::span<const MarkupRun> runs) {
        if (done != 0)
            cursor.insertBlock();
        for (const MarkupRun& run : runs) {
            if (run.text.empty())
                continue;
            QTextCharFormat format;
            format.setFontPointSize(kPointSize);
            if (run.underlined)
                format.setFontUnderline(true);
            if (run.spaced) {
                format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
                format.setFontLetterSpacing(kSpacingPixels);
            }
            utf8.clear();
            appendShownText(run.text, encoding, utf8);
            cursor.insertText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())), format);
        }
        ++done;
        return !progress || done % kProgressEvery != 0 || progress(done, total);
    };
    if ((plain ? walkPlain(input, encoding, line) : walkMarkup(input, encoding, line)).stopped)
        return false;

    // The zip inside goes back to fill in its headers, which a file being replaced atomically
    // cannot do: the document is put together in memory first.
    QBuffer zipped;
    zipped.open(QIODevice::WriteOnly);
    QTextDocumentWriter writer(&zipped, "odf");
    if (!writer.write(&document))
        throw EFCreateError(fileName);
    AtomicFileWriter out(fileName, {.expected = expected});
    out.write(std::string_view(zipped.data().constData(), static_cast<std::size_t>(zipped.data().size())));
    out.commit();
    return !progress || progress(total, total);
}

bool exportFile(Format format, const std::string& target, const std::string& source, bool plain,
                const QString& title, const LineProgress& progress, const FileIdentity* expected)
{
    const auto whole = readSource(source);
    const std::string_view input = whole->bytes();
    if (format == Format::Odt)
        return writeOdt(target, input, plain, title, progress, expected);
    AtomicFileWriter out(target, {.expected = expected});
    const QByteArray name = title.toUtf8();
    if (!writeHtml(input, plain, std::string_view(name.constData(), static_cast<std::size_t>(name.size())),
                   [&out](std::string_view bytes) { out.write(bytes); }, progress))
        return false;  // the uncommitted writer leaves the old file as it was
    out.commit();
    return true;
}

}  // namespace szf::exporting
