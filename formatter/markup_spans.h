#pragma once
// The markup read as formatting rather than as rows: for every input line, the characters it
// shows in runs that are underlined, letter-spaced, both or neither. The spans are the
// formatter's own (spacing carried over to the next line, underlining ending with its line, a
// doubled marker showing itself), so that an export and the text box never disagree about
// which characters are emphasised. Plain C++, no Qt.

#include "platform/encoding.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

namespace szf {

struct MarkupRun {
    std::string_view text;  // the characters shown, in the file's character set; may be empty
    bool underlined = false;
    bool spaced = false;
    // The box puts one blank in front of these characters that is no character of the text:
    // where a "#" starts spacing, or a "$" marks inside a spaced span. Exports leave it out.
    bool lead = false;
    // The same run as the last one handed on: a long line goes in pieces, cut between two
    // letters, and a run across a cut comes in two parts that are one.
    bool continued = false;
};

// One input line's runs, in order; false stops the walk.
using MarkupLineSink = std::function<bool(std::span<const MarkupRun> runs)>;

// A part of an input line's runs, in order; `lineEnds` when the line ends with it. False stops
// the walk.
using MarkupPieceSink = std::function<bool(std::span<const MarkupRun> runs, bool lineEnds)>;

// Told of a stretch of the input the walk has read and will not read again soon, so that a
// mapped input can let its pages go.
using InputRelease = std::function<void(std::string_view done)>;

struct MarkupWalk {
    Encoding encoding = Encoding::Windows1250;
    bool byteOrderMark = false;  // a UTF-8 byte-order mark opened the text; it is no character
    std::size_t lines = 0;       // lines handed to the sink
    bool stopped = false;        // the sink asked to stop
};

// The formatted view of a whole file's bytes: read up to a byte 26, in the character set the
// formatter would use (detected from those bytes).
MarkupWalk walkMarkup(std::string_view input, const MarkupLineSink& sink);
// The same where the caller has told the character set already, the same way.
MarkupWalk walkMarkup(std::string_view input, Encoding encoding, const MarkupLineSink& sink);

// What the walk reads of an input, up to a byte 26 unless `plain`, and its character set, both
// found reading the input in windows that are let go as they are read.
struct InputToWalk {
    std::string_view bytes;
    Encoding encoding = Encoding::Windows1250;
};
InputToWalk inputToWalk(std::string_view input, bool plain, const InputRelease& release = {});

// The formatted or the plain view of inputToWalk's bytes, a long line handed on in pieces as it
// is read, so that the memory does not grow with the line.
MarkupWalk walkMarkupPieces(std::string_view input, Encoding encoding, const MarkupPieceSink& sink,
                            const InputRelease& release = {});
MarkupWalk walkPlainPieces(std::string_view input, Encoding encoding, const MarkupPieceSink& sink,
                           const InputRelease& release = {});

// The plain view: every line as one run without formatting; a byte 26 is an ordinary byte,
// any of CR LF, CR and LF ends a line.
MarkupWalk walkPlain(std::string_view input, const MarkupLineSink& sink);
MarkupWalk walkPlain(std::string_view input, Encoding encoding, const MarkupLineSink& sink);

// How many lines the walk will hand on, for a progress that knows its end.
std::size_t countMarkupLines(std::string_view input, bool plain);

}  // namespace szf
