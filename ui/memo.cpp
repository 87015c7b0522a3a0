#include "memo.h"

#include "ui/shell/application.h"
#include "platform/memory.h"
#include "ui/display_text.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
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

namespace szf {

Memo::Memo(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    relayout();
}

void Memo::setText(std::string wholeText, Encoding encoding)
{
    rows_.setWrapWidth(wrap_.columns());
    rows_.setText(std::move(wholeText), encoding);
    contentReplaced();
}

void Memo::beginText(std::size_t expectedBytes)
{
    pending_.clear();
    pending_.setWrapWidth(wrap_.columns());
    // More than there is could never be filled, and some allocators (a sanitizer's) end the
    // program rather than fail: the rows then grow as they come.
    if (expectedBytes > memoryAvailable())
        return;
    try {
        pending_.reserve(expectedBytes);
    } catch (const std::bad_alloc&) {
        // Not that much address space: the rows grow as they come instead.
    }
}

void Memo::appendText(std::string_view bytes)
{
    pending_.append(bytes);
}

void Memo::finishText(Encoding encoding)
{
    pending_.finishFilling();
    pending_.setEncoding(encoding);
    rows_ = std::move(pending_);
    pending_.clear();
    contentReplaced();
}

void Memo::finishPartialText(std::size_t keepBytes)
{
    pending_.truncate(keepBytes);
    finishText(detectEncoding(pending_.text()));
}

void Memo::abandonText()
{
    pending_.clear();
}

TextRows Memo::setRows(TextRows rows)
{
    rows.setWrapWidth(wrap_.columns());
    TextRows old = std::move(rows_);
    rows_ = std::move(rows);
    contentReplaced();
    return old;
}

void Memo::appendRows(std::size_t keepRows, std::string_view bytes, Encoding encoding)
{
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    // The screen lines of the kept rows stay where they were.
    const int top = bar->value();
    if (std::max(anchor_.row, cursor_.row) >= keepRows)
        dropSelection();
    rows_.keepRows(keepRows);
    rows_.append(bytes);
    rows_.setEncoding(encoding);
    wrap_.rowsReplaced();
    relayout();
    bar->setValue(atEnd ? bar->maximum() : top);
    emit changed();
}

void Memo::clearText()
{
    if (rows_.empty())
        return;
    rows_.clear();
    contentReplaced();
}

void Memo::contentReplaced()
{
    wrap_.rowsReplaced();
    dropSelection();
    relayout();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    emit changed();
}

QSize Memo::cellSize() const
{
    return {cellWidth_, lineHeight_};
}

void Memo::relayout()
{
    // Keep the row at the top in view across a re-wrap.
    const std::size_t oldTop = firstVisibleLine();
    Position top;
    if (oldTop < wrap_.lineCount()) {
        const RowLine place = wrap_.placeOfLine(oldTop);
        top = {place.row, place.lineInRow * wrap_.columns()};
    }

    const QFontMetrics metrics(font());
    cellWidth_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
    lineHeight_ = std::max(1, metrics.lineSpacing());
    wrap_.layOut(static_cast<std::size_t>(std::max(1, (viewport()->width() - 2 * kMargin) / cellWidth_)));
    updateScrollBar();
    if (top.row < rowCount())
        scrollTo(static_cast<long long>(wrap_.firstLineOfRow(top.row) + top.column / wrap_.columns()));
    viewport()->update();
}

int Memo::pageLines() const
{
    return std::max(1, (viewport()->height() - 2 * kMargin) / lineHeight_);
}

void Memo::updateScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    const int page = pageLines();
    const std::size_t total = std::min<std::size_t>(wrap_.lineCount(), INT_MAX);
    bar->setRange(0, std::max(0, static_cast<int>(total) - page));
    bar->setPageStep(page);
    bar->setSingleStep(1);
    horizontalScrollBar()->setRange(0, 0);
}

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
    scrollTo(static_cast<long long>(wrap_.firstLineOfRow(std::min(row, rowCount() - 1))));
}

QString Memo::decodeChars(std::size_t row, std::size_t first, std::size_t last) const
{
    const auto [begin, end] = wrap_.byteRange(row, first, last);
    return decodeForDisplay(wrap_.rowBytes(row).substr(begin, end - begin), rows_.encoding());
}

QString Memo::screenLine(std::size_t visualLine) const
{
    if (visualLine >= wrap_.lineCount())
        return {};
    const RowLine place = wrap_.placeOfLine(visualLine);
    const std::size_t first = place.lineInRow * wrap_.columns();
    return decodeChars(place.row, first, first + wrap_.columns());
}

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

void Memo::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.setFont(font());
    const QPalette& pal = palette();
    const QColor textColor = pal.color(QPalette::Text);
    const QColor selectedColor = pal.color(QPalette::HighlightedText);
    const int ascent = QFontMetrics(font()).ascent();
    const int height = viewport()->height();
    const auto cols = wrap_.columns();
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
    RowLine place = wrap_.placeOfLine(line);
    QString glyph;
    for (int y = kMargin; y < height && line < wrap_.lineCount(); y += lineHeight_, ++line) {
        if (place.lineInRow >= wrap_.linesOfRow(place.row)) {
            ++place.row;
            place.lineInRow = 0;
        }
        const std::size_t row = place.row;
        const std::size_t first = place.lineInRow * cols;
        const std::size_t last = std::min(first + cols, wrap_.rowChars(row));
        ++place.lineInRow;
        if (y + lineHeight_ <= dirty.top() || y > dirty.bottom())
            continue;

        // The selected cells of this line, as [selBegin, selEnd) in row columns.
        std::size_t selBegin = last;
        std::size_t selEnd = last;
        if (hasSelection() && Position {row, last} > selFirst && Position {row, first} < selLast) {
            selBegin = selFirst.row == row ? std::max(first, selFirst.column) : first;
            selEnd = selLast.row == row ? std::min(last, selLast.column) : last;
            if (selBegin < selEnd)
                painter.fillRect(kMargin + static_cast<int>(selBegin - first) * cellWidth_, y,
                                 static_cast<int>(selEnd - selBegin) * cellWidth_, lineHeight_,
                                 pal.brush(QPalette::Highlight));
        }

        const QString shown = decodeChars(row, first, last);
        std::size_t cell = 0;
        bool selectedPen = false;
        painter.setPen(textColor);
        for (qsizetype i = 0; i < shown.size(); ++cell) {
            // A character outside the basic plane takes one cell like any other.
            const qsizetype units =
                shown[i].isHighSurrogate() && i + 1 < shown.size() && shown[i + 1].isLowSurrogate() ? 2 : 1;
            if (!(units == 1 && shown[i].isSpace())) {
                const std::size_t column = first + cell;
                const bool selected = column >= selBegin && column < selEnd;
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
}

void Memo::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    const int cols = std::max(1, (viewport()->width() - 2 * kMargin) / cellWidth_);
    if (cols != columns())
        relayout();
    else
        updateScrollBar();
}

void Memo::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        relayout();
}

void Memo::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void Memo::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void Memo::scrollContentsBy(int, int)
{
    viewport()->update();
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
    QScrollBar* bar = verticalScrollBar();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Up:
        scrollTo(bar->value() - 1LL);
        return;
    case Qt::Key_Down:
        scrollTo(bar->value() + 1LL);
        return;
    case Qt::Key_PageUp:
        scrollTo(static_cast<long long>(bar->value()) - bar->pageStep());
        return;
    case Qt::Key_PageDown:
        scrollTo(static_cast<long long>(bar->value()) + bar->pageStep());
        return;
    case Qt::Key_Home:
        if (ctrl) {
            scrollTo(0);
            return;
        }
        break;
    case Qt::Key_End:
        if (ctrl) {
            scrollTo(bar->maximum());
            return;
        }
        break;
    default:
        break;
    }
    // Typing changes nothing; the key may still mean something to the window.
    event->ignore();
}

void Memo::wheelEvent(QWheelEvent* event)
{
    // Whole lines only; what a fine-grained wheel sends in between is kept for the next event.
    wheelRemainder_ += event->angleDelta().y() * QApplication::wheelScrollLines();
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

Memo::Position Memo::positionAt(QPoint point) const
{
    if (wrap_.lineCount() == 0)
        return {};
    const long long offset = point.y() < kMargin ? -1 : (point.y() - kMargin) / lineHeight_;
    const long long line = static_cast<long long>(firstVisibleLine()) + offset;
    if (line < 0)
        return {};
    if (static_cast<std::size_t>(line) >= wrap_.lineCount())
        return endPosition();
    const RowLine place = wrap_.placeOfLine(static_cast<std::size_t>(line));
    // The nearer edge of the cell hit: a click on a character's right half lands after it.
    const int cell = std::clamp((point.x() - kMargin + cellWidth_ / 2) / cellWidth_, 0, columns());
    const std::size_t column = place.lineInRow * wrap_.columns() + static_cast<std::size_t>(cell);
    return {place.row, std::min(column, wrap_.rowChars(place.row))};
}

void Memo::dropSelection()
{
    anchor_ = cursor_ = Position {};
    selecting_ = false;
}

void Memo::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const Position at = positionAt(event->position().toPoint());
    cursor_ = at;
    if (!(event->modifiers() & Qt::ShiftModifier))
        anchor_ = at;
    selecting_ = true;
    viewport()->update();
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
    cursor_ = positionAt(p);
    viewport()->update();
}

void Memo::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !selecting_)
        return;
    selecting_ = false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

QString Memo::selectedText() const
{
    if (!hasSelection())
        return {};
    const Position from = std::min(anchor_, cursor_);
    const Position to = std::max(anchor_, cursor_);
    if (from.row >= rowCount())
        return {};
    // One span of bytes from the first character to the last, decoded at once.
    const std::string_view firstRow = wrap_.rowBytes(from.row);
    const char* const begin = firstRow.data() + wrap_.byteRange(from.row, from.column, from.column).first;
    const std::size_t lastRowIndex = std::min(to.row, rowCount() - 1);
    const std::string_view lastRow = wrap_.rowBytes(lastRowIndex);
    const std::size_t lastColumn = to.row < rowCount() ? to.column : wrap_.rowChars(lastRowIndex);
    const char* const end = lastRow.data() + wrap_.byteRange(lastRowIndex, lastColumn, lastColumn).first;
    if (end <= begin)
        return {};
    return decodeRowsForDisplay(std::string_view(begin, static_cast<std::size_t>(end - begin)), rows_.encoding());
}

void Memo::selectAll()
{
    anchor_ = {};
    cursor_ = endPosition();
    viewport()->update();
}

void Memo::copy() const
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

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
    const std::unique_ptr<QMenu> menu(createContextMenu(this));
    menu->exec(event->globalPos());
}

}  // namespace szf
