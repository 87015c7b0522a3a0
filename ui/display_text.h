#pragma once
// How a text box's bytes look on screen: decoded as Windows-1250, or as UTF-8 where the bytes
// are that. A NUL byte shows as a visible placeholder; the bytes themselves stay as they are.
// Also the box's wrapping rule, shared with the printed page so both break rows alike.

#include "platform/encoding.h"

#include <QString>
#include <QStringDecoder>
#include <cstddef>
#include <string_view>

namespace szf {

inline constexpr char16_t kNulPlaceholder = u'\u2400';  // SYMBOL FOR NULL

QString decodeForDisplay(std::string_view bytes, Encoding encoding);

// Decodes many pieces of one text, each as decodeForDisplay would, without setting up a
// converter for every piece. Pieces must start at character boundaries.
class DisplayDecoder {
public:
    explicit DisplayDecoder(Encoding encoding);
    QString operator()(std::string_view bytes);

private:
    QStringDecoder decoder_;
};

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
