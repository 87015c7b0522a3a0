#pragma once
// The vector pieces the byte scans share, and the switch that takes them all out.
//
// Building with SZF_SCALAR defined (the SZF_SCALAR build option) leaves out every vector path
// and every intrinsics header. Other builds compile the vector paths beside the plain loops:
// SZF_SSE2 (the baseline's 16-byte vectors) and SZF_X86_DISPATCH (wider paths) say which are
// compiled, never the compiler's own macros, and the tier in cpu.h says which is taken.
#include <cstdint>

#if defined(__SSE2__) && !defined(SZF_SCALAR)
#define SZF_SSE2 1
#include <emmintrin.h>
#else
#define SZF_SSE2 0
#endif

#if (defined(__x86_64__) || defined(__i386__)) && !defined(SZF_SCALAR)
#define SZF_X86_DISPATCH 1
#include <immintrin.h>
#else
#define SZF_X86_DISPATCH 0
#endif

namespace szf::simd {

// Set bits. The baseline has no popcount instruction, and the compiler would otherwise call a
// library routine from the hottest loops.
inline unsigned bitCount(std::uint64_t x)
{
#if defined(__POPCNT__)
    return static_cast<unsigned>(__builtin_popcountll(x));
#else
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<unsigned>((x * 0x0101010101010101ull) >> 56);
#endif
}

#if SZF_SSE2
inline __m128i load16(const void* p)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

inline void store16(void* p, __m128i v)
{
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// The sixteen results of a byte comparison as bits 16k to 16k+15 of a 64-byte block's mask.
inline std::uint64_t laneBits(__m128i compared, int k)
{
    return std::uint64_t {static_cast<std::uint16_t>(_mm_movemask_epi8(compared))} << (16 * k);
}

// A mask of the 64 bytes at p: bit i set where test(the 16 bytes holding p[i]) sets byte i.
template <class Test>
inline std::uint64_t mask64(const void* p, Test test)
{
    const auto* bytes = static_cast<const unsigned char*>(p);
    std::uint64_t mask = 0;
    for (int k = 0; k < 4; ++k)
        mask |= laneBits(test(load16(bytes + 16 * k)), k);
    return mask;
}
#endif

}  // namespace szf::simd
