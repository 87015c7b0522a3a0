#include "memo.h"

#include "ui/shell/application.h"
#include "platform/memory.h"
#include "rows/wrap_rule.h"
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

namespace {

constexpr std::size_t kCheckpointStep = 4096;

// From the start of a character, the start of the next one.
std::size_t nextChar(std::string_view bytes, std::size_t at)
{
    ++at;
    while (at < bytes.size() && szf::isUtf8Continuation(bytes[at]))
        ++at;
    return std::min(at, bytes.size());
}

}  // namespace

Memo::Memo(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    relayout();
}

void Memo::setText(std::string wholeText, szf::Encoding encoding)
{
    rows_.setWrapWidth(static_cast<std::size_t>(columns_));
    rows_.setText(std::move(wholeText), encoding);
    contentReplaced();
}

void Memo::beginText(std::size_t expectedBytes)
{
    pending_.clear();
    pending_.setWrapWidth(static_cast<std::size_t>(columns_));
    // More than there is could never be filled, and some allocators (a sanitizer's) end the
    // program rather than fail: the rows then grow as they come.
    if (expectedBytes > szf::memoryAvailable())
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

void Memo::finishText(szf::Encoding encoding)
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
    finishText(szf::detectEncoding(pending_.text()));
}

void Memo::abandonText()
{
    pending_.clear();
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
    indexRows();
    dropSelection();
    relayout();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    emit changed();
}

void Memo::indexRows()
{
    checkpoints_.clear();
    longRowChars_.clear();
    blockLines_.clear();
    visualLines_ = 0;
    utf8_ = rows_.encoding() == szf::Encoding::Utf8;
    bomBytes_ = rows_.row(0).size() - rowBytes(0).size();
}

std::string_view Memo::rowBytes(std::size_t row) const
{
    return szf::shownRowBytes(rows_.row(row), row, rows_.encoding());
}

std::size_t Memo::rowChars(std::size_t row) const
{
    const std::string_view bytes = rowBytes(row);
    if (!utf8_)
        return bytes.size();
    if (bytes.size() <= kCheckpointStep)
        return szf::countUtf8Characters(bytes);
    const auto found = longRowChars_.find(row);
    if (found != longRowChars_.end())
        return found->second;
    const std::size_t n = szf::countUtf8Characters(bytes);
    longRowChars_.emplace(row, n);
    return n;
}

std::size_t Memo::linesOfRow(std::size_t row) const
{
    return szf::wrappedLines(rowChars(row), static_cast<std::size_t>(columns_));
}

szf::TextRows::Cells Memo::cells() const
{
    return utf8_ ? szf::TextRows::Cells::Utf8Characters : szf::TextRows::Cells::Bytes;
}

std::size_t Memo::linesOfBlock(std::size_t block) const
{
    if (block == 0 && bomBytes_) {
        // The index counts the mark as a character; the screen does not.
        std::size_t sum = 0;
        for (std::size_t r = 0; r < rows_.blockEnd(0); ++r)
            sum += linesOfRow(r);
        return sum;
    }
    return rows_.blockLines(block, static_cast<std::size_t>(columns_), cells());
}

std::size_t Memo::firstLineOfRow(std::size_t row) const
{
    if (blockLines_.empty())
        return row;
    const std::size_t block = rows_.blockOf(row);
    std::size_t line = blockLines_[block];
    for (std::size_t r = rows_.blocks()[block].firstRow; r < row; ++r)
        line += linesOfRow(r);
    return line;
}

Memo::LinePlace Memo::placeOfLine(std::size_t line) const
{
    if (blockLines_.empty())
        return {line, 0};
    const auto next = std::upper_bound(blockLines_.begin(), blockLines_.end(), line);
    const auto block = static_cast<std::size_t>(next - blockLines_.begin()) - 1;
    std::size_t first = blockLines_[block];
    std::size_t row = rows_.blocks()[block].firstRow;
    const std::size_t end = rows_.blockEnd(block);
    for (; row + 1 < end; ++row) {
        const std::size_t n = linesOfRow(row);
        if (line < first + n)
            break;
        first += n;
    }
    return {row, line - first};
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
    if (oldTop < visualLines_) {
        const LinePlace place = placeOfLine(oldTop);
        top = {place.row, place.chunk * static_cast<std::size_t>(columns_)};
    }

    const QFontMetrics metrics(font());
    cellWidth_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
    lineHeight_ = std::max(1, metrics.lineSpacing());
    columns_ = std::max(1, (viewport()->width() - 2 * kMargin) / cellWidth_);

    blockLines_.clear();
    const std::size_t n = rowCount();
    const auto& blocks = rows_.blocks();
    bool wraps = false;
    for (std::size_t b = 0; b < blocks.size() && !wraps; ++b)
        wraps = rows_.blockLongest(b, cells()) > static_cast<std::size_t>(columns_);
    if (wraps) {
        blockLines_.resize(blocks.size());
        std::size_t sum = 0;
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            blockLines_[b] = sum;
            sum += linesOfBlock(b);
        }
        visualLines_ = sum;
    } else {
        blockLines_.shrink_to_fit();
        visualLines_ = n;
    }
    updateScrollBar();
    if (top.row < n)
        scrollTo(static_cast<long long>(firstLineOfRow(top.row) + top.column / static_cast<std::size_t>(columns_)));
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
    const std::size_t total = std::min<std::size_t>(visualLines_, INT_MAX);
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
    return line < visualLines_ ? placeOfLine(line).row : 0;
}

void Memo::scrollToRow(std::size_t row)
{
    if (rowCount() == 0)
        return;
    scrollTo(static_cast<long long>(firstLineOfRow(std::min(row, rowCount() - 1))));
}

std::pair<std::size_t, std::size_t> Memo::byteRange(std::size_t row, std::size_t first, std::size_t last) const
{
    const std::string_view bytes = rowBytes(row);
    if (!utf8_)
        return {std::min(first, bytes.size()), std::min(last, bytes.size())};
    const std::size_t n = rowChars(row);
    first = std::min(first, n);
    last = std::min(last, n);
    std::size_t at = 0;
    std::size_t character = 0;
    if (n > kCheckpointStep) {
        auto found = checkpoints_.find(row);
        if (found == checkpoints_.end()) {
            std::vector<std::size_t> table;
            table.reserve(n / kCheckpointStep + 1);
            std::size_t b = 0;
            for (std::size_t c = 0; c < n; ++c, b = nextChar(bytes, b))
                if (c % kCheckpointStep == 0)
                    table.push_back(b);
            found = checkpoints_.emplace(row, std::move(table)).first;
        }
        const std::size_t slot = std::min(first / kCheckpointStep, found->second.size() - 1);
        at = found->second[slot];
        character = slot * kCheckpointStep;
    }
    for (; character < first; ++character)
        at = nextChar(bytes, at);
    const std::size_t begin = at;
    if (last == n)
        return {begin, bytes.size()};
    for (; character < last; ++character)
        at = nextChar(bytes, at);
    return {begin, at};
}

QString Memo::decodeChars(std::size_t row, std::size_t first, std::size_t last) const
{
    const auto [begin, end] = byteRange(row, first, last);
    return szf::decodeForDisplay(rowBytes(row).substr(begin, end - begin), rows_.encoding());
}

QString Memo::screenLine(std::size_t visualLine) const
{
    if (visualLine >= visualLines_)
        return {};
    const LinePlace place = placeOfLine(visualLine);
    const std::size_t first = place.chunk * static_cast<std::size_t>(columns_);
    return decodeChars(place.row, first, first + static_cast<std::size_t>(columns_));
}

QString Memo::displayText() const
{
    if (rowCount() == 0)
        return {};
    const std::string_view last = rowBytes(rowCount() - 1);
    const std::string_view first = rowBytes(0);
    const char* const begin = first.data();
    return szf::decodeRowsForDisplay(std::string_view(begin, static_cast<std::size_t>(last.data() + last.size() - begin)),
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
    const auto cols = static_cast<std::size_t>(columns_);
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
    if (line >= visualLines_)
        return;
    LinePlace place = placeOfLine(line);
    QString glyph;
    for (int y = kMargin; y < height && line < visualLines_; y += lineHeight_, ++line) {
        if (place.chunk >= linesOfRow(place.row)) {
            ++place.row;
            place.chunk = 0;
        }
        const std::size_t row = place.row;
        const std::size_t first = place.chunk * cols;
        const std::size_t last = std::min(first + cols, rowChars(row));
        ++place.chunk;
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
    if (cols != columns_)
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
    return {rowCount() - 1, rowChars(rowCount() - 1)};
}

Memo::Position Memo::positionAt(QPoint point) const
{
    if (visualLines_ == 0)
        return {};
    const long long offset = point.y() < kMargin ? -1 : (point.y() - kMargin) / lineHeight_;
    const long long line = static_cast<long long>(firstVisibleLine()) + offset;
    if (line < 0)
        return {};
    if (static_cast<std::size_t>(line) >= visualLines_)
        return endPosition();
    const LinePlace place = placeOfLine(static_cast<std::size_t>(line));
    // The nearer edge of the cell hit: a click on a character's right half lands after it.
    const int cell = std::clamp((point.x() - kMargin + cellWidth_ / 2) / cellWidth_, 0, columns_);
    const std::size_t column = place.chunk * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(cell);
    return {place.row, std::min(column, rowChars(place.row))};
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
    const std::string_view firstRow = rowBytes(from.row);
    const char* const begin = firstRow.data() + byteRange(from.row, from.column, from.column).first;
    const std::size_t lastRowIndex = std::min(to.row, rowCount() - 1);
    const std::string_view lastRow = rowBytes(lastRowIndex);
    const std::size_t lastColumn = to.row < rowCount() ? to.column : rowChars(lastRowIndex);
    const char* const end = lastRow.data() + byteRange(lastRowIndex, lastColumn, lastColumn).first;
    if (end <= begin)
        return {};
    return szf::decodeRowsForDisplay(std::string_view(begin, static_cast<std::size_t>(end - begin)), rows_.encoding());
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
    connect(copyAction, &QAction::triggered, this, [this] { szf::trap([this] { copy(); }); });
    QAction* allAction = menu->addAction(QStringLiteral("Az összes kijelölése"));
    allAction->setShortcut(QKeySequence::SelectAll);
    allAction->setEnabled(!rows_.empty());
    connect(allAction, &QAction::triggered, this, [this] { szf::trap([this] { selectAll(); }); });
    return menu;
}

void Memo::contextMenuEvent(QContextMenuEvent* event)
{
    const std::unique_ptr<QMenu> menu(createContextMenu(this));
    menu->exec(event->globalPos());
}
