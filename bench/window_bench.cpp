// How fast the main window opens, shows and copies a file, against the command-line formatter
// on the same file as its floor.
//
//   szf_window_bench --all DIR [RUNS]   every input of DIR below, each case in a fresh process,
//                                       after one untimed command-line run (page cache warm),
//                                       window and command line alternating (A B A B ...),
//                                       RUNS pairs (default 5); prints medians, ranges and the
//                                       verdicts, exit 1 when a target is missed
//   szf_window_bench --case window formatted|plain FILE
//   szf_window_bench --case copy FILE   one case; prints one line of key=value figures
//   szf_window_bench --case startup FILE
//
// window: File > Open through the real menu action of TForm1, the open dialog answered from a
//   timer; timed from the dialog's accept until Memo1 holds the rows and has painted them.
//   Memory: peak resident size during that, minus the resident size just before it, against
//   the bytes of the rows the box holds.
// cli: szovegformazo-cli FILE (--plain for the plain view) with its output to /dev/null, timed
//   from fork to exit; the window does the same work and then keeps and shows the rows.
// copy: the formatted file opened, then Ctrl+A and Ctrl+C in the box, timed until the
//   clipboard holds the text; memory: the growth during that, against the bytes of the text.
// startup: the program started with FILE named, as main() does; from the launcher's clock
//   (SZF_BENCH_T0) to the main window's first paint, and to the box painted with the rows.
// Runs headless (QT_QPA_PLATFORM=offscreen unless set otherwise).

#include "ui/shell/application.h"
#include "ui/Unit1.h"
#include "ui/feldolgoz.h"
#include "ui/memo.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

using szf::Form1;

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

// Opens the file through the menu as a user would; returns the time from the dialog's accept
// to the painted box, or a negative number (and prints the error) when it failed.
double openThroughMenu(const QString& file)
{
    Clock::time_point start {};
    bool answered = false;
    QString failure;
    // Answers the open dialog once it is up, and closes any other modal box (an error report)
    // so a failure cannot hang the run.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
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
    // The rows are made on a thread of their own: wait for them, answering what comes up.
    while (Form1->isLoading())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    settleAndPaint(Form1->Memo1);
    const auto stop = Clock::now();
    poll.stop();
    if (!answered || !failure.isEmpty()) {
        std::printf("error=%s\n", failure.isEmpty() ? "dialog-not-answered" : qPrintable(failure.simplified().replace(' ', '_')));
        return -1;
    }
    return seconds(start, stop);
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
    const double time = openThroughMenu(file);
    const long peak = statusKb("VmHWM");
    if (time < 0)
        return 1;
    // What merely writing that many bytes into fresh memory costs on this machine (the kernel
    // hands out zeroed pages): the part of the window's time no formatter can save.
    const std::size_t bytes = Form1->Memo1->text().size();
    double store = 0;
    if (bytes) {
        const auto t0 = Clock::now();
        char* fresh = static_cast<char*>(std::malloc(bytes));
        if (fresh) {
            std::memset(fresh, 'x', bytes);
            store = seconds(t0, Clock::now());
            if (fresh[bytes / 2] != 'x')
                std::abort();
            std::free(fresh);
        }
    }
    std::printf("time=%.4f mem_kb=%ld rows_kb=%zu rows=%zu lines=%zu store=%.4f\n", time, peak - before, bytes / 1024,
                Form1->Memo1->lines().count(), Form1->Memo1->visualLineCount(), store);
    return 0;
}

int runCopyCase(const QString& file)
{
    auto* app = szf::Application::instance();
    app->createForm(Form1);
    Form1->show();
    Form1->autoForma->setChecked(true);
    settleAndPaint(Form1);
    if (openThroughMenu(file) < 0)
        return 1;
    szf::Memo* memo = Form1->Memo1;
    memo->setFocus();
    QGuiApplication::clipboard()->clear();
    const long before = statusKb("VmRSS");
    resetPeak();
    const auto start = Clock::now();
    for (const Qt::Key key : {Qt::Key_A, Qt::Key_C}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier, QString(QChar(key).toLower()));
        QApplication::sendEvent(memo, &press);
    }
    const auto copied = Clock::now();
    const qsizetype chars = QGuiApplication::clipboard()->text().size();
    const auto stop = Clock::now();
    if (std::getenv("WINDOW_BENCH_DEBUG")) {
        const auto t0 = Clock::now();
        const QString again = memo->selectedText();
        std::fprintf(stderr, "copy %.4f, clipboard text %.4f, selectedText again %.4f (%lld)\n", seconds(start, copied),
                     seconds(copied, stop), seconds(t0, Clock::now()), static_cast<long long>(again.size()));
    }
    const long peak = statusKb("VmHWM");
    std::printf("time=%.4f mem_kb=%ld text_kb=%lld\n", seconds(start, stop), peak - before,
                static_cast<long long>(chars) * 2 / 1024);
    return chars > 0 ? 0 : 1;
}

// The program's start as main() makes it, with FILE named on the command line: seconds from
// SZF_BENCH_T0 (the launcher's CLOCK_MONOTONIC just before it started this process) to the
// first paint of the main window, and to the box painted with the file's rows.
int runStartupCase(const QString& file)
{
    const char* t0 = std::getenv("SZF_BENCH_T0");
    const auto now = [] {
        timespec ts {};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    };
    const double start = t0 ? std::atof(t0) : now();
    double painted = -1;
    struct FirstPaint : QObject {
        std::function<void()> seen;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Paint && seen) {
                seen();
                seen = nullptr;
            }
            return QObject::eventFilter(o, e);
        }
    } firstPaint;
    firstPaint.seen = [&] { painted = now() - start; };
    auto* app = szf::Application::instance();
    app->createForm(Form1);
    Form1->installEventFilter(&firstPaint);
    app->createForm(szf::tajekUrlap);
    QTimer::singleShot(0, Form1, [file] { szf::trap([file] { Form1->openFile(file); }); });
    // What Application::run() does before its loop.
    Form1->show();
    while ((painted < 0 || Form1->isLoading()) && now() - start < 120)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    settleAndPaint(Form1->Memo1);
    const double shown = now() - start;
    std::printf("paint=%.4f rows=%.4f row_count=%zu\n", painted, shown, Form1->Memo1->lines().count());
    return Form1->Memo1->lines().count() > 0 ? 0 : 1;
}

// The command-line formatter on the same file, output to /dev/null.
double runCli(const std::string& cli, bool formatted, const std::string& file)
{
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        if (formatted)
            ::execl(cli.c_str(), cli.c_str(), file.c_str(), static_cast<char*>(nullptr));
        else
            ::execl(cli.c_str(), cli.c_str(), "--plain", file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return seconds(start, Clock::now());
}

struct Case {
    std::string label;
    std::string file;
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

Figures runChild(const QString& self, const QStringList& args, int timeoutS)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(self, QStringList {QStringLiteral("--case")} + args);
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

// Median, smallest and largest of a series.
struct Spread {
    double median = 0, low = 0, high = 0;
};

Spread spread(std::vector<double> x)
{
    if (x.empty())
        return {};
    std::sort(x.begin(), x.end());
    const std::size_t n = x.size();
    return {n % 2 ? x[n / 2] : (x[n / 2 - 1] + x[n / 2]) / 2, x.front(), x.back()};
}

int runAll(const QString& self, const std::string& dir, int runs)
{
    const int timeoutS = std::getenv("WINDOW_BENCH_TIMEOUT") ? std::atoi(std::getenv("WINDOW_BENCH_TIMEOUT")) : 300;
    const std::string cli = (QCoreApplication::applicationDirPath() + QStringLiteral("/szovegformazo-cli")).toStdString();
    if (::access(cli.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "no %s: build it first\n", cli.c_str());
        return 2;
    }
    const std::vector<Case> cases {
        {"generator 100 MB", dir + "/text-100M.txt"},
        {"dense 100 MB", dir + "/dense-100M.txt"},
        {"UTF-8 100 MB", dir + "/utf8-100M.txt"},
        {"25 M short lines", dir + "/short-25M.txt"},
        {"one 100 MB line", dir + "/one-line-100M.txt"},
    };
    bool met = true;
    auto verdict = [&met](bool ok, const char* what) {
        std::printf("  %s  %s\n", ok ? "met   " : "MISSED", what);
        met = met && ok;
    };
    std::printf("%d alternating pairs per case; seconds as median [min-max]; store: writing the rows' bytes\n"
                "into fresh memory alone, ratio2: window / (cli + store)\n\n",
                runs);
    std::printf("%-18s %-9s %-24s %-24s %6s %8s %6s %9s %9s %6s\n", "input", "view", "window s", "cli s", "ratio",
                "store s", "ratio2", "rows MB", "growth MB", "ratio");
    for (const char* view : {"formatted", "plain"}) {
        const bool formatted = std::string(view) == "formatted";
        for (const auto& c : cases) {
            if (::access(c.file.c_str(), R_OK) != 0)
                continue;
            std::vector<double> w, k, mem, store;
            double rowsKb = 0;
            std::string error;
            // One untimed run first: the file is in the page cache for the first pair as for
            // the last, whichever side reads it first.
            if (runCli(cli, formatted, c.file) < 0)
                error = "cli failed";
            for (int r = 0; r < runs && error.empty(); ++r) {
                const Figures f = runChild(self, {QStringLiteral("window"), QString::fromLatin1(view), QString::fromStdString(c.file)}, timeoutS);
                if (!f.ok) {
                    error = f.v.count("error") ? f.v.at("error") : "failed";
                    break;
                }
                w.push_back(f.num("time"));
                mem.push_back(f.num("mem_kb"));
                store.push_back(f.num("store"));
                rowsKb = f.num("rows_kb");
                const double t = runCli(cli, formatted, c.file);
                if (t < 0)
                    error = "cli failed";
                else
                    k.push_back(t);
            }
            if (!error.empty()) {
                std::printf("%-18s %-9s %s\n", c.label.c_str(), view, error.c_str());
                met = false;
                continue;
            }
            const Spread sw = spread(w), sk = spread(k), sm = spread(mem), ss = spread(store);
            char a[64], b[64];
            std::snprintf(a, sizeof a, "%.3f [%.3f-%.3f]", sw.median, sw.low, sw.high);
            std::snprintf(b, sizeof b, "%.3f [%.3f-%.3f]", sk.median, sk.low, sk.high);
            const double rt = sw.median / sk.median;
            const double rm = sm.median / std::max(1.0, rowsKb);
            // ratio2: against the command line plus the bare cost of storing the rows.
            std::printf("%-18s %-9s %-24s %-24s %6.2f %8.3f %6.2f %9.1f %9.1f %6.2f\n", c.label.c_str(), view, a, b, rt,
                        ss.median, sw.median / (sk.median + ss.median), rowsKb / 1024, sm.median / 1024, rm);
            char line[160];
            std::snprintf(line, sizeof line, "%s %s: time %.2fx the command line (target <= 1.3)", c.label.c_str(), view, rt);
            verdict(rt <= 1.3, line);
            std::snprintf(line, sizeof line, "%s %s: memory %.2fx the rows (target <= 1.3)", c.label.c_str(), view, rm);
            verdict(rm <= 1.3, line);
            std::fflush(stdout);
        }
    }

    std::printf("\n%-18s %-24s %9s %9s\n", "select all + copy", "seconds", "text MB", "growth MB");
    for (const auto& c : cases) {
        if (c.label != "dense 100 MB" && c.label != "UTF-8 100 MB")
            continue;
        if (::access(c.file.c_str(), R_OK) != 0)
            continue;
        std::vector<double> t, mem;
        double textKb = 0;
        for (int r = 0; r < runs; ++r) {
            const Figures f = runChild(self, {QStringLiteral("copy"), QString::fromStdString(c.file)}, timeoutS);
            if (!f.ok)
                break;
            t.push_back(f.num("time"));
            mem.push_back(f.num("mem_kb"));
            textKb = f.num("text_kb");
        }
        if (t.empty()) {
            std::printf("%-18s failed\n", c.label.c_str());
            met = false;
            continue;
        }
        const Spread st = spread(t), sm = spread(mem);
        std::printf("%-18s %.3f [%.3f-%.3f]    %9.1f %9.1f\n", c.label.c_str(), st.median, st.low, st.high,
                    textKb / 1024, sm.median / 1024);
        char line[160];
        std::snprintf(line, sizeof line, "%s: copy %.3f s (target <= 0.5)", c.label.c_str(), st.median);
        verdict(st.median <= 0.5, line);
        // The clipboard's string, and nothing of that size besides.
        std::snprintf(line, sizeof line, "%s: copy memory %.2fx the copied text (target <= 1.3)", c.label.c_str(),
                      sm.median / std::max(1.0, textKb));
        verdict(sm.median <= 1.3 * textKb, line);
    }
    return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::vector<std::string> args(argv + 1, argv + argc);
    if ((args.size() == 2 || args.size() == 3) && args[0] == "--all") {
        QCoreApplication app(argc, argv);
        const int runs = args.size() == 3 ? std::max(1, std::atoi(args[2].c_str())) : 5;
        return runAll(QCoreApplication::applicationFilePath(), args[1], runs);
    }
    const bool window = args.size() == 4 && args[0] == "--case" && args[1] == "window" &&
                        (args[2] == "formatted" || args[2] == "plain");
    const bool copy = args.size() == 3 && args[0] == "--case" && args[1] == "copy";
    const bool startup = args.size() == 3 && args[0] == "--case" && args[1] == "startup";
    if (window || copy || startup) {
        szf::Application app(argc, argv);
        try {
            if (startup)
                return runStartupCase(QString::fromStdString(args[2]));
            return window ? runWindowCase(args[2] == "formatted", QString::fromStdString(args[3]))
                          : runCopyCase(QString::fromStdString(args[2]));
        } catch (const std::exception& e) {
            std::printf("error=%s\n", e.what());
            return 1;
        }
    }
    std::fprintf(stderr,
                 "usage: %s --all DIR [RUNS]\n       %s --case window formatted|plain FILE\n"
                 "       %s --case copy FILE\n       %s --case startup FILE\n",
                 argv[0], argv[0], argv[0], argv[0]);
    return 2;
}
