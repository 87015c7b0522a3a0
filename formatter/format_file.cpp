#include "format_file.h"

namespace szf {

namespace {
constexpr std::size_t kFlushAt = 1 << 16;
}

Encoding formatFile(TextFile& in, const ByteSink& sink)
{
    // Until a byte outside ASCII turns up, both character sets give the same rows.
    MarkupFormatter formatter(Encoding::Windows1250);
    formatter.setSink(&sink, kFlushAt);
    Utf8Validator validator;
    bool settled = false;
    OutputBuffer out(kFlushAt * 2);
    for (auto chunk = in.peek(); !chunk.empty(); chunk = in.peek()) {
        // Bounded slices keep the output buffer small even where spacing doubles the bytes.
        const auto slice = chunk.substr(0, kFlushAt / 2);
        if (!settled) {
            if (!validator.feed(slice)) {
                settled = true;
            } else if (validator.sawNonAscii()) {
                // Valid so far: only the rest of the input can tell. A Windows-1250 text
                // usually fails at once, so this rarely reads far unless the text is UTF-8.
                if (validator.feed(chunk.substr(slice.size())))
                    in.scanAhead([&](std::string_view bytes) { return validator.feed(bytes); });
                settled = true;
                formatter.setEncoding(validator.verdict());
            }
        }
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
    return formatter.encoding();
}

}  // namespace szf
