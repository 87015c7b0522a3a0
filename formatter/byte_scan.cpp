/*
 * These scans count, classify or locate bytes of a string view, and they keep no state between
 * calls. Those with a vector path take whole blocks while SSE2 is compiled in and cpu::sse2()
 * confirms it at run time. A plain byte loop then carries on from the same index, or does the
 * whole job without SSE2, so the two paths must agree on every input.
 */
#include "formatter/byte_scan.h"

#include "platform/encoding.h"
#include "simd/cpu.h"

#include <algorithm>
#include <cstring>

namespace szf::parallel {

namespace {

#if SZF_SSE2
// Bit k is set where byte k of the 16 at p is `c`.
inline unsigned bytesOf(const char* p, char c)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Equal bytes become 0xFF and movemask gathers their top bits: "a$b$" at the start sets bits 1
    // and 3. Bits above 15 stay zero, which lets markEffect join four masks by shifting.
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
    // Each byte now holds a count up to 8. Their sum can be 16, which needs five bits, hence 0x1F.
    return (m + (m >> 8)) & 0x1Fu;
}

inline unsigned bitCount64(std::uint64_t m)
{
    m = m - ((m >> 1) & 0x5555555555555555u);
    m = (m & 0x3333333333333333u) + ((m >> 2) & 0x3333333333333333u);
    m = (m + (m >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    // The multiplication gathers the sum of all eight byte counts in the top byte; at most 64, it
    // fits.
    return static_cast<unsigned>((m * 0x0101010101010101u) >> 56);
}

}  // namespace

Census census(std::string_view s)
{
    Census c;
    std::size_t i = 0;
    unsigned char any = 0;
#if SZF_SSE2
    if (cpu::sse2()) {
        const __m128i hash = _mm_set1_epi8('#');
        __m128i high = _mm_setzero_si128();
        while (i + 16 <= s.size()) {
            // Byte-wide counters, summed before one could wrap.
            __m128i counts = _mm_setzero_si128();
            // A match is 0xFF, that is -1, so subtracting it adds one, and 255 rounds bring a
            // counter to 255 at most. The loop condition keeps `s.size() - 15` from wrapping. With
            // 40 bytes stop is 25, blocks start at 0 and 16, and 8 bytes are left for the last
            // loop.
            const std::size_t stop = std::min(s.size() - 15, i + 255 * 16);
            for (; i < stop; i += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
                counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v, hash));
                high = _mm_or_si128(high, v);
            }
            // The sum of differences from zero adds up each half's eight counters, at most 2040,
            // so the low 32 bits of each half are enough.
            const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
            c.hashes += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                        static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
        }
        any = _mm_movemask_epi8(high) ? 0x80 : 0;
    }
#endif
    for (; i < s.size(); ++i) {
        c.hashes += s[i] == '#';
        any |= static_cast<unsigned char>(s[i]);
    }
    c.nonAscii = any & 0x80;
    return c;
}

// For "$$$" add ends at -1, floor at 0 and lowest at -1: five marks before become four, and none
// stay none. The first byte is judged as if no "$" stood before s.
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
#if SZF_SSE2
    if (cpu::sse2()) {
        for (; i + 64 <= s.size(); i += 64) {
            const char* b = s.data() + i;
            const std::uint64_t m = std::uint64_t{bytesOf(b, '$')} | std::uint64_t{bytesOf(b + 16, '$')} << 16 |
                                    std::uint64_t{bytesOf(b + 32, '$')} << 32 | std::uint64_t{bytesOf(b + 48, '$')} << 48;
            if (m == 0) {
                previous = false;
                continue;
            }
            // A bit survives where a "$" directly follows another, the last byte of the block
            // before included. Without such a pair there are only pushes, so `lowest` cannot
            // change.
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
                // The shift brings the run to bit 0 and the inversion makes the first byte past it
                // the lowest set bit. The result is zero only when all 64 bytes are "$", and
                // counting trailing zeros of zero is undefined.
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
                // One clamp for the whole run equals a clamp at each byte, since after the first
                // "$" a run only pops. From floor 0, a run of four gives 1 - 3, clamped to 0.
                e.floor = std::max<std::int64_t>(e.floor - pops, 0);
                net -= pops;
                e.lowest = std::min(e.lowest, net);
                // A shift by 64 would be undefined, so a run that reaches the block's end finishes
                // the loop here.
                rest = at + length >= 64 ? 0 : rest & (~std::uint64_t{0} << (at + length));
            }
            previous = m >> 63;
        }
    }
#endif
    for (; i < s.size(); ++i)
        one(s[i]);
    return e;
}

std::size_t firstLineEnd(std::string_view s)
{
    std::size_t i = 0;
#if SZF_SSE2
    if (cpu::sse2()) {
        // The lowest set bit is the earliest match in the block.
        for (; i + 16 <= s.size(); i += 16)
            if (const unsigned m = bytesOf(s.data() + i, '\r') | bytesOf(s.data() + i, '\n'))
                return i + static_cast<std::size_t>(__builtin_ctz(m));
    }
#endif
    for (; i < s.size(); ++i)
        if (isLineEnd(s[i]))
            return i;
    return s.size();
}

std::size_t lastLineEnd(std::string_view s)
{
    std::size_t i = s.size();
#if SZF_SSE2
    if (cpu::sse2()) {
        // Blocks are taken from the end, and the highest set bit is the latest match. Fewer than
        // 16 bytes at the front remain for the loop below.
        for (; i >= 16; i -= 16)
            if (const unsigned m = bytesOf(s.data() + i - 16, '\r') | bytesOf(s.data() + i - 16, '\n'))
                return i - 16 + static_cast<std::size_t>(31 - __builtin_clz(m));
    }
#endif
    while (i-- > 0)
        if (isLineEnd(s[i]))
            return i;
    return s.size();
}

// Rows are long, and the library's rfind goes a byte at a time.
std::size_t lastCr(std::string_view rows, std::size_t before)
{
    // The byte at `before` itself is not searched, so passing an earlier result steps back to the
    // CR before it.
    const void* at = ::memrchr(rows.data(), '\r', std::min(before, rows.size()));
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - rows.data()) : std::string_view::npos;
}

std::size_t utf8Characters(std::string_view s)
{
    std::size_t n = 0, i = 0;
#if SZF_SSE2
    if (cpu::sse2()) {
        // Bytes are judged singly, so a character split between two blocks still counts once, by
        // its first byte.
        for (; i + 16 <= s.size(); i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
            // 0x80..0xBF are the signed bytes below -64.
            n += 16 - bitCount16(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64)))));
        }
    }
#endif
    return n + countUtf8Characters(s.substr(i));
}

std::vector<std::uint64_t> toBits(std::string_view under)
{
    // Rounded up: 64 positions take one word, 65 take two.
    std::vector<std::uint64_t> bits((under.size() + 63) / 64);
    std::size_t i = 0;
#if SZF_SSE2
    if (cpu::sse2()) {
        // i & 63 is 0, 16, 32 or 48 here, so a block's 16 bits never straddle two words.
        for (; i + 16 <= under.size(); i += 16)
            bits[i >> 6] |= std::uint64_t{bytesOf(under.data() + i, '-')} << (i & 63);
    }
#endif
    for (; i < under.size(); ++i)
        if (under[i] == '-')
            bits[i >> 6] |= std::uint64_t{1} << (i & 63);
    return bits;
}

}  // namespace szf::parallel
