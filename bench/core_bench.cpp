// Throughput of the formatter core and of the pieces the views are loaded through.
// Every case reports bytes/s of input; run with --benchmark_filter=... to pick some.

#include "formatter/markup_formatter.h"
#include "formatter/output_buffer.h"
#include "platform/encoding.h"
#include "platform/whole_text.h"
#include "sample_text.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>

namespace {

using szf::bench::Shape;

constexpr std::size_t kInputSize = 8 << 20;

// Built once per shape: generating is slower than formatting.
const std::string& input(Shape shape, bool utf8)
{
    // A std::map never moves its elements, so references handed out earlier stay valid when a
    // later case adds another text. It is static because the library may call one benchmark
    // function several times while it settles the iteration count.
    static std::map<std::pair<Shape, bool>, std::string> cache;
    auto& text = cache[{shape, utf8}];
    // operator[] has just inserted an empty string for a new key, so empty means not generated
    // yet.
    if (text.empty())
        text = szf::bench::sampleText(kInputSize, shape, utf8);
    return text;
}

// The formatter fed one large chunk at a time, as the file formatter does.
void formatInChunks(benchmark::State& state, Shape shape, bool utf8)
{
    const std::string& text = input(shape, utf8);
    const std::size_t chunk = static_cast<std::size_t>(state.range(0));
    const szf::Encoding enc = szf::detectEncoding(text);
    // A mismatch would time the wrong encoding under this case's name, so it is reported instead.
    // Plain ASCII is exempt because its bytes are the same in either encoding.
    if ((enc == szf::Encoding::Utf8) != utf8 && shape != Shape::PlainAscii) {
        state.SkipWithError("sample text has the wrong encoding");
        return;
    }
    std::string out;
    // Reserved before the timed loop, so passes do not pay for growth while the output stays
    // within twice the input plus two chunks.
    out.reserve(text.size() * 2 + chunk * 2);
    std::size_t outBytes = 0;
    for (auto _ : state) {
        out.clear();
        szf::MarkupFormatter f(enc);
        // substr cuts the last piece short. With 512 KiB chunks the text takes 16 full feeds and a
        // short 17th for the part above 8 MiB.
        for (std::size_t at = 0; at < text.size(); at += chunk)
            f.feed(std::string_view(text).substr(at, chunk), out);
        f.finish(out);
        benchmark::DoNotOptimize(out.data());
        outBytes = out.size();
    }
    // Input bytes, not output, so that cases with different growth can be compared; out/in gives
    // the growth separately.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["out/in"] = static_cast<double>(outBytes) / static_cast<double>(text.size());
}

void BM_FormatProse1250(benchmark::State& s) { formatInChunks(s, Shape::Prose, false); }
void BM_FormatProseUtf8(benchmark::State& s) { formatInChunks(s, Shape::Prose, true); }
void BM_FormatPlainAscii(benchmark::State& s) { formatInChunks(s, Shape::PlainAscii, false); }
void BM_FormatSpaced1250(benchmark::State& s) { formatInChunks(s, Shape::Spaced, false); }
void BM_FormatSpacedUtf8(benchmark::State& s) { formatInChunks(s, Shape::Spaced, true); }
void BM_FormatMarks1250(benchmark::State& s) { formatInChunks(s, Shape::Marks, false); }

// The 4096-byte run makes about 128 times as many feed calls over the same text, so its gap to the
// 512 KiB run shows the cost of small chunks.
BENCHMARK(BM_FormatProse1250)->Arg(1 << 19)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatProseUtf8)->Arg(1 << 19)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatPlainAscii)->Arg(1 << 19)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatSpaced1250)->Arg(1 << 19)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatSpacedUtf8)->Arg(1 << 19)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatMarks1250)->Arg(1 << 19)->Unit(benchmark::kMillisecond);

// As the file formatter streams: 32 KB slices into a raw buffer emptied at 64 KB, so the
// output stays in cache. This is the command-line tool's inner loop without the system calls.
void formatStreamed(benchmark::State& state, Shape shape, bool utf8)
{
    const std::string& text = input(shape, utf8);
    const szf::Encoding enc = szf::detectEncoding(text);
    constexpr std::size_t slice = 1 << 15, flushAt = 1 << 16;
    std::size_t outBytes = 0;
    for (auto _ : state) {
        // Constructed inside the timed loop, so its set-up counts. The size check comes after each
        // feed, so just under 64 KiB may be waiting when the next slice's output is added.
        szf::OutputBuffer out(flushAt * 2);
        szf::MarkupFormatter f(enc);
        // Restarted on each pass, or the ratio below would add up the output of all passes.
        outBytes = 0;
        for (std::size_t at = 0; at < text.size(); at += slice) {
            f.feed(std::string_view(text).substr(at, slice), out);
            if (out.size() >= flushAt) {
                outBytes += out.size();
                benchmark::DoNotOptimize(out.view().data());
                out.clear();
            }
        }
        f.finish(out);
        outBytes += out.size();
        benchmark::DoNotOptimize(out.view().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["out/in"] = static_cast<double>(outBytes) / static_cast<double>(text.size());
}

void BM_StreamProse1250(benchmark::State& s) { formatStreamed(s, Shape::Prose, false); }
void BM_StreamProseUtf8(benchmark::State& s) { formatStreamed(s, Shape::Prose, true); }
void BM_StreamSpaced1250(benchmark::State& s) { formatStreamed(s, Shape::Spaced, false); }
void BM_StreamMarks1250(benchmark::State& s) { formatStreamed(s, Shape::Marks, false); }
BENCHMARK(BM_StreamProse1250)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamProseUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamSpaced1250)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamMarks1250)->Unit(benchmark::kMillisecond);

// The whole-text entry point: detection plus formatting into one string.
void BM_FormatText(benchmark::State& state)
{
    const std::string& text = input(Shape::Prose, state.range(0) != 0);
    for (auto _ : state) {
        // The result string is made and freed in every iteration, so its allocation is part of the
        // time, unlike in formatInChunks.
        auto out = szf::formatText(text);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FormatText)->ArgName("utf8")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Utf8Validator(benchmark::State& state)
{
    // The argument switches shape and encoding together: 0 is pure ASCII, 1 is UTF-8 prose with
    // two-byte accented letters.
    const std::string& text = input(state.range(0) ? Shape::Prose : Shape::PlainAscii, state.range(0) != 0);
    for (auto _ : state) {
        szf::Utf8Validator v;
        v.feed(text);
        benchmark::DoNotOptimize(v.verdict());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Utf8Validator)->ArgName("accents")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Windows-1250 prose fails validation at its first accented letter: the early exit.
void BM_Utf8ValidatorRejects1250(benchmark::State& state)
{
    const std::string& text = input(Shape::Prose, false);
    for (auto _ : state) {
        szf::Utf8Validator v;
        v.feed(text);
        benchmark::DoNotOptimize(v.verdict());
    }
    // Counts the whole text although the verdict is settled early, so this rate is not a reading
    // speed and does not compare with BM_Utf8Validator.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Utf8ValidatorRejects1250);

void normalize(benchmark::State& state, const std::string& text)
{
    const std::size_t chunk = 1 << 18;
    std::string out;
    out.reserve(text.size() * 2);
    for (auto _ : state) {
        out.clear();
        szf::LineEndNormalizer n;
        // A chunk may end between a CR and its LF, which is why one normalizer takes all the
        // chunks and finish() comes only after the last.
        for (std::size_t at = 0; at < text.size(); at += chunk)
            n.feed(std::string_view(text).substr(at, chunk), out);
        n.finish(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_LineEndNormalizerCrLf(benchmark::State& s) { normalize(s, input(Shape::Prose, false)); }
void BM_LineEndNormalizerLf(benchmark::State& s)
{
    // Static, so the copy is made once and outside the timed loop. It is shorter than the CR LF
    // text, and normalize() counts its actual size.
    static const std::string lf = szf::bench::withLfOnly(input(Shape::Prose, false));
    normalize(s, lf);
}
BENCHMARK(BM_LineEndNormalizerCrLf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineEndNormalizerLf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
