#pragma once
// The formatter over a regular file on several cores: the file is cut into chunks, each chunk's
// starting state is found by a quick pass over the bytes before it, the chunks are formatted
// side by side and their rows handed on in order. The bytes are the same as formatFile()'s.

#include "formatter/format_file.h"

#include <cstddef>

namespace szf {

struct ParallelOptions {
    unsigned threads = 0;              // 0: usableCores(); 1 formats as formatFile() does
    std::size_t chunkSize = 512 << 10; // where cuts are looked for; chunks come out about this big
    std::size_t window = 0;            // chunks formatted ahead of the one written; 0: from threads
    std::size_t minimumSize = 2 << 20; // a smaller input is not worth the threads
    // Underline pieces of a line longer than a chunk that are kept for its underline row; the
    // rest are formatted again once the line has ended, so memory stays flat.
    std::size_t heldUnderline = 16 << 20;
    // Where the bytes go when the input is formatted the serial way after all (the sink when
    // empty): the chunks of the parallel way are written while the next are formatted, the
    // serial way has no such overlap of its own.
    ByteSink serialSink;
};

// Formats the open file from where it stands, like formatFile(). A regular file is formatted in
// chunks on options.threads cores; anything else, or an input that cannot be cut (or, on two
// cores, one with a line longer than a chunk), the serial way.
Encoding formatFileParallel(TextFile& in, const ByteSink& sink, const ParallelOptions& options = {});

}  // namespace szf
