// A small program on the real application shell, for the paths that end the process:
// the failure report's Cancel and re-entry, failed start-ups and closing the main window.
// It tells what happened on standard output, one event a line; the tests read that and the
// exit status.
//
//   shell_probe report ANSWER...     a handler fails inside the loop, twice if answered OK
//   shell_probe startup ANSWER...    a window's creation fails after the main window's
//   shell_probe startup-info ANSWER...  the real information window is created (it may fail)
//   shell_probe run                  main and information window; shows, hides, closes
//
// ANSWER: ok (the OK button), enter, cancel (the Cancel button, in whichever language), escape,
// close (title bar), fail (a second failure while the dialog is up).

#include "ui/shell/application.h"
#include "dialog_script.h"
#include "platform/exceptions.h"
#include "ui/Unit1.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstring>
#include <stdexcept>

using szf::tajekUrlap;

namespace {

QString escaped(QString text)
{
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'\n', QStringLiteral("\\n"));
    text.replace(u'\r', QStringLiteral("\\r"));
    return text;
}

void say(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Something whose end shows: a window's member, or a half-built window's part.
struct Sentinel {
    const char* name;
    ~Sentinel() { say(QStringLiteral("destroyed %1").arg(QString::fromLatin1(name))); }
};

template <class Tag>
class ProbeWindow : public QWidget {
public:
    static inline ProbeWindow* reference = nullptr;

    ProbeWindow()
    {
        say(QStringLiteral("created %1 ref=%2")
                .arg(QString::fromLatin1(Tag::name), reference == this ? QStringLiteral("self") : QStringLiteral("other")));
        setWindowTitle(QString::fromLatin1(Tag::name));
        new QLabel(QString::fromLatin1(Tag::name), this);
        if constexpr (Tag::fails)
            throw szf::EFOpenError("missing.dat");
    }

protected:
    void showEvent(QShowEvent*) override { say(QStringLiteral("shown %1").arg(QString::fromLatin1(Tag::name))); }

private:
    Sentinel sentinel_{Tag::name};
};

struct MainTag {
    static constexpr const char* name = "Main";
    static constexpr bool fails = false;
};
struct SecondTag {
    static constexpr const char* name = "Second";
    static constexpr bool fails = false;
};
struct FailingTag {
    static constexpr const char* name = "Failing";
    static constexpr bool fails = true;
};
using MainWindow = ProbeWindow<MainTag>;
using SecondWindow = ProbeWindow<SecondTag>;
using FailingWindow = ProbeWindow<FailingTag>;

szf::test::Step answerFor(const char* word)
{
    using namespace szf::test;
    if (!std::strcmp(word, "ok"))
        return answer::click(QStringLiteral("&OK"));
    if (!std::strcmp(word, "enter"))
        return answer::enter();
    if (!std::strcmp(word, "cancel"))
        return answer::reject();
    if (!std::strcmp(word, "escape"))
        return answer::escape();
    if (!std::strcmp(word, "close"))
        return answer::titleBarClose();
    if (!std::strcmp(word, "fail"))
        return answer::with([](QMessageBox*) {
            say(QStringLiteral("failing again"));
            szf::trap([] { throw std::runtime_error("second failure"); });
            say(QStringLiteral("second failure returned"));
        });
    std::fprintf(stderr, "unknown answer %s\n", word);
    std::exit(99);
}

void sayBox(const szf::test::SeenBox& box)
{
    say(QStringLiteral("box|%1|%2|%3|%4|%5|%6")
            .arg(box.title)
            .arg(int(box.icon))
            .arg(box.buttons.join(u','), box.defaultButton, box.escapeButton, escaped(box.text)));
}

void sayVisibility(const char* when)
{
    say(QStringLiteral("%1 main=%2 info=%3")
            .arg(QString::fromLatin1(when))
            .arg(MainWindow::reference && MainWindow::reference->isVisible())
            .arg(tajekUrlap && tajekUrlap->isVisible()));
}

}  // namespace

int main(int argc, char** argv)
{
    szf::Application app(argc, argv);
    if (argc < 2)
        return 98;
    const char* mode = argv[1];
    std::vector<szf::test::Step> answers;
    for (int i = 2; i < argc; ++i)
        answers.push_back(answerFor(argv[i]));
    szf::test::DialogScript answerer(answers, sayBox);
    say(QStringLiteral("title %1").arg(app.title()));

    if (!std::strcmp(mode, "report")) {
        app.createForm(MainWindow::reference);
        app.createForm(SecondWindow::reference);
        QTimer::singleShot(0, [] {
            szf::trap([] {
                say(QStringLiteral("handler begins"));
                throw szf::EInOutError(szf::io::AccessDenied);
                say(QStringLiteral("handler goes on"));
            });
            say(QStringLiteral("trap returned"));
            szf::trap([] { throw szf::Exception("Second failure."); });
            say(QStringLiteral("closing main"));
            MainWindow::reference->windowHandle()->close();
            say(QStringLiteral("close returned"));
        });
    } else if (!std::strcmp(mode, "startup") || !std::strcmp(mode, "startup-info")) {
        try {
            app.createForm(MainWindow::reference);
            if (!std::strcmp(mode, "startup"))
                app.createForm(FailingWindow::reference);
            else
                app.createForm(tajekUrlap);
        } catch (...) {
            say(QStringLiteral("reference %1")
                    .arg(FailingWindow::reference || tajekUrlap ? QStringLiteral("set") : QStringLiteral("empty")));
            sayVisibility("failed");
            app.failStartup(std::current_exception());
        }
        say(QStringLiteral("started"));
        sayVisibility("created");
        if (tajekUrlap)
            say(QStringLiteral("text %1").arg(escaped(tajekUrlap->szoveg->toPlainText())));
        QTimer::singleShot(0, [] { MainWindow::reference->close(); });
    } else if (!std::strcmp(mode, "run")) {
        app.createForm(MainWindow::reference);
        app.createForm(tajekUrlap);
        QObject::connect(tajekUrlap, &QObject::destroyed, [] { say(QStringLiteral("destroyed info")); });
        sayVisibility("created");
        QTimer::singleShot(0, [] {
            sayVisibility("loop");
            tajekUrlap->show();
            sayVisibility("info shown");
            tajekUrlap->windowHandle()->close();  // as its title-bar close does
            sayVisibility("info closed");
            say(QStringLiteral("terminated %1").arg(szf::Application::instance()->terminated()));
            tajekUrlap->show();
            MainWindow::reference->windowHandle()->close();
            say(QStringLiteral("main closed"));
        });
    } else {
        return 98;
    }
    say(QStringLiteral("run"));
    const int status = app.run();
    say(QStringLiteral("run returned %1").arg(status));
    return status;
}
