#pragma once
// The printed page: how the text box's rows fall onto pages and how a page is painted. Both the
// PDF export and the printer use it; it knows nothing of windows.
//
// A page is a grid of fixed-pitch cells inside margins of 2 cm: a header line with the file's
// name, the body, and a footer "n / m". Rows wrap at the grid's width by the box's own rule. In
// the formatted view rows come in pairs, shown piece under piece as in the box, and a page
// break never falls inside a pair (unless the pair is longer than a whole page), nor ever
// between a text piece and the underline piece under it.

#include "rows/text_rows.h"
#include "rows/wrap_rule.h"

#include <QFont>
#include <QPageLayout>
#include <QString>
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

class QFontMetricsF;
class QPagedPaintDevice;
class QPaintDevice;

namespace szf::print {

inline constexpr int kMinimumColumns = 80;
inline constexpr qreal kLargestPointSize = 10.0;
inline constexpr qreal kMarginMillimetres = 20.0;

// A4 upright with the page's margins.
QPageLayout defaultPageLayout();

// The pages of these rows at `columns` characters and `linesPerPage` lines a page, each given by
// the row and the piece of it it starts with. `paired`: the rows are text rows each followed by its underline row. There
// is always at least one page, so that an empty box prints an empty page.
std::vector<RowLine> paginate(const TextRows& rows, std::size_t columns, std::size_t linesPerPage, bool paired);

// The cell grid of one page of a device, in the device's pixels.
struct PageGrid {
    QFont font;             // the fixed-pitch font at the size that gives the columns
    qreal cellWidth = 1;
    qreal lineHeight = 1;
    qreal ascent = 0;
    int columns = 1;
    int linesPerPage = 1;   // body lines, between the header and the footer
    qreal pageWidth = 0;    // the area inside the margins
    qreal pageHeight = 0;
};

// Measures the grid of `family`'s font on the device: the largest size up to
// kLargestPointSize that still gives kMinimumColumns columns between the margins.
PageGrid measure(QPaintDevice& device, const QFont& family);

// What is printed.
struct Document {
    const TextRows& rows;
    bool paired = false;
    QString title;  // the header line
    QFont font;     // family of the box's font; its size is chosen per page
};

// Told how many pages are painted, of how many: with none before the first page, then after
// every page. Returns false to stop painting there.
using Progress = std::function<bool(std::size_t done, std::size_t pages)>;

enum class Painted {
    Done,
    Failed,   // painting could not begin, or the device refused a new page
    Stopped,  // the progress asked to stop; the device holds part of the pages
};

// Paints every page onto a device that is not painted on yet (a PDF writer or a printer).
Painted paint(QPagedPaintDevice& device, const Document& document, const Progress& progress = {});

// The pages' lines as bytes, in page order: onPage(index) as each page begins (false ends the
// walk there), then onLine(bytes, line on the page) for every line on it, an empty line too.
// The bytes are part of a row as shown (no byte-order mark), cut where the grid wraps it.
using PageBegins = std::function<bool(std::size_t page)>;
using PageLine = std::function<void(std::string_view bytes, std::size_t lineOnPage)>;
void walkPages(const TextRows& rows, std::size_t columns, std::size_t linesPerPage, bool paired,
               const PageBegins& onPage, const PageLine& onLine);

// The header as painted: the title, shortened in its middle to the page's width.
QString headerLine(const PageGrid& grid, QPaintDevice& device, const QString& title);
// The footer of page `page` (from 0) of `pages`.
QString footerLine(std::size_t page, std::size_t pages);
// Where the footer starts on the line, in device pixels.
qreal footerLeft(const PageGrid& grid, const QFontMetricsF& metrics, const QString& footer);
// Baselines, in device pixels from the top of the area inside the margins.
qreal headerBaseline(const PageGrid& grid);
qreal bodyBaseline(const PageGrid& grid, std::size_t lineOnPage);
qreal footerBaseline(const PageGrid& grid);
// The step from one glyph of a line to the next, in device pixels: the cell, or a whole number
// of pixels where that is as good to the eye.
qreal glyphStep(const PageGrid& grid, QPaintDevice& device);

}  // namespace szf::print
