#pragma once
// Runs the formatter over a text file, handing the output on in chunks.

#include "formatter/markup_formatter.h"
#include "platform/text_file.h"

#include <string_view>

namespace szf {

// Reads the file to its end of input to see which character set it is in, then rewinds it.
Encoding detectEncoding(TextFile& in);

// Formats the open file from its first byte; `sink` receives every output byte, in order.
// Input/output failures pass through as EInOutError; what reached the sink stays delivered.
Encoding formatFile(TextFile& in, const ByteSink& sink);

}  // namespace szf
