#pragma once
// One chunk through its own formatter, and what its rows tell about the lines it shares with
// the chunks beside it.

#include "formatter/byte_scan.h"
#include "formatter/chunk_plan.h"
#include "formatter/output_buffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace szf::parallel {

// Output buffers handed from chunk to chunk, so the pages of one are used again by the next.
class BufferPool {
public:
    std::unique_ptr<OutputBuffer> take()
    {
        std::lock_guard<std::mutex> lock(m_);
        if (free_.empty())
            return std::make_unique<OutputBuffer>();
        auto b = std::move(free_.back());
        free_.pop_back();
        b->clear();
        return b;
    }
    void give(std::unique_ptr<OutputBuffer> b)
    {
        if (!b)
            return;
        std::lock_guard<std::mutex> lock(m_);
        free_.push_back(std::move(b));
    }

private:
    std::mutex m_;
    std::vector<std::unique_ptr<OutputBuffer>> free_;
};

struct Formatted {
    std::unique_ptr<OutputBuffer> out;
    std::size_t lead = 0;  // bytes of the lead-in's rows at the front of out
    bool lineEnd = false;  // the chunk holds a line end
    bool ended = false;    // the input ended in it: a file that shrank, or a byte 26 that came late
    // The first row pair (of a chunk that starts inside a line) and the last (of one that ends
    // inside a line), as offsets into rows(); lengths in characters.
    std::size_t headText = 0, headUnderFrom = 0, headUnderTo = 0, headEnd = 0, headLength = 0;
    std::size_t tailFrom = 0, tailText = 0, tailUnderFrom = 0, tailUnderTo = 0, tailLength = 0;
    MarkEffect head;
    off_t headStop = 0;        // where the head's line ends in the file
    std::int64_t tailMarks = 0;
    off_t tailStart = 0;       // where the tail's line starts in the file
    bool tailSpaced = false;

    std::string_view rows() const { return out->view().substr(lead); }
};

// Formats chunk j of the plan: the bytes from its start to the next chunk's, started as a
// line of the file would be there.
Formatted formatChunk(const ChunkPlan& plan, std::size_t j, BufferPool& buffers);

}  // namespace szf::parallel
