// The main window's text box on its own: how rows wrap on its grid, what a click, a drag or
// the keys select and copy, how it scrolls, what assistive technology reads of it, and that a
// huge row shows the right characters.

#include "ui/shell/application.h"
#include "platform/encoding.h"
#include "paper/display_text.h"
#include "ui/memo.h"

#include <QAccessible>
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

// The size is in pixels, so the cell size does not change with the screen's resolution.
QFont boxFont(int pixels = 13)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixels);
    return font;
}

// The font has a fixed pitch, so the advance of one letter is the width of every cell. The
// expected widths below are built on it.
int cellWidthOf(const QFont& font)
{
    return QFontMetrics(font).horizontalAdvance(QLatin1Char('M'));
}

// Outer width of a box whose grid is `columns` cells wide, beside its scroll bar if it shows.
int widthFor(const Memo& memo, int columns)
{
    // The bar is counted only when there is something to scroll. On an empty box the result leaves
    // no room for it, so a test that fills the box and needs an exact column count asks again
    // afterwards, as manyRows() does.
    const QScrollBar* bar = memo.verticalScrollBar();
    return columns * cellWidthOf(memo.font()) + 2 * Memo::kMargin + 2 * memo.frameWidth() +
           (bar->maximum() > 0 ? bar->sizeHint().width() : 0);
}

// A shown box `columns` cells wide and `lines` screen lines high.
std::unique_ptr<Memo> makeMemo(int columns, int lines = 10)
{
    // The font goes in first, because both the width and the line height are measured from it. The
    // box is still empty here, so its width is worked out without a scroll bar.
    auto memo = std::make_unique<Memo>();
    memo->setFont(boxFont());
    const int lineHeight = QFontMetrics(memo->font()).lineSpacing();
    memo->resize(widthFor(*memo, columns), lines * lineHeight + 2 * Memo::kMargin + 2 * memo->frameWidth());
    memo->show();
    // A warning and not QVERIFY: that macro returns without a value, which a function that returns
    // a box cannot do.
    if (!QTest::qWaitForWindowExposed(memo.get()))
        qWarning("box not exposed");
    return memo;
}

// Reads all screen lines of the text by number, also those scrolled out of view.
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

// Press, move and release, with the same modifiers throughout. The points are in viewport
// coordinates, and the selection stays in the box for the caller to check.
void drag(Memo& memo, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mousePress(memo.viewport(), Qt::LeftButton, modifiers, from);
    QTest::mouseMove(memo.viewport(), to);
    // QTest's move carries no button; send one that does, as a real drag would.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), memo.viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, modifiers);
    // Delivered at once, so the selection has reached `to` before the button is released.
    QApplication::sendEvent(memo.viewport(), &move);
    QTest::mouseRelease(memo.viewport(), Qt::LeftButton, modifiers, to);
}

// Character i of a long generated row: ASCII, two-byte and four-byte UTF-8 in turn.
const char32_t kPattern[] = {U'a', U'ő', U'b', U'😀', U'c', U'Ű', U'7'};
// Seven characters take 12 bytes in UTF-8 (1, 2, 1, 4, 1, 2, 1) and 8 units in UTF-16, so
// character, byte and unit positions drift apart along the row.
constexpr std::size_t kPatternSize = std::size(kPattern);

// By way of a QString, so a character beyond the basic plane comes out as one four-byte sequence:
// U'ő' gives C5 91, U'😀' gives F0 9F 98 80.
std::string utf8Of(char32_t c)
{
    return QString::fromUcs4(&c, 1).toStdString();
}

// `first` and `count` are in characters, not UTF-16 units: a slice of two from 3 is "😀c", three
// units long.
QString expectedSlice(std::size_t first, std::size_t count)
{
    QString out;
    for (std::size_t i = first; i < first + count; ++i)
        out += QString::fromUcs4(&kPattern[i % kPatternSize], 1);
    return out;
}

// The rows as the box shows them, broken into screen lines of at most `columns` characters after
// the last blank that fits, each with the offset it starts at; a row's last line keeps the line
// end after it.
struct ShownLine {
    // In UTF-16 units from the start of the whole text, the line ends before it counted.
    int start;
    QString text;
};
// A second reckoning of the wrap, to hold the box's answers against. It covers unpaired rows only,
// and knows neither tabs nor a run of blanks across the edge, so rows given to it must keep clear
// of both.
QList<ShownLine> shownLines(const QString& shown, int columns)
{
    QList<ShownLine> out;
    // Offset of the current row's first unit in the whole text.
    int at = 0;
    const QStringList rows = shown.split(u'\n');
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QString& row = rows[r];
        const QString end = r + 1 < rows.size() ? QStringLiteral("\n") : QString();
        qsizetype i = 0;
        // The body runs once even for an empty row, which so gives one line holding just its line
        // end.
        do {
            // `columns` cells, or back to just after the last blank among them (past the
            // first cell) when a word would be cut and a blank does not follow them.
            qsizetype j = i;
            qsizetype afterBlank = -1;
            // A surrogate pair takes one cell but two units, so cells and `j` are counted apart.
            for (int cells = 0; cells < columns && j < row.size(); ++cells) {
                // A blank in the first cell is passed over: a break after it would leave a line
                // with nothing but that blank.
                if (cells > 0 && row[j] == u' ')
                    afterBlank = j + 1;
                j += row[j].isHighSurrogate() ? 2 : 1;
            }
            // "ab cd ef" at four cells: `j` stops at 4, on the 'd', and the last blank was at 2,
            // so the line goes back to 3 and is "ab ". In "abc defg" at three cells a blank
            // follows the edge, so "abc" stays whole. `afterBlank` is -1 or at least 2, so the
            // test against 0 only asks whether there was one.
            if (j < row.size() && row[j] != u' ' && afterBlank > 0)
                j = afterBlank;
            QString text = row.mid(i, j - i);
            if (j >= row.size())
                text += end;
            out.push_back({at + int(i), text});
            i = j;
        } while (i < row.size());
        // One more for the '\n' that split() took out.
        at += int(row.size()) + 1;
    }
    return out;
}

// Runs of like characters within a row: letters and digits, blanks, other signs; a line end
// is a run of its own.
QList<ShownLine> shownWords(const QString& shown)
{
    // Both halves of a surrogate pair count as "other signs", being neither letter nor space on
    // their own, so a run does not split a pair.
    const auto kind = [](QChar c) { return c == u'\n' ? 3 : c.isLetterOrNumber() ? 0 : c.isSpace() ? 1 : 2; };
    QList<ShownLine> out;
    for (qsizetype i = 0; i < shown.size();) {
        qsizetype j = i + 1;
        // A line end is not extended, so two in a row stay two runs. "ab, c\n" gives "ab", ",", "
        // ", "c" and "\n".
        if (shown[i] != u'\n')
            while (j < shown.size() && kind(shown[j]) == kind(shown[i]))
                ++j;
        out.push_back({int(i), shown.mid(i, j - i)});
        i = j;
    }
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
        QTest::addColumn<bool>("paired");

        const int w1250 = int(Encoding::Windows1250);
        const int utf8 = int(Encoding::Utf8);
        // The rows of the formatted view: a text row, then its underline row.
        const auto pairs = [&](const char* name, const QByteArray& text, int encoding, int columns,
                               const QStringList& lines) {
            QTest::newRow(name) << text << encoding << columns << lines << true;
        };
        // A line end alone is one empty row and takes a screen line. A box with no text at all has
        // none, as emptyBox() checks.
        QTest::newRow("one empty row") << QByteArray("\r\n") << w1250 << 5 << QStringList {""} << false;
        QTest::newRow("row as wide as the box") << QByteArray("abcde\r\n") << w1250 << 5 << QStringList {"abcde"} << false;
        QTest::newRow("one character over") << QByteArray("abcdef\r\n") << w1250 << 5
                                            << QStringList {"abcde", "f"} << false;
        QTest::newRow("two full lines and a short row")
            << QByteArray("abcdefghij\r\nxy\r\n") << w1250 << 5 << QStringList {"abcde", "fghij", "xy"} << false;
        QTest::newRow("one column") << QByteArray("ab\r\n\r\ncd\r\n") << w1250 << 1
                                    << QStringList {"a", "b", "", "c", "d"} << false;
        // Four cells would take "ab c" and cut the word, so the line goes back to the blank: "ab
        // ". The blank stays at the end of the line it closes.
        QTest::newRow("a break after the last blank that fits")
            << QByteArray("ab cd ef\r\n") << w1250 << 4 << QStringList {"ab ", "cd ", "ef"} << false;
        // "abc" is followed by a blank and so is not cut, but that blank has no cell left and
        // opens the next line. " defg" has no other blank to go back to, so it is cut at the edge:
        // " de".
        QTest::newRow("a blank just past the edge ends a word that fits")
            << QByteArray("abc defg hi\r\n") << w1250 << 3 << QStringList {"abc", " de", "fg ", "hi"} << false;
        // The first four cells, "a bc", go back to "a ". The next four, "bcde", hold no blank, so
        // the word is cut at the edge.
        QTest::newRow("a word longer than a line is cut")
            << QByteArray("a bcdefgh\r\n") << w1250 << 4 << QStringList {"a ", "bcde", "fgh"} << false;
        QTest::newRow("tabs are blanks") << QByteArray("ab\tcd ef\r\n") << w1250 << 4
                                         << QStringList {"ab\t", "cd ", "ef"} << false;
        // Wrapped at the text row's breaks, the hyphens stay under their letters piece by piece.
        pairs("text row and its underline, piece under piece", "Alma fa kert\r\n---- --\r\n", w1250, 6,
              {"Alma ", "---- ", "fa ", "--", "kert", ""});
        // The text breaks at 4 and 10, and the underline row is cut at the same places, not by its
        // own blanks: 4 blanks, 6 blanks, then the 5 hyphens under "harom".
        pairs("an underline piece of blanks", "egy ketto harom\r\n          -----\r\n", w1250, 7,
              {"egy ", "    ", "ketto ", "      ", "harom", "-----"});
        // The span is 15 cells wide and cannot fit on a line of 6, so it breaks at the blanks
        // between its letters, at 6 and 12. The 13 hyphens fall into pieces of 6, 6 and 1.
        pairs("spaced span", "h a t á r i d ő\r\n-------------\r\n", utf8, 6,
              {u"h a t "_qs, "------", u"á r i "_qs, "------", u"d ő"_qs, "-"});
        // Twelve cells would end inside "r i t k a", at a blank between two of its letters. The
        // word is 9 cells and fits a line of its own, so the break goes back to the gap before it,
        // at 4.
        pairs("a spaced word that fits moves down whole", "Ez  r i t k a   s z o\r\n    ---------\r\n", w1250, 12,
              {"Ez  ", "    ", "r i t k a   ", "---------", "s z o", ""});
        // Ten cells would take "egy ketto " and leave the second blank to open the next line. The
        // break goes back before "ketto" instead, which then keeps both blanks.
        QTest::newRow("a run of blanks is not carried to the next line")
            << QByteArray("egy ketto  harom\r\n") << w1250 << 10 << QStringList {"egy ", "ketto  ", "harom"} << false;
        pairs("UTF-8", "határidő kész\r\n--------\r\n", utf8, 9, {u"határidő "_qs, "--------", u"kész"_qs, ""});
        // With no blank in the text the cuts are at 4 and 8, and the underline's own leading
        // blanks do not move them. It has 8 cells, so its third piece is empty.
        pairs("a long word cut at the edge under its letters", "abcdefghij\r\n  ------\r\n", w1250, 4,
              {"abcd", "  --", "efgh", "----", "ij", ""});
        // The pair goes on until the longer of its rows has ended: the text is used up after its
        // first piece and gives an empty line above the last three hyphens.
        pairs("an underline reaching past its text row", "ab\r\n--------\r\n", w1250, 5,
              {"ab", "-----", "", "---"});
        // The last row has no partner, so its pieces follow each other with no underline lines
        // between them.
        pairs("a text row without its underline row", "ab cd\r\n", w1250, 3, {"ab ", "cd"});
        pairs("rows that fit stay as they are", "Alma\r\n----\r\nfa\r\n  \r\n", w1250, 8,
              {"Alma", "----", "fa", "  "});
        QTest::newRow("Windows-1250 accented letters")
            << QByteArray("\xE1rv\xEDzt\xFBr\xF5\r\n") << w1250 << 4
            << QStringList {u"árví"_qs, u"ztűr"_qs, u"ő"_qs} << false;
        // The literal is split before the 'b' because a hex escape takes in all hex digits that
        // follow, and 'b' is one.
        QTest::newRow("UTF-8, a four-byte character takes one cell")
            << QByteArray("a\xF0\x9F\x98\x80" "b\xC5\x91\r\n") << utf8 << 2
            << QStringList {u"a😀"_qs, u"bő"_qs} << false;
        // The length is given, since the constructor would otherwise stop at the NUL: 'a', NUL,
        // 'b', CR and LF make 5.
        QTest::newRow("NUL shown as its placeholder")
            << QByteArray("a\0b\r\n", 5) << w1250 << 2 << QStringList {u"a\u2400"_qs, u"b"_qs} << false;
        QTest::newRow("last row without its line end")
            << QByteArray("ab\r\ncd") << w1250 << 5 << QStringList {"ab", "cd"} << false;
        QTest::newRow("a row ended by LF alone") << QByteArray("ab\ncd\r\n") << w1250 << 5
                                                 << QStringList {"ab", "cd"} << false;
    }

    void layout()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, encoding);
        QFETCH(int, columns);
        QFETCH(QStringList, lines);
        QFETCH(bool, paired);
        auto memo = makeMemo(columns);
        QCOMPARE(memo->columns(), columns);
        // Set before the text here, and after it in other tests: the layout has to come out right
        // in either order.
        memo->setPaired(paired);
        memo->setText(text.toStdString(), Encoding(encoding));
        QCOMPARE(memo->visualLineCount(), std::size_t(lines.size()));
        QCOMPARE(screenLines(*memo), lines);
        // One past the last screen line gives an empty string.
        QCOMPARE(memo->screenLine(lines.size()), QString());
        // The whole text as shown: rows joined, however they wrap.
        std::string_view shown(text.constData(), std::size_t(text.size()));
        // The line end that closes the last row is not part of the shown text, so exactly one is
        // taken off: "ab\r\n\r\ncd\r\n" is expected as "ab\n\ncd".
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
        // From cell 2 of the first row to cell 3 of the second: the rest of "árvíztűrő", the line
        // end as one '\n', then "tük".
        QTest::newRow("across two rows, Windows-1250")
            << accented << w1250 << 20 << QPoint(2, 0) << QPoint(3, 1) << u"víztűrő\ntük"_qs;
        // The same two points in the other order select the same text.
        QTest::newRow("dragged backwards") << accented << w1250 << 20 << QPoint(3, 1) << QPoint(2, 0)
                                           << u"víztűrő\ntük"_qs;
        QTest::newRow("four-byte UTF-8 character")
            << QByteArray("a\xF0\x9F\x98\x80" "b\r\n") << utf8 << 20 << QPoint(1, 0) << QPoint(2, 0) << u"😀"_qs;
        QTest::newRow("NUL copies as its placeholder")
            << QByteArray("a\0b\r\n", 5) << w1250 << 20 << QPoint(0, 0) << QPoint(3, 0) << u"a\u2400b"_qs;
        // The lines are "abcd", "efgh" and "ij", so the ends are characters 2 and 9. The wraps
        // between them add no line end to the copy.
        QTest::newRow("across wrapped lines of one row")
            << QByteArray("abcdefghij\r\n") << w1250 << 4 << QPoint(2, 0) << QPoint(1, 2) << u"cdefghi"_qs;
        // A press past the end of "ab" stands after its last letter, so the selection opens with
        // that row's line end.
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

        // Something known goes on the clipboard first, so that a copy with nothing selected can be
        // seen to leave it as it was.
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
        // The anchor of the drag stays at cell 1 of the first row and only the other end moves,
        // here to cell 2 of the second, so the selection grows across the line end.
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
            // The menu belongs to the caller, which has to delete it.
            const std::unique_ptr<QMenu> menu(memo->createContextMenu(nullptr));
            const QList<QAction*> actions = menu->actions();
            QCOMPARE(actions.size(), 2);
            QCOMPARE(actions[0]->text(), QStringLiteral("Másolás"));
            QCOMPARE(actions[1]->text(), QStringLiteral("Az összes kijelölése"));
            QVERIFY(!actions[0]->isEnabled());  // nothing selected yet
            QVERIFY(actions[1]->isEnabled());
            // Triggered directly, without showing the menu, so the test does not block in a popup.
            actions[1]->trigger();
            QCOMPARE(memo->selectedText(), QStringLiteral("abc"));
        }
        // A second menu, made now that there is a selection, to see its copy entry enabled.
        const std::unique_ptr<QMenu> menu(memo->createContextMenu(nullptr));
        QVERIFY(menu->actions()[0]->isEnabled());
        // Emptied first, so the text found afterwards can only come from this action.
        QGuiApplication::clipboard()->clear();
        menu->actions()[0]->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("abc"));
        memo->clearText();
        QVERIFY(!memo->hasSelection());
        // With the text gone there is nothing to select, so the second entry is disabled as well.
        const std::unique_ptr<QMenu> empty(memo->createContextMenu(nullptr));
        QVERIFY(!empty->actions()[1]->isEnabled());
    }

    void keysScroll_data()
    {
        QTest::addColumn<QList<QKeyCombination>>("keys");
        QTest::addColumn<QString>("expect");  // a line number, "page", "end" or "end-page"
        using K = QKeyCombination;
        // The caret moves; the view follows once it would leave it.
        const QList<K> tenDown(10, K(Qt::Key_Down));
        QTest::newRow("down stays in view") << QList<K> {K(Qt::Key_Down)} << "0";
        QTest::newRow("down below the bottom line") << tenDown << "1";
        QTest::newRow("down below, back up to the top") << tenDown + QList<K>(10, K(Qt::Key_Up)) << "0";
        QTest::newRow("down below, up stays") << tenDown + QList<K> {K(Qt::Key_Up)} << "1";
        QTest::newRow("up at the top") << QList<K> {K(Qt::Key_Up)} << "0";
        QTest::newRow("page down") << QList<K> {K(Qt::Key_PageDown)} << "page";
        QTest::newRow("page down, page up") << QList<K> {K(Qt::Key_PageDown), K(Qt::Key_PageUp)} << "0";
        QTest::newRow("ctrl+end") << QList<K> {K(Qt::ControlModifier, Qt::Key_End)} << "end";
        QTest::newRow("ctrl+end, down stays") << QList<K> {K(Qt::ControlModifier, Qt::Key_End), K(Qt::Key_Down)}
                                              << "end";
        // The end shows the lines from 990 on; a page up moves that by ten, to 980.
        QTest::newRow("ctrl+end, page up")
            << QList<K> {K(Qt::ControlModifier, Qt::Key_End), K(Qt::Key_PageUp)} << "end-page";
        QTest::newRow("ctrl+end, ctrl+home")
            << QList<K> {K(Qt::ControlModifier, Qt::Key_End), K(Qt::ControlModifier, Qt::Key_Home)} << "0";
        QTest::newRow("letters do nothing") << QList<K> {K(Qt::Key_X), K(Qt::Key_A)} << "0";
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
        // One page is what fits on the screen, and the last scroll position puts the last row on
        // the bottom line: 1000 rows less 10 is 990. This also shows that no row has wrapped.
        QCOMPARE(bar->pageStep(), lines);
        QCOMPARE(bar->maximum(), 1000 - lines);
        memo->setFocus();
        for (const QKeyCombination& k : keys)
            QTest::keyClick(memo.get(), k.key(), k.keyboardModifiers());
        // A name is turned into a line number from the sizes above; anything else is read as the
        // number itself.
        const int want = expect == "page" ? lines
                       : expect == "end" ? 1000 - lines
                       : expect == "end-page" ? 1000 - 2 * lines
                                              : expect.toInt();
        QCOMPARE(bar->value(), want);
        QCOMPARE(int(memo->firstVisibleLine()), want);
        // None of the keys may change the text, letters included.
        QCOMPARE(memo->text(), text);
        // The view starts at 990, so its tenth line is 999.
        if (expect == "end")  // the last row sits on the bottom line of the box
            QCOMPARE(memo->screenLine(memo->firstVisibleLine() + lines - 1), QStringLiteral("row 999"));
    }


    void keyboardSelection_data()
    {
        QTest::addColumn<QList<QKeyCombination>>("keys");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("caretLine");  // the screen line the caret is drawn on
        using K = QKeyCombination;
        const auto S = Qt::ShiftModifier;
        const auto C = Qt::ControlModifier;
        const K right(Qt::Key_Right);
        // The text: "alma körte" wraps after its blank at six cells, then "szilva".
        QTest::newRow("shift+right twice") << QList<K> {K(S, Qt::Key_Right), K(S, Qt::Key_Right)} << "al" << 0;
        QTest::newRow("shift+end ends at the screen line") << QList<K> {K(S, Qt::Key_End)} << "alma " << 0;
        QTest::newRow("end, shift+home") << QList<K> {K(Qt::Key_End), K(S, Qt::Key_Home)} << "alma " << 0;
        // The caret goes over 'k' in one step, with no extra stop at the wrap.
        QTest::newRow("end, shift+right goes on into the wrapped line")
            << QList<K> {K(Qt::Key_End), K(S, Qt::Key_Right)} << u"k"_qs << 1;
        // Right puts the caret at column 1. One line down, column 1 is after the 'k', at 6 in the
        // row, so characters 1 to 5 are taken.
        QTest::newRow("shift+down keeps the column") << QList<K> {right, K(S, Qt::Key_Down)} << u"lma k"_qs << 1;
        QTest::newRow("shift+down twice reaches the next row")
            << QList<K> {K(S, Qt::Key_Down), K(S, Qt::Key_Down)} << u"alma körte\n"_qs << 2;
        QTest::newRow("ctrl+shift+right takes the word and its blank")
            << QList<K> {K(S | C, Qt::Key_Right)} << "alma " << 1;
        // The first step stops at the start of "körte"; the second stops at the row's end and does
        // not take the line end.
        QTest::newRow("ctrl+right, ctrl+shift+right") << QList<K> {K(C, Qt::Key_Right), K(S | C, Qt::Key_Right)}
                                                      << u"körte"_qs << 1;
        QTest::newRow("ctrl+shift+end") << QList<K> {K(S | C, Qt::Key_End)} << u"alma körte\nszilva"_qs << 2;
        QTest::newRow("ctrl+end, shift+ctrl+left") << QList<K> {K(C, Qt::Key_End), K(S | C, Qt::Key_Left)}
                                                   << "szilva" << 2;
        QTest::newRow("ctrl+end, shift+left past the row's start")
            << QList<K> {K(C, Qt::Key_End)} + QList<K>(7, K(S, Qt::Key_Left)) << "\nszilva" << 1;
        // A page is longer than the three lines there are, so the caret goes to the end of the
        // text.
        QTest::newRow("shift+page down takes the rest") << QList<K> {K(S, Qt::Key_PageDown)}
                                                        << u"alma körte\nszilva"_qs << 2;
        QTest::newRow("ctrl+end, shift+ctrl+home")
            << QList<K> {K(C, Qt::Key_End), K(S | C, Qt::Key_Home)} << u"alma körte\nszilva"_qs << 0;
        QTest::newRow("right drops a selection") << QList<K> {K(S, Qt::Key_Right), right} << QString() << 0;
        QTest::newRow("shift+right, shift+left") << QList<K> {K(S, Qt::Key_Right), K(S, Qt::Key_Left)}
                                                 << QString() << 0;
        // Left has nowhere to go and must not move the anchor either: the next step selects from
        // the very start.
        QTest::newRow("left at the start stays") << QList<K> {K(Qt::Key_Left), K(S, Qt::Key_Right)} << "a" << 0;
        QTest::newRow("ctrl+a") << QList<K> {K(C, Qt::Key_A)} << u"alma körte\nszilva"_qs << 2;
    }

    void keyboardSelection()
    {
        QFETCH(QList<QKeyCombination>, keys);
        QFETCH(QString, selected);
        QFETCH(int, caretLine);
        auto memo = makeMemo(6, 10);
        memo->setText("alma k\xF6rte\r\nszilva\r\n", Encoding::Windows1250);
        // The caret lines in the table depend on this wrap, so it is checked first.
        QCOMPARE(screenLines(*memo), (QStringList {"alma ", u"körte"_qs, "szilva"}));
        memo->setFocus();
        for (const QKeyCombination& k : keys)
            QTest::keyClick(memo.get(), k.key(), k.keyboardModifiers());
        QCOMPARE(memo->selectedText(), selected);
        const QRect caret = memo->cellRect(memo->cursorPosition());
        // The rectangle is in viewport coordinates. The three lines fit without scrolling, so the
        // row of cells is also the number of the screen line.
        QCOMPARE((caret.y() - Memo::kMargin) / memo->cellSize().height(), caretLine);
        QCOMPARE(memo->text(), "alma k\xF6rte\r\nszilva\r\n"s);
    }

    // Up and Down go one screen line at a time through wrapped pieces and pairs, the column
    // kept where the line has it; Home and End go to the ends of that screen line.
    void upDownThroughPieces_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("paired");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("goal");  // the cell the caret starts at on the first line
        // Plain letters, so one byte is one character is one cell, and sizes of the byte array can
        // stand for widths.
        const QByteArray words = "egy ketto harom negy ot hat het nyolc kilenc tiz tizenegy tizenketto";
        // 27 characters 15 times over, 405 in all: several lines even at 60 columns.
        const QByteArray long400 = QByteArray("lorem ipsum dolor sit amet ").repeated(15);
        QTest::newRow("one row, many pieces") << words + "\r\n" << false << 12 << 3;
        QTest::newRow("one row, at the start") << words + "\r\n" << false << 12 << 0;
        QTest::newRow("a row between short ones") << "elso\r\n" + words + "\r\nharmadik\r\n" << false << 10 << 2;
        // The underline rows are empty, so below each piece of text there is an empty line where
        // the caret has to fall back to its start.
        QTest::newRow("pairs, empty underline rows")
            << "elso\r\n\r\n" + long400 + "\r\n\r\nharmadik\r\n\r\n" << true << 60 << 3;
        // The underline has three cells, so it ends within the first piece, and the goal cell 5
        // lies past its end.
        QTest::newRow("pairs, short underline row")
            << QByteArray("ab ") + words + "\r\n---\r\nvege\r\n\r\n" << true << 11 << 5;
        // One hyphen for each character, so each piece of text has an underline line just as long.
        QTest::newRow("pairs, underline to the end")
            << words + "\r\n" + QByteArray(words.size(), '-') + "\r\n" << true << 9 << 2;
        QTest::newRow("pairs, the last underline row short")
            << QByteArray("vege\r\n\r\n") + words + "\r\n---\r\n" << true << 12 << 2;
        // 36 characters without a blank are cut at every seventh cell, and goal 6 is the last cell
        // of such a line.
        QTest::newRow("a word longer than a line")
            << QByteArray("abcdefghijklmnopqrstuvwxyz0123456789 ab\r\nc\r\n") << false << 7
                                                   << 6;
    }

    void upDownThroughPieces()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, paired);
        QFETCH(int, columns);
        QFETCH(int, goal);
        auto memo = makeMemo(columns, 5);
        memo->setText(text.toStdString(), Encoding::Windows1250);
        // Pairing is switched on after the text was laid out, so the layout has to be made again.
        memo->setPaired(paired);
        const int lines = int(memo->visualLineCount());
        // More lines than the five on the screen, so that the view has to scroll along with the
        // caret.
        QVERIFY(lines > 5);
        memo->setFocus();
        // The first line has at least `goal` cells in each case, so these steps stay on it and set
        // the column that Up and Down keep.
        for (int i = 0; i < goal; ++i)
            QTest::keyClick(memo.get(), Qt::Key_Right);
        // The caret's rectangle counts from the top of the view, so the first visible line is
        // added to get the number within the whole text.
        const auto caretLine = [&] {
            const QRect caret = memo->cellRect(memo->cursorPosition());
            return int(memo->firstVisibleLine()) + (caret.y() - Memo::kMargin) / memo->cellSize().height();
        };
        // On line `line`: the caret there, at the goal cell or the line's end, and in view.
        const auto onLine = [&](int line, const QString& where) {
            QCOMPARE(caretLine(), line);
            // The caret's line as a half-open range of columns in its row. Its length is compared
            // with the shown line, which tells whether the caret is on the right piece.
            const auto [first, end] = memo->lineCells(memo->cursorPosition());
            QCOMPARE(qsizetype(end - first), memo->screenLine(std::size_t(line)).size());
            // A line shorter than the goal puts the caret at its end: with goal 3, on an empty
            // underline line it stands at `first`, and on the next long line it is at `first` + 3
            // again.
            QVERIFY2(memo->cursorPosition().column == first + std::min<std::size_t>(goal, end - first),
                     qPrintable(where + QStringLiteral(": column %1 on [%2, %3)")
                                            .arg(memo->cursorPosition().column).arg(first).arg(end)));
            QVERIFY(memo->viewport()->rect().contains(memo->cellRect(memo->cursorPosition())));
        };
        onLine(0, QStringLiteral("start"));
        // A failed check inside onLine() returns from the lambda only, so each loop asks whether
        // the test has failed, and so does the code after it.
        for (int line = 1; line < lines && !QTest::currentTestFailed(); ++line) {
            QTest::keyClick(memo.get(), Qt::Key_Down);
            onLine(line, QStringLiteral("down to %1").arg(line));
        }
        if (QTest::currentTestFailed())
            return;
        // Past the last line to the end of the text, and back up at the same cell.
        QTest::keyClick(memo.get(), Qt::Key_Down);
        // Down on the last line goes to the end of the text. The goal cell has to live through
        // this, as the way back up is checked at that cell and not at the column of the end.
        QCOMPARE(memo->cursorPosition(), memo->endPosition());
        QCOMPARE(caretLine(), lines - 1);
        for (int line = lines - 2; line >= 0 && !QTest::currentTestFailed(); --line) {
            QTest::keyClick(memo.get(), Qt::Key_Up);
            onLine(line, QStringLiteral("up to %1").arg(line));
        }
        if (QTest::currentTestFailed())
            return;

        // Home and End on every line, and Shift+Down from the top takes it all.
        QTest::keyClick(memo.get(), Qt::Key_Home, Qt::ControlModifier);
        for (int line = 0; line < lines; ++line) {
            // End on a wrapped line gives the position where the next line starts. The caret has
            // to be drawn on this line still, and Home has to go back to this line's start.
            QTest::keyClick(memo.get(), Qt::Key_End);
            QCOMPARE(caretLine(), line);
            const auto [first, end] = memo->lineCells(memo->cursorPosition());
            QCOMPARE(memo->cursorPosition().column, end);
            QTest::keyClick(memo.get(), Qt::Key_Home);
            QCOMPARE(caretLine(), line);
            QCOMPARE(memo->cursorPosition().column, first);
            QTest::keyClick(memo.get(), Qt::Key_Down);
        }
        QTest::keyClick(memo.get(), Qt::Key_Home, Qt::ControlModifier);
        // One step fewer reaches the last line; the last step goes on to the end of the text.
        for (int i = 0; i < lines; ++i)
            QTest::keyClick(memo.get(), Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(memo->selectedText(), memo->displayText());
        // The anchor is at the start as well, so with both ends together nothing is selected.
        QTest::keyClick(memo.get(), Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!memo->hasSelection());
        QCOMPARE(memo->cursorPosition(), Memo::Position {});
    }

    // A click on a wrapped pair's underline line puts the caret on that line, also where the
    // underline row has ended, and Down goes on from there.
    void clickOnAnUnderlineLine()
    {
        auto memo = makeMemo(10, 8);
        memo->setText("egy ketto harom negy\r\n---\r\nvege\r\n\r\n", Encoding::Windows1250);
        memo->setPaired(true);
        QCOMPARE(screenLines(*memo), (QStringList {"egy ketto ", "---", "harom negy", "", "vege", ""}));
        const auto caretLine = [&] {
            return (memo->cellRect(memo->cursorPosition()).y() - Memo::kMargin) / memo->cellSize().height();
        };
        for (const int line : {3, 1, 5}) {
            QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, cellPoint(*memo, line, 2));
            QCOMPARE(caretLine(), line);
        }
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, cellPoint(*memo, 3, 0));
        // From the empty underline line, Down goes to the next pair's text line.
        QTest::keyClick(memo.get(), Qt::Key_Down);
        QCOMPARE(caretLine(), 4);
    }

    // The view follows the caret: down past the bottom line, and back up past the top one.
    void caretStaysInView()
    {
        auto memo = makeMemo(20, 5);
        std::string text;
        for (int i = 0; i < 50; ++i)
            text += "row " + std::to_string(i) + "\r\n";
        memo->setText(text, Encoding::Windows1250);
        memo->setFocus();
        // The whole cell must be inside the viewport, not just its top edge.
        const auto caretShown = [&] { return memo->viewport()->rect().contains(memo->cellRect(memo->cursorPosition())); };
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(memo.get(), Qt::Key_Down);
            QVERIFY2(caretShown(), qPrintable(QString::number(i)));
        }
        QCOMPARE(memo->firstVisibleLine(), std::size_t(16));
        QTest::keyClick(memo.get(), Qt::Key_PageDown, Qt::ShiftModifier);
        QVERIFY(caretShown());
        // One page is five lines: from the start of row 20 to the start of row 25, so the last
        // line end is part of it.
        QCOMPARE(memo->selectedText(), QStringLiteral("row 20\nrow 21\nrow 22\nrow 23\nrow 24\n"));
        QTest::keyClick(memo.get(), Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(memo->firstVisibleLine(), std::size_t(0));
        QVERIFY(!memo->hasSelection());

        // New text kept at a row (a reload): the caret comes along, so a key moves on from there.
        memo->setText(text, Encoding::Windows1250);
        memo->scrollToRow(30);
        QTest::keyClick(memo.get(), Qt::Key_Down);
        // The caret has gone from row 30 to row 31, which is on the screen already, so the view
        // stays. Had the caret been left at the top, the key would have pulled the view back
        // there.
        QCOMPARE(memo->firstVisibleLine(), std::size_t(30));
        QCOMPARE(memo->cursorPosition().row, std::size_t(31));
    }

    void clicksSelect_data()
    {
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("cell");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("selected");
        // "egy, kettő három" then "negy"
        QTest::newRow("double-click on a word") << 2 << 1 << 0 << "egy";
        // The click is nearer to the left edge of the 'y', so the position is still before it and
        // inside the word.
        QTest::newRow("double-click on its last letter") << 2 << 2 << 0 << "egy";
        QTest::newRow("double-click on a sign") << 2 << 3 << 0 << ",";
        QTest::newRow("double-click on the blank") << 2 << 4 << 0 << " ";
        QTest::newRow("double-click on an accented word") << 2 << 7 << 0 << u"kettő"_qs;
        // The row has 16 characters, so cell 18 is past its end and the last word is taken.
        QTest::newRow("double-click past the row's end") << 2 << 18 << 0 << u"három"_qs;
        // The whole row comes with its line end. The last row, in the next case, has none to give.
        QTest::newRow("triple-click takes the row") << 3 << 7 << 0 << u"egy, kettő három\n"_qs;
        QTest::newRow("triple-click on the last row") << 3 << 1 << 1 << "negy";
        QTest::newRow("a single click selects nothing") << 1 << 7 << 0 << QString();
    }

    void clicksSelect()
    {
        QFETCH(int, clicks);
        QFETCH(int, cell);
        QFETCH(int, line);
        QFETCH(QString, selected);
        auto memo = makeMemo(20, 5);
        memo->setText("egy, kett\xF5 h\xE1rom\r\nnegy\r\n", Encoding::Windows1250);
        const QPoint at = cellPoint(*memo, line, cell);
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, at);
        if (clicks >= 2) {
            // A window system sends the second press of a double-click as an event of its own
            // type. It is made by hand here and closed with a release, so that a third click can
            // follow.
            QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), memo->viewport()->mapToGlobal(QPointF(at)),
                            Qt::LeftButton, Qt::LeftButton, {});
            QApplication::sendEvent(memo->viewport(), &dbl);
            QTest::mouseRelease(memo->viewport(), Qt::LeftButton, {}, at);
        }
        if (clicks >= 3)
            QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(memo->selectedText(), selected);
    }

    // A letter-spaced word of the formatted view is one word to a double-click and to
    // Ctrl+Left and Ctrl+Right; in the plain view its letters stay what they are.
    void spacedWords_data()
    {
        QTest::addColumn<bool>("paired");
        QTest::addColumn<QString>("clickedOn");  // a letter, by the text after it in the row
        QTest::addColumn<QString>("selected");
        // As the formatter gives "Ez #ritka szó# van, #b# és #x#, te".
        QTest::newRow("a letter inside") << true << "t k a" << "r i t k a";
        QTest::newRow("its first letter") << true << "r i t" << "r i t k a";
        // The last letter is followed by three blanks, the gap between two words of a span. Single
        // blanks stand between the letters of one word, so the selection stops here.
        QTest::newRow("its last letter") << true << u"a   s"_qs << "r i t k a";
        QTest::newRow("the next word of the span") << true << u"z ó"_qs << u"s z ó"_qs;
        QTest::newRow("a plain word after it") << true << "van" << "van";
        // One letter alone, with two blanks on each side, is a word without its neighbours.
        QTest::newRow("a spaced single letter") << true << u"b  é"_qs << "b";
        QTest::newRow("before a sign") << true << "x ," << "x";
        // The same click without pairing: the blanks part the letters again.
        QTest::newRow("the plain view keeps letters") << false << "t k a" << "t";
    }

    void spacedWords()
    {
        QFETCH(bool, paired);
        QFETCH(QString, clickedOn);
        QFETCH(QString, selected);
        const QString row = u"Ez  r i t k a   s z ó   van,  b  és  x , te"_qs;
        auto memo = makeMemo(60, 5);
        // ó and é have the same bytes in Latin-1 and Windows-1250, so toLatin1() serves here; it
        // would not for ő or ű. The second line end makes an empty underline row, which completes
        // the pair.
        memo->setText((row.toLatin1() + "\r\n\r\n").toStdString(), Encoding::Windows1250);
        memo->setPaired(paired);
        const int cell = int(row.indexOf(clickedOn));
        QVERIFY(cell >= 0);
        const QPoint at = cellPoint(*memo, 0, cell);
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, at);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), memo->viewport()->mapToGlobal(QPointF(at)),
                        Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(memo->viewport(), &dbl);
        QTest::mouseRelease(memo->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(memo->selectedText(), selected);
    }

    void spacedWordSteps()
    {
        const QString row = u"Ez  r i t k a   s z ó   van,  b  és"_qs;
        auto memo = makeMemo(60, 5);
        memo->setText((row.toLatin1() + "\r\n\r\n").toStdString(), Encoding::Windows1250);
        memo->setPaired(true);
        memo->setFocus();
        // Where Ctrl+Right stops, word after word, and Ctrl+Left back again.
        QList<std::size_t> starts;
        // Each word is found by its first letters, which gives 4, 16, 24, 27, 30 and 33. The comma
        // is a stop of its own.
        for (const QString& word : {u"r i t"_qs, u"s z ó"_qs, u"van"_qs, u","_qs, u"b  "_qs, u"és"_qs})
            starts << std::size_t(row.indexOf(word));
        // One more step from the last word goes to the row's end, at 35.
        starts << std::size_t(row.size());
        for (const std::size_t stop : starts) {
            QTest::keyClick(memo.get(), Qt::Key_Right, Qt::ControlModifier);
            QCOMPARE(memo->cursorPosition().column, stop);
        }
        // The caret already stands at the row's end, so that stop is taken off. The way back is
        // 33, 30, 27, 24, 16, 4 and then 0, the start of "Ez".
        starts.removeLast();
        std::reverse(starts.begin(), starts.end());
        starts << 0;
        for (const std::size_t stop : starts) {
            QTest::keyClick(memo.get(), Qt::Key_Left, Qt::ControlModifier);
            QCOMPARE(memo->cursorPosition().column, stop);
        }
    }

    void accessibleText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<int>("columns");
        const int w1250 = int(Encoding::Windows1250);
        const int utf8 = int(Encoding::Utf8);
        QTest::newRow("plain, Windows-1250")
            << QByteArray("\xC1rv\xEDzt\xFBr\xF5 t\xFCk\xF6r!\r\nm\xE1sik, sor\r\n") << w1250 << 40;
        // The blanks at the row ends and between spaced letters have offsets like any other
        // character, since the interface gives the shown text as it is.
        QTest::newRow("formatted rows") << QByteArray("ez  f o n t o s  sz\xF3\r\n                 ---\r\n")
                                        << w1250 << 40;
        QTest::newRow("UTF-8 outside the basic plane")
            << QByteArray("a\xF0\x9F\x98\x80" "b \xC5\x91z\r\nx\r\n") << utf8 << 40;
        // The mark must not take an offset: the first one belongs to the 'f'.
        QTest::newRow("UTF-8 with a byte-order mark")
            << QByteArray("\xEF\xBB\xBF" "fels\xC5\x91 sor\r\nals\xC3\xB3\r\n") << utf8 << 40;
        QTest::newRow("wrapped rows") << QByteArray("abcdefghij klm\r\n\r\nxy\r\n") << w1250 << 4;
        // The first line has three cells but four UTF-16 units, so the second line starts at
        // offset 4.
        QTest::newRow("wrapped UTF-8") << QByteArray("\xC5\x91\xC5\x91\xF0\x9F\x98\x80" "abc\r\n") << utf8 << 3;
        QTest::newRow("last row without its line end") << QByteArray("ab\r\ncd") << w1250 << 10;
        QTest::newRow("empty") << QByteArray() << w1250 << 10;
    }

    void accessibleText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, encoding);
        QFETCH(int, columns);
        auto memo = makeMemo(columns, 10);
        memo->setText(bytes.toStdString(), Encoding(encoding));
        const QString shown = memo->displayText();
        // Qt keeps the interface in its own cache and deletes it; the test must not.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(memo.get());
        QVERIFY(iface);
        // The role is that of an editable text, and the read-only state next to it says that it
        // cannot be changed.
        QCOMPARE(iface->role(), QAccessible::EditableText);
        const QAccessible::State state = iface->state();
        QVERIFY(state.readOnly);
        QVERIFY(state.multiLine);
        QVERIFY(state.focusable);
        QAccessibleTextInterface* text = iface->textInterface();
        QVERIFY(text);
        const int count = int(shown.size());
        QCOMPARE(text->characterCount(), count);
        QCOMPARE(text->text(0, count), shown);
        // Any range between two characters (never into the middle of one).
        const auto between = [&](int o) { return o == count || !shown[o].isLowSurrogate(); };
        // All pairs of ends, equal ones included, which have to give an empty text. The number
        // grows with the square of the length, so the texts are kept short.
        for (int a = 0; a <= count; ++a)
            for (int b = a; b <= count; ++b)
                if (between(a) && between(b))
                    QCOMPARE(text->text(a, b), shown.mid(a, b - a));

        // Every boundary, at every offset that starts a character.
        const QList<ShownLine> lines = shownLines(shown, columns);
        const QList<ShownLine> words = shownWords(shown);
        // The index of the last part that starts at or before the offset. The parts must be in
        // order and not empty. A line end belongs to the part it closes: in "ab\ncd", offset 2 is
        // on the first line.
        const auto holding = [](const QList<ShownLine>& parts, int offset) {
            qsizetype i = 0;
            while (i + 1 < parts.size() && parts[i + 1].start <= offset)
                ++i;
            return i;
        };
        for (int o = 0; o < count; ++o) {
            if (shown[o].isLowSurrogate())
                continue;
            const QString where = QStringLiteral("offset %1").arg(o);
            int start = -1;
            int end = -1;
            // Offsets count UTF-16 units, so a character outside the basic plane is read as two
            // units at once.
            const int units = shown[o].isHighSurrogate() ? 2 : 1;
            QCOMPARE(text->textAtOffset(o, QAccessible::CharBoundary, &start, &end), shown.mid(o, units));
            QCOMPARE(end - start, units);
            const qsizetype line = holding(lines, o);
            QVERIFY2(text->textAtOffset(o, QAccessible::LineBoundary, &start, &end) == lines[line].text,
                     qPrintable(where));
            QCOMPARE(start, lines[line].start);
            // Before the first line and after the last one there is an empty text.
            QCOMPARE(text->textBeforeOffset(o, QAccessible::LineBoundary, &start, &end),
                     line > 0 ? lines[line - 1].text : QString());
            QCOMPARE(text->textAfterOffset(o, QAccessible::LineBoundary, &start, &end),
                     line + 1 < lines.size() ? lines[line + 1].text : QString());
            const qsizetype word = holding(words, o);
            QVERIFY2(text->textAtOffset(o, QAccessible::WordBoundary, &start, &end) == words[word].text,
                     qPrintable(where));
            // Offset 0 is set apart because lastIndexOf() reads a start of -1 as the end of the
            // string. The search begins one before `o`, so a line end counts to the row it closes:
            // in "ab\ncd", offset 2 gives the range 0 to 3.
            const qsizetype rowStart = o == 0 ? 0 : shown.lastIndexOf(u'\n', o - 1) + 1;
            const qsizetype rowEnd = shown.indexOf(u'\n', o);
            // The last row has no line end, and a length of -1 takes all that is left.
            QCOMPARE(text->textAtOffset(o, QAccessible::ParagraphBoundary, &start, &end),
                     shown.mid(rowStart, rowEnd < 0 ? -1 : rowEnd - rowStart + 1));

            // A character's rectangle, and back from a point inside it.
            const QRect rect = text->characterRect(o);
            QCOMPARE(rect.size(), memo->cellSize());
            // A line end has a rectangle of a cell's size too, but a point in it need not lead
            // back to the line end.
            if (shown[o] != u'\n')
                QVERIFY2(text->offsetAtPoint(rect.center()) == o, qPrintable(where));

            text->setCursorPosition(o);
            QCOMPARE(text->cursorPosition(), o);
            // The same offset by way of the box's own row and column: the text from the start to
            // the caret must be as long as the offset says.
            QCOMPARE(memo->textBetween({}, memo->cursorPosition()), shown.left(o));
        }
        // With a single character the range from 1 to the end would be empty and select nothing.
        // No case starts with a surrogate pair, so 1 lies between two characters.
        if (count > 1) {
            text->setSelection(0, 1, count);
            QCOMPARE(text->selectionCount(), 1);
            int start = -1;
            int end = -1;
            text->selection(0, &start, &end);
            QCOMPARE(start, 1);
            QCOMPARE(end, count);
            QCOMPARE(memo->selectedText(), shown.mid(1));
            text->removeSelection(0);
            QCOMPARE(text->selectionCount(), 0);
        }
        // Left of and above the viewport there is no character.
        QCOMPARE(text->offsetAtPoint(memo->viewport()->mapToGlobal(QPoint(-5, -5))), -1);
    }

    void tabLeavesTheBox()
    {
        QWidget window;
        // Both belong to the window, which deletes them. They are made in this order because Tab
        // follows the order of creation.
        auto* memo = new Memo(&window);
        auto* next = new QLineEdit(&window);
        next->move(0, 200);
        window.show();
        // Some platforms never make a window active; being shown is enough there.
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
            // The pixel delta is left empty, so the box has to go by the angle: 120 is one notch
            // of a common wheel.
            QWheelEvent wheel(at, memo->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(memo->viewport(), &wheel);
        };
        const int notch = QApplication::wheelScrollLines();
        turn(-120);
        QCOMPARE(bar->value(), notch);
        // Two half notches make one.
        turn(-60);
        // With Qt's usual three lines a notch, half of one is 1.5 and moves a single line, from 3
        // to 4. The rest has to be kept: the second half then arrives at 6 and not at 5.
        QCOMPARE(bar->value(), notch + notch / 2);
        turn(-60);
        QCOMPARE(bar->value(), 2 * notch);
        // Far more turns than the 90 lines there are to scroll, so most of them arrive when the
        // view is already at the end.
        for (int i = 0; i < 100; ++i)
            turn(-120);
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(memo->screenLine(memo->firstVisibleLine() + 9), QStringLiteral("row 99"));
        turn(120);
        // The turns against the end must not pile up: the first notch back moves the view at once.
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
            // Room for the whole units, the few characters after them and the line end, so the
            // text of about 17 MB is not copied over and over as it grows.
            text.reserve(n / kPatternSize * unit.size() + 64);
            for (std::size_t i = 0; i + kPatternSize <= n; i += kPatternSize)
                text += unit;
            // 10,000,000 is 1,428,571 times seven and three more, so "aőb" is added here.
            for (std::size_t i = n / kPatternSize * kPatternSize; i < n; ++i)
                text += utf8Of(kPattern[i % kPatternSize]);
        } else {
            text.reserve(n + 2);
            for (std::size_t i = 0; i < n; ++i)
                text += char('a' + i % 26);
        }
        text += "\r\n";
        // The expected text is worked out from the position alone, so no second copy of the row is
        // needed. `first` and `count` are in characters.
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
        // Rounded up. The row has no blanks, so every line is cut at the edge: 129,870 full lines
        // hold 9,999,990 characters and the last line has the other 10.
        const std::size_t lines = (n + columns - 1) / columns;
        QCOMPARE(memo->visualLineCount(), lines);
        memo->setFocus();
        QTest::keyClick(memo.get(), Qt::Key_End, Qt::ControlModifier);
        // The last line is on the bottom of a view of ten lines.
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
            // Every 97th row has 5000 characters or more. The others run from 0 to 149, and empty
            // ones come at most multiples of 150.
            const int length = i % 97 == 0 ? 5000 + i : (i * 37) % 150;
            QString row;
            // No blanks, so lines are cut at the edge only. Every seventh letter takes two bytes
            // in UTF-8 and one in Windows-1250, so bytes and cells do not match in the first.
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
                // The loop below gives nothing for an empty row, which still takes one screen
                // line.
                if (row.isEmpty())
                    lines << QString();
                for (qsizetype at = 0; at < row.size(); at += columns)
                    lines << row.mid(at, columns);
            }
            return lines;
        };
        auto memo = makeMemo(61, 10);
        memo->setText(text, utf8 ? Encoding::Utf8 : Encoding::Windows1250);
        // Beside the scroll bar that the text now needs.
        memo->resize(widthFor(*memo, 61), memo->height());
        QCOMPARE(memo->columns(), 61);
        QCOMPARE(screenLines(*memo), expectedLines(61));
        memo->resize(widthFor(*memo, 23), memo->height());
        QCOMPARE(memo->columns(), 23);
        QCOMPARE(screenLines(*memo), expectedLines(23));
        // Scrolled far down, the row at the top stays there across a re-wrap.
        int line = 0;
        // The screen lines of the 2001 rows before row 2001, rounded up for each and at least one:
        // 23 characters take (23 + 22) / 23 = 1, 24 take 2, and an empty row takes 1.
        for (int i = 0; i < 2001; ++i)
            line += std::max<int>(1, static_cast<int>((rows[i].size() + 22) / 23));
        // The bar counts screen lines, so the sum is the position of row 2001's first line.
        memo->verticalScrollBar()->setValue(line);
        QCOMPARE(memo->screenLine(memo->firstVisibleLine()), rows[2001].left(23));
        // At 80 cells the rows before it take far fewer lines, so the old position would show
        // another row. It has 87 characters, enough to fill the first line at both widths.
        memo->resize(widthFor(*memo, 80), memo->height());
        QCOMPARE(memo->screenLine(memo->firstVisibleLine()), rows[2001].left(80));
        memo->selectAll();
        // Wraps leave no trace in the copy: one '\n' between rows and none inside them.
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
        // Five bytes more than the size at which a single call of the decoder gives nothing.
        const std::size_t n = (std::size_t {1} << 29) + 5;
        std::string text(n, 'a');
        // Accented letters at the start, at the end and across the pieces the decoder gets.
        const std::string o = utf8 ? "\xC5\x91" : "\xF5";
        text.replace(0, o.size(), o);
        // The letter starts on the last byte of the first piece. In UTF-8 its second byte then
        // belongs to the next one, so a plain cut at that length would break it in two. All three
        // replacements keep the length, as they take out as many bytes as they put in.
        text.replace(szf::kDecodePiece - 1, o.size(), o);
        text.replace(n - o.size(), o.size(), o);
        text += "\r\n";
        auto memo = makeMemo(40, 4);
        // Moved, so that this function does not hold on to a second half gigabyte.
        memo->setText(std::move(text), utf8 ? Encoding::Utf8 : Encoding::Windows1250);
        memo->selectAll();
        memo->copy();
        const QString copied = QGuiApplication::clipboard()->text();
        // In UTF-8 each of the three accented letters is two bytes but one character, so there are
        // three fewer characters than bytes.
        const qsizetype chars = static_cast<qsizetype>(utf8 ? n - 3 : n);
        QCOMPARE(copied.size(), chars);
        QCOMPARE(copied.front(), QChar(u'\u0151'));
        QCOMPARE(copied.back(), QChar(u'\u0151'));
        // (In UTF-8 the first letter took two bytes.)
        const qsizetype across = qsizetype(szf::kDecodePiece) - (utf8 ? 2 : 1);
        QCOMPARE(copied[across], QChar(u'\u0151'));
        // The neighbours show that nothing was lost or doubled where two pieces meet.
        QCOMPARE(copied[across - 1], QChar(u'a'));
        QCOMPARE(copied[across + 1], QChar(u'a'));
        QCOMPARE(copied[chars / 2], QChar(u'a'));
        // Lets go of the huge text, which would otherwise stay on the clipboard for the tests
        // after this one.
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
        // Keys, Select All and a drag have no row to work on here; they must leave the caret, the
        // bar and the selection as they are.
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
        // Ten letters at three cells make lines of 3, 3, 3 and 1.
        QCOMPARE(screenLines(*memo), (QStringList {"abc", "def", "ghi", "j", "xy"}));
        memo->resize(widthFor(*memo, 40), memo->height());
        QCOMPARE(screenLines(*memo), (QStringList {"abcdefghij", "xy"}));
        // A bigger font makes the cells wider: fewer of them fit.
        const int width = memo->width();
        memo->setFont(boxFont(26));
        // Whole cells only, between the margins at both sides. The width is read from the
        // viewport, so a scroll bar or a frame is already taken off.
        QCOMPARE(memo->columns(), (memo->viewport()->width() - 2 * Memo::kMargin) / cellWidthOf(boxFont(26)));
        QVERIFY(memo->columns() < 40);
        // A new font changes the grid inside the box and not the box.
        QCOMPARE(memo->width(), width);
        // The ten letters need one line when ten cells fit and two when fewer do, and "xy" adds
        // one.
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
        // The bytes come back as they were given, the byte-order mark included; the two checks
        // after this one see the text without it.
        QCOMPARE(memo->text(), bytes.toStdString());
        QCOMPARE(screenLines(*memo), (QStringList {"M M", "- -"}));
        QCOMPARE(memo->displayText(), QStringLiteral("M M\n- -"));
        const QColor base = memo->palette().color(QPalette::Base);
        const QSize cell = memo->cellSize();
        // Taken before the drag, while nothing is selected, so the blank cells are in the plain
        // base colour.
        const QImage shot = memo->viewport()->grab().toImage();
        // Whether any pixel of the cell differs from the base colour. Cells are counted from
        // inside the margin.
        auto inked = [&](int line, int column) {
            for (int y = line * cell.height(); y < (line + 1) * cell.height(); ++y)
                for (int x = column * cell.width(); x < (column + 1) * cell.width(); ++x)
                    if (shot.pixelColor(Memo::kMargin + x, Memo::kMargin + y) != base)
                        return true;
            return false;
        };
        // Columns 0 and 2 hold an M with a hyphen under it, column 1 is a blank and column 3 is
        // past the row's end. A character drawn even partly in its neighbour's cell would show up
        // in column 1 or 3.
        for (int column = 0; column < 4; ++column) {
            const bool letter = column == 0 || column == 2;
            QCOMPARE(inked(0, column), letter);
            QCOMPARE(inked(1, column), letter);
        }

        drag(*memo, cellPoint(*memo, 0, 1), cellPoint(*memo, 0, 3));
        const QImage selected = memo->viewport()->grab().toImage();
        const QColor highlight = memo->palette().color(QPalette::Highlight);
        // The corner of a cell is taken as its background, as the letters used here leave it free.
        auto topLeft = [&](int line, int column) {
            return selected.pixelColor(Memo::kMargin + column * cell.width(), Memo::kMargin + line * cell.height());
        };
        // Clear of the caret, which stands at the left edge of the cell after the selection.
        auto topMiddle = [&](int line, int column) {
            return selected.pixelColor(Memo::kMargin + column * cell.width() + cell.width() / 2,
                                       Memo::kMargin + line * cell.height());
        };
        QCOMPARE(topLeft(0, 0), base);
        QCOMPARE(topLeft(0, 1), highlight);
        QCOMPARE(topLeft(0, 2), highlight);
        QCOMPARE(topMiddle(0, 3), base);
        // The row below is not selected, so the highlight must not reach down into it.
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
        // Below the line edit, so the two do not cover each other in the pictures.
        memo->setGeometry(0, 30, 200, 100);
        window.resize(200, 130);
        memo->setText("M M\r\n- -\r\n", Encoding::Windows1250);
        window.show();
        window.activateWindow();
        // A widget has the focus only in an active window, so being shown is not enough here.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The first picture needs the box without the focus, and the line edit is also where Tab
        // starts from.
        other->setFocus();
        QVERIFY(!memo->hasFocus());
        const QImage without = memo->viewport()->grab().toImage();
        // Tab, as a user moves the focus with the keyboard.
        QTest::keyClick(other, Qt::Key_Tab);
        QVERIFY(memo->hasFocus());
        const QImage with = memo->viewport()->grab().toImage();
        // The area of the cells. The frame may be drawn only in the margin around it.
        const QRect inner = with.rect().adjusted(Memo::kMargin, Memo::kMargin, -Memo::kMargin, -Memo::kMargin);
        // The caret shows in its own cell only.
        const QRect caret = memo->cellRect(memo->cursorPosition());
        int frameChanged = 0;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x) {
                const bool differs = with.pixelColor(x, y) != without.pixelColor(x, y);
                // The caret appears together with the focus and is no part of the frame, so its
                // whole cell is left out of the comparison.
                if (caret.contains(x, y))
                    continue;
                if (inner.contains(x, y))
                    QVERIFY2(!differs, qPrintable(QStringLiteral("cell pixel %1,%2 changed").arg(x).arg(y)));
                else
                    frameChanged += differs;
            }
        // At least one side's worth of the edge is drawn.
        QVERIFY2(frameChanged >= with.width(), qPrintable(QString::number(frameChanged)));
        // Back the way it came: the picture has to be the first one again, pixel for pixel, with
        // neither frame nor caret left.
        QTest::keyClick(memo, Qt::Key_Tab, Qt::ShiftModifier);
        QVERIFY(other->hasFocus());
        QCOMPARE(memo->viewport()->grab().toImage(), without);
    }
};

int main(int argc, char** argv)
{
    // Has to be in place before the application is made, since that is when Qt loads the platform
    // plugin. It also lets the tests run without a screen, unless the environment names a
    // platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    szf::Application app(argc, argv);
    MemoTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "memo_test.moc"
