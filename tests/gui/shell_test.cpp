// The application shell: window creation, the error dialog and what its answers do, the
// failure trap, and (through shell_probe, since they end the process) Cancel, re-entry,
// failed start-ups and closing the main window.

#include "ui/shell/application.h"
#include "dialog_script.h"
#include "platform/exceptions.h"
#include "probe_runner.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLibraryInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <new>
#include <stdexcept>

// Two kinds of check share one test object: some drive the shell inside this process, with a
// DialogScript put in place before the error dialog opens, and others start the probe and read
// back its status and printed lines. Qt Test runs the slots in the order they are declared, and
// that order matters. The first slot creates the main form, and a later one reopens the
// RecordingWindow that an earlier one created. The data slots fill the tables that their namesakes
// fetch row by row, and the declaration here lets an exception pointer be a column.
Q_DECLARE_METATYPE(std::exception_ptr)

using namespace szf::test;

namespace {

const QString kProbe = QStringLiteral(SZF_SHELL_PROBE);
// Follows the message in every error dialog. The tests compare the whole text, so a changed word
// or line break here fails them all.
const QString kDialogTail = QStringLiteral("\n\nPress Ok to ignore.\nPress Cancel to stop the program.");

// A window that records whether its reference already named it while it was being built.
class RecordingWindow : public QWidget {
public:
    // Handed to createForm by reference, so the constructor can look at the very variable the
    // shell fills in.
    static inline RecordingWindow* reference = nullptr;
    bool namedWhileBuilt = false;
    // True only if the shell stored the new window's address before running its constructor; a
    // plain assignment from new would come too late.
    RecordingWindow() { namedWhileBuilt = reference == this; }
};

// A window whose creation fails halfway, after a part and a child exist.
class BrokenWindow : public QWidget {
public:
    static inline BrokenWindow* reference = nullptr;
    // Counts the member and the child together: 1 once part_ exists, 2 after the child, then back
    // to 1 and 0 as the failed construction is unwound.
    static inline int livePartsCount = 0;
    static inline bool namedWhileBuilt = false;
    struct Part {
        Part() { ++livePartsCount; }
        ~Part() { --livePartsCount; }
    };
    // As the constructor throws, the destructor of BrokenWindow itself never runs. C++ destroys
    // part_ and then the QWidget base, which deletes the child.
    BrokenWindow()
    {
        namedWhileBuilt = reference == this;
        auto* child = new QWidget(this);
        // The connection names no receiver, so it still fires while the base class is deleting its
        // children.
        QObject::connect(child, &QObject::destroyed, [] { --livePartsCount; });
        ++livePartsCount;
        throw szf::EFOpenError("broken.dat");
    }

private:
    Part part_;
};

class MainForm : public QWidget {};
// Filled by createForm in initTestCase; the tests compare the shell's idea of the main window with
// it.
MainForm* mainForm = nullptr;

// Something whose handler fails halfway.
class Failer : public QObject {
public:
    // Counted apart, so that a handler cut short (begun 1, finished 0) differs from one that never
    // ran or ran to its end.
    int begun = 0;
    int finished = 0;
    void failHalfway()
    {
        ++begun;
        throw szf::EInOutError(szf::io::FileNotFound);
        ++finished;  // never reached
    }
};

// An object whose event handling throws: only the notify backstop stands between it and Qt.
class ThrowingReceiver : public QObject {
public:
    int events = 0;
    // Only User events throw. The rest go on to QObject, which handles such things as timers and
    // deferred deletion.
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User) {
            ++events;
            throw std::runtime_error("Thrown from an event");
        }
        return QObject::event(e);
    }
};

}  // namespace

class ShellTest : public QObject {
    Q_OBJECT
    szf::Application* app() { return szf::Application::instance(); }

private slots:
    // Qt Test calls this before the other slots, so mainForm is the first form created and becomes
    // the main window.
    void initTestCase()
    {
        QVERIFY(app());
        app()->createForm(mainForm);
    }

    // The title follows the executable: the same shell calls itself shell_probe when the probe
    // runs it.
    void titleIsProgramName() { QCOMPARE(app()->title(), QStringLiteral("shell_test")); }

    void createFormSetsReferenceFirstAndKeepsWindowsHidden()
    {
        QCOMPARE(app()->mainForm(), static_cast<QWidget*>(mainForm));
        app()->createForm(RecordingWindow::reference);
        QVERIFY(RecordingWindow::reference);
        QVERIFY(RecordingWindow::reference->namedWhileBuilt);
        QVERIFY(RecordingWindow::reference->isWindow());
        QVERIFY(!RecordingWindow::reference->isVisible());
        QVERIFY(!mainForm->isVisible());
        QCOMPARE(app()->mainForm(), static_cast<QWidget*>(mainForm));  // the first one stays main
    }

    void failedCreationEmptiesReferenceAndPassesFailureOn()
    {
        // A half-built window left behind would raise this count, even if its reference had been
        // emptied.
        const qsizetype windowsBefore = QApplication::topLevelWidgets().size();
        static int garbage = 0;
        // A reference that began as null would pass the check below even if the shell never
        // touched it. The borrowed address is only compared, never followed.
        BrokenWindow::reference = reinterpret_cast<BrokenWindow*>(&garbage);  // stale garbage
        QString message;
        try {
            app()->createForm(BrokenWindow::reference);
            QFAIL("creation did not fail");
        } catch (const szf::EFOpenError& e) {
            // Copied out, because the exception object ends with its handler.
            message = QString::fromUtf8(e.what());
        }
        // The exception's own text has no full stop; the dialog adds it, as the rows of
        // errorDialog show.
        QCOMPARE(message, QStringLiteral("Unable to open file \"broken.dat\""));
        QVERIFY(BrokenWindow::namedWhileBuilt);
        QCOMPARE(BrokenWindow::reference, nullptr);
        QCOMPARE(BrokenWindow::livePartsCount, 0);  // member and child both gone
        QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore);
        QCOMPARE(app()->mainForm(), static_cast<QWidget*>(mainForm));
    }

    void errorDialog_data()
    {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("message");
        // The auto parameter keeps each failure's own type inside the exception pointer, so even a
        // plain int can be a row. Messages are read as UTF-8 for the accented one.
        auto row = [](const char* name, auto failure, const char* message) {
            QTest::newRow(name) << std::make_exception_ptr(failure) << QString::fromUtf8(message);
        };
        row("io error gets a full stop", szf::EInOutError(szf::io::AccessDenied), "Access denied.");
        row("open error names the file", szf::EFOpenError("tajekoztato.dat"),
            "Unable to open file \"tajekoztato.dat\".");
        row("create error", szf::EFCreateError("/nincs/ilyen.txt"), "Unable to create file \"/nincs/ilyen.txt\".");
        // The code is padded to three digits: 32 appears as 032.
        row("unknown io code", szf::EInOutError(32), "Unknown Run-Time error : 032.");
        row("already ends in a full stop", szf::Exception("Ends here."), "Ends here.");
        row("ellipsis left alone", szf::Exception("Wait..."), "Wait...");
        row("full stop only inside", szf::Exception("v1.2 failed"), "v1.2 failed.");
        // Only a full stop at the end counts as one, so a question mark still gets a stop after
        // it.
        row("other last punctuation", szf::Exception("Really?"), "Really?.");
        // No stop is added to an empty message, so the dialog's text is the tail alone, starting
        // with its two line breaks.
        row("empty stays empty", szf::Exception(""), "");
        row("a lone full stop", szf::Exception("."), ".");
        row("accented message", szf::Exception("Hiba: \xC5\x91"), "Hiba: \xC5\x91.");
        row("standard exception", std::runtime_error("std failure"), "std failure.");
        row("memory exhausted, in words", std::bad_alloc(), "Out of memory.");
        row("not an exception at all", 42, "Unknown exception.");
    }

    void errorDialog()
    {
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, message);
        // Must exist before the failure is handed over: the dialog is modal, and handleException
        // does not return until it is answered.
        DialogScript script({answer::enter()});
        app()->handleException(failure);
        // Enter picks the default button, OK: the report returns and the program goes on.
        QCOMPARE(script.seen().size(), std::size_t(1));
        const SeenBox& box = script.seen().front();
        QCOMPARE(box.title, QStringLiteral("shell_test"));
        QCOMPARE(box.text, message + kDialogTail);
        QCOMPARE(box.icon, QMessageBox::Critical);
        // Plain text keeps any markup characters in a message, such as a file name with angle
        // brackets, from being interpreted.
        QCOMPARE(box.format, Qt::PlainText);
        QCOMPARE(box.modality, Qt::ApplicationModal);
        // The buttons the text names, as it names them, whatever the locale.
        QCOMPARE(box.buttons, (QStringList{QStringLiteral("&OK"), QStringLiteral("&Cancel")}));
        QCOMPARE(box.defaultButton, QStringLiteral("&OK"));
        QCOMPARE(box.escapeButton, QStringLiteral("&Cancel"));
        QVERIFY(!app()->terminated());
    }

    void failingSlotIsAbandonedAndReportedEachTime()
    {
        Failer failer;
        QPushButton button;
        // The wrapper stands between Qt's signal and the handler, so the exception ends in the
        // dialog and click() returns normally.
        QObject::connect(&button, &QPushButton::clicked, &failer, szf::trapped(&failer, &Failer::failHalfway));
        // One answer for each click, as each failure opens its own dialog.
        DialogScript script({answer::click(QStringLiteral("&OK")), answer::click(QStringLiteral("&OK"))});
        button.click();
        QCOMPARE(failer.begun, 1);
        QCOMPARE(failer.finished, 0);
        // The second click shows that the connection survives a failure and that the shell can
        // report again.
        button.click();
        QCOMPARE(failer.begun, 2);
        QCOMPARE(failer.finished, 0);
        QCOMPARE(script.seen().size(), std::size_t(2));
        for (const SeenBox& box : script.seen())
            QCOMPARE(box.text, QStringLiteral("File not found.") + kDialogTail);
    }

    void failureInEventHandlingIsCaughtByTheBackstop()
    {
        ThrowingReceiver receiver;
        DialogScript script({answer::enter(), answer::enter()});
        // sendEvent delivers at once and leaves the event with the caller, so it can live on the
        // stack. postEvent takes ownership and needs one from the heap, delivered by
        // processEvents; both routes must be caught.
        QEvent sent(QEvent::User);
        QCoreApplication::sendEvent(&receiver, &sent);
        QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
        QCOMPARE(receiver.events, 2);
        QCOMPARE(script.seen().size(), std::size_t(2));
        QCOMPARE(script.seen().back().text, QStringLiteral("Thrown from an event.") + kDialogTail);
    }

    void trapPassesQuietHandlersThrough()
    {
        int ran = 0;
        DialogScript script;
        szf::trap([&] { ++ran; });
        // Gives anything left in the event queue a chance to run before the script is checked for
        // dialogs.
        QCoreApplication::processEvents();
        QCOMPARE(ran, 1);
        QVERIFY(script.seen().empty());
    }

    void closingAnotherWindowOnlyHidesIt()
    {
        // Relies on the window that createFormSetsReferenceFirstAndKeepsWindowsHidden created; run
        // alone, this test stops here.
        QVERIFY(RecordingWindow::reference);
        // Turns null if the window is deleted, which tells hiding from destroying after the close.
        QPointer<QWidget> window = RecordingWindow::reference;
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Closing the native window takes the path of a title-bar close. The handle is there
        // because the window has been shown.
        window->windowHandle()->close();
        QVERIFY(window);
        QVERIFY(!window->isVisible());
        QVERIFY(!app()->terminated());
    }

    // --- paths that end the process, run in shell_probe ---

    void answerInTheLoop_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("goesOn");
        QTest::newRow("OK button") << "ok" << true;
        QTest::newRow("Enter picks OK") << "enter" << true;
        QTest::newRow("Cancel button") << "cancel" << false;
        QTest::newRow("Escape means Cancel") << "escape" << false;
        QTest::newRow("title-bar close means Cancel") << "close" << false;
    }

    void answerInTheLoop()
    {
        QFETCH(QString, answer);
        QFETCH(bool, goesOn);
        // Both failures get the same answer; OK lets the second one be reported too.
        const ProbeRun run = runProbe(kProbe, {QStringLiteral("report"), answer, answer});
        // Cancel and a normal close both exit with 0, so the printed lines have to tell them
        // apart.
        QCOMPARE(run.status, 0);
        QVERIFY(run.has(QStringLiteral("handler begins")));
        QVERIFY(!run.has(QStringLiteral("handler goes on")));
        const QStringList boxes = run.boxes();
        QCOMPARE(boxes.size(), goesOn ? 2 : 1);
        const ProbeBox first = parseBox(boxes.front());
        QCOMPARE(first.title, QStringLiteral("shell_probe"));
        QCOMPARE(first.text, QStringLiteral("Access denied.") + kDialogTail);
        // After Cancel the process ends inside the trap, so neither this line nor the one from the
        // end of run() is printed.
        QCOMPARE(run.has(QStringLiteral("trap returned")), goesOn);
        QCOMPARE(run.has(QStringLiteral("run returned 0")), goesOn);
        if (goesOn)
            QCOMPARE(parseBox(boxes[1]).text, QStringLiteral("Second failure.") + kDialogTail);
        // Whichever way the program ends, both windows go, the last created first.
        const qsizetype second = run.find(QStringLiteral("destroyed Second"));
        const qsizetype main = run.find(QStringLiteral("destroyed Main"));
        // find gives -1 for a missing line, so these two conditions demand both lines as well as
        // their order.
        QVERIFY2(second >= 0 && main > second, qPrintable(run.lines.join(u'\n')));
        QCOMPARE(run.lines.last(), QStringLiteral("destroyed Main"));
    }

    void failureWhileReportingEndsAtOnce()
    {
        // The first answer throws again while the dialog is up. The spare ok would be there for a
        // second dialog, but the count of one box shows that none opens.
        const ProbeRun run = runProbe(kProbe, {QStringLiteral("report"), QStringLiteral("fail"), QStringLiteral("ok")});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.boxes().size(), 1);
        QVERIFY(run.has(QStringLiteral("failing again")));
        QVERIFY(!run.has(QStringLiteral("second failure returned")));
        QVERIFY(!run.has(QStringLiteral("trap returned")));
        const qsizetype second = run.find(QStringLiteral("destroyed Second"));
        QVERIFY(second >= 0 && run.find(QStringLiteral("destroyed Main")) > second);
    }

    void failedStartUp_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("status");
        // Ignoring the failure cannot rescue a start-up: OK leads to a runtime error with status
        // 217, while Cancel is an ordinary exit with 0.
        QTest::newRow("OK") << "ok" << 217;
        QTest::newRow("Cancel") << "cancel" << 0;
        QTest::newRow("Escape") << "escape" << 0;
    }

    void failedStartUp()
    {
        QFETCH(QString, answer);
        QFETCH(int, status);
        // The trailing enter is for the final runtime error box, which appears only after OK.
        const ProbeRun run = runProbe(kProbe, {QStringLiteral("startup"), answer, QStringLiteral("enter")});
        QCOMPARE(run.status, status);
        QVERIFY(run.has(QStringLiteral("created Failing ref=self")));
        QVERIFY(run.has(QStringLiteral("reference empty")));
        // The main window already exists here but is still hidden, since windows are shown only
        // once run() begins.
        QVERIFY(run.has(QStringLiteral("failed main=0 info=0")));
        QCOMPARE(run.find(QStringLiteral("shown")), -1);  // no window ever shows
        QCOMPARE(run.find(QStringLiteral("started")), -1);
        // The half-built window is gone before anything is reported.
        QVERIFY(run.find(QStringLiteral("destroyed Failing")) < run.find(QStringLiteral("box|")));

        const QStringList boxes = run.boxes();
        // Status 217 brings the report and then the runtime error box; status 0 brings the report
        // alone.
        QCOMPARE(boxes.size(), status == 217 ? 2 : 1);
        const ProbeBox report = parseBox(boxes[0]);
        QCOMPARE(report.title, QStringLiteral("shell_probe"));
        QCOMPARE(report.text, QStringLiteral("Unable to open file \"missing.dat\".") + kDialogTail);
        QCOMPARE(report.icon, int(QMessageBox::Critical));
        if (status == 217) {
            const ProbeBox final = parseBox(boxes[1]);
            QCOMPARE(final.title, QStringLiteral("Error"));
            QVERIFY2(final.text.startsWith(QStringLiteral("Runtime error 217")), qPrintable(final.text));
            QCOMPARE(final.icon, int(QMessageBox::NoIcon));
            QCOMPARE(final.buttons, QStringList{QStringLiteral("OK")});
            // Shutdown has run before the final report.
            QVERIFY(run.find(QStringLiteral("destroyed Main")) < run.lines.indexOf(boxes[1]));
        }
        QVERIFY(run.has(QStringLiteral("destroyed Main")));
    }

    // Qt's Hungarian is loaded whatever the locale says; where it is not installed the program
    // runs all the same with Qt's English words. The error dialog's buttons are its own either way. A copy of the probe beside a qt.conf that sends
    // Qt to an empty folder for its translations stands for a system without them.
    void withAndWithoutQtsTranslation_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("installed") << true << QStringLiteral("&Cancel");
        QTest::newRow("missing") << false << QStringLiteral("&Cancel");
    }

    void withAndWithoutQtsTranslation()
    {
        QFETCH(bool, installed);
        QFETCH(QString, cancel);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        QString program = kProbe;
        if (!installed) {
            QVERIFY(QDir(work.path()).mkdir(QStringLiteral("no-translations")));
            // Qt looks for qt.conf beside the executable, so the probe is copied to a folder of
            // its own.
            program = work.filePath(QStringLiteral("shell_probe"));
            QVERIFY(QFile::copy(kProbe, program));
            QFile conf(work.filePath(QStringLiteral("qt.conf")));
            QVERIFY(conf.open(QIODevice::WriteOnly));
            // A qt.conf also moves the default place of the plugins, so their real path is written
            // in; without it the probe would not find its offscreen platform plugin.
            conf.write(QStringLiteral("[Paths]\nPlugins=%1\nTranslations=%2\n")
                           .arg(QLibraryInfo::path(QLibraryInfo::PluginsPath), work.filePath(QStringLiteral("no-translations")))
                           .toUtf8());
        }
        // Both variables are set because LC_ALL overrides LANG, and the caller's environment may
        // hold either.
        const ProbeRun run = runProbe(program, {QStringLiteral("report"), QStringLiteral("cancel")}, {},
                                      {{QStringLiteral("LANG"), QStringLiteral("C")}, {QStringLiteral("LC_ALL"), QStringLiteral("C")}});
        QCOMPARE(run.status, 0);
        QVERIFY2(run.has(QStringLiteral("handler begins")), qPrintable(run.errors));
        const QStringList boxes = run.boxes();
        QCOMPARE(boxes.size(), 1);
        const ProbeBox box = parseBox(boxes.front());
        QCOMPARE(box.buttons, (QStringList {QStringLiteral("&OK"), cancel}));
        QCOMPARE(box.escapeButton, cancel);
        QCOMPARE(box.text, QStringLiteral("Access denied.") + kDialogTail);
        QVERIFY(!run.has(QStringLiteral("trap returned")));  // Cancel stopped it, in either language
    }

    // Title bars and task switchers show the program's own icon, the packaged SVG, and find
    // the desktop entry by its name.
    void iconAndDesktopEntry()
    {
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("szovegformazo"));
        const QIcon icon = QApplication::windowIcon();
        QVERIFY(!icon.isNull());
        // Icons from different sources cannot be compared directly, so both are drawn at the same
        // size and matched pixel by pixel.
        const QImage shown = icon.pixmap(QSize(48, 48)).toImage();
        const QImage packaged = QIcon(QStringLiteral(SZF_PACKAGED_ICON)).pixmap(QSize(48, 48)).toImage();
        // Without this check, two images that both failed to load would compare as equal.
        QVERIFY2(!packaged.isNull(), "the SVG image plugin (libqt6svg6) is missing");
        QCOMPARE(shown, packaged);
        QWidget window;
        // A window with no icon of its own takes the application's, which the equal cache keys
        // show.
        QCOMPARE(window.windowIcon().cacheKey(), icon.cacheKey());
    }

    void mainWindowShowsWithTheLoopAndItsCloseEndsTheProgram()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        // The information window loads its text while being built and throws if it finds no file.
        // The probe starts in this folder, where the first place searched is looked up.
        QFile info(work.filePath(QStringLiteral("tajekoztato.dat")));
        QVERIFY(info.open(QIODevice::WriteOnly));
        info.write("Help\r\n");
        // Closing writes out the buffered text before the probe opens the file.
        info.close();
        const ProbeRun run = runProbe(kProbe, {QStringLiteral("run")}, work.path());
        const QString all = run.lines.join(u'\n');
        QCOMPARE(run.status, 0);
        // Milestones only: other lines may come between them, but these must appear in this order.
        const QStringList expected{
            QStringLiteral("created main=0 info=0"),
            QStringLiteral("run"),
            QStringLiteral("shown Main"),
            QStringLiteral("loop main=1 info=0"),
            QStringLiteral("info shown main=1 info=1"),
            QStringLiteral("info closed main=1 info=0"),  // closing it only hides it
            QStringLiteral("terminated 0"),
            QStringLiteral("main closed"),  // with the information window shown
            QStringLiteral("run returned 0"),
            QStringLiteral("destroyed info"),
            QStringLiteral("destroyed Main"),
        };
        // Each milestone must lie beyond the last one found. With "created main=0 info=0" at 2 and
        // "run" at 3, the next must be at 4 or later; a missing line gives -1 and fails too.
        qsizetype at = -1;
        for (const QString& line : expected) {
            const qsizetype next = run.lines.indexOf(line);
            QVERIFY2(next > at, qPrintable(QStringLiteral("'%1' out of order in:\n%2").arg(line, all)));
            at = next;
        }
        // Counted separately, since indexOf sees only the first match and would miss a second
        // showing.
        QCOMPARE(run.lines.filter(QStringLiteral("shown Main")).size(), 1);
    }
};

// The application comes first because the widgets need it, and being declared first it also
// outlives the test object. The exit status is the number of failed tests, 0 when all pass.
int main(int argc, char** argv)
{
    szf::Application app(argc, argv);
    ShellTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "shell_test.moc"
