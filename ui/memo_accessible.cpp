/*
 * Lets Qt's accessibility layer read the rows as one flat text, by turning the box's row and
 * column positions into UTF-16 offsets and back. offsetOf() and positionOf() do that work for the
 * rest of the interface; both start from a cached map of block starts and then count through the
 * rows of a single block. The free functions at the end look the interface up through
 * interfaceOf() and send Qt the caret, selection and text events. An append needs two calls:
 * memoTailOf() before the rows change and memoRowsAppended() after, with the tail handed from one
 * to the other.
 */
#include "ui/memo_accessible.h"

#include "rows/wrap_rule.h"
#include "ui/Unit1.h"
#include "ui/memo.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace szf {

namespace {

// What a screen reader is told of the text on a replace: its start only, as a 100 MB box is
// never copied into one event.
constexpr int kReplacedHead = 4096;

// UTF-16 units of shown bytes: a UTF-8 character outside the basic plane takes two.
std::size_t unitsOf(std::string_view bytes, Encoding encoding)
{
    if (encoding != Encoding::Utf8)
        return bytes.size();
    std::size_t n = 0;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Continuation bytes add nothing and a lead byte of F0 or more adds a second unit: C3 A9
        // counts 1, F0 9F 98 80 counts 2.
        n += (b & 0xC0) != 0x80;
        n += b >= 0xF0;
    }
    return n;
}

// Qt caches the interface it makes for a widget, so map_ and shownHead last from one event to the
// next.
class MemoInterface : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit MemoInterface(Memo* memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}

    Memo* memo() const { return static_cast<Memo*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The cast matters: the text interface is the second base, at another address than `this`,
        // and a void pointer loses that difference.
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // The role given to the base is EditableText, so this flag is what tells a reader that the
        // text can't be changed.
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        s.focusable = true;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        // The box has no caption of its own: it is named by what it is, its text is its value.
        if (t == QAccessible::Value)
            return head(kReplacedHead);
        return QAccessibleWidget::text(t);
    }

    // Selection: at most one.
    void selection(int index, int* start, int* end) const override
    {
        *start = *end = 0;
        // With nothing selected, or an index other than 0, the range stays 0 to 0. Otherwise the
        // ends are put in text order, since the anchor may lie after the cursor.
        if (index != 0 || !memo()->hasSelection())
            return;
        *start = offsetOf(std::min(memo()->anchorPosition(), memo()->cursorPosition()));
        *end = offsetOf(std::max(memo()->anchorPosition(), memo()->cursorPosition()));
    }
    int selectionCount() const override { return memo()->hasSelection() ? 1 : 0; }
    // There is one selection at most, so adding one replaces what was selected.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override
    {
        // Collapses the selection onto the cursor, which leaves the caret where it was.
        if (index == 0)
            memo()->setSelection(memo()->cursorPosition(), memo()->cursorPosition());
    }
    void setSelection(int index, int start, int end) override
    {
        if (index == 0)
            memo()->setSelection(positionOf(start), positionOf(end));
    }

    int cursorPosition() const override { return offsetOf(memo()->cursorPosition()); }
    void setCursorPosition(int position) override
    {
        const Memo::Position p = positionOf(position);
        memo()->setSelection(p, p);
    }

    QString text(int start, int end) const override
    {
        // A negative end means the end of the text; other values are clamped. With 10 units, (-3,
        // 4) reads 0 to 4, (8, -1) reads 8 to 10 and (6, 6) is empty.
        const int count = characterCount();
        start = std::clamp(start, 0, count);
        end = end < 0 ? count : std::clamp(end, 0, count);
        if (end <= start)
            return {};
        return memo()->textBetween(positionOf(start), positionOf(end));
    }

    int characterCount() const override
    {
        // Qt's offsets are int, so a longer text is reported as INT_MAX units, and offsetOf() caps
        // its results in the same way.
        const Map& m = map();
        return m.total > INT_MAX ? INT_MAX : static_cast<int>(m.total);
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override
    {
        *start = *end = -1;
        const int count = characterCount();
        if (offset < 0 || offset > count)
            return {};
        if (type == QAccessible::NoBoundary) {
            *start = 0;
            *end = count;
            return text(0, count);
        }
        // No character stands at the very end, so the answer there is an empty range at `count`,
        // unlike the -1 of an offset out of range.
        if (offset == count && type == QAccessible::CharBoundary) {
            *start = *end = count;
            return {};
        }
        const auto [from, to] = segment(offset, type);
        *start = from;
        *end = to;
        return text(from, to);
    }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override
    {
        *start = *end = -1;
        const int count = characterCount();
        if (offset <= 0 || offset > count || type == QAccessible::NoBoundary)
            return {};
        // Steps one unit back from the start of the piece at `offset` and takes the piece found
        // there. For rows "ab" and "cd" and paragraphs, offset 4 lies in the piece from 3; unit 2
        // then gives 0 to 3, "ab" with its line end.
        const int at = segment(offset == count ? count - 1 : offset, type).first;
        if (at <= 0)
            return {};
        return textAtOffset(at - 1, type, start, end);
    }

    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override
    {
        *start = *end = -1;
        const int count = characterCount();
        if (offset < 0 || offset >= count || type == QAccessible::NoBoundary)
            return {};
        // The end of a piece is exclusive, so it is also where the next one starts.
        const int at = segment(offset, type).second;
        if (at >= count)
            return {};
        return textAtOffset(at, type, start, end);
    }

    QRect characterRect(int offset) const override
    {
        // The box works in viewport coordinates and Qt's accessibility calls in screen ones, hence
        // the mapping here and its reverse in offsetAtPoint().
        const QRect cell = memo()->cellRect(positionOf(offset));
        return QRect(memo()->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    }

    int offsetAtPoint(const QPoint& point) const override
    {
        const QPoint local = memo()->viewport()->mapFromGlobal(point);
        if (!memo()->viewport()->rect().contains(local))
            return -1;
        return offsetOf(memo()->positionAt(local, Memo::Hit::Cell));
    }

    void scrollToSubstring(int start, int end) override
    {
        const Memo::Position from = positionOf(start);
        const Memo::Position to = positionOf(end);
        // Scrolls through the selection's own way, then puts it back.
        const Memo::Position anchor = memo()->anchorPosition();
        const Memo::Position cursor = memo()->cursorPosition();
        memo()->setSelection(to, from);
        memo()->setSelection(anchor, cursor);
    }

    // In the formatted view a character of a text row is underlined where its underline row
    // has a hyphen in the same cell; the hyphens stay text of their own row besides. The run
    // told is the stretch of the row with the same underlining.
    QString attributes(int offset, int* start, int* end) const override
    {
        const int count = characterCount();
        *start = std::clamp(offset, 0, count);
        *end = std::min(count, *start + 1);
        const TextRows& rows = memo()->lines();
        if (offset < 0 || offset >= count || rows.count() == 0)
            return {};
        const Memo::Position p = positionOf(offset);
        const Encoding encoding = rows.encoding();
        const std::size_t chars = rowCharacters(shownRowBytes(rows.row(p.row), p.row, encoding), encoding);
        if (p.column >= chars)
            return {};  // the line end between two rows
        // Rows pair up as text on even numbers and hyphens on the odd one after. An odd row, a
        // last row without a partner and the unpaired view get an empty string, so their whole row
        // is one run without underline.
        const std::string_view hyphens = memo()->paired() && p.row % 2 == 0 && p.row + 1 < rows.count()
                                             ? shownRowBytes(rows.row(p.row + 1), p.row + 1, encoding)
                                             : std::string_view();
        const auto underlined = [&](std::size_t column) { return column < hyphens.size() && hyphens[column] == '-'; };
        const bool on = underlined(p.column);
        // Widens both ways while the underlining stays the same. With "abcd" over " --", column 1
        // gives the run 1 to 3 and column 3 the run 3 to 4, as cells past the end of the hyphen
        // row count as not underlined.
        std::size_t first = p.column;
        while (first > 0 && underlined(first - 1) == on)
            --first;
        std::size_t last = p.column + 1;
        while (last < chars && underlined(last) == on)
            ++last;
        *start = offsetOf({p.row, first});
        *end = offsetOf({p.row, last});
        return on ? QStringLiteral("text-underline-type:single;") : QString();
    }

    // The first `units` of the text.
    QString head(int units) const { return text(0, std::min(units, characterCount())); }

    // Where row `row` - 1 ends: a row after it starts with the line end there.
    int endBeforeRow(std::size_t row) const
    {
        const std::size_t count = memo()->lines().count();
        if (row == 0 || count == 0)
            return 0;
        // SIZE_MAX is clamped to the end of the row. For rows "ab", "cd" and "ef", row 1 gives 2,
        // and a row past the last gives 8, the end of the text.
        return offsetOf({std::min(row, count) - 1, SIZE_MAX});
    }

    QString shownHead;  // what the box showed, as told on the last replace

    // Where each block of rows starts, in UTF-16 units of the shown text.
    struct Map {
        // The largest value stands for "not built yet", so that the first map() call finds a
        // difference and builds.
        std::uint64_t generation = UINT64_MAX;
        // Ascending and starting with 0 when there are rows; the binary search in positionOf()
        // depends on both.
        std::vector<std::size_t> blockStart;
        std::size_t total = 0;
    };

    const Map& map() const
    {
        // The generation is the sole sign that the map is stale: a change of rows that left it as
        // it was would leave wrong offsets here.
        if (map_.generation == memo()->rowsGeneration())
            return map_;
        map_.generation = memo()->rowsGeneration();
        map_.blockStart.clear();
        const TextRows& rows = memo()->lines();
        std::size_t units = 0;
        const auto& blocks = rows.blocks();
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            map_.blockStart.push_back(units);
            for (std::size_t r = blocks[b].firstRow, end = rows.blockEnd(b); r < end; ++r)
                units += rowUnits(r) + 1;
        }
        // The loop adds a line end after the last row too, which the text doesn't have: "ab" and
        // "cd" sum to 6 and make 5. Without rows the subtraction would wrap, hence the test.
        map_.total = units > 0 ? units - 1 : 0;
        return map_;
    }

    std::size_t rowUnits(std::size_t row) const
    {
        const TextRows& rows = memo()->lines();
        return unitsOf(shownRowBytes(rows.row(row), row, rows.encoding()), rows.encoding());
    }

    // Walks just the rows of the block before `row`, not the whole text. The row must exist;
    // offsetOf() sees to that by its empty check and clamping.
    std::size_t rowOffset(std::size_t row) const
    {
        const TextRows& rows = memo()->lines();
        const Map& m = map();
        const std::size_t b = rows.blockOf(row);
        std::size_t at = m.blockStart[b];
        for (std::size_t r = rows.blocks()[b].firstRow; r < row; ++r)
            at += rowUnits(r) + 1;
        return at;
    }

    int offsetOf(Memo::Position p) const
    {
        const TextRows& rows = memo()->lines();
        if (rows.count() == 0)
            return 0;
        // Callers pass SIZE_MAX as the column to mean the row's end, so clamping has to come
        // before the byte offsets.
        p = memo()->clamped(p);
        const std::size_t rowStart = memo()->byteOffsetOf({p.row, 0});
        const std::size_t at = memo()->byteOffsetOf(p);
        // The row's start plus the units of its bytes before the position. In a UTF-8 row of "a",
        // a four-byte character and "b", column 2 is 3 units in.
        const std::size_t units =
            rowOffset(p.row) + unitsOf(std::string_view(rows.text()).substr(rowStart, at - rowStart), rows.encoding());
        return units > INT_MAX ? INT_MAX : static_cast<int>(units);
    }

    Memo::Position positionOf(int offset) const
    {
        const TextRows& rows = memo()->lines();
        if (rows.count() == 0 || offset <= 0)
            return {};
        const Map& m = map();
        const auto target = static_cast<std::size_t>(offset);
        if (target >= m.total)
            return memo()->endPosition();
        // Finds the first block that starts after the target and steps back one. With starts 0, 40
        // and 90, target 40 gives block 1. The first start is 0, so there is a block to step back
        // to.
        const std::size_t b = static_cast<std::size_t>(
            std::upper_bound(m.blockStart.begin(), m.blockStart.end(), target) - m.blockStart.begin() - 1);
        std::size_t row = rows.blocks()[b].firstRow;
        std::size_t at = m.blockStart[b];
        for (;;) {
            const std::size_t units = rowUnits(row);
            // The offset just after a row's last character still belongs to that row: with "ab"
            // and "cd", 2 is the end of row 0 and 3 the start of row 1. The second test keeps the
            // walk from passing the last row.
            if (target <= at + units || row + 1 >= rows.count())
                break;
            at += units + 1;
            ++row;
        }
        std::size_t into = target - at;
        // In the other encodings a byte is one unit and one cell, so what is left over is already
        // the column.
        if (rows.encoding() != Encoding::Utf8)
            return memo()->clamped({row, into});
        // Characters to cells: walk the row until that many units are passed.
        const std::string_view shown = shownRowBytes(rows.row(row), row, rows.encoding());
        std::size_t column = 0;
        for (std::size_t i = 0; i < shown.size() && into > 0; ++i) {
            const auto c = static_cast<unsigned char>(shown[i]);
            if ((c & 0xC0) == 0x80)
                continue;
            // An offset inside a pair of units stands for the character it is part of.
            if (c >= 0xF0 && into < 2)
                break;
            into -= c >= 0xF0 ? 2 : 1;
            ++column;
        }
        return {row, column};
    }

    // The segment of the given kind that holds the character at `offset`.
    std::pair<int, int> segment(int offset, QAccessible::TextBoundaryType type) const
    {
        // Ranges are half-open, in units of the whole text.
        const int count = characterCount();
        const TextRows& rows = memo()->lines();
        if (rows.count() == 0)
            return {0, 0};
        const Memo::Position p = positionOf(offset);
        const bool lastRow = p.row + 1 >= rows.count();
        const int rowStart = offsetOf({p.row, 0});
        const int rowEnd = offsetOf({p.row, SIZE_MAX});
        switch (type) {
        case QAccessible::CharBoundary: {
            // An offset inside a pair of units stands for the whole character.
            const int from = offsetOf(p);
            const Memo::Position next = memo()->clamped({p.row, p.column + 1});
            // At the row's end clamping gives the same position back: the character there is the
            // line end, one unit long.
            const int end = next == p ? std::min(count, from + 1) : offsetOf(next);
            return {from, std::max(end, from + 1)};
        }
        case QAccessible::WordBoundary: {
            // From the row's end on, the piece is the line end by itself, or an empty range on the
            // last row, which has none.
            if (offset >= rowEnd)
                return {rowEnd, std::min(count, rowEnd + 1)};
            const auto [from, to] = memo()->wordAt(p);
            return {offsetOf(from), offsetOf(to)};
        }
        case QAccessible::LineBoundary: {
            const std::size_t chars = rowCharacters(shownRowBytes(rows.row(p.row), p.row, rows.encoding()), rows.encoding());
            const auto [first, end] = memo()->lineCells(p);
            const int from = offsetOf({p.row, first});
            // A wrapped line that stops inside its row has no line end; the row's last one takes
            // it in, except on the last row.
            if (end < chars)
                return {from, offsetOf({p.row, end})};
            return {from, lastRow ? rowEnd : rowEnd + 1};
        }
        default:  // sentences and paragraphs: a row, with its line end
            return {rowStart, lastRow ? rowEnd : rowEnd + 1};
        }
    }

private:
    // Mutable because const queries fill it on first use.
    mutable Map map_;
};

// Qt passes the meta-object's class name, namespace included, so renaming either class means
// changing the string here. Null leaves the object to other factories or to its base class.
QAccessibleInterface* makeInterface(const QString& className, QObject* object)
{
    if (className == QLatin1String("szf::Memo"))
        return new MemoInterface(static_cast<Memo*>(object));
    if (className == QLatin1String("szf::TtajekUrlap"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

MemoInterface* interfaceOf(Memo* memo)
{
    // Where nobody listens, no offsets are worked out.
    if (!QAccessible::isActive())
        return nullptr;
    // Gives null too when Qt answers with an interface of another class, so callers must test the
    // result.
    return dynamic_cast<MemoInterface*>(QAccessible::queryAccessibleInterface(memo));
}

}  // namespace

void installMemoAccessibility()
{
    // The initialiser of a function's static runs once, on the first call.
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    (void)installed;
}

void memoCaretMoved(Memo* memo)
{
    if (MemoInterface* iface = interfaceOf(memo)) {
        QAccessibleTextCursorEvent event(memo, iface->cursorPosition());
        QAccessible::updateAccessibility(&event);
    }
}

void memoSelectionChanged(Memo* memo)
{
    if (MemoInterface* iface = interfaceOf(memo)) {
        int start = 0;
        int end = 0;
        iface->selection(0, &start, &end);
        QAccessibleTextSelectionEvent event(memo, start, end);
        // The range comes in text order, so for a selection made backwards the caret is at its
        // start; the event has to be told where it is.
        event.setCursorPosition(iface->cursorPosition());
        QAccessible::updateAccessibility(&event);
    }
}

void memoTextReplaced(Memo* memo)
{
    if (MemoInterface* iface = interfaceOf(memo)) {
        // Call this once the new rows are in place: head() reads them, while shownHead still holds
        // what the event reports as removed. It is replaced after the event for the next time
        // round.
        QString now = iface->head(kReplacedHead);
        QAccessibleTextUpdateEvent event(memo, 0, iface->shownHead, now);
        QAccessible::updateAccessibility(&event);
        iface->shownHead = std::move(now);
    }
}

MemoTail memoTailOf(Memo* memo, std::size_t keepRows)
{
    MemoTail tail;
    if (MemoInterface* iface = interfaceOf(memo)) {
        // With nobody listening the offset stays -1, and memoRowsAppended() takes that as nothing
        // to report.
        tail.offset = iface->endBeforeRow(keepRows);
        tail.shown = iface->text(tail.offset, std::min(iface->characterCount(), tail.offset + kReplacedHead));
    }
    return tail;
}

void memoRowsAppended(Memo* memo, const MemoTail& before)
{
    MemoInterface* iface = interfaceOf(memo);
    // Listening may have begun between the two calls; the interface then exists, but there is no
    // earlier text to compare with.
    if (!iface || before.offset < 0)
        return;
    const int count = iface->characterCount();
    // For rows "ab" and "cd" with both kept, the tail is empty at offset 5; after "ef" is appended
    // the event reports a line end and "ef" inserted at 5. The offset is clamped in case the text
    // is now shorter.
    const int at = std::min(before.offset, count);
    const QString now = iface->text(at, std::min(count, at + kReplacedHead));
    if (!before.shown.isEmpty() || !now.isEmpty()) {
        QAccessibleTextUpdateEvent event(memo, at, before.shown, now);
        QAccessible::updateAccessibility(&event);
    }
    // Appended rows can fall within the first units of a short text, so the head is taken anew for
    // the next replace.
    iface->shownHead = iface->head(kReplacedHead);
}

}  // namespace szf
