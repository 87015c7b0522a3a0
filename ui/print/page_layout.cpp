#include "page_layout.h"

#include "rows/wrap_rule.h"
#include "ui/display_text.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QRawFont>

#include <algorithm>
#include <cmath>

namespace szf::print {

namespace {

constexpr int kHeaderLines = 2;  // the header and a blank line under it
constexpr int kFooterLines = 2;  // a blank line and the footer

// Walks the wrapped lines of the rows in page order: onPage(index, start) as each page begins,
// then onLine(row, line of the row, line on the page) for each line on it. The walk ends early
// when onPage returns false.
template <class OnPage, class OnLine>
void flow(const TextRows& rows, std::size_t columns, std::size_t linesPerPage, bool paired, OnPage&& onPage,
          OnLine&& onLine)
{
    columns = std::max<std::size_t>(columns, 1);
    linesPerPage = std::max<std::size_t>(linesPerPage, 1);
    const std::size_t n = rows.count();
    const Encoding encoding = rows.encoding();
    const auto linesOf = [&](std::size_t r) {
        return wrappedLines(rowCharacters(shownRowBytes(rows.row(r), r, encoding), encoding), columns);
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
        const std::size_t count = paired && i + 1 < n ? 2 : 1;
        const std::size_t lines[2] = {linesOf(i), count == 2 ? linesOf(i + 1) : 0};
        // A pair that does not fit in what is left of the page starts the next one; one longer
        // than a page then breaks only where it must.
        if (paired && used > 0 && used + lines[0] + lines[1] > linesPerPage && !breakPage({i, 0}))
            return;
        for (std::size_t k = 0; k < count; ++k)
            for (std::size_t line = 0; line < lines[k]; ++line) {
                if (used == linesPerPage && !breakPage({i + k, line}))
                    return;
                onLine(i + k, line, used++);
            }
        i += count;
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
        [](std::size_t, std::size_t, std::size_t) {});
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
    const QFontMetricsF metrics(grid.font, &device);
    const QString title = metrics.elidedText(document.title, Qt::ElideMiddle, grid.pageWidth);
    const QString total = QString::number(pages);
    const bool utf8 = rows.encoding() == Encoding::Utf8;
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
    // The PDF writer spells out each glyph's step from the one before; a whole number of device
    // pixels is fewer digits to format and write. Taken only where the line's last cell moves
    // by less than a fiftieth of a millimetre.
    qreal step = grid.cellWidth;
    if (std::abs(std::round(step) - step) * grid.columns <= device.logicalDpiX() * 0.02 / 25.4)
        step = std::round(step);

    const auto footer = [&](std::size_t page) {
        flushRun();
        const QString text = QString::number(page + 1) + QStringLiteral(" / ") + total;
        const qreal x = (grid.pageWidth - metrics.horizontalAdvance(text)) / 2;
        painter.drawText(QPointF(std::max<qreal>(0, x), grid.pageHeight - grid.lineHeight + grid.ascent), text);
    };
    const auto onPage = [&](std::size_t page, RowLine) {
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
            painter.drawText(QPointF(0, grid.ascent), title);
        return ok;
    };

    // The rows are met in order and each row's lines from its first, so one cursor per row
    // finds every line's bytes without walking the row again.
    std::size_t cursorRow = static_cast<std::size_t>(-1);
    std::size_t cursorByte = 0;
    QString glyph;
    const auto onLine = [&](std::size_t row, std::size_t, std::size_t lineOnPage) {
        const std::string_view bytes = shownRowBytes(rows.row(row), row, rows.encoding());
        if (row != cursorRow) {
            cursorRow = row;
            cursorByte = 0;
        }
        const std::size_t begin = cursorByte;
        std::size_t end = begin;
        if (!utf8) {
            end = std::min(bytes.size(), begin + columns);
        } else {
            for (std::size_t c = 0; c < columns && end < bytes.size(); ++c) {
                ++end;
                while (end < bytes.size() && isUtf8Continuation(bytes[end]))
                    ++end;
            }
        }
        cursorByte = end;
        if (!ok || end == begin)
            return;
        const QString line = decode(bytes.substr(begin, end - begin));
        const qreal y = (kHeaderLines + static_cast<qreal>(lineOnPage)) * grid.lineHeight + grid.ascent;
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
    flow(rows, columns, linesPerPage, document.paired, onPage, onLine);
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
