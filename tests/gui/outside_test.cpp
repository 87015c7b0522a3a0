// Files that reach the main window from outside its open dialog (a drop, a name handed over at
// start, the file changing on disk), its keyboard shortcuts, and both windows' layout as they
// are resized.

#include "dialog_script.h"
#include "gui_test_support.h"
#include "tests/core/plain_model.h"
#include "ui/shell/application.h"
#include "ui/Unit1.h"
#include "formatter/markup_formatter.h"
#include "platform/encoding.h"
#include "platform/whole_text.h"
#include "ui/feldolgoz.h"
#include "ui/file_follower.h"
#include "ui/file_names.h"
#include "ui/memo.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QStatusBar>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>
#include <memory>
#include <string>

using szf::FileFollower, szf::TtajekUrlap, szf::tajekUrlap;

namespace {

using szf::test::makeWindow;
using szf::test::writeBytes;

const QString kFormat = QStringLiteral("Szöveg formázása");
const QString kReload = QStringLiteral("Fájl újratöltése formázás nélkül");

// What an editor that saves safely does: the new content goes to a temporary file, which is
// then renamed over the old one.
void replaceByRename(const QString& path, const std::string& bytes)
{
    const QString temporary = path + QStringLiteral(".tmp~");
    writeBytes(temporary, bytes);
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
        qFatal("cannot rename over %s", qPrintable(path));
}

// A file in both views: one small line, whose underline shows it was formatted.
const std::string kSmall = "x$y$\r\n";
const std::string kSmallFormatted = "xy\r\n -\r\n";
const std::string kSmallPlain = "x$y$\r\n";

// Many numbered lines, so the box can be scrolled; `tag` changes the first line only.
std::string numberedLines(int count, const std::string& tag)
{
    std::string text = "first " + tag + "\r\n";
    for (int i = 1; i < count; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    return text;
}

struct stat statOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        qFatal("cannot stat %s", qPrintable(path));
    return st;
}

QMimeData* urlsData(const QList<QUrl>& urls)
{
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

// Sends a drag over the window and, when the window takes it, the drop. True when taken.
bool dropOnto(QWidget* target, QMimeData* data)
{
    const std::unique_ptr<QMimeData> owned(data);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

}  // namespace

class OutsideTest : public QObject {
    Q_OBJECT

private:
    szf::test::FixtureFolder dir_;
    QString path(const QString& name) const { return dir_.path(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // The information window looks for its text in the working directory.
        QVERIFY(QDir::setCurrent(dir_.path()));
        QVERIFY(QFile::copy(QStringLiteral(SZF_SHIPPED_INFO_FILE), path(QStringLiteral("tajekoztato.dat"))));
    }

    void cleanup() { QVERIFY(!QApplication::activeModalWidget()); }

    // --- the layout follows the window -----------------------------------------------------

    void mainWindowLayout_data()
    {
        QTest::addColumn<QSize>("area");
        QTest::newRow("designed") << QSize(679, 502);
        QTest::newRow("larger") << QSize(900, 700);
        QTest::newRow("wider only") << QSize(1001, 502);
        QTest::newRow("lower only") << QSize(679, 380);
        QTest::newRow("smaller") << QSize(420, 300);
        QTest::newRow("far too small") << QSize(60, 40);
    }

    void mainWindowLayout()
    {
        QFETCH(QSize, area);
        auto form = makeWindow();
        QWidget* central = form->centralWidget();
        const QPoint checkBox = form->autoForma->pos();
        const QSize checkBoxSize = form->autoForma->size();
        form->resize(area.width(), area.height() + form->MainMenu1->height() + form->statusBar()->height());
        QTRY_COMPARE(central->size(), area.expandedTo(central->minimumSize()));
        const QSize shown = central->size();
        const int dw = shown.width() - 679, dh = shown.height() - 502;
        const QRect box = form->Memo1->geometry();
        const QRect button = form->formazoGomb->geometry();

        QCOMPARE(form->autoForma->pos(), checkBox);
        QCOMPARE(form->autoForma->size(), checkBoxSize);
        QCOMPARE(box.topLeft(), QPoint(48, 48));
        QCOMPARE(button.size(), QSize(256, 25));
        if (area == QSize(679, 502)) {
            QCOMPARE(box, QRect(48, 48, 566, 368));
            QCOMPARE(button, QRect(200, 456, 256, 25));
        }
        // The whole button inside the window, below the box, at its distance from the bottom.
        QVERIFY2(QRect(QPoint(0, 0), shown).contains(button), qPrintable(QStringLiteral("button %1,%2 in %3x%4")
                     .arg(button.x()).arg(button.y()).arg(shown.width()).arg(shown.height())));
        QVERIFY(button.top() > box.bottom());
        QCOMPARE(shown.height() - button.top(), 502 - 456);
        // The box takes the rest, never less than a few rows.
        QCOMPARE(box.height(), 368 + dh);
        QVERIFY(box.height() >= 3 * form->Memo1->cellSize().height());
        if (dw >= 0) {
            QCOMPARE(box.width(), 566 + dw);
            // Centred under the box as designed: the button moves by half the box's growth.
            QCOMPARE(button.x(), 200 + dw / 2);
        }
        // The box lays its text out for its size.
        QCOMPARE(form->Memo1->columns(), (form->Memo1->viewport()->width() - 2 * szf::Memo::kMargin) /
                                             form->Memo1->cellSize().width());
    }

    void informationWindowLayout_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("designed") << QSize(432, 368);
        QTest::newRow("larger") << QSize(700, 600);
        QTest::newRow("smaller") << QSize(300, 200);
        QTest::newRow("far too small") << QSize(50, 50);
    }

    void informationWindowLayout()
    {
        QFETCH(QSize, size);
        TtajekUrlap window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(size);
        QTRY_COMPARE(window.size(), size.expandedTo(window.minimumSize()));
        const QSize shown = window.size();
        const int dw = shown.width() - 432, dh = shown.height() - 368;
        const QRect text = window.szoveg->geometry();
        const QRect button = window.Button1->geometry();
        if (size == QSize(432, 368)) {
            QCOMPARE(text, QRect(24, 16, 384, 296));
            QCOMPARE(button, QRect(176, 328, 75, 25));
        }
        QCOMPARE(text.topLeft(), QPoint(24, 16));
        QCOMPARE(text.height(), 296 + dh);
        QVERIFY(text.height() >= 3 * window.szoveg->fontMetrics().lineSpacing());
        QVERIFY(QRect(QPoint(0, 0), shown).contains(button));
        QVERIFY(button.top() > text.bottom());
        QCOMPARE(shown.height() - button.top(), 368 - 328);
        if (dw >= 0) {
            QCOMPARE(text.width(), 384 + dw);
            QCOMPARE(button.x(), 176 + dw / 2);
        }
    }

    // --- a file from outside the dialog ------------------------------------------------------

    void dropOpensAFile_data()
    {
        QTest::addColumn<bool>("formatting");
        QTest::newRow("check box on") << true;
        QTest::newRow("check box off") << false;
    }

    void dropOpensAFile()
    {
        QFETCH(bool, formatting);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("dobott.txt"));
        writeBytes(file, kSmall);
        auto form = makeWindow();
        form->autoForma->setChecked(formatting);

        QVERIFY(dropOnto(form.get(), urlsData({QUrl::fromLocalFile(file)})));
        QTRY_COMPARE(QString::fromStdString(form->Memo1->text()),
                     QString::fromStdString(formatting ? kSmallFormatted : kSmallPlain));
        QCOMPARE(form->formazoGomb->text(), formatting ? kReload : kFormat);
        QVERIFY(form->formazoGomb->isEnabled());
        QVERIFY(form->ment->isEnabled());
        QCOMPARE(form->OpenDialog1->fileName(), file);
        QCOMPARE(form->OpenDialog1->directory().absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
        // The button works on the dropped file.
        QTest::mouseClick(form->formazoGomb, Qt::LeftButton);
        form->finishLoading();
        QCOMPARE(QString::fromStdString(form->Memo1->text()),
                 QString::fromStdString(formatting ? kSmallPlain : kSmallFormatted));
    }

    void dropOfAnythingElseIsIgnored_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("text") << QStringLiteral("text");
        QTest::newRow("folder") << QStringLiteral("folder");
        QTest::newRow("remote address") << QStringLiteral("remote");
        QTest::newRow("two files") << QStringLiteral("two");
    }

    void dropOfAnythingElseIsIgnored()
    {
        QFETCH(QString, what);
        QTemporaryDir folder;
        const QString a = folder.filePath(QStringLiteral("a.txt")), b = folder.filePath(QStringLiteral("b.txt"));
        writeBytes(a, kSmall);
        writeBytes(b, kSmall);
        auto form = makeWindow();
        QMimeData* data = nullptr;
        if (what == QLatin1String("text")) {
            data = new QMimeData;
            data->setText(a);  // a path as text is not a file
        } else if (what == QLatin1String("folder")) {
            data = urlsData({QUrl::fromLocalFile(folder.path())});
        } else if (what == QLatin1String("remote")) {
            data = urlsData({QUrl(QStringLiteral("https://example.invalid/a.txt"))});
        } else {
            data = urlsData({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
        }
        QVERIFY(!dropOnto(form.get(), data));
        QTest::qWait(50);
        QVERIFY(form->Memo1->text().empty());
        QVERIFY(!form->formazoGomb->isEnabled());
        QVERIFY(!form->ment->isEnabled());
        QVERIFY(form->OpenDialog1->fileName().isEmpty());
    }

    // Every byte of a name survives its way through the window's text and back; valid UTF-8
    // reads as the characters it holds.
    void namesKeepTheirBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");  // empty: not checked
        QTest::newRow("ASCII") << QByteArray("/tmp/a.txt") << QStringLiteral("/tmp/a.txt");
        QTest::newRow("UTF-8") << QByteArray("lev\xc3\xa9l.txt") << QStringLiteral("levél.txt");
        QTest::newRow("four-byte UTF-8") << QByteArray("\xf0\x9f\x98\x80.txt") << QString::fromUtf8("\xf0\x9f\x98\x80.txt");
        QTest::newRow("Latin-2") << QByteArray("lev\xe9l \xe1rv\xedzt\xfbr\xf5.txt") << QString();
        QTest::newRow("cut UTF-8") << QByteArray("a\xc3") << QString();
        QTest::newRow("overlong") << QByteArray("\xc0\xaf\xe0\x80\xaf") << QString();
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80\xed\xb2\x80") << QString();
        QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QString();
        QTest::newRow("escape-like UTF-8 next to a raw byte") << QByteArray("\xe9\xc3\xa9\xff") << QString();
    }

    void namesKeepTheirBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        const QString name = szf::nameFromBytes(bytes.toStdString());
        QCOMPARE(QByteArray::fromStdString(szf::bytesFromName(name)), bytes);
        if (!shown.isEmpty())
            QCOMPARE(name, shown);
        else
            QVERIFY(QFile::encodeName(QFile::decodeName(bytes)) != bytes);  // what Qt alone would lose
    }

    // A name in another character set than the system's (Latin-2 on an older disk) is opened by
    // its own bytes, from the command line and from a drop alike.
    void nameInItsOwnBytes_data()
    {
        QTest::addColumn<bool>("dropped");
        QTest::newRow("file argument") << false;
        QTest::newRow("drop") << true;
    }

    void nameInItsOwnBytes()
    {
        QFETCH(bool, dropped);
        QTemporaryDir folder;
        const std::string bytes = QFile::encodeName(folder.path()).toStdString() + "/lev\xe9l.txt";
        {
            FILE* f = std::fopen(bytes.c_str(), "wb");
            QVERIFY(f);
            std::fwrite(kSmall.data(), 1, kSmall.size(), f);
            std::fclose(f);
        }
        auto form = makeWindow();
        form->autoForma->setChecked(true);
        szf::test::DialogScript unexpected;
        if (dropped) {
            QByteArray address = "file://" + QByteArray::fromStdString(bytes).toPercentEncoding("/");
            QVERIFY(dropOnto(form.get(), urlsData({QUrl::fromEncoded(address)})));
        } else {
            szf::trap([&] { form->openFile(szf::nameFromBytes(bytes)); });
        }
        QTRY_COMPARE(QString::fromStdString(form->Memo1->text()), QString::fromStdString(kSmallFormatted));
        const QString problems = unexpected.finish();
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QCOMPARE(szf::bytesFromName(form->OpenDialog1->fileName()), bytes);
    }

    // A folder named from outside is refused as the open dialog refuses one, by its name, and
    // the window stays as it was.
    void folderFromOutside_data()
    {
        QTest::addColumn<bool>("fileShown");
        QTest::newRow("empty window") << false;
        QTest::newRow("a file shown") << true;
    }

    void folderFromOutside()
    {
        QFETCH(bool, fileShown);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("a.txt"));
        writeBytes(file, kSmall);
        const QString sub = folder.filePath(QStringLiteral("mappa"));
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("mappa")));
        auto form = makeWindow();
        form->autoForma->setChecked(true);
        if (fileShown)
            szf::trap([&] {
                form->openFile(file);
                form->finishLoading();
            });
        const std::string text = form->Memo1->text();
        szf::test::DialogScript answerer({szf::test::errorReport(QStringLiteral("Unable to open file \"%1\"").arg(sub))});
        szf::trap([&] { form->openFile(sub); });
        const QString problems = answerer.finish();
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QCOMPARE(form->Memo1->text(), text);
        QCOMPARE(form->OpenDialog1->fileName(), fileShown ? file : QString());
        QCOMPARE(form->ment->isEnabled(), fileShown);
        QCOMPARE(form->formazoGomb->isEnabled(), fileShown);
    }

    // A name that cannot be read fails as a confirmed dialog would: the error dialog, the
    // steps before the failure done.
    void fileFromOutsideThatFails_data()
    {
        QTest::addColumn<bool>("formatting");
        QTest::addColumn<QString>("error");
        QTest::newRow("formatted") << true << QStringLiteral("File not found.");
        QTest::newRow("plain") << false << QStringLiteral("Unable to open file \"%1\".");
    }

    void fileFromOutsideThatFails()
    {
        QFETCH(bool, formatting);
        QFETCH(QString, error);
        QTemporaryDir folder;
        const QString missing = folder.filePath(QStringLiteral("nincs.txt"));
        auto form = makeWindow();
        form->autoForma->setChecked(formatting);
        szf::test::DialogScript answerer({szf::test::answer::enter()});
        szf::trap([&] { form->openFile(missing); });
        form->finishLoading();
        QCOMPARE(answerer.seen().size(), std::size_t(1));
        QCOMPARE(answerer.seen()[0].text.section(QStringLiteral("\n\n"), 0, 0), error.contains(u'%') ? error.arg(missing) : error);
        QVERIFY(form->ment->isEnabled());
        QVERIFY(form->formazoGomb->isEnabled());
        QCOMPARE(form->formazoGomb->text(), formatting ? kReload : kFormat);
        QCOMPARE(form->OpenDialog1->fileName(), missing);
        // The open dialog starts in that file's folder next time.
        QCOMPARE(form->OpenDialog1->directory().absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
    }

    // --- the keyboard --------------------------------------------------------------------------

    void shortcuts()
    {
        const QString file = path(QStringLiteral("billentyu.txt"));
        writeBytes(file, kSmall);
        auto form = makeWindow();
        // Keys as a user types them into the active window (a closed dialog gives it back).
        const auto key = [&form](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            form->activateWindow();
            if (!QTest::qWaitForWindowActive(form.get()))
                qWarning("main window not active");
            QTest::keyClick(form.get(), k, modifiers);
        };

        // Save is off before a file is open: its shortcut opens nothing.
        {
            szf::test::DialogScript watch;
            key(Qt::Key_S, Qt::ControlModifier);
            QTest::qWait(100);
            QCOMPARE(watch.titles(), QStringList());
        }
        // Ctrl+O shows the open dialog (cancelled here).
        {
            szf::test::DialogScript watch({szf::test::cancelDialog()});
            key(Qt::Key_O, Qt::ControlModifier);
            QCOMPARE(watch.titles(), QStringList {QStringLiteral("Open existing file")});
        }
        // F5 before any file: nothing to read.
        key(Qt::Key_F5);
        form->finishLoading();
        QVERIFY(form->Memo1->text().empty());

        form->openFile(file);
        form->finishLoading();
        QCOMPARE(QString::fromStdString(form->Memo1->text()), QString::fromStdString(kSmallFormatted));
        {
            szf::test::DialogScript watch({szf::test::cancelDialog()});
            key(Qt::Key_S, Qt::ControlModifier);
            QCOMPARE(watch.titles(), QStringList {QStringLiteral("Save file as")});
        }
        // F5 reads the file again, in the view shown.
        form->follower()->follow(QString());  // only F5 may reload here
        writeBytes(file, "a$b$\r\n");
        key(Qt::Key_F5);
        form->finishLoading();
        QCOMPARE(QString::fromStdString(form->Memo1->text()), QStringLiteral("ab\r\n -\r\n"));
        QCOMPARE(form->formazoGomb->text(), kReload);
        QTest::mouseClick(form->formazoGomb, Qt::LeftButton);
        writeBytes(file, "c$d$\r\n");
        key(Qt::Key_F5);
        form->finishLoading();
        QCOMPARE(QString::fromStdString(form->Memo1->text()), QStringLiteral("c$d$\r\n"));
        QCOMPARE(form->formazoGomb->text(), kFormat);

        // F1 shows the information window; Ctrl+Q closes the main window.
        TtajekUrlap info;
        tajekUrlap = &info;
        key(Qt::Key_F1);
        QVERIFY(info.isVisible());
        tajekUrlap = nullptr;
        key(Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!form->isVisible());
    }

    // The shipped help names every menu item and every shortcut the menus show, so what a user
    // finds in the menus is also explained there.
    void helpNamesEveryMenuItemAndShortcut()
    {
        auto form = makeWindow();
        TtajekUrlap info;  // the shipped text, copied into the working directory
        const QString help = info.szoveg->toPlainText();
        QStringList missing;
        for (QMenu* menu : {form->fajl_menu, form->szerkesztes_menu, form->nezet, form->MenuItem1}) {
            for (QAction* item : menu->actions()) {
                if (item->isSeparator())
                    continue;
                // "Mentés PDF-ként…" is named without its dots in a sentence.
                QString name = szf::test::plainCaption(item->text());
                name.remove(QChar(0x2026));
                if (!help.contains(name))
                    missing << name;
                const QString key = item->shortcut().toString(QKeySequence::NativeText);
                if (!key.isEmpty() && !help.contains(key))
                    missing << key;
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not in the help: ") + missing.join(QStringLiteral(", "))));
    }

    // --- the view follows the file ---------------------------------------------------------

    void followsTheFile_data()
    {
        QTest::addColumn<bool>("formatting");
        QTest::addColumn<bool>("byRename");
        QTest::newRow("formatted, written in place") << true << false;
        QTest::newRow("formatted, renamed over, then written in place") << true << true;
        QTest::newRow("plain, written in place") << false << false;
        QTest::newRow("plain, renamed over, then written in place") << false << true;
    }

    void followsTheFile()
    {
        QFETCH(bool, formatting);
        QFETCH(bool, byRename);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("figyelt.txt"));
        writeBytes(file, numberedLines(300, "old"));
        auto form = makeWindow();
        form->autoForma->setChecked(formatting);
        form->openFile(file);
        form->finishLoading();
        const QString caption = form->formazoGomb->text();
        QSignalSpy reloads(form->follower(), &FileFollower::changed);
        form->Memo1->scrollToRow(120);
        QCOMPARE(form->Memo1->topRow(), std::size_t(120));

        // Twice: the second change, written in place, must be seen too (a rename replaces the
        // file that was watched).
        for (const std::string tag : {"new", "newer"}) {
            const std::string content = numberedLines(300, tag);
            if (byRename && tag == "new")
                replaceByRename(file, content);
            else
                writeBytes(file, content);
            QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(std::string(form->Memo1->lines().row(0))),
                                      QString::fromStdString("first " + tag), 3000);
            QCOMPARE(form->formazoGomb->text(), caption);
            QCOMPARE(form->Memo1->topRow(), std::size_t(120));
        }
        QCOMPARE(reloads.count(), 2);
        // Another file changing in the same folder is no change of this one.
        writeBytes(folder.filePath(QStringLiteral("masik.txt")), "other");
        QTest::qWait(400);
        QCOMPARE(reloads.count(), 2);
    }

    void shorterFileKeepsWhatIsLeft()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("rovidul.txt"));
        writeBytes(file, numberedLines(300, "old"));
        auto form = makeWindow();
        form->autoForma->setChecked(false);
        form->openFile(file);
        form->finishLoading();
        form->Memo1->scrollToRow(250);
        writeBytes(file, numberedLines(40, "short"));
        QTRY_VERIFY_WITH_TIMEOUT(form->Memo1->lines().count() == 40, 3000);
        // The row at the top is gone: the box shows as far down as the text goes.
        QCOMPARE(form->Memo1->verticalScrollBar()->value(), form->Memo1->verticalScrollBar()->maximum());
    }

    // A file that only grew gets the rows of its new bytes appended, in either view, as the
    // whole file would show them: spacing, an unended line, a CR before the LF and the
    // character set carry across the growth. The rows before stay: a selection in them too.
    void grownFileAppends_data()
    {
        QTest::addColumn<bool>("formatting");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("gained");
        // False where the rows before read differently now, and are made again.
        QTest::addColumn<bool>("kept");
        QTest::newRow("spacing open across") << true << QByteArray("#ab\r\n") << QByteArray("cd#e\r\n") << true;
        QTest::newRow("unended line goes on") << true << QByteArray("x\r\nab$c") << QByteArray("d$\r\nz\r\n") << true;
        QTest::newRow("CR, then its LF") << true << QByteArray("a\r") << QByteArray("\nb\n") << true;
        QTest::newRow("UTF-8 goes on") << true << QByteArray("\xc3\xa1#b\n") << QByteArray("\xc3\xa9#x\n") << true;
        QTest::newRow("ASCII turns UTF-8") << true << QByteArray("ab\n") << QByteArray("#\xc3\xa9\n") << true;
        QTest::newRow("UTF-8 turns Windows-1250") << true << QByteArray("\xc3\xa1\n") << QByteArray("\xe1\n") << false;
        QTest::newRow("byte 26 ended it") << true << QByteArray("a\n\x1a") << QByteArray("b$c$\n") << true;
        QTest::newRow("plain, unended line goes on") << false << QByteArray("x\r\nab$c") << QByteArray("d$\r\nz") << true;
        QTest::newRow("plain, CR, then its LF") << false << QByteArray("a\r") << QByteArray("\nb\r\n") << true;
        QTest::newRow("plain, CR, then another CR") << false << QByteArray("a\r") << QByteArray("\rb\n") << true;
        QTest::newRow("plain, LF alone") << false << QByteArray("a\n") << QByteArray("b\nc") << true;
        QTest::newRow("plain, a character cut in two") << false << QByteArray("\xc3\xa1\n\xc3") << QByteArray("\xa9\n") << true;
        QTest::newRow("plain, UTF-8 turns Windows-1250") << false << QByteArray("\xc3\xa1\n") << QByteArray("\xe1\n") << true;
    }

    void grownFileAppends()
    {
        QFETCH(bool, formatting);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, gained);
        QFETCH(bool, kept);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("no.txt"));
        const std::string old = numberedLines(200, "old") + before.toStdString();
        writeBytes(file, old);
        auto form = makeWindow();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->autoForma->setChecked(formatting);
        form->openFile(file);
        form->finishLoading();
        szf::Memo* box = form->Memo1;
        const QSize cell = box->cellSize();
        const QPoint first(szf::Memo::kMargin + 1, szf::Memo::kMargin + cell.height() / 2);
        QTest::mouseClick(box->viewport(), Qt::LeftButton, Qt::NoModifier, first);
        QTest::mouseClick(box->viewport(), Qt::LeftButton, Qt::ShiftModifier, first + QPoint(3 * cell.width(), 0));
        const QString selected = box->selectedText();
        QVERIFY(!selected.isEmpty());
        box->scrollToRow(box->lines().count());
        QFile out(file);
        QVERIFY(out.open(QIODevice::Append));
        out.write(gained);
        out.close();
        const std::string expected =
            formatting ? szf::test::referenceFormat(old + gained.toStdString()) : szf::test::referencePlain(old + gained.toStdString());
        QTRY_VERIFY_WITH_TIMEOUT(box->text() == expected, 3000);
        QCOMPARE(box->lines().encoding(), szf::detectEncoding(expected));
        QCOMPARE(box->selectedText(), kept ? selected : QString());
        // Shown at the end before, it follows the new rows as tail -f does.
        QScrollBar* bar = box->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
    }

    // A file written over in place, as `cat new > file` does (same inode), is shown anew in
    // either view, at the row that was at the top, also where its end and size look as if it
    // had only grown: a changed line near its start, or only in its middle, with lines added.
    void rewrittenFileIsShownAnew_data()
    {
        QTest::addColumn<bool>("formatting");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("rewritten");
        QTest::addColumn<QByteArray>("appended");  // at once after the rewrite
        const auto bytes = [](const std::string& text) { return QByteArray::fromStdString(text); };
        // Longer than the end the follower compares.
        const std::string old = numberedLines(1000, "old");
        // Long enough that its middle is neither its start nor its end the follower compares.
        const std::string longOld = numberedLines(12000, "old");
        std::string longMiddle = longOld;
        const std::size_t middle = longMiddle.find("line 6000\r\n");
        longMiddle.replace(middle, 9, "LINE 6000");
        for (const bool formatting : {true, false}) {
            const char* view = formatting ? "formatted" : "plain";
            QTest::addRow("%s, same length", view) << formatting << bytes(old) << bytes(numberedLines(1000, "new")) << QByteArray();
            QTest::addRow("%s, shorter", view) << formatting << bytes(old) << bytes(numberedLines(900, "new")) << QByteArray();
            QTest::addRow("%s, longer, its old end kept", view)
                << formatting << bytes(old) << bytes(numberedLines(1100, "new")) << QByteArray();
            QTest::addRow("%s, rewritten, then appended", view)
                << formatting << bytes(old) << bytes(numberedLines(1000, "new")) << QByteArray("added $1$\r\nadded 2\r\n");
            QTest::addRow("%s, only its middle, longer", view)
                << formatting << bytes(longOld) << bytes(longMiddle + "line 12000\r\n") << QByteArray();
            QTest::addRow("%s, only its middle, same length", view)
                << formatting << bytes(longOld) << bytes(longMiddle) << QByteArray();
        }
    }

    void rewrittenFileIsShownAnew()
    {
        QFETCH(bool, formatting);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, rewritten);
        QFETCH(QByteArray, appended);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("felulirt.txt"));
        writeBytes(file, before.toStdString());
        auto form = makeWindow();
        form->autoForma->setChecked(formatting);
        form->openFile(file);
        form->finishLoading();
        szf::Memo* box = form->Memo1;
        const struct stat was = statOf(file);
        box->scrollToRow(120);
        QCOMPARE(box->topRow(), std::size_t(120));
        writeBytes(file, rewritten.toStdString());
        if (!appended.isEmpty()) {
            QCoreApplication::processEvents();
            QFile out(file);
            QVERIFY(out.open(QIODevice::Append));
            out.write(appended);
        }
        const struct stat is = statOf(file);
        QCOMPARE(is.st_ino, was.st_ino);
        const std::string all = rewritten.toStdString() + appended.toStdString();
        const std::string expected = formatting ? szf::test::referenceFormat(all) : szf::test::referencePlain(all);
        QTRY_VERIFY_WITH_TIMEOUT(box->text() == expected, 3000);
        QCOMPARE(box->topRow(), std::size_t(120));
        // Following goes on from the new bytes: a growth after the rewrite is appended to them.
        QFile out(file);
        QVERIFY(out.open(QIODevice::Append));
        out.write("then $more$\r\n");
        out.close();
        const std::string grown = all + "then $more$\r\n";
        const std::string expectedGrown = formatting ? szf::test::referenceFormat(grown) : szf::test::referencePlain(grown);
        QTRY_VERIFY_WITH_TIMEOUT(box->text() == expectedGrown, 3000);
    }

    // A name that is a symbolic link shows the file it points to; pointed to another, it shows
    // that one, and follows that one's growth.
    void relinkedNameShowsTheNewTarget_data()
    {
        QTest::addColumn<bool>("formatting");
        QTest::addColumn<bool>("otherFolder");
        QTest::newRow("formatted") << true << false;
        QTest::newRow("plain") << false << false;
        QTest::newRow("formatted, target in another folder") << true << true;
        QTest::newRow("plain, target in another folder") << false << true;
    }

    void relinkedNameShowsTheNewTarget()
    {
        QFETCH(bool, formatting);
        QFETCH(bool, otherFolder);
        QTemporaryDir folder;
        QTemporaryDir elsewhere;
        const QString link = folder.filePath(QStringLiteral("mutato.txt"));
        const QString first = folder.filePath(QStringLiteral("elso.txt"));
        const QString second = (otherFolder ? elsewhere.path() : folder.path()) + QStringLiteral("/masodik.txt");
        writeBytes(first, numberedLines(300, "first"));
        writeBytes(second, numberedLines(300, "second"));
        QVERIFY(QFile::link(first, link));
        auto form = makeWindow();
        form->autoForma->setChecked(formatting);
        form->openFile(link);
        form->finishLoading();
        szf::Memo* box = form->Memo1;
        box->scrollToRow(120);
        const auto shows = [&](const std::string& text) {
            return box->text() == (formatting ? szf::test::referenceFormat(text) : szf::test::referencePlain(text));
        };
        QVERIFY(shows(numberedLines(300, "first")));
        // As `ln -sfn` does: a new link renamed over the old one.
        const QString fresh = folder.filePath(QStringLiteral("mutato.tmp~"));
        QVERIFY(QFile::link(second, fresh));
        QCOMPARE(std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData()), 0);
        QTRY_VERIFY_WITH_TIMEOUT(shows(numberedLines(300, "second")), 3000);
        QCOMPARE(box->topRow(), std::size_t(120));
        QFile out(second);
        QVERIFY(out.open(QIODevice::Append));
        out.write("more\r\n");
        out.close();
        QTRY_VERIFY_WITH_TIMEOUT(shows(numberedLines(300, "second") + "more\r\n"), 3000);
        // Saved by an editor that renames a new file over it, where it is.
        replaceByRename(second, numberedLines(300, "third"));
        QTRY_VERIFY_WITH_TIMEOUT(shows(numberedLines(300, "third")), 3000);
        // Removed and made again where it was: only its own folder tells.
        QVERIFY(QFile::remove(second));
        QTest::qWait(300);
        writeBytes(second, numberedLines(300, "fourth"));
        QTRY_VERIFY_WITH_TIMEOUT(shows(numberedLines(300, "fourth")), 3000);
        // The old target is no longer followed.
        QSignalSpy changes(form->follower(), &FileFollower::changed);
        writeBytes(first, numberedLines(300, "gone"));
        QTest::qWait(400);
        QCOMPARE(changes.count(), 0);
        QVERIFY(shows(numberedLines(300, "fourth")));
    }

    // The program's own Save over the followed file is no change: the box stays what was
    // saved, and is not formatted once more.
    void ownSaveIsNoChange()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("sajat.txt"));
        writeBytes(file, "a$b$\r\n");
        auto form = makeWindow();
        form->autoForma->setChecked(true);
        form->openFile(file);
        form->finishLoading();
        const std::string shown = form->Memo1->text();
        szf::test::DialogScript script({szf::test::chooseFile(QStringLiteral("Save file as"), file),
                                        szf::test::question(szf::test::replaceSourceQuestionText(file),
                                                            QMessageBox::Yes)});
        QVERIFY(script.run([&] { form->ment->trigger(); }).isEmpty());
        QTest::qWait(600);
        QVERIFY(!form->isLoading());
        QCOMPARE(form->Memo1->text(), shown);
    }

    // A followed file that cannot be read now leaves the box as it is, with no dialog but a
    // line under the box; following goes on once it is a file again.
    void unreadableFileLeavesTheBox_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("FIFO") << QStringLiteral("fifo");
        QTest::newRow("folder") << QStringLiteral("folder");
    }

    void unreadableFileLeavesTheBox()
    {
        QFETCH(QString, what);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("cso.txt"));
        writeBytes(file, "a$b$\r\n");
        auto form = makeWindow();
        form->autoForma->setChecked(true);
        form->openFile(file);
        form->finishLoading();
        const std::string shown = form->Memo1->text();
        szf::test::DialogScript none;
        QVERIFY(QFile::remove(file));
        if (what == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkdir(file));
        QTRY_VERIFY_WITH_TIMEOUT(form->unreadableNotice()->isVisible(), 3000);
        QCOMPARE(form->Memo1->text(), shown);
        QVERIFY(none.finish().isEmpty());
        QVERIFY(what == QLatin1String("fifo") ? QFile::remove(file) : QDir().rmdir(file));
        writeBytes(file, "c$d$\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(form->Memo1->text()), QStringLiteral("cd\r\n -\r\n"), 3000);
        QVERIFY(!form->unreadableNotice()->isVisible());
    }

    // The file's folder removed and made again: following goes on.
    void folderMadeAgain()
    {
        QTemporaryDir top;
        const QString sub = top.filePath(QStringLiteral("naplo"));
        QVERIFY(QDir().mkdir(sub));
        const QString file = sub + QStringLiteral("/f.txt");
        writeBytes(file, "a$b$\r\n");
        auto form = makeWindow();
        form->autoForma->setChecked(true);
        form->openFile(file);
        form->finishLoading();
        QVERIFY(QDir(sub).removeRecursively());
        QTest::qWait(300);
        QVERIFY(QDir().mkdir(sub));
        QTest::qWait(300);
        writeBytes(file, "c$d$\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(form->Memo1->text()), QStringLiteral("cd\r\n -\r\n"), 3000);
    }

    void burstGivesOneReload()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("sorozat.txt"));
        writeBytes(file, kSmall);
        auto form = makeWindow();
        form->openFile(file);
        form->finishLoading();
        QSignalSpy reloads(form->follower(), &FileFollower::changed);
        // As a program that writes a file in several steps, each noticed before the next comes.
        // No sleep between them: on a busy machine a sleep of a few milliseconds can outlast the
        // follower's quiet time and rightly give a second reload.
        for (int i = 0; i < 20; ++i) {
            writeBytes(file, "burst " + std::to_string(i) + "\r\n");
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY_WITH_TIMEOUT(reloads.count() >= 1, 3000);
        QTest::qWait(400);
        QCOMPARE(reloads.count(), 1);
        QCOMPARE(QString::fromStdString(std::string(form->Memo1->lines().row(0))), QStringLiteral("burst 19"));
    }

    void reloadWaitsForADialog()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("var.txt"));
        writeBytes(file, kSmall);
        auto form = makeWindow();
        form->openFile(file);
        form->finishLoading();
        std::string during;
        QMessageBox box(QMessageBox::Information, QStringLiteral("t"), QStringLiteral("modal"), QMessageBox::Ok, form.get());
        QTimer::singleShot(0, &box, [&] { writeBytes(file, "a$b$\r\n"); });
        QTimer::singleShot(600, &box, [&] {
            during = form->Memo1->text();
            box.accept();
        });
        box.exec();
        QCOMPARE(QString::fromStdString(during), QString::fromStdString(kSmallFormatted));
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(form->Memo1->text()), QStringLiteral("ab\r\n -\r\n"), 3000);
    }

    void vanishedFileLeavesTheBox()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("eltunik.txt"));
        writeBytes(file, kSmall);
        auto form = makeWindow();
        form->openFile(file);
        form->finishLoading();
        QSignalSpy reloads(form->follower(), &FileFollower::changed);
        szf::test::DialogScript answerer;
        QVERIFY(QFile::remove(file));
        QTest::qWait(400);
        QCOMPARE(QString::fromStdString(form->Memo1->text()), QString::fromStdString(kSmallFormatted));
        QCOMPARE(reloads.count(), 0);
        QVERIFY(answerer.seen().empty());
        // When it comes back, it is shown again.
        writeBytes(file, "a$b$\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(form->Memo1->text()), QStringLiteral("ab\r\n -\r\n"), 3000);
        QVERIFY(answerer.seen().empty());
    }
};

int main(int argc, char** argv)
{
    return szf::test::runTests<OutsideTest>(argc, argv);
}

#include "outside_test.moc"
