#include "formatter/chunk_plan.h"

#include "formatter/byte_scan.h"
#include "formatter/chunk_read.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace szf::parallel {

namespace {

// A chunk may start after a whole line end (a CR LF is never parted), or inside a line where
// neither neighbour plays a part: the byte before is no marker and no line end (so no "##" or
// "$$" is split and the byte before acts like any letter), and the byte starts a character.
bool cutInLine(char before, char at)
{
    return before != '#' && before != '$' && !isLineEnd(before) &&
           (static_cast<unsigned char>(at) & 0xC0) != 0x80;
}

struct RangeScan {
    off_t cut = -1;  // the first place in the range where a chunk may start
    bool inLine = false;
    std::size_t hashesBefore = 0;  // "#" from the range's start to the cut
    std::size_t hashes = 0;        // "#" in the range
    off_t end = -1;                // the input ends here: a byte 26, or the file ended early
    bool nonAscii = false;
    bool invalid = false;          // the characters that start in the range are no UTF-8
};

// Scans the ranges of one plan; each range may be scanned on any worker.
class RangeScanner {
public:
    RangeScanner(int fd, off_t from, off_t size, std::size_t chunkSize)
        : fd_(fd), from_(from), size_(size), chunkSize_(chunkSize)
    {
    }

    RangeScan scanRange(std::size_t index, off_t lo, off_t hi);

private:
    // Whether the characters starting in a range's n bytes at p are UTF-8; readBeyond bytes
    // from p were read.
    void checkCharacters(std::size_t index, RangeScan& r, const char* p, std::size_t n, off_t readBeyond);

    const int fd_;
    const off_t from_;
    const off_t size_;
    const std::size_t chunkSize_;
    std::atomic<std::size_t> firstInvalid_{SIZE_MAX};
};

RangeScan RangeScanner::scanRange(std::size_t index, off_t lo, off_t hi)
{
    RangeScan r;
    const off_t first = lo > from_ ? lo - 1 : lo;  // the byte before, for the cut
    std::vector<char>& buf = scratch();
    // Up to 4 bytes beyond: the range's last character is checked to its end.
    const auto want = static_cast<std::size_t>(hi + 4 - first);
    if (buf.size() < want)
        buf.resize(want);
    const std::size_t got = readFully(fd_, buf.data(), want, first);
    // Bytes past the size the plan started from are none of the input.
    const off_t read = std::min<off_t>(first + static_cast<off_t>(got), size_);
    off_t limit = std::min<off_t>(hi, read);
    if (limit < hi)
        r.end = limit;
    const char* p = buf.data() + (lo - first);
    if (limit > lo) {
        if (const void* sub = std::memchr(p, kSub, static_cast<std::size_t>(limit - lo))) {
            limit = lo + (static_cast<const char*>(sub) - p);
            r.end = limit;
        }
    }
    const auto n = static_cast<std::size_t>(std::max<off_t>(limit - lo, 0));
    const Census counted = census(std::string_view(p, n));
    r.hashes = counted.hashes;
    r.nonAscii = counted.nonAscii;
    checkCharacters(index, r, p, n, read - lo);
    if (lo == from_)
        return r;
    // A line end close by is the better cut; a line that goes on is cut inside.
    const std::size_t prefer = std::max<std::size_t>(64, chunkSize_ / 8);
    // The byte before the range was read with it: before[i] is the byte ahead of p[i].
    const char* before = buf.data() + (lo - 1 - first);
    std::size_t inLine = SIZE_MAX;
    for (std::size_t i = 0; i < n && inLine == SIZE_MAX; ++i)
        // A byte-order mark goes out with the text after it: no line is cut right behind it.
        if (cutInLine(before[i], p[i]) && lo + static_cast<off_t>(i) >= from_ + 4)
            inLine = i;
    // The first place after a whole line end: found from the first line end byte, the one
    // before the range included.
    std::size_t lineCut = SIZE_MAX;
    const std::size_t reach = std::min(n, std::max(prefer, inLine == SIZE_MAX ? n : inLine));
    if (n > 0) {
        const std::size_t e = firstLineEnd(std::string_view(before, reach + 1));  // index into before
        if (e <= reach) {
            // before[e] is a line end, so a cut at e unless it is the CR of a CR LF.
            const std::size_t at = before[e] == '\r' && e < n && p[e] == '\n' ? e + 1 : e;
            if (at < n && at <= reach)
                lineCut = at;
        }
    }
    if (lineCut != SIZE_MAX) {
        r.cut = lo + static_cast<off_t>(lineCut);
    } else if (inLine != SIZE_MAX) {
        r.cut = lo + static_cast<off_t>(inLine);
        r.inLine = true;
    }
    if (r.cut >= 0)
        r.hashesBefore = census(std::string_view(p, static_cast<std::size_t>(r.cut - lo))).hashes;
    return r;
}

void RangeScanner::checkCharacters(std::size_t index, RangeScan& r, const char* p, std::size_t n,
                                   off_t readBeyond)
{
    // Each range checks the characters that start in it: the continuation bytes at its front
    // belong to the range before, which follows its last character past its end, up to four
    // bytes, so a run too long for one character is seen there.
    if (firstInvalid_.load(std::memory_order_relaxed) < index)
        return;  // an earlier range has settled it
    std::size_t from = 0;
    if (index > 0) {
        while (from < n && from < 4 && isUtf8Continuation(p[from]))
            ++from;
    }
    std::size_t to = n;
    // No character starts in the range: its bytes and those after are another range's to check.
    if (from < n && r.end < 0) {
        // The range goes on to the next one's first character.
        const auto avail = static_cast<std::size_t>(std::max<off_t>(readBeyond, static_cast<off_t>(n)));
        while (to < avail && to < n + 4 && isUtf8Continuation(p[to]))
            ++to;
    }
    if (!r.invalid && (r.nonAscii || to > n) && from < to) {
        Utf8Validator v;
        v.feed(std::string_view(p + from, to - from));
        r.invalid = !v.finish();
    }
    if (r.invalid) {
        std::size_t seen = firstInvalid_.load(std::memory_order_relaxed);
        while (index < seen && !firstInvalid_.compare_exchange_weak(seen, index, std::memory_order_relaxed)) {
        }
    }
}

}  // namespace

bool planChunks(JobPool& pool, int fd, off_t start, off_t size, const PlanOptions& options, ChunkPlan& plan)
{
    plan = ChunkPlan{};
    plan.fd = fd;
    plan.start = start;
    plan.end = size;
    RangeScanner scanner(fd, start, size, options.chunkSize);
    const off_t c = static_cast<off_t>(options.chunkSize);
    const auto ranges = static_cast<std::size_t>((size - start + c - 1) / c);
    std::size_t hashes = 0;
    bool nonAscii = false;
    bool valid = true;
    bool ended = false;
    // Two threads gain less on a line longer than a chunk than its pieces cost: such an input is
    // given back as soon as one turns up.
    std::atomic<bool> givenBack{false};
    std::vector<Chunk>& chunks = plan.chunks;
    runOrdered<RangeScan>(
        pool, ranges, std::max<std::size_t>(options.window, 4 * options.threads),
        [&](std::size_t i) {
            if (givenBack.load(std::memory_order_relaxed))
                return RangeScan{};
            const off_t lo = start + static_cast<off_t>(i) * c;
            return scanner.scanRange(i, lo, std::min(lo + c, size));
        },
        [&](std::size_t i, RangeScan& r) {
            if (ended || givenBack)
                return;
            if (i > 0 && r.inLine && options.threads <= 2) {
                givenBack = true;
                return;
            }
            if (i == 0)
                chunks.push_back({start, false, false});
            else if (r.cut >= 0)
                chunks.push_back({r.cut, (hashes + r.hashesBefore) % 2 == 1, r.inLine});
            hashes += r.hashes;
            nonAscii = nonAscii || r.nonAscii;
            valid = valid && !r.invalid;
            if (r.end >= 0) {
                plan.end = r.end;
                ended = true;
            }
        });
    if (givenBack || chunks.size() < 2)
        return false;
    // A stretch that cannot be cut (markers only, for megabytes) would have to be held whole.
    const off_t most = std::max<off_t>(8 * c, 1 << 20);
    for (std::size_t j = 0; j < chunks.size(); ++j)
        if (plan.chunkEnd(j) - chunks[j].from > most)
            return false;
    plan.encoding = nonAscii && valid ? Encoding::Utf8 : Encoding::Windows1250;
    return true;
}

}  // namespace szf::parallel
