// The information window: its layout, loading the information file, where that file is
// looked for, showing and hiding, and Help > Information of the main window.

#include "ui/shell/application.h"
#include "platform/encoding.h"
#include "platform/exceptions.h"
#include "gui_test_support.h"
#include "probe_runner.h"
#include "ui/Unit1.h"
#include "paper/display_text.h"
#include "ui/feldolgoz.h"
#include "ui/memo.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>

using namespace szf::test;
using szf::Form1, szf::TtajekUrlap, szf::tajekUrlap;

namespace {

// The helper program's path, given by the build. The look-up cases run copies of it, because the
// place of the program is part of what they test.
const QString kProbe = QStringLiteral(SZF_SHELL_PROBE);

}  // namespace

// Qt Test runs the slots in the order they are declared, and they share the two windows and the
// working directory, so what one case leaves reaches the next. load() leaves its last row's file
// behind, for example, and missingFileFailsTheCreation() begins by removing it. Moving or adding a
// case means checking what the file, the text and the visibility are at that point.
class InfoWindowTest : public QObject {
    Q_OBJECT
    QTemporaryDir work_;
    // The full path of the file that the window opens by its bare name: initTestCase() makes this
    // folder the working directory, so both mean the same file.
    QString infoPath() const { return work_.filePath(QStringLiteral("tajekoztato.dat")); }

private slots:
    // The file has to be in place before the information window is created, since its constructor
    // reads it and throws when it is missing. Form1 is created first, and the next case checks
    // that the information window did not become the main form.
    void initTestCase()
    {
        QVERIFY(work_.isValid());
        QVERIFY(QDir::setCurrent(work_.path()));
        // Windows-1250 bytes: F5 is "ő" and E1 is "á". A hex escape goes on for as long as hex
        // digits follow, so the space and the "s" after these two are what end them.
        writeBytes(infoPath(), "Els\xF5 sor\r\nM\xE1sodik sor\r\n");
        szf::Application* app = szf::Application::instance();
        app->createForm(Form1);
        app->createForm(tajekUrlap);
        QVERIFY(Form1 && tajekUrlap);
    }

    void createdHiddenAsItsOwnWindow()
    {
        QVERIFY(tajekUrlap->isWindow());
        QVERIFY(!tajekUrlap->isVisible());
        QVERIFY(szf::Application::instance()->mainForm() != tajekUrlap);
        QCOMPARE(tajekUrlap->szoveg->toPlainText(), QStringLiteral("Első sor\nMásodik sor\n"));
    }

    // Runs while the window is still where its creation put it. Sizes and places are compared as
    // exact pixels, and the case that moves the window later puts it back to the same 382, 216.
    void layout()
    {
        TtajekUrlap& w = *tajekUrlap;
        QCOMPARE(w.objectName(), QStringLiteral("tajekUrlap"));
        QCOMPARE(w.windowTitle(), QStringLiteral("Tájékoztató"));
        QCOMPARE(w.size(), QSize(432, 368));
        QCOMPARE(w.pos(), QPoint(382, 216));

        QPlainTextEdit* szoveg = w.findChild<QPlainTextEdit*>(QStringLiteral("szoveg"));
        // The widget found by its object name and the one the member points to must be the same
        // object, so that either way of reaching it works.
        QCOMPARE(szoveg, w.szoveg);
        QCOMPARE(szoveg->geometry(), QRect(24, 16, 384, 296));
        QVERIFY(!szoveg->isReadOnly());
        QCOMPARE(szoveg->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(szoveg->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(szoveg->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

        QPushButton* button = w.findChild<QPushButton*>(QStringLiteral("Button1"));
        QCOMPARE(button, w.Button1);
        QCOMPARE(button->geometry(), QRect(176, 328, 75, 25));
        QCOMPARE(button->text(), QStringLiteral("Bezárás"));
        QVERIFY(button->isEnabled());
        QVERIFY(!button->isDefault());
        // An auto-default button in a dialog becomes the default one when it gets the focus, so
        // isDefault() being false now would not be enough. The key test checks it again with the
        // button focused.
        QVERIFY(!button->autoDefault());
    }

    void tabOrderAndKeys()
    {
        tajekUrlap->show();
        tajekUrlap->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(tajekUrlap));
        tajekUrlap->szoveg->setFocus();
        // A plain text edit normally takes Tab as a character. Here it must move the focus
        // instead, and the later comparison with the text also shows that no tab got in.
        QTest::keyClick(tajekUrlap->szoveg, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(tajekUrlap->Button1));
        QTest::keyClick(tajekUrlap->Button1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(tajekUrlap->szoveg));
        // No default button: Enter in the text box is a line break. Escape closes the window,
        // from the text box as from the button.
        const QString before = tajekUrlap->szoveg->toPlainText();
        // Escape hides the window, so each round shows and activates it anew before it sets the
        // focus. The class name in the failure message tells which widget the key was sent from.
        for (QWidget* from : {static_cast<QWidget*>(tajekUrlap->szoveg), static_cast<QWidget*>(tajekUrlap->Button1)}) {
            tajekUrlap->show();
            tajekUrlap->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(tajekUrlap));
            from->setFocus();
            QTest::keyClick(from, Qt::Key_Escape);
            QVERIFY2(!tajekUrlap->isVisible(), from->metaObject()->className());
        }
        QCOMPARE(tajekUrlap->szoveg->toPlainText(), before);
        tajekUrlap->show();
        tajekUrlap->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(tajekUrlap));
        // With the caret at the end, the line break lands after everything else, and the expected
        // text is simply the old one plus one "\n".
        tajekUrlap->szoveg->moveCursor(QTextCursor::End);
        QTest::keyClick(tajekUrlap->szoveg, Qt::Key_Return);
        QVERIFY(tajekUrlap->isVisible());
        QCOMPARE(tajekUrlap->szoveg->toPlainText(), before + u'\n');
        tajekUrlap->szoveg->setPlainText(before);
        // Enter on the focused button presses it, as Space does, and it still is no default.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            tajekUrlap->show();
            tajekUrlap->Button1->setFocus();
            // Key_Enter is the one on the numeric pad, and real key events from there carry the
            // keypad modifier, so the simulated one does too.
            QTest::keyClick(tajekUrlap->Button1, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            QVERIFY2(!tajekUrlap->isVisible(), qPrintable(QKeySequence(key).toString()));
            QVERIFY(!tajekUrlap->Button1->isDefault());
        }
        tajekUrlap->hide();
    }

    // Reached with Tab, the text box shows that it has the keyboard, with the caret out of sight
    // too: its frame is drawn otherwise than when the button has it. Left alone inside.
    void focusShows()
    {
        tajekUrlap->show();
        tajekUrlap->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(tajekUrlap));
        QPlainTextEdit* box = tajekUrlap->szoveg;
        const QString before = box->toPlainText();
        box->setPlainText(QString(QStringLiteral("sor\n")).repeated(200));
        box->moveCursor(QTextCursor::Start);
        box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());  // the caret out of view
        // The caret must be out of view, or its appearing with the focus would count as a change
        // inside the box and spoil the check that only the frame differs.
        QVERIFY(!box->viewport()->rect().intersects(box->cursorRect()));
        // Takes a picture of the box with or without the keyboard. The focus is first set on the
        // other widget and then moved by a real Tab, because it is reaching the box that way which
        // has to show: frameOf(true) starts from the button and ends in the box.
        const auto frameOf = [box](bool focused) {
            QWidget* from = focused ? static_cast<QWidget*>(tajekUrlap->Button1) : box;
            from->setFocus();
            QTest::keyClick(from, Qt::Key_Tab);
            QApplication::processEvents();
            return box->grab().toImage();
        };
        const QImage away = frameOf(false);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(tajekUrlap->Button1));
        const QImage here = frameOf(true);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box));
        QCOMPARE(here.size(), away.size());
        // The contents rectangle leaves out the frame, so each differing pixel counts either as
        // frame or as inside. The frame must have at least one, the inside none.
        const QRect inside = box->contentsRect();
        int frameChanged = 0;
        int insideChanged = 0;
        for (int y = 0; y < here.height(); ++y)
            for (int x = 0; x < here.width(); ++x)
                if (here.pixel(x, y) != away.pixel(x, y))
                    ++(inside.contains(x, y) ? insideChanged : frameChanged);
        QVERIFY2(frameChanged > 0, "the frame looks the same with and without the keyboard");
        QCOMPARE(insideChanged, 0);
        box->setPlainText(before);
        tajekUrlap->hide();
    }

    // Qt's own menu of the box speaks Hungarian too, whatever the locale.
    void contextMenuInHungarian()
    {
        // Qt hands this menu over to the caller, so the unique_ptr has to delete it.
        const std::unique_ptr<QMenu> menu(tajekUrlap->szoveg->createStandardContextMenu());
        QStringList texts;
        for (const QAction* a : menu->actions())
            if (!a->isSeparator())
                texts << a->text().section(QLatin1Char('\t'), 0, 0);  // without the shortcut
        // The order counts as well as the wording, and the "&" marks are compared too, so a
        // changed access letter fails here.
        QCOMPARE(texts, (QStringList {QStringLiteral("&Visszavonás"), QStringLiteral("Új&ra"),
                                      QStringLiteral("&Kivágás"), QStringLiteral("&Másolás"),
                                      QStringLiteral("&Beillesztés"), QStringLiteral("Törlés"),
                                      QStringLiteral("Összes kijelölése")}));
    }

    // "shown" is the whole text of the box with every line end as "\n", and "rows" is the number
    // of lines, which is also the number of "\n" in "shown".
    void load_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("rows");
        QTest::newRow("CR LF") << QByteArray("egy\r\nketto\r\n") << "egy\nketto\n" << 2;
        QTest::newRow("LF only") << QByteArray("egy\nketto\nharom\n") << "egy\nketto\nharom\n" << 3;
        QTest::newRow("CR only") << QByteArray("egy\rketto\r") << "egy\nketto\n" << 2;
        // CR LF, LF and CR each end one line here, and the unfinished "d" gets an end as well:
        // four rows. Were CR LF taken as two ends, a blank line would appear after "a".
        QTest::newRow("mixed ends") << QByteArray("a\r\nb\nc\rd") << "a\nb\nc\nd\n" << 4;
        QTest::newRow("no final break") << QByteArray("egyetlen sor") << "egyetlen sor\n" << 1;
        QTest::newRow("blank lines kept") << QByteArray("\r\n\r\nx\r\n") << "\n\nx\n" << 3;
        // No lines at all, yet a text document is never without a block, so the count of rows + 1
        // holds here too: 0 + 1.
        QTest::newRow("empty file") << QByteArray() << "" << 0;
        // This row and the next hold the same words in two encodings: "Ő" is the single byte D5
        // here and the pair C5 90 there. Both must show the same text, so the encoding has to be
        // told from the bytes.
        QTest::newRow("Windows-1250") << QByteArray("\xD5r\xFClt \xFBr\r\n") << "Őrült űr\n" << 1;
        QTest::newRow("UTF-8") << QByteArray("\xC5\x90r\xC3\xBClt \xC5\xB1r\r\n") << "Őrült űr\n" << 1;
        QTest::newRow("design text as content") << QByteArray("Memo1\r\n") << "Memo1\n" << 1;
    }

    void load()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QFETCH(int, rows);
        writeBytes(infoPath(), bytes.toStdString());
        // A window of its own rather than the shared one, because the file is read during
        // construction and the shared window keeps the text it was created with.
        auto window = std::make_unique<TtajekUrlap>();
        QCOMPARE(window->szoveg->toPlainText(), shown);
        // One row per line, plus the empty row after the last line end.
        QCOMPARE(window->szoveg->document()->blockCount(), rows + 1);
        QVERIFY(!window->isVisible());
    }

    // The file is away from here on; later cases that need one in the working directory put it
    // there themselves and remove it again.
    void missingFileFailsTheCreation()
    {
        QVERIFY(QFile::remove(infoPath()));
        QString message;
        try {
            TtajekUrlap window;
            QFAIL("created without its file");
        } catch (const szf::EFOpenError& e) {
            message = QString::fromUtf8(e.what());
        }
        // The message carries the bare name, not the full path of a place that was tried.
        QCOMPARE(message, QStringLiteral("Unable to open file \"tajekoztato.dat\""));
        // A folder of that name is no file either.
        QVERIFY(QDir().mkdir(infoPath()));
        QVERIFY_THROWS_EXCEPTION(szf::EFOpenError, TtajekUrlap());
        QVERIFY(QDir().rmdir(infoPath()));
    }

    // Both rows use the shared window, so the second starts with the note the first typed. That
    // does no harm: the checks look at the end of the text and at what it was just before closing.
    void closingHidesAndKeepsEdits_data()
    {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("Bezárás") << true;
        QTest::newRow("title-bar close") << false;
    }

    void closingHidesAndKeepsEdits()
    {
        QFETCH(bool, byButton);
        // A QPointer becomes null when its object is destroyed, so the check after closing tells a
        // hidden window from a deleted one.
        QPointer<TtajekUrlap> window = tajekUrlap;
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->szoveg->moveCursor(QTextCursor::End);
        QTest::keyClicks(window->szoveg, QStringLiteral("sajat jegyzet"));
        const QString edited = window->szoveg->toPlainText();
        QVERIFY(edited.endsWith(QStringLiteral("sajat jegyzet")));

        // The second way closes the platform window, as the title bar would, instead of calling
        // the widget. That handle is there only because the window has been shown.
        if (byButton)
            QTest::mouseClick(window->Button1, Qt::LeftButton);
        else
            window->windowHandle()->close();
        QVERIFY(window);
        QCOMPARE(tajekUrlap, window.data());
        QVERIFY(!window->isVisible());
        // Closing this window must not end the application, although no other window is shown at
        // this point.
        QVERIFY(!szf::Application::instance()->terminated());

        // Neither a changed nor a vanished file matters any more.
        writeBytes(infoPath(), "Uj tartalom\r\n");
        // Showing again must not read the file again: the new content would replace the edited
        // text, and once the file is removed the reading would fail.
        window->show();
        QCOMPARE(window->szoveg->toPlainText(), edited);
        window->hide();
        QVERIFY(QFile::remove(infoPath()));
        window->show();
        QCOMPARE(window->szoveg->toPlainText(), edited);
        window->hide();
    }

    // The first trigger has to show the window, the second has to change nothing: neither its
    // place nor which window is active. It must therefore be hidden at the start, which is checked
    // before the first trigger.
    void helpInformationShowsItOnceAndLeavesItBe()
    {
        QAction* information = Form1->findChild<QAction*>(QStringLiteral("kezikonyv"));
        QVERIFY(information);
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QVERIFY(!tajekUrlap->isVisible());

        information->trigger();
        QVERIFY(tajekUrlap->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(tajekUrlap));

        // Put the main window in front; Help > Information must not pull the other one up.
        const QPoint where(500, 300);
        // A place other than the one it was created at, so that a second trigger that put the
        // window back there would be noticed.
        tajekUrlap->move(where);
        Form1->raise();
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        information->trigger();
        // Lets a raise or an activation that was only queued take effect before the checks;
        // without it they could pass too early.
        QCoreApplication::processEvents();
        QVERIFY(tajekUrlap->isVisible());
        QCOMPARE(QApplication::activeWindow(), static_cast<QWidget*>(Form1));
        QCOMPARE(tajekUrlap->pos(), where);
        QVERIFY(!tajekUrlap->isActiveWindow());
        tajekUrlap->hide();
        tajekUrlap->move(382, 216);
        Form1->hide();
    }

    // Brought up by F1 from hidden, the text has the keys: Page Down scrolls it with no click
    // first, also when the button had them when the window was closed. F1 again leaves the
    // keyboard where it is; Escape gives it back to the main window's box.
    void keysGoToTheTextAndBackToTheBox()
    {
        QString lines;
        for (int i = 0; i < 200; ++i)
            lines += QStringLiteral("Sor %1\n").arg(i);
        const QString before = tajekUrlap->szoveg->toPlainText();
        tajekUrlap->szoveg->setPlainText(lines);
        Form1->show();
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        // The second time round, the button had the keys when the window went.
        for (const char* round : {"first", "after the button"}) {
            QScrollBar* bar = tajekUrlap->szoveg->verticalScrollBar();
            // The first round ends with the text scrolled down, so the bar goes back to the top,
            // or the check after Page Down would pass without any scrolling.
            bar->setValue(0);
            // Not from the box: the box is where the keys return all the same.
            Form1->autoForma->setFocus();
            QTest::keyClick(Form1->autoForma, Qt::Key_F1);
            QVERIFY(QTest::qWaitForWindowActive(tajekUrlap));
            QVERIFY2(QApplication::focusWidget() == tajekUrlap->szoveg, round);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
            QVERIFY2(bar->value() > 0, round);
            tajekUrlap->Button1->setFocus();
            // F1 pressed in the information window itself, while it is already showing.
            QTest::keyClick(tajekUrlap->Button1, Qt::Key_F1);
            QVERIFY2(QApplication::focusWidget() == tajekUrlap->Button1, round);
            QTest::keyClick(tajekUrlap->Button1, Qt::Key_Escape);
            QVERIFY(!tajekUrlap->isVisible());
            QVERIFY(QTest::qWaitForWindowActive(Form1));
            QVERIFY2(QApplication::focusWidget() == Form1->Memo1, round);
        }
        tajekUrlap->szoveg->setPlainText(before);
        Form1->hide();
    }

    // --- where the file is looked for: shell_probe copied into an installed-like tree ---

    void lookUpOrder_data()
    {
        QTest::addColumn<QStringList>("holders");  // which places hold a file of their own
        QTest::addColumn<QString>("found");        // whose file shows, or empty for a failed start
        QTest::newRow("working directory first") << QStringList{"work", "bin", "share"} << "work";
        QTest::newRow("then beside the program") << QStringList{"bin", "share"} << "bin";
        QTest::newRow("then the data folder") << QStringList{"share"} << "share";
        QTest::newRow("working directory before data folder") << QStringList{"work", "share"} << "work";
        QTest::newRow("nowhere") << QStringList{} << "";
        // A FIFO that no one writes would block the start; it counts as no file at all.
        QTest::newRow("FIFO in the working directory") << QStringList{"fifo work", "bin"} << "bin";
    }

    // Builds a folder tree like an installed one, with a copy of the probe in prefix/bin and a
    // separate working directory. It puts files in the places the row names, runs the copy, and
    // judges by what it printed.
    void lookUpOrder()
    {
        QFETCH(QStringList, holders);
        QFETCH(QString, found);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString prefix = root.filePath(QStringLiteral("prefix"));
        const QString program = prefix + QStringLiteral("/bin/szf_probe");
        QVERIFY(QDir().mkpath(prefix + QStringLiteral("/bin")));
        QVERIFY(QFile::copy(kProbe, program));
        const QString work = root.filePath(QStringLiteral("work"));
        QVERIFY(QDir().mkpath(work));
        const QMap<QString, QString> place{
            {QStringLiteral("work"), work},
            {QStringLiteral("bin"), prefix + QStringLiteral("/bin")},
            {QStringLiteral("share"), prefix + QStringLiteral("/share/szovegformazo")},
        };
        for (const QString& holder : holders) {
            // "fifo work" loses its first five characters and becomes "work", the key of the place
            // where the FIFO goes.
            if (holder.startsWith(QStringLiteral("fifo "))) {
                const QString fifo = place[holder.mid(5)] + QStringLiteral("/tajekoztato.dat");
                QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
            } else {
                QVERIFY(QDir().mkpath(place[holder]));
                // Each file names its own holder, as in "from bin", so the text the probe reports
                // shows which of them was read.
                writeBytes(place[holder] + QStringLiteral("/tajekoztato.dat"), "from " + holder.toStdString() + "\r\n");
            }
        }

        const ProbeRun run = runProbe(program, {QStringLiteral("startup-info"), QStringLiteral("ok"), QStringLiteral("enter")}, work);
        const QString all = run.lines.join(u'\n') + u'\n' + run.errors;
        if (!found.isEmpty()) {
            QCOMPARE(run.status, 0);
            // The doubled backslash stands for a backslash and an "n" in the probe's output, which
            // reports the line end in that form, so the text "from bin" stays on one output line.
            QVERIFY2(run.has(QStringLiteral("text from %1\\n").arg(found)), qPrintable(all));
            QVERIFY(run.has(QStringLiteral("created main=0 info=0")));
            QVERIFY(run.boxes().isEmpty());
        } else {
            // Without a file the probe ends with status 217 and must not reach the point of
            // printing "shown". Two boxes come up: the first names the missing file, the second is
            // titled "Error".
            QCOMPARE(run.status, 217);
            QVERIFY(run.has(QStringLiteral("reference empty")));
            QCOMPARE(run.find(QStringLiteral("shown")), -1);
            const QStringList boxes = run.boxes();
            QCOMPARE(boxes.size(), 2);
            const ProbeBox report = parseBox(boxes[0]);
            QCOMPARE(report.title, QStringLiteral("szf_probe"));
            QVERIFY2(report.text.startsWith(QStringLiteral("Unable to open file \"tajekoztato.dat\".\n\n")),
                     qPrintable(report.text));
            QCOMPARE(parseBox(boxes[1]).title, QStringLiteral("Error"));
        }
    }

    // The same failed start with "cancel" as the answer: one box instead of two, and status 0
    // instead of 217. The working directory is the root folder, which holds no such file, and
    // neither does bin.
    void missingEverywhereAnsweredCancel()
    {
        QTemporaryDir root;
        const QString program = root.filePath(QStringLiteral("bin/szf_probe"));
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("bin"))));
        QVERIFY(QFile::copy(kProbe, program));
        const ProbeRun run = runProbe(program, {QStringLiteral("startup-info"), QStringLiteral("cancel")}, root.path());
        QCOMPARE(run.status, 0);
        QCOMPARE(run.boxes().size(), 1);
        QCOMPARE(run.find(QStringLiteral("shown")), -1);
    }

    void shippedFileIsWindows1250WithCrLf()
    {
        QFile shipped(QStringLiteral(SZF_SHIPPED_INFO_FILE));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        const QByteArray bytes = shipped.readAll();
        QVERIFY(!bytes.isEmpty());
        // Together with the next line this shows that no CR or LF stands alone. For "a\r\nb\n" the
        // counts would be 2 and 1, and the check would fail.
        QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
        QCOMPARE(bytes.count('\r'), bytes.count("\r\n"));
        QVERIFY(bytes.endsWith("\r\n"));
        QCOMPARE(szf::detectEncoding(std::string_view(bytes.constData(), bytes.size())), szf::Encoding::Windows1250);
        QVERIFY(bytes.contains("\xF5") || bytes.contains("\xFB"));  // ő or ű in their Windows-1250 bytes
        // QFile::copy() does not overwrite, so this needs the earlier cases to have removed their
        // file. The window made next then reads the copy from the working directory.
        QVERIFY(QFile::copy(shipped.fileName(), infoPath()));
        TtajekUrlap window;
        const QString text = window.szoveg->toPlainText();
        // Fixed words and signs the help text has to mention; the failing one is named in the
        // message.
        for (const char* topic : {"#", "$", "##", "$$", "Automatikus szövegformázás", ".txt", "Szöveg formázása"})
            QVERIFY2(text.contains(QString::fromUtf8(topic)), topic);
        QVERIFY(QFile::remove(infoPath()));
    }

    // The box wraps the text in a proportional font: a paragraph is one line, so it reads right
    // at any width, and no example relies on columns lining up under each other.
    void shippedFileHasOneLinePerParagraph()
    {
        QFile shipped(QStringLiteral(SZF_SHIPPED_INFO_FILE));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        const QString text = szf::decodeForDisplay(shipped.readAll().toStdString(), szf::Encoding::Windows1250);
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        // Blank lines, including the empty piece that split() leaves after the last CR LF, pass
        // all the checks: they are not over 40 characters, do not start with a space, and are let
        // through by isEmpty().
        for (const QString& line : lines) {
            // Headings are short; anything longer is a paragraph and ends a sentence.
            if (line.size() > 40)
                QVERIFY2(QStringLiteral(".:!?)").contains(line.back()), qPrintable(line));
            QVERIFY2(!line.startsWith(u' '), qPrintable(line));
            // Turns down lines made of nothing but dashes and spaces, such as "-----" drawn as a
            // rule, which would not fit the box at every width.
            QVERIFY2(line.isEmpty() || !QRegularExpression(QStringLiteral("^[- ]+$")).match(line).hasMatch(),
                     qPrintable(line));
        }
    }

    // Last, as it shows the window: a bar shows while the text is taller than the box, so
    // that more below is seen.
    void scrollBarShowsMoreBelow()
    {
        TtajekUrlap& w = *tajekUrlap;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The bar is shown or hidden as the layout settles, so the check is retried for a while.
        // It also needs the short text the cases before have left in the box.
        QTRY_VERIFY(!w.szoveg->verticalScrollBar()->isVisible());
        w.szoveg->setPlainText(QStringLiteral("sor\n").repeated(100));
        QTRY_VERIFY(w.szoveg->verticalScrollBar()->isVisible());
        w.hide();
    }
};

// The application comes before the test object because the slots reach it through
// Application::instance(), and it outlives that object, being destroyed after it.
int main(int argc, char** argv)
{
    szf::Application app(argc, argv);
    InfoWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "infowindow_test.moc"
