#include "formatter/parallel_format.h"

#include "formatter/chunk_format.h"
#include "formatter/chunk_plan.h"
#include "formatter/line_across_chunks.h"
#include "formatter/ordered_jobs.h"

#include <algorithm>
#include <sys/stat.h>

namespace szf {

namespace {

using namespace parallel;

// The chunks formatted side by side and their rows written in order, stitched where a line
// runs on from one chunk into the next.
class ParallelRun {
public:
    ParallelRun(int fd, off_t from, off_t size, unsigned threads, const ParallelOptions& o)
        : fd_(fd), from_(from), size_(size), threads_(threads), chunkSize_(std::max<std::size_t>(o.chunkSize, 1)),
          window_(o.window ? o.window : std::min<std::size_t>(threads + 2, 16)), pool_(threads),
          line_(plan_, o.heldUnderline, pool_, window_, buffers_)
    {
    }

    // Finds the chunks and the character set; false when the input is better formatted whole.
    bool plan() { return planChunks(pool_, fd_, from_, size_, {chunkSize_, window_, threads_}, plan_); }
    Encoding write(const ByteSink& sink);

private:
    const int fd_;
    const off_t from_;
    const off_t size_;
    const unsigned threads_;
    const std::size_t chunkSize_;
    const std::size_t window_;
    ChunkPlan plan_;
    BufferPool buffers_;
    // After what its jobs use, so that its workers are gone before that is.
    JobPool pool_;
    LineAcrossChunks line_;
};

Encoding ParallelRun::write(const ByteSink& sink)
{
    bool stopped = false;
    runOrdered<Formatted>(
        pool_, plan_.chunks.size(), window_, [&](std::size_t j) { return formatChunk(plan_, j, buffers_); },
        [&](std::size_t j, Formatted& f) {
            if (stopped)
                return;
            const std::string_view rows = f.rows();
            const bool last = j + 1 == plan_.chunks.size() || f.ended;
            std::size_t at = 0;
            if (line_.open()) {
                // The chunk goes on with the line the one before ended in.
                sink(rows.substr(0, f.headText));
                const auto under = rows.substr(f.headUnderFrom, f.headUnderTo - f.headUnderFrom);
                if (!f.lineEnd && !last) {
                    line_.goOn(f.head, under, f.headLength, j);
                    buffers_.give(std::move(f.out));
                    return;
                }
                line_.end(f.head, under, f.headLength, j, f.headStop, sink);
                at = f.headEnd;
            }
            if (!last && plan_.endsInLine(j)) {
                sink(rows.substr(at, f.tailText - at));
                line_.start(f.tailStart, f.tailSpaced, rows.substr(f.tailUnderFrom, f.tailUnderTo - f.tailUnderFrom),
                            f.tailLength, f.tailMarks, j);
            } else {
                sink(rows.substr(at));
            }
            stopped = last;
            buffers_.give(std::move(f.out));
        });
    return plan_.encoding;
}

}  // namespace

Encoding formatFileParallel(TextFile& in, const ByteSink& sink, const ParallelOptions& options)
{
    const ByteSink& serial = options.serialSink ? options.serialSink : sink;
    const unsigned threads = options.threads ? options.threads : usableCores();
    const off_t from = threads > 1 ? in.aheadOffset() : -1;
    struct stat st {};
    if (from < 0 || ::fstat(in.descriptor(), &st) != 0 ||
        st.st_size - from < static_cast<off_t>(std::max<std::size_t>(options.minimumSize, 1)))
        return formatFile(in, serial);
    ParallelRun run(in.descriptor(), from, st.st_size, threads, options);
    if (!run.plan())
        return formatFile(in, serial);
    return run.write(sink);
}

}  // namespace szf
