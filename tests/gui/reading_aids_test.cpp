// What a reader of a long file gets besides the text: the box named and its underlines told to
// a screen reader, going to a line, Space paging, and the status bar.

#include "gui_test_support.h"

#include "dialog_script.h"
#include "ui/feldolgoz.h"
#include "ui/goto_line.h"
#include "ui/memo.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QScrollBar>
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
};

int main(int argc, char** argv)
{
    return szf::test::runTests<ReadingAidsTest>(argc, argv);
}

#include "reading_aids_test.moc"
