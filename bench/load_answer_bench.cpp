// How soon the main window answers while it loads a large file: the slowest of a series of key
// presses posted during a reload (F5, and the switch from the plain view to the formatted one),
// and how long Ctrl+Q takes to end the window in the middle of a load.
//
//   szf_load_answer_bench [RUNS]   RUNS loads of each kind (default 5) of a generated 100 MB
//                                  file; prints medians and ranges in ms and the verdicts, exit 1
//                                  when a target is missed
//
// Targets: a key press answered within 150 ms (three times the 50 ms aimed at, well below what
// formatting 100 MB on the window's thread would hold it up), Ctrl+Q done within 100 ms.
// Runs headless (QT_QPA_PLATFORM=offscreen unless set otherwise); run it on an idle machine.

#include "ui/shell/application.h"
#include "ui/feldolgoz.h"
#include "ui/memo.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using szf::TForm1;

namespace {

constexpr qint64 kAnswerTargetMs = 150;
constexpr qint64 kQuitTargetMs = 100;

void writeLargeText(const QString& path)
{
    const std::string line = "árvíztűrő #tükör$fúrógép$ és még egy kis szöveg a sor végéig\r\n";
    std::string text;
    text.reserve(100u << 20);
    while (text.size() + line.size() <= (100u << 20))
        text += line;
    std::ofstream(path.toStdString(), std::ios::binary) << text;
}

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

std::unique_ptr<TForm1> shownWindow()
{
    auto form = std::make_unique<TForm1>();
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        std::fprintf(stderr, "the window was not exposed\n");
    return form;
}

// The slowest answer to a press, each posted when the one before has arrived, while F5 reads
// the shown file again or the button switches it from the plain view to the formatted one.
qint64 slowestAnswer(const QString& file, bool switching)
{
    auto form = shownWindow();
    form->autoForma->setChecked(!switching);
    form->openFile(file);
    form->finishLoading();
    KeyWatch watch;
    form->Memo1->installEventFilter(&watch);
    qint64 slowest = 0;
    bool first = true;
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
        while (!watch.arrived && answer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        slowest = std::max(slowest, answer.elapsed());
        QTest::qWait(5);
    }
    form->Memo1->removeEventFilter(&watch);
    return slowest;
}

// From Ctrl+Q, pressed a little into a load, until the window is gone with its load.
qint64 quitTime(const QString& file, bool formatting)
{
    auto form = shownWindow();
    form->autoForma->setChecked(formatting);
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get()))
        std::fprintf(stderr, "the window did not become active\n");
    form->openFile(file);
    QTest::qWait(20);
    QElapsedTimer quit;
    quit.start();
    QTest::keyClick(form.get(), Qt::Key_Q, Qt::ControlModifier);
    form.reset();
    return quit.elapsed();
}

struct Figures {
    const char* name;
    qint64 target;
    std::vector<qint64> ms;
};

bool report(Figures& f)
{
    std::sort(f.ms.begin(), f.ms.end());
    const qint64 median = f.ms[f.ms.size() / 2];
    const bool met = median < f.target;
    std::printf("%-34s median %5lld ms [%lld-%lld]  target < %lld ms: %s\n", f.name,
                static_cast<long long>(median), static_cast<long long>(f.ms.front()),
                static_cast<long long>(f.ms.back()), static_cast<long long>(f.target), met ? "met" : "MISSED");
    return met;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    int appArgc = 1;
    szf::Application app(appArgc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("nagy.txt"));
    writeLargeText(file);

    Figures figures[] = {
        {"key answered during F5", kAnswerTargetMs, {}},
        {"key answered, plain to formatted", kAnswerTargetMs, {}},
        {"Ctrl+Q during a formatted load", kQuitTargetMs, {}},
        {"Ctrl+Q during a plain load", kQuitTargetMs, {}},
    };
    for (int run = 0; run < runs; ++run) {
        figures[0].ms.push_back(slowestAnswer(file, false));
        figures[1].ms.push_back(slowestAnswer(file, true));
        figures[2].ms.push_back(quitTime(file, true));
        figures[3].ms.push_back(quitTime(file, false));
    }
    std::printf("%d runs of each on a 100 MB file\n", runs);
    bool met = true;
    for (Figures& f : figures)
        met = report(f) && met;
    return met ? 0 : 1;
}
