#pragma once
// How a text box's bytes look on screen: decoded as Windows-1250, or as UTF-8 where the bytes
// are that. A NUL byte shows as a visible placeholder; the bytes themselves stay as they are.
// Also the box's wrapping rule, shared with the printed page so both break rows alike.

#include "platform/encoding.h"

#include <QString>
#include <cstddef>
#include <string_view>

namespace szf {

inline constexpr char16_t kNulPlaceholder = u'\u2400';  // SYMBOL FOR NULL

// The characters of part of one row.
QString decodeForDisplay(std::string_view bytes, Encoding encoding);

// Several rows with their line ends between them: every CR LF (or lone LF) becomes one '\n'.
// Decodes in one pass into one string of the final size, so a copy of everything costs that
// string and nothing more, whatever the size of a row.
QString decodeRowsForDisplay(std::string_view bytes, Encoding encoding);

// UTF-8 goes through Qt's decoder in pieces of at most this many bytes: it gives up on
// larger inputs.
inline constexpr std::size_t kDecodePiece = std::size_t {1} << 28;

// Decodes many pieces of one text, each as decodeForDisplay would. Pieces must start at
// character boundaries.
class DisplayDecoder {
public:
    explicit DisplayDecoder(Encoding encoding);
    QString operator()(std::string_view bytes) const;

private:
    Encoding encoding_;
};

// The bytes of a row that are shown: a byte-order mark at the start of a UTF-8 text stays in
// the text (Save writes it) but takes no cell and is never painted.
inline std::string_view shownRowBytes(std::string_view bytes, std::size_t row, Encoding encoding)
{
    return row == 0 && encoding == Encoding::Utf8 && bytes.starts_with(kUtf8Bom) ? bytes.substr(kUtf8Bom.size())
                                                                                 : bytes;
}

// Cells a row takes on the box's grid: one per byte, or one per UTF-8 character.
inline std::size_t rowCharacters(std::string_view bytes, Encoding encoding)
{
    return encoding == Encoding::Utf8 ? countUtf8Characters(bytes) : bytes.size();
}

// Screen lines of a row of `characters` cells at `columns` cells a line: a long row breaks
// every `columns` characters, and an empty row still takes a line.
inline std::size_t wrappedLines(std::size_t characters, std::size_t columns)
{
    return characters <= columns ? 1 : (characters + columns - 1) / columns;
}

}  // namespace szf
