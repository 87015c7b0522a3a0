/*
 * Writes the whole PDF in one pass: it measures the grid, prepares what all pages share, sends
 * pages in batches to the helper threads and writes the finished batches in page order. The codes
 * each batch used are collected on the way, and the fonts are cut and written after the last page.
 * Page contents can refer to the fonts earlier because the object numbers are fixed. A false from
 * the progress callback ends the work between pages.
 */
#include "paper/pdf_writer.h"

#include "paper/font_subset.h"
#include "paper/pdf_codes.h"
#include "paper/pdf_cross_reference.h"
#include "paper/pdf_font.h"
#include "paper/pdf_objects.h"
#include "paper/pdf_page_builders.h"
#include "paper/pdf_page_content.h"

#include "platform/threads.h"

#include <QBuffer>
#include <QDateTime>
#include <QFontMetricsF>
#include <QPdfWriter>
#include <QRawFont>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace szf::print {

using namespace pdf;

Written writePdf(AtomicFileWriter& out, const Document& document, const QPageLayout& layout, int resolution,
                 const QString& creator, const Progress& progress)
{
    // The grid comes from the same device paint() would paint on, so the pages are the same.
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QPdfWriter device(&sink);
    // Resolution and layout are set before measure(), which takes the grid from this device. If
    // the layout is refused the default one applies, so the page's size is read back from the
    // device further down and not from the argument.
    device.setResolution(resolution);
    if (!device.setPageLayout(layout))
        device.setPageLayout(defaultPageLayout());
    const PageGrid grid = measure(device, document.font);
    FontProgram font(QRawFont::fromFont(grid.font));
    // Decided before anything goes to the output.
    if (!font.valid())
        return Written::Unsuitable;

    const TextRows& rows = document.rows;
    const auto columns = static_cast<std::size_t>(grid.columns);
    const auto linesPerPage = static_cast<std::size_t>(grid.linesPerPage);
    // The total is needed before the first page is built, as every footer and every progress call
    // states it.
    const std::size_t pages = paginate(rows, columns, linesPerPage, document.paired).size();
    const auto goOn = [&](std::size_t done) { return !progress || progress(done, pages); };
    if (!goOn(0))
        return Written::Stopped;

    // Device pixels to points: the area inside the margins starts at the margins' corner and
    // the page's y runs upwards.
    const QPageLayout used = device.pageLayout();
    const QRect full = used.fullRectPoints();
    const QRect paper = used.paintRectPoints();
    const double toPoints = 72.0 / resolution;
    const double left = paper.left();
    const double top = full.height() - paper.top();
    // At 300 dots per inch a baseline 100 pixels down is 24 points down; with the area's top edge
    // at 792 points the text sits at y = 768.
    const auto yOf = [&](qreal baseline) { return top - baseline * toPoints; };
    const auto placed = [&](double x, double y) {
        std::string m = "1 0 0 1 ";
        putNumber(m, x);
        m += ' ';
        putNumber(m, y);
        m += " Tm\n";
        return m;
    };

    MixedCodes mixed;
    PageStyle style;
    style.utf8 = rows.encoding() == Encoding::Utf8;
    style.mixed = &mixed;
    // The header is in the mixed codes whatever the text's encoding: a file's name may hold
    // any character.
    const bool twoFonts = !style.utf8;
    UsedCodes headerCodes;
    std::string size;
    putNumber(size, grid.font.pointSizeF());
    style.header = "BT\n/" + std::string(twoFonts ? "F2 " : "F1 ") + size + " Tf\n" +
                   placed(left, yOf(headerBaseline(grid))) + '(';
    // The header is encoded once and pasted into every page, so its codes are gathered here and
    // not by the batches.
    for (const char32_t c : headerLine(grid, device, document.title).toUcs4())
        mixed.put(style.header, c, headerCodes);
    style.header += ")Tj\n";
    if (twoFonts)
        style.header += "/F1 " + size + " Tf\n";
    // Each line steps down first, so the matrix starts a line above the first.
    style.header += placed(left, yOf(bodyBaseline(grid, 0) - grid.lineHeight));
    // This step is what the T* and ' operators of the page content move by.
    putNumber(style.header, grid.lineHeight * toPoints);
    style.header += " TL\n";
    style.footerY = ' ';
    putNumber(style.footerY, yOf(footerBaseline(grid)));
    style.footerY += " Tm\n";

    ObjectWriter file(out);
    // The bytes above 0x7F in the second line mark the file as binary for programs that would
    // treat it as text.
    file.put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");

    UsedCodes bodyCodes;
    std::deque<std::unique_ptr<Batch>> inFlight;
    std::size_t written = 0;
    bool stopped = false;
    const std::size_t workers = usableCores();
    const std::size_t window = workers * kBatchesPerThread;
    // Declared after the batches it works on, so it stops before they go.
    PageBuilders builders(workers, style);

    // Taking the oldest batch keeps the pages in order whichever helper finishes first. bodyCodes
    // is touched on this thread alone and needs no lock. A failure is thrown only after wait() has
    // returned, when no helper uses the batch any more.
    const auto writeOldest = [&] {
        std::unique_ptr<Batch> batch = std::move(inFlight.front());
        inFlight.pop_front();
        builders.wait(batch.get());
        if (batch->failure)
            std::rethrow_exception(batch->failure);
        bodyCodes.add(batch->used);
        for (std::size_t i = 0; i < batch->pages.size(); ++i) {
            const std::size_t page = batch->pages[i].index;
            file.stream(contentObject(page), batch->streams[i]);
            file.beginObject(pageObject(page));
            std::string& b = file.buffer();
            b += "<</Type/Page/Parent 2 0 R/Resources 3 0 R/Contents ";
            putInteger(b, contentObject(page));
            b += " 0 R>>";
            file.endObject();
            // Frees each page's content as soon as it is written, not when the whole batch goes.
            batch->streams[i] = std::string();
            if (!goOn(++written))
                return false;
        }
        return true;
    };

    std::unique_ptr<Batch> filling = std::make_unique<Batch>();
    const auto submit = [&] {
        if (filling->pages.empty())
            return true;
        builders.submit(filling.get());
        inFlight.push_back(std::move(filling));
        filling = std::make_unique<Batch>();
        // Bounds the memory in use: with 8 workers the window is 24, so handing over the 24th
        // batch waits for the first one and writes it.
        return inFlight.size() < window || writeOldest();
    };
    const QFontMetricsF metrics(grid.font, &device);
    // One slot for each footer length, -1 until measured: "1 / 10" and "9 / 10" share a slot, "10
    // / 10" uses the next.
    std::array<double, 64> footerX;
    footerX.fill(-1);
    const auto onPage = [&](std::size_t page) {
        // Checked before a page is added, so a page is never split and a batch may pass
        // kBatchBytes by its last page. The flag is set as well, because the code after the walk
        // looks at it.
        if ((filling->bytes >= kBatchBytes || filling->pages.size() == kBatchMostPages) && !submit()) {
            stopped = true;
            return false;
        }
        PageWork& work = filling->pages.emplace_back();
        work.index = page;
        work.lines.reserve(linesPerPage);
        const QString footer = footerLine(page, pages);
        work.footer = footer.toStdString();
        // Of a fixed-pitch font, footers of as many characters are as wide.
        auto& x = footerX[static_cast<std::size_t>(std::min<qsizetype>(footer.size(), 63))];
        if (x < 0)
            x = left + footerLeft(grid, metrics, footer) * toPoints;
        work.footerX = x;
        return true;
    };
    const auto onLine = [&](std::string_view bytes, std::size_t lineOnPage) {
        // The 4 stands for the brackets, the ' operator and the line end that putPageContent()
        // puts around a line.
        filling->bytes += bytes.size() + 4;
        // The line keeps a pointer and no copy, so the bytes must stay in place until the batch is
        // built.
        filling->pages.back().lines.push_back(
            {bytes.data(), static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint32_t>(lineOnPage)});
    };
    walkPages(rows, columns, linesPerPage, document.paired, onPage, onLine);
    // The last batch is rarely full and is handed over here; the loop below then writes what is
    // still in flight.
    if (!stopped && !submit())
        stopped = true;
    while (!stopped && !inFlight.empty())
        if (!writeOldest())
            stopped = true;
    if (stopped)
        return Written::Stopped;

    // The fonts, now that every page has said which codes it uses.
    const FontObjects fonts(font, bodyCodes, !style.utf8, headerCodes, twoFonts, mixed);

    std::string s;
    file.object(kCatalog, "<</Type/Catalog/Pages 2 0 R>>");
    // Every page is alike: the size and the resources are given once, in the page tree.
    file.beginObject(kPageTree);
    s = "<</Type/Pages/MediaBox[0 0 ";
    putInteger(s, static_cast<std::uint64_t>(full.width()));
    s += ' ';
    putInteger(s, static_cast<std::uint64_t>(full.height()));
    s += "]/Count ";
    putInteger(s, pages);
    s += "/Kids[";
    file.put(s);
    // Each page is put on its own, so a long list passes through the writer's buffer in pieces.
    // Page 0 is object 16 and page 1 object 18, their contents being 15 and 17.
    for (std::size_t p = 0; p < pages; ++p) {
        s.clear();
        putInteger(s, pageObject(p));
        s += " 0 R ";
        file.put(s);
    }
    file.put("]>>");
    file.endObject();
    // 4 and 12 are kFont and kHeaderFont. With one font both names lead to it.
    file.object(kResources, twoFonts ? "<</Font<</F1 4 0 R/F2 12 0 R>>>>" : "<</Font<</F1 4 0 R/F2 4 0 R>>>>");

    // Every code advances one glyph step, whatever the glyph's own width.
    const double step = glyphStep(grid, device);
    // Pixels to points, then to thousandths of the font size: a step of 60 pixels at 600 dots per
    // inch is 7.2 points, which in a 12 point font makes 600.
    fonts.write(file, step * 72.0 / (grid.font.pointSizeF() * resolution) * 1000.0);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    file.object(kInfo, "<</Title" + textString(document.title) + "/Creator" + textString(creator) +
                           "/CreationDate(D:" + now.toString(QStringLiteral("yyyyMMddHHmmss")).toStdString() +
                           "Z)>>");
    finishFile(file);
    return Written::Done;
}

}  // namespace szf::print
