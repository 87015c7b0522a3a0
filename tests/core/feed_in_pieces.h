#pragma once
// Feeding a chunked reader its input in pieces, for anything with feed(chunk, out) and
// finish(out): the formatter and the line-end normaliser.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace szf::test {

// Pieces of `size` bytes (the last one shorter), then finish; what was written. `afterEach`
// runs after every piece, to look at what the feeder left meanwhile.
template <class Feeder, class AfterEach = void (*)()>
std::string feedInPieces(Feeder&& feeder, std::string_view input, std::size_t size,
                         AfterEach afterEach = [] {})
{
    std::string out;
    for (std::size_t at = 0; at < input.size(); at += size) {
        feeder.feed(input.substr(at, size), out);
        afterEach();
    }
    feeder.finish(out);
    return out;
}

// Cut at the given ascending offsets, then finish; what was written.
template <class Feeder>
std::string feedCutAt(Feeder&& feeder, std::string_view input, std::initializer_list<std::size_t> cuts)
{
    std::string out;
    std::size_t at = 0;
    for (const std::size_t cut : cuts) {
        feeder.feed(input.substr(at, cut - at), out);
        at = cut;
    }
    feeder.feed(input.substr(at), out);
    feeder.finish(out);
    return out;
}

}  // namespace szf::test
