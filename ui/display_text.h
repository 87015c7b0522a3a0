#pragma once
// How a text box's bytes look on screen: decoded as Windows-1250, or as UTF-8 where the bytes
// are that. A NUL byte shows as a visible placeholder; the bytes themselves stay as they are.

#include "platform/encoding.h"

#include <QString>
#include <string_view>

namespace szf {

inline constexpr char16_t kNulPlaceholder = u'\u2400';  // SYMBOL FOR NULL

QString decodeForDisplay(std::string_view bytes, Encoding encoding);

}  // namespace szf
