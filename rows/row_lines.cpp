#include "rows/text_rows.h"

#include "rows/long_row_pieces.h"
#include "rows/wrap_rule.h"

#include <string_view>

namespace szf {

namespace {

// As countPieces, very long rows on several threads.
std::size_t piecesOf(std::string_view text, std::size_t textCells, std::string_view under, std::size_t underCells,
                     std::size_t columns, bool utf8)
{
    if (text.size() >= kParallelRow && underCells <= textCells && textCells > columns)
        return countLongRowPieces(text, columns, utf8);
    return countPieces(text, textCells, under, underCells, columns, utf8);
}

}  // namespace

// Screen lines of a row alone, or of a text row with the underline row under it, cells counted
// as bytes and as characters. Row 0's byte-order mark takes no cell as a character.
TextRows::Lines TextRows::linesOf(const char* data, RowSpan text, const RowSpan* under, std::size_t columns,
                                  std::uint8_t count)
{
    const std::string_view t(data + text.begin, text.bytes);
    const std::string_view u = under ? std::string_view(data + under->begin, under->bytes) : std::string_view();
    const std::size_t underChars = under ? under->chars : 0;
    // Without multi-byte characters both ways break alike.
    const bool same = text.chars == t.size() && underChars == u.size();
    Lines l;
    if (count & kBytesUnknown || same)
        l.bytes = piecesOf(t, t.size(), u, u.size(), columns, false);
    if (same) {
        l.chars = l.bytes;
        return l;
    }
    if (!(count & kCharsUnknown))
        return l;
    std::string_view shown = t;
    std::size_t chars = text.chars;
    if (text.begin == 0 && shown.starts_with(kUtf8Bom)) {
        shown.remove_prefix(kUtf8Bom.size());
        --chars;
    }
    l.chars = piecesOf(shown, chars, u, underChars, columns, true);
    return l;
}

}  // namespace szf
