#include "export/document_export.h"

#include "export/odt_writer.h"
#include "formatter/markup_spans.h"
#include "platform/atomic_save.h"
#include "platform/exceptions.h"
#include "platform/memory.h"
#include "platform/posix_io.h"
#include "platform/whole_text.h"

#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace szf::exporting {

namespace {

// A copy: the shown file may be rewritten by another program while the export runs.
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
        auto whole = std::make_unique<WholeInput>(fd, name, WholeInput::Held::Copied);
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
    AtomicFileWriter out(fileName, {.expected = expected});
    const QByteArray name = title.toUtf8();
    try {
        if (!writeOdtPackage(input, plain, std::string_view(name.constData(), static_cast<std::size_t>(name.size())),
                             [&out](std::string_view bytes) { out.write(bytes); }, progress))
            return false;  // the uncommitted writer leaves the old file as it was
    } catch (const std::runtime_error&) {
        // The package itself could not be put together: the file is what was not made.
        throw EFCreateError(fileName);
    }
    out.commit();
    return true;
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
