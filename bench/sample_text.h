#pragma once
// In-memory sample inputs for the benchmarks: prose-like marked-up text made of Hungarian-looking
// words, and a few lopsided shapes that stress one path of the formatter each.

#include <cstddef>
#include <cstdint>
#include <string>

namespace szf::bench {

enum class Shape {
    Prose,        // words, # and $ spans of a few words, ## and $$ now and then, CR LF lines
    PlainAscii,   // the same prose with no markup and no accents
    Spaced,       // nearly everything inside # spans
    Marks,        // a $ every few bytes
};

// Deterministic: the same arguments always give the same bytes. `utf8` writes the accented
// letters as UTF-8 instead of Windows-1250. The result is `size` bytes long, give or take a line.
std::string sampleText(std::size_t size, Shape shape, bool utf8 = false, std::uint32_t seed = 1);

// The same text with every CR LF turned into LF (for the line-end normaliser).
std::string withLfOnly(const std::string& crlfText);

}  // namespace szf::bench
