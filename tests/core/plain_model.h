#pragma once
// The markup rules written out the obvious way, a character at a time: the model the fast
// formatter is held to, by the tests and the fuzzer alike.

#include "formatter/markup_formatter.h"
#include "plain_utf8.h"
#include "platform/encoding.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace szf::test {

// The formatter's output for `data` read in `enc`, byte for byte.
inline std::string referenceFormat(std::string_view data, Encoding enc)
{
    std::string_view in = inputBeforeEnd(data);
    const bool utf8 = enc == Encoding::Utf8;
    std::string out;
    if (utf8 && in.starts_with(kUtf8Bom)) {
        in.remove_prefix(kUtf8Bom.size());
        if (!in.empty())
            out += kUtf8Bom;
    }
    bool spaced = false;
    std::size_t i = 0;
    while (i < in.size()) {
        std::string row;
        std::size_t length = 0;  // characters in row
        std::vector<std::size_t> marks;
        char previous = 0;
        while (i < in.size() && in[i] != '\r' && in[i] != '\n') {
            std::size_t n = 1;
            if (utf8)
                while (i + n < in.size() && (static_cast<unsigned char>(in[i + n]) & 0xC0) == 0x80)
                    ++n;
            const std::string_view ch = in.substr(i, n);
            i += n;
            const char c = n == 1 ? ch[0] : 0;
            if (c == '#') {
                spaced = !spaced;
                if (previous == '#') {
                    row += '#';
                    ++length;
                }
            } else if (c == '$') {
                if (previous == '$') {
                    if (!marks.empty())
                        marks.pop_back();
                    row += '$';
                    ++length;
                } else {
                    marks.push_back(length);
                }
            } else {
                row += ch;
                ++length;
            }
            if (spaced) {
                row += ' ';
                ++length;
            }
            previous = c;
        }
        if (i < in.size())
            i += in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n' ? 2 : 1;
        std::string under;
        for (std::size_t k = 0; k < marks.size(); k += 2) {
            const std::size_t from = marks[k];
            const std::size_t to = k + 1 < marks.size() ? marks[k + 1] : length;
            if (to > from) {
                under.append(from - under.size(), ' ');
                under.append(to - from, '-');
            }
        }
        out += row + "\r\n" + under + "\r\n";
    }
    return out;
}

// The same with the character set told as a file's is: UTF-8 when the bytes before the end
// mark are valid UTF-8, Windows-1250 otherwise.
inline std::string referenceFormat(std::string_view data)
{
    return referenceFormat(data, plainlyValidUtf8(inputBeforeEnd(data)) ? Encoding::Utf8 : Encoding::Windows1250);
}

// The plain view of `in`: every line, however it ended (CR LF, CR or LF), ended by CR LF.
inline std::string referencePlain(std::string_view in)
{
    std::string out;
    for (std::size_t i = 0; i < in.size();) {
        const std::size_t end = std::min(in.find_first_of("\r\n", i), in.size());
        out.append(in.substr(i, end - i));
        out += "\r\n";
        i = end;
        if (i < in.size())
            i += in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n' ? 2 : 1;
    }
    return out;
}

}  // namespace szf::test
