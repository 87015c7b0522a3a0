/*
 * Maps rows to screen lines and back at one width. layOut() keeps a running sum of lines per
 * block; a query finds its block in that sum, then counts the rows inside it one by one through
 * piecesOf(). Places inside a long row or pair are reached by a PieceWalker started from a stored
 * checkpoint. After the rows change, rowsReplaced() must run before layOut(), as it alone reads
 * the encoding that decides how cells are counted. Const queries fill the mutable caches, so
 * threads sharing one object need their own locking.
 */
#include "wrap_index.h"

#include <algorithm>
#include <cstring>

namespace szf {

namespace {

// From the start of a character, the start of the next one.
std::size_t nextChar(std::string_view bytes, std::size_t at)
{
    ++at;
    while (at < bytes.size() && isUtf8Continuation(bytes[at]))
        ++at;
    // A start already at the end was stepped one past it above, and is brought back here.
    return std::min(at, bytes.size());
}

}  // namespace

void WrapIndex::rowsReplaced()
{
    checkpoints_.clear();
    longRowChars_.clear();
    longPieces_.clear();
    lastStart_ = static_cast<std::size_t>(-1);
    blockLines_.clear();
    lines_ = 0;
    utf8_ = rows_.encoding() == Encoding::Utf8;
}

// Drops only what depends on the width. Character counts and byte checkpoints depend on the text
// alone, so they outlive a resize.
void WrapIndex::layOut(std::size_t columns, bool paired)
{
    columns_ = std::max<std::size_t>(1, columns);
    paired_ = paired;
    longPieces_.clear();
    lastStart_ = static_cast<std::size_t>(-1);
    blockLines_.clear();
    const auto& blocks = rows_.blocks();
    bool wraps = false;
    // blockLongest() may give short rows as kUnmeasuredRow, so below that width this can find a
    // wrap where there is none. The sums below then still come out right, only with more work.
    for (std::size_t b = 0; b < blocks.size() && !wraps; ++b)
        wraps = rows_.blockLongest(b, cells()) > columns_;
    if (!wraps) {
        // An empty blockLines_ tells the queries that line and row numbers are the same, which
        // holds for pairs too: one text line, then one underline line.
        blockLines_.shrink_to_fit();
        lines_ = rows_.count();
        return;
    }
    blockLines_.resize(blocks.size());
    std::size_t sum = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        blockLines_[b] = sum;
        sum += rows_.blockLines(b, columns_, cells(), paired_);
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

bool WrapIndex::fits(std::size_t row) const
{
    const std::string_view bytes = rowBytes(row);
    // A row never has more characters than bytes, so the byte length often settles it without
    // counting characters.
    return bytes.size() <= columns_ || (utf8_ && rowChars(row) <= columns_);
}

// `start` must come from pairStart(). Both rows of a pair share the result, which is 1 when each
// of them fits.
std::size_t WrapIndex::piecesOf(std::size_t start) const
{
    if (start == lastStart_)
        return lastPieces_;
    const bool under = hasUnder(start);
    std::size_t n = 1;
    if (!fits(start) || (under && !fits(start + 1))) {
        const std::string_view text = rowBytes(start);
        const std::string_view below = under ? rowBytes(start + 1) : std::string_view();
        if (text.size() + below.size() <= kCheckpointStep) {
            n = countPieces(text, rowChars(start), below, under ? rowChars(start + 1) : 0, columns_, utf8_);
        } else {
            auto found = longPieces_.find(start);
            if (found == longPieces_.end()) {
                LongPieces pieces;
                pieces.count = countLong(start, text, below);
                // walkerTo() relies on this entry: it continues from the last checkpoint and so
                // needs at least one.
                pieces.every.push_back({});  // the first piece starts at the start
                found = longPieces_.emplace(start, std::move(pieces)).first;
            }
            n = found->second.count;
        }
    }
    lastStart_ = start;
    lastPieces_ = n;
    return n;
}

std::size_t WrapIndex::linesOfRow(std::size_t row) const
{
    return piecesOf(pairStart(row));
}

std::size_t WrapIndex::firstLineOfRow(std::size_t row) const
{
    if (blockLines_.empty())
        return row;
    const std::size_t block = rows_.blockOf(row);
    std::size_t line = blockLines_[block];
    for (std::size_t r = rows_.blocks()[block].firstRow; r < row; ++r)
        line += linesOfRow(r);
    // An underline row's first piece is shown right under its text row's.
    if (pairStart(row) != row)
        line += 1 - linesOfRow(row);
    return line;
}

RowLine WrapIndex::placeOfLine(std::size_t line) const
{
    if (blockLines_.empty())
        return {line, 0};
    // Every row takes at least one line, so block starts strictly rise and the block before the
    // first later start holds the line.
    const auto next = std::upper_bound(blockLines_.begin(), blockLines_.end(), line);
    const auto block = static_cast<std::size_t>(next - blockLines_.begin()) - 1;
    std::size_t first = blockLines_[block];
    std::size_t row = rows_.blocks()[block].firstRow;
    const std::size_t end = rows_.blockEnd(block);
    std::size_t n = linesOfRow(row);
    for (; row + 1 < end; ++row) {
        if (line < first + n)
            break;
        first += n;
        n = linesOfRow(row + 1);
    }
    const std::size_t start = pairStart(row);
    if (!hasUnder(start))
        return {row, line - first};
    // Lines of the pair from its text row's first, text and underline pieces taking turns.
    const std::size_t offset = line - first + (row == start ? 0 : n);
    return {start + offset % 2, offset / 2};
}

RowLine WrapIndex::nextPlace(RowLine place) const
{
    const std::size_t start = pairStart(place.row);
    if (!hasUnder(start))
        return place.lineInRow + 1 < linesOfRow(place.row) ? RowLine {place.row, place.lineInRow + 1}
                                                            : RowLine {place.row + 1, 0};
    if (place.row == start)
        return {start + 1, place.lineInRow};
    return place.lineInRow + 1 < linesOfRow(start) ? RowLine {start, place.lineInRow + 1} : RowLine {start + 2, 0};
}

std::size_t WrapIndex::countLong(std::size_t start, std::string_view text, std::string_view below) const
{
    // A block that holds nothing but one row of the pair has its pieces counted already.
    const std::size_t last = hasUnder(start) ? start + 1 : start;
    // Either row will do, since the block of each counts the whole pair's pieces.
    for (std::size_t r = start; r <= last; ++r) {
        const std::size_t b = rows_.blockOf(r);
        if (rows_.blocks()[b].firstRow == r && rows_.blockEnd(b) == r + 1)
            return rows_.blockLines(b, columns_, cells(), paired_);
    }
    return countPieces(text, rowChars(start), below, below.empty() ? 0 : rowChars(start + 1), columns_, utf8_);
}

PieceWalker WrapIndex::walkerTo(std::size_t start, std::size_t piece) const
{
    const std::string_view text = rowBytes(start);
    const std::string_view below = hasUnder(start) ? rowBytes(start + 1) : std::string_view();
    PieceWalker::State from;
    // Calling piecesOf() also makes the longPieces_ entry looked up next.
    if (text.size() + below.size() > kCheckpointStep && piecesOf(start) > 1) {
        const auto found = longPieces_.find(start);
        if (found != longPieces_.end()) {
            // Checkpoints are laid as far as a piece is asked for, once.
            LongPieces& pieces = found->second;
            // Entry k is the state after k * kPieceStep pieces. Piece 200 needs entry 3, so the
            // walk resumes after 192 pieces and the caller steps on from there.
            while (pieces.every.size() <= piece / kPieceStep && !pieces.walked) {
                PieceWalker walk(text, below, columns_, utf8_, pieces.every.back());
                for (std::size_t k = 0; k < kPieceStep && !pieces.walked; ++k)
                    pieces.walked = !walk.next();
                if (!pieces.walked)
                    pieces.every.push_back(walk.state());
            }
            from = pieces.every[std::min(piece / kPieceStep, pieces.every.size() - 1)];
        }
    }
    return PieceWalker(text, below, columns_, utf8_, from);
}

WrapIndex::Span WrapIndex::piece(RowLine place) const
{
    const std::size_t start = pairStart(place.row);
    PieceWalker walk = walkerTo(start, place.lineInRow);
    bool found = false;
    while (walk.next())
        if (walk.index() == place.lineInRow) {
            found = true;
            break;
        }
    const std::size_t chars = rowChars(place.row);
    // A place past the last piece gives an empty span at the row's end.
    if (!found)
        return {chars, chars, rowBytes(place.row).size(), rowBytes(place.row).size()};
    const Piece& bytes = place.row == start ? walk.text() : walk.under();
    // Cells are those of the pair, and one row may be shorter than the other. If a piece covers
    // cells 80 to 160, a row of 50 characters gets the empty span 50 to 50.
    const std::size_t first = std::min(walk.firstCell(), chars);
    return {first, std::min(walk.firstCell() + walk.cells(), chars), bytes.begin, bytes.end};
}

std::size_t WrapIndex::lineOfPlace(RowLine place) const
{
    // Pieces of one row in a pair lie two lines apart, with the other row's between them.
    return firstLineOfRow(place.row) + place.lineInRow * (hasUnder(pairStart(place.row)) ? 2 : 1);
}

std::size_t WrapIndex::lineOfCell(std::size_t row, std::size_t column) const
{
    const std::size_t start = pairStart(row);
    const std::size_t first = firstLineOfRow(start) + (row == start ? 0 : 1);
    const std::size_t step = hasUnder(start) ? 2 : 1;
    const std::size_t pieces = linesOfRow(row);
    if (pieces == 1)
        return first;
    // The checkpoint before a guess from the widest pieces: none starts later than that.
    PieceWalker walk = walkerTo(start, column / columns_);
    std::size_t at = 0;
    while (walk.next()) {
        at = walk.index();
        if (column < walk.firstCell() + walk.cells())
            break;
    }
    return first + std::min(at, pieces - 1) * step;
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
        // When n is a multiple of the step, first == n would point past the table: with n = 8192
        // there are two entries, but 8192 / 4096 is 2.
        const std::size_t slot = std::min(first / kCheckpointStep, found->second.size() - 1);
        at = found->second[slot];
        character = slot * kCheckpointStep;
    }
    // For character 10000 the walk starts at 8192 and takes 1808 steps.
    for (; character < first; ++character)
        at = nextChar(bytes, at);
    const std::size_t begin = at;
    // The row's end is known, so a range reaching it needs no second walk.
    if (last == n)
        return {begin, bytes.size()};
    for (; character < last; ++character)
        at = nextChar(bytes, at);
    return {begin, at};
}

}  // namespace szf
