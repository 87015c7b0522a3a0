/*
 * One chunk of a planned file is read, run through a formatter of its own into a pooled buffer,
 * and measured at its edges. A chunk that begins inside a line gets the head fields, and one that
 * ends inside a line the tail fields. These are offsets and counts taken from the input bytes and
 * the finished rows, so the measuring has to follow finish().
 */
#include "formatter/chunk_format.h"

#include "formatter/chunk_read.h"
#include "formatter/markup_formatter.h"
#include "platform/encoding.h"

#include <stdexcept>

namespace szf::parallel {

namespace {

constexpr std::size_t kSlice = 1 << 15;

}  // namespace

Formatted formatChunk(const ChunkPlan& plan, std::size_t j, BufferPool& buffers)
{
    const Chunk& c = plan.chunks[j];
    const auto size = static_cast<std::size_t>(plan.chunkEnd(j) - c.from);
    // `bytes` looks into this buffer, so it is sized first, and the result keeps offsets rather
    // than views of it.
    std::vector<char>& buf = scratch();
    if (buf.size() < size)
        buf.resize(size);
    Formatted f;
    std::string_view bytes(buf.data(), readFully(plan.fd, buf.data(), size, c.from));
    // A short read means the input stopped before the planned end; the tail is then not measured.
    f.ended = bytes.size() < size;
    if (const auto sub = bytes.find(static_cast<char>(kSub)); sub != std::string_view::npos) {
        bytes = bytes.substr(0, sub);
        f.ended = true;
    }
    f.out = buffers.take();
    OutputBuffer& out = *f.out;
    MarkupFormatter formatter(plan.encoding);
    if (j > 0) {
        // A line of its own first, so the chunk starts a line with the spacing it has in the
        // file, and its first bytes are not taken for a byte-order mark.
        const std::string_view lead = c.spaced ? "#\n" : "\n";
        const std::string_view rows = c.spaced ? " \r\n\r\n" : "\r\n\r\n";
        formatter.feed(lead, out);
        // f.lead is taken from the expected rows, 5 or 4 bytes, so any other output would put it
        // wrong.
        if (out.view() != rows)
            throw std::logic_error("unexpected rows for a chunk's lead-in");
        f.lead = rows.size();
    }
    for (std::size_t at = 0; at < bytes.size(); at += kSlice)
        formatter.feed(bytes.substr(at, kSlice), out);
    formatter.finish(out);

    const bool utf8 = plan.encoding == Encoding::Utf8;
    const auto chars = [&](std::string_view s) { return utf8 ? utf8Characters(s) : s.size(); };
    const std::string_view rows = f.rows();
    const std::size_t firstEnd = firstLineEnd(bytes);
    f.lineEnd = firstEnd != bytes.size();
    if (c.inLine) {
        const std::size_t stop = firstEnd;
        // Without a line end the stretch is the whole chunk, and head and tail then describe the
        // same line.
        f.head = markEffect(bytes.substr(0, stop));
        f.headStop = c.from + static_cast<off_t>(stop);
        // A line makes two rows, text and underline. For "ab\r\n--\r\n" t is 2, the underline runs
        // from 4 to 6 and headEnd is 8.
        const auto t = rows.find('\r');
        const auto u = t == std::string_view::npos ? t : rows.find('\r', t + 2);
        if (u == std::string_view::npos)
            throw std::logic_error("no row pair for a chunk's first line");
        f.headText = t;
        f.headUnderFrom = t + 2;
        f.headUnderTo = u;
        f.headEnd = u + 2;
        f.headLength = chars(rows.substr(0, t));
    }
    if (!f.ended && plan.endsInLine(j)) {
        const std::size_t lastEnd = lastLineEnd(bytes);
        const std::size_t begin = lastEnd == bytes.size() ? 0 : lastEnd + 1;
        // Counted from no marks at the line's start, floor is the number still live at the chunk's
        // end.
        f.tailMarks = markEffect(bytes.substr(begin)).floor;
        f.tailStart = c.from + static_cast<off_t>(begin);
        // Each "#" flips the spacing, so an odd count before the last line reverses c.spaced.
        f.tailSpaced = c.spaced != (census(bytes.substr(0, begin)).hashes % 2 == 1);
        if (rows.size() < 2 || rows.substr(rows.size() - 2) != "\r\n")
            throw std::logic_error("a chunk's rows do not end a line");
        f.tailUnderTo = rows.size() - 2;
        const auto t = f.tailUnderTo == 0 ? std::string_view::npos : lastCr(rows, f.tailUnderTo);
        if (t == std::string_view::npos)
            throw std::logic_error("no row pair for a chunk's last line");
        f.tailText = t;
        f.tailUnderFrom = t + 2;
        // The CR before the text row ends the previous line's underline; the text starts two bytes
        // on, past its CR LF, or at 0 when there is none.
        const auto before = t == 0 ? std::string_view::npos : lastCr(rows, t);
        f.tailFrom = before == std::string_view::npos ? 0 : before + 2;
        f.tailLength = chars(rows.substr(f.tailFrom, t - f.tailFrom));
        // A byte-order mark goes out in front of the first row but is none of its characters.
        if (j == 0 && f.tailFrom == 0 && utf8 && bytes.starts_with(kUtf8Bom))
            --f.tailLength;
    }
    return f;
}

}  // namespace szf::parallel
