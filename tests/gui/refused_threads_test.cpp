// The window when the system gives it no thread: it reads the file itself and shows what it
// shows with threads, through the same end of a load, and closes as always.

#include "dialog_script.h"
#include "gui_test_support.h"
#include "platform/threads.h"
#include "tests/core/plain_model.h"
#include "ui/feldolgoz.h"
#include "ui/file_follower.h"
#include "ui/memo.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using szf::test::DialogScript;
using szf::test::makeWindow;
using szf::test::writeBytes;

// Large enough that the formatter and the rows would work on several threads if they had them.
std::string largeText()
{
    const std::string line = "árvíztűrő #tükör$fúrógép$# és $$ meg ## a sor vége\r\n";
    std::string text;
    while (text.size() < (3u << 20))
        text += line;
    return text;
}

const std::string kGained = "új $sor$ #ritka\r\nmég# vége";
const std::string kOther = "x$y$\r\n#ab#\r\n";

std::string formatted(const std::string& input)
{
    return szf::test::referenceFormat(input, szf::detectEncoding(input));
}

// What the window shows after a step.
struct Seen {
    std::string text;
    QString caption;
    QString title;
    bool save = false;
    qsizetype changes = 0;  // the box's changed signals so far
};

QString firstDifference(const std::string& a, const std::string& b)
{
    const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
    return QStringLiteral("%1 and %2 bytes, first different at byte %3").arg(a.size()).arg(b.size()).arg(at);
}

// Clears the switch however the test ends: the next test must have its threads.
struct RefusedThreads {
    RefusedThreads() { szf::refuseThreadsForTesting(true); }
    ~RefusedThreads() { szf::refuseThreadsForTesting(false); }
    RefusedThreads(const RefusedThreads&) = delete;
    RefusedThreads& operator=(const RefusedThreads&) = delete;
};

}  // namespace

class RefusedThreadsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString large_;
    QString other_;
    std::string largeBytes_;

    // Opens the large file, lets it grow, switches the view, opens another file and closes the
    // window, noting what it shows after each step; no dialog may come up on the way.
    void walk(bool formatting, std::vector<Seen>& seen)
    {
        writeBytes(large_, largeBytes_);
        writeBytes(other_, kOther);
        auto form = makeWindow();
        form->autoForma->setChecked(formatting);
        QSignalSpy changes(form->Memo1, &szf::Memo::changed);
        const auto step = [&](const std::function<void()>& action) {
            bool ended = false;
            const QString problems = DialogScript().run([&] {
                action();
                ended = QTest::qWaitFor([&] { return !form->isLoading(); }, 10000);
            });
            QVERIFY2(problems.isEmpty(), qPrintable(problems));
            QVERIFY(ended);
            seen.push_back({form->Memo1->text(), form->formazoGomb->text(), form->windowTitle(),
                            form->ment->isEnabled(), changes.count()});
        };

        const std::vector<std::function<void()>> steps {
            [&] { form->openFile(large_); },
            [&] {
                // Only the change told here reads the file again.
                form->follower()->follow(QString());
                std::ofstream(large_.toStdString(), std::ios::binary | std::ios::app) << kGained;
                emit form->follower()->changed();
            },
            [&] { form->formazoGomb->click(); },
            [&] { form->openFile(other_); },
        };
        for (const auto& action : steps) {
            step(action);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(form->close());
        QVERIFY(!form->isVisible());
        form.reset();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        large_ = dir_.filePath(QStringLiteral("nagy.txt"));
        other_ = dir_.filePath(QStringLiteral("masik.txt"));
        largeBytes_ = largeText();
    }

    void cleanup() { szf::refuseThreadsForTesting(false); }

    void sameAsWithThreads_data()
    {
        QTest::addColumn<bool>("formatting");
        QTest::newRow("formatted") << true;
        QTest::newRow("plain") << false;
    }

    void sameAsWithThreads()
    {
        QFETCH(bool, formatting);
        std::vector<Seen> threaded;
        walk(formatting, threaded);
        if (QTest::currentTestFailed())
            return;
        // The run with threads is the model, once it is seen to be right.
        const std::string grown = largeBytes_ + kGained;
        const std::vector<std::string> expected = formatting
            ? std::vector<std::string> {formatted(largeBytes_), formatted(grown), grown + "\r\n", formatted(kOther)}
            : std::vector<std::string> {largeBytes_, grown + "\r\n", formatted(grown), kOther};
        QCOMPARE(threaded.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            QVERIFY2(threaded[i].text == expected[i], qPrintable(QStringLiteral("step %1 with threads: %2")
                                                                     .arg(i)
                                                                     .arg(firstDifference(threaded[i].text, expected[i]))));

        std::vector<Seen> refused;
        {
            const RefusedThreads noThreads;
            walk(formatting, refused);
        }
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(refused.size(), threaded.size());
        for (std::size_t i = 0; i < threaded.size(); ++i) {
            QVERIFY2(refused[i].text == threaded[i].text,
                     qPrintable(QStringLiteral("step %1: %2").arg(i).arg(firstDifference(refused[i].text, threaded[i].text))));
            QCOMPARE(refused[i].caption, threaded[i].caption);
            QCOMPARE(refused[i].title, threaded[i].title);
            QCOMPARE(refused[i].save, threaded[i].save);
            QCOMPARE(refused[i].changes, threaded[i].changes);
        }
    }
};

int main(int argc, char** argv)
{
    return szf::test::runTests<RefusedThreadsTest>(argc, argv);
}

#include "refused_threads_test.moc"
