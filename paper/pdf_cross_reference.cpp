#include "paper/pdf_cross_reference.h"

#include <cstring>

namespace szf::print::pdf {

void finishFile(ObjectWriter& file)
{
    // Numbers not used in this file are free in the table.
    const std::vector<std::uint64_t>& offsets = file.offsets();
    const std::uint64_t xref = file.position();
    std::string s = "xref\n0 ";
    putInteger(s, offsets.size());
    s += "\n0000000000 65535 f \n";
    file.put(s);
    for (std::size_t i = 1; i < offsets.size(); ++i) {
        // Ten digits, then the generation and whether the number is in use: 20 bytes each.
        char entry[21] = "0000000000 00000 n \n";
        if (offsets[i] == 0) {
            std::memcpy(entry + 11, "00001 f", 7);
        } else {
            std::uint64_t v = offsets[i];
            for (int d = 9; d >= 0 && v; --d, v /= 10)
                entry[d] = static_cast<char>('0' + v % 10);
        }
        file.put(std::string_view(entry, 20));
    }
    s = "trailer\n<</Size ";
    putInteger(s, offsets.size());
    s += "/Root ";
    putInteger(s, kCatalog);
    s += " 0 R/Info ";
    putInteger(s, kInfo);
    s += " 0 R>>\nstartxref\n";
    putInteger(s, xref);
    s += "\n%%EOF\n";
    file.put(s);
    file.flush();
}

}  // namespace szf::print::pdf
