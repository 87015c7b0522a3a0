#pragma once
// How rows break into screen lines, shared with the printed page so both break rows alike: a
// fixed grid of cells, a long row broken after the last run of blanks that fits, so the next
// line starts with a word (a word longer than a line is cut at the edge). A letter-spaced word
// (letters that stand alone, one blank between each two) breaks as one word: its blanks are
// no breaks. A text row and the underline row under it break as a pair: both at the text
// row's breaks, shown piece by piece, so the hyphens stay under their letters.

#include "platform/encoding.h"
#include "simd/cpu.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace szf {

// A screen line, given by its row and which of the row's pieces it shows.
struct RowLine {
    std::size_t row = 0;
    std::size_t lineInRow = 0;
    bool operator==(const RowLine&) const = default;
};

// The bytes of a row that are shown: a byte-order mark at the start of a UTF-8 text stays in
// the text (Save writes it) but takes no cell and is never painted.
inline std::string_view shownRowBytes(std::string_view bytes, std::size_t row, Encoding encoding)
{
    return row == 0 && encoding == Encoding::Utf8 && bytes.starts_with(kUtf8Bom) ? bytes.substr(kUtf8Bom.size())
                                                                                 : bytes;
}

// Cells a row takes on the grid: one per byte, or one per UTF-8 character.
inline std::size_t rowCharacters(std::string_view bytes, Encoding encoding)
{
    return encoding == Encoding::Utf8 ? countUtf8Characters(bytes) : bytes.size();
}

inline bool isWrapBlank(char c)
{
    return c == ' ' || c == '\t';
}

// From byte `from` (a character's start), the byte `cells` characters on, or the end.
inline std::size_t skipCells(std::string_view bytes, std::size_t from, std::size_t cells, bool utf8)
{
    if (!utf8)
        return from + std::min(cells, bytes.size() - from);
    for (; cells > 0 && from < bytes.size(); --cells) {
        ++from;
        while (from < bytes.size() && isUtf8Continuation(bytes[from]))
            ++from;
    }
    return from;
}

// Whether the blank at byte `at` stands inside a letter-spaced word: one blank between two
// characters that each stand alone between blanks (or the row's ends). The words of a spaced
// span have more than one blank between them, so a line may break there.
inline bool spacedWordBlank(std::string_view bytes, std::size_t at, bool utf8)
{
    if (at == 0 || at + 1 >= bytes.size() || isWrapBlank(bytes[at - 1]) || isWrapBlank(bytes[at + 1]))
        return false;
    std::size_t before = at - 1;
    while (utf8 && before > 0 && isUtf8Continuation(bytes[before]))
        --before;
    if (before > 0 && !isWrapBlank(bytes[before - 1]))
        return false;
    std::size_t after = at + 2;
    while (utf8 && after < bytes.size() && isUtf8Continuation(bytes[after]))
        ++after;
    return after >= bytes.size() || isWrapBlank(bytes[after]);
}

// Whether a line may break before byte `at` of a piece that starts at `from`: after a run of
// blanks that follows something of the piece other than blanks, with a word at `at`.
inline bool breaksBefore(std::string_view bytes, std::size_t from, std::size_t at, bool utf8)
{
    if (at <= from + 1 || at >= bytes.size() || !isWrapBlank(bytes[at - 1]) || isWrapBlank(bytes[at]) ||
        (utf8 && isUtf8Continuation(bytes[at])))
        return false;
    std::size_t run = at - 1;
    while (run > from && isWrapBlank(bytes[run - 1]))
        --run;
    return run > from && !(run + 1 == at && spacedWordBlank(bytes, run, utf8));
}

// One piece of a row: its bytes [begin, end) and the cells it takes.
struct Piece {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t cells = 0;
};

// The piece of a row that starts at byte `from`: all the rest when it fits in `columns` cells,
// else up to the last place that fits where a line may break (see breaksBefore), else
// `columns` characters. Blanks the piece starts with never end it on their own, so a long
// word after them is cut rather than left alone on a line of blanks.
inline Piece nextPiece(std::string_view bytes, std::size_t from, std::size_t columns, bool utf8)
{
    if (!utf8) {
        const std::size_t rest = bytes.size() - from;
        if (rest <= columns)
            return {from, bytes.size(), rest};
        for (std::size_t at = from + columns; at > from + 1; --at)
            if (breaksBefore(bytes, from, at, false))
                return {from, at, at - from};
        return {from, from + columns, columns};
    }
    std::size_t at = from;
    std::size_t cells = 0;
    std::size_t lastBreak = 0;  // byte and cell of the last place seen where a line may break
    std::size_t breakCells = 0;
    while (cells < columns && at < bytes.size()) {
        ++at;
        while (at < bytes.size() && isUtf8Continuation(bytes[at]))
            ++at;
        ++cells;
        if (breaksBefore(bytes, from, at, true)) {
            lastBreak = at;
            breakCells = cells;
        }
    }
    if (at == bytes.size() || lastBreak == 0)
        return {from, at, cells};
    return {from, lastBreak, breakCells};
}

// From byte `from`, the byte after `cells` characters, the first taken whatever it is (as
// nextPiece takes them), or the end. Sixteen bytes at a time: the characters are the bytes
// that do not continue one.
inline std::size_t skipCharacters(std::string_view bytes, std::size_t from, std::size_t cells)
{
    if (cells == 0 || from >= bytes.size())
        return from;
    std::size_t at = from + 1;
    --cells;  // the first character's bytes end where the next character starts
#if SZF_SSE2
    if (at + 16 <= bytes.size() && cpu::sse2()) {
        const __m128i lastContinuation = _mm_set1_epi8(static_cast<char>(0xBF));
        for (; at + 16 <= bytes.size(); at += 16) {
            const __m128i v = simd::load16(bytes.data() + at);
            auto starts = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, lastContinuation)));
            const unsigned n = simd::bitCount(starts);
            if (n > cells) {
                for (; cells > 0; --cells)
                    starts &= starts - 1;
                return at + static_cast<unsigned>(__builtin_ctz(starts));
            }
            cells -= n;
        }
    }
#endif
    for (; at < bytes.size(); ++at)
        if (!isUtf8Continuation(bytes[at]) && cells-- == 0)
            return at;
    return bytes.size();
}

// Where the piece that nextPiece finds from `from` ends, found faster.
inline std::size_t nextPieceEnd(std::string_view bytes, std::size_t from, std::size_t columns, bool utf8)
{
    const std::size_t at = utf8 ? skipCharacters(bytes, from, columns) : from + std::min(columns, bytes.size() - from);
    if (at == bytes.size())
        return at;
    // breaksBefore from the edge leftwards, each run of blanks looked at once.
    for (std::size_t j = at; j > from + 1;) {
        if (!isWrapBlank(bytes[j - 1]) || isWrapBlank(bytes[j]) || (utf8 && isUtf8Continuation(bytes[j]))) {
            --j;
            continue;
        }
        std::size_t run = j - 1;
        while (run > from && isWrapBlank(bytes[run - 1]))
            --run;
        if (run == from)
            break;  // nothing but blanks before it
        if (run + 1 < j || !spacedWordBlank(bytes, run, utf8))
            return j;
        j = run;
    }
    return at;
}

// Walks the pieces of one row, or of a text row with its underline row: piece k of the
// underline row takes the same cells as piece k of the text row. Under the text row's last
// piece the underline row reaches to the edge; should it reach further, the rest follows in
// pieces of whole lines under nothing.
class PieceWalker {
public:
    // Where a walk stands, so that one can go on from a piece found before.
    struct State {
        std::size_t textAt = 0;
        std::size_t underAt = 0;
        std::size_t cell = 0;   // first cell of the next piece
        std::size_t index = 0;  // that piece's number
    };

    PieceWalker(std::string_view text, std::string_view under, std::size_t columns, bool utf8)
        : PieceWalker(text, under, columns, utf8, State())
    {
    }
    PieceWalker(std::string_view text, std::string_view under, std::size_t columns, bool utf8, State from)
        : text_(text), under_(under), columns_(columns < 1 ? 1 : columns), utf8_(utf8), at_(from)
    {
    }

    // The next piece: true for the first piece of any row, empty ones too, then while either
    // row has bytes left.
    bool next()
    {
        if (at_.index > 0 && at_.textAt >= text_.size() && at_.underAt >= under_.size())
            return false;
        index_ = at_.index;
        firstCell_ = at_.cell;
        if (at_.textAt < text_.size())
            textPiece_ = nextPiece(text_, at_.textAt, columns_, utf8_);
        else
            textPiece_ = {text_.size(), text_.size(), 0};
        // The line of the text row's last piece is the underline row's to the edge.
        cells_ = textPiece_.end == text_.size() ? columns_ : textPiece_.cells;
        const std::size_t underEnd = skipCells(under_, at_.underAt, cells_, utf8_);
        underPiece_ = {at_.underAt, underEnd, 0};
        at_.textAt = textPiece_.end;
        at_.underAt = underEnd;
        at_.cell += cells_;
        ++at_.index;
        return true;
    }

    const Piece& text() const { return textPiece_; }
    const Piece& under() const { return underPiece_; }
    std::size_t index() const { return index_; }
    std::size_t firstCell() const { return firstCell_; }
    // The cells the current piece spans (the underline row's piece spans the same).
    std::size_t cells() const { return cells_; }
    const State& state() const { return at_; }

private:
    std::string_view text_;
    std::string_view under_;
    std::size_t columns_;
    bool utf8_;
    State at_;
    Piece textPiece_;
    Piece underPiece_;
    std::size_t index_ = 0;
    std::size_t firstCell_ = 0;
    std::size_t cells_ = 0;
};

// Pieces of a row, or of a text row with its underline row, at `columns` cells a line.
inline std::size_t countPieces(std::string_view text, std::string_view under, std::size_t columns, bool utf8)
{
    if (text.size() <= columns && under.size() <= columns)
        return 1;
    PieceWalker walk(text, under, columns, utf8);
    std::size_t n = 0;
    while (walk.next())
        ++n;
    return n;
}

// As countPieces, the cells of both rows known. An underline row no longer than its text row
// ends under the text row's last piece, which reaches to the edge: the text row's own pieces.
inline std::size_t countPieces(std::string_view text, std::size_t textCells, std::string_view under,
                               std::size_t underCells, std::size_t columns, bool utf8)
{
    columns = std::max<std::size_t>(1, columns);
    if (textCells <= columns && underCells <= columns)
        return 1;
    if (underCells > textCells)
        return countPieces(text, under, columns, utf8);
    std::size_t n = 0;
    for (std::size_t at = 0; at < text.size(); ++n)
        at = nextPieceEnd(text, at, columns, utf8);
    return n;
}

}  // namespace szf
