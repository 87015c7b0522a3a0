#pragma once
// The screen lines of a row too long for one thread to walk in time: its pieces are counted
// in stretches side by side. Internal to rows/.

#include <cstddef>
#include <string_view>

namespace szf {

// Rows from this long on are worth counting on several threads.
inline constexpr std::size_t kParallelRow = std::size_t {8} << 20;

// The pieces of `text` alone at `columns` cells a line (at least one), as one walk along it
// finds them; on as many threads as the row and the usable cores allow, on the calling thread
// alone where no other is to be had.
std::size_t countLongRowPieces(std::string_view text, std::size_t columns, bool utf8);

}  // namespace szf
