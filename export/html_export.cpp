#include "export/html_export.h"

#include "formatter/markup_spans.h"

#include "platform/exceptions.h"
#include "platform/posix_io.h"

#include <algorithm>
#include <array>
#include <cerrno>

namespace szf::exporting {

namespace {

constexpr std::size_t kFlushAt = 1 << 20;
constexpr std::size_t kProgressEvery = 4096;  // lines

// Bytes that need more than a copy, in either character set.
constexpr std::array<bool, 256> kCareful = [] {
    std::array<bool, 256> t {};
    for (unsigned b = 0; b < 0x20; ++b)
        t[b] = b != '\t';
    t['&'] = t['<'] = t['>'] = t[0x7F] = true;
    return t;
}();

void appendCareful(unsigned char c, bool escape, std::string& out)
{
    if (c == '&' || c == '<' || c == '>') {
        out += !escape ? std::string_view(reinterpret_cast<const char*>(&c), 1)
               : c == '&' ? std::string_view("&amp;")
               : c == '<' ? std::string_view("&lt;")
                          : std::string_view("&gt;");
        return;
    }
    // SYMBOL FOR NULL and its neighbours; DELETE has its own.
    const unsigned symbol = c == 0x7F ? 0x2421 : 0x2400 + c;
    out += static_cast<char>(0xE0 | (symbol >> 12));
    out += static_cast<char>(0x80 | ((symbol >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (symbol & 0x3F));
}

const char* spanClass(const MarkupRun& run)
{
    if (run.underlined && run.spaced)
        return "<span class=\"a r\">";
    if (run.underlined)
        return "<span class=\"a\">";
    if (run.spaced)
        return "<span class=\"r\">";
    return nullptr;
}

}  // namespace

void appendText(std::string_view text, Encoding encoding, bool escape, std::string& out)
{
    const bool utf8 = encoding == Encoding::Utf8;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const auto* q = p;
        while (q < end && !kCareful[*q] && (utf8 || *q < 0x80))
            ++q;
        out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p));
        if (q == end)
            break;
        if (kCareful[*q]) {
            appendCareful(*q, escape, out);
            p = q + 1;
        } else {
            const auto* r = q;
            while (r < end && *r >= 0x80)
                ++r;
            appendWindows1250AsUtf8(std::string_view(reinterpret_cast<const char*>(q), static_cast<std::size_t>(r - q)), out);
            p = r;
        }
    }
}

void appendPageText(std::string_view text, Encoding encoding, std::string& out)
{
    appendText(text, encoding, true, out);
}

void appendShownText(std::string_view text, Encoding encoding, std::string& out)
{
    appendText(text, encoding, false, out);
}

std::string readAll(int fd, const std::string& name)
{
    std::string text;
    std::size_t used = 0;
    for (;;) {
        if (text.size() - used < (1 << 16))
            text.resize(std::max<std::size_t>(text.size() * 2, 1 << 20));
        const ssize_t got = posix::readSome(fd, text.data() + used, text.size() - used);
        if (got < 0)
            throw EInOutError(ioCodeFromErrno(errno, name));
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    text.resize(used);
    return text;
}

bool writeHtml(std::string_view input, bool plain, std::string_view title, const ByteSink& out,
               const LineProgress& progress)
{
    std::string page;
    page.reserve(kFlushAt + (1 << 16));
    page += "<!DOCTYPE html>\n<html lang=\"hu\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"generator\" content=\"Szövegformázó\">\n<title>";
    // The title is the file's name: UTF-8 where it is that, else read as the files are.
    appendPageText(title, detectEncoding(title) == Encoding::Utf8 ? Encoding::Utf8 : Encoding::Windows1250, page);
    // A spaced letter is followed by one cell's room, as in the box; the font is the box's kind.
    page += "</title>\n<style>\n"
            "body { margin: 2em; }\n"
            ".szoveg { white-space: pre-wrap; font-family: monospace; }\n"
            ".a { text-decoration: underline; }\n"
            ".r { letter-spacing: 0.6em; }\n"
            "</style>\n</head>\n<body>\n<div class=\"szoveg\">";
    const std::size_t total = progress ? countMarkupLines(input, plain) : 0;
    if (progress && !progress(0, total))
        return false;
    Encoding encoding = Encoding::Windows1250;
    std::size_t done = 0;
    const auto line = [&](std::span<const MarkupRun> runs) {
        if (done != 0)
            page += '\n';
        for (const MarkupRun& run : runs) {
            if (run.text.empty())
                continue;
            const char* open = spanClass(run);
            if (open)
                page += open;
            appendPageText(run.text, encoding, page);
            if (open)
                page += "</span>";
        }
        if (page.size() >= kFlushAt) {
            out(page);
            page.clear();
        }
        ++done;
        return !progress || done % kProgressEvery != 0 || progress(done, total);
    };
    // The walk tells the character set only at its end; it is the same detection up front.
    const std::string_view read = plain ? input : inputBeforeEnd(input);
    encoding = detectEncoding(read);
    const MarkupWalk walked = plain ? walkPlain(input, line) : walkMarkup(input, line);
    if (walked.stopped)
        return false;
    page += "</div>\n</body>\n</html>\n";
    out(page);
    return !progress || progress(total, total);
}

}  // namespace szf::exporting
