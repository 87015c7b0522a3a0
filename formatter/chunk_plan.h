#pragma once
// Where the chunks of a file start, and what each needs to know of the bytes before it: found
// by a quick pass over the file in ranges, side by side, before any chunk is formatted.

#include "formatter/ordered_jobs.h"
#include "platform/encoding.h"

#include <cstddef>
#include <sys/types.h>
#include <vector>

namespace szf::parallel {

struct Chunk {
    off_t from;
    bool spaced;  // letter spacing is on where it starts
    bool inLine;  // it starts inside a line
};

struct ChunkPlan {
    int fd = -1;
    off_t start = 0;  // where the input starts in the file
    off_t end = 0;    // where it ends: the file's size, or a byte 26, or where the file ended early
    std::vector<Chunk> chunks;
    Encoding encoding = Encoding::Windows1250;

    off_t chunkEnd(std::size_t j) const { return j + 1 < chunks.size() ? chunks[j + 1].from : end; }
    bool endsInLine(std::size_t j) const { return j + 1 < chunks.size() && chunks[j + 1].inLine; }
};

struct PlanOptions {
    std::size_t chunkSize;  // where cuts are looked for; at least 1
    std::size_t window;     // ranges scanned ahead of the one taken in
    unsigned threads;       // the cores the chunks will be formatted on
};

// Plans [start, size) of the file: its chunks and its character set. False when the input is
// better formatted whole (no cut found, a stretch too long to cut, or on two threads a line
// longer than a chunk).
bool planChunks(JobPool& pool, int fd, off_t start, off_t size, const PlanOptions& options, ChunkPlan& plan);

}  // namespace szf::parallel
