#include "formatter/markup_spans.h"

#include "formatter/markup_formatter.h"

#include "simd/cpu.h"

#include <array>
#include <string>
#include <vector>

namespace szf {

namespace {

// Bytes that end a run of ordinary characters.
constexpr std::array<bool, 256> kSpecial = [] {
    std::array<bool, 256> t {};
    t['#'] = t['$'] = t['\r'] = t['\n'] = true;
    return t;
}();

// The first byte at or after p that ends an ordinary run: a marker or a line end, or with
// `markup` false a line end only.
const unsigned char* findSpecial(const unsigned char* p, const unsigned char* end, bool markup, [[maybe_unused]] bool vector)
{
#if SZF_SSE2
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    const __m128i hash = _mm_set1_epi8(markup ? '#' : '\n'), dollar = _mm_set1_epi8(markup ? '$' : '\n');
    for (; vector && end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int hit = _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                                       _mm_or_si128(_mm_cmpeq_epi8(v, hash), _mm_cmpeq_epi8(v, dollar))));
        if (hit)
            return p + __builtin_ctz(static_cast<unsigned>(hit));
    }
#endif
    for (; p < end; ++p)
        if (*p == '\r' || *p == '\n' || (markup && kSpecial[*p]))
            return p;
    return end;
}

// A stretch of a line's shown characters with one spacing state; in front of it, perhaps, one
// blank of the box's own. Marks are cell positions on the box's text row, as the formatter
// records them, so the spans come out exactly where its hyphens go.
struct Piece {
    std::size_t textBegin;
    std::size_t cellBegin;
    bool spaced;
    bool lead;
};

class Walker {
public:
    Walker(bool utf8, const MarkupLineSink& sink) : utf8_(utf8), vector_(cpu::sse2()), sink_(sink) {}

    // False once the sink asked to stop.
    bool run(std::string_view in, bool markup)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(in.data());
        const auto* const end = p + in.size();
        const bool vector = vector_;
        while (p < end) {
            if (!kSpecial[*p] || (!markup && *p != '\r' && *p != '\n')) {
                const auto* q = findSpecial(p + 1, end, markup, vector);
                afterCr_ = false;
                open_ = true;
                const std::string_view bytes(reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p));
                show(bytes, utf8_ ? countUtf8Characters(bytes) : bytes.size());
                previous_ = 0;
                p = q;
                continue;
            }
            const unsigned char c = *p++;
            if (c == '\n' && afterCr_) {
                afterCr_ = false;
                continue;
            }
            afterCr_ = c == '\r';
            if (c == '\r' || c == '\n') {
                if (!endLine())
                    return false;
                continue;
            }
            open_ = true;
            if (c == '#') {
                const bool doubled = previous_ == '#';
                spaced_ = !spaced_;
                if (doubled)
                    show("#", 1);
                else if (spaced_)
                    startPiece(true);
            } else {
                if (previous_ == '$') {
                    if (!marks_.empty())
                        marks_.pop_back();
                    show("$", 1);
                } else {
                    marks_.push_back(cells_);
                    if (spaced_)
                        startPiece(true);
                }
            }
            previous_ = c;
        }
        return true;
    }

    bool finish() { return !open_ || endLine(); }
    std::size_t lines() const { return lines_; }
    void openLine() { open_ = true; }

private:
    void startPiece(bool lead)
    {
        pieces_.push_back({text_.size(), cells_, spaced_, lead});
        cells_ += lead;
    }

    void show(std::string_view bytes, std::size_t characters)
    {
        if (pieces_.empty() || pieces_.back().spaced != spaced_)
            startPiece(false);
        text_.append(bytes);
        cells_ += spaced_ ? 2 * characters : characters;
    }

    std::size_t characterEnd(std::size_t at, std::size_t end) const
    {
        ++at;
        if (utf8_)
            while (at < end && isUtf8Continuation(text_[at]))
                ++at;
        return at;
    }

    void put(std::size_t from, std::size_t to, bool underlined, bool spaced, bool lead)
    {
        const std::string_view text(text_.data() + from, to - from);
        if (!lead && !runs_.empty() && runs_.back().underlined == underlined && runs_.back().spaced == spaced &&
            runs_.back().text.data() + runs_.back().text.size() == text.data()) {
            runs_.back().text = std::string_view(runs_.back().text.data(), runs_.back().text.size() + text.size());
            return;
        }
        if (text.empty() && !lead)
            return;
        runs_.push_back({text, underlined, spaced, lead});
    }

    bool endLine()
    {
        runs_.clear();
        std::size_t m = 0;
        bool under = false;
        // Every mark at or before a cell flips the underlining for it.
        const auto reach = [&](std::size_t cell) {
            while (m < marks_.size() && marks_[m] <= cell) {
                under = !under;
                ++m;
            }
        };
        for (std::size_t i = 0; i < pieces_.size(); ++i) {
            const Piece& piece = pieces_[i];
            const std::size_t textEnd = i + 1 < pieces_.size() ? pieces_[i + 1].textBegin : text_.size();
            std::size_t cell = piece.cellBegin;
            bool lead = piece.lead;
            if (lead) {
                reach(cell);
                const bool leadUnder = under;
                ++cell;
                reach(cell);
                if (leadUnder != under || piece.textBegin == textEnd) {
                    put(piece.textBegin, piece.textBegin, leadUnder, piece.spaced, true);
                    lead = false;
                }
            }
            reach(cell);
            const std::size_t step = piece.spaced ? 2 : 1;
            const std::size_t cellEnd = i + 1 < pieces_.size() ? pieces_[i + 1].cellBegin : cells_;
            std::size_t from = piece.textBegin;
            std::size_t at = from;
            // Only the marks inside the piece split it; the characters between them are skipped
            // over whole, by arithmetic where every character is a byte.
            while (m < marks_.size() && marks_[m] < cellEnd) {
                const std::size_t characters = (marks_[m] - cell) / step;
                if (utf8_) {
                    for (std::size_t k = 0; k < characters; ++k)
                        at = characterEnd(at, textEnd);
                } else {
                    at += characters;
                }
                cell = marks_[m];
                const bool before = under;
                reach(cell);
                if (before != under) {
                    put(from, at, before, piece.spaced, lead);
                    lead = false;
                    from = at;
                }
            }
            put(from, textEnd, under, piece.spaced, lead);
        }
        ++lines_;
        const bool more = sink_(runs_);
        text_.clear();
        pieces_.clear();
        marks_.clear();
        cells_ = 0;
        previous_ = -1;
        open_ = false;
        return more;
    }

    const bool utf8_;
    const bool vector_;
    const MarkupLineSink& sink_;
    std::string text_;
    std::vector<Piece> pieces_;
    std::vector<std::size_t> marks_;
    std::vector<MarkupRun> runs_;
    std::size_t cells_ = 0;
    std::size_t lines_ = 0;
    int previous_ = -1;
    bool spaced_ = false;
    bool afterCr_ = false;
    bool open_ = false;
};

MarkupWalk walk(std::string_view input, Encoding encoding, bool markup, const MarkupLineSink& sink)
{
    MarkupWalk result;
    result.encoding = encoding;
    Walker walker(encoding == Encoding::Utf8, sink);
    if (encoding == Encoding::Utf8 && input.starts_with(kUtf8Bom)) {
        input.remove_prefix(kUtf8Bom.size());
        result.byteOrderMark = true;
        // The plain view keeps the mark as the start of the first line.
        if (!markup)
            walker.openLine();
    }
    result.stopped = !walker.run(input, markup) || !walker.finish();
    result.lines = walker.lines();
    return result;
}

}  // namespace

MarkupWalk walkMarkup(std::string_view input, const MarkupLineSink& sink)
{
    input = inputBeforeEnd(input);
    return walk(input, detectEncoding(input), true, sink);
}

MarkupWalk walkPlain(std::string_view input, const MarkupLineSink& sink)
{
    return walk(input, detectEncoding(input), false, sink);
}

MarkupWalk walkMarkup(std::string_view input, Encoding encoding, const MarkupLineSink& sink)
{
    return walk(inputBeforeEnd(input), encoding, true, sink);
}

MarkupWalk walkPlain(std::string_view input, Encoding encoding, const MarkupLineSink& sink)
{
    return walk(input, encoding, false, sink);
}

std::size_t countMarkupLines(std::string_view input, bool plain)
{
    if (!plain)
        input = inputBeforeEnd(input);
    const bool bom = detectEncoding(input) == Encoding::Utf8 && input.starts_with(kUtf8Bom);
    if (bom)
        input.remove_prefix(kUtf8Bom.size());
    std::size_t lines = 0;
    bool open = bom && plain;
    bool afterCr = false;
    for (const char c : input) {
        if (c == '\n' && afterCr) {
            afterCr = false;
            continue;
        }
        afterCr = c == '\r';
        if (c == '\r' || c == '\n') {
            ++lines;
            open = false;
        } else {
            open = true;
        }
    }
    return lines + open;
}

}  // namespace szf
