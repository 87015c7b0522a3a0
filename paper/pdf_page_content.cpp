/*
 * Writes a page's text operators in grid order, relying on the shared header to have set font,
 * start and line step.
 */
#include "paper/pdf_page_content.h"

#include "paper/pdf_objects.h"

#include <string_view>

namespace szf::print::pdf {

void putPageContent(std::string& content, const PageWork& page, const PageStyle& style, UsedCodes& used)
{
    content.clear();
    content += style.header;
    std::size_t next = 0;
    for (const Line& line : page.lines) {
        // Rows without a line still step down: after row 0, row 3 needs two T* for rows 1 and 2,
        // and its own ' operator makes the third step. The lines must come in rising order.
        for (; next < line.onPage; ++next)
            content += "T*\n";
        ++next;
        std::string_view bytes(line.bytes, line.size);
        // Blanks at the end leave no ink, and an underline row has many.
        while (!bytes.empty() && bytes.back() == ' ')
            bytes.remove_suffix(1);
        if (bytes.empty()) {
            content += "T*\n";
            continue;
        }
        content += '(';
        putLineCodes(content, bytes, style.utf8, *style.mixed, used);
        content += ")'\n";
    }
    content += "1 0 0 1 ";
    putNumber(content, page.footerX);
    content += style.footerY;
    content += '(';
    for (const char c : page.footer) {
        used.mark(static_cast<unsigned char>(c));
        content += c;
    }
    content += ")Tj\nET\n";
}

}  // namespace szf::print::pdf
