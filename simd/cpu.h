#pragma once
// The vector tier the byte scans take: the highest this build and processor offer, unless a
// test binary lowers it to run the same suite over the plainer paths. A scalar build offers
// none. Code chooses by tier once per call and keeps to it, so the cost is a load, not a
// branch per byte.
#include "vector.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string_view>

namespace szf::cpu {

// Each tier includes the ones below it.
enum class Tier : unsigned char { scalar, sse2, ssse3, avx2 };

namespace detail {

inline Tier detect()
{
#if SZF_X86_DISPATCH
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return Tier::avx2;
    if (__builtin_cpu_supports("ssse3"))
        return Tier::ssse3;
#endif
    return SZF_SSE2 ? Tier::sse2 : Tier::scalar;
}

inline std::atomic<Tier> ceiling {Tier::avx2};

}  // namespace detail

// What this build and processor offer.
inline Tier offered()
{
    static const Tier tier = detail::detect();
    return tier;
}

// The tier the vector paths take now.
inline Tier tier()
{
    return std::min(offered(), detail::ceiling.load(std::memory_order_relaxed));
}

// Only the test binaries call this, before their tests run; the programs always take what is
// offered. A tier above the offered one changes nothing.
inline void lowerTier(Tier ceiling)
{
    detail::ceiling.store(ceiling, std::memory_order_relaxed);
}

inline bool sse2() { return tier() >= Tier::sse2; }
inline bool ssse3() { return tier() >= Tier::ssse3; }
inline bool avx2() { return tier() >= Tier::avx2; }

inline constexpr std::string_view kTierNames[] = {"scalar", "sse2", "ssse3", "avx2"};

constexpr std::string_view tierName(Tier tier)
{
    return kTierNames[static_cast<unsigned>(tier)];
}

constexpr std::optional<Tier> tierNamed(std::string_view name)
{
    for (unsigned k = 0; k < std::size(kTierNames); ++k)
        if (kTierNames[k] == name)
            return static_cast<Tier>(k);
    return std::nullopt;
}

}  // namespace szf::cpu
