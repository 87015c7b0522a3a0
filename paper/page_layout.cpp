#include "page_layout.h"

#include "rows/wrap_rule.h"
#include "paper/display_text.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QRawFont>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace szf::print {

namespace {

constexpr int kHeaderLines = 2;  // the header and a blank line under it
constexpr int kFooterLines = 2;  // a blank line and the footer

// Walks the wrapped lines of the rows in page order, broken by the box's own rule: onPage(index,
// start) as each page begins, then onLine(row, the piece's bytes, line on the page) for each
// line on it. The walk ends early when onPage returns false. A pair's pieces come text,
// underline, text, underline ...; a page break falls between two such couples, never between a
// text piece and the underline piece under it.
template <class OnPage, class OnLine>
void flow(const TextRows& rows, std::size_t columns, std::size_t linesPerPage, bool paired, OnPage&& onPage,
          OnLine&& onLine)
{
    columns = std::max<std::size_t>(columns, 1);
    linesPerPage = std::max<std::size_t>(linesPerPage, 1);
    const std::size_t n = rows.count();
    const Encoding encoding = rows.encoding();
    const bool utf8 = encoding == Encoding::Utf8;
    // The rows are read in order, each once, straight from the text: every row ends at its
    // LF, its CR before that left out, as the rows give them.
    const std::string& whole = rows.text();
    std::size_t next = 0;
    const auto shown = [&](std::size_t r) {
        const char* base = whole.data();
        const void* lf = std::memchr(base + next, '\n', whole.size() - next);
        const std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - base) : whole.size();
        std::size_t stop = end;
        if (stop > next && base[stop - 1] == '\r')
            --stop;
        const std::string_view row(base + next, stop - next);
        next = lf ? end + 1 : whole.size();
        return shownRowBytes(row, r, encoding);
    };
    std::size_t page = 0;
    std::size_t used = 0;
    if (!onPage(page, RowLine {}))
        return;
    const auto breakPage = [&](RowLine at) {
        used = 0;
        return onPage(++page, at);
    };
    for (std::size_t i = 0; i < n;) {
        const bool pair = paired && i + 1 < n;
        const std::string_view text = shown(i);
        const std::string_view under = pair ? shown(i + 1) : std::string_view();
        const std::size_t step = pair ? 2 : 1;
        // A pair that does not fit in what is left of the page starts the next one; one longer
        // than a page then breaks only where it must.
        if (pair && used > 0 && used + step * countPieces(text, under, columns, utf8) > linesPerPage &&
            !breakPage({i, 0}))
            return;
        PieceWalker walk(text, under, columns, utf8);
        while (walk.next()) {
            if (used > 0 && used + step > linesPerPage && !breakPage({i, walk.index()}))
                return;
            const Piece& top = walk.text();
            onLine(i, text.substr(top.begin, top.end - top.begin), used++);
            if (pair) {
                const Piece& below = walk.under();
                onLine(i + 1, under.substr(below.begin, below.end - below.begin), used++);
            }
        }
        i += step;
    }
}

// Whether every character of a line can be drawn as one run of the font and still land in its
// cell: each is in the font itself (no fallback font of another pitch), and none is a control
// character or a mark that would combine with its neighbour.
class RunCheck {
public:
    explicit RunCheck(const QRawFont& font) : raw_(font), known_(0x10000, 0) {}

    bool drawsAsOneRun(const QString& line)
    {
        for (const QChar c : line) {
            signed char& k = known_[c.unicode()];
            if (k == 0) {
                const bool ok = c.unicode() >= 0x20 && c.unicode() != 0x7F && !c.isSurrogate() && !c.isMark() &&
                                raw_.supportsCharacter(c);
                k = ok ? 1 : -1;
            }
            if (k < 0)
                return false;
        }
        return true;
    }

private:
    QRawFont raw_;
    std::vector<signed char> known_;
};

}  // namespace

QPageLayout defaultPageLayout()
{
    const qreal m = kMarginMillimetres;
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(m, m, m, m),
                       QPageLayout::Millimeter);
}

std::vector<RowLine> paginate(const TextRows& rows, std::size_t columns, std::size_t linesPerPage, bool paired)
{
    std::vector<RowLine> pages;
    flow(
        rows, columns, linesPerPage, paired,
        [&](std::size_t, RowLine at) {
            pages.push_back(at);
            return true;
        },
        [](std::size_t, std::string_view, std::size_t) {});
    return pages;
}

PageGrid measure(QPaintDevice& device, const QFont& family)
{
    PageGrid grid;
    grid.pageWidth = device.width();
    grid.pageHeight = device.height();
    QFont font = family;
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setKerning(false);
    const auto cellOf = [&](qreal points) {
        font.setPointSizeF(points);
        return QFontMetricsF(font, &device).horizontalAdvance(QLatin1Char('M'));
    };
    qreal points = kLargestPointSize;
    qreal cell = cellOf(points);
    if (cell * kMinimumColumns > grid.pageWidth && cell > 0) {
        // Scale down to fit, then step down until rounding in the metrics agrees.
        points = std::floor(points * grid.pageWidth / (cell * kMinimumColumns) * 10) / 10;
        cell = cellOf(points);
        while (points > 1 && cell * kMinimumColumns > grid.pageWidth)
            cell = cellOf(points -= 0.1);
    }
    const QFontMetricsF metrics(font, &device);
    grid.font = font;
    grid.cellWidth = std::max<qreal>(cell, 1e-3);
    grid.lineHeight = std::max<qreal>(metrics.lineSpacing(), 1e-3);
    grid.ascent = metrics.ascent();
    grid.columns = std::max(1, static_cast<int>(std::floor(grid.pageWidth / grid.cellWidth + 1e-9)));
    const int lines = static_cast<int>(std::floor(grid.pageHeight / grid.lineHeight + 1e-9));
    grid.linesPerPage = std::max(1, lines - kHeaderLines - kFooterLines);
    return grid;
}

void walkPages(const TextRows& rows, std::size_t columns, std::size_t linesPerPage, bool paired,
               const PageBegins& onPage, const PageLine& onLine)
{
    flow(
        rows, columns, linesPerPage, paired, [&](std::size_t page, RowLine) { return onPage(page); },
        [&](std::size_t, std::string_view bytes, std::size_t lineOnPage) { onLine(bytes, lineOnPage); });
}

QString headerLine(const PageGrid& grid, QPaintDevice& device, const QString& title)
{
    return QFontMetricsF(grid.font, &device).elidedText(title, Qt::ElideMiddle, grid.pageWidth);
}

QString footerLine(std::size_t page, std::size_t pages)
{
    return QString::number(page + 1) + QStringLiteral(" / ") + QString::number(pages);
}

qreal footerLeft(const PageGrid& grid, const QFontMetricsF& metrics, const QString& footer)
{
    const qreal x = (grid.pageWidth - metrics.horizontalAdvance(footer)) / 2;
    return std::max<qreal>(0, x);
}

qreal headerBaseline(const PageGrid& grid)
{
    return grid.ascent;
}

qreal bodyBaseline(const PageGrid& grid, std::size_t lineOnPage)
{
    return (kHeaderLines + static_cast<qreal>(lineOnPage)) * grid.lineHeight + grid.ascent;
}

qreal footerBaseline(const PageGrid& grid)
{
    return grid.pageHeight - grid.lineHeight + grid.ascent;
}

qreal glyphStep(const PageGrid& grid, QPaintDevice& device)
{
    // Qt's PDF writer spells out each glyph's step from the one before; a whole number of device
    // pixels is fewer digits to format and write. Taken only where the line's last cell moves
    // by less than a fiftieth of a millimetre.
    qreal step = grid.cellWidth;
    if (std::abs(std::round(step) - step) * grid.columns <= device.logicalDpiX() * 0.02 / 25.4)
        step = std::round(step);
    return step;
}

Painted paint(QPagedPaintDevice& device, const Document& document, const Progress& progress)
{
    const PageGrid grid = measure(device, document.font);
    const auto columns = static_cast<std::size_t>(grid.columns);
    const auto linesPerPage = static_cast<std::size_t>(grid.linesPerPage);
    const TextRows& rows = document.rows;
    const std::size_t pages = paginate(rows, columns, linesPerPage, document.paired).size();

    const auto goOn = [&](std::size_t done) { return !progress || progress(done, pages); };
    if (!goOn(0))
        return Painted::Stopped;

    QPainter painter;
    if (!painter.begin(&device))
        return Painted::Failed;
    painter.setFont(grid.font);
    painter.setPen(Qt::black);
    const QString title = headerLine(grid, device, document.title);
    DisplayDecoder decode(rows.encoding());
    // Lines of the font's own characters go out as glyph runs placed on the grid: no shaping,
    // and every glyph exactly in its cell.
    QRawFont raw = QRawFont::fromFont(grid.font);
    raw.setPixelSize(grid.font.pointSizeF() * device.logicalDpiY() / 72.0);
    RunCheck runs(raw);
    QGlyphRun run;
    run.setRawFont(raw);
    // A page's run-drawn lines gather into one run: the writer restates the pen, the brush and
    // the font for every run it is given. The run goes out before a line drawn cell by cell and
    // before the footer, so the page's content keeps the order of its lines.
    QList<quint32> glyphs;
    QList<QPointF> positions;
    QList<quint32> lineGlyphs;
    const auto flushRun = [&] {
        if (glyphs.isEmpty())
            return;
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        painter.drawGlyphRun(QPointF(0, 0), run);
        glyphs.clear();
        positions.clear();
    };
    bool ok = true;
    bool stopped = false;
    const qreal step = glyphStep(grid, device);

    const QFontMetricsF metrics(grid.font, &device);
    const auto footer = [&](std::size_t page) {
        flushRun();
        const QString text = footerLine(page, pages);
        painter.drawText(QPointF(footerLeft(grid, metrics, text), footerBaseline(grid)), text);
    };
    const auto onPage = [&](std::size_t page) {
        if (page > 0) {
            footer(page - 1);
            if (!goOn(page)) {
                stopped = true;
                return false;
            }
            if (ok && !device.newPage())
                ok = false;
        }
        if (ok)
            painter.drawText(QPointF(0, headerBaseline(grid)), title);
        return ok;
    };

    QString glyph;
    const auto onLine = [&](std::string_view bytes, std::size_t lineOnPage) {
        if (!ok || bytes.empty())
            return;
        const QString line = decode(bytes);
        const qreal y = bodyBaseline(grid, lineOnPage);
        if (runs.drawsAsOneRun(line)) {
            int count = static_cast<int>(line.size());
            lineGlyphs.resize(count);
            if (raw.glyphIndexesForChars(line.constData(), count, lineGlyphs.data(), &count) &&
                count == line.size()) {
                // Blanks leave no ink, and the writer spends as much on one as on a letter.
                for (qsizetype i = 0; i < count; ++i)
                    if (line[i] != u' ') {
                        glyphs.append(lineGlyphs[i]);
                        positions.append(QPointF(static_cast<qreal>(i) * step, y));
                    }
                return;
            }
        }
        flushRun();
        // As the box paints it: every character in its own cell, blanks left out.
        std::size_t cell = 0;
        for (qsizetype i = 0; i < line.size(); ++cell) {
            const qsizetype units =
                line[i].isHighSurrogate() && i + 1 < line.size() && line[i + 1].isLowSurrogate() ? 2 : 1;
            if (!(units == 1 && line[i].isSpace())) {
                glyph.setUnicode(line.constData() + i, units);
                painter.drawText(QPointF(static_cast<qreal>(cell) * grid.cellWidth, y), glyph);
            }
            i += units;
        }
    };
    walkPages(rows, columns, linesPerPage, document.paired, onPage, onLine);
    if (stopped) {
        // Whoever asked to stop has dealt with the device (aborted the printer, or drops what
        // the writer wrote); the painter only lets go of it.
        painter.end();
        return Painted::Stopped;
    }
    if (ok) {
        footer(pages - 1);
        if (!goOn(pages))
            stopped = true;
    }
    const bool ended = painter.end();
    if (stopped)
        return Painted::Stopped;
    return ended && ok ? Painted::Done : Painted::Failed;
}

}  // namespace szf::print
