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

}  // namespace szf
