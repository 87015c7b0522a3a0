#pragma once
// The main window's text box. It holds rows of bytes (what Save writes back) and shows them
// decoded; the user only reads it. The whole text is every row followed by CR LF.
//
// Only the screen lines in view are laid out and painted, straight from the bytes: a
// fixed-pitch grid, one character per cell, and a long row wraps after the last blank that
// fits. In the formatted view a text row and the underline row below it wrap as a pair, at the
// text row's breaks, piece under piece. Filling
// the box is one pass over its bytes; the rows are found through a sparse index, and where
// they fall on screen lines through a wrap index, so the box costs little more than its bytes
// whatever the shape of the text. A byte-order mark at the start of a UTF-8 text is kept (Save
// writes it) but takes no cell.

#include "platform/encoding.h"
#include "rows/text_rows.h"
#include "rows/wrap_index.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QString>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

class QMenu;

namespace szf {

// `candidate` when it is drawn fixed-pitch, else a monospace family of its size: a desktop
// whose "fixed" font is proportional would put letters of many widths on a grid of one.
QFont fixedPitchFont(const QFont& candidate);
class RowSearch;

class Memo : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Blank space around the text, in pixels.
    static constexpr int kMargin = 4;
    // The letters' size in pixels: as designed, and how far zooming goes.
    static constexpr int kDefaultPixels = 13;
    static constexpr int kMinPixels = 6;
    static constexpr int kMaxPixels = 72;

    // A place between two characters of a row: before character `column`.
    struct Position {
        std::size_t row = 0;
        std::size_t column = 0;
        auto operator<=>(const Position&) const = default;
    };

    explicit Memo(QWidget* parent = nullptr);

    const TextRows& lines() const { return rows_; }
    // The whole text as bytes, exactly as Save writes it.
    const std::string& text() const { return rows_.text(); }
    // Replaces the content with a whole text (every row ended by CR LF) in that character set.
    void setText(std::string wholeText, Encoding encoding);
    // Shows rows filled elsewhere (by a loader thread), best counted at this box's columns().
    // Gives back the rows shown before, for the caller to let go of where it suits it.
    // `paired`: the rows are text rows each with its underline row (see setPaired()).
    TextRows setRows(TextRows rows, bool paired);
    // Keeps the first `keepRows` rows and appends whole rows after them: the rows of a file
    // that grew. The view stays where it is, unless it showed the end, which it then follows.
    void appendRows(std::size_t keepRows, std::string_view bytes, Encoding encoding);
    // Empties the box; nothing happens when it is empty already.
    void clearText();

    // Every even row is a text row and the row after it its underline row: they wrap together.
    void setPaired(bool paired);
    bool paired() const { return paired_; }

    // The letters' size in pixels, limited to kMinPixels..kMaxPixels; steps up, down and back.
    int zoomPixels() const;
    void setZoomPixels(int pixels);
    void zoomIn() { setZoomPixels(zoomPixels() + 1); }
    void zoomOut() { setZoomPixels(zoomPixels() - 1); }
    void resetZoom() { setZoomPixels(kDefaultPixels); }

    // The whole text as the box shows it: the decoded rows joined by '\n'. Builds one string of
    // everything, so it is meant for small texts.
    QString displayText() const;

    // The grid: characters per screen line, and one cell's size in pixels.
    int columns() const { return static_cast<int>(wrap_.columns()); }
    // The columns a text taller than the box gets, beside the scroll bar it then shows: rows
    // read elsewhere are best counted at this width.
    int columnsBesideScrollBar() const;
    QSize cellSize() const;
    // Screen lines of the whole text (rows as wrapped), and the characters shown on one.
    std::size_t visualLineCount() const { return wrap_.lineCount(); }
    QString screenLine(std::size_t visualLine) const;
    // The screen line shown at the top.
    std::size_t firstVisibleLine() const;
    // The row whose screen line is shown at the top, and bringing a row's first screen line to
    // the top (as near as the end of the text allows; past the last row, the last one), the
    // caret with it unless it was placed elsewhere.
    std::size_t topRow() const;
    void scrollToRow(std::size_t row);

    bool hasSelection() const { return anchor_ != cursor_; }
    // The selected characters, rows joined by '\n'.
    QString selectedText() const;
    // The characters between two places, rows joined by '\n'.
    QString textBetween(Position from, Position to) const;
    // The caret, and the other end of the selection (the caret itself when nothing is selected).
    Position cursorPosition() const { return cursor_; }
    Position anchorPosition() const { return anchor_; }
    // Selects from `anchor` to `cursor` (each limited to the text), the caret at `cursor`, and
    // scrolls the caret into view.
    void setSelection(Position anchor, Position cursor);
    // Places limited to the text, and the last place of it.
    Position clamped(Position p) const;
    Position endPosition() const;
    // A byte offset of the text and the place it stands for, both ways.
    std::size_t byteOffsetOf(Position p) const;
    Position positionOfByte(std::size_t offset) const;
    // The cell of a place in viewport pixels (the caret's cell when it is the caret), and the
    // place at a point: before the nearer edge of the cell hit, or before the cell itself.
    QRect cellRect(Position p) const;
    enum class Hit { NearerEdge, Cell };
    Position positionAt(QPoint viewportPoint, Hit hit = Hit::NearerEdge) const;
    // The cells [first, end) of its row that the screen line showing a place shows.
    std::pair<std::size_t, std::size_t> lineCells(Position p) const;
    // Ends of the run of like characters (a word, blanks, or other signs) around a place.
    std::pair<Position, Position> wordAt(Position p) const;
    // Grows with every new content, so a place kept from an older one is known to be stale.
    std::uint64_t contentGeneration() const { return generation_; }
    // Grows with every change of the rows, an append too: what is worked out from them is stale.
    std::uint64_t rowsGeneration() const { return rowsGeneration_; }
    // Matches of this search in view are marked; null marks none.
    void setHighlight(std::shared_ptr<const RowSearch> search);
    void selectAll();
    // The selection to the clipboard: its characters, and in the formatted view also as a web
    // page with its underlines and spacing (see selectedHtml()), for a selection of up to
    // kLargestFormattedCopy characters.
    void copy() const;
    static constexpr qsizetype kLargestFormattedCopy = 256 << 10;
    // Where the formatted rows come from: gives the shown file's name, as bytes.
    void setMarkupSource(std::function<std::string()> fileName) { markupSource_ = std::move(fileName); }
    // The selection as the web page export writes it, in UTF-8, made from the shown file's
    // markup: the characters of the text rows selected, with their formatting. Nothing in the
    // plain view, for a selection of underline rows only (they hold no character of the text),
    // or when the file no longer makes the rows shown.
    std::string selectedHtml() const;
    // The box's own context menu; the caller owns it.
    QMenu* createContextMenu(QWidget* parent);

signals:
    // The content changed, also when the program changed it.
    void changed();
    void zoomChanged(int pixels);
    void cursorPositionChanged();
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // Space and Shift+Space: a page down or up; false for any other key.
    bool spacePages(QKeyEvent* event);
    void contentReplaced();
    void relayout();
    void updateScrollBar();
    void scrollTo(long long line);
    int pageLines() const;
    std::size_t rowCount() const { return rows_.count(); }
    QString decodeSpan(std::size_t row, const WrapIndex::Span& span) const;
    QString decodeChars(std::size_t row, std::size_t first, std::size_t last) const;
    void dropSelection();
    // The screen line a place is shown on, and its cell there.
    std::size_t lineOf(Position p, bool atLineEnd) const;
    // The screen line the caret is shown on.
    std::size_t caretLine() const;
    // The place `lines` screen lines from the caret's, at the cell Up and Down aim for;
    // `atEnd`: it is the end of that line; `line`: the line it is on.
    Position lineStep(long long lines, bool* atEnd, std::size_t* line) const;
    WrapIndex::Span spanOfLine(std::size_t line) const { return wrap_.piece(wrap_.placeOfLine(line)); }
    Position wordStep(Position p, bool forward) const;
    // Moves the caret (and the anchor with it unless extending), tells who follows it and
    // keeps it in view.
    // `line`: the screen line it is to show on, where the place alone may not say.
    void moveCursor(Position to, bool extend, bool atLineEnd = false, std::size_t line = SIZE_MAX);
    void selectionMoved(Position oldAnchor, Position oldCursor);
    void ensureCursorVisible();
    void restartBlink();
    void offerPrimarySelection();
    void paintHighlights(QPainter& painter, std::size_t firstLine, std::size_t lines);

    TextRows rows_;
    WrapIndex wrap_ {rows_};
    int cellWidth_ = 1;
    int lineHeight_ = 1;

    Position anchor_;
    Position cursor_;
    bool selecting_ = false;
    // The caret stands at the end of a full screen line rather than at the start of the next.
    bool atLineEnd_ = false;
    // The screen line the caret was put on: an underline row's pieces past its end show no
    // cell, so its place alone would put it on the row's first piece.
    std::size_t caretLine_ = SIZE_MAX;
    // The cell Up and Down aim for, kept across short lines.
    std::size_t goalCell_ = 0;
    bool caretShown_ = true;
    QBasicTimer blink_;
    // A press soon after a double-click selects the row.
    QElapsedTimer sinceDoubleClick_;
    QPoint doubleClickAt_;
    bool selectingRows_ = false;
    bool selectingWords_ = false;
    Position dragOrigin_;
    std::uint64_t generation_ = 0;
    std::uint64_t rowsGeneration_ = 0;
    std::shared_ptr<const RowSearch> highlight_;
    int wheelRemainder_ = 0;
    int zoomRemainder_ = 0;
    bool paired_ = false;
    std::function<std::string()> markupSource_;
};

}  // namespace szf
