#include "format_file.h"

#include "platform/exceptions.h"

namespace szf {

namespace {
constexpr std::size_t kFlushAt = 1 << 16;
}

Encoding detectEncoding(TextFile& in)
{
    Utf8Validator validator;
    for (auto chunk = in.peek(); !chunk.empty(); chunk = in.peek()) {
        in.consume(chunk.size());
        if (!validator.feed(chunk))
            break;  // invalid UTF-8 somewhere: no need to read the rest
    }
    in.rewind();
    return validator.verdict();
}

Encoding formatFile(TextFile& in, const ByteSink& sink)
{
    const Encoding encoding = detectEncoding(in);
    MarkupFormatter formatter(encoding);
    formatter.setSink(&sink, kFlushAt);
    OutputBuffer out(kFlushAt * 2);
    try {
        for (auto chunk = in.peek(); !chunk.empty(); chunk = in.peek()) {
            // Bounded slices keep the output buffer small even where spacing doubles the bytes.
            const auto slice = chunk.substr(0, kFlushAt / 2);
            formatter.feed(slice, out);
            in.consume(slice.size());
            if (out.size() >= kFlushAt) {
                sink(out.view());
                out.clear();
            }
        }
    } catch (const EInOutError&) {
        // A read that failed part-way: the rows formatted so far are the caller's to keep.
        if (!out.empty())
            sink(out.view());
        throw;
    }
    formatter.finish(out);
    if (!out.empty())
        sink(out.view());
    return encoding;
}

std::size_t wholeRowPairs(std::string_view rows)
{
    // No row holds a CR: every CR LF ends a row, and rows come in pairs.
    std::size_t kept = 0;
    std::size_t ends = 0;
    for (std::size_t at = rows.find("\r\n"); at != std::string_view::npos; at = rows.find("\r\n", at + 2)) {
        if (++ends % 2 == 0)
            kept = at + 2;
    }
    return kept;
}

}  // namespace szf
