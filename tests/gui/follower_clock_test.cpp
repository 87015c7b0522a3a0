// The file follower's timing against a wall clock that is set while changes come in. The clock
// is this program's own: clock_gettime and gettimeofday are defined here, so the toolkit's
// wall-clock readings go through them and can be moved, while the steady clock runs on.

#include "tests/gui/gui_test_support.h"
#include "ui/file_follower.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <dlfcn.h>
#include <string>
#include <sys/time.h>
#include <time.h>

namespace {

std::atomic<long long> wallClockShiftMs {0};

template <class Function>
Function* nextDefinition(const char* name)
{
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

long long shiftedNs(long long seconds, long long ns)
{
    return seconds * 1000000000LL + ns + wallClockShiftMs.load() * 1000000LL;
}

}  // namespace

extern "C" int clock_gettime(clockid_t clock, struct timespec* when) noexcept
{
    static auto* const real = nextDefinition<int(clockid_t, struct timespec*)>("clock_gettime");
    const int result = real(clock, when);
    if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) {
        const long long ns = shiftedNs(when->tv_sec, when->tv_nsec);
        *when = {static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
    }
    return result;
}

extern "C" int gettimeofday(struct timeval* when, void* zone) noexcept
{
    static auto* const real = nextDefinition<int(struct timeval*, void*)>("gettimeofday");
    const int result = real(when, zone);
    if (result == 0) {
        const long long ns = shiftedNs(when->tv_sec, when->tv_usec * 1000LL);
        *when = {static_cast<time_t>(ns / 1000000000LL), static_cast<suseconds_t>(ns % 1000000000LL / 1000)};
    }
    return result;
}

namespace {

constexpr long long kHourMs = 3600LL * 1000;

// The wall clock moved by this much for as long as it lives.
class WallClockShift {
public:
    explicit WallClockShift(long long ms) : before_(wallClockShiftMs.exchange(ms)) {}
    ~WallClockShift() { wallClockShiftMs = before_; }
    WallClockShift(const WallClockShift&) = delete;
    WallClockShift& operator=(const WallClockShift&) = delete;

private:
    long long before_;
};

class FollowerClockTest : public QObject {
    Q_OBJECT

private slots:
    void clockIsShifted()
    {
        // Without this, the cases below would test an unmoved clock and pass whatever it does.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        WallClockShift back(-kHourMs);
        QVERIFY(QDateTime::currentMSecsSinceEpoch() < before - kHourMs + 60 * 1000);
    }

    // Changes keep coming, spaced closer than the quiet time, and the clock is set while the
    // first waits: the signal still comes within the longest delay, and a burst still gives
    // one signal. What may come while the changes do follows from the gaps the steady clock
    // saw between them, so a busy machine that stretched a gap past the quiet time is allowed
    // the signal that gap gives.
    void settingTheClockKeepsTheTiming_data()
    {
        QTest::addColumn<long long>("shiftMs");
        QTest::addColumn<int>("writes");
        QTest::addColumn<int>("gapMs");
        QTest::newRow("set back an hour, steady stream") << -kHourMs << 30 << 20;
        QTest::newRow("set forward an hour, burst") << kHourMs << 15 << 2;
    }

    void settingTheClockKeepsTheTiming()
    {
        QFETCH(long long, shiftMs);
        QFETCH(int, writes);
        QFETCH(int, gapMs);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("figyelt.txt"));
        szf::test::writeBytes(file, "0\r\n");
        szf::FileFollower follower;
        follower.follow(file);
        QSignalSpy changes(&follower, &szf::FileFollower::changed);

        QElapsedTimer steady;
        steady.start();
        qint64 lastWrite = 0;
        int quietGaps = 0;  // each may end a burst by itself
        const auto gapEnds = [&] {
            const qint64 now = steady.elapsed();
            quietGaps += now - lastWrite >= szf::FileFollower::kSettleMs ? 1 : 0;
            lastWrite = now;
            return now;
        };
        const auto write = [&](const std::string& bytes) {
            gapEnds();
            szf::test::writeBytes(file, bytes);
        };
        write("first\r\n");
        QTest::qWait(gapMs);  // the first change is noticed under the old time
        WallClockShift set(shiftMs);
        for (int i = 0; i < writes; ++i) {
            write(std::to_string(i) + "\r\n");
            QTest::qWait(gapMs);
        }
        const int during = static_cast<int>(changes.count());
        const qint64 span = gapEnds();
        const int longest = szf::FileFollower::kLongestDelayMs;
        // A stream longer than the longest delay and a quiet time gives a signal meanwhile; one
        // signal a longest delay at the most, beside what a quiet gap gave.
        const int atLeast = span > longest + szf::FileFollower::kSettleMs ? 1 : 0;
        const int atMost = quietGaps + static_cast<int>(span / longest) + (span >= longest ? 1 : 0);
        QVERIFY2(during >= atLeast && during <= atMost,
                 qPrintable(QStringLiteral("%1 signals over %2 ms with %3 quiet gaps").arg(during).arg(span).arg(quietGaps)));
        // Once the changes have stopped: the last of them, unless a signal during took it.
        QTest::qWait(3 * szf::FileFollower::kLongestDelayMs);
        QVERIFY2(changes.count() >= std::max(during, 1) && changes.count() <= during + 1,
                 qPrintable(QString::number(changes.count())));
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FollowerClockTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "follower_clock_test.moc"
