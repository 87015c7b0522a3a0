// Reading comfort and what the program remembers: the title, zoom, the fixed-pitch font, captions
// that fit, settings, recent files, and where the save dialogs start.
#include "dialog_script.h"
#include "gui_test_support.h"

#include "ui/Unit1.h"
#include "ui/feldolgoz.h"
#include "ui/memo.h"
#include "ui/recent_files.h"
#include "ui/save_names.h"
#include "ui/settings.h"
#include "ui/file_names.h"
#include "ui/shell/application.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using szf::Memo;
using szf::RecentFiles;
using szf::SavedView;
using szf::Settings;
using szf::TForm1;

namespace {

// What the code under test writes to standard error while `action` runs.
QString standardErrorOf(const std::function<void()>& action)
{
    // Text still buffered from before goes to the real standard error first, so that it is not
    // counted as output of `action`.
    std::fflush(stderr);
    // mkstemp writes the chosen name over the six X's, so this has to be a writable array and not
    // a pointer to a literal. Afterwards it holds the real path, which the reading and the unlink
    // below use.
    char name[] = "/tmp/szf-stderr-XXXXXX";
    const int file = ::mkstemp(name);
    // The switch is made on descriptor 2 itself, so it catches output from C stdio, from Qt's
    // messages and from plain write calls alike. The duplicate keeps the real standard error open
    // until it is put back.
    const int saved = ::dup(2);
    ::dup2(file, 2);
    action();
    // This flush has to come while descriptor 2 still leads to the file; after the switch back,
    // buffered text would land in the real standard error and be missing from the result.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // The file is opened a second time by name because `file` shares its position with descriptor
    // 2 and stands at the end after the writing. A new open starts reading at byte 0.
    QFile read(QString::fromLocal8Bit(name));
    read.open(QIODevice::ReadOnly);
    const QString text = QString::fromLocal8Bit(read.readAll());
    ::close(file);
    ::unlink(name);
    return text;
}

}  // namespace

// Each test builds what it needs itself, a window from makeWindow or files in a temporary folder
// that is removed at the end, so the tests do not depend on their order. A slot ending in `_data`
// fills a table, and Qt Test runs the slot of the same name once for each row, which QFETCH reads
// by column name. What is shared is the process: application font, working folder and environment,
// and a test that changes one of the last two puts it back itself.
class ComfortTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row. captionsFit changes the
    // font of the whole application and leaves it changed; this is where it is undone.
    void init() { QApplication::setFont(defaultFont_); }

    // --- the title -----------------------------------------------------------------------------

    void titles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        // With an empty file name the title is the bare program name, with no dash before it.
        QTest::newRow("nothing shown") << QString() << QStringLiteral("Szövegformázó alkalmazás");
        QTest::newRow("a file, without its folder")
            << QStringLiteral("/tmp/x/levél.txt") << QStringLiteral("levél.txt – Szövegformázó alkalmazás");
        // Just the folder is taken off: the inner dot and the extension both stay in the title.
        QTest::newRow("a name with two dots") << QStringLiteral("a.b.txt")
                                              << QStringLiteral("a.b.txt – Szövegformázó alkalmazás");
    }

    void titles()
    {
        QFETCH(QString, file);
        QFETCH(QString, title);
        // titleFor is called on the class, so the rule is tested here without a window;
        // windowTitleFollowsTheFile checks that the window applies it.
        QCOMPARE(TForm1::titleFor(file), title);
    }

    // The window's own title before and after a file is shown, in both views and after a file
    // that could not be read.
    void windowTitleFollowsTheFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("jegyzet.txt");
        szf::test::writeBytes(file, "a $b$\r\n");
        auto form = szf::test::makeWindow();
        QCOMPARE(form->windowTitle(), QStringLiteral("Szövegformázó alkalmazás"));
        form->openFile(file);
        // Loading is brought to its end before the title is compared, and so after every openFile
        // in these tests.
        form->finishLoading();
        QCOMPARE(form->windowTitle(), QStringLiteral("jegyzet.txt – Szövegformázó alkalmazás"));
        // Unchecking the box selects the other view, and the same file is opened again to show
        // that the title does not depend on the view.
        form->autoForma->setChecked(false);
        form->openFile(file);
        form->finishLoading();
        QCOMPARE(form->windowTitle(), QStringLiteral("jegyzet.txt – Szövegformázó alkalmazás"));
        // nincs.txt was never written, so opening it fails, and the script answers the dialog that
        // comes up with Enter. The script's run gives back an empty string when all went as
        // scripted, and a description of the trouble otherwise.
        szf::test::DialogScript script({szf::test::answer::enter()});
        QCOMPARE(script.run([&] {
            szf::trap([&] { form->openFile(dir.filePath("nincs.txt")); });
            form->finishLoading();
        }),
                 QString());
        // The title drops back to the bare program name; it must not go on naming jegyzet.txt,
        // which is no longer what the window shows.
        QCOMPARE(form->windowTitle(), QStringLiteral("Szövegformázó alkalmazás"));
    }

    // --- zoom ------------------------------------------------------------------------------------

    void zoomSteps_data()
    {
        QTest::addColumn<int>("start");
        // A step is a small command: its first word picks the way of zooming and the words after
        // it are the arguments, so "wheel 60 60" means two wheel events of 60 each.
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("expected");
        QTest::newRow("in") << 13 << "in" << 14;
        QTest::newRow("out") << 13 << "out" << 12;
        QTest::newRow("back to 13") << 40 << "reset" << 13;
        // At either end of the range the size stays as it is, and as expected equals start here,
        // the test also demands that no zoomChanged is sent.
        QTest::newRow("in at the top stays") << 72 << "in" << 72;
        QTest::newRow("out at the bottom stays") << 6 << "out" << 6;
        // A size outside the range is pulled to the nearest end: 500 becomes 72 and, in the next
        // row, 1 becomes 6.
        QTest::newRow("too large is the largest") << 13 << "set 500" << 72;
        QTest::newRow("too small is the smallest") << 13 << "set 1" << 6;
        QTest::newRow("Ctrl+wheel away") << 13 << "wheel 120" << 14;
        // One notch of a common wheel is 120 units, so -360 is three steps: 13 - 3 = 10. All three
        // come in one event and may give just one zoomChanged.
        QTest::newRow("Ctrl+wheel back, three steps") << 13 << "wheel -360" << 10;
        // Fine wheels send parts of a notch. The memo has to carry the remainder from event to
        // event: 60 + 60 = 120 makes one step, while a single 60, as in the next row, changes
        // nothing yet.
        QTest::newRow("a fine wheel adds up") << 13 << "wheel 60 60" << 14;
        QTest::newRow("a fine wheel below a step") << 13 << "wheel 60" << 13;
        QTest::newRow("Ctrl+plus") << 13 << "key +" << 14;
        // On many keyboards plus is Shift and the = key, so Ctrl with the unshifted key has to
        // zoom in as well.
        QTest::newRow("Ctrl+=") << 13 << "key =" << 14;
        QTest::newRow("Ctrl+minus") << 13 << "key -" << 12;
        QTest::newRow("Ctrl+0") << 30 << "key 0" << 13;
    }

    void zoomSteps()
    {
        QFETCH(int, start);
        QFETCH(QString, step);
        QFETCH(int, expected);
        auto form = szf::test::makeWindow();
        Memo* memo = form->Memo1;
        // The starting size is set before the spy exists, so the signal it may send is not counted
        // below.
        memo->setZoomPixels(start);
        QCOMPARE(memo->zoomPixels(), start);
        QSignalSpy zoomed(memo, &Memo::zoomChanged);
        const QStringList words = step.split(u' ');
        if (words[0] == "in") {
            form->nagyitas->trigger();
        } else if (words[0] == "out") {
            form->kicsinyites->trigger();
        } else if (words[0] == "reset") {
            form->alapMeret->trigger();
        } else if (words[0] == "set") {
            memo->setZoomPixels(words[1].toInt());
        } else if (words[0] == "wheel") {
            // Counting starts at 1 because word 0 is the command; each further number is sent as
            // an event of its own.
            for (qsizetype i = 1; i < words.size(); ++i) {
                // The empty point is the pixel delta and the next one the angle delta, with the
                // turn in its vertical part. The Ctrl modifier is what makes this a zoom and not a
                // scroll.
                QWheelEvent wheel(QPointF(20, 20), memo->mapToGlobal(QPointF(20, 20)), QPoint(),
                                  QPoint(0, words[i].toInt()), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase,
                                  false);
                // The event goes to the viewport, as a real one would: in a Qt scroll area that is
                // the widget under the mouse.
                QApplication::sendEvent(memo->viewport(), &wheel);
            }
        } else {
            // Shortcuts are delivered in the active window alone, so the test waits for activation
            // before it gives the memo the focus and presses the key.
            form->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(form.get()));
            memo->setFocus();
            // Whatever is not +, = or - counts as the zero key, which the table uses for going
            // back to 13.
            const Qt::Key key = words[1] == "+" ? Qt::Key_Plus : words[1] == "=" ? Qt::Key_Equal
                                : words[1] == "-"                   ? Qt::Key_Minus
                                                                    : Qt::Key_0;
            QTest::keyClick(memo, key, Qt::ControlModifier);
        }
        QCOMPARE(memo->zoomPixels(), expected);
        // One change gives one signal, however many steps it spans, and a size that stays gives
        // none. For "wheel 60 60" the first event has to be silent and the second has to signal.
        QCOMPARE(zoomed.size(), expected == start ? 0 : 1);
        // The grid follows the letters: the cell is the font's own at that size.
        QCOMPARE(memo->cellSize().width(), QFontMetrics(memo->font()).horizontalAdvance(QLatin1Char('M')));
        // The box is empty, so at no size is there anything to scroll and the view stays at the
        // top.
        QVERIFY(memo->verticalScrollBar()->value() == 0);
        QCOMPARE(memo->text(), std::string());  // zoom never touches the rows
    }

    // At every size the rows wrap to the box's width and each underline piece stays under the
    // letters of its text piece.
    void underlinesStayUnderTheirLetters_data()
    {
        QTest::addColumn<int>("pixels");
        // 6 and 72 are the ends of the zoom range and 13 is the size that reset goes back to; the
        // others lie between.
        for (const int pixels : {6, 10, 13, 24, 40, 72})
            QTest::addRow("%d px", pixels) << pixels;
    }

    void underlinesStayUnderTheirLetters()
    {
        QFETCH(int, pixels);
        auto form = szf::test::makeWindow();
        // The window has a fixed size, so the number of columns differs between the rows by the
        // zoom alone.
        form->resize(700, 500);
        Memo* memo = form->Memo1;
        memo->setZoomPixels(pixels);
        // Every other word underlined, hyphens exactly under its letters, blanks under the rest.
        std::string text;
        // Holds one character for every character of text, a hyphen or a blank, so that equal
        // positions in the two strings belong together.
        std::string under;
        for (int i = 0; i < 60; ++i) {
            // Lengths run from 1 to 7 and the letters go round the alphabet. For i = 9 the word is
            // three times 'j', and as 9 is odd it gets three hyphens; for i = 0 it is a single 'a'
            // with a blank under it.
            const std::string word = std::string(1 + i % 7, char('a' + i % 26));
            text += word + ' ';
            under += std::string(word.size(), i % 2 ? '-' : ' ') + ' ';
        }
        // In paired mode the rows belong together in twos, text and underline, and have to wrap at
        // the same places. The checks below rely on the screen lines alternating between the two.
        memo->setPaired(true);
        memo->setText(text + "\r\n" + under + "\r\n", szf::Encoding::Windows1250);
        // Gives the events still waiting from the resize and the new text a chance to run, so that
        // the widths read next are the final ones.
        QTest::qWait(0);
        const int columns = memo->columns();
        // The margin is taken off on both sides and the rest is divided by the cell, rounding
        // down: 683 usable pixels and a cell of 8 give 85 columns, with 3 pixels left over.
        QCOMPARE(columns, (memo->viewport()->width() - 2 * Memo::kMargin) / memo->cellSize().width());
        // There has to be at least one pair, and an odd count would mean that a text piece or an
        // underline piece has lost its partner.
        QVERIFY(memo->visualLineCount() >= 2 && memo->visualLineCount() % 2 == 0);
        QString joinedText;
        QString joinedUnder;
        // Walks over pairs: the even line holds letters and the odd one below it their hyphens.
        for (std::size_t line = 0; line + 1 < memo->visualLineCount(); line += 2) {
            const QString letters = memo->screenLine(line);
            const QString hyphens = memo->screenLine(line + 1);
            QVERIFY(letters.size() <= columns);
            // The underline piece may be shorter than its text piece, as blanks at its end need
            // not be there, but it may be longer only under a text piece that is blank.
            QVERIFY2(hyphens.size() <= letters.size() || letters.trimmed().isEmpty(), qPrintable(hyphens));
            // The same column is looked up in both pieces. If the two rows had wrapped at
            // different places, some hyphen would stand under a blank or under another word.
            for (qsizetype c = 0; c < hyphens.size(); ++c)
                if (hyphens[c] == u'-')
                    QVERIFY2(letters[c].isLetter(), qPrintable(letters + u'\n' + hyphens));
            // Pieces end at word ends: no word is cut, as none is longer than a line.
            if (line + 2 < memo->visualLineCount())
                QVERIFY2(letters.endsWith(u' ') || letters.size() == columns, qPrintable(letters));
            // Short underline pieces are filled with blanks to the length of their text piece;
            // without that, each later piece would slide left in the joined row and no longer
            // match `under`.
            joinedText += letters;
            joinedUnder += hyphens.leftJustified(letters.size());
        }
        // The pieces put together give back the whole row, blanks at the breaks included, so
        // wrapping neither loses nor doubles a character.
        QCOMPARE(joinedText, QString::fromLatin1(text));
        // Blanks at the outer ends are left out of this comparison, as the padding above and the
        // loop that built `under` need not agree on them; those between the words count.
        QCOMPARE(joinedUnder.trimmed(), QString::fromLatin1(under).trimmed());
    }

    // --- the fixed-pitch font --------------------------------------------------------------------

    void fixedPitchFallback_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("kept");
        QTest::newRow("a proportional \"system\" font") << "DejaVu Sans" << false;
        QTest::newRow("another proportional one") << "Nimbus Sans" << false;
        QTest::newRow("a fixed-pitch one is kept") << "DejaVu Sans Mono" << true;
    }

    void fixedPitchFallback()
    {
        QFETCH(QString, family);
        QFETCH(bool, kept);
        // When a family is missing Qt quietly takes another in its place, and the row would then
        // test a font other than the one it names.
        if (!QFontDatabase::hasFamily(family))
            QSKIP("font not installed");
        QFont candidate(family);
        // An unusual size, so that the check below shows it was carried over to the chosen font
        // and is not some default.
        candidate.setPixelSize(17);
        // Checks the row's own premise first: QFontInfo tells about the font really in use, not
        // the one asked for.
        QCOMPARE(QFontInfo(candidate).fixedPitch(), kept);
        const QFont chosen = szf::fixedPitchFont(candidate);
        QVERIFY2(QFontInfo(chosen).fixedPitch(), qPrintable(QFontInfo(chosen).family()));
        QCOMPARE(chosen.pixelSize(), 17);
        if (kept)
            QCOMPARE(QFontInfo(chosen).family(), family);
        // Every letter takes the cell 'M' takes.
        const QFontMetrics metrics(chosen);
        // Narrow, wide and accented letters, a dot and the hyphen: the underlining works by
        // columns and needs the same width for all of them.
        for (const QChar c : QStringLiteral("il.WMáő-"))
            QCOMPARE(metrics.horizontalAdvance(c), metrics.horizontalAdvance(QLatin1Char('M')));
    }

    // --- captions fit ----------------------------------------------------------------------------

    void captionsFit_data()
    {
        QTest::addColumn<int>("points");
        for (const int points : {8, 10, 12, 14, 16})
            QTest::addRow("%d pt", points) << points;
    }

    void captionsFit()
    {
        QFETCH(int, points);
        // The desktop font is changed before the window is made, so that the window is built and
        // laid out with it from the start. init puts the old one back before the next row.
        QFont desktop = defaultFont_;
        desktop.setPointSize(points);
        QApplication::setFont(desktop);
        auto form = szf::test::makeWindow();
        // The button changes between these two captions while the program runs, so it has to have
        // room for either of them.
        for (const QString& caption : {TForm1::kReloadCaption, TForm1::kFormatCaption}) {
            form->formazoGomb->setText(caption);
            QApplication::processEvents();
            const QFontMetrics metrics(form->formazoGomb->font());
            // The width has to be larger than the text, not merely equal, since the button's frame
            // needs some pixels too.
            QVERIFY2(form->formazoGomb->width() > metrics.horizontalAdvance(caption),
                     qPrintable(QStringLiteral("%1 px for \"%2\"").arg(form->formazoGomb->width()).arg(caption)));
            QVERIFY(form->formazoGomb->height() >= metrics.height());
            // The button also has to lie inside the window's central area; one that grew with the
            // font could reach past the edge.
            QVERIFY(form->centralWidget()->rect().contains(form->formazoGomb->geometry()));
        }
        QVERIFY(form->autoForma->width() >= form->autoForma->sizeHint().width());
        // The shipped help text, found in the working folder as the program finds it.
        QTemporaryDir cwd;
        // The help text is copied under the name the form looks for into an empty folder, which
        // then becomes the working folder while the form is made.
        QVERIFY(QFile::copy(QStringLiteral(SZF_SHIPPED_INFO_FILE), cwd.filePath(szf::kInfoFileName)));
        const QString before = QDir::currentPath();
        QDir::setCurrent(cwd.path());
        // Stays null if the form could not be made, which the check after the folder is restored
        // turns into a plain failure.
        std::unique_ptr<szf::TtajekUrlap> made;
        szf::trap([&] { made = std::make_unique<szf::TtajekUrlap>(); });
        // The working folder belongs to the whole process, so it is put back before the first
        // check that could leave the function.
        QDir::setCurrent(before);
        QVERIFY(made);
        szf::TtajekUrlap& info = *made;
        // The form is shown and its events are handled before measuring, because the layout gives
        // the button its final size only then.
        info.show();
        QApplication::processEvents();
        const QFontMetrics metrics(info.Button1->font());
        QVERIFY(info.Button1->width() > metrics.horizontalAdvance(info.Button1->text()));
        QVERIFY(info.rect().contains(info.Button1->geometry()));
    }

    // --- settings --------------------------------------------------------------------------------

    void settingsRoundTrip()
    {
        QTemporaryDir dir;
        // The folder `sub` does not exist yet, so the save has to create it.
        const QString path = dir.filePath("sub/szovegformazo.conf");
        {
            Settings settings(path);
            // The arguments are the default, the smallest and the largest allowed value; the
            // default comes back when nothing usable is kept.
            QCOMPARE(settings.zoom(13, 6, 72), 13);  // nothing kept yet: the defaults
            QCOMPARE(settings.autoFormat(true), true);
            QVERIFY(settings.recentFiles().isEmpty());
            // A window geometry is binary data, so bytes that are no printable text have to come
            // through unchanged.
            settings.setWindowGeometry("\x01\x02geometry");
            settings.setAutoFormat(false);
            settings.setZoom(21);
            settings.setFolder("OpenDialog1", "/tmp/ide");
            // An empty folder may be set too, and reads back as empty.
            settings.setFolder("SaveDialog1", QString());
            settings.setRecentFiles({"/a/b.txt", "/c/dé.txt"});
            QVERIFY(settings.save());
        }
        // A second object made from the same path, after the first is gone, so the values below
        // can come from nowhere but the file.
        Settings again(path);
        QCOMPARE(again.windowGeometry(), QByteArray("\x01\x02geometry"));
        QCOMPARE(again.autoFormat(true), false);
        QCOMPARE(again.zoom(13, 6, 72), 21);
        QCOMPARE(again.folder("OpenDialog1"), QStringLiteral("/tmp/ide"));
        QCOMPARE(again.folder("SaveDialog1"), QString());
        // The parentheses are needed: without them the preprocessor would take the comma inside
        // the braces for one between QCOMPARE's arguments.
        QCOMPARE(again.recentFiles(), (QStringList {"/a/b.txt", "/c/dé.txt"}));
    }

    void brokenSettings_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("told");
        // A number out of range counts as no number here: 500 gives the default 13, whereas the
        // memo's own setZoomPixels would make it 72.
        QTest::newRow("values out of range") << QByteArray("[window]\nzoom=500\nautoFormat=maybe\n") << false;
        // Neither value may be read in part: "1x" is not taken for 1, and so for true.
        QTest::newRow("values of the wrong kind") << QByteArray("[window]\nzoom=nagy\nautoFormat=1x\n") << false;
        // The length is passed along because the data begins with a zero byte, at which a plain C
        // string would end.
        QTest::newRow("not a settings file") << QByteArray("\x00\xff[[[\n=\n\x01", 10) << true;
    }

    void brokenSettings()
    {
        QFETCH(QByteArray, contents);
        QFETCH(bool, told);
        QTemporaryDir dir;
        const QString path = dir.filePath("szovegformazo.conf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        // Closed before it is read, so that nothing of the contents is still waiting in the
        // buffer.
        file.close();
        std::unique_ptr<Settings> settings;
        // The constructor reads the file, so any complaint about it comes while the object is
        // made, and that has to happen inside the capture.
        const QString errors = standardErrorOf([&] { settings = std::make_unique<Settings>(path); });
        QCOMPARE(settings->zoom(13, 6, 72), 13);
        // Asked with both defaults: getting true for true and false for false proves that the
        // answer is the default and not something read out of the broken value.
        QCOMPARE(settings->autoFormat(true), true);
        QCOMPARE(settings->autoFormat(false), false);
        if (told)
            QVERIFY2(errors.contains(path) && errors.endsWith(u'\n') && errors.count(u'\n') == 1, qPrintable(errors));
        // The window starts on the defaults from it.
        auto form = szf::test::makeWindow();
        // The window is given a plain pointer. `settings` is declared before the form and so
        // outlives it, which matters as the window also uses it when it closes.
        form->useSettings(settings.get());
        QVERIFY(form->autoForma->isChecked());
        QCOMPARE(form->Memo1->zoomPixels(), Memo::kDefaultPixels);
    }

    void unwritableSettings()
    {
        QTemporaryDir dir;
        // An ordinary file where a folder would be needed stops the save even for root, whom
        // missing write permission would not stop.
        szf::test::writeBytes(dir.filePath("a-file"), "x");
        const QString path = dir.filePath("a-file/szovegformazo.conf");  // under a file: never writable
        Settings settings(path);
        settings.setZoom(20);
        // Starts as true, so that the false checked below must have come from save().
        bool saved = true;
        const QString errors = standardErrorOf([&] { saved = settings.save(); });
        QVERIFY(!saved);
        QVERIFY2(errors.contains("cannot be written") && errors.count(u'\n') == 1, qPrintable(errors));
        // Told once, however often it fails.
        QCOMPARE(standardErrorOf([&] { settings.save(); }), QString());
        // The window closes all the same.
        auto form = szf::test::makeWindow();
        form->useSettings(&settings);
        // close() gives true when the window agreed to close; a save that fails must not hold the
        // user back.
        QVERIFY(form->close());
    }

    // Files QSettings wrote read back the same through our reader, and what we write QSettings
    // reads: the values the program keeps, with every byte a name or a geometry may hold.
    void settingsFileOfQSettings_data()
    {
        QTest::addColumn<QByteArray>("geometry");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("recent");
        // Holds the zero byte, line ends, quotes and the backslash too, so whatever the file
        // format has to escape is in it.
        QByteArray allBytes;
        for (int b = 0; b < 256; ++b)
            allBytes += char(b);
        QTest::newRow("every byte") << allBytes << QStringLiteral("/tmp/a") << QStringList {"/a.txt", "/b.txt"};
        // These characters mean something in the file: a comma parts the items of a list, a
        // semicolon begins a comment and quotes enclose a value. Blanks at the ends of a name
        // would be lost if it were written without quotes.
        QTest::newRow("quotes, commas, escapes") << QByteArray("\\\"x,=;#") << QStringLiteral(" /x, \"q\"=;# \\ ")
                                                 << QStringList {"/a,b.txt", "/\"c\".txt", " /d.txt "};
        // File names on Linux are bytes and need not be UTF-8. nameFromBytes and bytesFromName
        // carry such a name to a QString and back, and the settings must not damage it on the way.
        QTest::newRow("not UTF-8 names") << QByteArray("\x01\xd9\xd0\xcb\x00\x03") << szf::nameFromBytes("/lev\xe9l")
                                         << QStringList {szf::nameFromBytes("/\xe1rv\xedz.txt")};
        // The literal is split because C++ would read \x01 and the 'a' after it as one longer
        // escape. The file has the same trouble: a hex escape followed by a hex digit has to stay
        // apart from it. The names test a leading @, with which QSettings marks its typed values.
        QTest::newRow("hex digits after escapes") << QByteArray("\x01" "a\xff" "0") << QStringLiteral("/@start")
                                                  << QStringList {"@at.txt", "/x.txt", "/y.txt"};
        // The length of the list matters: QSettings writes an empty list, a single entry and
        // several entries in three different forms, and this row and the next cover the first two.
        QTest::newRow("no recent files") << QByteArray() << QString() << QStringList {};
        QTest::newRow("one recent file") << QByteArray("g") << QStringLiteral("/f") << QStringList {"/only.txt"};
    }

    void settingsFileOfQSettings()
    {
        QFETCH(QByteArray, geometry);
        QFETCH(QString, folder);
        QFETCH(QStringList, recent);
        // Names are stored as their raw bytes and not as text, so those that are not UTF-8 survive
        // as well.
        const auto bytes = [](const QString& name) { return QByteArray::fromStdString(szf::bytesFromName(name)); };
        QTemporaryDir dir;
        {
            const QString path = dir.filePath("old.conf");
            {
                // The inner block ends the life of this object before our reader opens the file;
                // its destructor writes out what is still unsaved.
                QSettings old(path, QSettings::IniFormat);
                old.setValue("window/geometry", geometry);
                old.setValue("window/autoFormat", false);
                old.setValue("window/zoom", 17);
                // With an empty folder the key is left out altogether, and our reader has to
                // answer with an empty name for it.
                if (!folder.isEmpty())
                    old.setValue("folders/OpenDialog1", bytes(folder));
                QVariantList files;
                for (const QString& f : recent)
                    files << bytes(f);
                old.setValue("recent/files", files);
            }
            Settings read(path);
            QCOMPARE(read.windowGeometry(), geometry);
            QCOMPARE(read.autoFormat(true), false);
            QCOMPARE(read.zoom(13, 6, 72), 17);
            QCOMPARE(read.folder("OpenDialog1"), folder);
            QCOMPARE(read.recentFiles(), recent);
        }
        // Now the other way round: our class writes and QSettings reads.
        const QString path = dir.filePath("new.conf");
        {
            Settings ours(path);
            ours.setWindowGeometry(geometry);
            ours.setAutoFormat(false);
            ours.setZoom(17);
            ours.setFolder("OpenDialog1", folder);
            ours.setRecentFiles(recent);
            QVERIFY(ours.save());
        }
        QSettings back(path, QSettings::IniFormat);
        // QSettings reports a line it cannot make sense of through its status, so this checks the
        // form of the file as a whole, beyond the values compared next.
        QCOMPARE(back.status(), QSettings::NoError);
        QCOMPARE(back.value("window/geometry").toByteArray(), geometry);
        // Compared as text to pin down the spelling in the file: the word false, as QSettings
        // itself writes it, and not 0.
        QCOMPARE(back.value("window/autoFormat").toString(), QStringLiteral("false"));
        QCOMPARE(back.value("window/zoom").toInt(), 17);
        QCOMPARE(back.value("folders/OpenDialog1").toByteArray(), folder.isEmpty() ? QByteArray() : bytes(folder));
        QStringList files;
        for (const QVariant& f : back.value("recent/files").toList())
            files << szf::nameFromBytes(f.toByteArray().toStdString());
        QCOMPARE(files, recent);
        // And ours reads its own the same.
        Settings again(path);
        QCOMPARE(again.windowGeometry(), geometry);
        QCOMPARE(again.recentFiles(), recent);
    }

    // What stands in the settings file's place and is no settings file of ours is neither read
    // nor replaced: one line says so, the program starts on the defaults and ends.
    void refusedSettingsFiles_data()
    {
        QTest::addColumn<QString>("kind");
        // The two flags are independent: the file that is too large is not read but is replaced by
        // a save, while the link inside the folder is both read and written through.
        QTest::addColumn<bool>("readThrough");  // its settings count
        QTest::addColumn<bool>("saved");        // a save goes to it
        QTest::newRow("link to a device") << "device-link" << false << false;
        QTest::newRow("FIFO") << "fifo" << false << false;
        QTest::newRow("larger than 64 kB, replaced") << "huge" << false << true;
        QTest::newRow("link to a file outside the folder") << "outside-link" << false << false;
        QTest::newRow("link to a file inside the folder") << "inside-link" << true << true;
    }

    void refusedSettingsFiles()
    {
        QFETCH(QString, kind);
        QFETCH(bool, readThrough);
        QFETCH(bool, saved);
        QTemporaryDir dir;
        // The settings get a folder of their own below the temporary one, so that a file beside
        // that folder counts as outside.
        QDir().mkpath(dir.filePath("config"));
        const QString path = dir.filePath("config/szovegformazo.conf");
        // 30 is not the default, so the zoom read later tells whether this content was used.
        const QByteArray kept = "[window]\nzoom=30\n";
        if (kind == "device-link") {
            QVERIFY(QFile::link("/dev/null", path));
        } else if (kind == "fifo") {
            // Opening a FIFO for reading normally waits until somebody writes to it, and nobody
            // does here; code that opened it without care would hang this test.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "huge") {
            // 70 << 10 is 71680 bytes of empty lines, above the limit of 65536. The content is
            // valid, so its size is the sole reason to refuse it.
            szf::test::writeBytes(path, (kept + QByteArray(70 << 10, '\n')).toStdString());
        } else {
            const QString target = dir.filePath(kind == "inside-link" ? "config/real.conf" : "elsewhere.conf");
            szf::test::writeBytes(target, kept.toStdString());
            QVERIFY(QFile::link(target, path));
        }
        const QFileInfo before(path);
        // Noted before the settings are touched; it is compared after the save and also names the
        // outside file whose bytes are checked.
        const QString target = before.symLinkTarget();

        std::unique_ptr<Settings> settings;
        const QString readErrors = standardErrorOf([&] { settings = std::make_unique<Settings>(path); });
        // 30 shows that the content was used, 13 that the defaults stand.
        QCOMPARE(settings->zoom(13, 6, 72), readThrough ? 30 : 13);
        QCOMPARE(readErrors.count(u'\n'), readThrough ? 0 : 1);
        if (!readThrough)
            QVERIFY2(readErrors.contains(path), qPrintable(readErrors));
        // 40 differs from both 30 and 13, so the last check can tell a value that was saved from
        // one that was already there.
        settings->setZoom(40);
        const QString writeErrors = standardErrorOf([&] { QCOMPARE(settings->save(), saved); });
        QCOMPARE(writeErrors, QString());  // told once, when it was read

        const QFileInfo after(path);
        // A save that put a new file in the link's place would pass for the values but lose the
        // user's link; so both the link and where it points must be the same as before.
        QCOMPARE(after.isSymLink(), before.isSymLink());
        QCOMPARE(after.symLinkTarget(), target);
        if (kind == "device-link") {
            // stat follows links, so this looks at the device itself: it has to be a character
            // device still, not a file written in its place.
            struct stat st {};
            QCOMPARE(::stat("/dev/null", &st), 0);
            QVERIFY(S_ISCHR(st.st_mode));
        } else if (kind == "fifo") {
            struct stat st {};
            // lstat asks about the name without opening it, so the FIFO cannot block the test
            // here.
            QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
            QVERIFY(S_ISFIFO(st.st_mode));
        } else if (kind == "outside-link") {
            // The file the link leads to outside the folder still holds its old bytes, zoom=30 and
            // not 40.
            QCOMPARE(szf::test::readBytes(target), kept.toStdString());
        }
        if (saved)
            QCOMPARE(Settings(path).zoom(13, 6, 72), 40);
    }

    // With neither XDG_CONFIG_HOME nor HOME there is no folder of the user's: nothing is kept.
    void noHomeRemembersNothing()
    {
        // The values and whether they were set are noted apart, because qgetenv gives an empty
        // result for a variable that is unset and for one that is set but empty.
        const QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
        const bool hadHome = qEnvironmentVariableIsSet("HOME"), hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qunsetenv("HOME");
        qunsetenv("XDG_CONFIG_HOME");
        // With HOME missing, a path glued together from it would begin at the root of the file
        // system. The folder may exist there already, so it is looked at before and after and the
        // two are compared.
        const bool rootConfigBefore = QFileInfo::exists("/.config/szovegformazo");
        // Kept in a variable and compared after the environment is back, because a failing
        // QCOMPARE leaves the function at once and would leave later tests without HOME.
        const QString path = Settings::defaultPath();
        {
            Settings settings;
            settings.setZoom(25);
            // Having no place to save is not an error: save() gives true and the program has
            // nothing to complain about.
            QVERIFY(settings.save());
        }
        const bool rootConfigAfter = QFileInfo::exists("/.config/szovegformazo");
        if (hadHome)
            qputenv("HOME", home);
        if (hadConfig)
            qputenv("XDG_CONFIG_HOME", config);
        QCOMPARE(path, QString());
        QCOMPARE(rootConfigAfter, rootConfigBefore);
        // A relative XDG_CONFIG_HOME is no folder either: the home's is taken.
        qputenv("XDG_CONFIG_HOME", "relative/config");
        // The expected path is built on the home folder that was put back above, so HOME has to
        // have been set when the test started.
        QCOMPARE(Settings::defaultPath(), QString::fromLocal8Bit(home) + "/.config/szovegformazo/szovegformazo.conf");
        if (hadConfig)
            qputenv("XDG_CONFIG_HOME", config);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    // What the window keeps when it closes is what the next one starts with.
    void windowRemembers()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("szovegformazo.conf");
        const QString file = dir.filePath("olvasott.txt");
        szf::test::writeBytes(file, "a\r\n");
        {
            // The settings are declared before the window that uses them, and both are gone at the
            // end of the block; what the second window gets has gone through the file.
            Settings settings(path);
            auto form = szf::test::makeWindow();
            form->useSettings(&settings);
            form->resize(720, 560);
            form->autoForma->setChecked(false);
            form->Memo1->setZoomPixels(20);
            form->openFile(file);
            form->finishLoading();
            // The test calls no save itself: closing the window is what writes the settings.
            QVERIFY(form->close());
        }
        Settings settings(path);
        auto form = szf::test::makeWindow();
        form->useSettings(&settings);
        QVERIFY(!form->autoForma->isChecked());
        QCOMPARE(form->Memo1->zoomPixels(), 20);
        QCOMPARE(form->size(), QSize(720, 560));
        // Neither the recent files nor the dialog's folder was set by hand; both follow from
        // having opened the file in the first window.
        QCOMPARE(form->recentFiles().files(), QStringList {file});
        QCOMPARE(QDir(form->OpenDialog1->directory()).absolutePath(), dir.path());
        // Kept on the screen it is on.
        QVERIFY(form->screen()->availableGeometry().intersects(form->frameGeometry()));
    }

    // --- recent files ----------------------------------------------------------------------------

    void recentFiles_data()
    {
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("newest first") << QStringList {} << QStringList {"/a", "/b", "/c"} << QStringList {"/c", "/b", "/a"};
        // Traced: from a, b, c opening c gives c, a, b, and opening a then gives a, c, b. The
        // entry moves and is not added a second time.
        QTest::newRow("opened again goes first, once")
            << QStringList {"/a", "/b", "/c"} << QStringList {"/c", "/a"} << QStringList {"/a", "/c", "/b"};
        QStringList twelve;
        for (int i = 0; i < 12; ++i)
            twelve << QStringLiteral("/f%1").arg(i);
        QStringList lastTen;
        // Twelve files f0 to f11 are opened in turn; the list runs from f11 down to f2, and the
        // two oldest fall off the end.
        for (int i = 11; i >= 2; --i)
            lastTen << QStringLiteral("/f%1").arg(i);
        QTest::newRow("ten at most") << QStringList {} << twelve << lastTen;
        // Of the 16 kept entries the blank and the second /x go, which leaves 14; the cut to ten
        // keeps /x, /y and f0 to f7. A kept list stays in its order, as it is already newest
        // first.
        QTest::newRow("what was kept is cut to ten, blanks and repeats dropped")
            << (QStringList {"/x", "", "/y", "/x"} + twelve) << QStringList {} << (QStringList {"/x", "/y"} + twelve.mid(0, 8));
        // The program may next be started from another working folder, where a relative name would
        // mean another file.
        QTest::newRow("a relative name is kept absolute")
            << QStringList {} << QStringList {"rel.txt"} << QStringList {QDir::current().absoluteFilePath("rel.txt")};
    }

    void recentFiles()
    {
        QFETCH(QStringList, kept);
        QFETCH(QStringList, opened);
        QFETCH(QStringList, expected);
        RecentFiles recent(kept);
        for (const QString& file : opened)
            recent.add(file);
        QCOMPARE(recent.files(), expected);
    }

    // A file that is gone shows greyed out, and the list can be rid of it; the menu stands
    // after Nyomtatás… and before Kilépés.
    void recentMenuShowsMissingFiles()
    {
        QTemporaryDir dir;
        const QString here = dir.filePath("megvan.txt");
        const QString gone = dir.filePath("eltunt.txt");
        szf::test::writeBytes(here, "a\r\n");
        szf::test::writeBytes(gone, "b\r\n");
        auto form = szf::test::makeWindow();
        // Looks at the File menu's own order; a submenu stands in it as its menuAction, which is
        // why that is searched for.
        const QList<QAction*> items = form->fajl_menu->actions();
        const qsizetype at = items.indexOf(form->legutobbi->menuAction());
        QVERIFY(at > 0 && at + 1 < items.size());
        QCOMPARE(items[at - 1], form->nyomtatas);
        QCOMPARE(items[at + 1], form->kilep);
        // The file that will vanish is opened first, so it stands second in the menu, below the
        // one that stays.
        form->openFile(gone);
        form->finishLoading();
        form->openFile(here);
        form->finishLoading();
        QVERIFY(QFile::remove(gone));
        // Filled again after the file was removed, so that the entries show what is on the disk
        // now.
        form->fillRecentMenu();
        const QList<QAction*> shown = form->legutobbi->actions();
        QVERIFY(shown.size() >= 2);
        QCOMPARE(shown[0]->text(), "&1 " + here);
        QVERIFY(shown[0]->isEnabled());
        QCOMPARE(shown[1]->text(), "&2 " + gone);
        QVERIFY(!shown[1]->isEnabled());
        // Found by its caption and not by its place, which depends on how many files are listed
        // above it.
        QAction* prune = nullptr;
        for (QAction* item : shown)
            if (item->text() == QStringLiteral("Hiányzó fájlok eltávolítása"))
                prune = item;
        QVERIFY(prune && prune->isEnabled());
        prune->trigger();
        QCOMPARE(form->recentFiles().files(), QStringList {here});
        // Picking an entry opens that file.
        form->Memo1->clearText();
        // The list has just changed, so the menu is built anew before its first entry is picked.
        form->fillRecentMenu();
        form->legutobbi->actions().first()->trigger();
        form->finishLoading();
        QCOMPARE(form->OpenDialog1->fileName(), here);
        QVERIFY(!form->Memo1->text().empty());
    }

    void recentMenuLabels_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("label");
        QTest::newRow("first") << 0 << "/a/b.txt" << "&1 /a/b.txt";
        QTest::newRow("ninth") << 8 << "/a/b.txt" << "&9 /a/b.txt";
        // The tenth entry is numbered 10, and the ampersand stands before the zero, since 1
        // already belongs to the first entry.
        QTest::newRow("tenth keys its zero") << 9 << "/a/b.txt" << "1&0 /a/b.txt";
        // In a menu text a single ampersand marks the key; a doubled one shows as the character
        // itself.
        QTest::newRow("an ampersand is a letter") << 2 << "/a/R&D.txt" << "&3 /a/R&&D.txt";
        // 1 + 53 + 6 = 60 characters, the greatest length that is shown whole.
        const QString sixty = "/" + QString(53, u'k') + "/a.txt";
        QTest::newRow("as long as fits stays whole") << 0 << sixty << "&1 " + sixty;
        // 6 + 40 + 1 + 30 + 16 = 93 characters. The label keeps the first 19 and the last 40 with
        // an ellipsis between them, 60 in all, so the file name at the end stays readable.
        const QString longer = "/home/" + QString(40, u'x') + "/" + QString(30, u'y') + "/vegso-level.txt";
        QTest::newRow("longer is cut in the middle")
            << 0 << longer << "&1 " + longer.left(19) + u'\u2026' + longer.right(40);
        // An ampersand in the part that stays is doubled after the cut, never halved by it.
        const QString ampersands = "/" + QString(70, u'&') + "/x.txt";
        QTest::newRow("ampersands past the cut")
            << 1 << ampersands << "&2 " + QString(ampersands.left(19)).replace("&", "&&") + u'\u2026' +
                                           QString(ampersands.right(40)).replace("&", "&&");
        // 😀 is two UTF-16 units: a cut through it would leave half a character.
        const QString emoji = QString(18, u'a') + QString::fromUtf8("\xF0\x9F\x98\x80") + QString(60, u'b');
        QTest::newRow("never half a character at the head")
            << 0 << emoji << "&1 " + QString(18, u'a') + u'\u2026' + QString(40, u'b');
        // The same at the other side: the last 40 units would begin with the second half of the
        // character, so the tail keeps just the 39 letters after it.
        const QString emojiTail = QString(60, u'a') + QString::fromUtf8("\xF0\x9F\x98\x80") + QString(39, u'b');
        QTest::newRow("never half a character at the tail")
            << 0 << emojiTail << "&1 " + QString(19, u'a') + u'\u2026' + QString(39, u'b');
    }

    void recentMenuLabels()
    {
        QFETCH(int, index);
        QFETCH(QString, path);
        QFETCH(QString, label);
        QCOMPARE(RecentFiles::menuLabel(index, path), label);
    }

    // Alt+F, L, 3 opens the third file, as a person presses them; a shortened name is whole in
    // its tooltip.
    void recentMenuByKeys()
    {
        QTemporaryDir dir;
        QStringList files;
        for (const char* name : {"egy.txt", "ketto.txt", "harom.txt", "negy.txt"}) {
            files << dir.filePath(name);
            szf::test::writeBytes(files.last(), std::string(name) + "\r\n");
        }
        // The two folder names and the slash between them make 61 characters by themselves, so the
        // path is too long for the menu wherever the temporary folder is.
        const QString deep = dir.filePath(QString(30, u'm') + "/" + QString(30, u'n'));
        QVERIFY(QDir().mkpath(deep));
        const QString far = deep + "/tavoli.txt";
        szf::test::writeBytes(far, "tavoli\r\n");
        auto form = szf::test::makeWindow();
        // The deep file is opened last, so it is the newest and gets the first entry.
        for (const QString& file : files + QStringList {far}) {
            form->openFile(file);
            form->finishLoading();
        }
        form->fillRecentMenu();
        const QAction* farItem = form->legutobbi->actions().first();
        QCOMPARE(farItem->toolTip(), far);
        QVERIFY(farItem->text().contains(u'\u2026'));
        QVERIFY(farItem->text().endsWith("/tavoli.txt"));
        // A Qt menu shows no tooltips unless it is told to, so having the text on the item is not
        // enough.
        QVERIFY(form->legutobbi->toolTipsVisible());

        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QTest::keyClick(form.get(), Qt::Key_F, Qt::AltModifier);
        // The test waits until the menu is really open before the next key, which is sent to that
        // menu directly; the same holds for the submenu.
        QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(form->fajl_menu));
        QTest::keyClick(form->fajl_menu, Qt::Key_L);
        QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(form->legutobbi));
        QTest::keyClick(form->legutobbi, Qt::Key_3);
        // Picking an entry closes the submenu and the menu above it; only then is the file's
        // loading brought to its end.
        QTRY_VERIFY(!QApplication::activePopupWidget());
        form->finishLoading();
        // Newest first: tavoli, negy, then harom.
        QCOMPARE(form->OpenDialog1->fileName(), files[2]);
    }

    // --- where the save dialogs start ------------------------------------------------------------

    void suggestedNames_data()
    {
        QTest::addColumn<QString>("shown");
        // The view travels through the table as an int and is turned back into a SavedView in the
        // test.
        QTest::addColumn<int>("view");
        QTest::addColumn<QString>("name");
        QTest::newRow("formatted") << "/d/levél.txt" << int(SavedView::Formatted) << "levél-formazott.txt";
        QTest::newRow("plain") << "/d/levél.txt" << int(SavedView::Plain) << "levél-sima.txt";
        QTest::newRow("PDF") << "/d/levél.txt" << int(SavedView::Pdf) << "levél.pdf";
        QTest::newRow("web page") << "/d/levél.txt" << int(SavedView::Html) << "levél.html";
        QTest::newRow("OpenDocument") << "/d/levél.txt" << int(SavedView::Odt) << "levél.odt";
        // A web page saved as a web page gets no suggestion, since the name would be that of the
        // shown file itself. The extension is recognised in capitals too.
        QTest::newRow("a page shown") << "/d/lap.HTML" << int(SavedView::Html) << "";
        QTest::newRow("a page shown, as PDF") << "/d/lap.html" << int(SavedView::Pdf) << "lap.pdf";
        // The last extension is replaced and the earlier dot stays part of the name.
        QTest::newRow("two dots") << "/d/a.b.txt" << int(SavedView::Formatted) << "a.b-formazott.txt";
        QTest::newRow("nothing shown") << "" << int(SavedView::Pdf) << "";
    }

    void suggestedNames()
    {
        QFETCH(QString, shown);
        QFETCH(int, view);
        QFETCH(QString, name);
        QCOMPARE(szf::suggestedName(shown, SavedView(view)), name);
    }

    void startFolders_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("nothingShown");
        QTest::addColumn<QString>("start");
        const QString tmp = QDir::tempPath();
        // The folder for when nothing is shown is "/" here and has to be passed over, because a
        // file is shown.
        QTest::newRow("beside the shown file") << "" << tmp + "/a.txt" << "/" << tmp;
        QTest::newRow("where the user chose") << "/" << tmp + "/a.txt" << "" << "/";
        // A chosen folder that no longer exists is passed over, and the next choice counts: the
        // folder of the shown file.
        QTest::newRow("a chosen folder that is gone") << tmp + "/nincs-ilyen-mappa" << tmp + "/a.txt" << "" << tmp;
        // With nothing else to go by, the working folder is the last resort; two rows below, a
        // folder that is gone ends there as well.
        QTest::newRow("nothing shown") << "" << "" << "" << QDir::currentPath();
        QTest::newRow("nothing shown, a folder for that") << "" << "" << tmp << tmp;
        QTest::newRow("nothing shown, that folder gone") << "" << "" << tmp + "/nincs-ilyen-mappa" << QDir::currentPath();
        QTest::newRow("chosen before nothing shown") << "/" << "" << tmp << "/";
    }

    void startFolders()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, shown);
        QFETCH(QString, nothingShown);
        QFETCH(QString, start);
        QCOMPARE(szf::startFolder(chosen, shown, nothingShown), start);
        // A name confirmed beside the shown file leaves the dialog following the file.
        QCOMPARE(szf::chosenFolderOf(QDir::tempPath() + "/b.txt", QDir::tempPath() + "/a.txt"), QString());
        // A name confirmed in a folder other than the shown file's gives that folder, here the
        // root.
        QCOMPARE(szf::chosenFolderOf("/x.txt", QDir::tempPath() + "/a.txt"), QStringLiteral("/"));
    }

    // Through the real dialogs: Save and Save as PDF start in the shown file's folder with the
    // suggested name, until the user picks another folder there.
    void dialogsStartBesideTheFile()
    {
        // Three folders, one for each file and one for the user's own choice, so the folder a
        // dialog starts in tells which rule was followed.
        QTemporaryDir one;
        QTemporaryDir two;
        QTemporaryDir other;
        const QString first = one.filePath("elso.txt");
        const QString second = two.filePath("masodik.txt");
        szf::test::writeBytes(first, "a $b$\r\n");
        szf::test::writeBytes(second, "c\r\n");
        auto form = szf::test::makeWindow();
        form->openFile(first);
        form->finishLoading();
        // Makes a check for one dialog: it returns an empty string when folder and name are right,
        // otherwise a sentence for the test's report. Both values are captured by copy, as the
        // check runs later, when the dialog is open.
        const auto startsIn = [](const QString& folder, const QString& name) {
            return [folder, name](const QFileDialog& dialog) {
                // This is the object name of the name field in Qt's own file dialog, which has no
                // public way to reach that field.
                const auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (QDir(dialog.directory()).absolutePath() != folder)
                    return QStringLiteral("starts in %1, not %2").arg(dialog.directory().absolutePath(), folder);
                if (!edit || edit->text() != name)
                    return QStringLiteral("suggests \"%1\", not \"%2\"").arg(edit ? edit->text() : QString(), name);
                return QString();
            };
        };
        using szf::test::chooseFile;
        // The name is given without an extension, and the file checked for below is kint.txt: the
        // program adds it.
        szf::test::DialogScript save({chooseFile("Save file as", other.filePath("kint"),
                                                 startsIn(one.path(), "elso-formazott.txt"))});
        QCOMPARE(save.run([&] { form->ment->trigger(); }), QString());
        QVERIFY(QFile::exists(other.filePath("kint.txt")));
        // Another file shown: Save keeps the folder the user chose, the PDF dialog follows the file.
        form->autoForma->setChecked(false);
        form->openFile(second);
        form->finishLoading();
        // Two dialogs are expected, in this order. Save starts in `other`, where the user went
        // last time, while the PDF dialog starts beside the shown file: one dialog's choice does
        // not move the other. The name ends in -sima because the box was unchecked before.
        szf::test::DialogScript again({chooseFile("Save file as", two.filePath("masodik-sima.txt"),
                                                  startsIn(other.path(), "masodik-sima.txt")),
                                       chooseFile("Mentés PDF-ként", two.filePath("masodik.pdf"),
                                                  startsIn(two.path(), "masodik.pdf"))});
        QCOMPARE(again.run([&] {
            form->ment->trigger();
            form->pdfMentes->trigger();
        }),
                 QString());
        // Saved beside the shown file this time: from now on Save follows the file again.
        form->openFile(first);
        form->finishLoading();
        // The last Save went beside masodik.txt, so the earlier choice of `other` is forgotten and
        // the dialog starts in the folder of elso.txt.
        szf::test::DialogScript third({chooseFile("Save file as", one.filePath("x"), startsIn(one.path(), "elso-sima.txt"))});
        QCOMPARE(third.run([&] { form->ment->trigger(); }), QString());
    }

private:
    // Taken when the test object is made, before any test has changed the font, and so the value
    // init can always go back to.
    const QFont defaultFont_ = QApplication::font();
};

int main(int argc, char** argv)
{
    // The class is passed as a type and not as a finished object: its font member asks the
    // application for the font as soon as it is made.
    return szf::test::runTests<ComfortTest>(argc, argv);
}

#include "comfort_test.moc"
