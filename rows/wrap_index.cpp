#include "wrap_index.h"

#include <algorithm>

namespace szf {

namespace {

// From the start of a character, the start of the next one.
std::size_t nextChar(std::string_view bytes, std::size_t at)
{
    ++at;
    while (at < bytes.size() && isUtf8Continuation(bytes[at]))
        ++at;
    return std::min(at, bytes.size());
}

}  // namespace

void WrapIndex::rowsReplaced()
{
    checkpoints_.clear();
    longRowChars_.clear();
    blockLines_.clear();
    lines_ = 0;
    utf8_ = rows_.encoding() == Encoding::Utf8;
    bomBytes_ = rows_.row(0).size() - rowBytes(0).size();
}

void WrapIndex::layOut(std::size_t columns)
{
    columns_ = std::max<std::size_t>(1, columns);
    blockLines_.clear();
    const auto& blocks = rows_.blocks();
    bool wraps = false;
    for (std::size_t b = 0; b < blocks.size() && !wraps; ++b)
        wraps = rows_.blockLongest(b, cells()) > columns_;
    if (!wraps) {
        blockLines_.shrink_to_fit();
        lines_ = rows_.count();
        return;
    }
    blockLines_.resize(blocks.size());
    std::size_t sum = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        blockLines_[b] = sum;
        sum += linesOfBlock(b);
    }
    lines_ = sum;
}

std::size_t WrapIndex::rowChars(std::size_t row) const
{
    const std::string_view bytes = rowBytes(row);
    if (!utf8_)
        return bytes.size();
    if (bytes.size() <= kCheckpointStep)
        return countUtf8Characters(bytes);
    const auto found = longRowChars_.find(row);
    if (found != longRowChars_.end())
        return found->second;
    const std::size_t n = countUtf8Characters(bytes);
    longRowChars_.emplace(row, n);
    return n;
}

std::size_t WrapIndex::linesOfBlock(std::size_t block) const
{
    if (block == 0 && bomBytes_) {
        // The row index counts the mark as a character; the screen does not.
        std::size_t sum = 0;
        for (std::size_t r = 0; r < rows_.blockEnd(0); ++r)
            sum += linesOfRow(r);
        return sum;
    }
    return rows_.blockLines(block, columns_, cells());
}

std::size_t WrapIndex::firstLineOfRow(std::size_t row) const
{
    if (blockLines_.empty())
        return row;
    const std::size_t block = rows_.blockOf(row);
    std::size_t line = blockLines_[block];
    for (std::size_t r = rows_.blocks()[block].firstRow; r < row; ++r)
        line += linesOfRow(r);
    return line;
}

RowLine WrapIndex::placeOfLine(std::size_t line) const
{
    if (blockLines_.empty())
        return {line, 0};
    const auto next = std::upper_bound(blockLines_.begin(), blockLines_.end(), line);
    const auto block = static_cast<std::size_t>(next - blockLines_.begin()) - 1;
    std::size_t first = blockLines_[block];
    std::size_t row = rows_.blocks()[block].firstRow;
    const std::size_t end = rows_.blockEnd(block);
    for (; row + 1 < end; ++row) {
        const std::size_t n = linesOfRow(row);
        if (line < first + n)
            break;
        first += n;
    }
    return {row, line - first};
}

std::pair<std::size_t, std::size_t> WrapIndex::byteRange(std::size_t row, std::size_t first, std::size_t last) const
{
    const std::string_view bytes = rowBytes(row);
    if (!utf8_)
        return {std::min(first, bytes.size()), std::min(last, bytes.size())};
    const std::size_t n = rowChars(row);
    first = std::min(first, n);
    last = std::min(last, n);
    std::size_t at = 0;
    std::size_t character = 0;
    if (n > kCheckpointStep) {
        auto found = checkpoints_.find(row);
        if (found == checkpoints_.end()) {
            std::vector<std::size_t> table;
            table.reserve(n / kCheckpointStep + 1);
            std::size_t b = 0;
            for (std::size_t c = 0; c < n; ++c, b = nextChar(bytes, b))
                if (c % kCheckpointStep == 0)
                    table.push_back(b);
            found = checkpoints_.emplace(row, std::move(table)).first;
        }
        const std::size_t slot = std::min(first / kCheckpointStep, found->second.size() - 1);
        at = found->second[slot];
        character = slot * kCheckpointStep;
    }
    for (; character < first; ++character)
        at = nextChar(bytes, at);
    const std::size_t begin = at;
    if (last == n)
        return {begin, bytes.size()};
    for (; character < last; ++character)
        at = nextChar(bytes, at);
    return {begin, at};
}

}  // namespace szf
