#include "formatter/line_across_chunks.h"

#include "formatter/chunk_read.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace szf::parallel {

namespace {

struct Patterns {
    std::uint64_t of[256];
};
constexpr Patterns makePatterns()
{
    Patterns p{};
    for (unsigned m = 0; m < 256; ++m)
        for (unsigned k = 0; k < 8; ++k)
            p.of[m] |= static_cast<std::uint64_t>((m >> k) & 1 ? '-' : ' ') << (8 * k);
    return p;
}
constexpr Patterns kPatterns = makePatterns();

// A piece's part of its line's underline row: `length` positions, hyphens where the bits are
// set, or where they are not after an odd number of marks before it; up to its last hyphen.
void expand(const std::vector<std::uint64_t>& bits, std::size_t length, bool flip, OutputBuffer& into)
{
    // Only as far as the last hyphen: a line's pieces are mostly blank.
    std::size_t end = flip ? length : 0;
    if (!flip) {
        for (std::size_t w = std::min(bits.size(), (length + 63) / 64); w-- > 0;)
            if (bits[w]) {
                end = std::min(length, 64 * w + 64 - static_cast<std::size_t>(__builtin_clzll(bits[w])));
                break;
            }
    }
    // Into a buffer that is used again: fresh pages for every piece cost more than the filling.
    into.clear();
    char* row = into.room(end + 8);
    for (std::size_t i = 0; i < end; i += 8) {
        const std::size_t w = i >> 6;
        unsigned byte = w < bits.size() ? static_cast<unsigned>(bits[w] >> (i & 63)) & 0xFF : 0;
        if (flip)
            byte ^= 0xFF;
        std::memcpy(row + i, &kPatterns.of[byte], 8);
    }
    const void* last = end ? ::memrchr(row, '-', end) : nullptr;
    into.setEnd(last ? static_cast<char*>(const_cast<void*>(last)) + 1 : row);
}

// An underline row put together from pieces; blanks wait until a hyphen follows them, so the
// row ends at its last hyphen as the formatter's own do.
class UnderlineWriter {
public:
    explicit UnderlineWriter(const ByteSink& sink) : sink_(sink) {}

    // A piece of `length` positions whose part of the row is `under`, up to its last hyphen.
    void piece(std::string_view under, std::size_t length)
    {
        if (under.size() > length)
            throw std::logic_error("underline piece longer than its row");
        if (!under.empty()) {
            flushBlanks();
            sink_(under);
        }
        blanks_ += length - under.size();
    }

private:
    void flushBlanks()
    {
        repeat(' ', blanks_);
        blanks_ = 0;
    }
    void repeat(char c, std::size_t n)
    {
        if (n == 0)
            return;
        std::string run(std::min<std::size_t>(n, 1 << 16), c);
        for (; n > 0; n -= std::min(n, run.size()))
            sink_(std::string_view(run).substr(0, std::min(n, run.size())));
    }

    const ByteSink& sink_;
    std::size_t blanks_ = 0;
};

}  // namespace

void LineAcrossChunks::start(off_t from, bool spaced, std::string_view under, std::size_t length,
                             std::int64_t marks, std::size_t chunk)
{
    line_.open = true;
    line_.from = from;
    line_.spaced = spaced;
    addPiece(under, length, 0, chunk);
    line_.marks = marks;
}

void LineAcrossChunks::goOn(const MarkEffect& head, std::string_view under, std::size_t length, std::size_t chunk)
{
    seeTakenBack(head);
    addPiece(under, length, line_.marks, chunk);
    line_.marks = std::max(line_.marks + head.add, head.floor);
}

void LineAcrossChunks::end(const MarkEffect& head, std::string_view under, std::size_t length, std::size_t chunk,
                           off_t to, const ByteSink& sink)
{
    seeTakenBack(head);
    addPiece(under, length, line_.marks, chunk, true);
    sink("\r\n");
    writeUnderline(sink, to);
    sink("\r\n");
    line_ = State{};
}

void LineAcrossChunks::addPiece(std::string_view under, std::size_t length, std::int64_t marksBefore, std::size_t chunk,
                                 bool last)
{
    Piece p{{}, length, marksBefore, chunk, false};
    const std::size_t bytes = (under.size() + 63) / 64 * 8;
    if (last || (!line_.tainted && !line_.dropping && line_.held + bytes <= heldUnderline_)) {
        p.bits = toBits(under);
        p.held = true;
        line_.held += bytes;
    } else {
        // From here on formatted again when the line ends; pieces stay in order that way.
        line_.dropping = true;
    }
    line_.pieces.push_back(std::move(p));
}

void LineAcrossChunks::writeUnderline(const ByteSink& sink, off_t to)
{
    if (line_.tainted) {
        underlineOnce(sink, line_.from, to, line_.spaced);
        return;
    }
    // The pieces read the right way round, side by side; those not held are formatted again.
    UnderlineWriter under(sink);
    const std::vector<Piece>& pieces = line_.pieces;
    runOrdered<std::unique_ptr<OutputBuffer>>(
        pool_, pieces.size(), window_,
        [&](std::size_t i) {
            const Piece& p = pieces[i];
            const bool flip = p.marksBefore % 2 == 1;
            if (p.held) {
                std::unique_ptr<OutputBuffer> row = buffers_.take();
                expand(p.bits, p.length, flip, *row);
                return row;
            }
            // The chunk's rows are done with once their underline is in bits: its buffer
            // takes the row, so a piece formatted again holds one buffer, not two.
            Formatted f = formatChunk(plan_, p.chunk, buffers_);
            const auto bits = toBits(f.rows().substr(f.tailUnderFrom, f.tailUnderTo - f.tailUnderFrom));
            expand(bits, p.length, flip, *f.out);
            return std::move(f.out);
        },
        [&](std::size_t i, std::unique_ptr<OutputBuffer>& row) {
            under.piece(row->view(), pieces[i].length);
            buffers_.give(std::move(row));
        });
}

void LineAcrossChunks::underlineOnce(const ByteSink& sink, off_t from, off_t to, bool spaced)
{
    // The whole line through one formatter, of whose rows only the underline row is kept: the
    // lead-in's two rows and the text row come first.
    const bool atStart = from == plan_.start;
    const unsigned skip = atStart ? 1 : 3;
    unsigned crs = 0;
    bool skipLf = false, done = false;
    const ByteSink keep = [&](std::string_view b) {
        while (!b.empty() && !done) {
            if (skipLf) {
                b.remove_prefix(1);
                skipLf = false;
                continue;
            }
            const auto k = b.find('\r');
            if (crs < skip) {
                if (k == std::string_view::npos)
                    return;
                skipLf = ++crs == skip;
                b.remove_prefix(k + 1);
                continue;
            }
            sink(b.substr(0, k));
            done = k != std::string_view::npos;
            return;
        }
    };
    MarkupFormatter formatter(plan_.encoding);
    formatter.setSink(&keep, 1 << 16);
    OutputBuffer out;
    if (!atStart)
        formatter.feed(spaced ? "#\n" : "\n", out);
    std::vector<char> buf(1 << 16);
    for (off_t at = from; at < to;) {
        const auto n = static_cast<std::size_t>(std::min<off_t>(to - at, static_cast<off_t>(buf.size())));
        const std::size_t got = readFully(plan_.fd, buf.data(), n, at);
        formatter.feed(std::string_view(buf.data(), got), out);
        keep(out.view());
        out.clear();
        if (got < n)
            break;
        at += static_cast<off_t>(got);
    }
    formatter.finish(out);
    keep(out.view());
}

}  // namespace szf::parallel
