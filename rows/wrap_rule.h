#pragma once
// How the box breaks its rows into screen lines, shared with the printed page so both break
// rows alike: a fixed grid of cells, a long row broken every `columns` cells.

#include "platform/encoding.h"

#include <cstddef>
#include <string_view>

namespace szf {

// A screen line, given by its row and which of the row's wrapped lines it is.
struct RowLine {
    std::size_t row = 0;
    std::size_t lineInRow = 0;
    bool operator==(const RowLine&) const = default;
};

// The bytes of a row that are shown: a byte-order mark at the start of a UTF-8 text stays in
// the text (Save writes it) but takes no cell and is never painted.
inline std::string_view shownRowBytes(std::string_view bytes, std::size_t row, Encoding encoding)
{
    return row == 0 && encoding == Encoding::Utf8 && bytes.starts_with(kUtf8Bom) ? bytes.substr(kUtf8Bom.size())
                                                                                 : bytes;
}

// Cells a row takes on the grid: one per byte, or one per UTF-8 character.
inline std::size_t rowCharacters(std::string_view bytes, Encoding encoding)
{
    return encoding == Encoding::Utf8 ? countUtf8Characters(bytes) : bytes.size();
}

// Screen lines of a row of `characters` cells at `columns` cells a line: an empty row still
// takes a line.
inline std::size_t wrappedLines(std::size_t characters, std::size_t columns)
{
    return characters <= columns ? 1 : (characters + columns - 1) / columns;
}

}  // namespace szf
