// The printed page without a window: how rows fall onto pages, and the PDF it writes, read
// back with poppler's pdftotext as a reader of the file would see it.

#include "formatter/markup_formatter.h"
#include "paper/display_text.h"
#include "paper/font_subset.h"
#include "paper/page_layout.h"
#include "paper/pdf_export.h"
#include "platform/encoding.h"
#include "platform/exceptions.h"
#include "platform/threads.h"
#include "rows/text_rows.h"
#include "rows/wrap_index.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QPainterPath>
#include <QProcess>
#include <QRawFont>
#include <QTemporaryDir>
#include <QtTest>

#include <string>
#include <string_view>
#include <vector>

namespace {

using szf::Encoding;
using LinePlace = szf::RowLine;
using Places = std::vector<LinePlace>;

szf::TextRows rowsOf(const std::string& wholeText, Encoding encoding = Encoding::Windows1250)
{
    szf::TextRows rows;
    rows.setText(wholeText, encoding);
    return rows;
}

std::string formatted(const std::string& input, Encoding encoding)
{
    szf::MarkupFormatter formatter(encoding);
    std::string out;
    formatter.feed(input, out);
    formatter.finish(out);
    return out;
}

QFont boxFont()
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

// The grid exportPdf lays its pages out on.
szf::print::PageGrid pdfGrid()
{
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&sink);
    pdf.setPageLayout(szf::print::defaultPageLayout());
    return szf::print::measure(pdf, boxFont());
}

// The rows as the box would show them on a grid `columns` wide: each row cut every `columns`
// characters, an empty row one empty line, a byte-order mark that starts a UTF-8 text left out.
// The lines the box shows of these rows at that width, by its own wrap index.
QStringList boxLines(const szf::WrapIndex& wrap, Encoding encoding)
{
    QStringList out;
    for (std::size_t line = 0; line < wrap.lineCount(); ++line) {
        const szf::RowLine place = wrap.placeOfLine(line);
        const szf::WrapIndex::Span span = wrap.piece(place);
        out << szf::decodeForDisplay(wrap.rowBytes(place.row).substr(span.beginByte, span.endByte - span.beginByte),
                                     encoding);
    }
    return out;
}

QString rightTrimmed(QString s)
{
    while (!s.isEmpty() && s.back().isSpace())
        s.chop(1);
    return s;
}

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// One page of `pdftotext -layout`: its lines, right-trimmed.
using Page = QStringList;

QList<Page> pdfPages(const QString& pdf, qreal cellPoints)
{
    // The cell's width tells the reader where the columns are, as it would for any fixed-pitch
    // text; left to guess from gaps, it merges a run of blanks now and then.
    const QString text = run(QStringLiteral(SZF_PDFTOTEXT),
                             {QStringLiteral("-layout"), QStringLiteral("-fixed"), QString::number(cellPoints),
                              QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    QStringList pages = text.split(u'\f');
    if (!pages.isEmpty() && pages.back().trimmed().isEmpty())
        pages.removeLast();  // after the last page's form feed
    QList<Page> out;
    for (const QString& page : pages) {
        Page lines;
        for (const QString& line : page.split(u'\n'))
            lines << rightTrimmed(line);
        while (!lines.isEmpty() && lines.back().isEmpty())
            lines.removeLast();
        out << lines;
    }
    return out;
}

QString pdfInfo(const QString& pdf, const QString& field)
{
    const QString info = run(QStringLiteral(SZF_PDFINFO), {pdf});
    for (const QString& line : info.split(u'\n'))
        if (line.startsWith(field + u':'))
            return line.mid(field.size() + 1).trimmed();
    return QStringLiteral("<no %1 in %2>").arg(field, info);
}

// The fonts of a PDF as pdffonts lists them: for each, whether it is embedded, a subset, and
// has a map back to the characters ("yes yes yes").
QStringList pdfFonts(const QString& pdf)
{
    QStringList fonts;
    const QStringList lines = run(QStringLiteral(SZF_PDFFONTS), {pdf}).split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(u' ', Qt::SkipEmptyParts);
        if (cells.size() >= 6)
            fonts << cells.mid(cells.size() - 5, 3).join(u' ');
    }
    if (lines.size() < 2)
        fonts << lines.join(u'\n');
    return fonts;
}

QString exportTo(const QTemporaryDir& dir, const QString& name, const szf::print::Document& document, bool qt = false)
{
    const QString file = dir.filePath(name);
    const std::string encoded = QFile::encodeName(file).toStdString();
    if (qt)
        szf::print::exportPdfWithQt(encoded, document);
    else
        szf::print::exportPdf(encoded, document);
    return file;
}

}  // namespace

Q_DECLARE_METATYPE(Places)

class PrintTest : public QObject {
    Q_OBJECT

private slots:
    // --- how rows fall onto pages ----------------------------------------------------------------

    void paginate_data()
    {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<bool>("utf8");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("paired");
        QTest::addColumn<Places>("pages");

        QTest::newRow("empty file: one page") << std::string() << false << 10 << 5 << true << Places {{0, 0}};
        QTest::newRow("short file") << std::string("abc\r\n--\r\nd\r\n\r\n") << false << 10 << 5 << true
                                    << Places {{0, 0}};
        // 25 characters at 10 a line are 3 lines; a pair of them fills a 6-line page exactly.
        const std::string long25(25, 'x');
        const std::string under25 = std::string(5, ' ') + std::string(20, '-');
        QTest::newRow("rows longer than a line")
            << long25 + "\r\n" + under25 + "\r\n" + "y\r\n-\r\n" << false << 10 << 6 << true
            << Places {{0, 0}, {2, 0}};
        QTest::newRow("a row of exactly the columns is one line")
            << std::string(10, 'a') + "\r\n" + std::string(10, '-') + "\r\n" + "b\r\n\r\n" << false << 10 << 4
            << true << Places {{0, 0}};
        // Pair one takes 2 lines, pair two 4: on a 5-line page the second pair goes over whole.
        const std::string straddle = "a\r\n-\r\n" + std::string(15, 'b') + "\r\n" + std::string(15, '-') + "\r\n";
        QTest::newRow("pair that would straddle a break") << straddle << false << 10 << 5 << true
                                                          << Places {{0, 0}, {2, 0}};
        QTest::newRow("plain view flows over the break") << straddle << false << 10 << 5 << false
                                                         << Places {{0, 0}, {3, 1}};
        // A pair longer than a whole page starts a page and breaks only where it must, and
        // never between a text piece and the underline piece under it.
        const std::string tall = "a\r\n-\r\n" + std::string(30, 'c') + "\r\n" + std::string(30, '-') + "\r\n";
        QTest::newRow("pair longer than a page") << tall << false << 10 << 5 << true
                                                 << Places {{0, 0}, {2, 0}, {2, 2}};
        // Broken at its blanks: three pieces of text, each with its underline piece.
        QTest::newRow("pair broken at words")
            << std::string("aaaa bbbb cccc\r\n     ----\r\n") << false << 5 << 4 << true << Places {{0, 0}, {0, 2}};
        QTest::newRow("plain row broken at words")
            << std::string("aaaa bbbb cccc\r\n") << false << 5 << 2 << false << Places {{0, 0}, {0, 2}};
        QTest::newRow("empty rows take a line each") << std::string("\r\n\r\n\r\n\r\n\r\n") << false << 10 << 2
                                                     << true << Places {{0, 0}, {2, 0}, {4, 0}};
        // Nine characters in 17 bytes: one line of nine cells, as the box counts them.
        const std::string accents = "\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91";
        QTest::newRow("UTF-8 counts characters") << accents + "\r\n" + std::string(9, '-') + "\r\nz\r\n\r\n" << true
                                                 << 9 << 2 << true << Places {{0, 0}, {2, 0}};
        QTest::newRow("Windows-1250 counts bytes") << accents + "\r\n" + std::string(9, '-') + "\r\nz\r\n\r\n"
                                                   << false << 9 << 4 << true << Places {{0, 0}, {2, 0}};
        // A byte-order mark at the start of a UTF-8 text takes no cell, as in the box: ten
        // characters after it are one line. Elsewhere, or read as Windows-1250, it takes cells.
        const std::string bom = "\xEF\xBB\xBF";
        const std::string afterBom = bom + std::string(10, 'a') + "\r\n" + std::string(10, '-') + "\r\nb\r\n\r\n";
        QTest::newRow("UTF-8 byte-order mark takes no cell") << afterBom << true << 10 << 4 << true << Places {{0, 0}};
        QTest::newRow("Windows-1250 bytes of a byte-order mark are characters")
            << afterBom << false << 10 << 4 << true << Places {{0, 0}, {2, 0}};
        QTest::newRow("byte-order mark past the first row is a character")
            << "b\r\n\r\n" + bom + std::string(10, 'a') + "\r\n" + std::string(10, '-') + "\r\n" << true << 10 << 4
            << true << Places {{0, 0}, {2, 0}};
        // An odd last row (a formatting run cut short) stands alone.
        QTest::newRow("odd row at the end") << std::string("a\r\n-\r\nb\r\n") << false << 10 << 2 << true
                                            << Places {{0, 0}, {2, 0}};

        std::string many;
        for (int i = 0; i < 5000; ++i)
            many += "sor " + std::to_string(i) + "\r\n   ---\r\n";
        Places pairsOf3;  // 7 lines a page hold three pairs; the fourth would straddle
        for (std::size_t row = 0; row < 10000; row += 6)
            pairsOf3.push_back({row, 0});
        Places plain7;
        for (std::size_t row = 0; row < 10000; row += 7)
            plain7.push_back({row, 0});
        QTest::newRow("10 000 rows, formatted") << many << false << 80 << 7 << true << pairsOf3;
        QTest::newRow("10 000 rows, plain") << many << false << 80 << 7 << false << plain7;
    }

    void paginate()
    {
        QFETCH(std::string, text);
        QFETCH(bool, utf8);
        QFETCH(int, columns);
        QFETCH(int, lines);
        QFETCH(bool, paired);
        QFETCH(Places, pages);
        const szf::TextRows rows = rowsOf(text, utf8 ? Encoding::Utf8 : Encoding::Windows1250);
        const Places got = szf::print::paginate(rows, static_cast<std::size_t>(columns),
                                                static_cast<std::size_t>(lines), paired);
        QCOMPARE(got.size(), pages.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            QVERIFY2(got[i] == pages[i], qPrintable(QStringLiteral("page %1 starts at row %2 line %3, expected %4 %5")
                                                        .arg(i)
                                                        .arg(got[i].row)
                                                        .arg(got[i].lineInRow)
                                                        .arg(pages[i].row)
                                                        .arg(pages[i].lineInRow)));
        }
    }

    // On paper as in the box: a letter-spaced word that fits on a line is never parted, and no
    // wrapped line starts with the blank it broke at, wherever the word falls against the edge.
    void spacedWordsOnPaper()
    {
        const std::string word = "r i t k \xED t o t t";  // "#ritkított#" as the formatter gives it
        for (std::size_t lead = 50; lead < 80; ++lead) {
            std::string input;
            while (input.size() < lead)
                input += "szo ";
            input.resize(lead);
            input += " #ritk\xEDtott $szavak$# vannak itt, \xE9s m\xE9g egy #ritka# sz\xF3 a v\xE9g\xE9n\r\n";
            const szf::TextRows rows = rowsOf(formatted(input, Encoding::Windows1250));
            std::vector<std::string> lines;
            szf::print::walkPages(rows, 80, 1000, true, [](std::size_t) { return true; },
                                  [&](std::string_view bytes, std::size_t) { lines.emplace_back(bytes); });
            QVERIFY(lines.size() >= 4);
            const QString where = QStringLiteral("%1 characters before the spaced word").arg(lead);
            int whole = 0;
            for (std::size_t i = 0; i < lines.size(); i += 2) {  // text lines; underline lines between
                QVERIFY2(lines[i].size() <= 80, qPrintable(where));
                if (i > 0)
                    QVERIFY2(!lines[i].empty() && lines[i][0] != ' ',
                             qPrintable(where + QStringLiteral(": line %1 is \"%2\"")
                                                    .arg(i / 2)
                                                    .arg(QString::fromLatin1(lines[i]))));
                whole += lines[i].find(word) != std::string::npos;
            }
            QVERIFY2(whole == 1, qPrintable(where));
        }
    }

    // The page's grid: A4 inside 2 cm margins holds at least 80 columns of the box's font, and
    // the size is the largest that does, up to the cap.
    void gridOfA4()
    {
        const szf::print::PageGrid grid = pdfGrid();
        QVERIFY2(grid.columns >= szf::print::kMinimumColumns, qPrintable(QString::number(grid.columns)));
        QVERIFY(grid.font.fixedPitch() || QFontInfo(grid.font).fixedPitch());
        QVERIFY(grid.font.pointSizeF() <= szf::print::kLargestPointSize);
        QVERIFY(grid.cellWidth * grid.columns <= grid.pageWidth + 1e-6);
        if (grid.font.pointSizeF() < szf::print::kLargestPointSize) {
            QFont bigger = grid.font;
            bigger.setPointSizeF(grid.font.pointSizeF() + 0.2);
            QBuffer sink;
            sink.open(QIODevice::WriteOnly);
            QPdfWriter pdf(&sink);
            pdf.setPageLayout(szf::print::defaultPageLayout());
            QVERIFY(QFontMetricsF(bigger, &pdf).horizontalAdvance(u'M') * 80 > grid.pageWidth);
        }
        QVERIFY(grid.linesPerPage > 40);
        // 17 cm by 25.7 cm inside the margins, at the writer's resolution.
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        QPdfWriter pdf(&sink);
        pdf.setPageLayout(szf::print::defaultPageLayout());
        QCOMPARE(qRound(grid.pageWidth / pdf.resolution() * 25.4), 170);
        QCOMPARE(qRound(grid.pageHeight / pdf.resolution() * 25.4), 257);
    }

    // The font the PDF embeds, cut down: the glyphs asked for keep their outlines (a glyph
    // built of others keeps those too), every other glyph is empty, and all keep their numbers.
    void fontSubset()
    {
        const QRawFont whole = QRawFont::fromFont(pdfGrid().font);
        const szf::print::FontProgram font(whole);
        QVERIFY(font.valid());
        QVERIFY(!font.postScriptName().empty());
        QVERIFY(font.postScriptName().find(' ') == std::string::npos);
        const std::u32string kept = U"A\u0151\u0170";  // A ő Ű
        const std::u32string dropped = U"BZ\u00E9";
        std::vector<std::uint32_t> glyphs;
        for (const char32_t c : kept) {
            glyphs.push_back(font.glyphOf(c));
            QVERIFY(glyphs.back() != 0);
        }
        const std::string cut = font.subset(glyphs);
        QVERIFY(!cut.empty());
        const QRawFont sub(QByteArray::fromStdString(cut), 20);
        QVERIFY(sub.isValid());
        // Numbers past the last glyph kept may go.
        const unsigned count = szf::print::FontProgram(sub).glyphCount();
        QVERIFY(count > *std::max_element(glyphs.begin(), glyphs.end()) && count <= font.glyphCount());
        QRawFont sized = whole;
        sized.setPixelSize(20);
        for (const char32_t c : kept) {
            const QPainterPath path = sub.pathForGlyph(font.glyphOf(c));
            QVERIFY(!path.isEmpty());
            QCOMPARE(path.boundingRect(), sized.pathForGlyph(font.glyphOf(c)).boundingRect());
        }
        for (const char32_t c : dropped) {
            QVERIFY(!whole.pathForGlyph(font.glyphOf(c)).isEmpty());
            QVERIFY(sub.pathForGlyph(font.glyphOf(c)).isEmpty());
        }
        QVERIFY(cut.size() * 4 < static_cast<std::size_t>(whole.fontTable("glyf").size()));
    }

    // --- the PDF, read back --------------------------------------------------------------------

    void pdfReadsBackAsTheBox_data()
    {
        QTest::addColumn<std::string>("input");
        QTest::addColumn<bool>("utf8");
        QTest::addColumn<bool>("paired");

        std::string prose;
        for (int i = 0; i < 150; ++i) {
            prose += "Sor " + std::to_string(i) + ": a $hat\xE1rid\xF5$ #p\xE9ntek#, ";
            if (i % 7 == 0)
                prose += std::string(120, 'w') + " $" + std::string(130, 'u') + "$ ";
            prose += "\xE1rv\xEDzt\xFbr\xF5 t\xFck\xF6rf\xFar\xF3g\xE9p\r\n";
        }
        QTest::newRow("Windows-1250, formatted") << formatted(prose, Encoding::Windows1250) << false << true;
        // A NUL shows as the box shows it; the line after it keeps its columns.
        const std::string withNul = prose + std::string("NUL:\0: $x$\r\n", 13) + "#ab#\r\n";
        QTest::newRow("Windows-1250, plain, a NUL") << withNul << false << false;
        QTest::newRow("Windows-1250, formatted, a NUL") << formatted(withNul, Encoding::Windows1250) << false << true;
        std::string utf8;
        for (int i = 0; i < 120; ++i)
            utf8 += "\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91 $t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3$ #g\xC3\xA9p#" +
                    std::string(i % 5 == 0 ? 90 : 0, 'x') + " $" + std::string(i % 5 == 0 ? 95 : 3, 'y') + "$\n";
        QTest::newRow("UTF-8, formatted") << formatted(utf8, Encoding::Utf8) << true << true;
        // A paragraph written as one line: one pair over several pages, broken at its words.
        std::string paragraph;
        for (int i = 0; i < 3000; ++i)
            paragraph += i % 3 ? "sz\xC3\xB3 " : i % 2 ? "$al\xC3\xA1h\xC3\xBAzott$ " : "#ritk\xC3\xADtott# ";
        QTest::newRow("UTF-8, one long paragraph, formatted") << formatted(paragraph + "\n", Encoding::Utf8) << true << true;
        // The mark is neither painted nor given a cell: the first row keeps its columns over
        // its underline row.
        QTest::newRow("UTF-8 with a byte-order mark, formatted")
            << formatted("\xEF\xBB\xBF" + utf8, Encoding::Utf8) << true << true;
        QTest::newRow("UTF-8 with a byte-order mark, plain") << "\xEF\xBB\xBF" + utf8 << true << false;
    }

    void pdfReadsBackAsTheBox()
    {
        QFETCH(std::string, input);
        QFETCH(bool, utf8);
        QFETCH(bool, paired);
        const szf::TextRows rows = rowsOf(input, utf8 ? Encoding::Utf8 : Encoding::Windows1250);
        const szf::print::PageGrid grid = pdfGrid();
        const Places starts = szf::print::paginate(rows, static_cast<std::size_t>(grid.columns),
                                                   static_cast<std::size_t>(grid.linesPerPage), paired);
        QVERIFY(starts.size() > 2);

        QTemporaryDir dir;
        const QString file = dir.filePath("out.pdf");
        const QString title = QStringLiteral("jegyzet árvíz.txt");
        szf::print::exportPdf(QFile::encodeName(file).toStdString(), {rows, paired, title, boxFont()});
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"out.pdf"});
        QCOMPARE(pdfInfo(file, "Pages"), QString::number(starts.size()));
        QCOMPARE(pdfInfo(file, "Title"), title);
        QCOMPARE(pdfInfo(file, "Creator"), QStringLiteral("Szövegformázó"));

        const QList<Page> pages = pdfPages(file, grid.cellWidth / 1200 * 72);
        QCOMPARE(pages.size(), qsizetype(starts.size()));
        szf::WrapIndex wrap(rows);
        wrap.rowsReplaced();
        wrap.layOut(static_cast<std::size_t>(grid.columns), paired);
        const QStringList expected = boxLines(wrap, rows.encoding());
        QList<QStringList> bodies;
        for (qsizetype p = 0; p < pages.size(); ++p) {
            const Page& page = pages[p];
            QVERIFY2(page.size() >= 3, qPrintable(page.join(u'\n')));
            // The margin, in columns: where the header starts is the grid's first column.
            const qsizetype margin = page.front().size() - page.front().trimmed().size();
            QVERIFY(margin > 0);
            QCOMPARE(page.front().mid(margin), title);
            QCOMPARE(page.back().trimmed(), QStringLiteral("%1 / %2").arg(p + 1).arg(pages.size()));
            // Between the header's blank line and the footer's: the page's lines of the box.
            QStringList lines;
            for (const QString& line : page.mid(2, page.size() - 3)) {
                QVERIFY2(line.left(margin).trimmed().isEmpty(), qPrintable(line));
                lines << line.mid(margin);
            }
            while (!lines.isEmpty() && lines.back().isEmpty())
                lines.removeLast();
            bodies << lines;
            // A page starts with a text piece, never with the underline piece under one; read
            // back from the PDF, every hyphen stands under a letter of the line above it.
            if (paired) {
                QVERIFY2(starts[static_cast<std::size_t>(p)].row % 2 == 0, "a page starts with an underline piece");
                for (qsizetype i = 0; i + 1 < lines.size(); i += 2)
                    for (qsizetype c = 0; c < lines[i + 1].size(); ++c)
                        if (lines[i + 1][c] == u'-')
                            QVERIFY2(c < lines[i].size() && !lines[i][c].isSpace(),
                                     qPrintable(QStringLiteral("page %1:\n%2\n%3").arg(p + 1).arg(lines[i], lines[i + 1])));
            }
        }
        // Every page holds the box's lines from where it starts to where the next one starts,
        // the hyphens in the same columns; the reader drops only blanks at a line's end.
        const auto indexOf = [&](const LinePlace& at) { return qsizetype(wrap.lineOfPlace(at)); };
        for (std::size_t p = 0; p < starts.size(); ++p) {
            const qsizetype from = indexOf(starts[p]);
            const qsizetype to = p + 1 < starts.size() ? indexOf(starts[p + 1]) : expected.size();
            QStringList want;
            for (qsizetype i = from; i < to; ++i)
                want << rightTrimmed(expected[i]);
            while (!want.isEmpty() && want.back().isEmpty())
                want.removeLast();
            // Without a font that has the NUL's placeholder its cell reads blank, but it is there.
            QStringList got = bodies[qsizetype(p)];
            for (qsizetype i = 0; i < got.size() && i < want.size(); ++i)
                for (qsizetype c = 0; c < got[i].size() && c < want[i].size(); ++c)
                    if (want[i][c] == QChar(szf::kNulPlaceholder) && got[i][c] == u' ')
                        got[i][c] = QChar(szf::kNulPlaceholder);
            QCOMPARE(got, want);
        }
        // Qt's writer, as printing to a printer paints, puts the same text on the same pages
        // (where it takes the NUL's placeholder from another font, it reads blank).
        const QString qt = exportTo(dir, QStringLiteral("qt.pdf"), {rows, paired, title, boxFont()}, true);
        const auto blankNul = [](QList<Page> pages) {
            for (Page& page : pages)
                for (QString& line : page)
                    line = rightTrimmed(line.replace(QChar(szf::kNulPlaceholder), u' '));
            return pages;
        };
        QCOMPARE(blankNul(pdfPages(qt, grid.cellWidth / 1200 * 72)), blankNul(pages));
        QCOMPARE(pdfInfo(qt, "Pages"), pdfInfo(file, "Pages"));
        QCOMPARE(pdfFonts(file), QStringList(pdfFonts(file).size(), QStringLiteral("yes yes yes")));
    }

    // Characters read back as themselves, each in its cell, wherever they come from: the text's
    // encoding, a header of any characters, characters the font lacks or draws with the glyph of
    // another. A text of nothing is one page with its header and footer.
    void pdfCharacters_data()
    {
        QTest::addColumn<std::string>("input");
        QTest::addColumn<bool>("utf8");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("lines");  // the body as read back

        const QString hungarian = QStringLiteral("őszi űrlap ŐŰ.txt");
        QTest::newRow("Windows-1250, ő ű")
            << std::string("\xF5r \xFBr \xD5\xDB t\xFCk\xF6r\r\n") << false << hungarian
            << QStringList {QStringLiteral("őr űr ŐŰ tükör")};
        QTest::newRow("UTF-8, ő ű")
            << std::string("\xC5\x91r \xC5\xB1r \xC5\x90\xC5\xB0 t\xC3\xBCk\xC3\xB6r\r\n") << true << hungarian
            << QStringList {QStringLiteral("őr űr ŐŰ tükör")};
        // Bytes that need escaping in the file's strings, at the ends of a line too.
        QTest::newRow("Windows-1250, brackets and backslashes")
            << std::string("(a) \\b\\ )(\r\n\\\r\n") << false << QStringLiteral("(x).txt")
            << QStringList {QStringLiteral("(a) \\b\\ )("), QStringLiteral("\\")};
        QTest::newRow("Windows-1250, letters above ASCII")
            << std::string("\xA9\xAA\xAB\xAE \xC1\xC4\xC8\xCF\xC9\xCC\xCD\xC5\xBC\xD2\xD3\xD4\xD6"
                           "\xC0\xD8\x8A\x8D\xDA\xD9\xDC\xDD\x8E\r\n")
            << false << QStringLiteral("t.txt") << QStringList {QStringLiteral("©Ş«® ÁÄČĎÉĚÍĹĽŇÓÔÖŔŘŠŤÚŮÜÝŽ")};
        // Greek and Cyrillic letters the font has; a Chinese one and an emoji it lacks, which
        // read back even so; the Kelvin and Ångström signs, which a font may draw with K and Å.
        QTest::newRow("UTF-8, beyond Latin")
            << std::string("\xCE\xA9\xD0\x96 \xE4\xB8\xAD \xF0\x9F\x98\x80 K\xE2\x84\xAA \xC3\x85\xE2\x84\xAB!\r\n")
            << true
            << QStringLiteral("中.txt") << QStringList {QStringLiteral("ΩЖ 中 😀 K\u212A Å\u212B!")};
        QTest::newRow("empty") << std::string() << false << QStringLiteral("üres.txt") << QStringList {};
    }

    void pdfCharacters()
    {
        QFETCH(std::string, input);
        QFETCH(bool, utf8);
        QFETCH(QString, title);
        QFETCH(QStringList, lines);
        const szf::TextRows rows = rowsOf(input, utf8 ? Encoding::Utf8 : Encoding::Windows1250);
        QTemporaryDir dir;
        const QString file = exportTo(dir, QStringLiteral("out.pdf"), {rows, false, title, boxFont()});
        QCOMPARE(pdfInfo(file, "Pages"), QStringLiteral("1"));
        QCOMPARE(pdfInfo(file, "Title"), title);
        const QList<Page> pages = pdfPages(file, pdfGrid().cellWidth / 1200 * 72);
        QCOMPARE(pages.size(), qsizetype(1));
        const Page& page = pages.front();
        QVERIFY2(page.size() >= 2, qPrintable(page.join(u'\n')));
        const qsizetype margin = page.front().size() - page.front().trimmed().size();
        QCOMPARE(page.front().mid(margin), title);
        QCOMPARE(page.back().trimmed(), QStringLiteral("1 / 1"));
        QStringList body;
        for (const QString& line : page.mid(2, page.size() - 3))
            body << line.mid(margin);
        while (!body.isEmpty() && body.back().isEmpty())
            body.removeLast();
        QCOMPARE(body, lines);
        const QStringList fonts = pdfFonts(file);
        QVERIFY(!fonts.isEmpty());
        QCOMPARE(fonts, QStringList(fonts.size(), QStringLiteral("yes yes yes")));
    }

    // The pages are built on helper threads; where the system gives none, they are built on the
    // writing thread, in order, into the same file.
    void pdfWithoutThreads_data()
    {
        QTest::addColumn<std::string>("input");
        QTest::addColumn<bool>("utf8");
        QTest::addColumn<bool>("paired");

        // Many batches of pages, so the threaded run hands out and takes back several.
        std::string prose;
        for (int i = 0; i < 6000; ++i)
            prose += "Sor " + std::to_string(i) + ": a $hat\xE1rid\xF5$ #p\xE9ntek# (z\xE1r\xF3jel) \\ " +
                     std::string(static_cast<std::size_t>(i % 9) * 13, 'w') + "\r\n";
        QTest::newRow("Windows-1250, formatted") << formatted(prose, Encoding::Windows1250) << false << true;
        std::string utf8;
        for (int i = 0; i < 5000; ++i)
            utf8 += "\xC5\x91szi \xC5\xB1rlap \xCE\xA9\xD0\x96 " + std::to_string(i) + " $al\xC3\xA1h\xC3\xBAzott$" +
                    std::string(static_cast<std::size_t>(i % 7) * 20, 'y') + "\n";
        QTest::newRow("UTF-8, plain") << utf8 << true << false;
        QTest::newRow("UTF-8, formatted") << formatted(utf8, Encoding::Utf8) << true << true;
    }

    void pdfWithoutThreads()
    {
        QFETCH(std::string, input);
        QFETCH(bool, utf8);
        QFETCH(bool, paired);
        const szf::TextRows rows = rowsOf(input, utf8 ? Encoding::Utf8 : Encoding::Windows1250);
        const szf::print::Document document {rows, paired, QStringLiteral("\u4E2D \u0151 (x).txt"), boxFont()};
        QTemporaryDir dir;
        // The file's date is the one run of bytes that may differ between two writes.
        const auto written = [&](const QString& name) {
            QFile file(exportTo(dir, name, document));
            if (!file.open(QIODevice::ReadOnly))
                return QByteArray("<not written>");
            QByteArray bytes = file.readAll();
            const QByteArray date = "/CreationDate(D:";
            if (const qsizetype at = bytes.indexOf(date); at >= 0)
                bytes.replace(at + date.size(), 14, QByteArray(14, '0'));
            return bytes;
        };
        const QByteArray threaded = written(QStringLiteral("threaded.pdf"));
        struct Refused {
            Refused() { szf::refuseThreadsForTesting(true); }
            ~Refused() { szf::refuseThreadsForTesting(false); }
        };
        QByteArray alone;
        {
            const Refused refused;
            alone = written(QStringLiteral("alone.pdf"));
        }
        QVERIFY(threaded.contains("/CreationDate(D:00000000000000Z)"));
        const int pages = pdfInfo(dir.filePath(QStringLiteral("threaded.pdf")), "Pages").toInt();
        QVERIFY2(pages > 60, qPrintable(QString::number(pages)));
        QCOMPARE(pdfInfo(dir.filePath(QStringLiteral("alone.pdf")), "Pages").toInt(), pages);
        QVERIFY2(alone == threaded, "the PDF written without threads differs from the threaded one");
    }

    // A box font of PostScript outlines, which the direct writer does not embed, is still
    // written, by Qt's writer, with the same text.
    void pdfOfAFontWithoutTrueTypeOutlines()
    {
        QFont font(QStringLiteral("Nimbus Mono PS"));
        font.setStyleHint(QFont::TypeWriter);
        const QRawFont raw = QRawFont::fromFont(font);
        if (raw.familyName() != QStringLiteral("Nimbus Mono PS") || !raw.fontTable("glyf").isEmpty())
            QSKIP("no fixed-pitch font of PostScript outlines here (fonts-urw-base35)");
        const szf::TextRows rows = rowsOf(formatted("#ab# $c\xF5$ d\r\n", Encoding::Windows1250));
        QTemporaryDir dir;
        const QString file = exportTo(dir, QStringLiteral("out.pdf"), {rows, true, QStringLiteral("t.txt"), font});
        QCOMPARE(pdfInfo(file, "Pages"), QStringLiteral("1"));
        const QString text = run(QStringLiteral(SZF_PDFTOTEXT), {QStringLiteral("-layout"), QStringLiteral("-enc"),
                                                                  QStringLiteral("UTF-8"), file, QStringLiteral("-")});
        QVERIFY2(text.simplified().contains(QStringLiteral("a b cő d -- 1 / 1")), qPrintable(text));
        QVERIFY2(pdfFonts(file).contains(QStringLiteral("yes no yes")), qPrintable(pdfFonts(file).join(u'|')));
    }

    // The export's progress: told of every page in turn up to the page count; asked to stop, it
    // leaves no file and no temporary one, and a file it would replace as it was.
    void exportProgress_data()
    {
        QTest::addColumn<int>("stopAfter");  // pages painted when asked to stop; -1: never
        QTest::addColumn<bool>("oldTarget");
        QTest::newRow("to the end, new file") << -1 << false;
        QTest::newRow("to the end, over a file") << -1 << true;
        QTest::newRow("stopped before the first page") << 0 << true;
        QTest::newRow("stopped after the first page") << 1 << false;
        QTest::newRow("stopped midway, over a file") << 7 << true;
        QTest::newRow("stopped after the last page") << 20 << true;  // replaced by the page count
    }

    void exportProgress()
    {
        QFETCH(int, stopAfter);
        QFETCH(bool, oldTarget);
        std::string input;
        for (int i = 0; i < 600; ++i)
            input += "#Figyelem:# a $hat\xE1rid\xF5$ p\xE9ntek, sor " + std::to_string(i) + ".\r\n";
        const szf::TextRows rows = rowsOf(formatted(input, Encoding::Windows1250));
        const szf::print::PageGrid grid = pdfGrid();
        const std::size_t pages = szf::print::paginate(rows, static_cast<std::size_t>(grid.columns),
                                                       static_cast<std::size_t>(grid.linesPerPage), true)
                                      .size();
        QVERIFY(pages > 8);
        if (stopAfter == 20)
            stopAfter = static_cast<int>(pages);

        QTemporaryDir dir;
        const QString file = dir.filePath("out.pdf");
        if (oldTarget) {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old contents");
        }
        std::vector<std::size_t> seen;
        bool toldPages = true;
        const bool written = szf::print::exportPdf(
            QFile::encodeName(file).toStdString(), {rows, true, QStringLiteral("t.txt"), boxFont()},
            szf::print::defaultPageLayout(), [&](std::size_t done, std::size_t total) {
                seen.push_back(done);
                toldPages = toldPages && total == pages;
                return stopAfter < 0 || done < static_cast<std::size_t>(stopAfter);
            });
        QVERIFY(toldPages);
        const std::size_t last = stopAfter < 0 ? pages : static_cast<std::size_t>(stopAfter);
        std::vector<std::size_t> want(last + 1);
        for (std::size_t i = 0; i <= last; ++i)
            want[i] = i;
        QCOMPARE(seen, want);
        QCOMPARE(written, stopAfter < 0);
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        if (written) {
            QCOMPARE(left, QStringList {"out.pdf"});
            QCOMPARE(pdfInfo(file, "Pages"), QString::number(pages));
        } else if (oldTarget) {
            QCOMPARE(left, QStringList {"out.pdf"});
            QFile old(file);
            QVERIFY(old.open(QIODevice::ReadOnly));
            QCOMPARE(old.readAll(), QByteArray("old contents"));
        } else {
            QCOMPARE(left, QStringList {});
        }
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    PrintTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "print_test.moc"
