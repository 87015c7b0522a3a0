#pragma once
// What a page of the PDF draws: the header, then one string per line of the page's grid, each a
// line below the one before, then the footer. Built from the lines' bytes only, so pages can be
// built on any thread and in any order.

#include "paper/pdf_codes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace szf::print::pdf {

// What every page shares.
struct PageStyle {
    bool utf8 = false;
    MixedCodes* mixed = nullptr;
    std::string header;   // from BT to the body's first line, the body's font chosen
    std::string footerY;  // " y Tm\n"
};

struct Line {
    const char* bytes;
    std::uint32_t size;
    std::uint32_t onPage;
};

struct PageWork {
    std::vector<Line> lines;
    double footerX = 0;
    std::string footer;  // "n / m": digits, a blank and a slash, the same codes in either encoding
    std::size_t index = 0;
};

// The page's content stream, uncompressed, into `content` (which is cleared first); marks the
// codes it uses.
void putPageContent(std::string& content, const PageWork& page, const PageStyle& style, UsedCodes& used);

}  // namespace szf::print::pdf
