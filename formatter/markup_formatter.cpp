#include "markup_formatter.h"

#include "simd/cpu.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace szf {

namespace {

using simd::bitCount;
using cpu::Tier;

// A vector path is compiled only where the build has one; elsewhere every tier takes the plain
// loop.
template <Tier T>
constexpr bool kVector = SZF_SSE2 && T >= Tier::sse2;

constexpr unsigned char kSub = 26;
// Room for what a chunk's bytes can add outside underline rows: at most four bytes per byte (a
// lone line end ends two rows), a byte-order mark, a blank still owed, and the slack that
// block-wide stores write past the end.
constexpr std::size_t roomFor(std::size_t bytes) { return 4 * bytes + 128; }

// Bytes that need a look of their own; a byte 26 never gets here, feed() cuts the input before it.
constexpr bool isSpecial(unsigned char c)
{
    return c == '#' || c == '$' || c == '\r' || c == '\n';
}

// Bit i is set where byte i of the 64 at p needs a look of its own; in `joined`, where byte i
// is an LF right after a CR of the same block, which belongs to that line end; in `ends`, where
// a line ends; in `dollars`, where a "$" is.
template <Tier T>
inline std::uint64_t specialMask(const unsigned char* p, std::uint64_t& joined, std::uint64_t& ends,
                                 std::uint64_t& dollars)
{
    std::uint64_t mask = 0, cr = 0, lf = 0, dollar = 0;
#if SZF_SSE2
    if constexpr (kVector<T>) {
        for (int k = 0; k < 4; ++k) {
            const __m128i v = simd::load16(p + 16 * k);
            const __m128i isCr = _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'));
            const __m128i isLf = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
            const __m128i isDollar = _mm_cmpeq_epi8(v, _mm_set1_epi8('$'));
            const __m128i hit = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('#')), isDollar),
                _mm_or_si128(isCr, isLf));
            mask |= simd::laneBits(hit, k);
            dollar |= simd::laneBits(isDollar, k);
            cr |= simd::laneBits(isCr, k);
            lf |= simd::laneBits(isLf, k);
        }
    } else
#endif
    for (unsigned i = 0; i < 64; ++i) {
        mask |= static_cast<std::uint64_t>(isSpecial(p[i])) << i;
        cr |= static_cast<std::uint64_t>(p[i] == '\r') << i;
        lf |= static_cast<std::uint64_t>(p[i] == '\n') << i;
        dollar |= static_cast<std::uint64_t>(p[i] == '$') << i;
    }
    dollars = dollar;
    joined = (cr << 1) & lf;
    ends = (cr | lf) & ~joined;
    return mask & ~joined;
}

// Copies n bytes; reads and writes up to `First` - 1 bytes beyond, which the callers' room
// covers and later output overwrites. The first `First` (16 or 32) go unconditionally, also for
// n = 0: where runs are mostly shorter but often longer than 16, a test at 16 would be guessed
// wrong again and again.
template <Tier T, unsigned First = 16>
inline char* copyBytes(char* w, const unsigned char* s, unsigned n)
{
#if SZF_SSE2
    if constexpr (kVector<T>) {
        static_assert(First == 16 || First == 32);
        simd::store16(w, simd::load16(s));
        if constexpr (First == 32)
            simd::store16(w + 16, simd::load16(s + 16));
        for (unsigned k = First; k < n; k += 16)
            simd::store16(w + k, simd::load16(s + k));
    } else
#endif
    std::memcpy(w, s, n);
    return w + n;
}

// Writes each of n bytes followed by a blank; reads up to 15 bytes and writes up to 31 beyond.
template <Tier T>
inline char* spreadBytes(char* w, const unsigned char* s, unsigned n)
{
#if SZF_SSE2
    if constexpr (kVector<T>) {
        const __m128i blank = _mm_set1_epi8(' ');
        for (unsigned k = 0; k < n; k += 16) {
            const __m128i v = simd::load16(s + k);
            simd::store16(w + 2 * k, _mm_unpacklo_epi8(v, blank));
            simd::store16(w + 2 * k + 16, _mm_unpackhi_epi8(v, blank));
        }
    } else
#endif
    for (unsigned k = 0; k < n; ++k) {
        w[2 * k] = static_cast<char>(s[k]);
        w[2 * k + 1] = ' ';
    }
    return w + 2 * n;
}

// Bit i is set where byte i of the 64 at p continues a UTF-8 character.
template <Tier T>
inline std::uint64_t continuationMask(const unsigned char* p)
{
#if SZF_SSE2
    // 0x80..0xBF are the signed bytes below -64.
    if constexpr (kVector<T>)
        return simd::mask64(p, [](__m128i v) { return _mm_cmplt_epi8(v, _mm_set1_epi8(-64)); });
#endif
    std::uint64_t mask = 0;
    for (unsigned i = 0; i < 64; ++i)
        mask |= static_cast<std::uint64_t>((p[i] & 0xC0) == 0x80) << i;
    return mask;
}

#if SZF_X86_DISPATCH && SZF_SSE2
#define SZF_HAVE_SHUFFLE_SPREAD 1
// For 8 bytes with a blank wanted in front of those whose bit is set in the index: where each
// of the up to 16 bytes written comes from (-1 for a blank), and how many are written.
struct SpreadTable {
    alignas(16) signed char from[256][16];
    unsigned char length[256];
};

constexpr SpreadTable makeSpreadTable()
{
    SpreadTable t{};
    for (unsigned m = 0; m < 256; ++m) {
        unsigned k = 0;
        for (unsigned j = 0; j < 8; ++j) {
            if ((m >> j) & 1)
                t.from[m][k++] = -1;
            t.from[m][k++] = static_cast<signed char>(j);
        }
        t.length[m] = static_cast<unsigned char>(k);
        for (; k < 16; ++k)
            t.from[m][k] = 7;
    }
    return t;
}

constexpr SpreadTable kSpread = makeSpreadTable();

// Spaced UTF-8: the n bytes at s, a blank in front of each that starts a character following
// another (`pending`: one before s still wants its blank); `starts` marks the bytes that start
// one, none past n. Reads up to 15 bytes and writes up to 31 beyond.
__attribute__((target("ssse3"))) char* spreadCharacters(char* w, const unsigned char* s, unsigned n,
                                                       std::uint64_t starts, bool pending)
{
    const __m128i blank = _mm_set1_epi8(' '), zero = _mm_setzero_si128();
    unsigned k = 0;
    for (; k < n; k += 16) {
        const unsigned m0 = static_cast<unsigned>(starts >> k) & 0xFF;
        const unsigned m1 = static_cast<unsigned>(starts >> (k + 8)) & 0xFF;
        // Without a character before, the first one gets no blank.
        const unsigned before0 = pending ? m0 : m0 & (m0 - 1);
        const bool pending0 = pending || m0 != 0;
        const unsigned before1 = pending0 ? m1 : m1 & (m1 - 1);
        pending = pending0 || m1 != 0;
        const __m128i v = simd::load16(s + k);
        const __m128i from0 = _mm_load_si128(reinterpret_cast<const __m128i*>(kSpread.from[before0]));
        const __m128i from1 = _mm_load_si128(reinterpret_cast<const __m128i*>(kSpread.from[before1]));
        simd::store16(w, _mm_or_si128(_mm_shuffle_epi8(v, from0), _mm_and_si128(_mm_cmplt_epi8(from0, zero), blank)));
        w += kSpread.length[before0];
        simd::store16(w, _mm_or_si128(_mm_shuffle_epi8(_mm_unpackhi_epi64(v, v), from1),
                                      _mm_and_si128(_mm_cmplt_epi8(from1, zero), blank)));
        w += kSpread.length[before1];
    }
    // The last 16 went out whole: the bytes past n with them are taken back.
    return w - (k - n);
}

#endif

struct Spread {
    char* w;
    bool pending;  // the last character's blank is still due
};

// Spaced UTF-8: the n bytes at s, a blank in front of each character that follows another
// (`pending`: one before s still wants its blank). `conts` marks the bytes that continue a
// character. Kept out of the block walk, whose registers the other character set needs more.
template <Tier T>
[[gnu::noinline]] Spread spreadUtf8(char* w, const unsigned char* s, unsigned n, std::uint64_t conts,
                                    bool pending)
{
    const std::uint64_t run = (std::uint64_t{2} << (n - 1)) - 1;
#if SZF_HAVE_SHUFFLE_SPREAD
    if constexpr (T >= Tier::ssse3) {
        // Whether a run holds a character of several bytes is no use to guess at.
        const std::uint64_t starts = ~conts & run;
        return {spreadCharacters(w, s, n, starts, pending), pending || starts != 0};
    }
#endif
    if ((conts & run) == 0) {
        // Every byte starts a character: each gets its blank, the last one's waits.
        if (pending)
            *w++ = ' ';
        return {spreadBytes<T>(w, s, n) - 1, true};
    }
    // A blank goes in front of each character that follows one; the last one's blank waits,
    // its last byte may come in a later block.
    for (const unsigned char* r = s; r < s + n; ++r) {
        const bool starts = (*r & 0xC0) != 0x80;
        *w = ' ';
        w += pending & starts;
        pending = pending | starts;
        *w++ = static_cast<char>(*r);
    }
    return {w, pending};
}

}  // namespace

MarkupFormatter::MarkupFormatter(Encoding encoding)
    : encoding_(encoding), utf8_(encoding == Encoding::Utf8), headDone_(encoding != Encoding::Utf8)
{
}

void MarkupFormatter::setEncoding(Encoding encoding)
{
    encoding_ = encoding;
    utf8_ = encoding == Encoding::Utf8;
    if (!fed_ && head_.empty())
        headDone_ = !utf8_;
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
    char* w = out.room(roomFor(0));
    rowFrom_ = w;
    w = flushBlank(w);
    count(w);
    if (lineOpen_)
        w = cpu::sse2() ? endLine<Tier::sse2>(out, w, 0) : endLine<Tier::scalar>(out, w, 0);
    out.setEnd(w);
    rowFrom_ = nullptr;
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

inline void MarkupFormatter::count(char* w)
{
    rowLength_ += static_cast<std::size_t>(w - rowFrom_) - continuations_;
    continuations_ = 0;
    rowFrom_ = w;
}

void MarkupFormatter::goFar()
{
    for (unsigned k = 0; k < nearCount_; ++k)
        marks_.push(near_[k]);
    nearCount_ = 0;
    far_ = true;
}

void MarkupFormatter::pushFar(std::size_t position)
{
    if (!far_)
        goFar();
    marks_.push(position);
}

template <Tier T>
char* MarkupFormatter::shortUnderline(char* w)
{
    // Each mark flips "inside a span" from its position on; a prefix XOR of the flips gives
    // the positions to hyphenate, so pairs, empty spans and an unclosed last span need no
    // case of their own. The row ends at its last hyphen.
    constexpr unsigned kWords = kShortRow / 64;
    std::uint64_t flip[kWords + 1] = {};
    for (unsigned k = 0; k < nearCount_; ++k)
        flip[near_[k] >> 6] ^= std::uint64_t{1} << (near_[k] & 63);
    std::uint64_t inside[kWords];
    std::uint64_t carry = 0;
    unsigned end = 0;
    for (unsigned j = 0; j < kWords; ++j) {
        std::uint64_t x = flip[j];
        x ^= x << 1;
        x ^= x << 2;
        x ^= x << 4;
        x ^= x << 8;
        x ^= x << 16;
        x ^= x << 32;
        x ^= carry;
        carry = std::uint64_t{0} - (x >> 63);
        const std::size_t before = rowLength_ > 64 * j ? rowLength_ - 64 * j : 0;
        if (before < 64)
            x &= (std::uint64_t{1} << before) - 1;
        inside[j] = x;
        if (x)
            end = 64 * j + 64 - static_cast<unsigned>(__builtin_clzll(x));
    }
#if SZF_SSE2
    if constexpr (kVector<T>) {
        const __m128i bit = _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
        const __m128i blank = _mm_set1_epi8(' '), hyphen = _mm_set1_epi8('-');
        for (unsigned k = 0; k < end; k += 16) {
            const unsigned b = static_cast<unsigned>(inside[k >> 6] >> (k & 63));
            const __m128i v = _mm_set_epi64x(
                static_cast<long long>(((b >> 8) & 0xFF) * 0x0101010101010101ull),
                static_cast<long long>((b & 0xFF) * 0x0101010101010101ull));
            const __m128i m = _mm_cmpeq_epi8(_mm_and_si128(v, bit), bit);
            simd::store16(w + k, _mm_or_si128(_mm_and_si128(m, hyphen), _mm_andnot_si128(m, blank)));
        }
    } else
#endif
    for (unsigned k = 0; k < end; ++k)
        w[k] = (inside[k >> 6] >> (k & 63)) & 1 ? '-' : ' ';
    return w + end;
}

template <Tier T>
char* MarkupFormatter::endLine(OutputBuffer& out, char* w, std::size_t reserve)
{
    *w++ = '\r';
    *w++ = '\n';
    // Live marks pair up into spans [m1, m2), [m3, m4), ...; an unclosed last one runs to
    // the row's end. Blanks are written only in front of a hyphen, so the row ends at its last.
    // A very long row goes out in pieces rather than being built whole.
    constexpr std::size_t kPiece = 1 << 16;
    constexpr std::size_t kSlack = 64;  // short spans are stored 32 bytes at a time
    if (!far_ && nearCount_ != 0 && rowLength_ <= kShortRow) {
        out.setEnd(w);
        w = out.room(kShortRow + 16 + reserve + 2);
        w = shortUnderline<T>(w);
        nearCount_ = 0;
    } else if (hasMarks()) {
        out.setEnd(w);
        w = out.room(std::min(rowLength_, kPiece) + kSlack);
        char* limit = w + std::min(rowLength_, kPiece) + kSlack;
        const auto put = [&](char c, std::size_t n) {
            while (n > 0) {
                if (limit - w < static_cast<std::ptrdiff_t>(kSlack)) {
                    out.setEnd(w);
                    if (sink_ && out.size() >= flushAt_) {
                        (*sink_)(out.view());
                        out.clear();
                    }
                    w = out.room(kPiece + kSlack);
                    limit = w + kPiece + kSlack;
                }
                const std::size_t k = std::min(n, static_cast<std::size_t>(limit - w) - kSlack / 2);
#if SZF_SSE2
                if (kVector<T> && k <= 32) {
                    const __m128i v = _mm_set1_epi8(c);
                    simd::store16(w, v);
                    simd::store16(w + 16, v);
                } else
#endif
                    std::memset(w, c, k);
                w += k;
                n -= k;
            }
        };
        std::size_t at = 0;
        std::size_t from = 0;
        bool open = false;
        const auto see = [&](std::uint64_t mark) {
            if (!open) {
                from = static_cast<std::size_t>(mark);
            } else if (mark > from) {
                const std::size_t to = static_cast<std::size_t>(mark);
#if SZF_SSE2
                if (kVector<T> && to - at <= 32 && limit - w >= static_cast<std::ptrdiff_t>(kSlack + 32)) {
                    // A short span: blanks and hyphens by two overlapping stores each.
                    const __m128i blank = _mm_set1_epi8(' '), hyphen = _mm_set1_epi8('-');
                    simd::store16(w, blank);
                    simd::store16(w + 16, blank);
                    simd::store16(w + (from - at), hyphen);
                    simd::store16(w + (from - at) + 16, hyphen);
                    w += to - at;
                    at = to;
                    open = false;
                    return;
                }
#endif
                put(' ', from - at);
                put('-', to - from);
                at = to;
            }
            open = !open;
        };
        if (far_) {
            marks_.forEach(see);
        } else {
            for (unsigned k = 0; k < nearCount_; ++k)
                see(near_[k]);
        }
        if (open && rowLength_ > from) {
            put(' ', from - at);
            put('-', rowLength_ - from);
        }
        out.setEnd(w);
        w = out.room(reserve + 2);
        if (far_)
            marks_.clear();
        nearCount_ = 0;
    }
    // Also where "$$" took back every mark of a line that went far.
    far_ = false;
    *w++ = '\r';
    *w++ = '\n';
    rowLength_ = 0;
    previous_ = -1;
    lineOpen_ = false;
    ++lines_;
    return w;
}

// One block of up to 64 input bytes, `special` marking the bytes that need a look of their
// own; the bytes between them go out as runs. The block's memory is readable 32 bytes beyond n.
// The state lives in locals here: every byte stored through w could otherwise be the compiler's
// reason to reload it.
template <Tier T>
char* MarkupFormatter::block(const unsigned char* s, unsigned n, std::uint64_t special,
                             std::uint64_t joined, std::uint64_t ends, std::uint64_t dollars, char* w,
                             OutputBuffer& out, std::size_t after)
{
    const bool utf8 = utf8_;
    int previous = previous_;
    bool open = lineOpen_;
    bool spaced = spaced_;
    bool pending = blankPending_;  // a spaced UTF-8 character's blank, due once its last byte is in
    std::size_t length = rowLength_;
    char* from = rowFrom_;
    std::size_t conts = continuations_;
    bool marked = hasMarks();
    // Continuation bytes of this block not counted yet: every one is copied, none has a role.
    std::uint64_t contMask = utf8 ? continuationMask<T>(s) : 0;
    // The row's length in characters up to w, at the byte `upTo` of this block.
    const auto lengthAt = [&](unsigned upTo) {
        if (utf8) {
            const std::uint64_t below = (std::uint64_t{1} << upTo) - 1;
            conts += bitCount(contMask & below);
            contMask &= ~below;
        }
        length += static_cast<std::size_t>(w - from) - conts;
        conts = 0;
        from = w;
        return length;
    };
    const auto save = [&] {
        previous_ = previous;
        lineOpen_ = open;
        spaced_ = spaced;
        blankPending_ = pending;
        rowLength_ = length;
        rowFrom_ = from;
        continuations_ = conts;
    };
    unsigned at = 0;
    if (afterCr_) {
        // CR LF is one line end; the LF came in this block.
        afterCr_ = false;
        if (s[0] == '\n') {
            at = 1;
            special &= special - 1;
        }
    }
    if (!spaced && !marked && (special & ~ends) == 0) {
        // Only line ends and no marks, as in most prose: the text rows as they are, each with
        // an empty underline row.
        if (special) {
            unsigned last = 0;
            do {
                const unsigned next = static_cast<unsigned>(__builtin_ctzll(special));
                if (next > at)
                    w = copyBytes<T>(w, s + at, next - at);
                std::memcpy(w, "\r\n\r\n", 4);
                w += 4;
                ++lines_;
                at = next + 1;
                if (s[next] == '\r') {
                    if (at == n)
                        afterCr_ = true;
                    else
                        at += static_cast<unsigned>(joined >> at) & 1;
                }
                last = next;
                special &= special - 1;
            } while (special);
            if (utf8)
                contMask &= ~((std::uint64_t{2} << last) - 1);
            length = 0;
            conts = 0;
            from = w;
            previous = -1;
            open = false;
        }
        if (n > at) {
            w = copyBytes<T>(w, s + at, n - at);
            previous = 0;
            open = true;
        }
        conts += utf8 ? bitCount(contMask) : 0;
        save();
        return w;
    }
    if (special && !spaced && !pending && (special & ~dollars) == 0 && (special & (special >> 1)) == 0 &&
        !(previous == '$' && ((special >> at) & 1))) {
        // Only single "$" in unspaced text, as in a line full of marks: the bytes between them
        // as they are, and a mark at each, with no byte to tell apart.
        // Up to 64 marks come in here, without a check each.
        if (!far_ && nearCount_ + 64 > kNear)
            goFar();
        const auto eachMark = [&](auto keep) {
            do {
                const unsigned next = static_cast<unsigned>(__builtin_ctzll(special));
                w = copyBytes<T>(w, s + at, next - at);
                keep(lengthAt(next));
                at = next + 1;
                special &= special - 1;
            } while (special);
        };
        if (far_)
            eachMark([&](std::size_t mark) { marks_.push(mark); });
        else
            eachMark([&](std::size_t mark) { near_[nearCount_++] = mark; });
        previous = '$';
        if (n > at) {
            w = copyBytes<T>(w, s + at, n - at);
            previous = 0;
        }
        open = true;
        conts += utf8 ? bitCount(contMask) : 0;
        save();
        return w;
    }
    for (;;) {
        const unsigned next = special ? static_cast<unsigned>(__builtin_ctzll(special)) : n;
        if (next > at) {
            open = true;
            previous = 0;
            if (!spaced) {
                // Between marks of every kind: runs of a few words.
                w = copyBytes<T, 32>(w, s + at, next - at);
            } else if (!utf8) {
                w = spreadBytes<T>(w, s + at, next - at);
            } else {
                const Spread r = spreadUtf8<T>(w, s + at, next - at, contMask >> at, pending);
                w = r.w;
                pending = r.pending;
            }
        }
        if (next >= n) {
            conts += utf8 ? bitCount(contMask) : 0;
            save();
            return w;
        }
        const unsigned char c = s[next];
        at = next + 1;
        special &= special - 1;
        *w = ' ';
        w += pending;
        pending = false;
        if (c < '#') {
            // CR or LF: the line ends.
            if (c == '\r') {
                if (at == n)
                    afterCr_ = true;
                else
                    at += static_cast<unsigned>(joined >> at) & 1;  // its LF is no special
            }
            if (!marked) {
                // No marks: an empty underline row, and the room was made for it.
                std::memcpy(w, "\r\n\r\n", 4);
                w += 4;
                ++lines_;
            } else {
                lengthAt(next);
                save();
                w = endLine<T>(out, w, roomFor(after + n - at));
                marked = false;
            }
            if (utf8)
                contMask &= ~((std::uint64_t{1} << next) - 1);
            length = 0;
            conts = 0;
            from = w;
            previous = -1;
            open = false;
        } else if (c == '#') {
            // Stored either way and kept or not: which of them applies is hard to foresee.
            open = true;
            *w = '#';
            w += previous == '#';
            spaced = !spaced;
            *w = ' ';
            w += spaced;
            previous = '#';
        } else {
            open = true;
            if (previous == '$') {
                popMark();
                marked = hasMarks();
                *w++ = '$';
            } else {
                pushMark(lengthAt(next));
                marked = true;
            }
            *w = ' ';
            w += spaced;
            previous = '$';
        }
    }
}

void MarkupFormatter::process(std::string_view chunk, OutputBuffer& out)
{
    if (chunk.empty())
        return;
    // Only the UTF-8 spacing has a path of its own in the wider tiers.
    switch (cpu::tier()) {
    case Tier::scalar:
        return processWith<Tier::scalar>(chunk, out);
    case Tier::sse2:
        return processWith<Tier::sse2>(chunk, out);
    case Tier::ssse3:
    case Tier::avx2:
        return processWith<Tier::ssse3>(chunk, out);
    }
}

template <Tier T>
void MarkupFormatter::processWith(std::string_view chunk, OutputBuffer& out)
{
    fed_ = true;
    const auto* p = reinterpret_cast<const unsigned char*>(chunk.data());
    const auto* const end = p + chunk.size();
    char* w = out.room(roomFor(chunk.size()));
    if (bomPending_) {
        std::memcpy(w, kUtf8Bom.data(), kUtf8Bom.size());
        w += kUtf8Bom.size();
        bomPending_ = false;
    }
    rowFrom_ = w;
    while (p < end) {
        const auto left = static_cast<std::size_t>(end - p);
        if (left >= 64 + 32) {
            std::uint64_t joined, ends, dollars;
            const std::uint64_t special = specialMask<T>(p, joined, ends, dollars);
            w = block<T>(p, 64, special, joined, ends, dollars, w, out, left - 64);
            p += 64;
        } else {
            // The last bytes go through a padded copy, so block-wide loads stay inside memory.
            alignas(16) unsigned char pad[64 + 32] = {};
            const auto n = static_cast<unsigned>(std::min<std::size_t>(left, 64));
            std::memcpy(pad, p, n);
            std::uint64_t joined, ends, dollars;
            const std::uint64_t special = specialMask<T>(pad, joined, ends, dollars);
            w = block<T>(pad, n, special, joined, ends, dollars, w, out, left - n);
            p += n;
        }
    }
    count(w);
    out.setEnd(w);
    rowFrom_ = nullptr;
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
