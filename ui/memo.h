#pragma once
// The main window's text box. It holds rows of bytes (what Save writes back) and shows them
// decoded; the user only reads it. The whole text is every row followed by CR LF.
//
// Only the screen lines in view are laid out and painted, straight from the bytes: a
// fixed-pitch grid, one character per cell, and a long row wraps at the right edge character
// by character, so a text row and the underline row below it wrap at the same columns. Filling
// the box is one pass over its bytes; the rows are found through a sparse index, so the box
// costs little more than its bytes whatever the shape of the text. A byte-order mark at the
// start of a UTF-8 text is kept (Save writes it) but takes no cell.

#include "platform/encoding.h"
#include "rows/text_rows.h"

#include <QAbstractScrollArea>
#include <QString>
#include <compare>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QMenu;

class Memo : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Blank space around the text, in pixels.
    static constexpr int kMargin = 4;

    explicit Memo(QWidget* parent = nullptr);

    const szf::TextRows& lines() const { return rows_; }
    // The whole text as bytes, exactly as Save writes it.
    const std::string& text() const { return rows_.text(); }
    // Replaces the content with a whole text (every row ended by CR LF) in that character set.
    void setText(std::string wholeText, szf::Encoding encoding);
    // Fills the box piece by piece as the bytes come (a formatter's output), indexing each
    // piece while it is fresh in the cache. What the box shows stays as it is until
    // finishText() shows the new text; abandonText() forgets it.
    void beginText(std::size_t expectedBytes);
    void appendText(std::string_view bytes);
    void finishText(szf::Encoding encoding);
    // Shows the first `keepBytes` bytes of what came (whole rows), in the character set those
    // bytes are in.
    void finishPartialText(std::size_t keepBytes);
    const std::string& pendingText() const { return pending_.text(); }
    void abandonText();
    // Empties the box; nothing happens when it is empty already.
    void clearText();

    bool isReadOnly() const { return true; }

    // The whole text as the box shows it: the decoded rows joined by '\n'. Builds one string of
    // everything, so it is meant for small texts.
    QString displayText() const;

    // The grid: characters per screen line, and one cell's size in pixels.
    int columns() const { return columns_; }
    QSize cellSize() const;
    // Screen lines of the whole text (rows as wrapped), and the characters shown on one.
    std::size_t visualLineCount() const { return visualLines_; }
    QString screenLine(std::size_t visualLine) const;
    // The screen line shown at the top.
    std::size_t firstVisibleLine() const;
    // The row whose screen line is shown at the top, and bringing a row's first screen line to
    // the top (as near as the end of the text allows; past the last row, the last one).
    std::size_t topRow() const;
    void scrollToRow(std::size_t row);

    bool hasSelection() const { return anchor_ != cursor_; }
    // The selected characters, rows joined by '\n'.
    QString selectedText() const;
    void selectAll();
    void copy() const;
    // The box's own context menu; the caller owns it.
    QMenu* createContextMenu(QWidget* parent);

signals:
    // The content changed, also when the program changed it.
    void changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // A place between two characters of a row: before character `column`.
    struct Position {
        std::size_t row = 0;
        std::size_t column = 0;
        auto operator<=>(const Position&) const = default;
    };
    struct LinePlace {
        std::size_t row = 0;
        std::size_t chunk = 0;  // which screen line of the row
    };

    void indexRows();
    std::size_t linesOfBlock(std::size_t block) const;
    szf::TextRows::Cells cells() const;
    void contentReplaced();
    void relayout();
    void updateScrollBar();
    void scrollTo(long long line);
    int pageLines() const;

    std::size_t rowCount() const { return rows_.count(); }
    std::string_view rowBytes(std::size_t row) const;
    std::size_t rowChars(std::size_t row) const;
    std::size_t linesOfRow(std::size_t row) const;
    std::size_t firstLineOfRow(std::size_t row) const;
    LinePlace placeOfLine(std::size_t line) const;
    // Byte offsets within the row of characters first and last (last >= first).
    std::pair<std::size_t, std::size_t> byteRange(std::size_t row, std::size_t first, std::size_t last) const;
    QString decodeChars(std::size_t row, std::size_t first, std::size_t last) const;
    Position positionAt(QPoint viewportPoint) const;
    Position endPosition() const;
    void dropSelection();

    szf::TextRows rows_;
    szf::TextRows pending_;  // being filled
    bool utf8_ = false;
    std::size_t bomBytes_ = 0;  // a leading byte-order mark, skipped on screen
    // Characters of the UTF-8 rows too long to count again on every look.
    mutable std::unordered_map<std::size_t, std::size_t> longRowChars_;
    // The first screen line of each block of rows; left empty while no row wraps.
    std::vector<std::size_t> blockLines_;
    std::size_t visualLines_ = 0;
    int columns_ = 1;
    int cellWidth_ = 1;
    int lineHeight_ = 1;
    // Byte offsets of every kCheckpointStep-th character of long UTF-8 rows, built when first
    // painted, so finding a column far into a row does not walk it from its start.
    mutable std::unordered_map<std::size_t, std::vector<std::size_t>> checkpoints_;

    Position anchor_;
    Position cursor_;
    bool selecting_ = false;
    int wheelRemainder_ = 0;
};
