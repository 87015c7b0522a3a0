// How long File > Save as PDF takes on a large file, and what memory the pages take.
//
//   szf_pdf_bench [--plain] [--qt] FILE OUT.pdf
//
// Formats FILE as the window does (or loads it plain), then writes OUT.pdf through the same
// page layout and atomic writer as the window (--qt: through Qt's PDF writer, as before the
// direct writer). Prints one line of key=value figures: seconds
// to make the rows and to write the PDF, pages, the rows' bytes, the resident size once the
// rows are in memory and the peak resident size while the PDF was written (kB). The difference of
// the last two is what the PDF export itself held at its peak; the load's own peak, higher on a
// large file, is left out.
// Runs headless (QT_QPA_PLATFORM=offscreen unless set otherwise).

#include "formatter/format_file.h"
#include "paper/page_layout.h"
#include "paper/pdf_export.h"
#include "platform/encoding.h"
#include "platform/text_file.h"
#include "platform/threads.h"
#include "platform/whole_text.h"
#include "rows/text_rows.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

long statusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0)
            return std::stol(line.substr(length));
    return -1;
}

long residentKb() { return statusKb("VmRSS:"); }
long peakKb() { return statusKb("VmHWM:"); }

// The peak so far is forgotten, so the next peak is the export's own.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    bool plain = false;
    bool qt = false;
    int at = 1;
    for (; at < argc && argv[at][0] == '-' && argv[at][1] == '-'; ++at) {
        if (std::strcmp(argv[at], "--plain") == 0)
            plain = true;
        else if (std::strcmp(argv[at], "--qt") == 0)
            qt = true;
        else
            break;
    }
    if (argc - at != 2) {
        std::fprintf(stderr, "usage: %s [--plain] [--qt] FILE OUT.pdf\n", argv[0]);
        return 2;
    }
    const std::string input = argv[at];
    const std::string output = argv[at + 1];
    try {
        const auto start = std::chrono::steady_clock::now();
        szf::TextRows rows;
        if (plain) {
            std::string text = szf::loadWholeText(input);
            const szf::Encoding encoding = szf::detectEncoding(text);
            rows.setText(std::move(text), encoding);
        } else {
            std::string text;
            szf::TextFile in;
            in.open(input);
            const szf::Encoding encoding = szf::formatFile(in, [&text](std::string_view b) { text.append(b); });
            in.close();
            rows.setText(std::move(text), encoding);
        }
        const std::size_t rowCount = rows.count();
        const double rowsSeconds = since(start);
        const long rowsRss = residentKb();
        resetPeak();

        const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        const auto exportStart = std::chrono::steady_clock::now();
        // How soon the progress first hears of the job, and the longest it then goes unheard
        // from: what a progress dialog could show and how fast its Cancel would be seen.
        double firstProgress = -1;
        double longestGap = 0;
        auto lastProgress = exportStart;
        std::size_t pages = 0;
        const auto write = qt ? szf::print::exportPdfWithQt : szf::print::exportPdf;
        write(output, {rows, !plain, QStringLiteral("bench.txt"), font},
                              szf::print::defaultPageLayout(), [&](std::size_t done, std::size_t total) {
                                  const auto now = std::chrono::steady_clock::now();
                                  if (done == 0)
                                      firstProgress = since(exportStart);
                                  else
                                      longestGap = std::max(longestGap, std::chrono::duration<double>(now - lastProgress).count());
                                  lastProgress = now;
                                  pages = total;
                                  return true;
                              }, nullptr);
        const double pdfSeconds = since(exportStart);

        std::printf("writer=%s threads=%zu rows_s=%.3f pdf_s=%.3f pages=%zu first_progress_s=%.3f longest_gap_ms=%.1f rows=%zu row_bytes=%zu "
                    "rss_rows_kb=%ld peak_kb=%ld\n",
                    qt ? "qt" : "direct", qt ? std::size_t {1} : std::size_t {szf::usableCores()}, rowsSeconds, pdfSeconds, pages, firstProgress, longestGap * 1000, rowCount, rows.text().size(),
                    rowsRss, peakKb());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
