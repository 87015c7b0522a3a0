#pragma once
// A formatted text row traced back to the input line it was made of: which character of the
// line each cell of the row shows, so that a place in the row can be told as a column of the
// line. The rules are the formatter's, one character at a time.

#include "platform/encoding.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace szf {

struct TracedRow {
    std::string row;                   // the text row, as the formatter writes it
    std::vector<std::size_t> sources;  // for each of its cells, the character of the line shown
    std::size_t characters = 0;        // characters of the line
};

// The text row of `line` (its bytes without the line end) read in `encoding`, where `spaced`
// is the letter spacing the lines before it leave.
TracedRow traceRow(std::string_view line, Encoding encoding, bool spaced);

// The character of the line a caret before `cell` stands at; past the row's end, the line's end.
inline std::size_t sourceColumn(const TracedRow& traced, std::size_t cell)
{
    return cell < traced.sources.size() ? traced.sources[cell] : traced.characters;
}

}  // namespace szf
