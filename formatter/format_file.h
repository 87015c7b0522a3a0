#pragma once
// Runs the formatter over a text file, handing the output on in chunks.

#include "formatter/markup_formatter.h"
#include "platform/text_file.h"
#include "platform/threads.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace szf {

// How far input that cannot seek is looked ahead, from its first non-ASCII byte, to tell its
// character set.
constexpr std::size_t kPipeLookAhead = 1 << 20;

// Formats the open file from where it stands; `sink` receives every output byte, in order, and
// the character set found is returned. The file is read once: the character set is told while
// formatting, and only a file that is valid UTF-8 up to its first non-ASCII byte is looked at
// further ahead, as far as it takes to be sure; a pipe no further than kPipeLookAhead, or
// until it pauses, and it is taken as UTF-8 when all it showed was. Before a read that would
// wait for a pipe, what was formatted so far reaches the sink. With a forced encoding, that character
// set is used and nothing is looked ahead (FormatOptions). Input/output failures pass through as EInOutError;
// everything formatted before the failure has reached the sink by then.
struct FormatOptions {
    std::optional<Encoding> encoding;  // forced: nothing is looked ahead
    std::function<void()> idle;        // after the sink has had all so far, before a read waits
    // Hears the character set once it is known, before the sink gets any byte outside ASCII.
    std::function<void(Encoding)> settled;
};
Encoding formatFile(TextFile& in, const ByteSink& sink, const FormatOptions& options = {});

// The length of the front of formatted output that holds whole lines only, each text row with
// its underline row: what stays when formatting stopped part-way.
std::size_t wholeRowPairs(std::string_view rows);

}  // namespace szf
