#include "text_rows.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace szf {

void TextRows::clear()
{
    text_.clear();
    text_.shrink_to_fit();
    blocks_.clear();
    blocks_.shrink_to_fit();
    rows_ = 0;
    openStart_ = 0;
    cursorRow_ = 0;
    cursorStart_ = 0;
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

void TextRows::dropOpenRow()
{
    if (openStart_ >= text_.size())
        return;
    text_.resize(openStart_);
    // A block that began at the dropped row is dropped with it.
    while (!blocks_.empty() && blocks_.back().firstRow > rows_)
        blocks_.pop_back();
    cursorRow_ = 0;
    cursorStart_ = 0;
    // The dropped row no longer counts towards its block's longest.
    if (blocks_.empty())
        return;
    Block& last = blocks_.back();
    last.longest = 0;
    for (std::size_t i = last.firstRow; i < rows_; ++i)
        last.longest = std::max<std::uint32_t>(
            last.longest, static_cast<std::uint32_t>(std::min<std::size_t>(row(i).size(), std::numeric_limits<std::uint32_t>::max())));
    if (text_.empty())
        blocks_.clear();
}

void TextRows::rowEnded(std::size_t lf)
{
    std::size_t length = lf - openStart_;
    if (length && text_[lf - 1] == '\r')
        --length;
    Block& block = blocks_.back();
    block.longest = static_cast<std::uint32_t>(
        std::max<std::size_t>(block.longest, std::min<std::size_t>(length, std::numeric_limits<std::uint32_t>::max())));
    ++rows_;
    openStart_ = lf + 1;
    if (rows_ - block.firstRow >= kBlockRows || openStart_ - block.offset > kBlockBytes)
        blocks_.push_back({rows_, openStart_, 0});
}

void TextRows::index(std::size_t from)
{
    if (blocks_.empty()) {
        if (text_.empty())
            return;
        blocks_.push_back({0, 0, 0});
    }
    const char* data = text_.data();
    const std::size_t size = text_.size();
    std::size_t at = from;
#if defined(__SSE2__)
    // Sixty-four bytes at a time: a mask of the line feeds, walked bit by bit, so a text of
    // many short rows costs a few instructions per row and no call per row.
    const __m128i lf = _mm_set1_epi8('\n');
    for (; at + 64 <= size; at += 64) {
        std::uint64_t mask = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 16 * k));
            mask |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))))
                    << (16 * k);
        }
        while (mask) {
            rowEnded(at + static_cast<std::size_t>(__builtin_ctzll(mask)));
            mask &= mask - 1;
        }
    }
#endif
    while (at < size) {
        const void* found = std::memchr(data + at, '\n', size - at);
        if (!found)
            break;
        const auto p = static_cast<std::size_t>(static_cast<const char*>(found) - data);
        rowEnded(p);
        at = p + 1;
    }
    // The open row's length counts towards its block's longest row from now on.
    // (A CR at the very end may turn out to be half of its line end.)
    if (openStart_ < size) {
        const std::size_t length = size - openStart_ - (data[size - 1] == '\r' ? 1 : 0);
        Block& block = blocks_.back();
        block.longest = static_cast<std::uint32_t>(std::max<std::size_t>(
            block.longest, std::min<std::size_t>(length, std::numeric_limits<std::uint32_t>::max())));
    }
}

std::size_t TextRows::blockLongest(std::size_t b) const
{
    return blocks_[b].longest;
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
