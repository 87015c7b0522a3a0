// Szerkesztés > Másolás through the real main window: the characters as the box shows them, and
// in the formatted view also a web page with the underlines and the spacing of the file's
// markup, cut to the selection, that tidy passes.

#include "gui_test_support.h"
#include "ui/feldolgoz.h"
#include "ui/file_follower.h"
#include "ui/memo.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <string>

namespace {

using Position = szf::Memo::Position;
using szf::test::openedWindow;
using szf::test::writeBytes;

// Windows-1250: rows " F i g y e l e m :  a határidő péntek." and "második sor & <b>", each
// with its hyphen row.
const std::string kLatin2 = "#Figyelem:# a $hat\xE1rid\xF5$ p\xE9ntek.\r\nm\xE1sodik $sor$ & <b>\r\n";
// UTF-8 behind a byte-order mark: "árvíz  t ű r ő ", underline under "árvíz".
const std::string kUtf8 = "\xEF\xBB\xBF$\xC3\xA1rv\xC3\xADz$ #t\xC5\xB1r\xC5\x91#\r\n";

// What the page's text box holds, between its opening tag and the end of the page.
QString pageText(const QByteArray& page)
{
    static const QRegularExpression body(QStringLiteral("<div class=\"szoveg\">(.*)</div>\\n</body>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const auto match = body.match(QString::fromUtf8(page));
    return match.hasMatch() ? match.captured(1) : QStringLiteral("<no page: %1>").arg(QString::fromUtf8(page));
}

// What tidy finds wrong with a page; nothing when it passes.
QString tidyErrors(const QByteArray& page)
{
    QProcess tidy;
    tidy.start(QStringLiteral("tidy"), {QStringLiteral("-errors"), QStringLiteral("-q")});
    tidy.write(page);
    tidy.closeWriteChannel();
    if (!tidy.waitForFinished(30000))
        return QStringLiteral("tidy did not finish");
    const QString said = QString::fromUtf8(tidy.readAllStandardOutput() + tidy.readAllStandardError()).trimmed();
    return tidy.exitCode() >= 2 || !said.isEmpty() ? QStringLiteral("tidy: %1").arg(said) : QString();
}

}  // namespace

Q_DECLARE_METATYPE(szf::Memo::Position)

class CopyTest : public QObject {
    Q_OBJECT

private:
    szf::test::FixtureFolder dir_;

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        writeBytes(dir_.path("latin2.txt"), kLatin2);
        writeBytes(dir_.path("utf8.txt"), kUtf8);
    }

    void cleanup() { QGuiApplication::clipboard()->clear(); }

    void bothForms_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("formatted");
        QTest::addColumn<Position>("from");
        QTest::addColumn<Position>("to");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");  // the page's text; empty: no page at all
        const QString latin2 = QStringLiteral("latin2.txt"), utf8 = QStringLiteral("utf8.txt");
        QTest::newRow("whole text")
            << latin2 << true << Position {0, 0} << Position {3, SIZE_MAX}
            << QStringLiteral(" F i g y e l e m :  a határidő péntek.\n"
                              "                      --------\n"
                              "második sor & <b>\n"
                              "        ---")
            << QStringLiteral("<span class=\"r\">Figyelem:</span> a <span class=\"a\">határidő</span> péntek.<br>"
                              "második <span class=\"a\">sor</span> &amp; &lt;b&gt;");
        // Cells 3 to 8 hold "i g y ": a letter counts where its cell starts.
        QTest::newRow("inside a spaced span") << latin2 << true << Position {0, 3} << Position {0, 8} << "i g y"
                                              << "<span class=\"r\">igy</span>";
        QTest::newRow("from a spaced letter's blank")
            << latin2 << true << Position {0, 2} << Position {0, 4} << " i" << "<span class=\"r\">i</span>";
        QTest::newRow("the lead blank alone") << latin2 << true << Position {0, 0} << Position {0, 1} << " " << "";
        QTest::newRow("across lines, in and out of spans")
            << latin2 << true << Position {0, 24} << Position {2, 3}
            << QStringLiteral("tárid\u0151 péntek.\n                      --------\nmás")
            << QStringLiteral("<span class=\"a\">táridő</span> péntek.<br>más");
        QTest::newRow("begun among the hyphens")
            << latin2 << true << Position {1, 25} << Position {2, 3} << QStringLiteral("-----\nmás") << "más";
        QTest::newRow("ended among the hyphens")
            << latin2 << true << Position {0, 31} << Position {1, 3} << QStringLiteral("péntek.\n   ")
            << QStringLiteral("péntek.");
        QTest::newRow("only underline rows") << latin2 << true << Position {1, 0} << Position {1, SIZE_MAX}
                                             << QStringLiteral("                      --------") << "";
        QTest::newRow("plain view") << latin2 << false << Position {0, 0} << Position {1, SIZE_MAX}
                                    << QStringLiteral("#Figyelem:# a $határidő$ péntek.\nmásodik $sor$ & <b>") << "";
        QTest::newRow("UTF-8, whole") << utf8 << true << Position {0, 0} << Position {1, SIZE_MAX}
                                      << QStringLiteral("árvíz  t ű r ő \n-----")
                                      << QStringLiteral("<span class=\"a\">árvíz</span> <span class=\"r\">tűrő</span>");
        QTest::newRow("UTF-8, accented letters cut")
            << utf8 << true << Position {0, 1} << Position {0, 10} << QStringLiteral("rvíz  t ű")
            << QStringLiteral("<span class=\"a\">rvíz</span> <span class=\"r\">tű</span>");
    }

    void bothForms()
    {
        QFETCH(QString, file);
        QFETCH(bool, formatted);
        QFETCH(Position, from);
        QFETCH(Position, to);
        QFETCH(QString, text);
        QFETCH(QString, html);
        auto form = openedWindow(dir_.path(file), formatted);
        QCOMPARE(form->Memo1->paired(), formatted);
        form->Memo1->setSelection(from, to);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        form->masolas->trigger();
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        QVERIFY(copied);
        QCOMPARE(copied->text(), text);
        QCOMPARE(copied->hasHtml(), !html.isEmpty());
        if (html.isEmpty())
            return;
        const QByteArray page = copied->data(QStringLiteral("text/html"));
        QCOMPARE(pageText(page), html);
        QVERIFY(page.contains(QStringLiteral("<title>%1</title>").arg(file).toUtf8()));
        if (QStandardPaths::findExecutable(QStringLiteral("tidy")).isEmpty())
            QSKIP("tidy is not installed (Debian package tidy)");
        const QString errors = tidyErrors(page);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
    }

    // The file changed on disk since it was shown: where its markup no longer makes the rows
    // selected, only the characters are copied, never another text's formatting.
    void changedFileGivesTextOnly()
    {
        const QString path = dir_.path("changing.txt");
        writeBytes(path, kLatin2);
        auto form = openedWindow(path);
        form->follower()->blockSignals(true);
        // The same text rows, but "határidő" no longer underlined.
        writeBytes(path, "#Figyelem:# a hat\xE1rid\xF5 p\xE9ntek.\r\nm\xE1sodik $sor$ & <b>\r\n");
        // The second line is as it was.
        form->Memo1->setSelection({2, 0}, {2, 7});
        form->masolas->trigger();
        QCOMPARE(pageText(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/html"))),
                 QStringLiteral("második"));
        form->Memo1->setSelection({0, 0}, {0, 30});
        form->masolas->trigger();
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        QCOMPARE(copied->text(), QStringLiteral(" F i g y e l e m :  a határidő"));
        QVERIFY(!copied->hasHtml());
        QFile::remove(path);
        form->Memo1->setSelection({2, 0}, {2, 7});
        form->masolas->trigger();
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->text(), QStringLiteral("második"));
        QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasHtml());
    }

    // A selection past what a document takes in by pasting is copied as its characters alone,
    // so that Ctrl+A, Ctrl+C of a large file does not hold the window; just under, as a page too.
    void largeSelectionIsTextOnly()
    {
        const QString path = dir_.path("nagy.txt");
        std::string file;
        while (file.size() < std::size_t(szf::Memo::kLargestFormattedCopy))
            file += "egy $al\xE1h\xFAzott$ sor\r\n";
        writeBytes(path, file);
        auto form = openedWindow(path);
        form->Memo1->selectAll();
        form->masolas->trigger();
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        QVERIFY(copied->text().size() > szf::Memo::kLargestFormattedCopy);
        QVERIFY(!copied->hasHtml());
        form->Memo1->setSelection({0, 0}, {2, 0});
        form->masolas->trigger();
        QVERIFY(QGuiApplication::clipboard()->mimeData()->hasHtml());
    }

    // The primary selection of X11 stays text: a middle click pastes into a terminal too.
    void primarySelectionIsText()
    {
        if (!QGuiApplication::clipboard()->supportsSelection())
            QSKIP("this platform has no primary selection");
        auto form = openedWindow(dir_.path("latin2.txt"));
        form->Memo1->setSelection({0, 0}, {0, 10});
        const QMimeData* offered = QGuiApplication::clipboard()->mimeData(QClipboard::Selection);
        QVERIFY(offered);
        QCOMPARE(offered->formats(), QStringList {QStringLiteral("text/plain")});
    }
};

int main(int argc, char** argv)
{
    return szf::test::runTests<CopyTest>(argc, argv);
}

#include "copy_test.moc"
