#include "text_rows.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace szf {

namespace {

std::uint32_t saturated(std::size_t n)
{
    return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// Without a popcount instruction in the baseline the compiler would call a library routine.
int popcount(std::uint64_t x)
{
#if defined(__POPCNT__)
    return __builtin_popcountll(x);
#else
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
#endif
}

std::size_t linesFor(std::size_t cells, std::size_t columns)
{
    return cells <= columns ? 1 : (cells + columns - 1) / columns;
}

// Where the rows of data[from, to) end, and how long they are: onRow(lf, bytes, characters)
// for every line feed, the lengths without the line end. `rowStart` and `rowChars` (characters
// before the row's start) carry an unfinished row from one call to the next; `chars` counts
// the characters (bytes that start one) before `from`, and before `to` on return.
template <class OnRow>
void scanRows(const char* data, std::size_t from, std::size_t to, std::size_t& rowStart, std::size_t& rowChars,
              std::size_t& chars, OnRow&& onRow)
{
    auto ended = [&](std::size_t lf, std::size_t charsAtLf) {
        const std::size_t cr = lf > rowStart && data[lf - 1] == '\r' ? 1 : 0;
        onRow(lf, lf - rowStart - cr, charsAtLf - rowChars - cr);
        rowStart = lf + 1;
        rowChars = charsAtLf + 1;
    };
    std::size_t at = from;
#if defined(__SSE2__)
    // Sixty-four bytes at a time: masks of the line feeds and of the bytes that start a
    // character, the line feeds walked bit by bit, so many short rows cost a few instructions
    // each and no call.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i continuation = _mm_set1_epi8(static_cast<char>(0xC0));  // below it (signed): 0x80-0xBF
    for (; at + 64 <= to; at += 64) {
        std::uint64_t lfs = 0;
        std::uint64_t continues = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 16 * k));
            lfs |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))))
                   << (16 * k);
            continues |= static_cast<std::uint64_t>(
                             static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmplt_epi8(v, continuation))))
                         << (16 * k);
        }
        if (continues == 0) {
            // No character longer than a byte here: characters are bytes.
            for (; lfs; lfs &= lfs - 1) {
                const auto bit = static_cast<std::size_t>(__builtin_ctzll(lfs));
                ended(at + bit, chars + bit);
            }
            chars += 64;
            continue;
        }
        for (; lfs; lfs &= lfs - 1) {
            const int bit = __builtin_ctzll(lfs);
            const std::uint64_t before = continues & ((std::uint64_t {1} << bit) - 1);
            ended(at + static_cast<std::size_t>(bit),
                  chars + static_cast<std::size_t>(bit) - static_cast<std::size_t>(popcount(before)));
        }
        chars += 64 - static_cast<std::size_t>(popcount(continues));
    }
#endif
    for (; at < to; ++at) {
        if (data[at] == '\n')
            ended(at, chars);
        chars += !isUtf8Continuation(data[at]);
    }
}

}  // namespace

void TextRows::clear()
{
    text_.clear();
    text_.shrink_to_fit();
    blocks_.clear();
    blocks_.shrink_to_fit();
    rows_ = 0;
    openStart_ = 0;
    charsBefore_ = 0;
    openChars_ = 0;
    cursorRow_ = 0;
    cursorStart_ = 0;
}

void TextRows::setWrapWidth(std::size_t columns)
{
    // The counts kept so far are for the old width.
    if (!blocks_.empty() && columns != wrapWidth_)
        for (std::size_t b = 0; b < blocks_.size(); ++b) {
            blocks_[b].linesBytes = blockLines(b, columns, Cells::Bytes);
            blocks_[b].linesChars = blockLines(b, columns, Cells::Utf8Characters);
            if (b + 1 == blocks_.size() && openStart_ < text_.size()) {
                // The open row is counted when asked for, not kept.
                blocks_[b].linesBytes -= linesFor(text_.size() - openStart_, columns);
                blocks_[b].linesChars -= linesFor(charsBefore_ - openChars_, columns);
            }
        }
    wrapWidth_ = std::max<std::size_t>(1, columns);
}

void TextRows::setText(std::string text, Encoding encoding)
{
    clear();
    text_ = std::move(text);
    encoding_ = encoding;
    index(0);
}

void TextRows::reserve(std::size_t bytes)
{
    text_.reserve(bytes);
    // Large rows fill fewer, bigger pages: far fewer page faults while they are written. Pages
    // reserved but never written cost no memory.
    constexpr std::uintptr_t kHuge = 2u << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(text_.data()) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(text_.data()) + text_.capacity()) & ~(kHuge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void TextRows::append(std::string_view bytes)
{
    const std::size_t from = text_.size();
    text_.append(bytes);
    index(from);
}

void TextRows::truncate(std::size_t bytes)
{
    if (bytes >= text_.size())
        return;
    std::string kept = std::move(text_);
    kept.resize(bytes);
    const Encoding encoding = encoding_;
    setText(std::move(kept), encoding);
}

void TextRows::dropOpenRow()
{
    if (openStart_ >= text_.size())
        return;
    text_.resize(openStart_);
    charsBefore_ = openChars_;
    // A block that began at the dropped row is dropped with it.
    while (!blocks_.empty() && blocks_.back().firstRow > rows_)
        blocks_.pop_back();
    cursorRow_ = 0;
    cursorStart_ = 0;
    if (text_.empty()) {
        blocks_.clear();
        return;
    }
    // The dropped row no longer counts towards its block's longest.
    Block& last = blocks_.back();
    last.longestBytes = last.longestChars = 0;
    for (std::size_t i = last.firstRow; i < rows_; ++i) {
        const std::string_view r = row(i);
        last.longestBytes = std::max(last.longestBytes, saturated(r.size()));
        last.longestChars = std::max(last.longestChars, saturated(countUtf8Characters(r)));
    }
}

void TextRows::index(std::size_t from)
{
    if (blocks_.empty()) {
        if (text_.empty())
            return;
        blocks_.push_back({});
    }
    // The open block and the counters live in locals while the loop runs: stores through
    // members could alias the text and would be reloaded for every row.
    const std::size_t width = wrapWidth_;
    const char* const data = text_.data();
    const std::size_t size = text_.size();
    Block block = blocks_.back();
    std::size_t rows = rows_;
    std::size_t rowStart = openStart_;
    std::size_t rowChars = openChars_;
    std::size_t chars = charsBefore_;
    auto ended = [&](std::size_t lf, std::size_t charsAtLf) {
        const std::size_t cr = lf > rowStart && data[lf - 1] == '\r' ? 1 : 0;
        const std::size_t bytes = lf - rowStart - cr;
        const std::size_t characters = charsAtLf - rowChars - cr;
        block.longestBytes = std::max(block.longestBytes, saturated(bytes));
        block.longestChars = std::max(block.longestChars, saturated(characters));
        block.linesBytes += linesFor(bytes, width);
        block.linesChars += linesFor(characters, width);
        ++rows;
        rowStart = lf + 1;
        rowChars = charsAtLf + 1;
        if (rows - block.firstRow >= kBlockRows || rowStart - block.offset > kBlockBytes) {
            blocks_.back() = block;
            block = {rows, rowStart, 0, 0, 0, 0};
            blocks_.push_back(block);
        }
    };
    std::size_t at = from;
#if defined(__SSE2__)
    // Sixty-four bytes at a time: masks of the line feeds and of the bytes that continue a
    // UTF-8 character, the line feeds walked bit by bit.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i continuation = _mm_set1_epi8(static_cast<char>(0xC0));  // below it (signed): 0x80-0xBF
    for (; at + 64 <= size; at += 64) {
        __m128i ends[4];
        __m128i conts[4];
        __m128i any = _mm_setzero_si128();
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 16 * k));
            ends[k] = _mm_cmpeq_epi8(v, lf);
            conts[k] = _mm_cmplt_epi8(v, continuation);
            any = _mm_or_si128(any, _mm_or_si128(ends[k], conts[k]));
        }
        // Most of a text of long rows: no line end and no multi-byte character here.
        if (_mm_movemask_epi8(any) == 0) {
            chars += 64;
            continue;
        }
        std::uint64_t lfs = 0;
        std::uint64_t continues = 0;
        for (int k = 0; k < 4; ++k) {
            lfs |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(ends[k]))) << (16 * k);
            continues |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(conts[k]))) << (16 * k);
        }
        if (continues == 0) {
            // Characters are bytes here. The first row to end may have begun long before; the
            // rows after it lie wholly in these 64 bytes, so each is shorter than 63 bytes and
            // takes one screen line at a width of 64 or more: they are counted, not measured,
            // unless a block ends among them.
            if (lfs) {
                const auto bit = static_cast<std::size_t>(__builtin_ctzll(lfs));
                ended(at + bit, chars + bit);
                lfs &= lfs - 1;
            }
            if (lfs && width >= 64) {
                const auto n = static_cast<std::size_t>(popcount(lfs));
                if (rows - block.firstRow + n < kBlockRows && at + 64 - block.offset <= kBlockBytes) {
                    const auto last = static_cast<std::size_t>(63 - __builtin_clzll(lfs));
                    rows += n;
                    block.linesBytes += n;
                    block.linesChars += n;
                    block.longestBytes = std::max<std::uint32_t>(block.longestBytes, kShortRow);
                    block.longestChars = std::max<std::uint32_t>(block.longestChars, kShortRow);
                    rowStart = at + last + 1;
                    rowChars = chars + last + 1;
                    lfs = 0;
                }
            }
            for (; lfs; lfs &= lfs - 1) {
                const auto bit = static_cast<std::size_t>(__builtin_ctzll(lfs));
                ended(at + bit, chars + bit);
            }
            chars += 64;
            continue;
        }
        for (; lfs; lfs &= lfs - 1) {
            const int bit = __builtin_ctzll(lfs);
            const std::uint64_t before = continues & ((std::uint64_t {1} << bit) - 1);
            ended(at + static_cast<std::size_t>(bit),
                  chars + static_cast<std::size_t>(bit) - static_cast<std::size_t>(popcount(before)));
        }
        chars += 64 - static_cast<std::size_t>(popcount(continues));
    }
#endif
    for (; at < size; ++at) {
        if (data[at] == '\n')
            ended(at, chars);
        chars += !isUtf8Continuation(data[at]);
    }
    blocks_.back() = block;
    rows_ = rows;
    openStart_ = rowStart;
    openChars_ = rowChars;
    charsBefore_ = chars;
}

std::size_t TextRows::blockOf(std::size_t i) const
{
    const auto next = std::upper_bound(blocks_.begin(), blocks_.end(), i,
                                       [](std::size_t row, const Block& b) { return row < b.firstRow; });
    return static_cast<std::size_t>(next - blocks_.begin()) - 1;
}

std::size_t TextRows::blockEnd(std::size_t b) const
{
    return b + 1 < blocks_.size() ? std::min(blocks_[b + 1].firstRow, count()) : count();
}

std::size_t TextRows::blockLongest(std::size_t b, Cells cells) const
{
    const Block& block = blocks_[b];
    std::size_t longest = cells == Cells::Bytes ? block.longestBytes : block.longestChars;
    // The open row, less a CR at the very end that may be half of its line end.
    if (b + 1 == blocks_.size() && openStart_ < text_.size()) {
        const std::size_t cr = text_.back() == '\r' ? 1 : 0;
        longest = std::max(longest, (cells == Cells::Bytes ? text_.size() - openStart_ : charsBefore_ - openChars_) - cr);
    }
    return longest;
}

std::size_t TextRows::blockLines(std::size_t b, std::size_t columns, Cells cells) const
{
    columns = std::max<std::size_t>(1, columns);
    const bool last = b + 1 == blocks_.size();
    const bool open = last && openStart_ < text_.size();
    auto openRow = [&] {
        const std::size_t cr = text_.back() == '\r' ? 1 : 0;
        return linesFor((cells == Cells::Bytes ? text_.size() - openStart_ : charsBefore_ - openChars_) - cr, columns);
    };
    const Block& block = blocks_[b];
    if (columns == wrapWidth_)
        return (cells == Cells::Bytes ? block.linesBytes : block.linesChars) + (open ? openRow() : 0);
    const std::size_t rows = blockEnd(b) - block.firstRow;
    if (blockLongest(b, cells) <= columns)
        return rows;
    std::size_t lines = 0;
    std::size_t rowStart = block.offset;
    std::size_t rowChars = 0;
    std::size_t chars = 0;
    const std::size_t end = last ? openStart_ : blocks_[b + 1].offset;
    scanRows(text_.data(), block.offset, end, rowStart, rowChars, chars,
             [&](std::size_t, std::size_t bytes, std::size_t characters) {
                 lines += linesFor(cells == Cells::Bytes ? bytes : characters, columns);
             });
    return lines + (open ? openRow() : 0);
}

std::size_t TextRows::rowStart(std::size_t i) const
{
    const std::size_t n = count();
    if (i >= n)
        return text_.size();
    const std::size_t b = blockOf(i);
    std::size_t row = blocks_[b].firstRow;
    std::size_t at = blocks_[b].offset;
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
    if (i >= count())
        return {};
    const std::size_t begin = rowStart(i);
    std::size_t end;
    const std::size_t b = blockOf(i);
    if (i + 1 == count()) {
        end = text_.size();
    } else if (i + 1 == blockEnd(b)) {
        end = blocks_[b + 1].offset;  // a long row ends its block: no scan over it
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
