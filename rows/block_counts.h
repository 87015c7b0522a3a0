#pragma once
// Small pieces the files that fill and count the rows' index share. Internal to rows/.

#include "rows/text_rows.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace szf {

// Neither count known: a block whose lines are still to be counted.
inline constexpr std::uint8_t kBothUnknown = TextRows::kBytesUnknown | TextRows::kCharsUnknown;

inline TextRows::Lines& operator+=(TextRows::Lines& a, TextRows::Lines b)
{
    a.bytes += b.bytes;
    a.chars += b.chars;
    return a;
}

// A block keeps its longest row in 32 bits: longer ones are given as the most it holds.
inline std::uint32_t saturated(std::size_t n)
{
    return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace szf
