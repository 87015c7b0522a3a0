#pragma once
// The scans the chunked formatter makes over input bytes and formatted rows, 16 bytes at a time
// where the CPU has SSE2: they run over every byte of a large file besides the formatter's own
// pass, so they must cost little next to it.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace szf::parallel {

inline bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

struct Census {
    std::size_t hashes = 0;
    bool nonAscii = false;
};

// The "#" of s and whether a byte of it is outside ASCII, in one pass.
Census census(std::string_view s);

// What the "$" of a stretch of one line (no line end in it) do to the line's live marks: a
// mark for a single one, each that follows another takes the latest back, none below zero.
// Live marks after = max(before + add, floor); `lowest` is the least that pushes minus pops
// reached, so below zero means marks from before the stretch were taken back.
struct MarkEffect {
    std::int64_t add = 0;
    std::int64_t floor = 0;
    std::int64_t lowest = 0;
};

MarkEffect markEffect(std::string_view s);

// Where the first and the last line end byte of s are (s.size() when there is none).
std::size_t firstLineEnd(std::string_view s);
std::size_t lastLineEnd(std::string_view s);

// The last CR of rows before `before`; npos when there is none.
std::size_t lastCr(std::string_view rows, std::size_t before);

// Characters of UTF-8 text: the bytes that do not continue one.
std::size_t utf8Characters(std::string_view s);

// An underline row as a bit for each position, set under a hyphen.
std::vector<std::uint64_t> toBits(std::string_view under);

}  // namespace szf::parallel
