#include "parallel_format.h"

#include "platform/exceptions.h"
#include "platform/posix_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace szf {

namespace {

class Pool {
public:
    explicit Pool(unsigned threads)
    {
        try {
            for (unsigned i = 0; i < threads; ++i)
                workers_.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
            // Fewer threads than asked; with none at all, tasks run where they are submitted.
        }
    }
    ~Pool()
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        for (auto& t : workers_)
            t.join();
    }
    void submit(std::function<void()> task)
    {
        if (workers_.empty()) {
            task();
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_);
            tasks_.push_back(std::move(task));
        }
        cv_.notify_one();
    }

private:
    void run()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(m_);
                cv_.wait(lock, [&] { return stop_ || !tasks_.empty(); });
                if (tasks_.empty())
                    return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

// Runs job(0) .. job(n - 1) on the pool, at most `window` at a time, and hands each result to
// consume() in order. Every job submitted has finished when this returns, also by a throw.
template <class R, class Job, class Consume>
void runOrdered(Pool& pool, std::size_t n, std::size_t window, const Job& job, const Consume& consume)
{
    std::deque<std::future<R>> inFlight;
    struct Drain {
        std::deque<std::future<R>>& q;
        ~Drain()
        {
            for (auto& f : q)
                if (f.valid())
                    f.wait();
        }
    } drain{inFlight};
    std::size_t next = 0;
    for (std::size_t i = 0; i < n; ++i) {
        while (next < n && inFlight.size() < std::max<std::size_t>(window, 1)) {
            auto task = std::make_shared<std::packaged_task<R()>>([&job, k = next] { return job(k); });
            inFlight.push_back(task->get_future());
            pool.submit([task] { (*task)(); });
            ++next;
        }
        R r = inFlight.front().get();
        inFlight.pop_front();
        consume(i, r);
    }
}

std::vector<char>& scratch()
{
    thread_local std::vector<char> buffer;
    return buffer;
}

// Reads [at, at + n); fewer bytes only where the file ends.
std::size_t readFully(int fd, char* into, std::size_t n, off_t at)
{
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = posix::readAt(fd, into + got, n - got, at + static_cast<off_t>(got));
        if (r < 0)
            throw EInOutError(ioCodeFromErrno(errno));
        if (r == 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

constexpr unsigned char kSub = TextFile::kEndOfInput;
constexpr std::size_t kSlice = 1 << 15;

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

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

// What the "$" of a stretch of one line (no line end in it) do to the line's live marks: a
// mark for a single one, each that follows another takes the latest back, none below zero.
// Live marks after = max(before + add, floor); `lowest` is the least that pushes minus pops
// reached, so below zero means marks from before the stretch were taken back.
struct MarkEffect {
    std::int64_t add = 0;
    std::int64_t floor = 0;
    std::int64_t lowest = 0;
};

#if defined(__SSE2__)
// Bit k is set where byte k of the 16 at p is `c`.
inline unsigned bytesOf(const char* p, char c)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
}
#endif

// The set bits of a 16-bit mask; the plain x86-64 target has no popcount instruction, and the
// library call costs more than this.
inline unsigned bitCount16(unsigned m)
{
    m = m - ((m >> 1) & 0x5555u);
    m = (m & 0x3333u) + ((m >> 2) & 0x3333u);
    m = (m + (m >> 4)) & 0x0F0Fu;
    return (m + (m >> 8)) & 0x1Fu;
}

inline unsigned bitCount64(std::uint64_t m)
{
    m = m - ((m >> 1) & 0x5555555555555555u);
    m = (m & 0x3333333333333333u) + ((m >> 2) & 0x3333333333333333u);
    m = (m + (m >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<unsigned>((m * 0x0101010101010101u) >> 56);
}

struct Census {
    std::size_t hashes = 0;
    bool nonAscii = false;
};

// The "#" of s and whether a byte of it is outside ASCII, in one pass.
Census census(std::string_view s)
{
    Census c;
    std::size_t i = 0;
    unsigned char any = 0;
#if defined(__SSE2__)
    const __m128i hash = _mm_set1_epi8('#');
    __m128i high = _mm_setzero_si128();
    while (i + 16 <= s.size()) {
        // Byte-wide counters, summed before one could wrap.
        __m128i counts = _mm_setzero_si128();
        const std::size_t stop = std::min(s.size() - 15, i + 255 * 16);
        for (; i < stop; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v, hash));
            high = _mm_or_si128(high, v);
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        c.hashes += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                    static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
    any = _mm_movemask_epi8(high) ? 0x80 : 0;
#endif
    for (; i < s.size(); ++i) {
        c.hashes += s[i] == '#';
        any |= static_cast<unsigned char>(s[i]);
    }
    c.nonAscii = any & 0x80;
    return c;
}

MarkEffect markEffect(std::string_view s)
{
    MarkEffect e;
    std::int64_t net = 0;
    bool previous = false;  // the byte before was a "$"
    const auto one = [&](char c) {
        if (c != '$') {
            previous = false;
        } else if (previous) {
            --e.add;
            e.floor = std::max<std::int64_t>(e.floor - 1, 0);
            e.lowest = std::min(e.lowest, --net);
        } else {
            ++e.add;
            ++e.floor;
            ++net;
            previous = true;
        }
    };
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 64 <= s.size(); i += 64) {
        const char* b = s.data() + i;
        const std::uint64_t m = std::uint64_t{bytesOf(b, '$')} | std::uint64_t{bytesOf(b + 16, '$')} << 16 |
                                std::uint64_t{bytesOf(b + 32, '$')} << 32 | std::uint64_t{bytesOf(b + 48, '$')} << 48;
        if (m == 0) {
            previous = false;
            continue;
        }
        if ((m & ((m << 1) | std::uint64_t{previous})) == 0) {
            // Single marks only, as text mostly has them: each one more.
            const auto k = static_cast<std::int64_t>(bitCount64(m));
            e.add += k;
            e.floor += k;
            net += k;
            previous = m >> 63;
            continue;
        }
        // A run at a time: its first "$" makes a mark unless the run goes on from the block
        // before, and each one after takes one back.
        for (std::uint64_t rest = m; rest != 0;) {
            const auto at = static_cast<unsigned>(__builtin_ctzll(rest));
            const std::uint64_t after = ~(rest >> at);
            const unsigned length = after == 0 ? 64 - at : static_cast<unsigned>(__builtin_ctzll(after));
            std::int64_t pops = length;
            if (at != 0 || !previous) {
                ++e.add;
                ++e.floor;
                ++net;
                --pops;
            }
            e.add -= pops;
            e.floor = std::max<std::int64_t>(e.floor - pops, 0);
            net -= pops;
            e.lowest = std::min(e.lowest, net);
            rest = at + length >= 64 ? 0 : rest & (~std::uint64_t{0} << (at + length));
        }
        previous = m >> 63;
    }
#endif
    for (; i < s.size(); ++i)
        one(s[i]);
    return e;
}

// Where the first and the last line end byte of s are (s.size() when there is none).
std::size_t firstLineEnd(std::string_view s)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= s.size(); i += 16)
        if (const unsigned m = bytesOf(s.data() + i, '\r') | bytesOf(s.data() + i, '\n'))
            return i + static_cast<std::size_t>(__builtin_ctz(m));
#endif
    for (; i < s.size(); ++i)
        if (isLineEnd(s[i]))
            return i;
    return s.size();
}

std::size_t lastLineEnd(std::string_view s)
{
    std::size_t i = s.size();
#if defined(__SSE2__)
    for (; i >= 16; i -= 16)
        if (const unsigned m = bytesOf(s.data() + i - 16, '\r') | bytesOf(s.data() + i - 16, '\n'))
            return i - 16 + static_cast<std::size_t>(31 - __builtin_clz(m));
#endif
    while (i-- > 0)
        if (isLineEnd(s[i]))
            return i;
    return s.size();
}

// The last CR of rows before `before`; rows are long and the library's rfind goes a byte at a time.
std::size_t lastCr(std::string_view rows, std::size_t before)
{
    const void* at = ::memrchr(rows.data(), '\r', std::min(before, rows.size()));
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - rows.data()) : std::string_view::npos;
}

// Characters of UTF-8 text: the bytes that do not continue one.
std::size_t utf8Characters(std::string_view s)
{
    std::size_t n = 0, i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= s.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        // 0x80..0xBF are the signed bytes below -64.
        n += 16 - bitCount16(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64)))));
    }
#endif
    return n + countUtf8Characters(s.substr(i));
}

// An underline row as a bit for each position, set under a hyphen.
std::vector<std::uint64_t> toBits(std::string_view under)
{
    std::vector<std::uint64_t> bits((under.size() + 63) / 64);
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= under.size(); i += 16)
        bits[i >> 6] |= std::uint64_t{bytesOf(under.data() + i, '-')} << (i & 63);
#endif
    for (; i < under.size(); ++i)
        if (under[i] == '-')
            bits[i >> 6] |= std::uint64_t{1} << (i & 63);
    return bits;
}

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

struct Chunk {
    off_t from;
    bool spaced;  // letter spacing is on where it starts
    bool inLine;  // it starts inside a line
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

class Buffers {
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

class ParallelRun {
public:
    ParallelRun(int fd, off_t from, off_t size, unsigned threads, const ParallelOptions& o)
        : fd_(fd), from_(from), end_(size), size_(size), threads_(threads), o_(o), pool_(threads)
    {
        o_.chunkSize = std::max<std::size_t>(o_.chunkSize, 1);
        window_ = o_.window ? o_.window : std::min<std::size_t>(threads + 2, 16);
    }

    // Finds the chunks and the character set; false when the input is better formatted whole.
    bool plan();
    Encoding write(const ByteSink& sink);

private:
    RangeScan scanRange(std::size_t index, off_t lo, off_t hi) const;
    // Whether the characters starting in a range's n bytes at p are UTF-8; readBeyond bytes
    // from p were read.
    void checkCharacters(std::size_t index, RangeScan& r, const char* p, std::size_t n, off_t readBeyond) const;
    Formatted formatChunk(std::size_t j);
    off_t chunkEnd(std::size_t j) const { return j + 1 < chunks_.size() ? chunks_[j + 1].from : end_; }
    bool endsInLine(std::size_t j) const { return j + 1 < chunks_.size() && chunks_[j + 1].inLine; }

    // The line that runs on from chunk to chunk.
    struct Piece {
        std::vector<std::uint64_t> bits;  // the piece's own underline row, while held
        std::size_t length;
        std::int64_t marksBefore;
        std::size_t chunk;
        bool held;
    };
    struct OpenLine {
        bool open = false;
        std::int64_t marks = 0;
        std::vector<Piece> pieces;
        std::size_t held = 0;
        bool dropping = false;
        bool tainted = false;  // marks of earlier chunks were taken back: formatted whole again
        off_t from = 0;
        bool spaced = false;
    };
    // `last`: the line's last piece, which is at hand whatever the budget.
    void addPiece(std::string_view under, std::size_t length, std::int64_t marksBefore, std::size_t chunk,
                  bool last = false);
    void writeUnderline(const ByteSink& sink, off_t to);
    void underlineOnce(const ByteSink& sink, off_t from, off_t to, bool spaced);

    int fd_;
    off_t from_;
    off_t end_;
    const off_t size_;
    unsigned threads_;
    ParallelOptions o_;
    Pool pool_;
    std::size_t window_;
    std::vector<Chunk> chunks_;
    Encoding encoding_ = Encoding::Windows1250;
    Buffers buffers_;
    OpenLine line_;
    mutable std::atomic<std::size_t> firstInvalid_{SIZE_MAX};
};

RangeScan ParallelRun::scanRange(std::size_t index, off_t lo, off_t hi) const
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
    const std::size_t prefer = std::max<std::size_t>(64, o_.chunkSize / 8);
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

void ParallelRun::checkCharacters(std::size_t index, RangeScan& r, const char* p, std::size_t n,
                                  off_t readBeyond) const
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

bool ParallelRun::plan()
{
    const off_t c = static_cast<off_t>(o_.chunkSize);
    const auto ranges = static_cast<std::size_t>((end_ - from_ + c - 1) / c);
    std::size_t hashes = 0;
    bool nonAscii = false;
    bool valid = true;
    bool ended = false;
    // Two threads gain less on a line longer than a chunk than its pieces cost: such an input is
    // given back as soon as one turns up.
    std::atomic<bool> givenBack{false};
    const off_t size = end_;  // end_ moves to an early end while the ranges are still scanned
    runOrdered<RangeScan>(
        pool_, ranges, std::max<std::size_t>(window_, 4 * threads_),
        [&](std::size_t i) {
            if (givenBack.load(std::memory_order_relaxed))
                return RangeScan{};
            const off_t lo = from_ + static_cast<off_t>(i) * c;
            return scanRange(i, lo, std::min(lo + c, size));
        },
        [&](std::size_t i, RangeScan& r) {
            if (ended || givenBack)
                return;
            if (i > 0 && r.inLine && threads_ <= 2) {
                givenBack = true;
                return;
            }
            if (i == 0)
                chunks_.push_back({from_, false, false});
            else if (r.cut >= 0)
                chunks_.push_back({r.cut, (hashes + r.hashesBefore) % 2 == 1, r.inLine});
            hashes += r.hashes;
            nonAscii = nonAscii || r.nonAscii;
            valid = valid && !r.invalid;
            if (r.end >= 0) {
                end_ = r.end;
                ended = true;
            }
        });
    if (givenBack || chunks_.size() < 2)
        return false;
    // A stretch that cannot be cut (markers only, for megabytes) would have to be held whole.
    const off_t most = std::max<off_t>(8 * c, 1 << 20);
    for (std::size_t j = 0; j < chunks_.size(); ++j)
        if (chunkEnd(j) - chunks_[j].from > most)
            return false;
    encoding_ = nonAscii && valid ? Encoding::Utf8 : Encoding::Windows1250;
    return true;
}

Formatted ParallelRun::formatChunk(std::size_t j)
{
    const Chunk& c = chunks_[j];
    const auto size = static_cast<std::size_t>(chunkEnd(j) - c.from);
    std::vector<char>& buf = scratch();
    if (buf.size() < size)
        buf.resize(size);
    Formatted f;
    std::string_view bytes(buf.data(), readFully(fd_, buf.data(), size, c.from));
    f.ended = bytes.size() < size;
    if (const auto sub = bytes.find(static_cast<char>(kSub)); sub != std::string_view::npos) {
        bytes = bytes.substr(0, sub);
        f.ended = true;
    }
    f.out = buffers_.take();
    OutputBuffer& out = *f.out;
    MarkupFormatter formatter(encoding_);
    if (j > 0) {
        // A line of its own first, so the chunk starts a line with the spacing it has in the
        // file, and its first bytes are not taken for a byte-order mark.
        const std::string_view lead = c.spaced ? "#\n" : "\n";
        const std::string_view rows = c.spaced ? " \r\n\r\n" : "\r\n\r\n";
        formatter.feed(lead, out);
        if (out.view() != rows)
            throw std::logic_error("unexpected rows for a chunk's lead-in");
        f.lead = rows.size();
    }
    for (std::size_t at = 0; at < bytes.size(); at += kSlice)
        formatter.feed(bytes.substr(at, kSlice), out);
    formatter.finish(out);

    const bool utf8 = encoding_ == Encoding::Utf8;
    const auto chars = [&](std::string_view s) { return utf8 ? utf8Characters(s) : s.size(); };
    const std::string_view rows = f.rows();
    const std::size_t firstEnd = firstLineEnd(bytes);
    f.lineEnd = firstEnd != bytes.size();
    if (c.inLine) {
        const std::size_t stop = firstEnd;
        f.head = markEffect(bytes.substr(0, stop));
        f.headStop = c.from + static_cast<off_t>(stop);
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
    if (!f.ended && endsInLine(j)) {
        const std::size_t lastEnd = lastLineEnd(bytes);
        const std::size_t begin = lastEnd == bytes.size() ? 0 : lastEnd + 1;
        f.tailMarks = markEffect(bytes.substr(begin)).floor;
        f.tailStart = c.from + static_cast<off_t>(begin);
        f.tailSpaced = c.spaced != (census(bytes.substr(0, begin)).hashes % 2 == 1);
        if (rows.size() < 2 || rows.substr(rows.size() - 2) != "\r\n")
            throw std::logic_error("a chunk's rows do not end a line");
        f.tailUnderTo = rows.size() - 2;
        const auto t = f.tailUnderTo == 0 ? std::string_view::npos : lastCr(rows, f.tailUnderTo);
        if (t == std::string_view::npos)
            throw std::logic_error("no row pair for a chunk's last line");
        f.tailText = t;
        f.tailUnderFrom = t + 2;
        const auto before = t == 0 ? std::string_view::npos : lastCr(rows, t);
        f.tailFrom = before == std::string_view::npos ? 0 : before + 2;
        f.tailLength = chars(rows.substr(f.tailFrom, t - f.tailFrom));
        // A byte-order mark goes out in front of the first row but is none of its characters.
        if (j == 0 && f.tailFrom == 0 && utf8 && bytes.starts_with(kUtf8Bom))
            --f.tailLength;
    }
    return f;
}

void ParallelRun::addPiece(std::string_view under, std::size_t length, std::int64_t marksBefore, std::size_t chunk,
                           bool last)
{
    Piece p{{}, length, marksBefore, chunk, false};
    const std::size_t bytes = (under.size() + 63) / 64 * 8;
    if (last || (!line_.tainted && !line_.dropping && line_.held + bytes <= o_.heldUnderline)) {
        p.bits = toBits(under);
        p.held = true;
        line_.held += bytes;
    } else {
        // From here on formatted again when the line ends; pieces stay in order that way.
        line_.dropping = true;
    }
    line_.pieces.push_back(std::move(p));
}

void ParallelRun::writeUnderline(const ByteSink& sink, off_t to)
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
            Formatted f = formatChunk(p.chunk);
            const auto bits = toBits(f.rows().substr(f.tailUnderFrom, f.tailUnderTo - f.tailUnderFrom));
            expand(bits, p.length, flip, *f.out);
            return std::move(f.out);
        },
        [&](std::size_t i, std::unique_ptr<OutputBuffer>& row) {
            under.piece(row->view(), pieces[i].length);
            buffers_.give(std::move(row));
        });
}

void ParallelRun::underlineOnce(const ByteSink& sink, off_t from, off_t to, bool spaced)
{
    // The whole line through one formatter, of whose rows only the underline row is kept: the
    // lead-in's two rows and the text row come first.
    const bool atStart = from == from_;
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
    MarkupFormatter formatter(encoding_);
    formatter.setSink(&keep, 1 << 16);
    OutputBuffer out;
    if (!atStart)
        formatter.feed(spaced ? "#\n" : "\n", out);
    std::vector<char> buf(1 << 16);
    for (off_t at = from; at < to;) {
        const auto n = static_cast<std::size_t>(std::min<off_t>(to - at, static_cast<off_t>(buf.size())));
        const std::size_t got = readFully(fd_, buf.data(), n, at);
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

Encoding ParallelRun::write(const ByteSink& sink)
{
    bool stopped = false;
    runOrdered<Formatted>(
        pool_, chunks_.size(), window_, [&](std::size_t j) { return formatChunk(j); },
        [&](std::size_t j, Formatted& f) {
            if (stopped)
                return;
            const std::string_view rows = f.rows();
            const bool last = j + 1 == chunks_.size() || f.ended;
            std::size_t at = 0;
            if (line_.open) {
                // The chunk goes on with the line the one before ended in.
                if (line_.marks > 0 && f.head.lowest < 0)
                    line_.tainted = true;
                sink(rows.substr(0, f.headText));
                const auto under = rows.substr(f.headUnderFrom, f.headUnderTo - f.headUnderFrom);
                if (!f.lineEnd && !last) {
                    addPiece(under, f.headLength, line_.marks, j);
                    line_.marks = std::max(line_.marks + f.head.add, f.head.floor);
                    buffers_.give(std::move(f.out));
                    return;
                }
                addPiece(under, f.headLength, line_.marks, j, true);
                sink("\r\n");
                writeUnderline(sink, f.headStop);
                sink("\r\n");
                line_ = OpenLine{};
                at = f.headEnd;
            }
            if (!last && endsInLine(j)) {
                sink(rows.substr(at, f.tailText - at));
                line_.open = true;
                line_.from = f.tailStart;
                line_.spaced = f.tailSpaced;
                addPiece(rows.substr(f.tailUnderFrom, f.tailUnderTo - f.tailUnderFrom), f.tailLength, 0, j);
                line_.marks = f.tailMarks;
            } else {
                sink(rows.substr(at));
            }
            stopped = last;
            buffers_.give(std::move(f.out));
        });
    return encoding_;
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
