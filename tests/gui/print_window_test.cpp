// File > Save as PDF and File > Print through the real main window: its menu items, its save
// dialog, the replace question, the print preview, and the error dialog of the application.

#include "ui/shell/application.h"
#include "dialog_script.h"
#include "gui_test_support.h"
#include "ui/feldolgoz.h"
#include "ui/memo.h"
#include "paper/page_layout.h"
#include "ui/print_job.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QBuffer>
#include <QCheckBox>
#include <QPainter>
#include <QPdfWriter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QProgressDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

using szf::TForm1;

namespace {

using szf::test::AsUnprivileged;
using szf::test::DialogScript;
using szf::test::entries;
using szf::test::errorReport;
using szf::test::openedWindow;
using szf::test::readBytes;
using szf::test::replaceQuestion;
using szf::test::Step;
using szf::test::writeBytes;

// The PDF's text in the page's columns: a cell of the box's font at the page's size.
QString pdfText(const QString& pdf, const QFont& boxFont)
{
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QPdfWriter writer(&sink);
    writer.setPageLayout(szf::print::defaultPageLayout());
    const qreal cell = szf::print::measure(writer, boxFont).cellWidth / writer.resolution() * 72;
    QProcess p;
    p.start(QStringLiteral(SZF_PDFTOTEXT), {QStringLiteral("-layout"), QStringLiteral("-fixed"), QString::number(cell),
                                             QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()) : QStringLiteral("<pdftotext failed>");
}

// Stands in for a slow machine: every step a page job's progress dialog takes costs a while, so
// the job outlasts the moment its dialog comes up however fast the pages are made.
class SlowProgress : public QObject {
public:
    explicit SlowProgress(int stepMs) : stepMs_(stepMs) { qApp->installEventFilter(this); }
    ~SlowProgress() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The dialog is still being made when it is added to its parent; once it has its name,
        // its bar is there.
        if (event->type() == QEvent::ChildAdded) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            connect(child, &QObject::objectNameChanged, this, [this, child](const QString& name) {
                if (name != QStringLiteral("PageProgress"))
                    return;
                if (auto* bar = child->findChild<QProgressBar*>())
                    connect(bar, &QProgressBar::valueChanged, this, [this] { QThread::msleep(stepMs_); });
            });
        }
        return false;
    }

private:
    int stepMs_;
};

Step choosePdf(const QString& path)
{
    return szf::test::chooseFile(QStringLiteral("Mentés PDF-ként"), path, [](const QFileDialog& dialog) {
        QString problem;
        if (dialog.nameFilters() != QStringList {QStringLiteral("PDF dokumentum (*.pdf)")})
            problem = QStringLiteral("filter %1").arg(dialog.nameFilters().join(u'|'));
        if (dialog.acceptMode() != QFileDialog::AcceptSave)
            problem = QStringLiteral("not a save dialog");
        return problem;
    });
}

const std::string kMarked = "#Figyelem:# a $hat\xE1rid\xF5$ p\xE9ntek.\r\n";

}  // namespace

class PrintWindowTest : public QObject {
    Q_OBJECT

private:
    szf::test::FixtureFolder dir_;
    QString path(const QString& name) const { return dir_.path(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        writeBytes(path("in.txt"), kMarked);
    }

    void cleanup() { QVERIFY(!QApplication::activeModalWidget()); }

    // Both items are available exactly when Save is, whatever made Save so.
    void enabledFollowsSave()
    {
        TForm1 form;
        const auto same = [&] {
            return form.pdfMentes->isEnabled() == form.ment->isEnabled() &&
                   form.nyomtatas->isEnabled() == form.ment->isEnabled();
        };
        QVERIFY(!form.ment->isEnabled());
        QVERIFY(same());
        form.Memo1->setText("x\r\n", szf::Encoding::Windows1250);  // a change of the box enables Save
        QVERIFY(form.ment->isEnabled());
        QVERIFY(same());
        form.ment->setEnabled(false);
        QVERIFY(same());
        auto opened = openedWindow(path("in.txt"));
        QVERIFY(opened->ment->isEnabled() && opened->pdfMentes->isEnabled() && opened->nyomtatas->isEnabled());
    }

    void pdfNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("no extension") << "notes" << "notes.pdf";
        QTest::newRow(".pdf") << "notes.pdf" << "notes.pdf";
        QTest::newRow(".PDF") << "notes.PDF" << "notes.PDF";
        QTest::newRow(".Pdf") << "notes.Pdf" << "notes.Pdf";
        QTest::newRow("other extension") << "notes.txt" << "notes.txt.pdf";
        QTest::newRow("pdf without dot") << "notespdf" << "notespdf.pdf";
        QTest::newRow("accented") << "jegyzet-árvíz" << "jegyzet-árvíz.pdf";
    }

    void pdfNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QTemporaryDir folder;
        auto form = openedWindow(path("in.txt"));
        const QString problems = DialogScript({choosePdf(folder.filePath(typed))}).run([&] { form->pdfMentes->trigger(); });
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QCOMPARE(entries(folder.path()), QStringList {written});
        QVERIFY(readBytes(folder.filePath(written)).starts_with("%PDF-"));
    }

    // The PDF holds what the box shows: the formatted rows or the file as it is.
    void pdfFollowsTheView_data()
    {
        QTest::addColumn<bool>("formatted");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("formatted") << true
                                   << QStringList {" F i g y e l e m :  a határidő péntek.", QString(22, u' ') + "--------"};
        QTest::newRow("plain") << false << QStringList {"#Figyelem:# a $határidő$ péntek."};
    }

    void pdfFollowsTheView()
    {
        QFETCH(bool, formatted);
        QFETCH(QStringList, lines);
        QTemporaryDir folder;
        auto form = openedWindow(path("in.txt"), formatted);
        QVERIFY(DialogScript({choosePdf(folder.filePath("out"))}).run([&] { form->pdfMentes->trigger(); }).isEmpty());
        const QString text = pdfText(folder.filePath("out.pdf"), form->Memo1->font());
        QVERIFY2(text.contains(QStringLiteral("in.txt")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("1 / 1")), qPrintable(text));
        // The first line under the header, and the rows after it, in the box's columns.
        QStringList body = text.split(u'\n').mid(2, lines.size());
        for (QString& line : body) {
            line = line.mid(text.split(u'\n').front().indexOf(QStringLiteral("in.txt")));
            while (line.endsWith(u' '))
                line.chop(1);
        }
        QCOMPARE(body, lines);
    }

    void replaceAsks_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("refused") << false;
        QTest::newRow("accepted") << true;
    }

    void replaceAsks()
    {
        QFETCH(bool, yes);
        QTemporaryDir folder;
        const QString target = folder.filePath("old.pdf");
        writeBytes(target, "old contents");
        auto form = openedWindow(path("in.txt"));
        std::vector<Step> steps {choosePdf(folder.filePath("old")), replaceQuestion(target, yes ? QMessageBox::Yes : QMessageBox::No)};
        if (!yes)
            steps.push_back(szf::test::cancelDialog());  // Nem went back to the dialog
        const QString problems = DialogScript(steps).run([&] { form->pdfMentes->trigger(); });
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        if (yes)
            QVERIFY(readBytes(target).starts_with("%PDF-"));
        else
            QCOMPARE(readBytes(target), std::string("old contents"));
        QCOMPARE(entries(folder.path()), QStringList {"old.pdf"});
    }

    // The link the question named is moved to another file while the question is up: Igen
    // writes nothing, and the question comes again naming the file the link leads to now.
    void replaceAsksAgainWhenTheLinkMoves_data()
    {
        QTest::addColumn<bool>("yesAgain");
        QTest::newRow("then Nem") << false;
        QTest::newRow("then Igen") << true;
    }

    void replaceAsksAgainWhenTheLinkMoves()
    {
        QFETCH(bool, yesAgain);
        QTemporaryDir folder;
        const QString a = folder.filePath("a.pdf"), b = folder.filePath("b.pdf"), link = folder.filePath("lnk.pdf");
        writeBytes(a, "a");
        writeBytes(b, "b");
        QCOMPARE(::symlink("a.pdf", QFile::encodeName(link).constData()), 0);
        auto form = openedWindow(path("in.txt"));
        const auto pointsTo = [&](const QString& target) {
            return QStringLiteral("A(z) „%1” a(z) „%2” fájlra mutat, amely már létezik. Lecseréli?").arg(link, target);
        };
        QString firstText;
        const Step moveThenYes = szf::test::answer::with([&](QMessageBox* box) {
            firstText = box->text();
            QFile::remove(link);
            QFile::link("b.pdf", link);
            box->button(QMessageBox::Yes)->click();
        });
        std::vector<Step> steps {choosePdf(folder.filePath("lnk")), moveThenYes,
                                 szf::test::question(pointsTo(b), yesAgain ? QMessageBox::Yes : QMessageBox::No)};
        if (!yesAgain)
            steps.push_back(szf::test::cancelDialog());  // Nem went back to the dialog
        const QString problems = DialogScript(steps).run([&] { form->pdfMentes->trigger(); });
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QCOMPARE(firstText, pointsTo(a));
        QCOMPARE(readBytes(a), std::string("a"));
        if (yesAgain)
            QVERIFY(readBytes(b).starts_with("%PDF-"));
        else
            QCOMPARE(readBytes(b), std::string("b"));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(entries(folder.path()), (QStringList {"a.pdf", "b.pdf", "lnk.pdf"}));
    }

    // A write that cannot be done is reported, and nothing is left behind, not even a temporary file.
    void readOnlyFolder_data()
    {
        QTest::addColumn<bool>("replacing");
        QTest::newRow("new file") << false;
        QTest::newRow("replacing a file") << true;
    }

    void readOnlyFolder()
    {
        QFETCH(bool, replacing);
        QTemporaryDir folder;
        QFile::setPermissions(folder.path(), QFile::permissions(dir_.path()));
        const QString locked = folder.filePath("locked");
        QDir(folder.path()).mkpath("locked");
        if (replacing)
            writeBytes(locked + "/out.pdf", "old contents");
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::ExeOther);
        const QStringList before = entries(locked);
        auto form = openedWindow(path("in.txt"));
        std::vector<Step> steps {choosePdf(locked + "/out")};
        if (replacing)
            steps.push_back(replaceQuestion(locked + "/out.pdf", QMessageBox::Yes));
        steps.push_back(errorReport(QStringLiteral("Unable to create file \"%1\"").arg(locked + "/out.pdf")));
        QString problems;
        {
            AsUnprivileged unprivileged;
            if (szf::test::canCreateIn(locked))
                QSKIP("this user can write into a read-only folder, and cannot become another");
            problems = DialogScript(steps).run([&] { form->pdfMentes->trigger(); });
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QCOMPARE(entries(locked), before);
        if (replacing)
            QCOMPARE(readBytes(locked + "/out.pdf"), std::string("old contents"));
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Print opens the preview of the pages; with no printer it offers a PDF file beside the
    // opened one, and printing there writes the same pages.
    void printPreviewAndPrintToFile()
    {
        QTemporaryDir folder;
        std::string big;
        for (int i = 0; i < 300; ++i)
            big += kMarked;
        writeBytes(folder.filePath("long.txt"), big);
        auto form = openedWindow(folder.filePath("long.txt"));
        const QString out = folder.filePath("printed.pdf");
        int previewPages = 0;
        QString offered;
        const auto preview = [&](QWidget* modal) -> QString {
            auto* dialog = qobject_cast<QPrintPreviewDialog*>(modal);
            if (!dialog)
                return QStringLiteral("expected the print preview, got \"%1\"").arg(modal->windowTitle());
            auto* widget = dialog->findChild<QPrintPreviewWidget*>();
            previewPages = widget ? widget->pageCount() : -1;
            QPrinter* printer = dialog->printer();
            if (printer->outputFormat() == QPrinter::PdfFormat)
                offered = printer->outputFileName();
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(out);
            // As its print button does once the print dialog is confirmed.
            QTimer::singleShot(0, dialog, [widget, dialog] {
                widget->print();
                dialog->accept();
            });
            return {};
        };
        const QString problems = DialogScript({Step {preview}}).run([&] { form->nyomtatas->trigger(); });
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QVERIFY(previewPages > 1);
        if (!offered.isEmpty())  // there was no printer
            QCOMPARE(offered, folder.filePath("long.pdf"));
        const QString text = pdfText(out, form->Memo1->font());
        QCOMPARE(text.count(u'\f'), previewPages);
        QVERIFY(text.contains(QStringLiteral("1 / %1").arg(previewPages)));
        QVERIFY(text.contains(QStringLiteral(" F i g y e l e m :  a határidő péntek.")));
        QCOMPARE(entries(folder.path()), (QStringList {"long.txt", "printed.pdf"}));
    }

    // The preview for the keyboard and a screen reader: every tool button is reached with Tab
    // and says in Hungarian what it does; the pages turn and zoom by the keys at once, and
    // Ctrl+P and Enter bring up the print dialog as the print button does, while Enter on a
    // focused button presses that button.
    void previewByKeys()
    {
        QTemporaryDir folder;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(folder.filePath(QStringLiteral("preview.pdf")));
        QPrintPreviewDialog dialog(&printer);
        connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [](QPrinter* target) {
            QPainter painter(target);
            for (int page = 0; page < 5; ++page) {
                if (page)
                    target->newPage();
                painter.drawText(100, 100, QString::number(page + 1));
            }
        });
        szf::PrintJob::fitForKeyboard(dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto* pages = dialog.findChild<QPrintPreviewWidget*>();
        auto* bar = dialog.findChild<QToolBar*>();
        QVERIFY(pages && bar);
        QTRY_COMPARE(pages->pageCount(), 5);

        // What each button says, found by Qt's own caption of its action.
        const QList<std::pair<const char*, QString>> named {
            {"Fit width", "Igazítás az oldal szélességéhez"}, {"Fit page", "Teljes oldal"},
            {"Zoom in", "Nagyítás"}, {"Zoom out", "Kicsinyítés"}, {"Portrait", "Álló"}, {"Landscape", "Fekvő"},
            {"First page", "Első oldal"}, {"Previous page", "Előző oldal"}, {"Next page", "Következő oldal"},
            {"Last page", "Utolsó oldal"}, {"Show single page", "Egy oldal"},
            {"Show facing pages", "Két oldal egymás mellett"}, {"Show overview of all pages", "Az összes oldal"},
            {"Page setup", "Oldalbeállítás"}, {"Print", "Nyomtatás"}};
        QHash<QString, QToolButton*> buttonOf;
        QList<QToolButton*> buttons;
        for (QAction* action : bar->actions())
            if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action)))
                buttons << button;
        QCOMPARE(buttons.size(), named.size());
        for (const auto& [qtCaption, name] : named) {
            const QString caption = QCoreApplication::translate("QPrintPreviewDialog", qtCaption);
            QToolButton* button = nullptr;
            for (QToolButton* b : buttons)
                if (b->defaultAction() && b->defaultAction()->text() == caption)
                    button = b;
            QVERIFY2(button, qtCaption);
            buttonOf[QString::fromLatin1(qtCaption)] = button;
            QCOMPARE(button->accessibleName(), name);
            QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(button);
            QVERIFY(reader);
            QCOMPARE(reader->text(QAccessible::Name), name);
            QVERIFY2(button->toolTip().startsWith(name), qPrintable(button->toolTip()));
        }
        QCOMPARE(buttonOf.value("Print")->toolTip(), QStringLiteral("Nyomtatás (Ctrl+P, Enter)"));
        // The page field and the zoom box's editor, which a reader reads by name.
        QStringList fields;
        for (const QLineEdit* field : bar->findChildren<QLineEdit*>())
            fields << field->accessibleName();
        fields.sort();
        QCOMPARE(fields, (QStringList {QStringLiteral("Nagyítás mértéke"), QStringLiteral("Oldalszám")}));
        QCOMPARE(buttonOf.value("Next page")->toolTip(), QStringLiteral("Következő oldal (Page Down)"));

        // Tab goes round every button (on a middle page, where none is disabled); the pages
        // have the keys at first.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(pages));
        pages->setCurrentPage(3);
        QSet<QWidget*> reached;
        for (int i = 0; i < 3 * int(buttons.size()) && QApplication::focusWidget(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached.insert(QApplication::focusWidget());
        }
        for (QToolButton* button : buttons)
            QVERIFY2(reached.contains(button), qPrintable(button->accessibleName()));

        // Paging and zoom from the pages, with no Tab first.
        const QList<std::pair<QKeyCombination, int>> paging {
            {Qt::Key_PageDown, 2}, {Qt::Key_PageDown, 3}, {Qt::Key_PageUp, 2}, {Qt::Key_End, 5}, {Qt::Key_Home, 1}};
        pages->setCurrentPage(1);
        pages->setFocus();
        for (const auto& [key, page] : paging) {
            QTest::keyClick(pages, key.key(), key.keyboardModifiers());
            QVERIFY2(pages->currentPage() == page, qPrintable(QKeySequence(key).toString()));
        }
        const qreal zoom = pages->zoomFactor();
        QTest::keyClick(pages, Qt::Key_Plus, Qt::ControlModifier);
        QVERIFY(pages->zoomFactor() > zoom);
        QTest::keyClick(pages, Qt::Key_Minus, Qt::ControlModifier);
        QTest::keyClick(pages, Qt::Key_Minus, Qt::ControlModifier);
        QVERIFY(pages->zoomFactor() < zoom);

        // Enter on a focused button presses it rather than printing.
        buttonOf.value("Next page")->setFocus();
        QTest::keyClick(buttonOf.value("Next page"), Qt::Key_Return);
        QCOMPARE(pages->currentPage(), 2);
        QVERIFY(!QApplication::activeModalWidget() || QApplication::activeModalWidget() == &dialog);

        // Ctrl+P and Enter: the print dialog, answered Cancel, and the preview stays.
        for (const QKeyCombination key : {QKeyCombination(Qt::ControlModifier, Qt::Key_P),
                                          QKeyCombination(Qt::Key_Return), QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter)}) {
            // Offscreen, the preview is not made active again when the print dialog goes.
            dialog.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            // The activation hands the focus back a little later; the pages are to have it.
            QTRY_VERIFY(QApplication::focusWidget());
            pages->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(pages));
            QString seen;
            QTimer poll;
            poll.setInterval(10);
            connect(&poll, &QTimer::timeout, this, [&] {
                if (auto* print = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget())) {
                    seen = print->metaObject()->className();
                    poll.stop();
                    print->reject();
                }
            });
            poll.start();
            QTest::keyClick(pages, key.key(), key.keyboardModifiers());
            QTRY_VERIFY2_WITH_TIMEOUT(!poll.isActive(), qPrintable(QKeySequence(key).toString()), 20000);
            QVERIFY(!seen.isEmpty());
            QVERIFY(dialog.isVisible());
        }
        dialog.reject();
    }

    // With no printer the PDF file offered beside the opened one may be a FIFO: refused by name
    // before anything opens it, so nothing waits for a reader.
    void printToAFifoIsRefused()
    {
        if (!QPrinterInfo::availablePrinters().isEmpty())
            QSKIP("a printer is installed: no file is offered");
        QTemporaryDir folder;
        writeBytes(folder.filePath("cso.txt"), kMarked);
        const QString fifo = folder.filePath("cso.pdf");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        auto form = openedWindow(folder.filePath("cso.txt"));
        const QString problems = DialogScript({errorReport(QStringLiteral("Unable to create file \"%1\"").arg(fifo))})
                                     .run([&] { form->nyomtatas->trigger(); });
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
    }

    // A long job shows how far it is, modal to the window, and its Cancel stops it: an old PDF
    // stays as it was and nothing else is left in the folder. Through Save as PDF, and through
    // Print to a file (a document too long for the preview goes straight to the print dialog).
    void longJobCancels_data()
    {
        QTest::addColumn<bool>("print");
        QTest::newRow("save as PDF") << false;
        QTest::newRow("print to a file") << true;
    }

    void longJobCancels()
    {
        QFETCH(bool, print);
        if (print && !QPrinterInfo::availablePrinters().isEmpty())
            QSKIP("a printer is installed; this would print on it");
        QTemporaryDir folder;
        // Its first steps are not slowed down: long enough that they cannot finish it.
        std::string big;
        for (int i = 0; i < 480000; ++i)
            big += kMarked;
        writeBytes(folder.filePath("big.txt"), big);
        const QString target = folder.filePath(print ? "big.pdf" : "old.pdf");
        if (!print)
            writeBytes(target, "old contents");
        auto form = openedWindow(folder.filePath("big.txt"));
        QCOMPARE(form->Memo1->lines().count(), std::size_t {960000});
        const QString label = print ? QStringLiteral("Nyomtatás…") : QStringLiteral("PDF készítése…");
        const auto cancel = [&](QWidget* modal) -> QString {
            auto* dialog = qobject_cast<QProgressDialog*>(modal);
            if (!dialog)
                return QStringLiteral("expected the progress, got \"%1\"").arg(modal->windowTitle());
            QStringList problems;
            if (dialog->windowModality() != Qt::WindowModal || dialog->parentWidget() != form.get())
                problems << QStringLiteral("not modal to the main window");
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("^%1\n(\\d+) / (\\d+) oldal$").arg(label)).match(dialog->labelText());
            if (!m.hasMatch() || m.captured(2).toInt() != dialog->maximum() || m.captured(1).toInt() < 1 ||
                m.captured(1).toInt() >= dialog->maximum() || dialog->value() != m.captured(1).toInt())
                problems << QStringLiteral("label \"%1\" at %2 of %3")
                                .arg(dialog->labelText())
                                .arg(dialog->value())
                                .arg(dialog->maximum());
            if (QApplication::overrideCursor())
                problems << QStringLiteral("the wait cursor is over the dialog");
            auto* button = dialog->findChild<QPushButton*>();
            if (!button || button->text() != QStringLiteral("Mégse"))
                problems << QStringLiteral("cancel button \"%1\"").arg(button ? button->text() : QString());
            if (button)
                button->click();
            return problems.join(QStringLiteral(", "));
        };
        const auto printDialog = [&](QWidget* modal) -> QString {
            auto* dialog = qobject_cast<QPrintDialog*>(modal);
            if (!dialog)
                return QStringLiteral("expected the print dialog, got \"%1\"").arg(modal->windowTitle());
            QString problem;
            if (dialog->printer()->outputFileName() != target)
                problem = QStringLiteral("offered \"%1\"").arg(dialog->printer()->outputFileName());
            dialog->accept();
            return problem;
        };
        const SlowProgress slow(60);
        const std::vector<Step> steps =
            print ? std::vector<Step> {{printDialog}, {cancel}}
                  : std::vector<Step> {choosePdf(target), replaceQuestion(target, QMessageBox::Yes), {cancel}};
        const QString problems = DialogScript(steps).run([&] { (print ? form->nyomtatas : form->pdfMentes)->trigger(); });
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        if (!print)
            QCOMPARE(readBytes(target), std::string("old contents"));
        QCOMPARE(entries(folder.path()), print ? QStringList {"big.txt"} : (QStringList {"big.txt", "old.pdf"}));
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(form->findChildren<QProgressDialog*>().isEmpty());
    }
};

int main(int argc, char** argv)
{
    return szf::test::runTests<PrintWindowTest>(argc, argv);
}

#include "print_window_test.moc"
