#include "text_rows.h"

#include "platform/threads.h"
#include "rows/wrap_rule.h"
#include "simd/vector.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <cstring>
#include <limits>
#include <sys/mman.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace szf {

namespace {

// Large rows are kept in pages of this size where the system gives them.
constexpr std::uintptr_t kHugePage = 2u << 20;

std::uint32_t saturated(std::size_t n)
{
    return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// Where a scan over rows stands between two pieces: the unfinished row's start and the
// characters before it, and the characters before the next byte to scan.
struct ScanState {
    std::size_t rowStart = 0;
    std::size_t rowChars = 0;
    std::size_t chars = 0;
};

// Where the rows of data[from, to) end, and how long they are: rows.ended(begin, next, bytes,
// characters) for every line feed, `begin` where its row starts, `next` where the row after it
// starts, the lengths without the line end. Where 64 bytes hold only single-byte characters,
// the rows that lie wholly among them (each shorter than TextRows::kUnmeasuredRow) are
// offered as one lot first: rows.shortRows(at, lfs, begin) takes the rows of the 64 bytes at
// `at`, ended by the line feeds whose bits `lfs` has and the first starting at `begin`,
// without their lengths and returns true, or returns false to have them one by one.
template <class Rows>
void scanRows(const char* const data, const std::size_t from, const std::size_t to, ScanState& s, Rows& rows)
{
    auto ended = [&](std::size_t lf, std::size_t charsAtLf) {
        const std::size_t cr = lf > s.rowStart && data[lf - 1] == '\r' ? 1 : 0;
        const std::size_t bytes = lf - s.rowStart - cr;
        const std::size_t characters = charsAtLf - s.rowChars - cr;
        const std::size_t begin = s.rowStart;
        s.rowStart = lf + 1;
        s.rowChars = charsAtLf + 1;
        rows.ended(begin, s.rowStart, bytes, characters);
    };
    std::size_t at = from;
#if SZF_SSE2
    // Sixty-four bytes at a time: masks of the line feeds and of the bytes that continue a
    // UTF-8 character, the line feeds walked bit by bit, so many short rows cost a few
    // instructions each and no call.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i continuation = _mm_set1_epi8(static_cast<char>(0xC0));  // below it (signed): 0x80-0xBF
    for (; at + 64 <= to; at += 64) {
        __m128i ends[4];
        __m128i conts[4];
        __m128i any = _mm_setzero_si128();
        for (int k = 0; k < 4; ++k) {
            const __m128i v = simd::load16(data + at + 16 * k);
            ends[k] = _mm_cmpeq_epi8(v, lf);
            conts[k] = _mm_cmplt_epi8(v, continuation);
            any = _mm_or_si128(any, _mm_or_si128(ends[k], conts[k]));
        }
        // Most of a text of long rows: no line end and no multi-byte character here.
        if (_mm_movemask_epi8(any) == 0) {
            s.chars += 64;
            continue;
        }
        std::uint64_t lfs = 0;
        std::uint64_t continues = 0;
        for (int k = 0; k < 4; ++k) {
            lfs |= simd::laneBits(ends[k], k);
            continues |= simd::laneBits(conts[k], k);
        }
        if (continues == 0) {
            // Characters are bytes here. The first row to end may have begun long before; the
            // rows after it lie wholly in these 64 bytes.
            if (lfs) {
                const auto bit = static_cast<std::size_t>(__builtin_ctzll(lfs));
                ended(at + bit, s.chars + bit);
                lfs &= lfs - 1;
            }
            if (lfs && rows.shortRows(at, lfs, s.rowStart)) {
                const auto last = static_cast<std::size_t>(63 - __builtin_clzll(lfs));
                s.rowStart = at + last + 1;
                s.rowChars = s.chars + last + 1;
                lfs = 0;
            }
            for (; lfs; lfs &= lfs - 1) {
                const auto bit = static_cast<std::size_t>(__builtin_ctzll(lfs));
                ended(at + bit, s.chars + bit);
            }
            s.chars += 64;
            continue;
        }
        for (; lfs; lfs &= lfs - 1) {
            const int bit = __builtin_ctzll(lfs);
            const std::uint64_t before = continues & ((std::uint64_t {1} << bit) - 1);
            ended(at + static_cast<std::size_t>(bit), s.chars + static_cast<std::size_t>(bit) - simd::bitCount(before));
        }
        s.chars += 64 - simd::bitCount(continues);
    }
#endif
    for (; at < to; ++at) {
        if (data[at] == '\n')
            ended(at, s.chars);
        s.chars += !isUtf8Continuation(data[at]);
    }
}

using Lines = TextRows::Lines;

constexpr std::uint8_t kUnknown = TextRows::kBytesUnknown | TextRows::kCharsUnknown;

Lines& operator+=(Lines& a, Lines b)
{
    a.bytes += b.bytes;
    a.chars += b.chars;
    return a;
}

// Rows longer than this have their pieces counted on several threads.
constexpr std::size_t kParallelRow = std::size_t {8} << 20;

std::size_t rowPieces(std::string_view text, std::size_t columns, bool utf8)
{
    std::size_t n = 0;
    for (std::size_t at = 0; at < text.size(); ++n)
        at = nextPieceEnd(text, at, columns, utf8);
    return std::max<std::size_t>(n, 1);
}

// Pieces of a very long row alone. Each thread walks the pieces of a stretch of its own from
// the stretch's start as if a piece began there; then the walk from the row's start is taken
// on from stretch to stretch, and as soon as it lands where a stretch's walk landed, that walk
// counts for the rest of the stretch. In text, walks from different places meet within a few
// pieces; where they never meet (no blanks), the stretch is walked again.
std::size_t countRowPiecesParallel(std::string_view text, std::size_t columns, bool utf8)
{
    const std::size_t threads = std::min<std::size_t>(std::thread::hardware_concurrency(), text.size() / (std::size_t {2} << 20));
    if (threads < 2)
        return rowPieces(text, columns, utf8);
    struct Stretch {
        std::size_t from = 0;
        std::size_t to = 0;
        std::size_t count = 0;          // pieces from `from` until one ends at or past `to`
        std::size_t last = 0;           // where that one ends
        std::vector<std::size_t> ends;  // where the first of them end
    };
    constexpr std::size_t kKept = 4096;
    std::vector<Stretch> stretches(threads);
    for (std::size_t k = 0; k < threads; ++k) {
        std::size_t at = text.size() / threads * k;
        while (utf8 && at < text.size() && isUtf8Continuation(text[at]))
            ++at;
        stretches[k].from = at;
        if (k > 0)
            stretches[k - 1].to = at;
    }
    stretches.back().to = text.size();
    const auto walk = [text, columns, utf8](Stretch& s) {
        // In locals: stores to the stretch could alias the text and reload it every piece.
        std::size_t at = s.from;
        std::size_t count = 0;
        const std::size_t to = s.to;
        for (; at < to && count < kKept; ++count) {
            at = nextPieceEnd(text, at, columns, utf8);
            s.ends.push_back(at);
        }
        for (; at < to; ++count)
            at = nextPieceEnd(text, at, columns, utf8);
        s.count = count;
        s.last = at;
    };
    sideBySide(threads, [&](std::size_t k) { walk(stretches[k]); });
    std::size_t total = stretches[0].count;
    std::size_t at = stretches[0].last;  // where the walk from the row's start stands
    for (std::size_t k = 1; k < threads; ++k) {
        const Stretch& s = stretches[k];
        if (at >= s.to)
            continue;  // a piece reached over the whole stretch
        if (at == s.from) {
            total += s.count;
            at = s.last;
            continue;
        }
        std::size_t j = 0;
        for (;;) {
            while (j < s.ends.size() && s.ends[j] < at)
                ++j;
            if (j < s.ends.size() && s.ends[j] == at) {
                total += s.count - (j + 1);
                at = s.last;
                break;
            }
            if (j == s.ends.size() || at >= s.to)
                break;
            at = nextPieceEnd(text, at, columns, utf8);
            ++total;
        }
        for (; at < s.to; ++total)
            at = nextPieceEnd(text, at, columns, utf8);
    }
    return total;
}

// As countPieces, very long rows on several threads.
std::size_t piecesOf(std::string_view text, std::size_t textCells, std::string_view under, std::size_t underCells,
                     std::size_t columns, bool utf8)
{
    if (text.size() >= kParallelRow && underCells <= textCells && textCells > columns)
        return countRowPiecesParallel(text, columns, utf8);
    return countPieces(text, textCells, under, underCells, columns, utf8);
}

}  // namespace

// Screen lines of a row alone, or of a text row with the underline row under it, cells counted
// as bytes and as characters. Row 0's byte-order mark takes no cell as a character.
TextRows::Lines TextRows::linesOf(const char* data, RowSpan text, const RowSpan* under, std::size_t columns,
                                  std::uint8_t count)
{
    const std::string_view t(data + text.begin, text.bytes);
    const std::string_view u = under ? std::string_view(data + under->begin, under->bytes) : std::string_view();
    const std::size_t underChars = under ? under->chars : 0;
    // Without multi-byte characters both ways break alike.
    const bool same = text.chars == t.size() && underChars == u.size();
    Lines l;
    if (count & kBytesUnknown || same)
        l.bytes = piecesOf(t, t.size(), u, u.size(), columns, false);
    if (same) {
        l.chars = l.bytes;
        return l;
    }
    if (!(count & kCharsUnknown))
        return l;
    std::string_view shown = t;
    std::size_t chars = text.chars;
    if (text.begin == 0 && shown.starts_with(kUtf8Bom)) {
        shown.remove_prefix(kUtf8Bom.size());
        --chars;
    }
    l.chars = piecesOf(shown, chars, u, underChars, columns, true);
    return l;
}

// Indexes the text behind append(): append() publishes how far the text is filled, the helper
// indexes up to there into an index of its own, which settle() takes over once it has caught up.
struct TextRows::Indexer {
    static constexpr std::size_t kStep = std::size_t {256} << 10;  // what a sleeping helper waits for

    Index ix;
    const char* data = nullptr;  // the text's bytes; they do not move while the helper runs
    std::size_t width = 80;
    bool paired = false;
    std::size_t done = 0;
    std::atomic<std::size_t> filled {0};
    std::atomic<std::size_t> wakeAt {0};
    std::atomic<bool> sleeping {false};
    std::atomic<bool> finishing {false};
    std::atomic<bool> dropping {false};  // the index is not wanted: stop soon
    // Blocks [0, countable) are whole, and so is the block after them, whose first row has
    // ended: their lines can be counted on other threads while this one goes on. The blocks
    // never move meanwhile: room for as many as the text's room can hold is kept.
    std::atomic<std::size_t> countable {0};
    std::atomic<bool> ended {false};
    std::mutex mutex;
    std::condition_variable cv;
    std::thread thread;

    void publish(std::size_t size)
    {
        filled.store(size);
        if (sleeping.load() && size >= wakeAt.load())
            wake();
    }
    void wake()
    {
        { std::lock_guard lock(mutex); }
        cv.notify_one();
    }
    void run()
    {
        for (;;) {
            if (dropping.load())
                return;
            // In steps, so that a drop is seen soon.
            const std::size_t to = std::min(filled.load(), done + 4 * kStep);
            if (to > done) {
                index(ix, data, done, to, width, paired);
                done = to;
                countable.store(ix.blocks.size() >= 2 ? ix.blocks.size() - 2 : 0, std::memory_order_release);
                continue;
            }
            if (finishing.load()) {
                if (filled.load() == done) {
                    ended.store(true, std::memory_order_release);
                    return;
                }
                continue;
            }
            std::unique_lock lock(mutex);
            wakeAt.store(done + kStep);
            sleeping.store(true);
            cv.wait(lock, [&] { return finishing.load() || filled.load() >= done + kStep; });
            sleeping.store(false);
        }
    }
};

TextRows::TextRows() = default;
TextRows::~TextRows()
{
    dropIndexer();
}

TextRows::TextRows(TextRows&& other) noexcept
{
    *this = std::move(other);
}

TextRows& TextRows::operator=(TextRows&& other) noexcept
{
    if (this == &other)
        return *this;
    dropIndexer();
    stopWarming();
    other.settle();
    other.stopWarming();
    text_ = std::move(other.text_);
    encoding_ = other.encoding_;
    wrapWidth_ = other.wrapWidth_;
    wrapPaired_ = other.wrapPaired_;
    ix_ = std::move(other.ix_);
    edge_ = other.edge_;
    cursorRow_ = other.cursorRow_;
    cursorStart_ = other.cursorStart_;
    warmer_ = std::move(other.warmer_);
    other.clear();
    return *this;
}

void TextRows::joinIndexer() const
{
    indexer_->finishing.store(true);
    indexer_->wake();
    indexer_->thread.join();
    // The blocks' room beyond those found was never touched, and costs no memory.
    ix_ = std::move(indexer_->ix);
    indexer_.reset();
    if (ix_.defer) {
        ix_.defer = false;
        ix_.waiting = waitingBefore(ix_.rows, ix_.openStart, wrapPaired_);
        ix_.waiting.counted = false;
    }
}

void TextRows::dropIndexer()
{
    if (!indexer_)
        return;
    indexer_->dropping.store(true);
    joinIndexer();
}

void TextRows::stopWarming()
{
    if (warmer_)
        warmer_->stop();
}

void TextRows::clear()
{
    dropIndexer();
    stopWarming();
    text_.clear();
    text_.shrink_to_fit();
    ix_.blocks.clear();
    ix_.blocks.shrink_to_fit();
    ix_.rows = 0;
    ix_.openStart = 0;
    ix_.charsBefore = 0;
    ix_.openChars = 0;
    ix_.waiting = {};
    edge_.valid = false;
    cursorRow_ = 0;
    cursorStart_ = 0;
}

void TextRows::setWrapWidth(std::size_t columns, bool paired)
{
    settle();
    columns = std::max<std::size_t>(1, columns);
    // The counts kept so far are for the old width.
    if (!ix_.blocks.empty() && (columns != wrapWidth_ || paired != wrapPaired_)) {
        for (Block& block : ix_.blocks)
            block.unknown = kUnknown;
        countBlocks(columns, paired);
        ix_.waiting = waitingBefore(ix_.rows, ix_.openStart, paired);
        ix_.waiting.counted = false;
    }
    wrapWidth_ = columns;
    wrapPaired_ = paired;
}

void TextRows::setText(std::string text, Encoding encoding)
{
    clear();
    text_ = std::move(text);
    encoding_ = encoding;
    index(ix_, text_.data(), 0, text_.size(), wrapWidth_, wrapPaired_);
}

void TextRows::reserve(std::size_t bytes)
{
    settle();
    stopWarming();
    text_.reserve(bytes);
    // Large rows fill fewer, bigger pages: far fewer page faults while they are written. Pages
    // reserved but never written cost no memory.
    const auto begin = (reinterpret_cast<std::uintptr_t>(text_.data()) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(text_.data()) + text_.capacity()) & ~(kHugePage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    if (text_.capacity() - text_.size() < PageWarmer::kWorthFrom || std::thread::hardware_concurrency() < 2)
        return;
    // The blocks must not move while other threads count them behind the helper: room for as
    // many as the text's room can hold, a block per kBlockRows rows of at least a line feed
    // each or per kBlockBytes bytes. Room never used is never touched and costs address space
    // only; where even that is not to be had, the rows are indexed as they come.
    std::vector<Block> room;
    try {
        room.reserve(ix_.blocks.size() + text_.capacity() / kBlockRows + text_.capacity() / kBlockBytes + 4);
    } catch (const std::bad_alloc&) {
        return;
    }
    room.insert(room.end(), ix_.blocks.begin(), ix_.blocks.end());
    auto indexer = std::make_unique<Indexer>();
    indexer->ix = std::move(ix_);
    indexer->ix.blocks = std::move(room);
    // One thread behind the writer only finds the rows; their lines are counted side by side
    // once the text is in.
    indexer->ix.defer = true;
    if (!indexer->ix.blocks.empty())
        indexer->ix.blocks.back().unknown = kUnknown;
    indexer->data = text_.data();
    indexer->width = wrapWidth_;
    indexer->paired = wrapPaired_;
    indexer->done = text_.size();
    indexer->filled.store(text_.size());
    try {
        indexer->thread = std::thread([helper = indexer.get()] { helper->run(); });
        indexer_ = std::move(indexer);
    } catch (const std::system_error&) {
        // No thread to be had: indexed as it comes, the last block counted when filled.
        ix_ = std::move(indexer->ix);
        ix_.defer = false;
        return;
    }
    if (!warmer_)
        warmer_ = std::make_unique<PageWarmer>();
    warmer_->start(text_.data(), text_.capacity());
    warmer_->advance(text_.size());
}

void TextRows::append(std::string_view bytes)
{
    edge_.valid = false;
    const std::size_t from = text_.size();
    if (indexer_ && bytes.size() <= text_.capacity() - from) {
        text_.append(bytes);
        indexer_->publish(text_.size());
        warmer_->advance(text_.size());
        return;
    }
    // Growing past the room moves the text: the helpers must be off the old room first.
    settle();
    stopWarming();
    text_.append(bytes);
    index(ix_, text_.data(), from, text_.size(), wrapWidth_, wrapPaired_);
}

void TextRows::finishFilling(Encoding encoding)
{
    encoding_ = encoding;
    finishFilling();
}

void TextRows::finishFilling()
{
    if (indexer_)
        countBehindIndexer();
    settle();
    countBlocks(wrapWidth_, wrapPaired_);
    // The last rows too, here rather than where they are first shown.
    if (!ix_.blocks.empty())
        edgeLines(ix_.blocks.size() - 1, wrapWidth_, wrapPaired_, shownCount());
    if (!warmer_ || !warmer_->running())
        return;
    warmer_->stop();
    // Pages brought in beyond the text's end (and its terminating zero) go back: those the
    // helpers brought in, and the rest of the huge page the writer ended in, which its own
    // first touch brought in whole where the helpers had not got to it first.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(text_.data());
    const auto used = (start + text_.size() + 1 + page - 1) & ~(page - 1);
    const auto reserved = (start + text_.capacity() + 1) & ~(page - 1);
    const auto warmed = std::min(std::max(start + warmer_->reached(), (used + kHugePage - 1) & ~(kHugePage - 1)), reserved);
    if (warmed > used)
        ::madvise(reinterpret_cast<void*>(used), warmed - used, MADV_DONTNEED);
}

void TextRows::truncate(std::size_t bytes)
{
    settle();
    stopWarming();
    if (bytes >= text_.size())
        return;
    std::string kept = std::move(text_);
    kept.resize(bytes);
    const Encoding encoding = encoding_;
    setText(std::move(kept), encoding);
}

void TextRows::keepRows(std::size_t rows)
{
    settle();
    stopWarming();
    if (rows >= count())
        return;
    if (rows == 0) {
        text_.clear();
        ix_ = {};
        edge_.valid = false;
        cursorRow_ = cursorStart_ = 0;
        return;
    }
    std::size_t b = blockOf(rows);
    // A text row kept whose underline row goes: its block counted the pair, so it is indexed
    // again too.
    if (wrapPaired_ && rows % 2 == 1 && ix_.blocks[b].firstRow == rows)
        --b;
    const std::size_t end = rowStart(rows);
    const Block start = ix_.blocks[b];
    const Waiting waiting = waitingBefore(start.firstRow, start.offset, wrapPaired_);
    text_.resize(end);
    ix_.blocks.resize(b + 1);
    ix_.blocks[b] = {start.firstRow, start.offset, 0, 0, 0, 0};
    ix_.rows = start.firstRow;
    ix_.openStart = start.offset;
    // Only differences of these counts are ever used: the block counts from its own start.
    ix_.openChars = ix_.charsBefore = 0;
    ix_.waiting = waiting;
    edge_.valid = false;
    cursorRow_ = cursorStart_ = 0;
    index(ix_, text_.data(), start.offset, text_.size(), wrapWidth_, wrapPaired_);
}

void TextRows::dropOpenRow()
{
    settle();
    stopWarming();
    if (ix_.openStart >= text_.size())
        return;
    text_.resize(ix_.openStart);
    ix_.charsBefore = ix_.openChars;
    edge_.valid = false;
    // A block that began at the dropped row is dropped with it.
    while (!ix_.blocks.empty() && ix_.blocks.back().firstRow > ix_.rows)
        ix_.blocks.pop_back();
    cursorRow_ = 0;
    cursorStart_ = 0;
    if (text_.empty()) {
        ix_.blocks.clear();
        return;
    }
    // The dropped row no longer counts towards its block's longest.
    Block& last = ix_.blocks.back();
    last.longestBytes = last.longestChars = 0;
    for (std::size_t i = last.firstRow; i < ix_.rows; ++i) {
        const std::string_view r = row(i);
        last.longestBytes = std::max(last.longestBytes, saturated(r.size()));
        last.longestChars = std::max(last.longestChars, saturated(countUtf8Characters(r)));
    }
}

void TextRows::index(Index& ix, const char* const data, std::size_t from, const std::size_t size,
                     const std::size_t width, const bool paired)
{
    if (ix.blocks.empty()) {
        if (size == 0)
            return;
        ix.blocks.push_back({});
        ix.blocks.back().unknown = ix.defer ? kUnknown : 0;
    }
    // The open block and the counters live in locals while the scan runs: stores through
    // members could alias the text and would be reloaded for every row.
    struct Indexing {
        Index& ix;
        const char* const data;
        const std::size_t width;
        const bool paired;
        Block block;
        std::size_t rows;

        void add(Block& to, Lines l)
        {
            to.linesBytes += l.bytes;
            to.linesChars += l.chars;
        }
        void ended(std::size_t begin, std::size_t next, std::size_t bytes, std::size_t characters)
        {
            block.longestBytes = std::max(block.longestBytes, saturated(bytes));
            block.longestChars = std::max(block.longestChars, saturated(characters));
            if (!ix.defer)
                countLines({begin, bytes, characters});
            ++rows;
            if (rows - block.firstRow >= kBlockRows || next - block.offset > kBlockBytes) {
                ix.blocks.back() = block;
                block = {rows, next, 0, 0, 0, 0, ix.defer ? kUnknown : std::uint8_t {0}};
                ix.blocks.push_back(block);
            }
        }
        void countLines(const RowSpan& row)
        {
            Waiting& waiting = ix.waiting;
            if (!paired) {
                add(block, row.bytes <= width ? Lines {1, 1} : linesOf(data, row, nullptr, width, ix.count));
            } else if (!waiting.waits) {
                // A text row: its lines are known once its underline row is there.
                waiting = {true, row, ix.blocks.size() - 1, false};
            } else {
                const Lines l = row.bytes <= width && waiting.row.bytes <= width
                                    ? Lines {1, 1}
                                    : linesOf(data, waiting.row, &row, width, ix.count);
                add(block, l);
                if (!waiting.counted)
                    add(waiting.block + 1 == ix.blocks.size() ? block : ix.blocks[waiting.block], l);
                waiting.waits = false;
            }
        }
        // Each of them takes one screen line at a width of 64 or more: counted, not measured,
        // unless a block ends among them. The first may be the underline row of a waiting text
        // row that fits too; a text row among them left without its underline row waits for it.
        bool shortRows(std::size_t at, std::uint64_t lfs, std::size_t firstBegin)
        {
            const std::size_t n = simd::bitCount(lfs);
            Waiting& waiting = ix.waiting;
            const bool completes = paired && waiting.waits && !ix.defer;
            if (width < 64 || rows - block.firstRow + n >= kBlockRows || at + 64 - block.offset > kBlockBytes ||
                (completes && waiting.row.bytes > width))
                return false;
            if (ix.defer) {
                rows += n;
                block.longestBytes = std::max(block.longestBytes, kUnmeasuredRow);
                block.longestChars = std::max(block.longestChars, kUnmeasuredRow);
                return true;
            }
            std::size_t lines = n;
            if (completes) {
                waiting.waits = false;
                if (!waiting.counted)
                    add(waiting.block + 1 == ix.blocks.size() ? block : ix.blocks[waiting.block], {1, 1});
            }
            if (paired && (n + (completes ? 1 : 0)) % 2 == 1) {
                const auto last = static_cast<std::size_t>(63 - __builtin_clzll(lfs));
                const std::uint64_t before = lfs & ~(std::uint64_t {1} << last);
                const std::size_t begin = before ? at + static_cast<std::size_t>(63 - __builtin_clzll(before)) + 1 : firstBegin;
                const std::size_t lf = at + last;
                const std::size_t bytes = lf - begin - (lf > begin && data[lf - 1] == '\r' ? 1 : 0);
                waiting = {true, {begin, bytes, bytes}, ix.blocks.size() - 1, false};
                --lines;
            }
            rows += n;
            block.linesBytes += lines;
            block.linesChars += lines;
            block.longestBytes = std::max(block.longestBytes, kUnmeasuredRow);
            block.longestChars = std::max(block.longestChars, kUnmeasuredRow);
            return true;
        }
    };
    Indexing indexing {ix, data, width, paired, ix.blocks.back(), ix.rows};
    ScanState s {ix.openStart, ix.openChars, ix.charsBefore};
    scanRows(data, from, size, s, indexing);
    ix.blocks.back() = indexing.block;
    ix.rows = indexing.rows;
    ix.openStart = s.rowStart;
    ix.openChars = s.rowChars;
    ix.charsBefore = s.chars;
}

TextRows::Waiting TextRows::waitingBefore(std::size_t row, std::size_t start, bool paired) const
{
    if (!paired || row % 2 == 0)
        return {};
    // The row before ends with the line feed just before `start`, and starts in its block.
    const std::size_t b = blockOf(row - 1);
    const std::size_t from = ix_.blocks[b].offset;
    const void* lf = ::memrchr(text_.data() + from, '\n', start - 1 - from);
    const std::size_t begin = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text_.data()) + 1 : from;
    return {true, spanAt(text_.data(), begin, start - 1, true), b, true};
}

bool TextRows::lineEachRow(const Block& block, std::size_t end, std::size_t columns, bool paired, Lines& lines)
{
    const std::size_t n = end > block.firstRow ? end - block.firstRow : 0;
    lines = {n, n};
    // Rows that all fit, and no pair reaching in or out.
    return n == 0 || (block.longestBytes <= columns && (!paired || (block.firstRow % 2 == 0 && end % 2 == 0)));
}

TextRows::RowSpan TextRows::spanAt(const char* data, std::size_t begin, std::size_t stop, bool chars)
{
    if (stop > begin && data[stop - 1] == '\r')
        --stop;
    // Characters not asked for are given as none: a row then never reads as single-byte text.
    return {begin, stop - begin, chars ? countUtf8Characters(std::string_view(data + begin, stop - begin)) : 0};
}

TextRows::Lines TextRows::countRows(const char* data, std::size_t size, const Block* blocks, std::size_t b,
                                    std::size_t end, std::size_t stop, bool nextEnded, std::size_t columns,
                                    bool paired, std::uint8_t count)
{
    const Block& block = blocks[b];
    Lines quick;
    if (lineEachRow(block, end, columns, paired, quick))
        return quick;
    const bool chars = count & kCharsUnknown;
    // A row alone in its block (a long row ends one) has its bytes between the marks: no scan
    // of the row, which can be most of the text. Nor of a row of its pair alone in its block.
    if (end == block.firstRow + 1) {
        const RowSpan row = spanAt(data, block.offset, stop - 1, chars);
        if (!paired)
            return linesOf(data, row, nullptr, columns, count);
        if (block.firstRow % 2 == 1 && blocks[b - 1].firstRow + 1 == block.firstRow)
            return linesOf(data, spanAt(data, blocks[b - 1].offset, block.offset - 1, chars), &row, columns, count);
    }
    Index ix;
    ix.blocks = {{block.firstRow, block.offset, 0, 0, 0, 0}};
    ix.rows = block.firstRow;
    ix.openStart = block.offset;
    ix.count = count;
    if (paired && block.firstRow % 2 == 1) {
        // The text row before ends with the line feed before the block, and starts in its block.
        const std::size_t from = blocks[b - 1].offset;
        const void* lf = ::memrchr(data + from, '\n', block.offset - 1 - from);
        const std::size_t begin = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1 : from;
        ix.waiting = {true, spanAt(data, begin, block.offset - 1, chars), b - 1, true};
    }
    index(ix, data, block.offset, stop, columns, paired);
    Lines l {ix.blocks[0].linesBytes, ix.blocks[0].linesChars};
    // A text row whose underline row opens the next block.
    if (ix.waiting.waits && !ix.waiting.counted && nextEnded) {
        const void* lf = std::memchr(data + stop, '\n', size - stop);
        const RowSpan under = spanAt(data, stop, static_cast<std::size_t>(static_cast<const char*>(lf) - data), chars);
        l += linesOf(data, ix.waiting.row, &under, columns, count);
    }
    return l;
}

TextRows::Lines TextRows::countBlock(std::size_t b, std::size_t columns, bool paired, std::uint8_t count) const
{
    settle();
    const std::size_t end = std::min(blockEnd(b), ix_.rows);  // after its last ended row
    const std::size_t stop = b + 1 < ix_.blocks.size() ? ix_.blocks[b + 1].offset : ix_.openStart;
    return countRows(text_.data(), text_.size(), ix_.blocks.data(), b, end, stop, end < ix_.rows, columns, paired,
                     count);
}

void TextRows::storeLines(Block& block, Lines lines, std::uint8_t known)
{
    if (known & kBytesUnknown)
        block.linesBytes = lines.bytes;
    if (known & kCharsUnknown)
        block.linesChars = lines.chars;
    block.unknown &= static_cast<std::uint8_t>(~known);
}

void TextRows::countBehindIndexer()
{
    Indexer& helper = *indexer_;
    helper.finishing.store(true);
    helper.wake();
    const std::uint8_t count = shownCount();
    const std::size_t columns = wrapWidth_;
    const bool paired = wrapPaired_;
    constexpr std::size_t kBatch = 16;
    std::atomic<std::size_t> next {0};
    const auto work = [&] {
        for (;;) {
            const std::size_t k = next.fetch_add(kBatch);
            std::size_t ready = 0;
            // The helper is finishing what was written: behind it, wait for blocks to count,
            // leaving it the processor meanwhile.
            while ((ready = helper.countable.load(std::memory_order_acquire)) < k + kBatch &&
                   !helper.ended.load(std::memory_order_acquire))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            ready = helper.countable.load(std::memory_order_acquire);
            Block* blocks = helper.ix.blocks.data();
            for (std::size_t i = k; i < std::min(k + kBatch, ready); ++i) {
                Block& block = blocks[i];
                if (!(block.unknown & count))
                    continue;
                storeLines(block, countRows(text_.data(), text_.size(), blocks, i, blocks[i + 1].firstRow,
                                            blocks[i + 1].offset, true, columns, paired, count),
                           count);
            }
            if (k + kBatch > ready)
                return;  // the rest is counted once the helper is done
        }
    };
    sideBySide(std::thread::hardware_concurrency(), [&](std::size_t) { work(); });
}

void TextRows::countBlocks(std::size_t columns, bool paired)
{
    // Only the count the rows are shown by: the other is counted if ever asked for.
    const std::uint8_t count = shownCount();
    // Blocks whose rows take a line each need no reading; the others are read.
    std::vector<std::size_t> todo;
    std::vector<std::size_t> sameAsNext;
    std::size_t bytes = 0;
    const auto alone = [&](std::size_t b) { return blockEnd(b) == ix_.blocks[b].firstRow + 1; };
    for (std::size_t b = 0; b < ix_.blocks.size(); ++b) {
        Lines quick;
        if (!(ix_.blocks[b].unknown & count))
            continue;
        if (lineEachRow(ix_.blocks[b], std::min(blockEnd(b), ix_.rows), columns, paired, quick)) {
            storeLines(ix_.blocks[b], quick, kUnknown);
            continue;
        }
        // A text row alone in its block over an underline row alone in the next: both blocks
        // count the pair's lines, once is enough (a long row ends its block, so the two rows of
        // a long pair are often so), and the underline row's block finds both rows quickest.
        if (paired && ix_.blocks[b].firstRow % 2 == 0 && b + 1 < ix_.blocks.size() && alone(b) && alone(b + 1) &&
            ix_.blocks[b + 1].firstRow < ix_.rows && (ix_.blocks[b + 1].unknown & count)) {
            sameAsNext.push_back(b);
            continue;
        }
        todo.push_back(b);
        bytes += (b + 1 < ix_.blocks.size() ? ix_.blocks[b + 1].offset : text_.size()) - ix_.blocks[b].offset;
    }
    constexpr std::size_t kBatch = 16;  // blocks a thread takes at a time
    std::atomic<std::size_t> next {0};
    const auto work = [&] {
        for (std::size_t k; (k = next.fetch_add(kBatch)) < todo.size();)
            for (std::size_t i = k; i < std::min(k + kBatch, todo.size()); ++i)
                storeLines(ix_.blocks[todo[i]], countBlock(todo[i], columns, paired, count), count);
    };
    // Side by side where there is much to count: each block counts from its own bytes.
    sideBySide(std::max<std::size_t>(1, std::min<std::size_t>(std::thread::hardware_concurrency(), bytes >> 20)),
               [&](std::size_t) { work(); });
    for (const std::size_t b : sameAsNext)
        storeLines(ix_.blocks[b], {ix_.blocks[b + 1].linesBytes, ix_.blocks[b + 1].linesChars}, count);
}

TextRows::Lines TextRows::edgeLines(std::size_t b, std::size_t columns, bool paired, std::uint8_t which) const
{
    const bool open = ix_.openStart < text_.size();
    // Paired, an odd count of ended rows leaves the last a text row without its underline row.
    const bool waits = paired && ix_.rows % 2 == 1;
    if (!open && !waits)
        return {};
    if (!edge_.valid || edge_.columns != columns || edge_.paired != paired)
        edge_ = {true, columns, paired, 0, {}, {}};
    if ((edge_.known & which) != which) {
        // The open row, less a CR at the very end that may be half of its line end.
        const std::size_t cr = text_.back() == '\r' ? 1 : 0;
        const RowSpan openRow {ix_.openStart, text_.size() - ix_.openStart - cr, ix_.charsBefore - ix_.openChars - cr};
        const auto keep = [&](Lines& into, Lines l) {
            if (which & kBytesUnknown)
                into.bytes = l.bytes;
            if (which & kCharsUnknown)
                into.chars = l.chars;
        };
        if (waits) {
            const RowSpan text = wrapPaired_ && ix_.waiting.waits ? ix_.waiting.row
                                                                  : waitingBefore(ix_.rows, ix_.openStart, true).row;
            keep(edge_.waiting, linesOf(text_.data(), text, open ? &openRow : nullptr, columns, which));
            edge_.open = open ? edge_.waiting : Lines {};
        } else {
            keep(edge_.open, linesOf(text_.data(), openRow, nullptr, columns, which));
        }
        edge_.known |= which;
    }
    Lines l;
    if (waits && b == blockOf(ix_.rows - 1))
        l += edge_.waiting;
    if (open && b + 1 == ix_.blocks.size())
        l += edge_.open;
    return l;
}

std::size_t TextRows::blockOf(std::size_t i) const
{
    settle();
    const auto next = std::upper_bound(ix_.blocks.begin(), ix_.blocks.end(), i,
                                       [](std::size_t row, const Block& b) { return row < b.firstRow; });
    return static_cast<std::size_t>(next - ix_.blocks.begin()) - 1;
}

std::size_t TextRows::blockEnd(std::size_t b) const
{
    settle();
    return b + 1 < ix_.blocks.size() ? std::min(ix_.blocks[b + 1].firstRow, count()) : count();
}

std::size_t TextRows::blockLongest(std::size_t b, Cells cells) const
{
    settle();
    const Block& block = ix_.blocks[b];
    std::size_t longest = cells == Cells::Bytes ? block.longestBytes : block.longestChars;
    // The open row, less a CR at the very end that may be half of its line end.
    if (b + 1 == ix_.blocks.size() && ix_.openStart < text_.size()) {
        const std::size_t cr = text_.back() == '\r' ? 1 : 0;
        longest = std::max(longest, (cells == Cells::Bytes ? text_.size() - ix_.openStart : ix_.charsBefore - ix_.openChars) - cr);
    }
    return longest;
}

std::size_t TextRows::blockLines(std::size_t b, std::size_t columns, Cells cells, bool paired) const
{
    settle();
    columns = std::max<std::size_t>(1, columns);
    const Block& block = ix_.blocks[b];
    const std::uint8_t which = cells == Cells::Bytes ? kBytesUnknown : kCharsUnknown;
    Lines l = columns == wrapWidth_ && paired == wrapPaired_ && !(block.unknown & which)
                  ? Lines {block.linesBytes, block.linesChars}
                  : countBlock(b, columns, paired, which);
    l += edgeLines(b, columns, paired, which);
    return cells == Cells::Bytes ? l.bytes : l.chars;
}

std::size_t TextRows::rowStart(std::size_t i) const
{
    settle();
    const std::size_t n = count();
    if (i >= n)
        return text_.size();
    const std::size_t b = blockOf(i);
    std::size_t row = ix_.blocks[b].firstRow;
    std::size_t at = ix_.blocks[b].offset;
    if (cursorRow_ <= i && cursorRow_ > row && cursorStart_ < text_.size()) {
        row = cursorRow_;
        at = cursorStart_;
    }
    for (; row < i; ++row)
        at = static_cast<std::size_t>(static_cast<const char*>(std::memchr(text_.data() + at, '\n', text_.size() - at)) -
                                      text_.data()) + 1;
    cursorRow_ = i;
    cursorStart_ = at;
    return at;
}

std::string_view TextRows::row(std::size_t i) const
{
    settle();
    if (i >= count())
        return {};
    const std::size_t begin = rowStart(i);
    std::size_t end;
    const std::size_t b = blockOf(i);
    if (i + 1 == count()) {
        end = text_.size();
    } else if (i + 1 == blockEnd(b)) {
        end = ix_.blocks[b + 1].offset;  // a long row ends its block: no scan over it
    } else {
        end = static_cast<std::size_t>(static_cast<const char*>(std::memchr(text_.data() + begin, '\n', text_.size() - begin)) -
                                       text_.data()) + 1;
    }
    // Strip the row's CR LF (a text set from outside may end a row in LF alone).
    if (end > begin && text_[end - 1] == '\n')
        --end;
    if (end > begin && text_[end - 1] == '\r')
        --end;
    return std::string_view(text_).substr(begin, end - begin);
}

}  // namespace szf
