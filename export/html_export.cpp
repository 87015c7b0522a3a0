#include "export/html_export.h"

#include "formatter/markup_spans.h"
#include "formatter/output_buffer.h"

#include "platform/exceptions.h"
#include "platform/posix_io.h"

#include "simd/cpu.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace szf::exporting {

namespace {

constexpr std::size_t kFlushAt = 1 << 20;
constexpr std::size_t kProgressEvery = 4096;  // lines

// What each byte becomes on the page: its UTF-8 form (Windows-1250 decoded, or a UTF-8 byte as
// it is), an entity for &, < and >, the visible symbol of a control character (U+2400 on;
// DELETE has its own). Eight bytes an entry, so that one store writes any of them.
struct Form {
    // The longest form is the ampersand's entity with 5 bytes; the room of 5 a byte that putText
    // asks for rests on that.
    char bytes[7];
    unsigned char length;
};
using FormTable = std::array<Form, 256>;

// Covers U+0000 to U+FFFF. For example U+0151 has 0x151 >> 6 = 5 and low bits 0x11, which gives C5
// 91.
constexpr Form utf8Form(unsigned c)
{
    if (c < 0x80)
        return {{static_cast<char>(c)}, 1};
    if (c < 0x800)
        return {{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))}, 2};
    return {{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
             static_cast<char>(0x80 | (c & 0x3F))},
            3};
}

constexpr FormTable makeForms(bool utf8, bool escape)
{
    FormTable t {};
    for (unsigned b = 0; b < 256; ++b) {
        // A tab stays a tab, while byte 0x01 becomes U+2401. UTF-8 bytes from 0x80 pass one at a
        // time, so a sequence comes out whole.
        if ((b < 0x20 && b != '\t') || b == 0x7F)
            t[b] = utf8Form(b == 0x7F ? 0x2421 : 0x2400 + b);
        else if (b >= 0x80)
            t[b] = utf8 ? Form {{static_cast<char>(b)}, 1} : utf8Form(windows1250Character(static_cast<unsigned char>(b)));
        else
            t[b] = {{static_cast<char>(b)}, 1};
    }
    if (escape) {
        t['&'] = {{'&', 'a', 'm', 'p', ';'}, 5};
        t['<'] = {{'&', 'l', 't', ';'}, 4};
        t['>'] = {{'&', 'g', 't', ';'}, 4};
    }
    return t;
}

const FormTable& forms(Encoding encoding, bool escape)
{
    // The order must match the index below: UTF-8 with escaping is 1 * 2 + 1 = 3.
    static const FormTable tables[4] = {makeForms(false, false), makeForms(false, true), makeForms(true, false),
                                        makeForms(true, true)};
    return tables[(encoding == Encoding::Utf8) * 2 + escape];
}

// Writes the page text of `text` at w, which has room for 5 bytes a byte and 16 more.
char* putText(char* w, std::string_view text, Encoding encoding, bool escape)
{
    const FormTable& table = forms(encoding, escape);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
#if SZF_SSE2
    // Sixteen bytes that are all plain ASCII (or UTF-8) go out as they are.
    const bool vector = end - p >= 16 && cpu::sse2();
    const bool utf8 = encoding == Encoding::Utf8;
    const __m128i space = _mm_set1_epi8(0x20), zero = _mm_setzero_si128(), del = _mm_set1_epi8(0x7F);
    const __m128i amp = _mm_set1_epi8(escape ? '&' : 0x7F), lt = _mm_set1_epi8(escape ? '<' : 0x7F),
                  gt = _mm_set1_epi8(escape ? '>' : 0x7F);
    while (vector && end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i low = _mm_cmplt_epi8(v, space);  // controls, and every byte from 0x80 (signed)
        if (utf8)
            low = _mm_andnot_si128(_mm_cmplt_epi8(v, zero), low);
        const __m128i care = _mm_or_si128(_mm_or_si128(low, _mm_cmpeq_epi8(v, del)),
                                          _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_or_si128(_mm_cmpeq_epi8(v, lt),
                                                                                            _mm_cmpeq_epi8(v, gt))));
        if (_mm_movemask_epi8(care) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
            w += 16;
            p += 16;
            continue;
        }
        for (const auto* stop = p + 16; p < stop; ++p) {
            std::memcpy(w, &table[*p], 8);
            w += table[*p].length;
        }
    }
#endif
    for (; p < end; ++p) {
        std::memcpy(w, &table[*p], 8);
        w += table[*p].length;
    }
    return w;
}

void appendText(std::string_view text, Encoding encoding, bool escape, std::string& out)
{
    const std::size_t start = out.size();
    // Grown to the worst case, then cut to what was written: a&b with escaping gets room for 31
    // bytes and keeps 7.
    out.resize(start + 5 * text.size() + 16);
    char* end = putText(out.data() + start, text, encoding, escape);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

// The class names must match the style rules in writeHtml's head. An empty result means no span,
// so no closing tag either.
std::string_view spanClass(const MarkupRun& run)
{
    if (run.underlined && run.spaced)
        return "<span class=\"a r\">";
    if (run.underlined)
        return "<span class=\"a\">";
    if (run.spaced)
        return "<span class=\"r\">";
    return {};
}

// Room putRun needs for a run.
std::size_t runRoom(const MarkupRun& run)
{
    return 18 + 5 * run.text.size() + 16 + 5 + 7;
}

bool onlyBlanks(std::string_view text)
{
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

// A span of only blanks is dropped as empty by a checker or an editor that tidies the page,
// taking its underline away; a break chance after the blanks keeps it, and a blank is a break
// chance already.
constexpr std::string_view kKeepsSpan = "<wbr>";

// One run as the page holds it: in a span of its classes when it has any.
char* putRun(char* w, const MarkupRun& run, Encoding encoding)
{
    const std::string_view open = spanClass(run);
    if (!open.empty())
        std::memcpy(w, open.data(), open.size());
    w = putText(w + open.size(), run.text, encoding, true);
    if (!open.empty() && onlyBlanks(run.text)) {
        std::memcpy(w, kKeepsSpan.data(), kKeepsSpan.size());
        w += kKeepsSpan.size();
    }
    if (!open.empty()) {
        std::memcpy(w, "</span>", 7);
        w += 7;
    }
    return w;
}

void appendRun(const MarkupRun& run, Encoding encoding, std::string& out)
{
    const std::size_t start = out.size();
    out.resize(start + runRoom(run));
    char* end = putRun(out.data() + start, run, encoding);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

std::string pageHead(std::string_view title)
{
    std::string head;
    head += "<!DOCTYPE html>\n<html lang=\"hu\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"generator\" content=\"Szövegformázó\">\n<title>";
    // The title is the file's name: UTF-8 where it is that, else read as the files are.
    appendPageText(title, detectEncoding(title) == Encoding::Utf8 ? Encoding::Utf8 : Encoding::Windows1250, head);
    // A spaced letter is followed by one cell's room, as in the box; the font is the box's kind.
    head += "</title>\n<style>\n"
            "body { margin: 2em; }\n"
            ".szoveg { white-space: pre-wrap; font-family: monospace; }\n"
            ".a { text-decoration: underline; }\n"
            ".r { letter-spacing: 0.6em; }\n"
            "</style>\n</head>\n<body>\n<div class=\"szoveg\">";
    return head;
}

constexpr std::string_view kPageTail = "</div>\n</body>\n</html>\n";

// Bytes of the character that starts at p.
std::size_t characterLength(unsigned char lead, Encoding encoding)
{
    if (encoding != Encoding::Utf8 || lead < 0xC0)
        return 1;
    return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Whether a line's runs make these rows of the box: a lead blank where the box puts one, a
// blank after every spaced character, hyphens under the underlined cells up to the last one.
bool makesRows(std::span<const MarkupRun> runs, Encoding encoding, const BoxRows& rows)
{
    std::string text;
    std::string under;
    const auto cell = [&](std::string_view bytes, bool underlined) {
        text += bytes;
        under += underlined ? '-' : ' ';
    };
    for (const MarkupRun& run : runs) {
        if (run.lead)
            cell(" ", run.underlined);
        for (std::size_t i = 0; i < run.text.size();) {
            const std::size_t n = std::min(characterLength(static_cast<unsigned char>(run.text[i]), encoding), run.text.size() - i);
            cell(run.text.substr(i, n), run.underlined);
            if (run.spaced)
                cell(" ", run.underlined);
            i += n;
        }
    }
    under.erase(under.find_last_not_of(' ') + 1);
    return text == rows.text && under == rows.underline;
}

}  // namespace

void appendPageText(std::string_view text, Encoding encoding, std::string& out)
{
    appendText(text, encoding, true, out);
}

void appendShownText(std::string_view text, Encoding encoding, std::string& out)
{
    appendText(text, encoding, false, out);
}

WholeInput::WholeInput(int fd, const std::string& name, Held held)
{
    struct stat st {};
    if (held == Held::Mapped && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        size_ = static_cast<std::size_t>(st.st_size);
        // Not populated: the pages come as the walk reads them and go when it lets them.
        void* map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            map_ = map;
            ::madvise(map_, size_, MADV_SEQUENTIAL);
            return;
        }
    }
    std::size_t used = 0;
    for (;;) {
        if (read_.size() == used)
            read_.resize(std::max<std::size_t>(read_.size() * 2, 1 << 20));
        const ssize_t got = posix::readSome(fd, read_.data() + used, read_.size() - used);
        if (got < 0)
            throw EInOutError(ioCodeFromErrno(errno, name));
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    read_.resize(used);
}

void WholeInput::release(std::string_view done) const
{
    if (!map_ || done.empty())
        return;
    const auto base = reinterpret_cast<std::uintptr_t>(map_);
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<std::uintptr_t>(done.data());
    const auto to = from + done.size();
    if (from < base || to > base + size_)
        return;
    const std::uintptr_t first = (from + page - 1) / page * page;
    // The map's last page holds the file's end however short it is.
    const std::uintptr_t last = to == base + size_ ? (to + page - 1) / page * page : to / page * page;
    if (first < last)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

WholeInput::~WholeInput()
{
    if (map_)
        ::munmap(map_, size_);
}

bool writeHtml(std::string_view input, bool plain, std::string_view title, const ByteSink& out,
               const LineProgress& progress, const InputRelease& release)
{
    OutputBuffer page(kFlushAt + (1 << 16));
    page.append(pageHead(title));
    const std::size_t total = progress ? countMarkupLines(input, plain) : 0;
    if (progress && !progress(0, total))
        return false;
    Encoding encoding = Encoding::Windows1250;
    std::size_t done = 0;
    bool lineOpen = false;
    bool spanOpen = false;  // a run's span, which a run continued in the next piece keeps open
    const auto piece = [&](std::span<const MarkupRun> runs, bool lineEnds) {
        if (!lineOpen && done != 0)
            page.append("\n");
        lineOpen = true;
        for (const MarkupRun& run : runs) {
            if (run.text.empty())
                continue;
            if (run.continued) {
                page.setEnd(putText(page.room(5 * run.text.size() + 16), run.text, encoding, true));
                continue;
            }
            if (spanOpen)
                page.append("</span>");
            const std::string_view open = spanClass(run);
            page.append(open);
            spanOpen = !open.empty();
            page.setEnd(putText(page.room(5 * run.text.size() + 16), run.text, encoding, true));
            // A run cut from a long line is cut between letters: one of only blanks is whole.
            if (spanOpen && onlyBlanks(run.text))
                page.append(kKeepsSpan);
        }
        if (page.size() >= kFlushAt) {
            out(page.view());
            page.clear();
        }
        if (!lineEnds)
            return true;
        if (spanOpen)
            page.append("</span>");
        spanOpen = false;
        lineOpen = false;
        ++done;
        return !progress || done % kProgressEvery != 0 || progress(done, total);
    };
    // The walk tells the character set only at its end; it is the same detection up front.
    const InputToWalk read = inputToWalk(input, plain, release);
    encoding = read.encoding;
    const MarkupWalk walked = plain ? walkPlainPieces(read.bytes, encoding, piece, release)
                                    : walkMarkupPieces(read.bytes, encoding, piece, release);
    if (walked.stopped)
        return false;
    page.append(kPageTail);
    out(page.view());
    return !progress || progress(total, total);
}

bool writeHtmlSelection(std::string_view input, Encoding shown, const RowStretch& stretch, const BoxRowsOf& rowsOf,
                        std::string_view title, std::string& out)
{
    if (stretch.lastLine < stretch.firstLine)
        return false;
    const Encoding encoding = detectEncoding(inputBeforeEnd(input));
    if (encoding != shown)
        return false;
    std::string page = pageHead(title);
    std::size_t line = 0;
    bool agrees = true;
    bool holds = false;  // a character or a line break
    const auto sink = [&](std::span<const MarkupRun> runs) {
        const std::size_t at = line++;
        if (at < stretch.firstLine)
            return true;
        if (!makesRows(runs, encoding, rowsOf(at))) {
            agrees = false;
            return false;
        }
        if (at != stretch.firstLine) {
            page += "<br>";
            holds = true;
        }
        const std::size_t from = at == stretch.firstLine ? stretch.from : 0;
        const std::size_t to = at == stretch.lastLine ? stretch.to : SIZE_MAX;
        // A character is taken when its cell starts inside the stretch; the blanks the box puts
        // in are no characters of the text.
        std::size_t cell = 0;
        for (const MarkupRun& run : runs) {
            cell += run.lead;
            std::size_t first = run.text.size(), last = first;
            for (std::size_t i = 0; i < run.text.size();) {
                const std::size_t n = std::min(characterLength(static_cast<unsigned char>(run.text[i]), encoding), run.text.size() - i);
                if (cell >= from && cell < to) {
                    first = std::min(first, i);
                    last = i + n;
                }
                cell += n + run.spaced;
                i += n;
            }
            if (first < last) {
                appendRun({run.text.substr(first, last - first), run.underlined, run.spaced, false}, encoding, page);
                holds = true;
            }
        }
        return at < stretch.lastLine;
    };
    walkMarkup(input, encoding, sink);
    // A file shorter now than the rows shown is another file.
    if (!agrees || line <= stretch.lastLine)
        return false;
    if (!holds)
        return true;
    page += kPageTail;
    out += page;
    return true;
}

}  // namespace szf::exporting
