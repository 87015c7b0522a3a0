// How fast the main window opens and shows a file, against the widget's own floor.
//
//   szf_window_bench --all DIR      runs every case below, each in a fresh process, prints the
//                                   table and the verdicts; exit 1 when a target is missed
//   szf_window_bench --case window|floor formatted|plain FILE
//                                   one case; prints one line of key=value figures
//
// window: File > Open through the real menu action of TForm1, the open dialog answered from a
//   timer; timed from the dialog's accept until Memo1 holds the rows and has painted them.
// floor: a fresh QPlainTextEdit of Memo1's size and font, wrapping at its edge, gets
//   setPlainText() of the same decoded text (the rows Memo1 shows); timed from setPlainText()
//   to the same paint.
// Memory: peak resident set size during the case minus the resident size just before it; for
//   the floor both with the making of its text (file read, formatted, decoded: like for like
//   with the window, which does all that) and for setPlainText() alone ("doc").
// Runs headless (QT_QPA_PLATFORM=offscreen unless set otherwise).

#include "ui/shell/application.h"
#include "formatter/markup_formatter.h"
#include "platform/encoding.h"
#include "platform/whole_text.h"
#include "ui/display_text.h"
#include "ui/feldolgoz.h"
#include "ui/memo.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

long statusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string want = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(want, 0) == 0)
            return std::strtol(line.c_str() + want.size(), nullptr, 10);
    return -1;
}

// Starts a fresh peak: the kernel sets the high-water mark back to the current size.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Lets queued work run (deferred layout, updates), then paints the widget as a screen would.
void settleAndPaint(QWidget* w)
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    const QPixmap shot = w->grab();
    if (shot.isNull())
        std::fprintf(stderr, "grab failed\n");
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

std::string readFile(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int runWindowCase(bool formatted, const QString& file)
{
    auto* app = szf::Application::instance();
    app->createForm(Form1);
    Form1->show();
    Form1->autoForma->setChecked(formatted);
    settleAndPaint(Form1);

    const long before = statusKb("VmRSS");
    resetPeak();
    Clock::time_point start{};
    bool answered = false;
    QString failure;
    // Answers the open dialog once it is up, and closes any other modal box (an error report)
    // so a failure cannot hang the run.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (std::getenv("WINDOW_BENCH_DEBUG"))
            std::fprintf(stderr, "modal: %s answered=%d\n", modal ? modal->metaObject()->className() : "-", answered);
        if (!modal)
            return;
        if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && !answered) {
            answered = true;
            // Typed into the name field, as a user would.
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                edit->setText(file);
            start = Clock::now();
            static_cast<QDialog*>(dialog)->accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            failure = box->text();
            box->done(QMessageBox::Cancel);
        }
    });
    poll.start(5);
    Form1->megnyitas->trigger();
    settleAndPaint(Form1->Memo1);
    const auto stop = Clock::now();
    poll.stop();
    const long peak = statusKb("VmHWM");
    if (!answered || !failure.isEmpty()) {
        std::printf("error=%s\n", failure.isEmpty() ? "dialog-not-answered" : qPrintable(failure.simplified().replace(' ', '_')));
        return 1;
    }
    std::printf("time=%.4f mem_kb=%ld peak_kb=%ld rows=%zu lines=%zu\n", seconds(start, stop),
                peak - before, peak, Form1->Memo1->lines().count(), Form1->Memo1->visualLineCount());
    return 0;
}

int runFloorCase(bool formatted, const QString& file)
{
    // Memo1's geometry and looks, from a real main window that is then put away.
    auto* app = szf::Application::instance();
    app->createForm(Form1);
    Form1->show();
    settleAndPaint(Form1);
    const QSize size = Form1->Memo1->size();
    const QFont font = Form1->Memo1->font();
    Form1->hide();

    QPlainTextEdit edit;
    edit.setReadOnly(true);
    edit.setFont(font);
    // Wrapped at the right edge, as Memo1 wraps.
    edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    edit.resize(size);
    edit.show();
    settleAndPaint(&edit);

    const long before = statusKb("VmRSS");
    resetPeak();
    const auto t0 = Clock::now();
    QString text;
    {
        const std::string path = file.toStdString();
        std::string bytes = formatted ? szf::formatText(readFile(path)) : szf::loadWholeText(path);
        const szf::Encoding encoding = szf::detectEncoding(bytes);
        // The box shows rows; their CR LF ends are line breaks, the last one ends the text.
        if (bytes.size() >= 2)
            bytes.resize(bytes.size() - 2);
        text = szf::decodeForDisplay(bytes, encoding);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }
    const auto t1 = Clock::now();
    const long prepPeak = statusKb("VmHWM");
    const long beforeDoc = statusKb("VmRSS");
    resetPeak();
    edit.setPlainText(text);
    settleAndPaint(&edit);
    const auto t2 = Clock::now();
    const long docPeak = statusKb("VmHWM");
    std::printf("time=%.4f prep=%.4f mem_kb=%ld doc_kb=%ld peak_kb=%ld blocks=%d\n", seconds(t1, t2),
                seconds(t0, t1), std::max(prepPeak, docPeak) - before, docPeak - beforeDoc,
                std::max(prepPeak, docPeak), edit.document()->blockCount());
    return 0;
}

struct Case {
    std::string label;
    std::string file;
    double mb;
};

struct Figures {
    bool ok = false;
    std::map<std::string, std::string> v;
    double num(const char* k) const
    {
        const auto it = v.find(k);
        return it == v.end() ? -1 : std::atof(it->second.c_str());
    }
};

Figures runChild(const QString& self, const QString& kind, const QString& view, const std::string& file,
                 int timeoutS)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(self, {QStringLiteral("--case"), kind, view, QString::fromStdString(file)});
    Figures f;
    if (!p.waitForFinished(timeoutS * 1000)) {
        p.kill();
        p.waitForFinished();
        f.v["error"] = "timeout>" + std::to_string(timeoutS) + "s";
        return f;
    }
    std::istringstream out(p.readAllStandardOutput().toStdString());
    std::string kv;
    while (out >> kv) {
        const auto eq = kv.find('=');
        if (eq != std::string::npos)
            f.v[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    f.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && f.v.count("time");
    if (!f.ok && !f.v.count("error"))
        f.v["error"] = "exit " + std::to_string(p.exitCode());
    return f;
}

int runAll(const QString& self, const std::string& dir)
{
    const int timeoutS = std::getenv("WINDOW_BENCH_TIMEOUT") ? std::atoi(std::getenv("WINDOW_BENCH_TIMEOUT")) : 300;
    const std::vector<Case> cases{
        {"1 MB", dir + "/w1250-1M.txt", 1},
        {"10 MB", dir + "/w1250-10M.txt", 10},
        {"50 MB", dir + "/w1250-50M.txt", 50},
        {"one 100 MB line", dir + "/one-line-100M.txt", 100},
        {"2 M empty lines", dir + "/empty-lines-2M.txt", 4},
        {"100 000 marks", dir + "/marks-100k.txt", 0.2},
    };
    std::map<std::string, std::map<std::string, Figures>> window, floor;  // view -> label
    std::printf("%-16s %-9s %9s %9s %6s %10s %10s %6s %8s %6s  %s\n", "case", "view", "window s",
                "floor s", "ratio", "window MB", "floor MB", "ratio", "doc MB", "ratio", "rows / screen lines");
    for (const char* view : {"formatted", "plain"}) {
        for (const auto& c : cases) {
            const Figures w = runChild(self, "window", view, c.file, timeoutS);
            const Figures f = runChild(self, "floor", view, c.file, timeoutS);
            window[view][c.label] = w;
            floor[view][c.label] = f;
            auto show = [](const Figures& x, const char* k, double scale, char* buf) {
                if (!x.ok)
                    std::snprintf(buf, 32, "%s", x.v.count("error") ? x.v.at("error").c_str() : "failed");
                else
                    std::snprintf(buf, 32, "%.3f", x.num(k) / scale);
                return buf;
            };
            char a[32], b[32], d[32], e[32], g[32];
            std::printf("%-16s %-9s %9s %9s %6.2f %10s %10s %6.2f %8s %6.2f  %s / %s\n", c.label.c_str(),
                        view, show(w, "time", 1, a), show(f, "time", 1, b),
                        w.ok && f.ok ? w.num("time") / f.num("time") : 0.0,
                        show(w, "mem_kb", 1024, d), show(f, "mem_kb", 1024, e),
                        w.ok && f.ok ? w.num("mem_kb") / f.num("mem_kb") : 0.0,
                        show(f, "doc_kb", 1024, g),
                        w.ok && f.ok ? w.num("mem_kb") / f.num("doc_kb") : 0.0,
                        w.v.count("rows") ? w.v.at("rows").c_str() : "-",
                        w.v.count("lines") ? w.v.at("lines").c_str() : "-");
            std::fflush(stdout);
        }
    }

    bool met = true;
    auto verdict = [&met](bool ok, const std::string& what) {
        std::printf("%s  %s\n", ok ? "met   " : "MISSED", what.c_str());
        met = met && ok;
    };
    std::printf("\n");
    for (const char* view : {"formatted", "plain"}) {
        const auto& w = window[view];
        const auto& f = floor[view];
        const Figures& w50 = w.at("50 MB");
        const Figures& f50 = f.at("50 MB");
        char line[200];
        if (w50.ok && f50.ok) {
            const double rt = w50.num("time") / f50.num("time");
            const double rm = w50.num("mem_kb") / f50.num("mem_kb");
            std::snprintf(line, sizeof line, "%s 50 MB: time %.2fx floor (target <= 1.5)", view, rt);
            verdict(rt <= 1.5, line);
            std::snprintf(line, sizeof line, "%s 50 MB: memory %.2fx floor (target <= 2; %.2fx setPlainText alone)",
                          view, rm, w50.num("mem_kb") / f50.num("doc_kb"));
            verdict(rm <= 2.0, line);
        } else {
            verdict(false, std::string(view) + " 50 MB: no figures");
        }
        const Figures& w1 = w.at("1 MB");
        const Figures& w10 = w.at("10 MB");
        if (w1.ok && w10.ok) {
            const double r = w10.num("time") / w1.num("time");
            std::snprintf(line, sizeof line, "%s: 10 MB takes %.2fx the time of 1 MB (target <= 11)", view, r);
            verdict(r <= 11, line);
        }
        if (w10.ok && w50.ok) {
            const double r = w50.num("time") / w10.num("time");
            std::snprintf(line, sizeof line, "%s: 50 MB takes %.2fx the time of 10 MB (target <= 5.5)", view, r);
            verdict(r <= 5.5, line);
        }
        for (const char* odd : {"one 100 MB line", "2 M empty lines", "100 000 marks"}) {
            const Figures& x = w.at(odd);
            if (x.ok && w50.ok) {
                std::snprintf(line, sizeof line, "%s %s: %.2f s, the 50 MB case %.2f s (target: no longer)",
                              view, odd, x.num("time"), w50.num("time"));
                verdict(x.num("time") <= w50.num("time"), line);
            } else {
                verdict(false, std::string(view) + " " + odd + ": " +
                                   (x.v.count("error") ? x.v.at("error") : std::string("no figures")));
            }
        }
    }
    return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--all") {
        QCoreApplication app(argc, argv);
        return runAll(QCoreApplication::applicationFilePath(), args[1]);
    }
    if (args.size() == 4 && args[0] == "--case" && (args[1] == "window" || args[1] == "floor") &&
        (args[2] == "formatted" || args[2] == "plain")) {
        szf::Application app(argc, argv);
        const bool formatted = args[2] == "formatted";
        const QString file = QString::fromStdString(args[3]);
        try {
            return args[1] == "window" ? runWindowCase(formatted, file) : runFloorCase(formatted, file);
        } catch (const std::exception& e) {
            std::printf("error=%s\n", e.what());
            return 1;
        }
    }
    std::fprintf(stderr,
                 "usage: %s --all DIR\n       %s --case window|floor formatted|plain FILE\n",
                 argv[0], argv[0]);
    return 2;
}
