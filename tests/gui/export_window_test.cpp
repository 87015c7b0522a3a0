// File > Export through the real main window: the menu item, its dialog and filters, the
// ending added, the replace question, and what the files hold.

#include "dialog_script.h"
#include "gui_test_support.h"
#include "ui/feldolgoz.h"
#include "ui/settings.h"
#include "ui/memo.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using szf::TForm1;
using szf::test::AsUnprivileged;
using szf::test::DialogScript;
using szf::test::entries;
using szf::test::errorReport;
using szf::test::openedWindow;
using szf::test::readBytes;
using szf::test::replaceQuestion;
using szf::test::Step;
using szf::test::writeBytes;

// One member of a zip file, by Python's zipfile (Qt's zip reader is private).
QByteArray zipMember(const QString& zip, const QString& member)
{
    // Qt's process runs Python and the member's bytes come back through its standard output. The
    // wait is bounded at 30 seconds, so a stuck interpreter doesn't hang the test run.
    QProcess p;
    // Writing to stdout's byte buffer keeps Python from encoding or translating anything, so the
    // caller compares exactly the bytes stored in the zip.
    p.start(QStringLiteral("python3"),
            {QStringLiteral("-c"), QStringLiteral("import sys,zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))"),
             zip, member});
    p.waitForFinished(30000);
    // A nonzero exit, as when zipfile raises for a name it doesn't hold, yields a marker text. It
    // matches none of the expected fragments, and QVERIFY2 then prints it as the reason.
    return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray("<no such member>");
}

// The order matters: the data tables pick a filter by its index here, 0 for the web page and 1 for
// OpenDocument, and chooseExport compares the dialog's whole list with this one, texts and order
// alike.
const QStringList kFilters = {QStringLiteral("Weblap (*.html)"), QStringLiteral("OpenDocument szöveg (*.odt)")};

// The export dialog as it should be; `filter` picked in it and the name typed.
Step chooseExport(const QString& path, const QString& filter, const QString& startFolder = {})
{
    // The check runs before the filter is picked and gathers every mismatch into one text, an
    // empty one meaning all is well. It captures by copy because the step is run after this
    // function has returned, when references to its parameters could be dead.
    return szf::test::chooseFileOfType(QStringLiteral("Exportálás"), filter, path, [=](const QFileDialog& dialog) {
        QStringList problems;
        if (dialog.nameFilters() != kFilters)
            problems << QStringLiteral("filters %1").arg(dialog.nameFilters().join(u'|'));
        if (dialog.acceptMode() != QFileDialog::AcceptSave)
            problems << QStringLiteral("not a save dialog");
        // Tests that don't care where the dialog opens leave the folder empty, which skips this
        // comparison.
        if (!startFolder.isEmpty() && dialog.directory().absolutePath() != startFolder)
            problems << QStringLiteral("starts in %1").arg(dialog.directory().absolutePath());
        return problems.join(QStringLiteral(", "));
    });
}

// Lines in the file that the cancelled export reads. At three bytes a line that is 60,000,000
// bytes, and the count still fits the int that a progress dialog uses for its maximum.
constexpr std::size_t kLongLines = 20000000;
// One line in Windows-1250 bytes: \xE1 is á, \xF5 is ő and \xE9 is é. It has both kinds of mark, #
// and $, and an ampersand and angle brackets that HTML has to escape.
const std::string kMarked = "#Figyelem:# a $hat\xE1rid\xF5$ p\xE9ntek & <b>.\r\n";

}  // namespace

// Qt Test runs the private slots as tests, a slot with a _data twin once per row. They share only
// in.txt, which no test changes; the exports go into temporary folders of their own, so a test can
// check a folder's whole contents.
class ExportWindowTest : public QObject {
    Q_OBJECT

private:
    szf::test::FixtureFolder dir_;
    QString path(const QString& name) const { return dir_.path(name); }

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the other tests, which would have no in.txt to open.
        QVERIFY(dir_.isValid());
        writeBytes(path("in.txt"), kMarked);
    }

    // Runs after each test and each data row. A modal dialog left open would block the next test's
    // window and take its input, so it is caught at the test that left it.
    void cleanup() { QVERIFY(!QApplication::activeModalWidget()); }

    void menuItemFollowsSave()
    {
        TForm1 form;
        const QList<QAction*> items = form.fajl_menu->actions();
        const auto pdf = items.indexOf(form.pdfMentes);
        // indexOf gives -1 for an action that isn't in the menu, and the PDF item could be the
        // last one; both are ruled out before the next line indexes with pdf + 1.
        QVERIFY(pdf >= 0 && pdf + 1 < items.size());
        QCOMPARE(items[pdf + 1], form.exportalas);
        QCOMPARE(form.exportalas->objectName(), QStringLiteral("exportalas"));
        QCOMPARE(form.exportalas->text(), QStringLiteral("E&xportálás…"));
        QVERIFY(!form.ment->isEnabled());
        QVERIFY(!form.exportalas->isEnabled());
        // Text put straight into the box is enough to enable both items; no file has to be open.
        form.Memo1->setText("x\r\n", szf::Encoding::Windows1250);
        QVERIFY(form.ment->isEnabled());
        QVERIFY(form.exportalas->isEnabled());
        // The text is still there when Save alone is switched off, so this shows that the export
        // item follows the state of Save and not the contents of the box.
        form.ment->setEnabled(false);
        QVERIFY(!form.exportalas->isEnabled());
    }

    void endings_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("html, none") << 0 << "notes" << "notes.html";
        QTest::newRow("html, .HTML") << 0 << "notes.HTML" << "notes.HTML";
        // An ending that belongs to the other format counts as part of the name, so notes.odt
        // saved as a web page becomes notes.odt.html. The row above shows that the right ending is
        // recognised in capitals and kept as typed.
        QTest::newRow("html, other") << 0 << "notes.odt" << "notes.odt.html";
        QTest::newRow("odt, none") << 1 << "notes" << "notes.odt";
        QTest::newRow("odt, .odt") << 1 << "notes.odt" << "notes.odt";
        QTest::newRow("odt, accented") << 1 << "jegyzet-árvíz" << "jegyzet-árvíz.odt";
    }

    void endings()
    {
        QFETCH(int, filter);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QTemporaryDir folder;
        auto form = openedWindow(path("in.txt"));
        // The typed path is absolute and leads to the temporary folder, while the dialog itself
        // must open beside in.txt, since this window has been given no remembered folder.
        const QString problems = DialogScript({chooseExport(folder.filePath(typed), kFilters[filter], QFileInfo(path("in.txt")).absolutePath())})
                                     .run([&] { form->exportalas->trigger(); });
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        // Comparing the whole listing proves both the name written and that no temporary or second
        // file stays beside it.
        QCOMPARE(entries(folder.path()), QStringList {written});
        // The contents must follow the filter picked, not only the name: an OpenDocument file is a
        // zip, and zip files begin with PK.
        if (filter == 0)
            QVERIFY(readBytes(folder.filePath(written)).starts_with("<!DOCTYPE html>"));
        else
            QVERIFY(readBytes(folder.filePath(written)).starts_with("PK"));
    }

    // As Mentés PDF-ként: beside the shown file with its name and the chosen format's ending,
    // the ending following the filter picked, and in a folder chosen away from the file from
    // then on, also in the next session.
    void dialogStartsBesideTheFile()
    {
        QTemporaryDir other;
        QTemporaryDir config;
        const QString beside = QFileInfo(path("in.txt")).absolutePath();
        // Builds a check for the dialog's folder and suggested name. The returned lambda holds
        // copies of both strings, because it runs later, when the dialog is up. fileNameEdit is
        // the object name of the name field in Qt's own file dialog.
        const auto holds = [](const QString& folder, const QString& name) {
            return [folder, name](const QFileDialog& dialog) {
                const auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                QStringList problems;
                if (QDir(dialog.directory()).absolutePath() != folder)
                    problems << QStringLiteral("starts in %1, not %2").arg(dialog.directory().absolutePath(), folder);
                if (!edit || edit->text() != name)
                    problems << QStringLiteral("holds \"%1\", not \"%2\"").arg(edit ? edit->text() : QString(), name);
                return problems.join(QStringLiteral(", "));
            };
        };
        using szf::test::chooseFileOfType;
        const QString title = QStringLiteral("Exportálás");
        {
            // This block is the first session. The window is declared after the settings it points
            // to, so it is destroyed before them, and both are gone when the second session opens
            // the same file.
            szf::Settings settings(config.filePath("szovegformazo.conf"));
            auto form = openedWindow(path("in.txt"));
            form->useSettings(&settings);
            // The first check runs as the dialog opens, the second once the filter is picked:
            // in.html must turn into in.odt in the name field before anything is typed. The typed
            // kint then gets .odt.
            QString problems = DialogScript({chooseFileOfType(title, kFilters[1], other.filePath("kint"), holds(beside, "in.html"),
                                                              holds(beside, "in.odt"))})
                                   .run([&] { form->exportalas->trigger(); });
            QVERIFY2(problems.isEmpty(), qPrintable(problems));
            QCOMPARE(entries(other.path()), QStringList {"kint.odt"});
            // The filter stays as picked, and so does the name's ending; back to the web page.
            problems = DialogScript({chooseFileOfType(title, kFilters[0], other.filePath("kint"), holds(other.path(), "in.odt"),
                                                      holds(other.path(), "in.html"))})
                           .run([&] { form->exportalas->trigger(); });
            QVERIFY2(problems.isEmpty(), qPrintable(problems));
            QCOMPARE(entries(other.path()), (QStringList {"kint.html", "kint.odt"}));
            // The second session knows the chosen folder only through the settings file, so it has
            // to be stored before this block ends.
            form->saveSettings();
        }
        // A new Settings object reads the same file, as a restarted program would. in.txt is still
        // shown from its own folder, so a dialog starting in the other one proves that the
        // remembered folder wins.
        szf::Settings again(config.filePath("szovegformazo.conf"));
        auto form = openedWindow(path("in.txt"));
        form->useSettings(&again);
        const QString problems = DialogScript({chooseExport(other.filePath("harmadik"), kFilters[0], other.path())})
                                     .run([&] { form->exportalas->trigger(); });
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QVERIFY(QFile::exists(other.filePath("harmadik.html")));
    }

    // No file shown: the folder remembered from the last export, else the home folder; no name.
    void dialogWithNothingShown_data()
    {
        QTest::addColumn<bool>("remembered");
        QTest::newRow("first use") << false;
        QTest::newRow("remembered folder") << true;
    }

    void dialogWithNothingShown()
    {
        QFETCH(bool, remembered);
        QTemporaryDir home;
        QTemporaryDir last;
        QTemporaryDir config;
        const QByteArray oldHome = qgetenv("HOME");
        // On Unix, Qt takes the home folder from HOME, so an empty temporary one makes the
        // expected start folder known. The guard puts the old value back even when a failed check
        // returns early, so later tests aren't affected.
        qputenv("HOME", QFile::encodeName(home.path()));
        const auto restore = qScopeGuard([&] { qputenv("HOME", oldHome); });
        szf::Settings settings(config.filePath("szovegformazo.conf"));
        // Stands in for an earlier export: the folder is stored under the name the export dialog's
        // folder is looked up by.
        if (remembered)
            settings.setFolder(QStringLiteral("ExportDialog1"), last.path());
        TForm1 form;
        form.useSettings(&settings);
        // Text without a file: the export item is enabled by it, while the open dialog's file name
        // stays empty, which the next line makes sure of.
        form.Memo1->setText("x\r\n", szf::Encoding::Windows1250);
        QVERIFY(form.OpenDialog1->fileName().isEmpty());
        const QString expected = remembered ? last.path() : home.path();
        // Looked at and cancelled: with no file there is nothing on disk to export.
        const Step look {[&](QWidget* modal) {
                             auto* dialog = qobject_cast<QFileDialog*>(modal);
                             QString problem;
                             if (!dialog || dialog->windowTitle() != QStringLiteral("Exportálás"))
                                 problem = QStringLiteral("no export dialog");
                             else if (dialog->directory().absolutePath() != expected)
                                 problem = QStringLiteral("starts in %1, not %2").arg(dialog->directory().absolutePath(), expected);
                             else if (const auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                                      !edit || !edit->text().isEmpty())
                                 problem = QStringLiteral("a name suggested");
                             // The dialog is closed whatever was found, since the triggered action
                             // doesn't return while it is open. The problem text is handed back
                             // afterwards.
                             szf::test::dismiss(modal);
                             return problem;
                         },
                         true};
        const QString problems = DialogScript({look}).run([&] { form.exportalas->trigger(); });
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    }

    // The formatted view exports the emphasis; the plain view the text as it is.
    void followsTheView_data()
    {
        QTest::addColumn<bool>("formatted");
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QByteArray>("odt");
        // In the formatted view the # marks become a span of class r and the $ marks one of class
        // a, and the marks themselves disappear. The ampersand and angle bracket are escaped in
        // both views.
        QTest::newRow("formatted") << true
                                   << QByteArray("<span class=\"r\">Figyelem:</span> a <span class=\"a\">határidő</span> "
                                                 "péntek &amp; &lt;b&gt;.</div>")
                                   << QByteArray("style:text-underline-style=\"solid\"");
        // The fragment starts with the end of the enclosing tag, so it matches only if the line
        // begins with the literal # mark and no span comes before it.
        QTest::newRow("plain") << false << QByteArray("\">#Figyelem:# a $határidő$ péntek &amp; &lt;b&gt;.</div>")
                               << QByteArray("#Figyelem:# a $határidő$ péntek");
    }

    void followsTheView()
    {
        QFETCH(bool, formatted);
        QFETCH(QByteArray, html);
        QFETCH(QByteArray, odt);
        QTemporaryDir folder;
        auto form = openedWindow(path("in.txt"), formatted);
        // One window exports twice under the same typed name; the ending added by each filter
        // keeps the results apart as out.html and out.odt.
        for (const QString& filter : kFilters) {
            const QString problems =
                DialogScript({chooseExport(folder.filePath("out"), filter)}).run([&] { form->exportalas->trigger(); });
            QVERIFY2(problems.isEmpty(), qPrintable(problems));
        }
        const QByteArray page = QByteArray::fromStdString(readBytes(folder.filePath("out.html")));
        QVERIFY2(page.contains(html), page.constData());
        QVERIFY(page.contains("<title>in.txt</title>"));
        // Checked in both directions: the formatted page must have spans, and the plain one must
        // have none at all.
        QCOMPARE(page.contains("<span"), formatted);
        const QByteArray content = zipMember(folder.filePath("out.odt"), QStringLiteral("content.xml"));
        QVERIFY2(content.contains(odt), content.constData());
        QCOMPARE(content.contains("fo:letter-spacing"), formatted);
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
        const QString target = folder.filePath("old.html");
        writeBytes(target, "old contents");
        auto form = openedWindow(path("in.txt"));
        // The name is typed without its ending, yet the question must name old.html. So the
        // existing file has to be looked for after the ending is added, or it would be replaced
        // without asking.
        std::vector<Step> steps {chooseExport(folder.filePath("old"), kFilters[0]),
                                 replaceQuestion(target, yes ? QMessageBox::Yes : QMessageBox::No)};
        if (!yes)
            steps.push_back(szf::test::cancelDialog());  // Nem went back to the dialog
        const QString problems = DialogScript(steps).run([&] { form->exportalas->trigger(); });
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        if (yes)
            QVERIFY(readBytes(target).starts_with("<!DOCTYPE html>"));
        else
            QCOMPARE(readBytes(target), std::string("old contents"));
        QCOMPARE(entries(folder.path()), QStringList {"old.html"});
    }

    // The link the question named is moved to another file while the question is up: Igen
    // writes nothing, and the question comes again naming the file the link leads to now.
    void replaceAsksAgainWhenTheLinkMoves_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<bool>("yesAgain");
        QTest::newRow("html, then Nem") << 0 << false;
        QTest::newRow("html, then Igen") << 0 << true;
        QTest::newRow("odt, then Nem") << 1 << false;
        QTest::newRow("odt, then Igen") << 1 << true;
    }

    void replaceAsksAgainWhenTheLinkMoves()
    {
        QFETCH(int, filter);
        QFETCH(bool, yesAgain);
        const QString ending = filter == 0 ? ".html" : ".odt";
        QTemporaryDir folder;
        const QString a = folder.filePath("a" + ending), b = folder.filePath("b" + ending),
                      link = folder.filePath("lnk" + ending);
        writeBytes(a, "a");
        writeBytes(b, "b");
        QCOMPARE(::symlink(qPrintable("a" + ending), QFile::encodeName(link).constData()), 0);
        auto form = openedWindow(path("in.txt"));
        // The exact question for a link, naming both the link and the file behind it. Passing both
        // values to one arg call fills them in a single pass, so a percent sign in a path can't be
        // taken for a placeholder.
        const auto pointsTo = [&](const QString& target) {
            return QStringLiteral("A(z) „%1” a(z) „%2” fájlra mutat, amely már létezik. Lecseréli?").arg(link, target);
        };
        QString firstText;
        // The link is moved before Yes is clicked, so the answer was given for a file the link no
        // longer leads to. The text is only recorded here, because this kind of step can't report
        // a problem; it is compared after the run.
        const Step moveThenYes = szf::test::answer::with([&](QMessageBox* box) {
            firstText = box->text();
            QFile::remove(link);
            QFile::link("b" + ending, link);
            box->button(QMessageBox::Yes)->click();
        });
        std::vector<Step> steps {chooseExport(folder.filePath("lnk"), kFilters[filter]), moveThenYes,
                                 szf::test::question(pointsTo(b), yesAgain ? QMessageBox::Yes : QMessageBox::No)};
        if (!yesAgain)
            steps.push_back(szf::test::cancelDialog());  // Nem went back to the dialog
        const QString problems = DialogScript(steps).run([&] { form->exportalas->trigger(); });
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QCOMPARE(firstText, pointsTo(a));
        // The first file must survive both outcomes: the Yes was given while its name was shown,
        // but the link had already left it.
        QCOMPARE(readBytes(a), std::string("a"));
        if (yesAgain)
            QVERIFY(readBytes(b).starts_with(filter == 0 ? "<!DOCTYPE html>" : "PK"));
        else
            QCOMPARE(readBytes(b), std::string("b"));
        // Writing goes through the link to its target. An export that put a new file in the link's
        // place would leave b untouched and fail here.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(entries(folder.path()), (QStringList {"a" + ending, "b" + ending, "lnk" + ending}));
    }

    // A long export shows how far it is, in lines, modal to the window, and its Mégse stops it:
    // the old file stays as it was and nothing else is left in the folder.
    void longJobCancels()
    {
        QTemporaryDir folder;
        std::string big;
        // The line is 40 bytes long, so the window opens a file of about 8 MB. The much larger one
        // is written only after it has been loaded.
        for (int i = 0; i < 200000; ++i)
            big += kMarked;
        writeBytes(path("big.txt"), big);
        const QString target = folder.filePath("old.odt");
        writeBytes(target, "old contents");
        auto form = openedWindow(path("big.txt"), false);
        QCOMPARE(form->Memo1->lines().count(), std::size_t {200000});
        // The export reads the file as it is now: made long enough for any machine to see the
        // progress, without the window holding it.
        {
            std::string longer;
            // Three bytes for each line, reserved at once so that the string doesn't grow by
            // repeated copying. The surrounding block frees it before the export starts.
            longer.reserve(3 * kLongLines);
            for (std::size_t i = 0; i < kLongLines; ++i)
                longer += "a\r\n";
            writeBytes(path("big.txt"), longer);
        }
        // Answers the progress dialog. Anything else that comes up in its place is reported by
        // title and left alone.
        const auto cancel = [&](QWidget* modal) -> QString {
            auto* dialog = qobject_cast<QProgressDialog*>(modal);
            if (!dialog)
                return QStringLiteral("expected the progress, got \"%1\"").arg(modal->windowTitle());
            QStringList problems;
            if (dialog->windowModality() != Qt::WindowModal || dialog->parentWidget() != form.get())
                problems << QStringLiteral("not modal to the main window");
            // The label has to read like "Exportálás…", then on a new line "4096 / 20000000 sor".
            // The first number is captured, and it must be at least 1, so the dialog shows real
            // progress when it is seen.
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("^Exportálás…\n(\\d+) / %1 sor$").arg(kLongLines)).match(dialog->labelText());
            if (!m.hasMatch() || dialog->maximum() != static_cast<int>(kLongLines) || m.captured(1).toInt() < 1)
                problems << QStringLiteral("label \"%1\" of %2").arg(dialog->labelText()).arg(dialog->maximum());
            auto* button = dialog->findChild<QPushButton*>();
            if (!button || button->text() != QStringLiteral("Mégse"))
                problems << QStringLiteral("cancel button \"%1\"").arg(button ? button->text() : QString());
            // Clicked even if the checks above found something, so a wrong label doesn't make the
            // test sit through all twenty million lines.
            if (button)
                button->click();
            return problems.join(QStringLiteral(", "));
        };
        const QString problems =
            DialogScript({chooseExport(folder.filePath("old"), kFilters[1]), replaceQuestion(target, QMessageBox::Yes), {cancel}})
                .run([&] { form->exportalas->trigger(); });
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        // The replacement had been agreed to, so only an export that leaves the old file alone
        // until the new one is complete passes this.
        QCOMPARE(readBytes(target), std::string("old contents"));
        QCOMPARE(entries(folder.path()), QStringList {"old.odt"});
        // Cancelling must clean up after itself too: no busy cursor left over the application, and
        // the progress dialog destroyed, not merely hidden, since a hidden one would still be
        // found as a child.
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(form->findChildren<QProgressDialog*>().isEmpty());
    }

    // A file that cannot be written is reported, and nothing is left behind, not even a
    // temporary file; an old file stays as it was.
    void readOnlyFolder_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<bool>("replacing");
        QTest::newRow("html, new file") << 0 << false;
        QTest::newRow("html, replacing") << 0 << true;
        QTest::newRow("odt, new file") << 1 << false;
        QTest::newRow("odt, replacing") << 1 << true;
    }

    void readOnlyFolder()
    {
        QFETCH(int, filter);
        QFETCH(bool, replacing);
        QTemporaryDir folder;
        // A QTemporaryDir is open to its owner alone, and the export below may run as another
        // user, who must be able to get through to the locked folder. It therefore takes the
        // permissions of the shared fixture folder.
        QFile::setPermissions(folder.path(), QFile::permissions(dir_.path()));
        const QString locked = folder.filePath("locked");
        QDir(folder.path()).mkpath("locked");
        const QString target = locked + (filter == 0 ? "/out.html" : "/out.odt");
        if (replacing)
            writeBytes(target, "old contents");
        // Everyone may list and enter the folder but nobody may write, so creating, renaming and
        // deleting in it are refused. The old file has to be in place before this.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::ExeOther);
        // Taken before the export, this listing serves both kinds of row: empty for a new file,
        // the old file alone when replacing.
        const QStringList before = entries(locked);
        auto form = openedWindow(path("in.txt"));
        std::vector<Step> steps {chooseExport(locked + "/out", kFilters[filter])};
        if (replacing)
            steps.push_back(replaceQuestion(target, QMessageBox::Yes));
        // The error comes last, after the replace question if there is one, and must name the
        // target with its ending, not the path as typed.
        steps.push_back(errorReport(QStringLiteral("Unable to create file \"%1\"").arg(target)));
        QString problems;
        {
            // Lives only for the probe and the export. The window is opened before it, and the
            // checks and the permission change below come after it has ended.
            AsUnprivileged unprivileged;
            // Permission bits don't stop a superuser, so without a real refusal the expected error
            // would never come. Trying it out first tells that case from a failing export.
            if (szf::test::canCreateIn(locked))
                QSKIP("this user can write into a read-only folder, and cannot become another");
            problems = DialogScript(steps).run([&] { form->exportalas->trigger(); });
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QCOMPARE(entries(locked), before);
        if (replacing)
            QCOMPARE(readBytes(target), std::string("old contents"));
        // The owner needs write permission again, or the temporary folder couldn't delete the file
        // inside when it removes itself.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Cancelled in the dialog: nothing is written.
    void cancelWritesNothing()
    {
        QTemporaryDir folder;
        auto form = openedWindow(path("in.txt"));
        // The dialog is first browsed into the empty folder, so a file written despite the cancel
        // would turn up there. The script is a named object because its titles are read after the
        // run.
        DialogScript script({szf::test::cancelDialog(folder.path())});
        const QString problems = script.run([&] { form->exportalas->trigger(); });
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        // Exactly one dialog came up: cancelling brings no question and no error report after it.
        QCOMPARE(script.titles(), QStringList {QStringLiteral("Exportálás")});
        QCOMPARE(entries(folder.path()), QStringList {});
    }
};

int main(int argc, char** argv)
{
    return szf::test::runTests<ExportWindowTest>(argc, argv);
}
#include "export_window_test.moc"
