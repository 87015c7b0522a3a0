// The main window's text box on its own: how rows wrap on its grid, what a click or a drag
// selects and copies, how it scrolls, and that a huge row shows the right characters.

#include "ui/shell/application.h"
#include "platform/encoding.h"
#include "ui/display_text.h"
#include "ui/memo.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <string>

namespace {

using namespace std::string_literals;
using szf::Encoding;
using szf::Memo;

QFont boxFont(int pixels = 13)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixels);
    return font;
}

int cellWidthOf(const QFont& font)
{
    return QFontMetrics(font).horizontalAdvance(QLatin1Char('M'));
}

// Outer width of a box whose grid is `columns` cells wide.
int widthFor(const Memo& memo, int columns)
{
    return columns * cellWidthOf(memo.font()) + 2 * Memo::kMargin + 2 * memo.frameWidth();
}

// A shown box `columns` cells wide and `lines` screen lines high.
std::unique_ptr<Memo> makeMemo(int columns, int lines = 10)
{
    auto memo = std::make_unique<Memo>();
    memo->setFont(boxFont());
    const int lineHeight = QFontMetrics(memo->font()).lineSpacing();
    memo->resize(widthFor(*memo, columns), lines * lineHeight + 2 * Memo::kMargin + 2 * memo->frameWidth());
    memo->show();
    if (!QTest::qWaitForWindowExposed(memo.get()))
        qWarning("box not exposed");
    return memo;
}

QStringList screenLines(const Memo& memo)
{
    QStringList out;
    for (std::size_t i = 0; i < memo.visualLineCount(); ++i)
        out << memo.screenLine(i);
    return out;
}

// The middle of the left half of a cell, on a screen line counted from the top of the view.
QPoint cellPoint(const Memo& memo, int line, int cell)
{
    const QSize size = memo.cellSize();
    return {Memo::kMargin + cell * size.width() + size.width() / 4,
            Memo::kMargin + line * size.height() + size.height() / 2};
}

void drag(Memo& memo, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mousePress(memo.viewport(), Qt::LeftButton, modifiers, from);
    QTest::mouseMove(memo.viewport(), to);
    // QTest's move carries no button; send one that does, as a real drag would.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), memo.viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, modifiers);
    QApplication::sendEvent(memo.viewport(), &move);
    QTest::mouseRelease(memo.viewport(), Qt::LeftButton, modifiers, to);
}

// Character i of a long generated row: ASCII, two-byte and four-byte UTF-8 in turn.
const char32_t kPattern[] = {U'a', U'ő', U'b', U'😀', U'c', U'Ű', U'7'};
constexpr std::size_t kPatternSize = std::size(kPattern);

std::string utf8Of(char32_t c)
{
    return QString::fromUcs4(&c, 1).toStdString();
}

QString expectedSlice(std::size_t first, std::size_t count)
{
    QString out;
    for (std::size_t i = first; i < first + count; ++i)
        out += QString::fromUcs4(&kPattern[i % kPatternSize], 1);
    return out;
}

}  // namespace

class MemoTest : public QObject {
    Q_OBJECT

private slots:
    void layout_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QStringList>("lines");

        const int w1250 = int(Encoding::Windows1250);
        const int utf8 = int(Encoding::Utf8);
        QTest::newRow("one empty row") << QByteArray("\r\n") << w1250 << 5 << QStringList {""};
        QTest::newRow("row as wide as the box") << QByteArray("abcde\r\n") << w1250 << 5 << QStringList {"abcde"};
        QTest::newRow("one character over") << QByteArray("abcdef\r\n") << w1250 << 5
                                            << QStringList {"abcde", "f"};
        QTest::newRow("two full lines and a short row")
            << QByteArray("abcdefghij\r\nxy\r\n") << w1250 << 5 << QStringList {"abcde", "fghij", "xy"};
        QTest::newRow("one column") << QByteArray("ab\r\n\r\ncd\r\n") << w1250 << 1
                                    << QStringList {"a", "b", "", "c", "d"};
        // Wrapped at the same columns, the hyphens stay under their letters on every line.
        QTest::newRow("text row and its underline")
            << QByteArray("Alma   fa\r\n----   --\r\n") << w1250 << 4
            << QStringList {"Alma", "   f", "a", "----", "   -", "-"};
        QTest::newRow("blanks wrap like letters, not at words")
            << QByteArray("ab cd ef\r\n") << w1250 << 4 << QStringList {"ab c", "d ef"};
        QTest::newRow("Windows-1250 accented letters")
            << QByteArray("\xE1rv\xEDzt\xFBr\xF5\r\n") << w1250 << 4
            << QStringList {u"árví"_qs, u"ztűr"_qs, u"ő"_qs};
        QTest::newRow("UTF-8, a four-byte character takes one cell")
            << QByteArray("a\xF0\x9F\x98\x80" "b\xC5\x91\r\n") << utf8 << 2
            << QStringList {u"a😀"_qs, u"bő"_qs};
        QTest::newRow("NUL shown as its placeholder")
            << QByteArray("a\0b\r\n", 5) << w1250 << 2 << QStringList {u"a\u2400"_qs, u"b"_qs};
        QTest::newRow("last row without its line end")
            << QByteArray("ab\r\ncd") << w1250 << 5 << QStringList {"ab", "cd"};
        QTest::newRow("a row ended by LF alone") << QByteArray("ab\ncd\r\n") << w1250 << 5
                                                 << QStringList {"ab", "cd"};
    }

    void layout()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, encoding);
        QFETCH(int, columns);
        QFETCH(QStringList, lines);
        auto memo = makeMemo(columns);
        QCOMPARE(memo->columns(), columns);
        memo->setText(text.toStdString(), Encoding(encoding));
        QCOMPARE(memo->visualLineCount(), std::size_t(lines.size()));
        QCOMPARE(screenLines(*memo), lines);
        QCOMPARE(memo->screenLine(lines.size()), QString());
        // The whole text as shown: rows joined, however they wrap.
        std::string_view shown(text.constData(), std::size_t(text.size()));
        if (shown.size() >= 2 && shown.substr(shown.size() - 2) == "\r\n")
            shown.remove_suffix(2);
        const QString expected =
            szf::decodeForDisplay(shown, Encoding(encoding)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QCOMPARE(memo->displayText(), expected);
    }

    void selectByMouse_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QPoint>("from");  // (cell, screen line)
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QString>("selected");

        const int w1250 = int(Encoding::Windows1250);
        const int utf8 = int(Encoding::Utf8);
        const QByteArray accented("\xE1rv\xEDzt\xFBr\xF5\r\nt\xFCk\xF6rf\xFAr\xF3g\xE9p\r\n");
        QTest::newRow("across two rows, Windows-1250")
            << accented << w1250 << 20 << QPoint(2, 0) << QPoint(3, 1) << u"víztűrő\ntük"_qs;
        QTest::newRow("dragged backwards") << accented << w1250 << 20 << QPoint(3, 1) << QPoint(2, 0)
                                           << u"víztűrő\ntük"_qs;
        QTest::newRow("four-byte UTF-8 character")
            << QByteArray("a\xF0\x9F\x98\x80" "b\r\n") << utf8 << 20 << QPoint(1, 0) << QPoint(2, 0) << u"😀"_qs;
        QTest::newRow("NUL copies as its placeholder")
            << QByteArray("a\0b\r\n", 5) << w1250 << 20 << QPoint(0, 0) << QPoint(3, 0) << u"a\u2400b"_qs;
        QTest::newRow("across wrapped lines of one row")
            << QByteArray("abcdefghij\r\n") << w1250 << 4 << QPoint(2, 0) << QPoint(1, 2) << u"cdefghi"_qs;
        QTest::newRow("from past a row's end")
            << QByteArray("ab\r\ncdef\r\n") << w1250 << 10 << QPoint(8, 0) << QPoint(1, 1) << u"\nc"_qs;
        QTest::newRow("down below the text takes the rest")
            << QByteArray("ab\r\ncd\r\n") << w1250 << 10 << QPoint(1, 0) << QPoint(0, 8) << u"b\ncd"_qs;
        QTest::newRow("a click selects nothing") << QByteArray("ab\r\n") << w1250 << 10 << QPoint(1, 0)
                                                 << QPoint(1, 0) << QString();
    }

    void selectByMouse()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, encoding);
        QFETCH(int, columns);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QString, selected);
        auto memo = makeMemo(columns);
        memo->setText(text.toStdString(), Encoding(encoding));
        drag(*memo, cellPoint(*memo, from.y(), from.x()), cellPoint(*memo, to.y(), to.x()));
        QCOMPARE(memo->hasSelection(), !selected.isEmpty());
        QCOMPARE(memo->selectedText(), selected);

        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        memo->setFocus();
        QTest::keySequence(memo.get(), QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), selected.isEmpty() ? QStringLiteral("before") : selected);
    }

    void shiftClickExtendsAndSelectAll()
    {
        auto memo = makeMemo(10);
        memo->setText("abcdef\r\nghij\r\n", Encoding::Windows1250);
        drag(*memo, cellPoint(*memo, 0, 1), cellPoint(*memo, 0, 3));
        QCOMPARE(memo->selectedText(), QStringLiteral("bc"));
        const QPoint further = cellPoint(*memo, 1, 2);
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, Qt::ShiftModifier, further);
        QCOMPARE(memo->selectedText(), QStringLiteral("bcdef\ngh"));
        // A plain click starts again.
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, further);
        QVERIFY(!memo->hasSelection());

        memo->setFocus();
        QTest::keySequence(memo.get(), QKeySequence::SelectAll);
        QCOMPARE(memo->selectedText(), memo->displayText());
        QCOMPARE(memo->selectedText(), QStringLiteral("abcdef\nghij"));

        // New content drops the selection and starts at the top.
        memo->setText(std::string(), Encoding::Windows1250);
        QVERIFY(!memo->hasSelection());
    }

    void contextMenu()
    {
        auto memo = makeMemo(10);
        memo->setText("abc\r\n", Encoding::Windows1250);
        {
            const std::unique_ptr<QMenu> menu(memo->createContextMenu(nullptr));
            const QList<QAction*> actions = menu->actions();
            QCOMPARE(actions.size(), 2);
            QCOMPARE(actions[0]->text(), QStringLiteral("Másolás"));
            QCOMPARE(actions[1]->text(), QStringLiteral("Az összes kijelölése"));
            QVERIFY(!actions[0]->isEnabled());  // nothing selected yet
            QVERIFY(actions[1]->isEnabled());
            actions[1]->trigger();
            QCOMPARE(memo->selectedText(), QStringLiteral("abc"));
        }
        const std::unique_ptr<QMenu> menu(memo->createContextMenu(nullptr));
        QVERIFY(menu->actions()[0]->isEnabled());
        QGuiApplication::clipboard()->clear();
        menu->actions()[0]->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("abc"));
        memo->clearText();
        QVERIFY(!memo->hasSelection());
        const std::unique_ptr<QMenu> empty(memo->createContextMenu(nullptr));
        QVERIFY(!empty->actions()[1]->isEnabled());
    }

    void keysScroll_data()
    {
        QTest::addColumn<QList<QKeyCombination>>("keys");
        QTest::addColumn<QString>("expect");  // a line number, "page", "end" or "end-page"
        using K = QKeyCombination;
        QTest::newRow("down") << QList<K> {K(Qt::Key_Down)} << "1";
        QTest::newRow("down twice, up") << QList<K> {K(Qt::Key_Down), K(Qt::Key_Down), K(Qt::Key_Up)} << "1";
        QTest::newRow("up at the top") << QList<K> {K(Qt::Key_Up)} << "0";
        QTest::newRow("page down") << QList<K> {K(Qt::Key_PageDown)} << "page";
        QTest::newRow("page down, page up") << QList<K> {K(Qt::Key_PageDown), K(Qt::Key_PageUp)} << "0";
        QTest::newRow("ctrl+end") << QList<K> {K(Qt::ControlModifier, Qt::Key_End)} << "end";
        QTest::newRow("ctrl+end, down stays") << QList<K> {K(Qt::ControlModifier, Qt::Key_End), K(Qt::Key_Down)}
                                              << "end";
        QTest::newRow("ctrl+end, page up")
            << QList<K> {K(Qt::ControlModifier, Qt::Key_End), K(Qt::Key_PageUp)} << "end-page";
        QTest::newRow("ctrl+end, ctrl+home")
            << QList<K> {K(Qt::ControlModifier, Qt::Key_End), K(Qt::ControlModifier, Qt::Key_Home)} << "0";
        QTest::newRow("letters do nothing") << QList<K> {K(Qt::Key_X), K(Qt::Key_Space)} << "0";
    }

    void keysScroll()
    {
        QFETCH(QList<QKeyCombination>, keys);
        QFETCH(QString, expect);
        const int lines = 10;
        auto memo = makeMemo(20, lines);
        std::string text;
        for (int i = 0; i < 1000; ++i)
            text += "row " + std::to_string(i) + "\r\n";
        memo->setText(text, Encoding::Windows1250);
        QScrollBar* bar = memo->verticalScrollBar();
        QCOMPARE(bar->pageStep(), lines);
        QCOMPARE(bar->maximum(), 1000 - lines);
        memo->setFocus();
        for (const QKeyCombination& k : keys)
            QTest::keyClick(memo.get(), k.key(), k.keyboardModifiers());
        const int want = expect == "page" ? lines
                       : expect == "end" ? 1000 - lines
                       : expect == "end-page" ? 1000 - 2 * lines
                                              : expect.toInt();
        QCOMPARE(bar->value(), want);
        QCOMPARE(int(memo->firstVisibleLine()), want);
        QCOMPARE(memo->text(), text);
        if (expect == "end")  // the last row sits on the bottom line of the box
            QCOMPARE(memo->screenLine(memo->firstVisibleLine() + lines - 1), QStringLiteral("row 999"));
    }

    void tabLeavesTheBox()
    {
        QWidget window;
        auto* memo = new Memo(&window);
        auto* next = new QLineEdit(&window);
        next->move(0, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window) || QTest::qWaitForWindowExposed(&window));
        memo->setFocus();
        QTest::keyClick(memo, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }

    void wheelScrolls()
    {
        auto memo = makeMemo(20, 10);
        std::string text;
        for (int i = 0; i < 100; ++i)
            text += "row " + std::to_string(i) + "\r\n";
        memo->setText(text, Encoding::Windows1250);
        QScrollBar* bar = memo->verticalScrollBar();
        auto turn = [&memo](int delta) {
            const QPointF at(20, 20);
            QWheelEvent wheel(at, memo->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(memo->viewport(), &wheel);
        };
        const int notch = QApplication::wheelScrollLines();
        turn(-120);
        QCOMPARE(bar->value(), notch);
        // Two half notches make one.
        turn(-60);
        QCOMPARE(bar->value(), notch + notch / 2);
        turn(-60);
        QCOMPARE(bar->value(), 2 * notch);
        for (int i = 0; i < 100; ++i)
            turn(-120);
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(memo->screenLine(memo->firstVisibleLine() + 9), QStringLiteral("row 99"));
        turn(120);
        QCOMPARE(bar->value(), bar->maximum() - notch);
        for (int i = 0; i < 100; ++i)
            turn(120);
        QCOMPARE(bar->value(), 0);
    }

    // One row of 10 million characters: scrolled to its end, the box shows its last characters.
    void hugeRow_data()
    {
        QTest::addColumn<bool>("utf8");
        QTest::newRow("UTF-8, one to four bytes a character") << true;
        QTest::newRow("Windows-1250") << false;
    }

    void hugeRow()
    {
        QFETCH(bool, utf8);
        const std::size_t n = 10'000'000;
        std::string text;
        if (utf8) {
            std::string unit;
            for (char32_t c : kPattern)
                unit += utf8Of(c);
            text.reserve(n / kPatternSize * unit.size() + 64);
            for (std::size_t i = 0; i + kPatternSize <= n; i += kPatternSize)
                text += unit;
            for (std::size_t i = n / kPatternSize * kPatternSize; i < n; ++i)
                text += utf8Of(kPattern[i % kPatternSize]);
        } else {
            text.reserve(n + 2);
            for (std::size_t i = 0; i < n; ++i)
                text += char('a' + i % 26);
        }
        text += "\r\n";
        auto slice = [utf8](std::size_t first, std::size_t count) {
            if (utf8)
                return expectedSlice(first, count);
            QString s;
            for (std::size_t i = first; i < first + count; ++i)
                s += QChar(char16_t(u'a' + i % 26));
            return s;
        };

        const int columns = 77;
        auto memo = makeMemo(columns, 10);
        memo->setText(std::move(text), utf8 ? Encoding::Utf8 : Encoding::Windows1250);
        const std::size_t lines = (n + columns - 1) / columns;
        QCOMPARE(memo->visualLineCount(), lines);
        memo->setFocus();
        QTest::keyClick(memo.get(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(memo->firstVisibleLine(), lines - 10);
        const std::size_t lastFirst = (lines - 1) * columns;
        QCOMPARE(memo->screenLine(lines - 1), slice(lastFirst, n - lastFirst));
        QCOMPARE(memo->screenLine(lines - 2), slice(lastFirst - columns, columns));
        // Lines here and there, in no particular order, each from the right place.
        for (std::size_t line : {std::size_t(0), lines / 2, std::size_t(53), lines / 3 + 1, lines - 3}) {
            QCOMPARE(memo->screenLine(line), slice(line * columns, columns));
        }
        // Selecting the last screen line copies exactly what it shows.
        drag(*memo, cellPoint(*memo, 9, 0), cellPoint(*memo, 9, columns));
        QCOMPARE(memo->selectedText(), slice(lastFirst, n - lastFirst));
    }

    // Thousands of rows of every length, many blocks of the row index: each screen line shows
    // the right characters at the width the box was filled at and after a resize, and a copy
    // of everything gives every row.
    void manyRows_data()
    {
        QTest::addColumn<bool>("utf8");
        QTest::newRow("Windows-1250") << false;
        QTest::newRow("UTF-8") << true;
    }

    void manyRows()
    {
        QFETCH(bool, utf8);
        std::string text;
        QStringList rows;
        for (int i = 0; i < 3000; ++i) {
            const int length = i % 97 == 0 ? 5000 + i : (i * 37) % 150;
            QString row;
            for (int k = 0; k < length; ++k)
                row += k % 7 == 3 ? QChar(u'\u0151') : QChar(char16_t(u'a' + (i + k) % 26));
            rows << row;
            if (utf8) {
                text += row.toUtf8().toStdString();
            } else {
                for (const QChar c : row)
                    text += c == QChar(u'\u0151') ? '\xF5' : char(c.unicode());
            }
            text += "\r\n";
        }
        auto expectedLines = [&rows](int columns) {
            QStringList lines;
            for (const QString& row : rows) {
                if (row.isEmpty())
                    lines << QString();
                for (qsizetype at = 0; at < row.size(); at += columns)
                    lines << row.mid(at, columns);
            }
            return lines;
        };
        auto memo = makeMemo(61, 10);
        memo->setText(text, utf8 ? Encoding::Utf8 : Encoding::Windows1250);
        QCOMPARE(screenLines(*memo), expectedLines(61));
        memo->resize(widthFor(*memo, 23), memo->height());
        QCOMPARE(memo->columns(), 23);
        QCOMPARE(screenLines(*memo), expectedLines(23));
        // Scrolled far down, the row at the top stays there across a re-wrap.
        int line = 0;
        for (int i = 0; i < 2001; ++i)
            line += std::max<int>(1, static_cast<int>((rows[i].size() + 22) / 23));
        memo->verticalScrollBar()->setValue(line);
        QCOMPARE(memo->screenLine(memo->firstVisibleLine()), rows[2001].left(23));
        memo->resize(widthFor(*memo, 80), memo->height());
        QCOMPARE(memo->screenLine(memo->firstVisibleLine()), rows[2001].left(80));
        memo->selectAll();
        QCOMPARE(memo->selectedText(), rows.join(u'\n'));
    }

    // A row too large for Qt's own decoder in one piece (it gives nothing from 2^29 bytes on)
    // is copied whole, in both character sets.
    void copyHugeRow_data()
    {
        QTest::addColumn<bool>("utf8");
        QTest::newRow("Windows-1250") << false;
        QTest::newRow("UTF-8") << true;
    }

    void copyHugeRow()
    {
        QFETCH(bool, utf8);
        const std::size_t n = (std::size_t {1} << 29) + 5;
        std::string text(n, 'a');
        // Accented letters at the start, at the end and across the pieces the decoder gets.
        const std::string o = utf8 ? "\xC5\x91" : "\xF5";
        text.replace(0, o.size(), o);
        text.replace(szf::kDecodePiece - 1, o.size(), o);
        text.replace(n - o.size(), o.size(), o);
        text += "\r\n";
        auto memo = makeMemo(40, 4);
        memo->setText(std::move(text), utf8 ? Encoding::Utf8 : Encoding::Windows1250);
        memo->selectAll();
        memo->copy();
        const QString copied = QGuiApplication::clipboard()->text();
        const qsizetype chars = static_cast<qsizetype>(utf8 ? n - 3 : n);
        QCOMPARE(copied.size(), chars);
        QCOMPARE(copied.front(), QChar(u'\u0151'));
        QCOMPARE(copied.back(), QChar(u'\u0151'));
        // (In UTF-8 the first letter took two bytes.)
        const qsizetype across = qsizetype(szf::kDecodePiece) - (utf8 ? 2 : 1);
        QCOMPARE(copied[across], QChar(u'\u0151'));
        QCOMPARE(copied[across - 1], QChar(u'a'));
        QCOMPARE(copied[across + 1], QChar(u'a'));
        QCOMPARE(copied[chars / 2], QChar(u'a'));
        QGuiApplication::clipboard()->clear();
    }

    void emptyBox()
    {
        auto memo = makeMemo(10);
        QSignalSpy changed(memo.get(), &Memo::changed);
        QCOMPARE(memo->visualLineCount(), std::size_t(0));
        QCOMPARE(memo->displayText(), QString());
        QCOMPARE(memo->screenLine(0), QString());
        QCOMPARE(memo->verticalScrollBar()->maximum(), 0);
        memo->setFocus();
        QTest::keyClick(memo.get(), Qt::Key_PageDown);
        QTest::keyClick(memo.get(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(memo->verticalScrollBar()->value(), 0);
        QTest::keySequence(memo.get(), QKeySequence::SelectAll);
        QVERIFY(!memo->hasSelection());
        drag(*memo, cellPoint(*memo, 0, 0), cellPoint(*memo, 3, 5));
        QVERIFY(!memo->hasSelection());

        // Emptying an empty box is no change; filling it, even with nothing, is one.
        memo->clearText();
        QCOMPARE(changed.count(), 0);
        memo->setText(std::string(), Encoding::Windows1250);
        QCOMPARE(changed.count(), 1);
        memo->setText("x\r\n", Encoding::Windows1250);
        QCOMPARE(changed.count(), 2);
        memo->clearText();
        QCOMPARE(changed.count(), 3);
        QCOMPARE(memo->visualLineCount(), std::size_t(0));
        QVERIFY(memo->text().empty());
    }

    void resizeRewraps()
    {
        auto memo = makeMemo(5);
        memo->setText("abcdefghij\r\nxy\r\n", Encoding::Windows1250);
        QCOMPARE(screenLines(*memo), (QStringList {"abcde", "fghij", "xy"}));
        memo->resize(widthFor(*memo, 3), memo->height());
        QCOMPARE(memo->columns(), 3);
        QCOMPARE(screenLines(*memo), (QStringList {"abc", "def", "ghi", "j", "xy"}));
        memo->resize(widthFor(*memo, 40), memo->height());
        QCOMPARE(screenLines(*memo), (QStringList {"abcdefghij", "xy"}));
        // A bigger font makes the cells wider: fewer of them fit.
        const int width = memo->width();
        memo->setFont(boxFont(26));
        QCOMPARE(memo->columns(), (memo->viewport()->width() - 2 * Memo::kMargin) / cellWidthOf(boxFont(26)));
        QVERIFY(memo->columns() < 40);
        QCOMPARE(memo->width(), width);
        QCOMPARE(memo->visualLineCount(), std::size_t(memo->columns() >= 10 ? 2 : 3));
    }

    void rewrapKeepsTheTopRow()
    {
        auto memo = makeMemo(10, 4);
        std::string text;
        for (int i = 0; i < 50; ++i)
            text += "row " + std::to_string(i) + " " + std::string(20, char('a' + i % 26)) + "\r\n";
        memo->setText(text, Encoding::Windows1250);
        memo->verticalScrollBar()->setValue(30);  // screen line 30: row 10, first line
        QVERIFY(memo->screenLine(memo->firstVisibleLine()).startsWith(QStringLiteral("row 10 ")));
        memo->resize(widthFor(*memo, 40), memo->height());
        QVERIFY(memo->screenLine(memo->firstVisibleLine()).startsWith(QStringLiteral("row 10 ")));
    }

    // What reaches the screen: each character in its own cell, hyphens under their letters,
    // the selection in the palette's highlight. A byte-order mark takes no cell and is not
    // copied, but stays in the bytes.
    void painting_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("encoding");
        QTest::newRow("windows-1250") << "M M\r\n- -\r\n"_qba << int(Encoding::Windows1250);
        QTest::newRow("utf-8") << "M M\r\n- -\r\n"_qba << int(Encoding::Utf8);
        QTest::newRow("utf-8 with byte-order mark") << "\xEF\xBB\xBFM M\r\n- -\r\n"_qba << int(Encoding::Utf8);
    }

    void painting()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, encoding);
        auto memo = makeMemo(10, 4);
        memo->setText(bytes.toStdString(), Encoding(encoding));
        QCOMPARE(memo->text(), bytes.toStdString());
        QCOMPARE(screenLines(*memo), (QStringList {"M M", "- -"}));
        QCOMPARE(memo->displayText(), QStringLiteral("M M\n- -"));
        const QColor base = memo->palette().color(QPalette::Base);
        const QSize cell = memo->cellSize();
        const QImage shot = memo->viewport()->grab().toImage();
        auto inked = [&](int line, int column) {
            for (int y = line * cell.height(); y < (line + 1) * cell.height(); ++y)
                for (int x = column * cell.width(); x < (column + 1) * cell.width(); ++x)
                    if (shot.pixelColor(Memo::kMargin + x, Memo::kMargin + y) != base)
                        return true;
            return false;
        };
        for (int column = 0; column < 4; ++column) {
            const bool letter = column == 0 || column == 2;
            QCOMPARE(inked(0, column), letter);
            QCOMPARE(inked(1, column), letter);
        }

        drag(*memo, cellPoint(*memo, 0, 1), cellPoint(*memo, 0, 3));
        const QImage selected = memo->viewport()->grab().toImage();
        const QColor highlight = memo->palette().color(QPalette::Highlight);
        auto topLeft = [&](int line, int column) {
            return selected.pixelColor(Memo::kMargin + column * cell.width(), Memo::kMargin + line * cell.height());
        };
        QCOMPARE(topLeft(0, 0), base);
        QCOMPARE(topLeft(0, 1), highlight);
        QCOMPARE(topLeft(0, 2), highlight);
        QCOMPARE(topLeft(0, 3), base);
        QCOMPARE(topLeft(1, 1), base);
        QCOMPARE(memo->selectedText(), QStringLiteral(" M"));
        memo->selectAll();
        QCOMPARE(memo->selectedText(), QStringLiteral("M M\n- -"));
    }

    // With the keyboard focus the box draws the style's focus frame round its text, and takes
    // it away with the focus; the cells stay as they were.
    void focusFrame()
    {
        QWidget window;
        auto* other = new QLineEdit(&window);
        auto* memo = new Memo(&window);
        memo->setFont(boxFont());
        memo->setGeometry(0, 30, 200, 100);
        window.resize(200, 130);
        memo->setText("M M\r\n- -\r\n", Encoding::Windows1250);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        QVERIFY(!memo->hasFocus());
        const QImage without = memo->viewport()->grab().toImage();
        // Tab, as a user moves the focus with the keyboard.
        QTest::keyClick(other, Qt::Key_Tab);
        QVERIFY(memo->hasFocus());
        const QImage with = memo->viewport()->grab().toImage();
        const QRect inner = with.rect().adjusted(Memo::kMargin, Memo::kMargin, -Memo::kMargin, -Memo::kMargin);
        int frameChanged = 0;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x) {
                const bool differs = with.pixelColor(x, y) != without.pixelColor(x, y);
                if (inner.contains(x, y))
                    QVERIFY2(!differs, qPrintable(QStringLiteral("cell pixel %1,%2 changed").arg(x).arg(y)));
                else
                    frameChanged += differs;
            }
        // At least one side's worth of the edge is drawn.
        QVERIFY2(frameChanged >= with.width(), qPrintable(QString::number(frameChanged)));
        QTest::keyClick(memo, Qt::Key_Tab, Qt::ShiftModifier);
        QVERIFY(other->hasFocus());
        QCOMPARE(memo->viewport()->grab().toImage(), without);
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    szf::Application app(argc, argv);
    MemoTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "memo_test.moc"
