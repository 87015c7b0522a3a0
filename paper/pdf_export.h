#pragma once
// Writing the printed pages as a PDF file, atomically: the pages stream into a temporary file
// beside the target, which replaces the target only once the document is complete.

#include "paper/page_layout.h"

#include "platform/atomic_save.h"

#include <QIODevice>
#include <QPageLayout>
#include <exception>
#include <string>

namespace szf::print {

// A write-only device over the platform's atomic writer. A write that fails is not thrown
// through the caller's Qt code; it is kept, and commit() throws it.
class AtomicFileDevice : public QIODevice {
public:
    // EFCreateError when it cannot be created; ESaveTargetChanged when the name no longer leads
    // to options.expected.
    explicit AtomicFileDevice(std::string fileName, SaveOptions options = {});

    bool isSequential() const override { return true; }
    // Renames the written file over the target; the first failure (EFCreateError) if any.
    void commit();

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool flushBuffer();

    AtomicFileWriter writer_;
    std::string buffer_;
    std::exception_ptr failure_;
};

// Writes the document as a PDF under that name: text as text, its title the document's title,
// its creator the program. Every failure is an EFCreateError naming the file, which is then
// left as it was. False when the progress asked to stop: no file is written then either.
// `expected`, when given, is the file the user agreed to replace: a name that leads elsewhere by
// now is ESaveTargetChanged, before anything is written.
bool exportPdf(const std::string& fileName, const Document& document,
               const QPageLayout& layout = defaultPageLayout(), const Progress& progress = {},
               const FileIdentity* expected = nullptr);

// The same through Qt's PDF writer, painting as a printer is painted: a glyph at a time.
bool exportPdfWithQt(const std::string& fileName, const Document& document,
                     const QPageLayout& layout = defaultPageLayout(), const Progress& progress = {},
                     const FileIdentity* expected = nullptr);

// The creator the PDF names.
QString creatorName();

}  // namespace szf::print
