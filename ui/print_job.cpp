#include "ui/print_job.h"

#include "platform/exceptions.h"
#include "ui/file_names.h"
#include "ui/page_progress.h"
#include "paper/pdf_export.h"
#include "ui/shell/application.h"
#include "ui/wait_cursor.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QToolBar>
#include <QToolButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPaintEngine>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>

#include <sys/stat.h>

#include <array>

namespace szf {

namespace {

// Qt's captions of the preview's actions (as Qt translates them, so found in any language) and
// what the buttons say here.
struct PreviewButton {
    const char* qtCaption;
    const char* name;
    const char* keys;  // shown in the tooltip
};

constexpr std::array kPreviewButtons {
    PreviewButton {"Fit width", "Igazítás az oldal szélességéhez", nullptr},
    PreviewButton {"Fit page", "Teljes oldal", nullptr},
    PreviewButton {"Zoom in", "Nagyítás", "Ctrl++"},
    PreviewButton {"Zoom out", "Kicsinyítés", "Ctrl+-"},
    PreviewButton {"Portrait", "Álló", nullptr},
    PreviewButton {"Landscape", "Fekvő", nullptr},
    PreviewButton {"First page", "Első oldal", "Home"},
    PreviewButton {"Previous page", "Előző oldal", "Page Up"},
    PreviewButton {"Next page", "Következő oldal", "Page Down"},
    PreviewButton {"Last page", "Utolsó oldal", "End"},
    PreviewButton {"Show single page", "Egy oldal", nullptr},
    PreviewButton {"Show facing pages", "Két oldal egymás mellett", nullptr},
    PreviewButton {"Show overview of all pages", "Az összes oldal", nullptr},
    PreviewButton {"Page setup", "Oldalbeállítás", nullptr},
    PreviewButton {"Print", "Nyomtatás", "Ctrl+P, Enter"},
};

QAction* previewAction(const QToolBar& bar, const char* qtCaption)
{
    const QString caption = QCoreApplication::translate("QPrintPreviewDialog", qtCaption);
    for (QAction* action : bar.actions())
        if (action->text() == caption || action->text() == QLatin1String(qtCaption))
            return action;
    return nullptr;
}

// Enter that no control of the preview took prints, as a dialog's default button would; a
// focused tool button is pressed by it, and the page field and the zoom box keep theirs.
class EnterPrints : public QObject {
public:
    EnterPrints(QAction* print, QObject* parent) : QObject(parent), print_(print) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        QWidget* focused = QApplication::focusWidget();
        if (auto* button = qobject_cast<QAbstractButton*>(focused); button && watched == button) {
            trap([button] { button->click(); });
            return true;
        }
        // The dialog's own turn comes once the focused control has let the key go by.
        if (watched != parent() || qobject_cast<QLineEdit*>(focused) || qobject_cast<QComboBox*>(focused))
            return false;
        trap([this] { print_->trigger(); });
        return true;
    }

private:
    QAction* print_;
};

}  // namespace

void PrintJob::fitForKeyboard(QPrintPreviewDialog& preview)
{
    auto* bar = preview.findChild<QToolBar*>();
    if (!bar)
        return;
    EnterPrints* enter = nullptr;
    if (QAction* print = previewAction(*bar, "Print")) {
        enter = new EnterPrints(print, &preview);
        preview.installEventFilter(enter);
    }
    for (const PreviewButton& known : kPreviewButtons) {
        QAction* action = previewAction(*bar, known.qtCaption);
        if (!action)
            continue;
        const QString name = QString::fromUtf8(known.name);
        action->setToolTip(known.keys ? name + QStringLiteral(" (") + QString::fromUtf8(known.keys) + u')' : name);
        if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action)))
            button->setAccessibleName(name);
    }
    for (QToolButton* button : bar->findChildren<QToolButton*>()) {
        // The toolbar's own extension arrow is no action of the preview.
        if (button->objectName() == QLatin1String("qt_toolbar_ext_button"))
            continue;
        button->setFocusPolicy(Qt::TabFocus);
        if (enter)
            button->installEventFilter(enter);
    }
    for (QComboBox* zoom : bar->findChildren<QComboBox*>()) {
        zoom->setAccessibleName(QStringLiteral("Nagyítás mértéke"));
        zoom->setToolTip(QStringLiteral("Nagyítás mértéke"));
        // An editable box is read by its current text; its editor is what carries the name.
        if (zoom->lineEdit())
            zoom->lineEdit()->setAccessibleName(QStringLiteral("Nagyítás mértéke"));
    }
    for (QLineEdit* field : bar->findChildren<QLineEdit*>()) {
        if (qobject_cast<QComboBox*>(field->parentWidget()))
            continue;  // the zoom box's editor
        field->setAccessibleName(QStringLiteral("Oldalszám"));
        field->setToolTip(QStringLiteral("Oldalszám (Enter: ugrás az oldalra)"));
    }

    const auto keys = [&preview, bar](const QList<QKeySequence>& sequences, const char* qtCaption) {
        QAction* action = previewAction(*bar, qtCaption);
        if (!action)
            return;
        // Qt wires the zoom buttons' clicks, not their actions: the key presses the button where
        // there is one.
        auto* button = qobject_cast<QAbstractButton*>(bar->widgetForAction(action));
        for (const QKeySequence& sequence : sequences) {
            auto* shortcut = new QShortcut(sequence, &preview);
            shortcut->setContext(Qt::WindowShortcut);
            QObject::connect(shortcut, &QShortcut::activated, action, [action, button] {
                trap([action, button] { button ? button->click() : action->trigger(); });
            });
        }
    };
    keys({QKeySequence(Qt::CTRL | Qt::Key_P)}, "Print");
    keys({QKeySequence(Qt::Key_PageDown)}, "Next page");
    keys({QKeySequence(Qt::Key_PageUp)}, "Previous page");
    keys({QKeySequence(Qt::Key_Home)}, "First page");
    keys({QKeySequence(Qt::Key_End)}, "Last page");
    keys({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)}, "Zoom in");
    keys({QKeySequence(Qt::CTRL | Qt::Key_Minus)}, "Zoom out");
    // The pages have the keyboard at first, not the zoom box.
    if (auto* pages = preview.findChild<QPrintPreviewWidget*>())
        pages->setFocus(Qt::OtherFocusReason);
}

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
        fitForKeyboard(preview);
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
