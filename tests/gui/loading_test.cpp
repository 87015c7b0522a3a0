// The window while a large file is being read: stopping the load, answering input meanwhile,
// and quitting in the middle of it.

#include "gui_test_support.h"
#include "formatter/markup_formatter.h"
#include "ui/feldolgoz.h"
#include "ui/file_dialog.h"
#include "ui/file_follower.h"
#include "ui/memo.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <string>

namespace {

using szf::test::makeWindow;
using szf::test::writeBytes;

const QString kReload = QStringLiteral("Fájl újratöltése formázás nélkül");

#ifdef SZF_SLOWER_BUILD
constexpr qint64 kSlower = SZF_SLOWER_BUILD;
#else
constexpr qint64 kSlower = 1;
#endif
// A key press is answered within this: three times the 50 ms aimed at, for a busy machine,
// and still well below what formatting 100 MB on this thread would hold it up. Ctrl+Q ends
// the window within that.
constexpr qint64 kAnswerMs = 150 * kSlower;
constexpr qint64 kQuitMs = 100 * kSlower;

// About 100 MB of marked-up lines, the size that once froze the window for seconds.
std::string largeText()
{
    std::string text;
    const std::string line = "árvíztűrő #tükör$fúrógép$ és még egy kis szöveg a sor végéig\r\n";
    text.reserve(100u << 20);
    while (text.size() + line.size() <= (100u << 20))
        text += line;
    return text;
}

// Notes when a key press reaches the box.
class KeyWatch : public QObject {
public:
    bool arrived = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            arrived = true;
        return QObject::eventFilter(watched, event);
    }
};

QPushButton* stopButton(szf::TForm1& form)
{
    const auto buttons = form.loadProgress()->findChildren<QPushButton*>();
    return buttons.size() == 1 ? buttons.front() : nullptr;
}

}  // namespace

class LoadingTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString large_;
    QString small_;
    QString other_;

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        large_ = dir_.filePath(QStringLiteral("nagy.txt"));
        small_ = dir_.filePath(QStringLiteral("kicsi.txt"));
        other_ = dir_.filePath(QStringLiteral("masik.txt"));
        writeBytes(large_, largeText());
        writeBytes(small_, "a$b$\r\n#cd#\r\n");
        writeBytes(other_, "x$y$\r\n");
    }

    void cleanup() { QVERIFY(!QApplication::activeModalWidget()); }

    // Mégse during the load of a file just chosen: the box keeps the rows it had, and the
    // window its file name, its caption and its Save, as if the file had never been chosen.
    void stopKeepsWhatIsShown_data()
    {
        QTest::addColumn<bool>("formatting");
        QTest::addColumn<bool>("shownBefore");
        QTest::addColumn<bool>("chosenTwice");
        QTest::newRow("formatted") << true << true << false;
        QTest::newRow("plain") << false << true << false;
        QTest::newRow("first file of all") << true << false << false;
        QTest::newRow("two chosen, then stopped") << true << true << true;
        QTest::newRow("plain, two chosen, first of all") << false << false << true;
    }

    void stopKeepsWhatIsShown()
    {
        QFETCH(bool, formatting);
        QFETCH(bool, shownBefore);
        QFETCH(bool, chosenTwice);
        auto form = makeWindow();
        form->autoForma->setChecked(formatting);
        if (shownBefore) {
            form->openFile(small_);
            form->finishLoading();
        }
        const std::string rows = form->Memo1->text();
        const QString name = form->OpenDialog1->fileName();
        const QString caption = form->formazoGomb->text();
        const bool save = form->ment->isEnabled();
        QCOMPARE(rows.empty(), !shownBefore);

        if (chosenTwice) {
            form->openFile(other_);
            QVERIFY(form->isLoading());
        }
        form->openFile(large_);
        QVERIFY(form->isLoading());
        QPushButton* stop = stopButton(*form);
        QVERIFY(stop);
        QCOMPARE(stop->text(), QStringLiteral("Mégse"));
        stop->click();

        QVERIFY(!form->isLoading());
        // Nothing of the stopped load arrives later either.
        QTest::qWait(200);
        QVERIFY(!form->isLoading());
        QCOMPARE(form->Memo1->text(), rows);
        QCOMPARE(form->OpenDialog1->fileName(), name);
        QCOMPARE(form->formazoGomb->text(), caption);
        QCOMPARE(form->ment->isEnabled(), save);
        QCOMPARE(form->formazoGomb->isEnabled(), shownBefore);
        QVERIFY(!form->follower()->isFollowed(large_));
        QCOMPARE(form->follower()->isFollowed(small_), shownBefore);
        // F5 reads again what is shown, not the file whose load was stopped.
        form->reloadView();
        form->finishLoading();
        QCOMPARE(form->Memo1->text(), rows);
    }

    // While a large file is formatted, a key press reaches the box at once: each of a series
    // of presses posted during the load, the first one just before the load starts.
    void answersInputDuringALoad_data()
    {
        QTest::addColumn<bool>("switching");
        QTest::newRow("F5") << false;
        QTest::newRow("plain view to formatted") << true;
    }

    void answersInputDuringALoad()
    {
        QFETCH(bool, switching);
        auto form = makeWindow();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->autoForma->setChecked(!switching);
        form->openFile(large_);
        form->finishLoading();
        QVERIFY(!form->Memo1->text().empty());

        KeyWatch watch;
        form->Memo1->installEventFilter(&watch);
        qint64 slowest = 0;
        qint64 slowestAt = 0;
        int duringLoad = 0;
        bool first = true;
        QElapsedTimer load;
        load.start();
        while (first || form->isLoading()) {
            watch.arrived = false;
            QElapsedTimer answer;
            answer.start();
            QCoreApplication::postEvent(form->Memo1, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
            if (first && switching)
                form->formazoGomb->click();
            else if (first)
                form->frissites->trigger();
            first = false;
            duringLoad += form->isLoading() ? 1 : 0;
            while (!watch.arrived && answer.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QVERIFY(watch.arrived);
            if (answer.elapsed() > slowest) {
                slowest = answer.elapsed();
                slowestAt = load.elapsed();
            }
            QTest::qWait(5);
            QVERIFY(load.elapsed() < 60000);
        }
        form->Memo1->removeEventFilter(&watch);
        QCOMPARE(form->formazoGomb->text(), kReload);
        qInfo("%d presses during a load of %lld ms, the slowest answered in %lld ms, answered %lld ms into it",
              duringLoad, static_cast<long long>(load.elapsed()), static_cast<long long>(slowest),
              static_cast<long long>(slowestAt));
        QVERIFY(duringLoad > 0);
        QVERIFY2(slowest < kAnswerMs, qPrintable(QStringLiteral("%1 ms").arg(slowest)));
    }

    // Ctrl+Q while a large file is being read ends the window at once, not after the load.
    void quitDuringALoad_data()
    {
        QTest::addColumn<bool>("formatting");
        QTest::newRow("formatted") << true;
        QTest::newRow("plain") << false;
    }

    void quitDuringALoad()
    {
        QFETCH(bool, formatting);
        auto form = makeWindow();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->autoForma->setChecked(formatting);
        form->openFile(large_);
        QTest::qWait(20);
        QVERIFY(form->isLoading());
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QVERIFY(form->isLoading());
        QElapsedTimer quit;
        quit.start();
        QTest::keyClick(form.get(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!form->isVisible());
        form.reset();
        const qint64 took = quit.elapsed();
        qInfo("the window ended %lld ms after Ctrl+Q", static_cast<long long>(took));
        QVERIFY2(took < kQuitMs, qPrintable(QStringLiteral("%1 ms").arg(took)));
    }
};

QTEST_MAIN(LoadingTest)
#include "loading_test.moc"
