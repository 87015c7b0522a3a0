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
#include <QFileInfo>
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

// Notes when a key press reaches the box, and whether the window was still loading then.
class KeyWatch : public QObject {
public:
    explicit KeyWatch(const szf::TForm1& form) : form_(form) {}
    bool arrived = false;
    int duringLoad = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            arrived = true;
            duringLoad += form_.isLoading() ? 1 : 0;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const szf::TForm1& form_;
};

// The most memory this process has held since the last fresh start, in bytes (-1 when the
// kernel does not tell). A fresh start sets the mark back to what is held now.
qint64 peakResident()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong() * 1024;
    return -1;
}

bool freshPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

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

    // While a large file is formatted, key presses reach the box before the load ends: the
    // event loop runs all the while, not only once the rows are in. A series of presses, each
    // posted when the one before has arrived, the first one just before the load starts. How
    // soon each is answered is measured by bench/load_answer_bench.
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

        KeyWatch watch(*form);
        form->Memo1->installEventFilter(&watch);
        int posted = 0;
        bool firstDuringLoad = false;
        while (posted == 0 || form->isLoading()) {
            watch.arrived = false;
            QCoreApplication::postEvent(form->Memo1, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
            if (posted == 0) {
                if (switching)
                    form->formazoGomb->click();
                else
                    form->frissites->trigger();
                QVERIFY(form->isLoading());
            }
            ++posted;
            // Only a window that never answers again ends the wait.
            QVERIFY(QTest::qWaitFor([&] { return watch.arrived; }, 60000));
            if (posted == 1)
                firstDuringLoad = watch.duringLoad == 1;
            QTest::qWait(1);
        }
        form->Memo1->removeEventFilter(&watch);
        QCOMPARE(form->formazoGomb->text(), kReload);
        qInfo("%d of %d presses answered during the load", watch.duringLoad, posted);
        QVERIFY2(firstDuringLoad, "the press posted before the load was answered only after it");
        // More than the one that was queued before the load: the loop ran on during it.
        QVERIFY2(watch.duringLoad >= 2, qPrintable(QString::number(watch.duringLoad)));
    }

    // Ctrl+Q while a large file is being read ends the window at once, not after the load: the
    // load is stopped before it has written most of its rows. The peak of memory tells, held
    // against the same load run to its end in this process: the rows never written (as large
    // as the file or more) are spared, whatever else an allocator that keeps freed memory, as
    // the sanitizers' does, adds to both. How long it takes is measured by
    // bench/load_answer_bench.
    void quitDuringALoad_data()
    {
        QTest::addColumn<bool>("formatting");
        QTest::newRow("formatted") << true;
        QTest::newRow("plain") << false;
    }

    void quitDuringALoad()
    {
        QFETCH(bool, formatting);
        if (!freshPeak())
            QSKIP("the kernel keeps no peak of memory that can be set back here");
        // The growth of the peak while a window loads the file and goes, with Ctrl+Q in the
        // middle or after the load's end.
        const auto peakGrowth = [&](bool quitting) -> qint64 {
            auto form = makeWindow();
            form->autoForma->setChecked(formatting);
            form->activateWindow();
            if (!QTest::qWaitForWindowActive(form.get()))
                return -1;
            freshPeak();
            const qint64 before = peakResident();
            form->openFile(large_);
            if (!form->isLoading())
                return -1;
            if (!quitting)
                form->finishLoading();
            QTest::keyClick(form.get(), Qt::Key_Q, Qt::ControlModifier);
            if (form->isVisible())
                return -1;
            form.reset();  // joins whatever the load had started
            return peakResident() - before;
        };
        const qint64 whole = peakGrowth(false);
        const qint64 stopped = peakGrowth(true);
        qInfo("the peak grew by %lld bytes with Ctrl+Q during the load, by %lld after it",
              static_cast<long long>(stopped), static_cast<long long>(whole));
        QVERIFY(whole > 0 && stopped >= 0);
        const qint64 size = QFileInfo(large_).size();
        QVERIFY2(whole - stopped > size / 2, qPrintable(QStringLiteral("%1 against %2 bytes").arg(stopped).arg(whole)));
    }
};

QTEST_MAIN(LoadingTest)
#include "loading_test.moc"
