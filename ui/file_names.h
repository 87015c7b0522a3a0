#pragma once
// File names as the system has them: bytes, not always UTF-8 (a Latin-2 name from an older
// disk). QFile::encodeName() and decodeName() turn such bytes into U+FFFD and lose them; these
// keep every byte, so a name taken from the command line or a drop opens that very file.

#include <QString>

#include <string>
#include <string_view>

namespace szf {

// UTF-8 as it is; each byte that is no part of valid UTF-8 becomes the lone surrogate
// U+DC00 + byte (U+DC80..U+DCFF), which no valid UTF-8 decodes to.
QString nameFromBytes(std::string_view bytes);
// The inverse: lone surrogates U+DC80..U+DCFF back to their bytes, the rest as UTF-8.
std::string bytesFromName(const QString& name);

}  // namespace szf
