#include "formatter/source_column.h"

namespace szf {

TracedRow traceRow(std::string_view line, Encoding encoding, bool spaced)
{
    TracedRow traced;
    const bool utf8 = encoding == Encoding::Utf8;
    int previous = -1;
    const auto cell = [&](std::string_view bytes) {
        traced.row.append(bytes);
        traced.sources.push_back(traced.characters);
    };
    for (std::size_t at = 0; at < line.size(); ++traced.characters) {
        std::size_t end = at + 1;
        if (utf8)
            while (end < line.size() && isUtf8Continuation(line[end]))
                ++end;
        const std::string_view character = line.substr(at, end - at);
        at = end;
        // Every "#" switches the spacing, a doubled one also shows; a "$" marks, and shows only
        // doubled. Whatever is spaced after a character gets a blank behind it, also a marker.
        const int c = character.size() == 1 ? static_cast<unsigned char>(character[0]) : 0;
        if (c == '#') {
            spaced = !spaced;
            if (previous == '#')
                cell(character);
        } else if (c == '$') {
            if (previous == '$')
                cell(character);
        } else {
            cell(character);
        }
        if (spaced)
            cell(" ");
        previous = c;
    }
    return traced;
}

}  // namespace szf
