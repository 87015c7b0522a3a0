#pragma once
// Runs the formatter over a text file, handing the output on in chunks.

#include "formatter/markup_formatter.h"
#include "platform/text_file.h"

#include <cstddef>
#include <string_view>

namespace szf {

// Reads the file to its end of input to see which character set it is in, then rewinds it.
Encoding detectEncoding(TextFile& in);

// Formats the open file from its first byte; `sink` receives every output byte, in order.
// Input/output failures pass through as EInOutError; everything formatted before the failure
// has reached the sink by then.
Encoding formatFile(TextFile& in, const ByteSink& sink);

// The length of the front of formatted output that holds whole lines only, each text row with
// its underline row: what stays when formatting stopped part-way.
std::size_t wholeRowPairs(std::string_view rows);

}  // namespace szf
