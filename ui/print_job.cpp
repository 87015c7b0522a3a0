#include "ui/print_job.h"

#include "platform/exceptions.h"
#include "ui/file_names.h"
#include "ui/page_progress.h"
#include "paper/pdf_export.h"
#include "ui/shell/application.h"
#include "ui/wait_cursor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPaintEngine>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <sys/stat.h>

namespace szf {

PrintJob::PrintJob(QWidget* window, const print::Document& document) : window_(window), document_(document) {}

void PrintJob::exportPdf(const QString& fileName, const FileIdentity* expected)
{
    PageProgress progress(window_, QStringLiteral("PDF készítése…"));
    print::exportPdf(bytesFromName(fileName), document_, print::defaultPageLayout(),
                     [&](std::size_t done, std::size_t pages) { return progress.update(done, pages); }, expected);
}

void PrintJob::print(const QString& sourceFile)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(document_.title);
    printer.setCreator(print::creatorName());
    printer.setPageMargins(QMarginsF(print::kMarginMillimetres, print::kMarginMillimetres,
                                     print::kMarginMillimetres, print::kMarginMillimetres),
                           QPageLayout::Millimeter);
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        // No printer at all: a PDF file beside the opened one is what can be printed to.
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QFileInfo source(sourceFile);
        const QString offered = source.absoluteDir().filePath(source.completeBaseName() + QStringLiteral(".pdf"));
        // The print dialog would open a FIFO there and wait for a reader that never comes: a
        // name that is no regular file is refused before anything opens it.
        struct stat st {};
        if (::stat(bytesFromName(offered).c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            throw EFCreateError(bytesFromName(offered));
        printer.setOutputFileName(offered);
    }
    const print::PageGrid grid = print::measure(printer, document_.font);
    const std::size_t pages = print::paginate(document_.rows, static_cast<std::size_t>(grid.columns),
                                              static_cast<std::size_t>(grid.linesPerPage), document_.paired)
                                  .size();
    if (pages <= kPreviewPages) {
        QPrintPreviewDialog preview(&printer, window_);
        preview.setObjectName(QStringLiteral("PrintPreview"));
        QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, window_,
                         [this](QPrinter* target) { trap([this, target] { printTo(*target); }); });
        preview.exec();
        return;
    }
    QPrintDialog dialog(&printer, window_);
    if (dialog.exec() == QDialog::Accepted)
        printTo(printer);
}

void PrintJob::printTo(QPrinter& printer)
{
    // The preview's pages (a few hundred at most) are painted at once, and never in part.
    if (printer.paintEngine() && printer.paintEngine()->type() == QPaintEngine::Picture) {
        WaitCursor wait;
        if (print::paint(printer, document_) == print::Painted::Failed)
            throw Exception("Unable to print \"" + printer.printerName().toStdString() + '"');
        return;
    }
    // Over the preview when printing from there, else over the window.
    QWidget* modal = QApplication::activeModalWidget();
    PageProgress progress(modal ? modal : window_, QStringLiteral("Nyomtatás…"));
    // Printing to a file goes the way of the PDF export, so a failure never leaves half a file,
    // nor does Cancel.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty() &&
        printer.paintEngine() && printer.paintEngine()->type() == QPaintEngine::Pdf) {
        print::exportPdf(bytesFromName(printer.outputFileName()), document_, printer.pageLayout(),
                         [&](std::size_t done, std::size_t pages) { return progress.update(done, pages); });
        return;
    }
    const auto result = print::paint(printer, document_, [&](std::size_t done, std::size_t pages) {
        if (progress.update(done, pages))
            return true;
        // Withdraws the job while the painter still holds it, where the printer's engine can:
        // the pages so far then never print.
        printer.abort();
        return false;
    });
    if (result == print::Painted::Failed)
        throw Exception("Unable to print \"" + printer.printerName().toStdString() + '"');
}

}  // namespace szf
