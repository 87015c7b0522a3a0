/*
 * Spells numbers and text for the PDF's objects; the numbers go through std::to_chars, so the
 * decimal sign is a point in any locale.
 */
#include "paper/pdf_objects.h"

#include <charconv>

namespace szf::print::pdf {

void putNumber(std::string& s, double v)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    // Trailing zeros say nothing.
    while (text.ends_with('0'))
        text.remove_suffix(1);
    // 3.0000 has become "3." by now, while 12.5000 is already 12.5.
    if (text.ends_with('.'))
        text.remove_suffix(1);
    // A tiny negative value such as -0.00001 rounds to -0.0000 and is trimmed to this.
    if (text == "-0")
        text = "0";
    s += text;
}

void putInteger(std::string& s, std::uint64_t v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

std::string textString(const QString& text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string s = "<FEFF";
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        for (int shift = 12; shift >= 0; shift -= 4)
            s += kHex[(u >> shift) & 0xF];
    }
    s += '>';
    return s;
}

}  // namespace szf::print::pdf
