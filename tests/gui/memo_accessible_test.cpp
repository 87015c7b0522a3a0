// What assistive technology reads of the box while its rows change under it: rows appended to
// an empty box, cut and replaced as a followed file grows, with every call of the text
// interface at random offsets in between, in and out of range. (The events a reader is sent
// need a platform that has one: the AT-SPI run under tests/e2e checks those.)

#include "ui/shell/application.h"
#include "platform/encoding.h"
#include "ui/memo.h"

#include <QAccessible>
#include <QFontDatabase>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using szf::Encoding;
using szf::Memo;

// One row in two forms: `bytes` as a file in the chosen character set holds it, `shown` as the
// UTF-16 text the box is expected to give back. Neither has a line end: the caller adds "\r\n" to
// the bytes, and joined() puts the '\n' between shown rows.
struct Encoded {
    std::string bytes;
    QString shown;
};

// A row of words, some long enough to wrap at the box's width, in the given character set.
Encoded randomRow(std::mt19937& random, Encoding encoding)
{
    // The blank stands twice, so it is drawn twice as often and long rows get places to wrap. The
    // four-byte character has to stay last: Windows-1250 rows leave it out by drawing from one
    // entry fewer.
    static const char32_t kLetters[] = {U'a', U'b', U'x', U'ő', U'Ű', U'é', U' ', U' ', U'-', U'😀'};
    // One row in four is empty, the others have 1 to 70 characters.
    const int length = std::uniform_int_distribution<int>(0, 3)(random) == 0
                           ? 0
                           : std::uniform_int_distribution<int>(1, 70)(random);
    Encoded row;
    const std::size_t letters = encoding == Encoding::Utf8 ? std::size(kLetters) : std::size(kLetters) - 1;
    for (int i = 0; i < length; ++i) {
        const char32_t c = kLetters[std::uniform_int_distribution<std::size_t>(0, letters - 1)(random)];
        // The four-byte character becomes two UTF-16 units here, so sizes and offsets taken from
        // `shown` count units, as the text interface does.
        const QString s = QString::fromUcs4(&c, 1);
        row.shown += s;
        if (encoding == Encoding::Utf8) {
            row.bytes += s.toStdString();
        } else {
            // Windows-1250 has these as single bytes.
            const char byte = c == U'ő' ? '\xF5' : c == U'Ű' ? '\xDB' : c == U'é' ? '\xE9' : char(c);
            row.bytes += byte;
        }
    }
    return row;
}

// The '\n' separates rows and does not end them: {"ab", "c"} gives "ab\nc", four units. No rows
// and one empty row both give an empty string.
QString joined(const std::vector<QString>& rows)
{
    QString out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            out += u'\n';
        out += rows[i];
    }
    return out;
}

}  // namespace

class MemoAccessibleTest : public QObject {
    Q_OBJECT

private slots:
    void followsGrowth_data()
    {
        QTest::addColumn<int>("seed");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<bool>("paired");
        // Pairing alternates against the character set, so each seed runs once paired and once
        // not: seed 1 is unpaired in Windows-1250 and paired in UTF-8.
        for (int seed = 1; seed <= 6; ++seed) {
            QTest::addRow("Windows-1250, seed %d", seed) << seed << int(Encoding::Windows1250) << (seed % 2 == 0);
            QTest::addRow("UTF-8, seed %d", seed) << seed << int(Encoding::Utf8) << (seed % 2 == 1);
        }
    }

    void followsGrowth()
    {
        QFETCH(int, seed);
        QFETCH(int, encoding);
        QFETCH(bool, paired);
        const auto enc = Encoding(encoding);
        // The seed fixes the whole run, so a failing one can be repeated. An added or removed draw
        // shifts every draw after it.
        std::mt19937 random(static_cast<unsigned>(seed));
        // Both ends can be drawn, and `low` must not be above `high`.
        const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

        Memo memo;
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(13);
        memo.setFont(font);
        memo.resize(260, 160);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        // A file empty when it was opened.
        memo.setText({}, enc);
        memo.setPaired(paired);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&memo);
        QVERIFY(iface);
        QAccessibleTextInterface* text = iface->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), 0);

        std::vector<QString> rows;
        for (int round = 0; round < 60; ++round) {
            const QString where = QStringLiteral("round %1").arg(round);
            // A selection, maybe, that the change may leave alone.
            int selStart = 0;
            int selEnd = 0;
            const QString before = joined(rows);
            if (!before.isEmpty() && pick(0, 1)) {
                selStart = pick(0, int(before.size()));
                selEnd = pick(0, int(before.size()));
                text->setSelection(0, selStart, selEnd);
            }
            // Read back and not kept as asked: the two ends were drawn in either order and may
            // fall inside a surrogate pair. In a round that set nothing, this picks up what the
            // last round's calls left selected.
            text->selection(0, &selStart, &selEnd);
            const Memo::Position selFirst = std::min(memo.anchorPosition(), memo.cursorPosition());
            const Memo::Position selLast = std::max(memo.anchorPosition(), memo.cursorPosition());
            const bool hadSelection = memo.hasSelection();

            // The growth: rows kept, most often all, then new whole rows.
            const std::size_t keep = pick(0, 2) ? rows.size() : std::size_t(pick(0, int(rows.size())));
            rows.resize(keep);
            std::string bytes;
            // With no new rows the call is a pure cut, or no change at all if every row was kept.
            for (int n = pick(0, 4); n > 0; --n) {
                const Encoded row = randomRow(random, enc);
                bytes += row.bytes + "\r\n";
                rows.push_back(row.shown);
            }
            // The box gets only the bytes of the rows from `keep` on, so `rows` must have been cut
            // at that same index first.
            memo.appendRows(keep, bytes, enc);
            const QString shown = joined(rows);
            const int count = int(shown.size());

            QCOMPARE(memo.displayText(), shown);
            QCOMPARE(text->characterCount(), count);
            QCOMPARE(text->text(0, -1), shown);
            // A selection lives on only if its later end is in a kept row. With keep 3, one that
            // ends in row 2 keeps its offsets, since nothing before it changed; one that reaches
            // row 3 is dropped and the caret goes to 0.
            if (hadSelection && selLast.row < keep) {
                int start = -1;
                int end = -1;
                text->selection(0, &start, &end);
                QCOMPARE(start, selStart);
                QCOMPARE(end, selEnd);
                QCOMPARE(std::min(memo.anchorPosition(), memo.cursorPosition()), selFirst);
            } else if (hadSelection) {
                QCOMPARE(text->selectionCount(), 0);
                QCOMPARE(text->cursorPosition(), 0);
            }

            // Up to three units outside the text on either side. None of the calls below changes
            // the text, so `count` holds for the whole round.
            const auto anyOffset = [&] { return pick(-3, count + 3); };
            for (int call = 0; call < 40; ++call) {
                const int a = anyOffset();
                const int b = anyOffset();
                // -7 is neither an offset nor the -1 of "no answer", so a call that leaves these
                // unset fails the range check.
                int start = -7;
                int end = -7;
                switch (pick(0, 10)) {
                case 0: {
                    // The expected range: the start is pulled into the text, and a negative end
                    // means the end of the text. With 10 characters, (-2, -1) reads 0 to 10.
                    const int from = std::clamp(a, 0, count);
                    const int to = b < 0 ? count : std::clamp(b, 0, count);
                    const QString got = text->text(a, b);
                    // A range that would cut a surrogate pair is called but its result is not
                    // compared.
                    if (to > from && (from == count || !shown[from].isLowSurrogate()) &&
                        (to == count || !shown[to].isLowSurrogate()))
                        QCOMPARE(got, shown.mid(from, to - from));
                    else if (to <= from)
                        QVERIFY(got.isEmpty());
                    break;
                }
                case 1:
                case 2:
                case 3: {
                    // 0 to 5 are the values of Qt's boundary enum, from CharBoundary to
                    // NoBoundary.
                    const auto type = QAccessible::TextBoundaryType(pick(0, 5));
                    const int kind = pick(0, 2);
                    const QString got = kind == 0   ? text->textAtOffset(a, type, &start, &end)
                                        : kind == 1 ? text->textBeforeOffset(a, type, &start, &end)
                                                    : text->textAfterOffset(a, type, &start, &end);
                    if (start == -1) {
                        QVERIFY2(got.isEmpty() && end == -1, qPrintable(where));
                    } else {
                        QVERIFY2(0 <= start && start <= end && end <= count, qPrintable(where));
                        QCOMPARE(got, shown.mid(start, end - start));
                        // Only the "at" call has to contain the offset; "before" and "after" need
                        // just a range that matches its text.
                        if (kind == 0 && a >= 0 && a < count && !shown[a].isLowSurrogate())
                            QVERIFY2(start <= a && a < end, qPrintable(where));
                    }
                    break;
                }
                case 4: {
                    const QRect rect = text->characterRect(a);
                    QCOMPARE(rect.size(), memo.cellSize());
                    // The way back from a rectangle is checked only where a point can give the
                    // offset: not for a line end, the second half of a pair, or a character
                    // scrolled out of view.
                    if (a >= 0 && a < count && shown[a] != u'\n' && !shown[a].isLowSurrogate() &&
                        memo.viewport()->rect().contains(memo.viewport()->mapFromGlobal(rect.center())))
                        QCOMPARE(text->offsetAtPoint(rect.center()), a);
                    break;
                }
                case 5:
                    text->setCursorPosition(a);
                    if (a >= 0 && a <= count && (a == count || !shown[a].isLowSurrogate()))
                        QCOMPARE(text->cursorPosition(), std::clamp(a, 0, count));
                    break;
                case 6:
                    text->setSelection(pick(0, 1), a, b);
                    if (text->selectionCount() == 1) {
                        text->selection(0, &start, &end);
                        // An empty range must leave no selection, so a selection that is reported
                        // has its start strictly before its end.
                        QVERIFY(0 <= start && start < end && end <= count);
                        QCOMPARE(memo.selectedText(), shown.mid(start, end - start));
                    }
                    // Indexes other than 0 name no selection; the call just has to come back.
                    text->selection(pick(-1, 2), &start, &end);
                    break;
                case 7:
                    text->removeSelection(pick(-1, 1));
                    break;
                case 8:
                    text->scrollToSubstring(a, b);
                    break;
                case 9:
                    text->attributes(a, &start, &end);
                    break;
                default: {
                    // The box is 260 by 160, so some points fall outside it on each side.
                    const QPoint point(pick(-20, 300), pick(-20, 200));
                    const int at = text->offsetAtPoint(memo.viewport()->mapToGlobal(point));
                    QVERIFY2(at >= -1 && at <= count, qPrintable(where));
                    break;
                }
                }
            }
        }
    }
};

int main(int argc, char** argv)
{
    // Set before the application is made, as Qt chooses its platform plugin then. A platform given
    // in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    szf::Application app(argc, argv);
    MemoAccessibleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "memo_accessible_test.moc"
