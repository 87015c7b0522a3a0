#pragma once
// Where the rows of a text box fall on its screen lines at one width: which screen line a row
// starts on, which row and which of its pieces a screen line shows, and where a column of a
// row lies in its bytes. Rows break by the shared wrap rule; paired rows (a text row, then its
// underline row) show piece by piece: text piece 1, underline piece 1, text piece 2 ...
//
// Nothing is kept per row: the first screen line of each block of the rows' sparse index, and
// only while some row wraps (otherwise a row is its own screen line), summed from the lines
// the row index counts per block; the pieces of a single row are counted when asked for. Long
// rows get a checkpoint every kPieceStep pieces as far as they are used, and long UTF-8 rows
// their character count and a checkpoint every kCheckpointStep characters, so a place far
// into such a row is found without walking it from its start.

#include "rows/text_rows.h"
#include "rows/wrap_rule.h"

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace szf {

class WrapIndex {
public:
    static constexpr std::size_t kCheckpointStep = 4096;
    static constexpr std::size_t kPieceStep = 64;

    // Lays out these rows, which must outlive it.
    explicit WrapIndex(const TextRows& rows) : rows_(rows) {}
    WrapIndex(const WrapIndex&) = delete;
    WrapIndex& operator=(const WrapIndex&) = delete;

    // The rows changed: forgets everything worked out for the old ones, and has no screen
    // lines until laid out again.
    void rowsReplaced();
    // Lays the rows out at `columns` cells a line (at least one); `paired`: every even row is
    // a text row and the row after it its underline row.
    void layOut(std::size_t columns, bool paired = false);

    std::size_t columns() const { return columns_; }
    bool paired() const { return paired_; }
    // Screen lines of the whole text, as laid out last.
    std::size_t lineCount() const { return lines_; }
    std::size_t rowCount() const { return rows_.count(); }

    // The bytes of a row that take cells, and how many cells they take.
    std::string_view rowBytes(std::size_t row) const { return shownRowBytes(rows_.row(row), row, rows_.encoding()); }
    std::size_t rowChars(std::size_t row) const;
    // Pieces of the row (of its pair, when paired): its lines, also those of the other row of
    // its pair, count once for each row of the pair.
    std::size_t linesOfRow(std::size_t row) const;
    std::size_t firstLineOfRow(std::size_t row) const;
    // The row and piece shown on screen line `line` (< lineCount()).
    RowLine placeOfLine(std::size_t line) const;
    // The screen line that shows a row's piece.
    std::size_t lineOfPlace(RowLine place) const;
    // The line shown after `place`'s (the caller knows there is one).
    RowLine nextPlace(RowLine place) const;
    // The cells [first, end) and the bytes of a row's piece (its end limited to the row's).
    struct Span {
        std::size_t firstCell = 0;
        std::size_t endCell = 0;
        std::size_t beginByte = 0;
        std::size_t endByte = 0;
    };
    Span piece(RowLine place) const;
    // The screen line that shows cell `column` of a row (past its end: its last line).
    std::size_t lineOfCell(std::size_t row, std::size_t column) const;
    // Byte offsets within the row's shown bytes of its characters `first` and `last`
    // (last >= first), each limited to the row's end.
    std::pair<std::size_t, std::size_t> byteRange(std::size_t row, std::size_t first, std::size_t last) const;

private:
    TextRows::Cells cells() const { return utf8_ ? TextRows::Cells::Utf8Characters : TextRows::Cells::Bytes; }
    // The row a row's pair starts with, and whether that pair has an underline row.
    std::size_t pairStart(std::size_t row) const { return paired_ ? row & ~std::size_t {1} : row; }
    bool hasUnder(std::size_t start) const { return paired_ && start + 1 < rows_.count(); }
    std::size_t piecesOf(std::size_t start) const;
    bool fits(std::size_t row) const;
    // Pieces of a long pair (or row), from the row index where it can tell.
    std::size_t countLong(std::size_t start, std::string_view text, std::string_view below) const;
    // Walks the pieces of a pair (or a row) from the nearest checkpoint before piece `piece`.
    PieceWalker walkerTo(std::size_t start, std::size_t piece) const;

    const TextRows& rows_;
    std::size_t columns_ = 1;
    bool paired_ = false;
    bool utf8_ = false;
    std::size_t lines_ = 0;
    // The first screen line of each block of rows; left empty while no row wraps.
    std::vector<std::size_t> blockLines_;
    // Characters of the UTF-8 rows too long to count again on every look.
    mutable std::unordered_map<std::size_t, std::size_t> longRowChars_;
    // Byte offsets of every kCheckpointStep-th character of long UTF-8 rows.
    mutable std::unordered_map<std::size_t, std::vector<std::size_t>> checkpoints_;
    // Pieces of long pairs at this width, with where every kPieceStep-th piece starts, as far
    // as the pair was walked.
    struct LongPieces {
        std::size_t count = 0;
        std::vector<PieceWalker::State> every;
        bool walked = false;  // to its end
    };
    mutable std::unordered_map<std::size_t, LongPieces> longPieces_;
    // The pair counted last: painting and walking ask for the same one again and again.
    mutable std::size_t lastStart_ = static_cast<std::size_t>(-1);
    mutable std::size_t lastPieces_ = 0;
};

}  // namespace szf
