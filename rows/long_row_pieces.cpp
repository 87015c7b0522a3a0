#include "rows/long_row_pieces.h"

#include "platform/encoding.h"
#include "platform/threads.h"
#include "rows/wrap_rule.h"

#include <algorithm>
#include <vector>

namespace szf {

namespace {

std::size_t rowPieces(std::string_view text, std::size_t columns, bool utf8)
{
    std::size_t n = 0;
    for (std::size_t at = 0; at < text.size(); ++n)
        at = nextPieceEnd(text, at, columns, utf8);
    return std::max<std::size_t>(n, 1);
}

}  // namespace

// Pieces of a very long row alone. Each thread walks the pieces of a stretch of its own from
// the stretch's start as if a piece began there; then the walk from the row's start is taken
// on from stretch to stretch, and as soon as it lands where a stretch's walk landed, that walk
// counts for the rest of the stretch. In text, walks from different places meet within a few
// pieces; where they never meet (no blanks), the stretch is walked again.
std::size_t countLongRowPieces(std::string_view text, std::size_t columns, bool utf8)
{
    const std::size_t threads = std::min<std::size_t>(usableCores(), text.size() / (std::size_t {2} << 20));
    if (threads < 2)
        return rowPieces(text, columns, utf8);
    struct Stretch {
        std::size_t from = 0;
        std::size_t to = 0;
        std::size_t count = 0;          // pieces from `from` until one ends at or past `to`
        std::size_t last = 0;           // where that one ends
        std::vector<std::size_t> ends;  // where the first of them end
    };
    constexpr std::size_t kKept = 4096;
    std::vector<Stretch> stretches(threads);
    for (std::size_t k = 0; k < threads; ++k) {
        std::size_t at = text.size() / threads * k;
        while (utf8 && at < text.size() && isUtf8Continuation(text[at]))
            ++at;
        stretches[k].from = at;
        if (k > 0)
            stretches[k - 1].to = at;
    }
    stretches.back().to = text.size();
    const auto walk = [text, columns, utf8](Stretch& s) {
        // In locals: stores to the stretch could alias the text and reload it every piece.
        std::size_t at = s.from;
        std::size_t count = 0;
        const std::size_t to = s.to;
        for (; at < to && count < kKept; ++count) {
            at = nextPieceEnd(text, at, columns, utf8);
            s.ends.push_back(at);
        }
        for (; at < to; ++count)
            at = nextPieceEnd(text, at, columns, utf8);
        s.count = count;
        s.last = at;
    };
    sideBySide(threads, [&](std::size_t k) { walk(stretches[k]); });
    std::size_t total = stretches[0].count;
    std::size_t at = stretches[0].last;  // where the walk from the row's start stands
    for (std::size_t k = 1; k < threads; ++k) {
        const Stretch& s = stretches[k];
        if (at >= s.to)
            continue;  // a piece reached over the whole stretch
        if (at == s.from) {
            total += s.count;
            at = s.last;
            continue;
        }
        std::size_t j = 0;
        for (;;) {
            while (j < s.ends.size() && s.ends[j] < at)
                ++j;
            if (j < s.ends.size() && s.ends[j] == at) {
                total += s.count - (j + 1);
                at = s.last;
                break;
            }
            if (j == s.ends.size() || at >= s.to)
                break;
            at = nextPieceEnd(text, at, columns, utf8);
            ++total;
        }
        for (; at < s.to; ++total)
            at = nextPieceEnd(text, at, columns, utf8);
    }
    return total;
}

}  // namespace szf
