/*
 * Shows a long read-only text as wrapped lines of equal cells, with a caret, a selection, zoom,
 * copying and a context menu. rows_ holds the bytes and wrap_ the division of rows into screen
 * lines; a Position is a row and a cell in it, turned into a line, a byte offset or pixels by
 * lineOf, byteOffsetOf and cellRect. New content goes through contentReplaced or appendRows and
 * then relayout, after which old line numbers no longer hold. Keys and the mouse change anchor_
 * and cursor_, mostly through moveCursor and setSelection, and end in selectionMoved, which
 * repaints and sends the signals. The vertical scroll bar counts screen lines, and its value is
 * where the view stands.
 */
#include "memo.h"

#include "ui/shell/application.h"
#include "rows/row_search.h"
#include "paper/display_text.h"
#include "ui/memo_accessible.h"
#include "export/html_export.h"
#include "platform/posix_io.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace szf {

namespace {

// The selection offered to other programs: its text is made only when one of them asks for it,
// so selecting much costs nothing until it is pasted.
class SelectionOffer : public QMimeData {
public:
    // Keeps the two ends and the content's generation, not the text. The ends mean something only
    // in the content they were taken from, so the generation is compared again when the text is
    // asked for.
    SelectionOffer(const Memo* memo, Memo::Position from, Memo::Position to)
        : memo_(memo), generation_(memo->contentGeneration()), from_(from), to_(to)
    {
    }
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString& type) const override { return type == QLatin1String("text/plain"); }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override
    {
        // A program may paste long after the selection was made. If the box is gone by then, or
        // holds other content, the stored ends would point at nothing or at the wrong text, so the
        // answer is empty.
        if (!memo_ || memo_->contentGeneration() != generation_ || type != QLatin1String("text/plain"))
            return {};
        return memo_->textBetween(from_, to_);
    }

private:
    QPointer<const Memo> memo_;
    std::uint64_t generation_;
    Memo::Position from_;
    Memo::Position to_;
};

bool isWordChar(QChar c)
{
    // Combining marks count as word characters; otherwise an accent stored apart from its letter
    // would split the word.
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c.isMark();
}

// Runs of like characters make words: letters and digits, blanks, anything else.
int charClass(QChar c)
{
    // For "a_1 -" the classes are 0, 0, 0, 1, 2, so a double click on the "a" takes "a_1".
    return isWordChar(c) ? 0 : c.isSpace() ? 1 : 2;
}

// How many cells a word is looked for in at a time, so a huge row is never decoded whole.
constexpr std::size_t kWordWindow = 1024;

}  // namespace

Memo::Memo(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // The bar shows how long the text is and where the view stands in it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Rows are wrapped to the width of the box, so there is nothing to scroll to sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    installMemoAccessibility();
    // Sets cellWidth_ and lineHeight_, by which the resize, paint and mouse code divides; it has
    // to run before any of those events.
    relayout();
}

// The box places each character at a multiple of one cell width, so a proportional font would
// leave gaps and overlaps. The candidate is kept if it is fixed-pitch, then the usual families are
// tried, then the whole font database.
QFont fixedPitchFont(const QFont& candidate)
{
    // QFontInfo describes the font really matched on this system, which may differ from the family
    // asked for.
    if (QFontInfo(candidate).fixedPitch())
        return candidate;
    QFont font = candidate;
    font.setFamilies({});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    for (const char* family : {"monospace", "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "Courier"}) {
        font.setFamily(QString::fromLatin1(family));
        if (QFontInfo(font).fixedPitch())
            return font;
    }
    // Whatever the database holds that is fixed-pitch.
    for (const QString& family : QFontDatabase::families())
        if (QFontDatabase::isFixedPitch(family)) {
            font.setFamily(family);
            return font;
        }
    // Reached when no fixed-pitch family was found: the font still carries the monospace hint and
    // the candidate's size.
    return font;
}

void Memo::setText(std::string wholeText, Encoding encoding)
{
    // The width goes in before the text, so the rows already stand at the layout's current columns
    // when contentReplaced lays them out.
    rows_.setWrapWidth(wrap_.columns(), paired_);
    rows_.setText(std::move(wholeText), encoding);
    contentReplaced();
}

// Swaps in rows prepared elsewhere and hands the old ones back by move, so the caller decides when
// and where a large text is freed.
TextRows Memo::setRows(TextRows rows, bool paired)
{
    // Has to be set before contentReplaced, since relayout compares it with the pairing the rows
    // were counted for.
    paired_ = paired;  // the layout takes the rows at the width they were counted for if it can
    TextRows old = std::move(rows_);
    rows_ = std::move(rows);
    contentReplaced();
    return old;
}

// Keeps the first keepRows rows, drops those after them and adds the new bytes. Unlike
// contentReplaced it leaves the view, the caret and the selection alone where the rows they stand
// on are kept.
void Memo::appendRows(std::size_t keepRows, std::string_view bytes, Encoding encoding)
{
    QScrollBar* bar = verticalScrollBar();
    // Measured before the rows change, because relayout gives the bar a new range. A view at the
    // end follows the text as it grows; a text shorter than the box has value and maximum both 0
    // and counts as being at the end.
    const bool atEnd = bar->value() >= bar->maximum();
    // The screen lines of the kept rows stay where they were.
    const int top = bar->value();
    // The tail has to be taken while the old rows are still there; memoRowsAppended gets it once
    // the new ones are laid out.
    const MemoTail before = memoTailOf(this, keepRows);
    const Position oldCursor = cursor_;
    const bool hadSelection = hasSelection();
    // An end in a dropped row would point into text about to be replaced. With keepRows 10, a
    // caret in row 9 stays and one in row 10 goes back to the start.
    if (std::max(anchor_.row, cursor_.row) >= keepRows)
        dropSelection();
    rows_.keepRows(keepRows);
    rows_.append(bytes);
    rows_.setEncoding(encoding);
    ++rowsGeneration_;
    wrap_.rowsReplaced();
    relayout();
    // Comes after relayout, which sets the new range and scrolls by itself to keep its top row.
    bar->setValue(atEnd ? bar->maximum() : top);
    memoRowsAppended(this, before);
    // dropSelection has sent the signals but not these two notices, which wait until the rows and
    // the layout agree again.
    if (cursor_ != oldCursor)
        memoCaretMoved(this);
    if (hadSelection && !hasSelection())
        memoSelectionChanged(this);
    emit changed();
}

void Memo::clearText()
{
    // Clearing an empty box changes no generation and sends no signal.
    if (rows_.empty())
        return;
    rows_.clear();
    contentReplaced();
}

// The common end of each full replacement. The counters go up first, so that whatever the signals
// below set off already sees the new generation; the caret goes back to the start before relayout,
// because its old place may lie beyond the new rows.
void Memo::contentReplaced()
{
    ++generation_;
    ++rowsGeneration_;
    wrap_.rowsReplaced();
    dropSelection();
    relayout();
    // After relayout, which tries to keep the row that was at the top in view; a new text starts
    // at its beginning instead.
    verticalScrollBar()->setValue(0);
    viewport()->update();
    memoTextReplaced(this);
    emit changed();
}

// Only the arrangement of lines changes, not the bytes, so the generation, the caret and the
// selection stay.
void Memo::setPaired(bool paired)
{
    if (paired == paired_)
        return;
    paired_ = paired;
    relayout();
}

int Memo::zoomPixels() const
{
    const int pixels = font().pixelSize();
    // A font set in points has a pixel size of -1; the size it was resolved to on the screen is
    // used then.
    return pixels > 0 ? pixels : QFontInfo(font()).pixelSize();
}

void Memo::setZoomPixels(int pixels)
{
    pixels = std::clamp(pixels, kMinPixels, kMaxPixels);
    // The second test lets a font set in points through even at the same size, so that it becomes
    // a pixel-sized one.
    if (pixels == zoomPixels() && font().pixelSize() > 0)
        return;
    QFont larger = font();
    larger.setPixelSize(pixels);
    setFont(larger);  // the font change lays the rows out again
    emit zoomChanged(pixels);
}

// The columns there would be with the scroll bar showing, whether it shows now or not. With a
// viewport of 800 pixels, margins of 4, cells of 8 and a hidden bar of 16, this is (800 - 8 - 16)
// / 8 = 97, against 99 without the bar.
int Memo::columnsBesideScrollBar() const
{
    int width = viewport()->width() - 2 * kMargin;
    if (!verticalScrollBar()->isVisible())
        width -= verticalScrollBar()->sizeHint().width();
    return std::max(1, width / cellWidth_);
}

QSize Memo::cellSize() const
{
    return {cellWidth_, lineHeight_};
}

// Divides the rows into lines anew after a change of width, font, pairing or content. The top of
// the view is remembered in the old layout, the cell size is measured, the lines are laid out, and
// then the bar and the view are set from the result.
void Memo::relayout()
{
    // Keep the row at the top in view across a re-wrap.
    const std::size_t oldTop = firstVisibleLine();
    Position top;
    if (oldTop < wrap_.lineCount()) {
        const RowLine place = wrap_.placeOfLine(oldTop);
        // Kept as a row and a cell, which outlive a re-wrap where a line number does not. In an
        // unpaired row cut every 80 cells, cell 160 starts the row's third line; cut every 40 it
        // starts the fifth, and lineOfCell finds it there.
        top = {place.row, wrap_.piece(place).firstCell};
    }

    const QFontMetrics metrics(font());
    // At least one pixel, here and for the line height, since both are divisors.
    cellWidth_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
    lineHeight_ = std::max(1, metrics.lineSpacing());
    const auto columns = static_cast<std::size_t>(std::max(1, (viewport()->width() - 2 * kMargin) / cellWidth_));
    // Rows counted beside a scroll bar not shown yet, taller than the box there, bring it
    // up: laid out at that width now, they need not be counted again for this one first.
    const auto beside = static_cast<std::size_t>(columnsBesideScrollBar());
    bool laidOut = false;
    if (beside != columns && rows_.wrapWidth() == beside && rows_.wrapPaired() == paired_) {
        wrap_.layOut(beside, paired_);
        // The narrower layout stands only if it overflows the page, for then the bar does appear
        // and the width is right. The resize that the bar brings finds the columns unchanged and
        // does not lay out again. A text that fits is laid out at the full width below.
        laidOut = wrap_.lineCount() > static_cast<std::size_t>(pageLines());
    }
    if (!laidOut) {
        // The row index counts lines at one width: a new width is counted once, then read.
        rows_.setWrapWidth(columns, paired_);
        wrap_.layOut(columns, paired_);
    }
    // Line numbers of the old layout say nothing of the new one.
    caretLine_ = SIZE_MAX;
    // Before scrollTo, which clamps to the range set here; with the old range the view could stop
    // short of its row.
    updateScrollBar();
    // The remembered row may be gone if the text became shorter or empty.
    if (top.row < rowCount())
        scrollTo(static_cast<long long>(wrap_.lineOfCell(top.row, top.column)));
    viewport()->update();
}

int Memo::pageLines() const
{
    // Whole lines only: a height of 105 with margins of 4 and lines of 20 gives 4. At least 1, so
    // that paging moves even in a box lower than a line.
    return std::max(1, (viewport()->height() - 2 * kMargin) / lineHeight_);
}

void Memo::updateScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    const int page = pageLines();
    // The bar counts in int, so lines past INT_MAX are cut off here rather than overflowing.
    const std::size_t total = std::min<std::size_t>(wrap_.lineCount(), INT_MAX);
    bar->setRange(0, std::max(0, static_cast<int>(total) - page));
    bar->setPageStep(page);
    bar->setSingleStep(1);
    horizontalScrollBar()->setRange(0, 0);
}

// Takes a wide signed number so that callers can add a step without checking the ends; it is
// clamped before it is narrowed to int.
void Memo::scrollTo(long long line)
{
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(static_cast<int>(std::clamp<long long>(line, bar->minimum(), bar->maximum())));
}

std::size_t Memo::firstVisibleLine() const
{
    return static_cast<std::size_t>(std::max(0, verticalScrollBar()->value()));
}

std::size_t Memo::topRow() const
{
    const std::size_t line = firstVisibleLine();
    return line < wrap_.lineCount() ? wrap_.placeOfLine(line).row : 0;
}

void Memo::scrollToRow(std::size_t row)
{
    if (rowCount() == 0)
        return;
    row = std::min(row, rowCount() - 1);
    scrollTo(static_cast<long long>(wrap_.firstLineOfRow(row)));
    // A caret left at the start would pull the view back there at the next key.
    if (!hasSelection() && cursor_ == Position {})
        moveCursor({row, 0}, false);
}

QString Memo::decodeChars(std::size_t row, std::size_t first, std::size_t last) const
{
    // The range counts from the start of what rowBytes gives, which is not necessarily the start
    // of the stored row (see byteOffsetOf).
    const auto [begin, end] = wrap_.byteRange(row, first, last);
    return decodeForDisplay(wrap_.rowBytes(row).substr(begin, end - begin), rows_.encoding());
}

QString Memo::decodeSpan(std::size_t row, const WrapIndex::Span& span) const
{
    return decodeForDisplay(wrap_.rowBytes(row).substr(span.beginByte, span.endByte - span.beginByte),
                            rows_.encoding());
}

QString Memo::screenLine(std::size_t visualLine) const
{
    if (visualLine >= wrap_.lineCount())
        return {};
    const RowLine place = wrap_.placeOfLine(visualLine);
    return decodeSpan(place.row, wrap_.piece(place));
}

// Relies on the rows being views into one buffer: from the first row's start to the last row's end
// lies the whole text, with the breaks between the rows.
QString Memo::displayText() const
{
    if (rowCount() == 0)
        return {};
    const std::string_view last = wrap_.rowBytes(rowCount() - 1);
    const std::string_view first = wrap_.rowBytes(0);
    const char* const begin = first.data();
    return decodeRowsForDisplay(std::string_view(begin, static_cast<std::size_t>(last.data() + last.size() - begin)),
                                     rows_.encoding());
}

// Paints from the back to the front: the focus frame, the search marks, then for each line the
// selection and its characters, and the caret last. Each character is drawn in its own cell
// instead of the line as one string, so the picture agrees with the grid that cellRect and
// positionAt count by.
void Memo::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.setFont(font());
    const QPalette& pal = palette();
    const QColor textColor = pal.color(QPalette::Text);
    const QColor selectedColor = pal.color(QPalette::HighlightedText);
    const int ascent = QFontMetrics(font()).ascent();
    const int height = viewport()->height();
    const Position selFirst = std::min(anchor_, cursor_);
    const Position selLast = std::max(anchor_, cursor_);
    const QRect dirty = event->rect();

    if (hasFocus()) {
        // The style's own sign of the keyboard focus, in the blank margin round the text (a
        // style may fill the rectangle too: the cells stay clear of that).
        QStyleOptionFocusRect frame;
        frame.initFrom(this);
        frame.rect = viewport()->rect();
        frame.backgroundColor = pal.color(QPalette::Base);
        painter.save();
        painter.setClipRegion(QRegion(frame.rect) - QRegion(frame.rect.adjusted(kMargin, kMargin, -kMargin, -kMargin)));
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, this);
        painter.restore();
    }

    std::size_t line = firstVisibleLine();
    if (line >= wrap_.lineCount())
        return;
    // One line more than fits whole, for the one cut off at the bottom.
    paintHighlights(painter, line, static_cast<std::size_t>(height / lineHeight_ + 1));
    RowLine place = wrap_.placeOfLine(line);
    QString glyph;
    for (int y = kMargin; y < height && line < wrap_.lineCount(); y += lineHeight_, ++line) {
        // Moved on before the test for the dirty area: a line skipped there must still advance the
        // place, or the lines after it would show the wrong rows.
        if (line > firstVisibleLine())
            place = wrap_.nextPlace(place);
        if (y + lineHeight_ <= dirty.top() || y > dirty.bottom())
            continue;
        const std::size_t row = place.row;
        const WrapIndex::Span span = wrap_.piece(place);
        const std::size_t first = span.firstCell;
        const std::size_t last = span.endCell;

        // The selected cells of this line, as [selBegin, selEnd) in row columns.
        std::size_t selBegin = last;
        // Both ends at the line's end make an empty range, so without a selection no cell counts
        // as selected.
        std::size_t selEnd = last;
        // With a selection from row 3, cell 5 to row 4, cell 2, a line of row 3 holding cells 0 to
        // 10 is marked from 5 to 10, and the first line of row 4 from 0 to 2.
        if (hasSelection() && Position {row, last} > selFirst && Position {row, first} < selLast) {
            selBegin = selFirst.row == row ? std::max(first, selFirst.column) : first;
            selEnd = selLast.row == row ? std::min(last, selLast.column) : last;
            if (selBegin < selEnd)
                painter.fillRect(kMargin + static_cast<int>(selBegin - first) * cellWidth_, y,
                                 static_cast<int>(selEnd - selBegin) * cellWidth_, lineHeight_,
                                 pal.brush(QPalette::Highlight));
        }

        const QString shown = decodeSpan(row, span);
        std::size_t cell = 0;
        bool selectedPen = false;
        painter.setPen(textColor);
        for (qsizetype i = 0; i < shown.size(); ++cell) {
            // A character outside the basic plane takes one cell like any other.
            const qsizetype units =
                shown[i].isHighSurrogate() && i + 1 < shown.size() && shown[i + 1].isLowSurrogate() ? 2 : 1;
            // Blanks need no drawing, as the fill behind has already shown the selected ones. They
            // still count as a cell.
            if (!(units == 1 && shown[i].isSpace())) {
                const std::size_t column = first + cell;
                const bool selected = column >= selBegin && column < selEnd;
                // The pen is changed only where the selection begins or ends, not for each
                // character.
                if (selected != selectedPen) {
                    painter.setPen(selected ? selectedColor : textColor);
                    selectedPen = selected;
                }
                glyph.setUnicode(shown.constData() + i, units);
                painter.drawText(QPointF(kMargin + static_cast<qreal>(cell) * cellWidth_, y + ascent), glyph);
            }
            i += units;
        }
    }

    if (hasFocus() && caretShown_) {
        // cellRect is given cursor_ itself, by which it knows to use the line the caret shows on.
        // Cells of 8 pixels give a caret 2 wide, cells of 16 one of 3.
        const QRect cell = cellRect(cursor_);
        if (cell.intersects(dirty))
            painter.fillRect(cell.x(), cell.y(), std::max(1, cellWidth_ / 8 + 1), cell.height(), textColor);
    }
}

// Searches just the bytes of the lines in view, so the cost does not grow with the length of the
// text. The lines are [firstLine, lastLine) in layout numbers.
void Memo::paintHighlights(QPainter& painter, std::size_t firstLine, std::size_t lines)
{
    if (!highlight_ || highlight_->empty() || rowCount() == 0)
        return;
    const std::size_t lastLine = std::min(firstLine + lines, wrap_.lineCount());
    // From the top piece's pair to the bottom one's: a pair's rows take turns on the lines.
    const RowLine top = wrap_.placeOfLine(firstLine);
    const RowLine bottom = wrap_.placeOfLine(lastLine - 1);
    // With pairs the range starts at the even row and ends at the odd one: row 5 at the top gives
    // 4, row 4 at the bottom gives 5, unless the text ends before that.
    const std::size_t topRow = wrap_.paired() ? top.row & ~std::size_t {1} : top.row;
    const std::size_t bottomRow = wrap_.paired() ? std::min((bottom.row | 1), rowCount() - 1) : bottom.row;
    const std::size_t from = byteOffsetOf({topRow, wrap_.piece({topRow, top.lineInRow}).firstCell});
    const std::size_t to = byteOffsetOf({bottomRow, wrap_.piece({bottomRow, bottom.lineInRow}).endCell});
    // Translucent, and painted before the selection, whose fill then covers the mark on the match
    // that is selected.
    QColor mark = palette().color(QPalette::Highlight);
    mark.setAlpha(70);
    const std::string_view text = rows_.text();
    for (std::size_t at = from; at < to;) {
        const auto match = highlight_->findForward(text, at, to);
        if (!match)
            break;
        // The next search begins where this match ends, so the marks do not overlap.
        at = match->end;
        Position p = positionOfByte(match->begin);
        const Position end = positionOfByte(match->end);
        // One rectangle per screen line the match is on.
        while (p < end) {
            // A cell on the border of two lines belongs to the later one here, which is what moves
            // the loop on. A match over cells 70 to 90 of a row cut at 80 is filled from 70 to 80,
            // then from 80 on the next line to 90.
            const std::size_t line = lineOf(p, false);
            const WrapIndex::Span span = spanOfLine(line);
            // Ends at the line's end, or sooner at the match's or the row's. The max makes each
            // round take at least one cell where one is left.
            const std::size_t lineEnd = std::min(std::max(span.endCell, p.column + 1),
                                                 end.row == p.row ? end.column : wrap_.rowChars(p.row));
            if (line >= firstLine && line < lastLine && lineEnd > p.column)
                painter.fillRect(kMargin + static_cast<int>(p.column - span.firstCell) * cellWidth_,
                                 kMargin + static_cast<int>(line - firstLine) * lineHeight_,
                                 static_cast<int>(lineEnd - p.column) * cellWidth_, lineHeight_, mark);
            // More of this row follows on its next line; otherwise the match goes on at the start
            // of the next row.
            p = lineEnd < wrap_.rowChars(p.row) || p.row == end.row ? Position {p.row, lineEnd} : Position {p.row + 1, 0};
            if (lineEnd == p.column && p.row == end.row && lineEnd >= end.column)
                break;
        }
    }
}

void Memo::setHighlight(std::shared_ptr<const RowSearch> search)
{
    // The search is shared with whoever set it; a null one turns the marks off.
    highlight_ = std::move(search);
    viewport()->update();
}

void Memo::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    const int cols = std::max(1, (viewport()->width() - 2 * kMargin) / cellWidth_);
    // Lines are divided again only when the number of columns changes. With margins of 4 and cells
    // of 8, widths of 808 and 812 both give 100 columns, and just the page size is brought up to
    // date.
    if (cols != columns())
        relayout();
    else
        updateScrollBar();
}

void Memo::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    // This is how setFont in setZoomPixels reaches the layout; a font set from elsewhere comes the
    // same way.
    if (event->type() == QEvent::FontChange)
        relayout();
}

void Memo::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
    // The whole viewport, because the frame round the text comes and goes with the focus as well
    // as the caret.
    viewport()->update();
}

void Memo::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    blink_.stop();
    viewport()->update();
}

// Called after each move too, so the caret shows at once in its new place instead of maybe being
// in its dark half. A flash time of 1000 ms switches it every 500; zero or less keeps it steady.
void Memo::restartBlink()
{
    caretShown_ = true;
    const int flash = QApplication::cursorFlashTime();
    if (flash > 0 && hasFocus())
        blink_.start(flash / 2, this);
    else
        blink_.stop();
}

void Memo::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != blink_.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    caretShown_ = !caretShown_;
    viewport()->update(cellRect(cursor_));
}

void Memo::scrollContentsBy(int, int)
{
    // Repainted whole rather than shifted: the focus frame belongs to the edge of the viewport and
    // would be carried along with the text.
    viewport()->update();
}

// Returns true when the key was used. Any modifier other than Shift and the keypad's leaves the
// key to keyPressEvent.
bool Memo::spacePages(QKeyEvent* event)
{
    // Nothing is typed into a read-only box, so Space pages as in a browser or a pager; the
    // selection goes, as Page Down without Shift drops it.
    if (event->key() != Qt::Key_Space || (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)))
        return false;
    const long long step = event->modifiers() & Qt::ShiftModifier ? -pageLines() : pageLines();
    const std::size_t goal = goalCell_;
    bool atEnd = false;
    std::size_t line = SIZE_MAX;
    const Position to = lineStep(step, &atEnd, &line);
    scrollTo(static_cast<long long>(verticalScrollBar()->value()) + step);
    moveCursor(to, false, atEnd, line);
    // moveCursor has set the goal cell from where the caret landed; the old one is put back, as
    // for the arrow keys.
    goalCell_ = goal;
    return true;
}

void Memo::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    if (spacePages(event))
        return;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const Position first = std::min(anchor_, cursor_);
    const Position last = std::max(anchor_, cursor_);
    switch (event->key()) {
    // Without Shift, Left and Right on a selection do not step but go to its left or right edge.
    // At a row's start or end they cross to the neighbouring row, and at the ends of the text the
    // caret stays.
    case Qt::Key_Left:
        if (ctrl)
            moveCursor(wordStep(cursor_, false), shift);
        else if (hasSelection() && !shift)
            moveCursor(first, false);
        else if (cursor_.column > 0)
            moveCursor({cursor_.row, cursor_.column - 1}, shift);
        else if (cursor_.row > 0)
            moveCursor({cursor_.row - 1, wrap_.rowChars(cursor_.row - 1)}, shift);
        else
            moveCursor(cursor_, shift);
        break;
    case Qt::Key_Right:
        if (ctrl)
            moveCursor(wordStep(cursor_, true), shift);
        else if (hasSelection() && !shift)
            moveCursor(last, false);
        else if (cursor_.row < rowCount() && cursor_.column < wrap_.rowChars(cursor_.row))
            moveCursor({cursor_.row, cursor_.column + 1}, shift);
        else if (cursor_.row + 1 < rowCount())
            moveCursor({cursor_.row + 1, 0}, shift);
        else
            moveCursor(cursor_, shift);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // Going up or down should remember the column first aimed at. With a goal of 40, a line of
        // 10 cells puts the caret at 10 and moveCursor would make that the goal; restored, the
        // next long line takes it back to 40.
        const std::size_t goal = goalCell_;
        bool atEnd = false;
        std::size_t line = SIZE_MAX;
        const Position to = lineStep(event->key() == Qt::Key_Up ? -1 : 1, &atEnd, &line);
        moveCursor(to, shift, atEnd, line);
        goalCell_ = goal;
        break;
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // The view moves by a page and the caret with it, as far as the text goes.
        const long long step = event->key() == Qt::Key_PageUp ? -pageLines() : pageLines();
        const std::size_t goal = goalCell_;
        bool atEnd = false;
        std::size_t line = SIZE_MAX;
        const Position to = lineStep(step, &atEnd, &line);
        // The view first and the caret after it, for the reason given in spacePages.
        scrollTo(static_cast<long long>(verticalScrollBar()->value()) + step);
        moveCursor(to, shift, atEnd, line);
        goalCell_ = goal;
        break;
    }
    case Qt::Key_Home:
        if (ctrl)
            moveCursor({}, shift);
        else if (rowCount() > 0) {
            // The line the caret shows on, not the one its cell would give: at a wrapped line's
            // end the two differ, and Home must go to the start of the line seen.
            const std::size_t line = caretLine();
            moveCursor({cursor_.row, spanOfLine(line).firstCell}, shift, false, line);
        }
        break;
    case Qt::Key_End:
        if (ctrl)
            moveCursor(endPosition(), shift);
        else if (rowCount() > 0) {
            const std::size_t line = caretLine();
            // The end of a wrapped line is also the first cell of the next, so the line and the
            // end flag go along; without them the caret would appear at the start of the line
            // below.
            moveCursor({cursor_.row, spanOfLine(line).endCell}, shift, true, line);
        }
        break;
    default:
        // Typing changes nothing; the key may still mean something to the window.
        event->ignore();
        return;
    }
}

// For a row cut at 80, column 80 gives the second line, or with atLineEnd the first, found through
// cell 79.
std::size_t Memo::lineOf(Position p, bool atLineEnd) const
{
    if (rowCount() == 0)
        return 0;
    p = clamped(p);
    // The end of one piece is the start of the next: the caret says which it shows.
    if (atLineEnd && p.column > 0)
        return wrap_.lineOfCell(p.row, p.column - 1);
    return wrap_.lineOfCell(p.row, p.column);
}

// caretLine_ is a hint, used only while that line still belongs to the caret's row and spans its
// column. SIZE_MAX stands for no hint. Otherwise the line is worked out from the position and
// atLineEnd_.
std::size_t Memo::caretLine() const
{
    if (caretLine_ < wrap_.lineCount()) {
        const RowLine place = wrap_.placeOfLine(caretLine_);
        if (place.row == cursor_.row) {
            const WrapIndex::Span span = wrap_.piece(place);
            if (span.firstCell <= cursor_.column && cursor_.column <= span.endCell)
                return caretLine_;
        }
    }
    // The end of the text is on its last line, also where that is an underline row's piece.
    if (wrap_.lineCount() > 0 && cursor_ == endPosition())
        return wrap_.lineCount() - 1;
    return lineOf(cursor_, atLineEnd_);
}

std::pair<std::size_t, std::size_t> Memo::lineCells(Position p) const
{
    if (rowCount() == 0)
        return {0, 0};
    // For the caret's own position the line it shows on is meant; any other place on a border
    // counts as the start of the later line.
    const WrapIndex::Span span = spanOfLine(p == cursor_ ? caretLine() : lineOf(p, false));
    return {span.firstCell, span.endCell};
}

// Steps from the caret's line to the goal cell of another. Past the first or last line it gives
// the start or end of the text and leaves *atEnd and *line untouched, so the caller has to set
// them to false and SIZE_MAX beforehand.
Memo::Position Memo::lineStep(long long lines, bool* atEnd, std::size_t* line) const
{
    if (wrap_.lineCount() == 0)
        return {};
    const long long from = static_cast<long long>(caretLine());
    const long long to = from + lines;
    if (to < 0)
        return {};
    if (to >= static_cast<long long>(wrap_.lineCount()))
        return endPosition();
    *line = static_cast<std::size_t>(to);
    const RowLine place = wrap_.placeOfLine(static_cast<std::size_t>(to));
    const WrapIndex::Span span = wrap_.piece(place);
    // With a goal of 40 and a line holding cells 80 to 95, the column is 80 + 15 = 95, the line's
    // end, and atEnd is set.
    const std::size_t column = span.firstCell + std::min(goalCell_, span.endCell - span.firstCell);
    *atEnd = column == span.endCell;
    return {place.row, column};
}

// Finds the run of like characters around a place, as a half-open range in the same row. An empty
// row gives an empty range. A run reaching beyond the window is cut off at the window's edge.
std::pair<Memo::Position, Memo::Position> Memo::wordAt(Position p) const
{
    if (rowCount() == 0)
        return {};
    p = clamped(p);
    const std::size_t chars = wrap_.rowChars(p.row);
    if (chars == 0)
        return {p, p};
    // The character after the place, or before it at the row's end.
    const std::size_t at = std::min(p.column, chars - 1);
    // Looks at up to kWordWindow cells on each side; all positions below count from this cell
    // until the result adds it back.
    const std::size_t from = at > kWordWindow ? at - kWordWindow : 0;
    const std::size_t to = std::min(chars, at + kWordWindow);
    const QString shown = decodeChars(p.row, from, to);
    // Cells to string indexes: a character outside the basic plane takes two.
    std::vector<qsizetype> index;
    index.reserve(to - from + 1);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        index.push_back(i);
        if (shown[i].isHighSurrogate() && i + 1 < shown.size())
            ++i;
    }
    // One entry past the last cell, so there is one more index than there are cells.
    index.push_back(shown.size());
    const std::size_t cells = index.size() - 1;
    const std::size_t here = at - from;
    if (here >= cells)
        return {p, p};
    const auto kindOf = [&](std::size_t cell) { return charClass(shown[index[cell]]); };
    const int kind = kindOf(here);
    std::size_t begin = here;
    while (begin > 0 && kindOf(begin - 1) == kind)
        --begin;
    std::size_t end = here + 1;
    while (end < cells && kindOf(end) == kind)
        ++end;
    // In "s z ó" a double click on the z starts with cells 2 to 3. The blank and lone letter on
    // the left take the beginning to 0, those on the right the end to 5, and the whole word is
    // selected.
    if (paired_ && kind == 0 && end - begin == 1) {
        // A letter-spaced word of the formatted view: its letters stand alone, one blank
        // between each two (the words of a spaced span have more between them).
        const auto blank = [&](std::size_t cell) { return shown[index[cell]] == QLatin1Char(' '); };
        const auto alone = [&](std::size_t cell) {
            return kindOf(cell) == 0 && (cell == 0 || kindOf(cell - 1) != 0) &&
                   (cell + 1 >= cells || kindOf(cell + 1) != 0);
        };
        while (begin >= 2 && blank(begin - 1) && alone(begin - 2))
            begin -= 2;
        while (end + 1 < cells && blank(end) && alone(end + 1))
            end += 2;
    }
    return {{p.row, from + begin}, {p.row, from + end}};
}

// Where Ctrl with an arrow goes: forward to the next word's start, back to the start of this word
// or the one before. A row's end and start are stops of their own before the neighbouring row.
Memo::Position Memo::wordStep(Position p, bool forward) const
{
    if (rowCount() == 0)
        return {};
    p = clamped(p);
    const std::size_t chars = wrap_.rowChars(p.row);
    if (forward) {
        if (p.column >= chars)
            return p.row + 1 < rowCount() ? Position {p.row + 1, 0} : p;
        // Past this run, then past the blanks after it, to the next word's start.
        Position to = wordAt(p).second;
        // Keeps front() below off an empty string, for at the row's end there is no character to
        // decode. In "one  two" from cell 1 the run ends at 3, its blanks at 5, and 5 is the
        // result.
        if (to.column < chars) {
            const auto next = wordAt(to);
            if (decodeChars(to.row, to.column, to.column + 1).front().isSpace())
                to = next.second;
        }
        return to;
    }
    if (p.column == 0)
        return p.row > 0 ? Position {p.row - 1, wrap_.rowChars(p.row - 1)} : p;
    Position before {p.row, p.column - 1};
    auto run = wordAt(before);
    // Blanks before the place are passed over together with the word ahead of them: in "one  two"
    // cell 5 goes to 0. Blanks at the row's beginning have no word before them and give their own
    // start.
    if (decodeChars(before.row, before.column, before.column + 1).front().isSpace() && run.first.column > 0)
        run = wordAt({p.row, run.first.column - 1});
    return run.first;
}

// Moves the caret, taking the anchor along unless the selection is being extended. `line` tells
// which line to show it on where the cell lies on a border; SIZE_MAX leaves that to be worked out.
void Memo::moveCursor(Position to, bool extend, bool atLineEnd, std::size_t line)
{
    const Position oldAnchor = anchor_;
    const Position oldCursor = cursor_;
    cursor_ = clamped(to);
    if (!extend)
        anchor_ = cursor_;
    // Kept only where the place really has two lines to show on; elsewhere the flag would have no
    // meaning.
    atLineEnd_ = atLineEnd && rowCount() > 0 && lineOf(cursor_, true) != lineOf(cursor_, false);
    // Set before the goal cell below is counted, as caretLine() reads it.
    caretLine_ = line;
    if (rowCount() > 0)
        goalCell_ = cursor_.column - spanOfLine(caretLine()).firstCell;
    ensureCursorVisible();
    selectionMoved(oldAnchor, oldCursor);
    if (extend)
        offerPrimarySelection();
}

// Both ends are clamped, so callers may pass SIZE_MAX as a column for the row's end, as the mouse
// code does. The caret may lie before the anchor.
void Memo::setSelection(Position anchor, Position cursor)
{
    const Position oldAnchor = anchor_;
    const Position oldCursor = cursor_;
    anchor_ = clamped(anchor);
    cursor_ = clamped(cursor);
    atLineEnd_ = false;
    caretLine_ = SIZE_MAX;
    if (rowCount() > 0)
        goalCell_ = cursor_.column - spanOfLine(lineOf(cursor_, false)).firstCell;
    ensureCursorVisible();
    selectionMoved(oldAnchor, oldCursor);
    offerPrimarySelection();
}

// Has to be called after the ends have changed, with the old ones, since it tells by comparison
// what to announce. A caret moving without a selection sends cursorPositionChanged alone; one that
// makes, changes or drops a selection sends both signals.
void Memo::selectionMoved(Position oldAnchor, Position oldCursor)
{
    restartBlink();
    viewport()->update();
    const bool hadSelection = oldAnchor != oldCursor;
    if (oldCursor != cursor_) {
        memoCaretMoved(this);
        emit cursorPositionChanged();
    }
    if ((hadSelection || hasSelection()) && (oldAnchor != anchor_ || oldCursor != cursor_)) {
        memoSelectionChanged(this);
        emit selectionChanged();
    }
}

void Memo::ensureCursorVisible()
{
    if (wrap_.lineCount() == 0)
        return;
    const long long line = static_cast<long long>(caretLine());
    const long long top = static_cast<long long>(firstVisibleLine());
    if (line < top)
        scrollTo(line);
    else if (line >= top + pageLines())
        scrollTo(line - pageLines() + 1);
}

// Replaces the offer only when something is selected, so a plain click leaves what was offered
// before. The clipboard takes ownership of the object.
void Memo::offerPrimarySelection()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setMimeData(new SelectionOffer(this, std::min(anchor_, cursor_), std::max(anchor_, cursor_)),
                               QClipboard::Selection);
}

// A row past the last gives the end of the text, whatever the column; a column too large gives the
// row's end.
Memo::Position Memo::clamped(Position p) const
{
    if (rowCount() == 0)
        return {};
    if (p.row >= rowCount())
        return endPosition();
    return {p.row, std::min(p.column, wrap_.rowChars(p.row))};
}

std::size_t Memo::byteOffsetOf(Position p) const
{
    if (rowCount() == 0)
        return 0;
    p = clamped(p);
    const std::string_view bytes = rows_.row(p.row);
    // The layout may leave out bytes at the front of a row. If it shows the last 10 of 12, 2 are
    // skipped, and column 0 lies 2 bytes after the row's start.
    const std::size_t skipped = bytes.size() - wrap_.rowBytes(p.row).size();
    return rows_.rowStart(p.row) + skipped + wrap_.byteRange(p.row, p.column, p.column).first;
}

Memo::Position Memo::positionOfByte(std::size_t offset) const
{
    const TextPlace place = placeOfOffset(rows_, offset);
    return clamped({place.row, place.column});
}

QRect Memo::cellRect(Position p) const
{
    if (rowCount() == 0)
        return {kMargin, kMargin, cellWidth_, lineHeight_};
    // Compared before clamping: the caret goes by the line it shows on, any other place by its
    // cell.
    const bool caret = p == cursor_;
    p = clamped(p);
    const std::size_t line = caret ? caretLine() : lineOf(p, false);
    const std::size_t cell = p.column - spanOfLine(line).firstCell;
    // Counted from the top of the view, so negative above it. Far away in a long text the product
    // would not fit an int; it is worked out wide and cut to half the range, which leaves room to
    // add the margin.
    const long long y = (static_cast<long long>(line) - static_cast<long long>(firstVisibleLine())) * lineHeight_;
    return {kMargin + static_cast<int>(cell) * cellWidth_,
            kMargin + static_cast<int>(std::clamp<long long>(y, INT_MIN / 2, INT_MAX / 2)), cellWidth_, lineHeight_};
}

void Memo::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // A step of the wheel is a pixel of size; a fine-grained wheel adds up to one.
        zoomRemainder_ += event->angleDelta().y();
        // With 120 units to a step, three events of 50 add up to 150: one step is taken and 30 are
        // kept for later.
        const int steps = zoomRemainder_ / QWheelEvent::DefaultDeltasPerStep;
        zoomRemainder_ -= steps * QWheelEvent::DefaultDeltasPerStep;
        if (steps)
            setZoomPixels(zoomPixels() + steps);
        event->accept();
        return;
    }
    // Whole lines only; what a fine-grained wheel sends in between is kept for the next event.
    wheelRemainder_ += event->angleDelta().y() * QApplication::wheelScrollLines();
    // At 3 lines a step, an event of 15 counts 45 and moves nothing yet; the third brings 135,
    // moves one line and leaves 15.
    const int lines = wheelRemainder_ / QWheelEvent::DefaultDeltasPerStep;
    wheelRemainder_ -= lines * QWheelEvent::DefaultDeltasPerStep;
    if (lines)
        scrollTo(static_cast<long long>(verticalScrollBar()->value()) - lines);
    event->accept();
}

Memo::Position Memo::endPosition() const
{
    if (rowCount() == 0)
        return {};
    return {rowCount() - 1, wrap_.rowChars(rowCount() - 1)};
}

Memo::Position Memo::positionAt(QPoint point, Hit hit) const
{
    if (wrap_.lineCount() == 0)
        return {};
    // The top margin has to be treated apart, because integer division rounds towards zero and
    // would put a point just above the text on the first line.
    const long long offset = point.y() < kMargin ? -1 : (point.y() - kMargin) / lineHeight_;
    const long long line = static_cast<long long>(firstVisibleLine()) + offset;
    if (line < 0)
        return {};
    if (static_cast<std::size_t>(line) >= wrap_.lineCount())
        return endPosition();
    const RowLine place = wrap_.placeOfLine(static_cast<std::size_t>(line));
    // The nearer edge of the cell hit: a click on a character's right half lands after it.
    const int nearer = hit == Hit::NearerEdge ? cellWidth_ / 2 : 0;
    // With cells of 8, a point 5 pixels into a cell gives the edge after it for NearerEdge, (5 +
    // 4) / 8 = 1, but the cell itself for Cell. Points beside the text go to the nearest end of
    // the line.
    const int cell = std::clamp((point.x() - kMargin + nearer) / cellWidth_, 0, columns());
    const WrapIndex::Span span = wrap_.piece(place);
    return {place.row, std::min(span.firstCell + static_cast<std::size_t>(cell), span.endCell)};
}

// Puts the caret at the start without scrolling or repainting, which is left to the callers.
// Clearing the mouse flags ends a drag under way, whose origin may no longer exist in the new
// text.
void Memo::dropSelection()
{
    const bool had = hasSelection() || cursor_ != Position {};
    anchor_ = cursor_ = Position {};
    selecting_ = selectingWords_ = selectingRows_ = false;
    atLineEnd_ = false;
    caretLine_ = SIZE_MAX;
    goalCell_ = 0;
    if (had) {
        emit cursorPositionChanged();
        emit selectionChanged();
    }
}

void Memo::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPoint point = event->position().toPoint();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // Qt reports no third click, so a press soon after a double click and close to it is taken for
    // one.
    const bool triple = sinceDoubleClick_.isValid() &&
                        sinceDoubleClick_.elapsed() < QApplication::doubleClickInterval() &&
                        (point - doubleClickAt_).manhattanLength() < QApplication::startDragDistance();
    // Used up by this press, so a fourth click in quick succession is a plain one again.
    sinceDoubleClick_.invalidate();
    selecting_ = true;
    selectingWords_ = false;
    selectingRows_ = triple;
    if (triple) {
        const Position at = positionAt(point);
        dragOrigin_ = {at.row, 0};
        // A whole row takes its break along by ending at the next row's start. The last row has
        // none after it, so SIZE_MAX is clamped to its end.
        setSelection(dragOrigin_, at.row + 1 < rowCount() ? Position {at.row + 1, 0} : Position {at.row, SIZE_MAX});
        return;
    }
    const Position at = positionAt(point);
    // The line clicked on says where the caret shows, where its place alone may not.
    const long long line =
        point.y() < kMargin ? -1 : static_cast<long long>(firstVisibleLine()) + (point.y() - kMargin) / lineHeight_;
    const bool onLine = line >= 0 && static_cast<std::size_t>(line) < wrap_.lineCount();
    // On a wrapped line's border the cell alone would show the caret on the later line; the
    // clicked one is passed on so it appears under the pointer.
    moveCursor(at, shift, false, onLine ? static_cast<std::size_t>(line) : SIZE_MAX);
    dragOrigin_ = anchor_;
}

void Memo::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPoint point = event->position().toPoint();
    // Goes by the cell and not the nearer edge, or a double click on the right half of a word's
    // last letter would pick what follows the word.
    const auto [begin, end] = wordAt(positionAt(point, Hit::Cell));
    dragOrigin_ = begin;
    selecting_ = selectingWords_ = true;
    selectingRows_ = false;
    setSelection(begin, end);
    // Starts the time in which mousePressEvent takes the next press for a triple click.
    sinceDoubleClick_.start();
    doubleClickAt_ = point;
}

void Memo::mouseMoveEvent(QMouseEvent* event)
{
    if (!selecting_ || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint p = event->position().toPoint();
    // Dragging past the top or the bottom edge pulls the text along.
    if (p.y() < 0)
        scrollTo(verticalScrollBar()->value() - 1LL);
    else if (p.y() >= viewport()->height())
        scrollTo(verticalScrollBar()->value() + 1LL);
    const Position at = positionAt(p);
    if (selectingRows_) {
        // Whole rows from the one first clicked.
        const Position rowEnd = at.row + 1 < rowCount() ? Position {at.row + 1, 0} : Position {at.row, SIZE_MAX};
        // The row first clicked stays selected in both directions. From row 5 down to 7 the ends
        // are the starts of 5 and 8; up to row 3 the anchor moves to the start of 6 and the caret
        // to the start of 3.
        if (at.row >= dragOrigin_.row)
            setSelection(dragOrigin_, rowEnd);
        else
            setSelection(dragOrigin_.row + 1 < rowCount() ? Position {dragOrigin_.row + 1, 0} : Position {dragOrigin_.row, SIZE_MAX},
                         {at.row, 0});
        return;
    }
    if (selectingWords_) {
        const auto word = wordAt(positionAt(p, Hit::Cell));
        // The first word is found again from its start. Dragging back past it puts the anchor at
        // its end, dragging forward at its beginning, so it stays whole either way.
        const auto origin = wordAt(dragOrigin_);
        if (word.first < origin.first)
            setSelection(origin.second, word.first);
        else
            setSelection(origin.first, word.second);
        return;
    }
    const Position oldAnchor = anchor_;
    const Position oldCursor = cursor_;
    // Set directly, not through moveCursor, so a drag by characters makes no new offer at each
    // movement; that waits for the release.
    cursor_ = clamped(at);
    atLineEnd_ = false;
    caretLine_ = SIZE_MAX;
    selectionMoved(oldAnchor, oldCursor);
}

void Memo::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !selecting_)
        return;
    selecting_ = false;
    offerPrimarySelection();
}

QString Memo::selectedText() const
{
    return hasSelection() ? textBetween(std::min(anchor_, cursor_), std::max(anchor_, cursor_)) : QString();
}

QString Memo::textBetween(Position from, Position to) const
{
    if (rowCount() == 0 || !(from < to))
        return {};
    from = clamped(from);
    to = clamped(to);
    // One span of bytes from the first character to the last, decoded at once.
    const std::size_t begin = byteOffsetOf(from);
    const std::size_t end = byteOffsetOf(to);
    // Clamping can bring two different places together, such as two beyond the end of the text.
    if (end <= begin)
        return {};
    return decodeRowsForDisplay(std::string_view(rows_.text()).substr(begin, end - begin), rows_.encoding());
}

void Memo::selectAll()
{
    // As a text view does it: the view stays where it is.
    const Position oldAnchor = anchor_;
    const Position oldCursor = cursor_;
    // Not done by setSelection, which would scroll to the caret at the end of the text.
    anchor_ = {};
    cursor_ = endPosition();
    atLineEnd_ = false;
    caretLine_ = SIZE_MAX;
    selectionMoved(oldAnchor, oldCursor);
    offerPrimarySelection();
}

// Puts the plain text on the clipboard and, if there is any, a formatted page beside it, for the
// pasting program to choose from. The clipboard takes over the data object.
void Memo::copy() const
{
    if (!hasSelection())
        return;
    auto* data = new QMimeData;
    const QString text = selectedText();
    data->setText(text);
    // As bytes: the page names its character set, which a string would leave to the platform.
    // Only for what a document takes in by pasting: the page of a whole large file would hold
    // the window for seconds, on a copy whose formatting no word processor would keep anyway.
    if (text.size() <= kLargestFormattedCopy)
        if (const std::string page = selectedHtml(); !page.empty())
            data->setData(QStringLiteral("text/html"), QByteArray::fromStdString(page));
    QGuiApplication::clipboard()->setMimeData(data);
}

// Makes the page for a selection in the formatted view. An empty string means there is no
// formatted form: nothing selected, rows not paired, no source name, or a file that could not be
// read or turned into a page.
std::string Memo::selectedHtml() const
{
    if (!hasSelection() || !paired_ || !markupSource_ || rowCount() == 0)
        return {};
    const Position from = clamped(std::min(anchor_, cursor_));
    const Position to = clamped(std::max(anchor_, cursor_));
    // Rows 2k and 2k + 1 are line k's text and its hyphens. Begun among the hyphens, the
    // selection holds the next line's text from its start; ended there, its own line's to the end.
    exporting::RowStretch stretch;
    stretch.firstLine = (from.row + 1) / 2;
    stretch.from = from.row % 2 == 0 ? wrap_.byteRange(from.row, from.column, from.column).first : 0;
    stretch.lastLine = to.row / 2;
    stretch.to = to.row % 2 == 0 ? wrap_.byteRange(to.row, to.column, to.column).first : SIZE_MAX;
    // A selection wholly among one line's hyphens holds no text: in row 5 the first line comes out
    // as 3 and the last as 2.
    if (stretch.lastLine < stretch.firstLine || (stretch.lastLine == stretch.firstLine && stretch.to <= stretch.from))
        return {};
    const std::string name = markupSource_();
    if (name.empty())
        return {};
    // The characters are copied whatever comes of the formatting: a file that cannot be read
    // now only leaves it out.
    try {
        const int fd = posix::openForReading(name, posix::Accept::RegularOnly);
        if (fd < 0)
            return {};
        std::unique_ptr<exporting::WholeInput> input;
        try {
            // The descriptor is closed before the bytes are used, so the input has to hold its own
            // copy of them.
            input = std::make_unique<exporting::WholeInput>(fd, name, exporting::WholeInput::Held::Copied);
        } catch (...) {
            ::close(fd);
            // Passed on once the descriptor is closed, so a failure here does not leak it; the
            // outer handler turns it into an empty result.
            throw;
        }
        ::close(fd);
        std::string page;
        // The part after the last slash. Without one, npos + 1 wraps to 0 and the whole name is
        // the title.
        const std::string_view title = std::string_view(name).substr(name.find_last_of('/') + 1);
        if (!exporting::writeHtmlSelection(input->bytes(), rows_.encoding(), stretch,
                                           [this](std::size_t line) {
                                               // Line k is rows 2k and 2k + 1; a last line without
                                               // a hyphen row gets an empty one.
                                               return exporting::BoxRows {wrap_.rowBytes(2 * line), 2 * line + 1 < rowCount() ? wrap_.rowBytes(2 * line + 1)
                                                                                                 : std::string_view()};
                                           }, title, page))
            return {};
        return page;
    } catch (const std::exception&) {
        return {};
    }
}

// What is enabled is settled when the menu is made, so a menu kept for later would not follow the
// selection. It belongs to the given parent, though the caller may delete it sooner.
QMenu* Memo::createContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QAction* copyAction = menu->addAction(QStringLiteral("Másolás"));
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    connect(copyAction, &QAction::triggered, this, [this] { trap([this] { copy(); }); });
    QAction* allAction = menu->addAction(QStringLiteral("Az összes kijelölése"));
    allAction->setShortcut(QKeySequence::SelectAll);
    allAction->setEnabled(!rows_.empty());
    connect(allAction, &QAction::triggered, this, [this] { trap([this] { selectAll(); }); });
    return menu;
}

void Memo::contextMenuEvent(QContextMenuEvent* event)
{
    // Deleted when the handler ends, so menus do not pile up as children of the box.
    const std::unique_ptr<QMenu> menu(createContextMenu(this));
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // From the keyboard the menu opens under the caret, where the reading is, not in the
        // middle of the box; a caret scrolled out of view leaves it in the middle.
        const QRect cell = cellRect(cursor_);
        const QRect shown = viewport()->rect();
        // One pixel below the caret's cell, so the menu does not cover the line being read.
        at = viewport()->mapToGlobal(shown.contains(cell) ? cell.bottomLeft() + QPoint(0, 1) : shown.center());
    }
    menu->exec(at);
}

}  // namespace szf
