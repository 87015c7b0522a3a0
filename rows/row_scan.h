#pragma once
// Finding where rows end in a run of bytes, and how long they are, in bytes and in UTF-8
// characters, 64 bytes at a time where the processor has vectors. Internal to rows/.

#include "platform/encoding.h"
#include "simd/cpu.h"

#include <cstddef>
#include <cstdint>

namespace szf {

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
    if (cpu::sse2()) {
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
    }
#endif
    for (; at < to; ++at) {
        if (data[at] == '\n')
            ended(at, s.chars);
        s.chars += !isUtf8Continuation(data[at]);
    }
}

}  // namespace szf
