#pragma once
// What the status bar tells of the shown file besides the caret: the line ends it was written
// with, the character set it was read in, and their Hungarian names.

#include "platform/encoding.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace szf {

enum class LineEnds { None, CrLf, Lf, Cr, Mixed };

// The line ends of a file's start. `complete`: the bytes are the whole file, so a CR at their
// end is a line end of its own rather than perhaps the first half of a CR LF.
LineEnds lineEndsIn(std::string_view bytes, bool complete);
// The same of a regular file's first kLineEndsHead bytes; nothing for what cannot be read so.
constexpr std::size_t kLineEndsHead = 64 << 10;
std::optional<LineEnds> readLineEnds(const std::string& path);

QString lineEndsName(LineEnds ends);
QString encodingName(Encoding encoding);

// The character set chosen for a file, as Nézet > Karakterkészlet offers it and the settings
// keep it: none for the bytes to tell.
QString encodingKey(std::optional<Encoding> chosen);
std::optional<Encoding> encodingOfKey(const QString& key);

}  // namespace szf
