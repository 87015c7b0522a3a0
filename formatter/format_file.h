#pragma once
// Runs the formatter over a text file, handing the output on in chunks.

#include "formatter/markup_formatter.h"
#include "platform/text_file.h"

#include <string_view>

namespace szf {

// Formats the open file from where it stands; `sink` receives every output byte, in order, and
// the character set found is returned. The file is read once: the character set is told while
// formatting, and only a file that is valid UTF-8 up to its first non-ASCII byte is looked at
// further ahead, as far as it takes to be sure. Input/output failures pass through as
// EInOutError; what reached the sink stays delivered.
Encoding formatFile(TextFile& in, const ByteSink& sink);

}  // namespace szf
