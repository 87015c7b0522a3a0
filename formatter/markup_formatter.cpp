#include "markup_formatter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace szf {

namespace {

constexpr unsigned char kSub = 26;
// Room for what a chunk's bytes can add to text rows: a character and its blank per byte, plus
// a byte-order mark and a blank still owed from the chunk before.
constexpr std::size_t roomFor(std::size_t bytes) { return 2 * bytes + 8; }

// Bytes that need a look of their own; a byte 26 never gets here, feed() cuts the input before it.
constexpr bool isSpecial(unsigned char c)
{
    return c == '#' || c == '$' || c == '\r' || c == '\n';
}

#if defined(__SSE2__)
// Bit i is set where byte i of the block needs a look of its own.
inline int specialMask(__m128i v)
{
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('#')), _mm_cmpeq_epi8(v, _mm_set1_epi8('$'))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
    return _mm_movemask_epi8(hit);
}
#endif

// First byte in [p, end) that the formatter must look at one by one.
const unsigned char* findSpecial(const unsigned char* p, const unsigned char* end)
{
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16) {
        const int mask = specialMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        if (mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    while (p < end && !isSpecial(*p))
        ++p;
    return p;
}

// Copies the run of ordinary bytes at p to w and returns where it ends. Scanning and copying
// go sixteen bytes at a time; a block may write up to fifteen bytes past the run, which the
// caller's room covers and later output overwrites.
const unsigned char* copyRun(const unsigned char* p, const unsigned char* end, char* w)
{
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16, w += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
        const int mask = specialMask(v);
        if (mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    while (p < end && !isSpecial(*p))
        *w++ = static_cast<char>(*p++);
    return p;
}

}  // namespace

MarkupFormatter::MarkupFormatter(Encoding encoding)
    : encoding_(encoding), utf8_(encoding == Encoding::Utf8), headDone_(encoding != Encoding::Utf8)
{
}

bool MarkupFormatter::feed(std::string_view in, OutputBuffer& out)
{
    if (ended_)
        return false;
    if (const void* sub = std::memchr(in.data(), kSub, in.size())) {
        in = in.substr(0, static_cast<std::size_t>(static_cast<const char*>(sub) - in.data()));
        ended_ = true;
    }
    if (!headDone_) {
        // A UTF-8 byte-order mark is no character of the first line; hold the first bytes
        // back until it is clear whether they are one.
        const std::size_t take = std::min(in.size(), kUtf8Bom.size() - head_.size());
        head_.append(in.substr(0, take));
        in.remove_prefix(take);
        if (head_.size() < kUtf8Bom.size() && !ended_ && kUtf8Bom.starts_with(head_))
            return true;
        headDone_ = true;
        if (head_ == kUtf8Bom)
            bomPending_ = true;
        else
            process(head_, out);
        head_.clear();
    }
    process(in, out);
    return !ended_;
}

void MarkupFormatter::finish(OutputBuffer& out)
{
    if (!headDone_) {
        headDone_ = true;
        process(head_, out);
        head_.clear();
    }
    char* w = flushBlank(out.room(roomFor(0)));
    if (lineOpen_)
        w = endLine(out, w, 0);
    out.setEnd(w);
    ended_ = true;
}

bool MarkupFormatter::feed(std::string_view in, std::string& out)
{
    OutputBuffer buffer;
    const bool more = feed(in, buffer);
    out.append(buffer.view());
    return more;
}

void MarkupFormatter::finish(std::string& out)
{
    OutputBuffer buffer;
    finish(buffer);
    out.append(buffer.view());
}

char* MarkupFormatter::beginLine(char* w)
{
    if (bomPending_) {
        std::memcpy(w, kUtf8Bom.data(), kUtf8Bom.size());
        w += kUtf8Bom.size();
        bomPending_ = false;
    }
    lineOpen_ = true;
    return w;
}

void MarkupFormatter::fill(OutputBuffer& out, char c, std::size_t n)
{
    constexpr std::size_t kPiece = 1 << 16;
    while (n > 0) {
        const std::size_t piece = std::min(n, kPiece);
        std::memset(out.room(piece), c, piece);
        out.setEnd(out.end() + piece);
        n -= piece;
        if (sink_ && out.size() >= flushAt_) {
            (*sink_)(out.view());
            out.clear();
        }
    }
}

char* MarkupFormatter::endLine(OutputBuffer& out, char* w, std::size_t reserve)
{
    if (!lineOpen_)
        w = beginLine(w);
    *w++ = '\r';
    *w++ = '\n';
    // Live marks pair up into spans [m1, m2), [m3, m4), ...; an unclosed last one runs to
    // the row's end. Blanks are written only in front of a hyphen, so the row ends at its last.
    // A very long row goes out in pieces rather than being built whole.
    constexpr std::size_t kShortRow = 1 << 16;
    const bool inPieces = rowLength_ > kShortRow;
    out.setEnd(w);
    if (!inPieces)
        w = out.room(rowLength_ + 2 + reserve);
    const auto put = [&](char c, std::size_t n) {
        if (inPieces) {
            fill(out, c, n);
        } else {
            std::memset(w, c, n);
            w += n;
        }
    };
    std::size_t at = 0;
    for (std::size_t k = 0; k < marks_.size(); k += 2) {
        const std::size_t from = marks_[k];
        const std::size_t to = k + 1 < marks_.size() ? marks_[k + 1] : rowLength_;
        if (to <= from)
            continue;
        put(' ', from - at);
        put('-', to - from);
        at = to;
    }
    if (inPieces)
        w = out.room(reserve + 2);
    *w++ = '\r';
    *w++ = '\n';
    marks_.clear();
    rowLength_ = 0;
    previous_ = -1;
    lineOpen_ = false;
    ++lines_;
    return w;
}

void MarkupFormatter::process(std::string_view chunk, OutputBuffer& out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(chunk.data());
    const auto* const end = p + chunk.size();
    char* w = out.room(roomFor(chunk.size()));
    while (p < end) {
        if (afterCr_) {
            afterCr_ = false;
            if (*p == '\n') {
                ++p;
                continue;
            }
        }
        // Ordinary bytes go out in runs: nothing about them needs a look one by one.
        if (!spaced_) {
            if (!lineOpen_ && !isSpecial(*p))
                w = beginLine(w);
            const auto* q = copyRun(p, end, w);
            const auto n = static_cast<std::size_t>(q - p);
            w += n;
            rowLength_ += utf8_ ? countUtf8Characters({reinterpret_cast<const char*>(p), n}) : n;
            if (n != 0)
                previous_ = 0;
            p = q;
            if (p == end)
                break;
        }
        const auto* q = spaced_ ? findSpecial(p, end) : p;
        if (q != p) {
            if (!lineOpen_)
                w = beginLine(w);
            const auto n = static_cast<std::size_t>(q - p);
            if (!utf8_) {
                for (const auto* r = p; r < q; ++r) {
                    *w++ = static_cast<char>(*r);
                    *w++ = ' ';
                }
                rowLength_ += 2 * n;
            } else {
                // A character's blank follows its last byte, which may come in a later chunk.
                for (const auto* r = p; r < q; ++r) {
                    if (!isUtf8Continuation(static_cast<char>(*r))) {
                        w = flushBlank(w);
                        ++rowLength_;
                        blankPending_ = true;
                    }
                    *w++ = static_cast<char>(*r);
                }
            }
            previous_ = 0;
            p = q;
            if (p == end)
                break;
        }
        const unsigned char c = *p++;
        if (c == '\r' || c == '\n') {
            if (c == '\r') {
                // CR LF is one line end; an LF left for the next chunk is skipped there.
                if (p == end)
                    afterCr_ = true;
                else if (*p == '\n')
                    ++p;
            }
            w = endLine(out, flushBlank(w), roomFor(static_cast<std::size_t>(end - p)));
            continue;
        }
        // Only a marker is left: the run above took every other byte.
        if (!lineOpen_)
            w = beginLine(w);
        if (c == '#') {
            w = flushBlank(w);
            const bool doubled = previous_ == '#';
            spaced_ = !spaced_;
            if (doubled) {
                *w++ = '#';
                ++rowLength_;
            }
            if (spaced_) {
                *w++ = ' ';
                ++rowLength_;
            }
        } else {
            w = flushBlank(w);
            if (previous_ == '$') {
                if (!marks_.empty())
                    marks_.pop_back();
                *w++ = '$';
                ++rowLength_;
            } else {
                marks_.push_back(rowLength_);
            }
            if (spaced_) {
                *w++ = ' ';
                ++rowLength_;
            }
        }
        previous_ = c;
    }
    out.setEnd(w);
}

std::string_view inputBeforeEnd(std::string_view input)
{
    const auto sub = input.find(static_cast<char>(kSub));
    return sub == std::string_view::npos ? input : input.substr(0, sub);
}

std::string formatText(std::string_view input, Encoding* detected)
{
    const auto used = inputBeforeEnd(input);
    const Encoding encoding = detectEncoding(used);
    if (detected)
        *detected = encoding;
    MarkupFormatter formatter(encoding);
    OutputBuffer out(roomFor(used.size()) + 64);
    formatter.feed(used, out);
    formatter.finish(out);
    return std::string(out.view());
}

}  // namespace szf
