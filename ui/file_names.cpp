/*
 * Carries file names between raw bytes and QString without losing any byte. Going in, a strict
 * UTF-8 check cuts the bytes into valid characters and strays, and each stray becomes one lone low
 * surrogate. Going out, those surrogates turn back into bytes and the text between them is encoded
 * as UTF-8.
 */
#include "ui/file_names.h"

namespace szf {

namespace {

// The length of the valid UTF-8 character at `p` (0 when there is none), as the strict rules
// have it: no overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t validCharacter(std::string_view s, std::size_t p)
{
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // `p` must lie inside `s`: this byte is read before any length is checked.
    const unsigned char c = b(p);
    const std::size_t left = s.size() - p;
    const auto cont = [&](std::size_t i) { return (b(i) & 0xC0) == 0x80; };
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        return left >= 2 && cont(p + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || !cont(p + 1) || !cont(p + 2))
            return 0;
        if ((c == 0xE0 && b(p + 1) < 0xA0) || (c == 0xED && b(p + 1) >= 0xA0))
            return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || !cont(p + 1) || !cont(p + 2) || !cont(p + 3))
            return 0;
        if ((c == 0xF0 && b(p + 1) < 0x90) || (c == 0xF4 && b(p + 1) >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

}  // namespace

QString nameFromBytes(std::string_view bytes)
{
    QString name;
    name.reserve(static_cast<qsizetype>(bytes.size()));
    for (std::size_t p = 0; p < bytes.size();) {
        const std::size_t n = validCharacter(bytes, p);
        if (n == 0) {
            // ASCII passes the check, so a stray byte is 0x80 or more and stays within
            // U+DC80..U+DCFF: 0xE9 becomes U+DCE9.
            name += QChar(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[p])));
            ++p;
        } else {
            name += QString::fromUtf8(bytes.data() + p, static_cast<qsizetype>(n));
            p += n;
        }
    }
    return name;
}

std::string bytesFromName(const QString& name)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(name.size()));
    const char16_t* u = reinterpret_cast<const char16_t*>(name.utf16());
    const qsizetype size = name.size();
    qsizetype run = 0;  // start of the ordinary text not yet converted
    const auto flush = [&](qsizetype to) {
        if (to > run)
            bytes += name.mid(run, to - run).toUtf8().toStdString();
    };
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = u[i];
        // A low surrogate after a high one is half of a real character: U+1F480 is D83D DC80, and
        // its DC80 must go out as UTF-8, not as the byte 0x80.
        const bool paired = i > 0 && u[i - 1] >= 0xD800 && u[i - 1] <= 0xDBFF;
        if (c >= 0xDC80 && c <= 0xDCFF && !paired) {
            flush(i);
            bytes += static_cast<char>(c - 0xDC00);
            run = i + 1;
        }
    }
    flush(size);
    return bytes;
}

}  // namespace szf
