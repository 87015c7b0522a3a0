#pragma once
// Runs the formatter over a text file, handing the output on in chunks.

#include "formatter/markup_formatter.h"
#include "platform/text_file.h"

#include <cstddef>
#include <string_view>

namespace szf {

// Formats the open file from where it stands; `sink` receives every output byte, in order, and
// the character set found is returned. The file is read once: the character set is told while
// formatting, and only a file that is valid UTF-8 up to its first non-ASCII byte is looked at
// further ahead, as far as it takes to be sure. Input/output failures pass through as
// EInOutError; everything formatted before the failure has reached
// the sink by then.
Encoding formatFile(TextFile& in, const ByteSink& sink);

// The cores this process may run on: its affinity mask, and a cgroup's CPU quota.
unsigned usableCores();

// The length of the front of formatted output that holds whole lines only, each text row with
// its underline row: what stays when formatting stopped part-way.
std::size_t wholeRowPairs(std::string_view rows);

}  // namespace szf
