#include "formatter/markup_spans.h"

#include "formatter/markup_formatter.h"

#include "simd/cpu.h"

#include <algorithm>
#include <array>
#include <cstddef>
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
    // With `lead` set this is the blank's cell, and the first character sits one further on.
    std::size_t cellBegin;
    bool spaced;
    bool lead;
};

// How much of a line is held before it goes on in pieces, and how much input is read at once.
constexpr std::size_t kCutAt = 1 << 20;
constexpr std::size_t kWindow = 1 << 20;

// A byte a long line may be cut after or before: one whole character that is no marker, no
// line end and no blank (an export writes a blank by its neighbours).
bool cuttable(unsigned char c) { return c > ' ' && c < 0x7F && c != '#' && c != '$'; }

class Walker {
public:
    Walker(bool utf8, const MarkupPieceSink& sink) : utf8_(utf8), vector_(cpu::sse2()), sink_(sink) {}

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

    // Whether the open line has grown long enough to go on before its end, and was last given
    // a letter, so that every mark it holds is in front of the characters.
    bool wantsCut() const { return open_ && previous_ == 0 && text_.size() + 8 * marks_.size() >= kCutAt; }

    // Hands on the open line's runs so far. The caller has seen that no mark held is withdrawn
    // later in the line, so their underlining is settled.
    bool cut()
    {
        under_ = layOut();
        const bool more = sink_(runs_, false);
        joinable_ = !runs_.empty();
        if (joinable_) {
            lastUnderlined_ = runs_.back().underlined;
            lastSpaced_ = runs_.back().spaced;
        }
        text_.clear();
        pieces_.clear();
        marks_.clear();
        return more;
    }

private:
    void startPiece(bool lead)
    {
        pieces_.push_back({text_.size(), cells_, spaced_, lead});
        cells_ += lead;
    }

    void show(std::string_view bytes, std::size_t characters)
    {
        // A line that starts with spacing carried over gets its first piece here, without a blank
        // in front.
        if (pieces_.empty() || pieces_.back().spaced != spaced_)
            startPiece(false);
        text_.append(bytes);
        // A spaced character takes two cells, itself and its blank: "a#b" has a at 0, the lead
        // blank at 1 and b at 2, four cells in all.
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
        const bool continued = joinable_ && runs_.empty() && !lead && lastUnderlined_ == underlined && lastSpaced_ == spaced;
        joinable_ = false;
        runs_.push_back({text, underlined, spaced, lead, continued});
    }

    // The runs of the line held, into runs_; returns the underlining after its last mark.
    bool layOut()
    {
        runs_.clear();
        std::size_t m = 0;
        bool under = under_;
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
        return under;
    }

    bool endLine()
    {
        layOut();
        ++lines_;
        const bool more = sink_(runs_, true);
        text_.clear();
        pieces_.clear();
        marks_.clear();
        cells_ = 0;
        previous_ = -1;
        open_ = false;
        under_ = false;
        joinable_ = false;
        return more;
    }

    const bool utf8_;
    const bool vector_;
    const MarkupPieceSink& sink_;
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
    // Carried across a cut: the underlining where it was, and the last run handed on.
    bool under_ = false;
    bool joinable_ = false;
    bool lastUnderlined_ = false;
    bool lastSpaced_ = false;
};

// How far below its height at a point of a long line the mark stack sinks before the line
// ends. A "$" right after a "$" withdraws the latest mark, so a later row of them can withdraw
// marks from before the point; a cut there is safe only when the stack never sinks below it.
// Learnt for a window's worth of the line at a time and kept for the rest of the line, so that
// the line is read ahead only once.
class Sinking {
public:
    Sinking(const unsigned char* begin, const unsigned char* end, bool vector, const InputRelease& release)
        : begin_(begin), end_(end), vector_(vector), release_(release)
    {
    }

    // At most 0: how far the stack sinks from p on.
    long from(const unsigned char* p)
    {
        const std::size_t k = (static_cast<std::size_t>(p - begin_) + kWindow - 1) / kWindow;
        const unsigned char* const grid = gridPoint(k);
        const Scan head = scan(p, grid);
        if (head.ended || grid == end_)
            return head.low;
        if (k < first_ || k >= first_ + low_.size())
            learn(k);
        return std::min(head.low, head.net + low_[k - first_]);
    }

private:
    struct Scan {
        long net = 0;
        long low = 0;
        bool ended = false;
    };

    const unsigned char* gridPoint(std::size_t k) const
    {
        return k * kWindow >= static_cast<std::size_t>(end_ - begin_) ? end_ : begin_ + k * kWindow;
    }

    Scan scan(const unsigned char* p, const unsigned char* to) const
    {
        Scan s;
        for (p = findSpecial(p, to, true, vector_); p < to; p = findSpecial(p + 1, to, true, vector_)) {
            if (*p == '\r' || *p == '\n') {
                s.ended = true;
                break;
            }
            if (*p == '$') {
                s.net += p > begin_ && p[-1] == '$' ? -1 : 1;
                s.low = std::min(s.low, s.net);
            }
        }
        return s;
    }

    // The windows from grid point k to the line's end, then their sinking from the end back.
    void learn(std::size_t k)
    {
        std::vector<Scan> scans;
        for (std::size_t j = k;; ++j) {
            const unsigned char* const from = gridPoint(j);
            const unsigned char* const to = gridPoint(j + 1);
            scans.push_back(scan(from, to));
            if (release_)
                release_(std::string_view(reinterpret_cast<const char*>(from), static_cast<std::size_t>(to - from)));
            if (scans.back().ended || to == end_)
                break;
        }
        low_.assign(scans.size(), 0);
        long after = 0;
        for (std::size_t j = scans.size(); j-- > 0;) {
            after = scans[j].ended || j + 1 == scans.size() ? scans[j].low : std::min(scans[j].low, scans[j].net + after);
            low_[j] = after;
        }
        first_ = k;
    }

    const unsigned char* const begin_;
    const unsigned char* const end_;
    const bool vector_;
    const InputRelease& release_;
    std::size_t first_ = 0;
    std::vector<long> low_;
};

MarkupWalk walk(std::string_view input, Encoding encoding, bool markup, const MarkupPieceSink& sink,
                bool pieces, const InputRelease& release)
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
    const auto* p = reinterpret_cast<const unsigned char*>(input.data());
    const auto* const end = p + input.size();
    Sinking sinking(p, end, cpu::sse2(), release);
    bool more = true;
    while (more && p < end) {
        // A window ends, where it can, between two letters, where a line may be cut.
        const auto* stop = end - p > static_cast<std::ptrdiff_t>(kWindow) ? p + kWindow : end;
        for (const auto* far = std::min(end, stop + 256); pieces && stop < far && !(cuttable(stop[-1]) && cuttable(*stop));)
            ++stop;
        const std::string_view window(reinterpret_cast<const char*>(p), static_cast<std::size_t>(stop - p));
        more = walker.run(window, markup);
        if (release)
            release(window);
        p = stop;
        if (more && pieces && p < end && walker.wantsCut() && cuttable(p[-1]) && cuttable(*p) &&
            (!markup || sinking.from(p) >= 0))
            more = walker.cut();
    }
    result.stopped = !more || !walker.finish();
    result.lines = walker.lines();
    return result;
}

MarkupWalk walkLines(std::string_view input, Encoding encoding, bool markup, const MarkupLineSink& sink)
{
    const MarkupPieceSink whole = [&](std::span<const MarkupRun> runs, bool) { return sink(runs); };
    return walk(input, encoding, markup, whole, false, {});
}

}  // namespace

MarkupWalk walkMarkup(std::string_view input, const MarkupLineSink& sink)
{
    input = inputBeforeEnd(input);
    return walkLines(input, detectEncoding(input), true, sink);
}

MarkupWalk walkPlain(std::string_view input, const MarkupLineSink& sink)
{
    return walkLines(input, detectEncoding(input), false, sink);
}

MarkupWalk walkMarkup(std::string_view input, Encoding encoding, const MarkupLineSink& sink)
{
    return walkLines(inputBeforeEnd(input), encoding, true, sink);
}

MarkupWalk walkPlain(std::string_view input, Encoding encoding, const MarkupLineSink& sink)
{
    return walkLines(input, encoding, false, sink);
}

InputToWalk inputToWalk(std::string_view input, bool plain, const InputRelease& release)
{
    Utf8Validator utf8;
    std::size_t used = input.size();
    for (std::size_t at = 0; at < used && (!plain || utf8.valid()); at += kWindow) {
        std::string_view window = input.substr(at, std::min(kWindow, used - at));
        const std::size_t sub = plain ? std::string_view::npos : window.find('\x1A');
        if (sub != std::string_view::npos) {
            used = at + sub;
            window = window.substr(0, sub);
        }
        utf8.feed(window);
        if (release)
            release(window);
    }
    return {input.substr(0, used), utf8.verdict()};
}

MarkupWalk walkMarkupPieces(std::string_view input, Encoding encoding, const MarkupPieceSink& sink,
                            const InputRelease& release)
{
    return walk(input, encoding, true, sink, true, release);
}

MarkupWalk walkPlainPieces(std::string_view input, Encoding encoding, const MarkupPieceSink& sink,
                           const InputRelease& release)
{
    return walk(input, encoding, false, sink, true, release);
}

std::size_t countMarkupLines(std::string_view input, bool plain)
{
    if (!plain)
        input = inputBeforeEnd(input);
    const bool bom = detectEncoding(input) == Encoding::Utf8 && input.starts_with(kUtf8Bom);
    if (bom)
        input.remove_prefix(kUtf8Bom.size());
    std::size_t lines = 0;
    // As in walk(), a byte-order mark alone makes one line in the plain view and none in the
    // formatted one.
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
    // An unfinished last line adds one: "a\r\nb" counts 1 at the CR, skips the LF and ends with 2.
    return lines + open;
}

}  // namespace szf
