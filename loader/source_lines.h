#pragma once
// The input lines of the formatted view found again in the file, one at a time, for telling a
// place in the rows as a place in the source: a line's bytes and the letter spacing at its start
// (every "#" before it switches it). The starts of every kEvery-th line are kept as they are
// passed, so a line is read from the nearest one before it rather than from the file's start.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace szf {

class SourceLines {
public:
    static constexpr std::size_t kEvery = 1024;
    // A line longer than this is not read: the caller tells the place in the rows instead.
    static constexpr std::size_t kLongest = 4 << 20;

    explicit SourceLines(std::string path, std::size_t every = kEvery) : path_(std::move(path)), every_(every) {}

    struct Line {
        std::string bytes;  // without the line end
        bool spaced = false;
    };
    // Line `index` (from 0) of the input up to a byte 26; none past its end, for a line longer
    // than kLongest, or when the file cannot be read.
    std::optional<Line> line(std::size_t index);

    const std::string& path() const { return path_; }

private:
    struct Start {
        std::uint64_t offset = 0;
        bool spaced = false;
        bool afterCr = false;  // an LF at `offset` still belongs to the line end before
    };
    std::string path_;
    std::size_t every_;
    std::vector<Start> starts_ {Start {}};  // of lines 0, every_, 2 * every_, ...
};

}  // namespace szf
