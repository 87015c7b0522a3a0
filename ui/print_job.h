#pragma once
// Printing and the PDF export of what the box shows, from the window: the preview (or the print
// dialog for long texts), the progress while pages are painted, and a PDF file beside the
// opened one where there is no printer at all.

#include "paper/page_layout.h"

#include <QString>

#include <cstddef>

class QPrintPreviewDialog;
class QPrinter;
class QWidget;

namespace szf {

struct FileIdentity;

class PrintJob {
public:
    // Past this many pages the preview, which keeps every page it shows, is skipped.
    static constexpr std::size_t kPreviewPages = 500;

    // window: what the dialogs are modal to; the document must outlive the job.
    PrintJob(QWidget* window, const print::Document& document);

    // Writes the PDF file under a progress dialog. Cancelled, the export leaves nothing behind
    // and an old file as it was. Over `expected` only, when given (else ESaveTargetChanged).
    void exportPdf(const QString& fileName, const FileIdentity* expected = nullptr);

    // Through the preview or the print dialog; sourceFile names the PDF file offered when no
    // printer is installed.
    void print(const QString& sourceFile);

    // Qt's preview is made for the mouse: its tool buttons take no focus and carry Qt's own
    // captions, and no key prints or turns a page. This gives every tool button the Tab key, a
    // Hungarian tooltip and accessible name, and the keys: Ctrl+P and Enter print (through the
    // print dialog, as the button does), Page Up/Down and Home/End turn the pages, Ctrl++ and
    // Ctrl+- zoom.
    static void fitForKeyboard(QPrintPreviewDialog& preview);

private:
    void printTo(QPrinter& printer);

    QWidget* window_;
    print::Document document_;
};

}  // namespace szf
