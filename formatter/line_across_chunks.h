#pragma once
// A line that runs on from one chunk into the next: its text row goes out piece by piece as the
// chunks come, while its underline row is held back until the line ends. Each chunk formatted
// its piece as if the line started there, so a piece's hyphens are turned over where an odd
// number of marks was open before it; where a chunk took back marks made in an earlier one, no
// piece can tell its hyphens, and the line is formatted again whole for its underline row.

#include "formatter/byte_scan.h"
#include "formatter/chunk_format.h"
#include "formatter/chunk_plan.h"
#include "formatter/markup_formatter.h"
#include "formatter/ordered_jobs.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace szf::parallel {

class LineAcrossChunks {
public:
    // heldUnderline: the bytes of underline pieces kept for the line's underline row; pieces
    // past it are formatted again once the line has ended, so memory stays flat.
    LineAcrossChunks(const ChunkPlan& plan, std::size_t heldUnderline, JobPool& pool, std::size_t window,
                     BufferPool& buffers)
        : plan_(plan), heldUnderline_(heldUnderline), pool_(pool), window_(window), buffers_(buffers)
    {
    }

    bool open() const { return line_.open; }

    // The line starts in chunk `chunk` at `from` of the file, spaced or not there; its first
    // piece has `length` characters and the underline row `under`, and leaves `marks` open.
    void start(off_t from, bool spaced, std::string_view under, std::size_t length, std::int64_t marks,
               std::size_t chunk);
    // Chunk `chunk` holds no end of the line: all of it is one more piece, whose "$" do `head`.
    void goOn(const MarkEffect& head, std::string_view under, std::size_t length, std::size_t chunk);
    // The line ends in chunk `chunk`, at `to` of the file, after this last piece: ends the text
    // row and writes the underline row with its line end.
    void end(const MarkEffect& head, std::string_view under, std::size_t length, std::size_t chunk, off_t to,
             const ByteSink& sink);

private:
    struct Piece {
        std::vector<std::uint64_t> bits;  // the piece's own underline row, while held
        std::size_t length;
        std::int64_t marksBefore;
        std::size_t chunk;
        bool held;
    };
    struct State {
        bool open = false;
        std::int64_t marks = 0;
        std::vector<Piece> pieces;
        std::size_t held = 0;
        bool dropping = false;
        bool tainted = false;  // marks of earlier chunks were taken back: formatted whole again
        off_t from = 0;
        bool spaced = false;
    };

    // Marks of earlier chunks that the next piece takes back leave the pieces' hyphens unknown.
    void seeTakenBack(const MarkEffect& head)
    {
        if (line_.marks > 0 && head.lowest < 0)
            line_.tainted = true;
    }
    // `last`: the line's last piece, which is at hand whatever the budget.
    void addPiece(std::string_view under, std::size_t length, std::int64_t marksBefore, std::size_t chunk,
                  bool last = false);
    void writeUnderline(const ByteSink& sink, off_t to);
    void underlineOnce(const ByteSink& sink, off_t from, off_t to, bool spaced);

    const ChunkPlan& plan_;
    const std::size_t heldUnderline_;
    JobPool& pool_;
    const std::size_t window_;
    BufferPool& buffers_;
    State line_;
};

}  // namespace szf::parallel
