// The PDF export and the window's load give the same result when no thread is to be had, as
// under `ulimit -u`: their work then runs on the calling thread, in order.

#include "../core/refused_threads.h"
#include "gui_test_support.h"
#include "formatter/markup_formatter.h"
#include "rows/text_rows.h"
#include "ui/feldolgoz.h"
#include "ui/memo.h"
#include "paper/page_layout.h"
#include "paper/pdf_export.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <random>
#include <string>

namespace {

// Marked-up lines of about `size` bytes, the same on every run.
std::string markedUp(std::size_t size)
{
    static const char* const words[] = {"árvíztűrő", "#tükör", "fúrógép#", "$aláhúzva$", "és", "$nyitva",
                                        "##", "$$", "Ő", "100", "#ritkítva#", "szöveg"};
    std::mt19937 random(24);
    std::string text;
    text.reserve(size + 128);
    while (text.size() < size) {
        for (unsigned n = 3 + random() % 16; n-- > 0;) {
            text += words[random() % std::size(words)];
            text += ' ';
        }
        text += "\r\n";
    }
    return text;
}

// What a reader of the PDF sees in it.
std::string pdfText(const QTemporaryDir& dir, const std::string& input, bool formatted)
{
    szf::TextRows rows;
    if (formatted) {
        szf::Encoding encoding;
        std::string text = szf::formatText(input, &encoding);
        rows.setText(std::move(text), encoding);
    } else {
        rows.setText(input, szf::Encoding::Utf8);
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    const QString file = dir.filePath(QStringLiteral("out.pdf"));
    szf::print::exportPdf(QFile::encodeName(file).toStdString(), {rows, formatted, QStringLiteral("cím"), font});
    QProcess reader;
    reader.start(QStringLiteral(SZF_PDFTOTEXT), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    if (!reader.waitForFinished(120000) || reader.exitCode() != 0)
        return {};
    return reader.readAllStandardOutput().toStdString();
}

// What the box shows once the window has read the file.
std::string windowLoad(const QTemporaryDir& dir, const std::string& input, bool formatted)
{
    const QString file = dir.filePath(QStringLiteral("in.txt"));
    szf::test::writeBytes(file, input);
    const auto form = szf::test::makeWindow();
    form->autoForma->setChecked(formatted);
    form->openFile(file);
    form->finishLoading();
    return form->Memo1->text();
}

using Run = std::function<std::string(const QTemporaryDir&)>;

}  // namespace

Q_DECLARE_METATYPE(Run)

class RefusedThreadsTest : public QObject {
    Q_OBJECT

private slots:
    void sameResult_data()
    {
        QTest::addColumn<Run>("run");
        // Pages enough for the writer's threads to share; a file large enough for the rows'
        // helper that indexes behind the load.
        static const std::string pages = markedUp(600 << 10);
        static const std::string large = markedUp(12 << 20);
        QTest::newRow("pdf formatted") << Run([](const QTemporaryDir& d) { return pdfText(d, pages, true); });
        QTest::newRow("pdf plain") << Run([](const QTemporaryDir& d) { return pdfText(d, pages, false); });
        QTest::newRow("window load formatted") << Run([](const QTemporaryDir& d) { return windowLoad(d, large, true); });
        QTest::newRow("window load plain") << Run([](const QTemporaryDir& d) { return windowLoad(d, large, false); });
    }

    void sameResult()
    {
        if (QStringLiteral(SZF_PDFTOTEXT).isEmpty() && QString::fromUtf8(QTest::currentDataTag()).startsWith(u"pdf"))
            QSKIP("no pdftotext to read the PDF back");
        QFETCH(Run, run);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string given = run(dir);
        std::string refused;
        std::size_t refusals = 0;
        {
            const RefusedThreads noThreads;
            refused = run(dir);
            refusals = noThreads.refused();
        }
        QVERIFY(!given.empty());
        QCOMPARE(refused.size(), given.size());
        QVERIFY2(refused == given, "the results differ");  // not printed: megabytes
        if (szf::usableCores() > 1 && refusals == 0)
            QSKIP("the path asked the thread home for no thread: its threads still start elsewhere, so the "
                  "refused run was not its fallback");
    }
};

int main(int argc, char** argv)
{
    return szf::test::runTests<RefusedThreadsTest>(argc, argv);
}

#include "refused_threads_test.moc"
