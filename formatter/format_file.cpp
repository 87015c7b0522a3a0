#include "format_file.h"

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
    formatter.finish(out);
    if (!out.empty())
        sink(out.view());
    return encoding;
}

}  // namespace szf
