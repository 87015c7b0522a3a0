#include "pdf_export.h"

#include "platform/exceptions.h"
#include "paper/pdf_writer.h"

#include <QPdfWriter>

#include <new>

namespace szf::print {

namespace {
constexpr std::size_t kBufferBytes = 1 << 20;  // the PDF writer sends many small pieces
// A thousand pixels to the point: fine enough that a cell of the page's font is a whole number
// of them to within a hair.
constexpr int kResolution = 72000;
}

AtomicFileDevice::AtomicFileDevice(std::string fileName, SaveOptions options)
    : writer_(std::move(fileName), options)
{
    buffer_.reserve(kBufferBytes);
    QIODevice::open(QIODevice::WriteOnly);
}

bool AtomicFileDevice::flushBuffer()
{
    if (failure_)
        return false;
    try {
        writer_.write(buffer_);
        buffer_.clear();
        return true;
    } catch (...) {
        failure_ = std::current_exception();
        return false;
    }
}

qint64 AtomicFileDevice::writeData(const char* data, qint64 size)
{
    if (failure_)
        return -1;
    buffer_.append(data, static_cast<std::size_t>(size));
    if (buffer_.size() >= kBufferBytes && !flushBuffer())
        return -1;
    return size;
}

void AtomicFileDevice::commit()
{
    flushBuffer();
    close();
    if (failure_)
        std::rethrow_exception(failure_);
    writer_.commit();
}

QString creatorName()
{
    return QStringLiteral("Szövegformázó");
}

bool exportPdf(const std::string& fileName, const Document& document, const QPageLayout& layout,
               const Progress& progress, const FileIdentity* expected)
{
    {
        AtomicFileWriter out(fileName, {.expected = expected});
        Written written = Written::Unsuitable;
        try {
            written = writePdf(out, document, layout, kResolution, creatorName(), progress);
        } catch (const Exception&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            throw EFCreateError(fileName);  // the font or the compressor gave up
        }
        switch (written) {
        case Written::Done:
            out.commit();
            return true;
        case Written::Stopped:
            return false;  // the uncommitted writer removes its temporary file
        case Written::Unsuitable:
            break;  // a font it cannot embed: Qt's writer embeds any
        }
    }
    return exportPdfWithQt(fileName, document, layout, progress, expected);
}

bool exportPdfWithQt(const std::string& fileName, const Document& document, const QPageLayout& layout,
                     const Progress& progress, const FileIdentity* expected)
{
    AtomicFileDevice out(fileName, {.expected = expected});
    QPdfWriter pdf(&out);
    pdf.setTitle(document.title);
    pdf.setCreator(creatorName());
    pdf.setResolution(kResolution);
    if (!pdf.setPageLayout(layout))
        pdf.setPageLayout(defaultPageLayout());
    switch (paint(pdf, document, progress)) {
    case Painted::Done:
        break;
    case Painted::Stopped:
        return false;  // the uncommitted writer removes its temporary file
    case Painted::Failed:
        throw EFCreateError(fileName);
    }
    out.commit();
    return true;
}

}  // namespace szf::print
