#pragma once
// Where the rows of a text box fall on its screen lines at one width: which screen line a row
// starts on, which row and which of its wrapped lines a screen line shows, and where a column
// of a row lies in its bytes.
//
// Nothing is kept per row: the first screen line of each block of the rows' sparse index, and
// only while some row wraps (otherwise a row is its own screen line). Counting the lines of a
// block mostly takes the counts the row index keeps; a row's lines are counted when asked for.
// Long UTF-8 rows get their character count and a checkpoint every kCheckpointStep characters
// on first use, so a column far into such a row is found without walking it from its start.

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

    // Lays out these rows, which must outlive it.
    explicit WrapIndex(const TextRows& rows) : rows_(rows) {}
    WrapIndex(const WrapIndex&) = delete;
    WrapIndex& operator=(const WrapIndex&) = delete;

    // The rows changed: forgets everything worked out for the old ones, and has no screen
    // lines until laid out again.
    void rowsReplaced();
    // Lays the rows out at `columns` cells a line (at least one).
    void layOut(std::size_t columns);

    std::size_t columns() const { return columns_; }
    // Screen lines of the whole text, as laid out last.
    std::size_t lineCount() const { return lines_; }
    std::size_t rowCount() const { return rows_.count(); }

    // The bytes of a row that take cells, and how many cells they take.
    std::string_view rowBytes(std::size_t row) const { return shownRowBytes(rows_.row(row), row, rows_.encoding()); }
    std::size_t rowChars(std::size_t row) const;
    std::size_t linesOfRow(std::size_t row) const { return wrappedLines(rowChars(row), columns_); }
    std::size_t firstLineOfRow(std::size_t row) const;
    // The row and line of the row shown on screen line `line` (< lineCount()).
    RowLine placeOfLine(std::size_t line) const;
    // Byte offsets within the row's shown bytes of its characters `first` and `last`
    // (last >= first), each limited to the row's end.
    std::pair<std::size_t, std::size_t> byteRange(std::size_t row, std::size_t first, std::size_t last) const;

private:
    TextRows::Cells cells() const { return utf8_ ? TextRows::Cells::Utf8Characters : TextRows::Cells::Bytes; }
    std::size_t linesOfBlock(std::size_t block) const;

    const TextRows& rows_;
    std::size_t columns_ = 1;
    bool utf8_ = false;
    std::size_t bomBytes_ = 0;  // a leading byte-order mark, which takes no cell
    std::size_t lines_ = 0;
    // The first screen line of each block of rows; left empty while no row wraps.
    std::vector<std::size_t> blockLines_;
    // Characters of the UTF-8 rows too long to count again on every look.
    mutable std::unordered_map<std::size_t, std::size_t> longRowChars_;
    // Byte offsets of every kCheckpointStep-th character of long UTF-8 rows.
    mutable std::unordered_map<std::size_t, std::vector<std::size_t>> checkpoints_;
};

}  // namespace szf
