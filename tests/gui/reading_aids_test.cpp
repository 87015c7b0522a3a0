// What a reader of a long file gets besides the text: the box named and its underlines told to
// a screen reader, going to a line, Space paging, and the status bar.

#include "gui_test_support.h"
#include "tests/core/plain_model.h"

#include "dialog_script.h"
#include "ui/feldolgoz.h"
#include "ui/goto_line.h"
#include "ui/memo.h"
#include "ui/settings.h"
#include "ui/status_fields.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <string>

using szf::Memo;
using szf::TForm1;
using szf::test::DialogScript;
using szf::test::Step;

Q_DECLARE_METATYPE(std::string)

namespace {

#define CHECK_CLEAN(call)                                                                          \
    do {                                                                                           \
        const QString problems_ = (call);                                                          \
        QVERIFY2(problems_.isEmpty(), qPrintable(problems_));                                      \
    } while (false)

QAccessibleTextInterface* textOf(Memo* memo)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(memo);
    return iface ? iface->textInterface() : nullptr;
}

// `count` lines "sor 1" ... each ended by CR LF.
std::string numberedLines(int count)
{
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "sor " + std::to_string(i) + "\r\n";
    return text;
}

// Lines enough that the line asked for lies past several kept line starts; spacing switched on
// many lines before it.
std::string farDown()
{
    std::string text = "#x\r\n";
    for (int i = 1; i < 2999; ++i)
        text += i % 7 == 0 ? "a##b\r\n" : "ab\n";
    return text + "abc#d\r\n";
}

// The column of `cell` in line `line` (from 1) by the plain model: the first character of the
// line after which its text row reaches past the cell, or the line's end.
int referenceColumn(const std::string& bytes, int line, int cell)
{
    const szf::Encoding encoding = szf::test::plainlyValidUtf8(bytes) ? szf::Encoding::Utf8 : szf::Encoding::Windows1250;
    std::size_t start = 0;
    for (int i = 1; i < line; ++i) {
        start = bytes.find_first_of("\r\n", start);
        start += bytes.compare(start, 2, "\r\n") == 0 ? 2 : 1;
    }
    const std::size_t end = std::min(bytes.find_first_of("\r\n", start), bytes.size());
    const auto cells = [&](std::size_t upTo) {
        const std::string rows = szf::test::referenceFormat(bytes.substr(0, upTo) + "\r\n", encoding);
        std::size_t at = 0;
        for (int i = 1; i < line; ++i)
            at = rows.find("\r\n", rows.find("\r\n", at) + 2) + 2;
        const std::string row = rows.substr(at, rows.find("\r\n", at) - at);
        return encoding == szf::Encoding::Utf8 ? szf::countUtf8Characters(row) : row.size();
    };
    int column = 1;
    for (std::size_t at = start; at < end; ++column) {
        ++at;
        while (encoding == szf::Encoding::Utf8 && at < end && szf::isUtf8Continuation(bytes[at]))
            ++at;
        if (cells(at) > std::size_t(cell))
            return column;
    }
    return column;
}

}  // namespace

class ReadingAidsTest : public QObject {
    Q_OBJECT

    szf::test::FixtureFolder fixtures_;

    QString fixture(const char* name, const std::string& bytes)
    {
        const QString path = fixtures_.path(QString::fromLatin1(name));
        szf::test::writeBytes(path, bytes);
        return path;
    }

private slots:
    void boxIsNamedWithItsView()
    {
        const QString file = fixture("named.txt", "a $b$\r\n");
        for (const bool formatted : {true, false}) {
            auto form = szf::test::openedWindow(file, formatted);
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(form->Memo1);
            QVERIFY(iface);
            QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Szöveg"));
            QCOMPARE(iface->text(QAccessible::Description),
                     formatted ? QStringLiteral("formázott") : QStringLiteral("formázás nélkül"));
            // The view button changes the view, and the description with it.
            QTest::mouseClick(form->formazoGomb, Qt::LeftButton);
            form->finishLoading();
            QCOMPARE(iface->text(QAccessible::Description),
                     formatted ? QStringLiteral("formázás nélkül") : QStringLiteral("formázott"));
        }
    }

    void underlineAttributes_data()
    {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<bool>("formatted");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("attributes");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        // Formatted "ab $cd$ e" is "ab cd e\n   --": offsets 0-6 the text, 7 its line end.
        const std::string mixed = "ab $cd$ e\r\n";
        const QString under = QStringLiteral("text-underline-type:single;");
        QTest::newRow("before the span") << mixed << true << 1 << QString() << 0 << 3;
        QTest::newRow("span's first") << mixed << true << 3 << under << 3 << 5;
        QTest::newRow("span's last") << mixed << true << 4 << under << 3 << 5;
        QTest::newRow("after the span") << mixed << true << 6 << QString() << 5 << 7;
        QTest::newRow("line end") << mixed << true << 7 << QString() << 7 << 8;
        QTest::newRow("the hyphens are text") << mixed << true << 11 << QString() << 8 << 13;
        QTest::newRow("plain view") << mixed << false << 4 << QString() << 0 << 9;
        // Windows-1250 "árvíz" underlined in the second line, from offset 6 (the first line's
        // underline row is empty); the first line has none.
        const std::string second = "t\xfbr\xf5\r\n$\xe1rv\xedz$ x\r\n";
        QTest::newRow("second line, cp1250") << second << true << 8 << under << 6 << 11;
        QTest::newRow("its blank") << second << true << 11 << QString() << 11 << 13;
        QTest::newRow("first line none") << second << true << 1 << QString() << 0 << 4;
        // UTF-8: a character outside the basic plane takes two offsets, both underlined.
        const std::string wide = "$a\xf0\x9f\x98\x80" "b$c\r\n";
        QTest::newRow("utf-8 wide") << wide << true << 2 << under << 0 << 4;
        QTest::newRow("utf-8 after") << wide << true << 4 << QString() << 4 << 5;
        // A span left open runs to the end of the row.
        QTest::newRow("left open") << std::string("x $yz\r\n") << true << 3 << under << 2 << 4;
    }

    void underlineAttributes()
    {
        QFETCH(std::string, bytes);
        QFETCH(bool, formatted);
        QFETCH(int, offset);
        QFETCH(QString, attributes);
        QFETCH(int, start);
        QFETCH(int, end);
        auto form = szf::test::openedWindow(fixture("attributes.txt", bytes), formatted);
        QAccessibleTextInterface* text = textOf(form->Memo1);
        QVERIFY(text);
        int s = -1;
        int e = -1;
        QCOMPARE(text->attributes(offset, &s, &e), attributes);
        QCOMPARE(s, start);
        QCOMPARE(e, end);
        // Every offset of the run tells the same run.
        for (int o = start; o < end; ++o) {
            int s2 = -1;
            int e2 = -1;
            QCOMPARE(text->attributes(o, &s2, &e2), attributes);
            QCOMPARE(s2, start);
            QCOMPARE(e2, end);
        }
    }

    void lineNumbersTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("line");  // 0: refused
        QTest::newRow("first") << "1" << 1;
        QTest::newRow("last") << "50" << 50;
        QTest::newRow("blanks around") << " 7 " << 7;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("past the last") << "51" << 0;
        QTest::newRow("negative") << "-3" << 0;
        QTest::newRow("not a number") << "hét" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("huge") << "99999999999999999999999" << 0;
    }

    void lineNumbersTyped()
    {
        QFETCH(QString, typed);
        QFETCH(int, line);
        const std::optional<std::size_t> got = szf::GotoLineDialog::parse(typed, 50);
        QCOMPARE(got.has_value(), line != 0);
        if (got)
            QCOMPARE(*got, std::size_t(line));
    }

    // Ctrl+G as a person types it, a wrong number first and then a good one, in both views.
    void goToLine()
    {
        const QString file = fixture("lines.txt", numberedLines(200));
        for (const bool formatted : {true, false}) {
            auto form = szf::test::openedWindow(file, formatted);
            // The window's shortcuts reach only the active window, which the open dialog was.
            form->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(form.get()));
            form->Memo1->setFocus();
            QString refusal;
            bool stayedOpen = false;
            Step step {[&](QWidget* dialog) -> QString {
                           auto* number = dialog->findChild<QLineEdit*>(QStringLiteral("lineNumber"));
                           auto* error = dialog->findChild<QLabel*>(QStringLiteral("lineError"));
                           if (!number || !error)
                               return QStringLiteral("no number field or message in the dialog");
                           if (number->text() != QLatin1String("1"))
                               return QStringLiteral("the field offers %1, not the caret's line").arg(number->text());
                           szf::test::typeThenEnter(dialog, QStringLiteral("201"));
                           stayedOpen = dialog->isVisible();
                           refusal = error->isVisible() ? error->text() : QString();
                           szf::test::typeThenEnter(dialog, QStringLiteral("150"));
                           return {};
                       },
                       true};
            CHECK_CLEAN(DialogScript({step}).run([&] { QTest::keyClick(form->Memo1, Qt::Key_G, Qt::ControlModifier); }));
            QVERIFY(stayedOpen);
            QCOMPARE(refusal, QStringLiteral("Nincs ilyen sor: 1 és 200 közötti számot írjon be."));
            const Memo::Position caret = form->Memo1->cursorPosition();
            QCOMPARE(caret.row, formatted ? std::size_t(298) : std::size_t(149));
            QCOMPARE(caret.column, std::size_t(0));
            QVERIFY(!form->Memo1->hasSelection());
            // In view: the caret's cell lies inside the box.
            QVERIFY(form->Memo1->viewport()->rect().contains(form->Memo1->cellRect(caret)));
        }
    }

    void goToLineCancelled()
    {
        auto form = szf::test::openedWindow(fixture("cancel.txt", numberedLines(30)), true);
        form->Memo1->setSelection({4, 0}, {4, 0});
        Step step {[](QWidget* dialog) -> QString {
                       QTest::keyClick(dialog, Qt::Key_Escape);
                       return {};
                   },
                   true};
        CHECK_CLEAN(DialogScript({step}).run([&] { form->ugrasSorra->trigger(); }));
        QCOMPARE(form->Memo1->cursorPosition().row, std::size_t(4));
    }

    void goToLineNeedsAFile()
    {
        auto form = szf::test::makeWindow();
        QVERIFY(!form->ugrasSorra->isEnabled());
        QCOMPARE(form->ugrasSorra->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));
    }

    void spacePages()
    {
        auto form = szf::test::openedWindow(fixture("pages.txt", numberedLines(300)), false);
        Memo* memo = form->Memo1;
        memo->setFocus();
        memo->setSelection({0, 0}, {0, 2});
        const std::size_t page = memo->firstVisibleLine();
        QCOMPARE(page, std::size_t(0));
        QTest::keyClick(memo, Qt::Key_Space);
        const std::size_t down = memo->firstVisibleLine();
        QVERIFY2(down > 10, qPrintable(QString::number(down)));
        QVERIFY(!memo->hasSelection());
        QVERIFY(memo->cursorPosition().row >= down);
        // Nothing is typed: the text stays as it was.
        QCOMPARE(memo->lines().count(), std::size_t(300));
        QTest::keyClick(memo, Qt::Key_Space);
        QCOMPARE(memo->firstVisibleLine(), 2 * down);
        QTest::keyClick(memo, Qt::Key_Space, Qt::ShiftModifier);
        QCOMPARE(memo->firstVisibleLine(), down);
        QTest::keyClick(memo, Qt::Key_Space, Qt::ShiftModifier);
        QCOMPARE(memo->firstVisibleLine(), std::size_t(0));
        // The caret went pages down and back with the view, keeping its column.
        QCOMPARE(memo->cursorPosition(), (Memo::Position {0, 2}));
        // Ctrl+Space is no paging key.
        QTest::keyClick(memo, Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(memo->firstVisibleLine(), std::size_t(0));
    }

    void lineEndsOfBytes_data()
    {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<int>("ends");
        QTest::newRow("CR LF") << std::string("a\r\nb\r\n") << true << int(szf::LineEnds::CrLf);
        QTest::newRow("LF") << std::string("a\nb") << true << int(szf::LineEnds::Lf);
        QTest::newRow("CR") << std::string("a\rb\r") << true << int(szf::LineEnds::Cr);
        QTest::newRow("none") << std::string("ab") << true << int(szf::LineEnds::None);
        QTest::newRow("CR LF and LF") << std::string("a\r\nb\nc") << true << int(szf::LineEnds::Mixed);
        QTest::newRow("LF CR is two") << std::string("a\n\rb") << true << int(szf::LineEnds::Mixed);
        // A head cut after a CR does not know whether an LF follows.
        QTest::newRow("cut after CR") << std::string("a\r\nb\r") << false << int(szf::LineEnds::CrLf);
        QTest::newRow("whole, ends in CR") << std::string("a\r\nb\r") << true << int(szf::LineEnds::Mixed);
    }

    void lineEndsOfBytes()
    {
        QFETCH(std::string, bytes);
        QFETCH(bool, complete);
        QFETCH(int, ends);
        QCOMPARE(int(szf::lineEndsIn(bytes, complete)), ends);
    }

    // The fields for files of each kind of line end, character set and view; the caret on the
    // second line's text row, four characters in, then on its underline row.
    void statusFields_data()
    {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<bool>("formatted");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("ends");
        const std::string cp1250 = "\xe1rv\xedz\r\nt\xfbr\xf5 $x$\r\n";
        const std::string utf8 = "\xc3\xa1rv\xc3\xadz\r\nt\xc5\xb1r\xc5\x91 $x$\r\n";
        const auto lf = [](std::string s) {
            for (std::size_t at; (at = s.find("\r\n")) != std::string::npos;)
                s.replace(at, 2, "\n");
            return s;
        };
        const auto cr = [](std::string s) {
            for (std::size_t at; (at = s.find("\r\n")) != std::string::npos;)
                s.replace(at, 2, "\r");
            return s;
        };
        for (const bool formatted : {true, false}) {
            const char* view = formatted ? "formatted" : "plain";
            QTest::addRow("%s, cp1250, CR LF", view) << cp1250 << formatted << "Windows-1250" << "CR LF";
            QTest::addRow("%s, utf-8, CR LF", view) << utf8 << formatted << "UTF-8" << "CR LF";
            QTest::addRow("%s, cp1250, LF", view) << lf(cp1250) << formatted << "Windows-1250" << "LF";
            QTest::addRow("%s, utf-8, LF", view) << lf(utf8) << formatted << "UTF-8" << "LF";
            QTest::addRow("%s, cp1250, CR", view) << cr(cp1250) << formatted << "Windows-1250" << "CR";
            QTest::addRow("%s, utf-8, CR", view) << cr(utf8) << formatted << "UTF-8" << "CR";
            QTest::addRow("%s, mixed", view) << std::string("abcdef\r\nghijkl\nmn\r\n") << formatted << "Windows-1250"
                                             << "vegyes sorvégek";
        }
    }

    void statusFields()
    {
        QFETCH(std::string, bytes);
        QFETCH(bool, formatted);
        QFETCH(QString, encoding);
        QFETCH(QString, ends);
        auto form = szf::test::openedWindow(fixture("status.txt", bytes), formatted);
        QVERIFY(form->statusBar()->isVisible());
        QCOMPARE(form->statusField("statusEncoding")->text(), encoding);
        QCOMPARE(form->statusField("statusLineEnds")->text(), ends);
        QCOMPARE(form->statusField("statusView")->text(),
                 formatted ? QStringLiteral("formázott") : QStringLiteral("formázás nélkül"));
        QCOMPARE(form->statusField("statusFollow")->text(), QStringLiteral("követve"));
        QCOMPARE(form->statusField("statusPosition")->text(), QStringLiteral("Sor: 1, oszlop: 1"));
        const std::size_t row = formatted ? 2 : 1;
        // Keys, as the caret is moved by a reader: down to the second line, four to the right.
        form->Memo1->setFocus();
        for (std::size_t i = 0; i < row; ++i)
            QTest::keyClick(form->Memo1, Qt::Key_Down);
        QTest::keyClick(form->Memo1, Qt::Key_Home);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(form->Memo1, Qt::Key_Right);
        QCOMPARE(form->Memo1->cursorPosition(), (Memo::Position {row, 3}));
        QCOMPARE(form->statusField("statusPosition")->text(), QStringLiteral("Sor: 2, oszlop: 4"));
        if (formatted) {
            // The underline row stands for the same line.
            form->Memo1->setSelection({3, 0}, {3, 0});
            QCOMPARE(form->statusField("statusPosition")->text(), QStringLiteral("Sor: 2, oszlop: 1"));
        }
    }

    // In the formatted view the column counts characters of the source line, not cells of the
    // row: a spaced letter is two cells, a "#" that starts spacing one, a "$" none.
    void statusColumnOfSource_data()
    {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<int>("line");       // from 1
        QTest::addColumn<bool>("underline"); // the caret in the line's underline row
        QTest::addColumn<int>("cell");
        QTest::addColumn<int>("column");     // from 1, as the bar says it
        QTest::addRow("spaced span") << std::string("ab #cd# e\r\n") << 1 << false << 6 << 6;
        QTest::addRow("after a spaced span") << std::string("ab #cd# e\r\n") << 1 << false << 9 << 9;
        QTest::addRow("doubled hash") << std::string("a##b\r\n") << 1 << false << 2 << 3;
        QTest::addRow("doubled dollar") << std::string("x$$y $ab$\r\n") << 1 << false << 2 << 4;
        QTest::addRow("underlined") << std::string("x$$y $ab$\r\n") << 1 << false << 5 << 8;
        QTest::addRow("carried in") << std::string("#ab\r\ncd#e\r\n") << 2 << false << 2 << 2;
        QTest::addRow("carried in, after it") << std::string("#ab\r\ncd#e\r\n") << 2 << false << 4 << 4;
        QTest::addRow("carried over a doubled hash") << std::string("#a##\r\nbc\r\n") << 2 << false << 2 << 2;
        QTest::addRow("underline row") << std::string("a $bc$\r\nd\r\n") << 1 << true << 3 << 5;
        QTest::addRow("utf-8") << std::string("#\xc3\xa1rv\xc3\xadz# $t\xc5\xb1r\xc5\x91$\r\n") << 1 << false << 13 << 11;
        QTest::addRow("windows-1250") << std::string("#\xe1rv\xedz# $t\xfbr\xf5$\r\n") << 1 << false << 13 << 11;
        QTest::addRow("line end") << std::string("ab$\r\n") << 1 << false << 2 << 4;
        QTest::addRow("no line end") << std::string("q\r\n#ab") << 2 << false << 5 << 4;
        QTest::addRow("far down") << farDown() << 3000 << false << 6 << 5;
    }

    void statusColumnOfSource()
    {
        QFETCH(std::string, bytes);
        QFETCH(int, line);
        QFETCH(bool, underline);
        QFETCH(int, cell);
        QFETCH(int, column);
        QCOMPARE(referenceColumn(bytes, line, cell), column);
        auto form = szf::test::openedWindow(fixture("column.txt", bytes), true);
        const Memo::Position caret {2 * std::size_t(line - 1) + underline, std::size_t(cell)};
        form->Memo1->setSelection(caret, caret);
        QCOMPARE(form->Memo1->cursorPosition(), caret);
        QCOMPARE(form->statusField("statusPosition")->text(), QStringLiteral("Sor: %1, oszlop: %2").arg(line).arg(column));
    }

    // Rows read again (F5 after the file changed) are traced anew; where the file no longer
    // holds the line shown, the bar tells the place in the row.
    void statusColumnAfterChange()
    {
        const QString file = fixture("changing.txt", "#ab\r\nx$y\r\n");
        auto form = szf::test::openedWindow(file, true);
        form->Memo1->setSelection({0, 3}, {0, 3});
        QCOMPARE(form->statusField("statusPosition")->text(), QStringLiteral("Sor: 1, oszlop: 3"));
        szf::test::writeBytes(file, "abcd\r\nx$y\r\n");
        form->frissites->trigger();
        form->finishLoading();
        form->Memo1->setSelection({0, 3}, {0, 3});
        QCOMPARE(form->statusField("statusPosition")->text(), QStringLiteral("Sor: 1, oszlop: 4"));
        szf::test::writeBytes(file, "abcd\r\n$$$x$y\r\n");
        form->Memo1->setSelection({2, 1}, {2, 1});
        QCOMPARE(form->statusField("statusPosition")->text(), QStringLiteral("Sor: 2, oszlop: 2"));
    }

    // A followed file that grows: its new lines are traced with the spacing carried into them,
    // and a line that grew is traced again; rewritten, it is read again whole and traced anew.
    void statusColumnAsTheFileGrows()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("log.txt"));
        szf::test::writeBytes(file, "ab");
        auto form = szf::test::openedWindow(file, true);
        const auto append = [&](const char* bytes) {
            QFile grow(file);
            QVERIFY(grow.open(QIODevice::Append));
            grow.write(bytes);
        };
        const auto columnAt = [&](std::size_t row, std::size_t cell) {
            form->Memo1->setSelection({row, cell}, {row, cell});
            return form->statusField("statusPosition")->text();
        };
        // The caret leaves the rows a growth replaces for the first line, which was the one that grew.
        QCOMPARE(columnAt(0, 1), QStringLiteral("Sor: 1, oszlop: 2"));
        append("#\r\ncd");
        QTRY_COMPARE_WITH_TIMEOUT(form->Memo1->lines().count(), std::size_t {4}, 3000);
        QCOMPARE(columnAt(0, 3), QStringLiteral("Sor: 1, oszlop: 4"));
        QCOMPARE(columnAt(2, 2), QStringLiteral("Sor: 2, oszlop: 2"));
        append("#ef\r\n$gh$i#j\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(form->Memo1->lines().count(), std::size_t {6}, 3000);
        QCOMPARE(columnAt(2, 4), QStringLiteral("Sor: 2, oszlop: 4"));  // the "#" now in the line
        QCOMPARE(columnAt(2, 6), QStringLiteral("Sor: 2, oszlop: 6"));
        QCOMPARE(columnAt(4, 4), QStringLiteral("Sor: 3, oszlop: 7"));
        QCOMPARE(columnAt(5, 1), QStringLiteral("Sor: 3, oszlop: 3"));
        szf::test::writeBytes(file, "x\r\n#y\r\nzz$w$#v\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(form->Memo1->lines().row(4), std::string_view("z z  w  v"), 3000);
        QCOMPARE(columnAt(4, 5), QStringLiteral("Sor: 3, oszlop: 4"));
    }

    void statusBeforeAnyFile()
    {
        auto form = szf::test::makeWindow();
        for (const char* name : {"statusPosition", "statusEncoding", "statusLineEnds", "statusView", "statusFollow"}) {
            QVERIFY2(form->statusField(name), name);
            QVERIFY2(form->statusField(name)->text().isEmpty(), name);
        }
    }

    // Nézet > Állapotsor hides the bar, and the next window starts without it.
    void statusBarRemembered()
    {
        QTemporaryDir config;
        const QString path = config.filePath(QStringLiteral("szovegformazo.conf"));
        {
            szf::Settings settings(path);
            auto form = szf::test::makeWindow();
            form->useSettings(&settings);
            QVERIFY(form->allapotsor->isChecked());
            QVERIFY(form->statusBar()->isVisible());
            form->allapotsor->trigger();
            QVERIFY(!form->statusBar()->isVisible());
            form->close();
        }
        szf::Settings settings(path);
        auto form = szf::test::makeWindow();
        form->useSettings(&settings);
        QVERIFY(!form->allapotsor->isChecked());
        QVERIFY(!form->statusBar()->isVisible());
        form->allapotsor->trigger();
        QVERIFY(form->statusBar()->isVisible());
    }

    // Nézet > Karakterkészlet reads the file again in the set chosen, in either view, and the
    // choice comes back with the file from the recent list; another file goes by its bytes.
    void encodingChosen_data()
    {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<bool>("formatted");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("shown");   // the first line as the box shows it then
        QTest::addColumn<QString>("set");
        // "árvíz" in Windows-1250, and in UTF-8.
        const std::string cp1250 = "\xe1rv\xedz $x$\r\n";
        const std::string utf8 = "\xc3\xa1rv\xc3\xadz $x$\r\n";
        for (const bool formatted : {true, false}) {
            const char* view = formatted ? "formatted" : "plain";
            const QString tail = formatted ? QStringLiteral(" x") : QStringLiteral(" $x$");
            QTest::addRow("%s, utf-8 read as cp1250", view)
                << utf8 << formatted << "kodWin1250" << QStringLiteral("Ăˇrv\u0102\u00adz") + tail << "Windows-1250";
            QTest::addRow("%s, cp1250 read as utf-8", view)
                << cp1250 << formatted << "kodUtf8" << QStringLiteral("\ufffdrv\ufffdz") + tail << "UTF-8";
            QTest::addRow("%s, utf-8 as utf-8", view)
                << utf8 << formatted << "kodUtf8" << QStringLiteral("árvíz") + tail << "UTF-8";
        }
    }

    void encodingChosen()
    {
        QFETCH(std::string, bytes);
        QFETCH(bool, formatted);
        QFETCH(QString, item);
        QFETCH(QString, shown);
        QFETCH(QString, set);
        QTemporaryDir config;
        const QString path = config.filePath(QStringLiteral("szovegformazo.conf"));
        const QString file = fixture("chosen.txt", bytes);
        const QString other = fixture("other.txt", bytes);
        const auto firstRow = [](const TForm1& form) { return form.Memo1->displayText().section(u'\n', 0, 0); };
        const QString automatic = QStringLiteral("árvíz") + (formatted ? QStringLiteral(" x") : QStringLiteral(" $x$"));
        {
            szf::Settings settings(path);
            auto form = szf::test::makeWindow();
            form->useSettings(&settings);
            form->autoForma->setChecked(formatted);
            form->openFile(file);
            form->finishLoading();
            QVERIFY(form->kodAuto->isChecked());
            const bool utf8File = bytes.find('\xc3') != std::string::npos;
            if (utf8File)
                QCOMPARE(firstRow(*form), automatic);
            QAction* chosen = form->findChild<QAction*>(item);
            QVERIFY(chosen);
            chosen->trigger();
            form->finishLoading();
            QVERIFY(chosen->isChecked());
            QCOMPARE(firstRow(*form), shown);
            QCOMPARE(form->statusField("statusEncoding")->text(), set);
            QCOMPARE(form->statusField("statusView")->text(),
                     formatted ? QStringLiteral("formázott") : QStringLiteral("formázás nélkül"));
            // F5 reads it again in the set chosen, as does the view button.
            form->frissites->trigger();
            form->finishLoading();
            QCOMPARE(firstRow(*form), shown);
            // Another file goes by its own bytes; back to the first, its choice again.
            form->openFile(other);
            form->finishLoading();
            QVERIFY(form->kodAuto->isChecked());
            QCOMPARE(form->statusField("statusEncoding")->text(),
                     utf8File ? QStringLiteral("UTF-8") : QStringLiteral("Windows-1250"));
            form->openFile(file);
            form->finishLoading();
            QVERIFY(chosen->isChecked());
            QCOMPARE(firstRow(*form), shown);
            form->close();
        }
        szf::Settings settings(path);
        QCOMPARE(settings.recentFiles(), (QStringList {file, other}));
        QCOMPARE(settings.recentEncodings(), (QStringList {szf::encodingKey(szf::encodingOfKey(
                                                               set == QLatin1String("UTF-8") ? QStringLiteral("utf-8")
                                                                                             : QStringLiteral("windows-1250"))),
                                                           QStringLiteral("auto")}));
        auto form = szf::test::makeWindow();
        form->useSettings(&settings);
        form->autoForma->setChecked(formatted);
        form->openFile(file);
        form->finishLoading();
        QVERIFY(form->findChild<QAction*>(item)->isChecked());
        QCOMPARE(firstRow(*form), shown);
        // Automatikus gives the bytes their say again.
        form->kodAuto->trigger();
        form->finishLoading();
        QCOMPARE(form->statusField("statusEncoding")->text(),
                 bytes.find('\xc3') != std::string::npos ? QStringLiteral("UTF-8") : QStringLiteral("Windows-1250"));
    }

    // The follow field tells when the followed file cannot be read, and again when it can.
    void followField()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("figyelt.txt"));
        szf::test::writeBytes(file, "a$b$\r\n");
        auto form = szf::test::openedWindow(file, true);
        QCOMPARE(form->statusField("statusFollow")->text(), QStringLiteral("követve"));
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkdir(file));
        QTRY_COMPARE_WITH_TIMEOUT(form->statusField("statusFollow")->text(),
                                  QStringLiteral("követés: a fájl most nem olvasható"), 3000);
        QVERIFY(QDir().rmdir(file));
        szf::test::writeBytes(file, "c\nd\n");
        QTRY_COMPARE_WITH_TIMEOUT(form->statusField("statusFollow")->text(), QStringLiteral("követve"), 3000);
        // Read again whole: the line ends are the new file's.
        QCOMPARE(form->statusField("statusLineEnds")->text(), QStringLiteral("LF"));
    }

    // A file read in a set chosen that grows is read again in that set, not the one its new
    // bytes would tell.
    void chosenSetFollowsGrowth()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("no.txt"));
        szf::test::writeBytes(file, "\xc3\xa1\r\n");
        auto form = szf::test::openedWindow(file, false);
        QCOMPARE(form->Memo1->displayText(), QStringLiteral("á"));
        form->kodWin1250->trigger();
        form->finishLoading();
        QCOMPARE(form->Memo1->displayText(), QStringLiteral("Ăˇ"));
        {
            QFile grow(file);
            QVERIFY(grow.open(QIODevice::Append));
            grow.write("\xc3\xa9\r\n");
        }
        QTRY_COMPARE_WITH_TIMEOUT(form->Memo1->displayText(), QStringLiteral("Ăˇ\nĂ\u00a9"), 3000);
        QCOMPARE(form->statusField("statusEncoding")->text(), QStringLiteral("Windows-1250"));
    }
};

int main(int argc, char** argv)
{
    return szf::test::runTests<ReadingAidsTest>(argc, argv);
}

#include "reading_aids_test.moc"
