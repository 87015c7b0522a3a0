#pragma once
// How a text box's bytes look on screen: decoded as Windows-1250, or as UTF-8 where the bytes
// are that. A NUL byte shows as a visible placeholder; the bytes themselves stay as they are.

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

}  // namespace szf
