// Finding in the main window's box: the Szerkesztés menu's find bar on real files, in both
// views and both character sets, and the search that runs between events.

#include "dialog_script.h"
#include "gui_test_support.h"
#include "rows/row_search.h"
#include "ui/feldolgoz.h"
#include "ui/find_bar.h"
#include "ui/memo.h"
#include "ui/shell/application.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <string>

namespace {

using szf::FindBar;
using szf::Memo;
using szf::TForm1;
using szf::test::makeWindow;

// The file's bytes: the text in UTF-8, or in Windows-1250.
std::string encoded(const QString& text, bool utf8)
{
    // toStdString() gives UTF-8.
    if (utf8)
        return text.toStdString();
    QStringEncoder to("windows-1250");
    // encode() returns a proxy object; naming the QByteArray type makes the conversion happen
    // here.
    const QByteArray bytes = to.encode(text);
    return bytes.toStdString();
}

// The access letters of a menu and of the menus under it.
void collectLetters(const QMenu* menu, QList<QKeySequence>& letters)
{
    for (const QAction* action : menu->actions()) {
        if (!QKeySequence::mnemonic(action->text()).isEmpty())
            letters << QKeySequence::mnemonic(action->text());
        if (action->menu())
            collectLetters(action->menu(), letters);
    }
}

}  // namespace

class FindTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // The window with a file of that text open, in the view asked for.
    std::unique_ptr<TForm1> windowWith(const QString& text, bool utf8, bool formatted)
    {
        // Each call overwrites the same file, so only the latest text is on disk.
        const QString file = dir_.filePath(QStringLiteral("szoveg.txt"));
        szf::test::writeBytes(file, encoded(text, utf8));
        auto form = makeWindow();
        // Set before the file is opened, so that it loads in the view asked for. finishLoading()
        // then completes the load before a test starts searching.
        form->autoForma->setChecked(formatted);
        form->openFile(file);
        form->finishLoading();
        form->activateWindow();
        // Focus and key presses depend on an active window. QVERIFY returns without a value and so
        // cannot be used in this function; a failure is only logged here.
        if (!QTest::qWaitForWindowActive(form.get()))
            qWarning("window not active");
        return form;
    }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // The character set table the search reads Windows-1250 bytes with agrees with Qt's.
    void windows1250Table()
    {
        QStringDecoder decoder("windows-1250");
        // Bytes below 0x80 are plain ASCII. In the upper half, 0xF5 must give 0x151, the letter ő,
        // from both sides; bytes that Qt cannot decode are skipped, as they leave nothing to
        // compare with.
        for (int b = 0x80; b < 0x100; ++b) {
            const char byte = char(b);
            const QString qt = decoder.decode(QByteArrayView(&byte, 1));
            if (qt.size() == 1 && qt[0] != QChar::ReplacementCharacter)
                QCOMPARE(uint(szf::windows1250Char(uchar(b))), uint(qt[0].unicode()));
        }
    }

    void find_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("formatted");
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<QString>("keys");  // after typing: n (Enter), p (Shift+Enter), 3 (F3), s (Shift+F3)
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("row");  // where the match starts
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("note");

        // The word alma stands at row 0, column 0 and at row 1, column 7, after the seven
        // characters of "szilva ". The rows below step between these two places.
        const QString words = QStringLiteral("alma körte\r\nszilva alma\r\n");
        QTest::newRow("plain word, found as typed") << words << false << "alma" << false << "" << "alma" << 0 << 0 << "";
        QTest::newRow("next") << words << false << "alma" << false << "n" << "alma" << 1 << 7 << "";
        QTest::newRow("next goes round") << words << false << "alma" << false << "nn" << "alma" << 0 << 0
                                         << FindBar::kWrappedToStart;
        QTest::newRow("F3 as Enter") << words << false << "alma" << false << "3" << "alma" << 1 << 7 << "";
        // Going back from the first match at 0, 0 there is nothing earlier, so the search
        // continues from the end and lands on 1, 7.
        QTest::newRow("previous goes round the start") << words << false << "alma" << false << "p" << "alma" << 1
                                                      << 7 << FindBar::kWrappedToEnd;
        // The s goes back round the start to 1, 7, then the 3 goes forward round the end to 0, 0.
        // The note left is that of the last step.
        QTest::newRow("Shift+F3, then Enter") << words << false << "alma" << false << "s3" << "alma" << 0 << 0
                                              << FindBar::kWrappedToStart;
        // With nothing selected, find() does not compare the row and column, so the zeros here are
        // only fillers.
        QTest::newRow("none") << words << false << "barack" << false << "" << "" << 0 << 0 << FindBar::kNotFound;
        // The formatted view shows a word between # marks with its letters spaced out, and the
        // selection is that spaced text. The word starts at column 5 in both views, so the mark at
        // column 4 still takes up a place when formatted.
        const QString spaced = QStringLiteral("egy #ritkítva# szó\r\n");
        QTest::newRow("formatted: the spaced form") << spaced << true << u"ritkítva"_qs << false << ""
                                                    << u"r i t k í t v a"_qs << 0 << 5 << "";
        QTest::newRow("formatted: spaced, in capitals") << spaced << true << u"RITKÍTVA"_qs << false << ""
                                                        << u"r i t k í t v a"_qs << 0 << 5 << "";
        QTest::newRow("plain: the word between its marks") << spaced << false << u"ritkítva"_qs << false << ""
                                                          << u"ritkítva"_qs << 0 << 5 << "";
        // Letters spaced out in the file itself are ordinary text in the plain view, and the
        // unspaced word must not match them.
        QTest::newRow("plain: no spaced form") << QStringLiteral("r i t k a\r\n") << false << "ritka" << false << ""
                                               << "" << 0 << 0 << FindBar::kNotFound;
        // Typing finds the plain word at column 0; the n then moves on to the marked one, whose
        // letters start at column 7.
        QTest::newRow("formatted: the plain form too") << QStringLiteral("ritka #ritka#\r\n") << true << "ritka"
                                                       << false << "n" << "r i t k a" << 0 << 7 << "";
        const QString accents = QStringLiteral("ŐSZI ŰRHAJÓ\r\nőszi űrhajó\r\n");
        // These two letters are outside Latin-1, so folding case for Latin-1 letters alone would
        // miss the first row.
        QTest::newRow("case folded: Ő and Ű") << accents << false << u"őszi űrhajó"_qs << false << ""
                                              << u"ŐSZI ŰRHAJÓ"_qs << 0 << 0 << "";
        QTest::newRow("case kept") << accents << false << u"őszi űrhajó"_qs << true << "" << u"őszi űrhajó"_qs << 1
                                   << 0 << "";
        QTest::newRow("case kept, none") << accents << false << u"Őszi"_qs << true << "" << "" << 0 << 0
                                         << FindBar::kNotFound;
        QTest::newRow("an accent is not its plain letter") << accents << false << "oszi" << false << "" << "" << 0
                                                           << 0 << FindBar::kNotFound;
    }

    void find()
    {
        QFETCH(QString, text);
        QFETCH(bool, formatted);
        QFETCH(QString, word);
        QFETCH(bool, matchCase);
        QFETCH(QString, keys);
        QFETCH(QString, selected);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, note);
        for (const bool utf8 : {false, true}) {
            const QString set = utf8 ? QStringLiteral("UTF-8") : QStringLiteral("Windows-1250");
            auto form = windowWith(text, utf8, formatted);
            // For pure ASCII text both encodings give the same bytes, and such a file is expected
            // to open as Windows-1250 even when utf8 is true. Any other letter makes the two
            // conversions differ: é is one byte in Latin-1 and two in UTF-8.
            QCOMPARE(form->Memo1->lines().encoding(), utf8 && text.toLatin1() != text.toUtf8()
                                                          ? szf::Encoding::Utf8
                                                          : szf::Encoding::Windows1250);
            FindBar* bar = form->findBar();
            QVERIFY(!bar->isVisible());
            form->Memo1->setFocus();
            QTest::keyClick(form->Memo1, Qt::Key_F, Qt::ControlModifier);
            QVERIFY(bar->isVisible());
            QCOMPARE(QApplication::focusWidget(), bar->field());
            QVERIFY(!bar->matchCase()->isChecked());
            // Set before typing, because the search starts with the typed text.
            bar->matchCase()->setChecked(matchCase);
            szf::test::typeText(form.get(), word);
            QTRY_VERIFY(bar->idle());
            for (const QChar k : keys) {
                if (k == u'n')
                    QTest::keyClick(bar->field(), Qt::Key_Return);
                else if (k == u'p')
                    QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);
                else
                    QTest::keyClick(bar->field(), Qt::Key_F3, k == u's' ? Qt::ShiftModifier : Qt::NoModifier);
                // Each key steps on from the current match, so the search has to settle before the
                // next key is sent.
                QTRY_VERIFY(bar->idle());
            }
            // The message names the character set, as each data row runs once with either.
            QVERIFY2(form->Memo1->selectedText() == selected, qPrintable(set + ": " + form->Memo1->selectedText()));
            QCOMPARE(bar->note()->text(), note);
            if (!selected.isEmpty()) {
                // The smaller of the two ends is where the match starts, whichever end the cursor
                // is on. It is taken as a copy, since std::min returns a reference to temporaries
                // that are gone after this statement.
                const Memo::Position at = std::min(form->Memo1->anchorPosition(), form->Memo1->cursorPosition());
                QCOMPARE(int(at.row), row);
                QCOMPARE(int(at.column), column);
            }
            // Escape: back to the box, the match still selected, ready to copy.
            QTest::keyClick(bar->field(), Qt::Key_Escape);
            QVERIFY(!bar->isVisible());
            QCOMPARE(QApplication::focusWidget(), form->Memo1);
            QCOMPARE(form->Memo1->selectedText(), selected);
            if (!selected.isEmpty()) {
                QTest::keyClick(form->Memo1, Qt::Key_C, Qt::ControlModifier);
                // The copy is what the view shows, so a spaced word arrives with its spaces.
                QCOMPARE(QGuiApplication::clipboard()->text(), selected);
            }
        }
    }

    // What a screen reader is told: opened, the field has the keys under its name; at the end
    // of each search whose status differs from the last, the field's description is the
    // status, and it stays as it is while the status does.
    void statusIsToldToReaders_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("found says nothing new") << "alma" << QStringList {};
        QTest::newRow("not found, once however many letters") << "xyz" << QStringList {FindBar::kNotFound};
        QTest::newRow("found again after not found") << "alx\bma" << QStringList {FindBar::kNotFound, QString()};
        QTest::newRow("round the end") << "al\nn" << QStringList {FindBar::kWrappedToStart};
        QTest::newRow("round the start") << "al\np" << QStringList {FindBar::kWrappedToEnd};
    }

    void statusIsToldToReaders()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        auto form = windowWith(QStringLiteral("alma\r\nkörte\r\n"), false, false);
        FindBar* bar = form->findBar();
        form->Memo1->setFocus();
        QTest::keyClick(form->Memo1, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), bar->field());
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(bar->field());
        QVERIFY(field);
        QCOMPARE(field->text(QAccessible::Name), QStringLiteral("Keresés"));
        QVERIFY(field->state().focused);
        QStringList told;
        QString last = bar->field()->accessibleDescription();
        // "\n" ends the word: the rest are Enter (n) and Shift+Enter (p); "\b" is a Backspace.
        bool word = true;
        for (const QChar k : typed) {
            if (k == u'\n')
                word = false;
            else if (!word)
                QTest::keyClick(bar->field(), Qt::Key_Return, k == u'p' ? Qt::ShiftModifier : Qt::NoModifier);
            else if (k == u'\b')
                QTest::keyClick(bar->field(), Qt::Key_Backspace);
            else
                QTest::keyClicks(bar->field(), QString(k));
            QTRY_VERIFY(bar->idle());
            // Offscreen there is no accessibility bus for the event to reach (the end-to-end
            // run reads it over AT-SPI): what it carries is the description, read at each step.
            if (bar->field()->accessibleDescription() != last) {
                last = bar->field()->accessibleDescription();
                told << last;
            }
        }
        QCOMPARE(told, expected);
        QCOMPARE(bar->field()->accessibleDescription(), bar->note()->text());
        // Whichever of the bar's controls has the keys says the same.
        QCOMPARE(bar->matchCase()->accessibleDescription(), bar->note()->text());
    }

    // The bar's own controls: a close button that says what it does, reached by Tab like the
    // rest, and an access key for the case box that no menu of the window uses.
    void barControlsByKeys()
    {
        auto form = windowWith(QStringLiteral("Alma alma\r\n"), false, false);
        FindBar* bar = form->findBar();
        form->kereses->trigger();
        QVERIFY(bar->isVisible());
        QToolButton* close = bar->closeButton();
        QVERIFY(close && close->isVisible());
        QCOMPARE(close->toolTip(), QStringLiteral("Keresősáv bezárása (Esc)"));
        QAccessibleInterface* closeReader = QAccessible::queryAccessibleInterface(close);
        QVERIFY(closeReader);
        QCOMPARE(closeReader->text(QAccessible::Name), QStringLiteral("Keresősáv bezárása"));
        QCOMPARE(closeReader->role(), QAccessible::Button);

        // Tab goes round the bar's controls, the close button among them.
        QList<QWidget*> reached;
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << QApplication::focusWidget();
        }
        QVERIFY(reached.contains(close));
        QVERIFY(reached.contains(bar->matchCase()));

        QList<QKeySequence> letters;
        for (const QAction* top : form->MainMenu1->actions()) {
            letters << QKeySequence::mnemonic(top->text());
            if (top->menu())
                collectLetters(top->menu(), letters);
        }
        const QKeySequence caseKey = QKeySequence::mnemonic(bar->matchCase()->text());
        QCOMPARE(caseKey, QKeySequence(Qt::AltModifier | Qt::Key_B));
        QVERIFY2(!letters.contains(caseKey), qPrintable(caseKey.toString()));
        bar->field()->setFocus();
        szf::test::typeText(form.get(), QStringLiteral("alma"));
        QTRY_VERIFY(bar->idle());
        QTest::keyClick(bar->field(), Qt::Key_B, Qt::AltModifier);
        QTRY_VERIFY(bar->matchCase()->isChecked());
        QTRY_VERIFY(bar->idle());
        QCOMPARE(int(std::min(form->Memo1->anchorPosition(), form->Memo1->cursorPosition()).column), 5);

        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!bar->isVisible());
        QCOMPARE(QApplication::focusWidget(), form->Memo1);
        QCOMPARE(form->Memo1->selectedText(), QStringLiteral("alma"));
    }

    // A long search goes on between events: the window answers, and typing more starts it again.
    void longSearchKeepsTheWindowAnswering()
    {
        QString text;
        // No line here matches "tizen": tíz has an accented í, which is a different letter to the
        // search. The only match is in the line added at the end, so the search must go through
        // everything before it.
        const QString line = QStringLiteral("#egy kettő# három $négy$ öt hat hét nyolc kilenc tíz\r\n");
        text.reserve(line.size() * 400000);
        for (int i = 0; i < 400000; ++i)
            text += line;
        text += QStringLiteral("a végén: tizenegy\r\n");
        auto form = windowWith(text, false, true);
        FindBar* bar = form->findBar();
        form->kereses->trigger();
        szf::test::typeText(form.get(), QStringLiteral("tizen"));
        // Not done in one go: the rest comes between events.
        QVERIFY(!bar->idle());
        szf::test::typeText(form.get(), QStringLiteral("egy"));
        // Far more text than in the other tests, so the wait may last up to 20 seconds instead of
        // the default.
        QTRY_VERIFY_WITH_TIMEOUT(bar->idle(), 20000);
        QCOMPARE(form->Memo1->selectedText(), QStringLiteral("tizenegy"));
        // Rows count from 0. The 400000 lines before the match take two rows each in the formatted
        // view, which puts the last line at row 800000.
        QCOMPARE(int(form->Memo1->cursorPosition().row), 800000);
        // The match is in view.
        QVERIFY(form->Memo1->viewport()->rect().contains(form->Memo1->cellRect(form->Memo1->cursorPosition())));
    }

    // New content ends a search and its marks; F3 without a word opens the bar.
    void reloadEndsTheSearch()
    {
        auto form = windowWith(QStringLiteral("alma\r\n"), false, false);
        FindBar* bar = form->findBar();
        // No word has been given yet, so finding the next one has nothing to look for and must
        // open the bar instead.
        form->kovetkezo->trigger();
        QVERIFY(bar->isVisible());
        szf::test::typeText(form.get(), QStringLiteral("alma"));
        QTRY_VERIFY(bar->idle());
        QCOMPARE(form->Memo1->selectedText(), QStringLiteral("alma"));
        // This button changes the view and loads the content anew. Positions from the old rows no
        // longer apply, so the selection must go.
        form->formazoGomb->click();
        form->finishLoading();
        QVERIFY(bar->idle());
        QVERIFY(!form->Memo1->hasSelection());
        // The word is still in the field after the reload, so F3 alone must find it again in the
        // new rows.
        QTest::keyClick(bar->field(), Qt::Key_F3);
        QTRY_VERIFY(bar->idle());
        QCOMPARE(form->Memo1->selectedText(), QStringLiteral("alma"));
    }
};

int main(int argc, char** argv)
{
    return szf::test::runTests<FindTest>(argc, argv);
}

#include "find_test.moc"
