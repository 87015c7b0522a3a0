// The main window driven as a user drives it: its real menu actions, its button and its file
// dialogs, with the error dialog of the application answered like a user would.

#include "ui/shell/application.h"
#include "dialog_script.h"
#include "gui_test_support.h"
#include "tests/core/plain_model.h"
#include "formatter/markup_formatter.h"
#include "platform/encoding.h"
#include "platform/memory.h"
#include "ui/Unit1.h"
#include "paper/display_text.h"
#include "ui/feldolgoz.h"
#include "ui/memo.h"
#include "ui/screen_fit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QStatusBar>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Reads of the program's own file routines come through here (the test is linked so): with a
// limit set, a file reads up to that many bytes and then fails as a bad disk would.
long long g_readableBytes = -1;

// With the linker's wrap option for read, calls to read() land in __wrap_read, and __real_read is
// the name under which the system's own routine stays reachable. Both need C linkage, since the
// linker matches these plain names and would not find mangled ones.
extern "C" ssize_t __real_read(int fd, void* buffer, size_t size);
// Works from the file position, not from a count of bytes handed out, so seeking back and reading
// again meets the same limit. With a limit of 200000, a read of 65536 bytes at position 196608 is
// cut to 3392 bytes, and the next one, at 200000, fails with EIO.
extern "C" ssize_t __wrap_read(int fd, void* buffer, size_t size)
{
    // A negative limit means no limit, which is the starting state; 0 would make the very first
    // read of a seekable file fail.
    if (g_readableBytes >= 0) {
        // A seek by 0 from the current position only asks where the descriptor stands. Pipes and
        // other things without a position answer -1 and are passed on with no limit.
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at >= 0) {
            if (at >= g_readableBytes) {
                errno = EIO;
                return -1;
            }
            // Here the position is below the limit, so at least one byte remains to be asked for.
            // A read cut down to 0 bytes would look like the end of the file instead of a fault.
            size = std::min<size_t>(size, size_t(g_readableBytes - at));
        }
    }
    return __real_read(fd, buffer, size);
}

using szf::FileDialog, szf::TForm1, szf::TtajekUrlap, szf::tajekUrlap;

namespace {

using szf::test::AsUnprivileged;
using szf::test::canCreateIn;
using szf::test::cancelDialog;
using szf::test::DialogScript;
using szf::test::entries;
using szf::test::errorReport;
using szf::test::information;
using szf::test::makeWindow;
using szf::test::readBytes;
using szf::test::replaceQuestion;
using szf::test::SeenBox;
using szf::test::Step;
using szf::test::writeBytes;

using namespace std::string_literals;

// The button's caption names what the next click will do, not what is shown now: kReload stands on
// it in the formatted view and kFormat in the plain one. The tests below therefore read the
// current view off the caption.
const QString kFormat = QStringLiteral("Szöveg formázása");
const QString kReload = QStringLiteral("Fájl újratöltése formázás nélkül");

// ---------------------------------------------------------------------------------------------
// Files

QByteArray printable(const std::string& bytes)
{
    // The loop variable is an unsigned char so that a byte such as 0xE1 gives two hex digits and
    // is not taken for a negative number.
    QByteArray out;
    for (unsigned char c : bytes) {
        // The backslash is escaped as well, so an escape in the output can't be confused with the
        // same characters in the data: the byte 0x0D becomes \x0d, while a real backslash becomes
        // \x5c.
        if (c >= 32 && c < 127 && c != '\\')
            out += char(c);
        else
            out += "\\x" + QByteArray::number(c, 16).rightJustified(2, '0');
    }
    return out;
}

// What the box shows for a whole text: its rows, one screen paragraph each.
QString shownAs(std::string_view wholeText, szf::Encoding encoding)
{
    // Only the last line end goes, as it closes the last row and does not begin another.
    // "abc\r\n--\r\n a b c d\r\n\r\n" thus turns into "abc\n--\n a b c d\n", where the final \n
    // still stands for the empty underline row.
    if (wholeText.size() >= 2 && wholeText.substr(wholeText.size() - 2) == "\r\n")
        wholeText.remove_suffix(2);
    // A leading byte-order mark is not shown.
    if (encoding == szf::Encoding::Utf8 && wholeText.starts_with("\xEF\xBB\xBF"))
        wholeText.remove_prefix(3);
    // Line ends are exchanged after decoding, on characters. Cutting the end and the mark above
    // works on bytes, so it has to come before.
    return szf::decodeForDisplay(wholeText, encoding).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Compares the escaped forms, so a failure prints readable bytes instead of raw control
// characters. QCOMPARE leaves the calling function when it fails, so this fits only directly
// inside a test function or another function that returns void.
#define COMPARE_BYTES(actual, expected)                                                            \
    QCOMPARE(printable(actual), printable(expected))

// Whether this process could read the file, tried for real: permission checks by access()
// would ask about the real user, not the effective one.
bool canOpen(const QString& file)
{
    // Opening for reading asks the kernel with the effective user's rights, which is what counts
    // while AsUnprivileged is in force. A folder also opens this way, so a true answer says
    // nothing about the path being a regular file.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

// A limit on the size of files this process writes: a write past it fails with EFBIG.
class FileSizeLimit {
public:
    // The limit holds for each file the process writes while the object lives, not just for the
    // one being saved, so keep the scope to the save under test.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // SIGXFSZ has to be ignored before the limit is lowered: its default action ends the
        // process, and only when it is ignored does the write return with EFBIG.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without special rights.
        limit.rlim_cur = bytes;
        // A constructor can't report failure by a return value, so the result is kept for ok(),
        // which the test checks before it relies on the limit.
        ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Undone in the reverse order: first the old limit, then the old signal handler, so there is
    // no moment with the low limit in force and the default, deadly handler in place.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previous_);
    }
    bool ok() const { return ok_; }

private:
    // Holds both the soft and the hard limit as they were found; the constructor copies it and
    // changes the copy, so this one stays fit for restoring.
    rlimit old_ {};
    void (*previous_)(int) = nullptr;
    bool ok_ = false;
};

// ---------------------------------------------------------------------------------------------
// The window's file dialogs.

const QString kOpenTitle = QStringLiteral("Open existing file");

// Each helper ties a path to the title of the dialog it is meant for. The titles are the same ones
// that fileDialogs() checks, so a changed title has to be changed in both places.
Step chooseToOpen(const QString& path) { return szf::test::chooseFile(kOpenTitle, path); }
Step chooseToSave(const QString& path) { return szf::test::chooseFile(QStringLiteral("Save file as"), path); }
// Types the name over what `shownBefore` the field holds, and presses Enter.
Step typeToOpen(const QString& path, const QString& shownBefore)
{
    // Mind the order: typeOver takes the text shown before ahead of the new path, while this
    // helper takes them the other way round. Both are strings, so a swap would compile.
    return szf::test::typeOver(kOpenTitle, shownBefore, path);
}

// ---------------------------------------------------------------------------------------------
// The window under test, and what its state looks like from outside.

struct Contents {
    // One sample file with its expected outcome in both views. `file` is what goes to the disk;
    // the two others are the bytes Memo1->text() must return, where each row ends in \r\n whatever
    // line ends the file had.
    const char* id;
    std::string file;
    std::string formatted;  // the box's whole text in the formatted view
    std::string plain;      // ... and in the plain view
};

// Hands out a reference to one list built at the first call, so references into it, such as those
// sample() returns, stay valid for the whole run.
const std::vector<Contents>& samples()
{
    // The rows show the rules. In the formatted view $ marks underline and # marks spread the
    // letters: "$ab$c" gives "abc" over "--", and "#abc#d" gives " a b c d" over an empty row, as
    // each line gets an underline row. Sample B covers a bare \n as line end, two underlined
    // stretches in one line ("abcde" over " -- -") and a last line with no end, which gets one in
    // both views.
    static const std::vector<Contents> all = {
        {"A1", "$ab$c\r\n#abc#d", "abc\r\n--\r\n a b c d\r\n\r\n", "$ab$c\r\n#abc#d\r\n"},
        {"A2", "x$y$\r\n", "xy\r\n -\r\n", "x$y$\r\n"},
        {"B", "a$bc$d$e$\nlast", "abcde\r\n -- -\r\nlast\r\n\r\n", "a$bc$d$e$\r\nlast\r\n"},
    };
    return all;
}

// Looks a sample up by its id, as the data tables name samples by strings. The result refers into
// the static list, so it may be held and used after the call.
const Contents& sample(const QString& id)
{
    for (const Contents& c : samples())
        if (id == QLatin1String(c.id))
            return c;
    // An unknown id is a slip in a table, so the whole run is aborted with its name. qFatal does
    // not return, which is why no return statement follows it.
    qFatal("no sample %s", qPrintable(id));
}

// Opens a file by the menu and returns what went wrong in the dialogs, an empty string when the
// script was met. `after` holds the answers to dialogs expected once the file is chosen, for
// example an error report, or a cancel when the open dialog stays up.
QString openThrough(TForm1& form, const QString& path, std::vector<Step> after = {})
{
    std::vector<Step> steps {chooseToOpen(path)};
    steps.insert(steps.end(), after.begin(), after.end());
    DialogScript script(steps);
    // The wait for the load belongs inside run(): a load may go on after trigger() has returned,
    // and an error box it raises must still find the script there to answer it.
    return script.run([&] {
        form.megnyitas->trigger();
        form.finishLoading();
    });
}

// Clicks the button with the mouse, as a user would, and waits until the other view is loaded.
// Steps are needed only when a dialog is expected. A disabled button swallows the click, so the
// tests open a file first.
QString clickThrough(TForm1& form, std::vector<Step> steps = {})
{
    DialogScript script(std::move(steps));
    return script.run([&] {
        QTest::mouseClick(form.formazoGomb, Qt::LeftButton);
        form.finishLoading();
    });
}

// The save counterpart of openThrough. Nothing is waited for after the trigger: the tests read the
// written file as soon as this returns. A question about replacing a file must be given in
// `after`, since the script starts with the file dialog alone.
QString saveThrough(TForm1& form, const QString& path, std::vector<Step> after = {})
{
    std::vector<Step> steps {chooseToSave(path)};
    steps.insert(steps.end(), after.begin(), after.end());
    DialogScript script(steps);
    return script.run([&] { form.ment->trigger(); });
}

// Evaluates the call once and keeps its text alive while QVERIFY2 prints it. The do-while makes it
// a single statement, so it can stand between if and else without braces, as in transitions(). The
// underscore in problems_ matters too: a call that mentions a variable `problems` would otherwise
// see the new one.
#define CHECK_CLEAN(call)                                                                          \
    do {                                                                                           \
        const QString problems_ = (call);                                                          \
        QVERIFY2(problems_.isEmpty(), qPrintable(problems_));                                      \
    } while (false)

}  // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name with _data
// fills a table. Each test makes its own window, but the folder dir_ is shared by them all, so a
// file left there is seen by later tests; that is why many of them remove what they saved.
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so it outlasts the windows the tests create. Tests that
    // compare a whole folder listing mostly use a QTemporaryDir of their own instead.
    szf::test::FixtureFolder dir_;
    QString path(const QString& name) const { return dir_.path(name); }

private slots:
    void initTestCase()
    {
        // When this check fails Qt Test runs none of the tests, so none of them needs to ask again
        // whether the folder exists.
        QVERIFY(dir_.isValid());
    }

    // Runs after each test and after each row of a table, also after one that failed. The cursor
    // and the modal dialogs belong to the application, not to one window, so what one test leaves
    // on would disturb the next.
    void cleanup()
    {
        QVERIFY2(!QApplication::overrideCursor(), "the wait cursor was left on");
        QVERIFY(!QApplication::activeModalWidget());
    }

    // --- layout --------------------------------------------------------------------------------

    void windowLayout()
    {
        auto form = makeWindow();
        QCOMPARE(form->objectName(), QStringLiteral("Form1"));
        QCOMPARE(form->windowTitle(), QStringLiteral("Szövegformázó alkalmazás"));
        // The place is that of the window's frame, while the sizes compared below are those of the
        // area inside it.
        QCOMPARE(form->pos(), QPoint(346, 252));
        // The designed client area lies below the menu bar.
        QCOMPARE(form->centralWidget()->size(), QSize(679, 502));
        QCOMPARE(form->centralWidget()->mapTo(form.get(), QPoint(0, 0)).y(), form->MainMenu1->height());
        // The status bar below the designed area, the menu bar above it.
        QCOMPARE(form->height(), 502 + form->MainMenu1->height() + form->statusBar()->height());
        QCOMPARE(form->menuBar(), form->MainMenu1);
        // A native menu bar would be drawn outside the window, and then the height of the bar
        // would have no part in the sums above.
        QVERIFY(!form->MainMenu1->isNativeMenuBar());

        struct Control {
            QWidget* widget;
            const char* name;
            QRect geometry;
            QString text;
            bool sizesToCaption;  // at least the designed size, and as large as its caption needs
        };
        // The order counts: the captions of entries 1 and 2 are compared by index after the loop,
        // so a new control belongs at the end of the list.
        const Control controls[] = {
            {form->Memo1, "Memo1", QRect(48, 48, 566, 368), QString(), false},
            {form->autoForma, "autoForma", QRect(40, 16, 159, 13), QStringLiteral("Automatikus szövegformázás"), true},
            {form->formazoGomb, "formazoGomb", QRect(200, 456, 256, 25), kFormat, false},
        };
        for (const Control& c : controls) {
            QCOMPARE(c.widget->objectName(), QLatin1String(c.name));
            QCOMPARE(c.widget->parentWidget(), form->centralWidget());
            if (c.sizesToCaption) {
                // The designed size is a lower bound in each direction by itself. For a designed
                // 159 by 13, a caption that needs 150 by 20 gives 159 by 20, and one that needs
                // 190 by 20 gives 190 by 20.
                QCOMPARE(c.widget->pos(), c.geometry.topLeft());
                QCOMPARE(c.widget->size(), c.widget->sizeHint().expandedTo(c.geometry.size()));
            } else {
                QCOMPARE(c.widget->geometry(), c.geometry);
            }
        }
        QCOMPARE(form->autoForma->text(), controls[1].text);
        QCOMPARE(form->formazoGomb->text(), controls[2].text);

        QVERIFY(form->Memo1->displayText().isEmpty());
        QVERIFY(form->Memo1->text().empty());
        // Rows wrap at the box's right edge: as many fixed-pitch cells as fit between the margins.
        const int cell = QFontMetrics(form->Memo1->font()).horizontalAdvance(QLatin1Char('M'));
        // Whole cells only, as the integer division drops the rest. With a margin of 4 and cells 8
        // wide, for example, a viewport of 565 gives (565 - 8) / 8 = 69 columns, and the 5 pixels
        // over stay empty.
        QCOMPARE(form->Memo1->columns(), (form->Memo1->viewport()->width() - 2 * szf::Memo::kMargin) / cell);
        QCOMPARE(form->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(form->Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QVERIFY(form->autoForma->isChecked());
        // With no file there is nothing to switch, so the button starts disabled, while the check
        // box, which only sets the view for the next open, starts usable and on.
        QVERIFY(!form->formazoGomb->isEnabled());
        QVERIFY(form->OpenDialog1->fileName().isEmpty());

        // Tab order: Memo1, autoForma, formazoGomb.
        QList<QWidget*> order;
        // The focus chain is a ring through the widgets of the window, so the walk starts at the
        // box and ends when it comes round to it again.
        QWidget* w = form->Memo1;
        do {
            // Takes only direct children of the central widget that accept Tab. Inner widgets of
            // the controls are in the same ring and would otherwise show up in the order.
            if ((w->focusPolicy() & Qt::TabFocus) && w->parentWidget() == form->centralWidget())
                order << w;
            w = w->nextInFocusChain();
        } while (w != form->Memo1);
        QCOMPARE(order, (QList<QWidget*> {form->Memo1, form->autoForma, form->formazoGomb}));
        // Tab leaves the box instead of being taken as input.
        form->activateWindow();
        // There is a focus widget only while a window of the program is active, hence the
        // activation first; without it the last comparison would find none.
        form->Memo1->setFocus();
        QTest::keyClick(form->Memo1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form->autoForma);
    }

    // One table holds what each menu must contain, in order, and the loop below walks it beside
    // the real menus. karakterkeszlet appears twice: as an item of nezet by its menuAction(), and
    // as a menu with items of its own.
    void menus()
    {
        auto form = makeWindow();
        struct Item {
            // Null stands for a separator; then the remaining fields of the row are not looked at.
            QAction* action;
            const char* name;
            QString text;
            bool enabled;
            QList<QKeySequence> shortcuts;  // shown in the menu beside the text, the first of them
        };
        const std::vector<std::pair<QMenu*, std::vector<Item>>> menus = {
            {form->fajl_menu,
             {{form->megnyitas, "megnyitas", QStringLiteral("&Megnyitás"), true, {QKeySequence(Qt::CTRL | Qt::Key_O)}},
              {form->ment, "ment", QStringLiteral("M&entés"), false, {QKeySequence(Qt::CTRL | Qt::Key_S)}},
              {form->pdfMentes, "pdfMentes", QStringLiteral("Mentés &PDF-ként…"), false, {}},
              {form->exportalas, "exportalas", QStringLiteral("E&xportálás…"), false, {}},
              {form->nyomtatas, "nyomtatas", QStringLiteral("&Nyomtatás…"), false, {QKeySequence(Qt::CTRL | Qt::Key_P)}},
              {form->legutobbi->menuAction(), "legutobbi", QStringLiteral("&Legutóbbi fájlok"), true, {}},
              {form->kilep, "kilep", QStringLiteral("&Kilépés"), true, {QKeySequence(Qt::CTRL | Qt::Key_Q)}}}},
            {form->szerkesztes_menu,
             {{form->masolas, "masolas", QStringLiteral("&Másolás"), true, {QKeySequence(Qt::CTRL | Qt::Key_C)}},
              {form->mindKijelol, "mindKijelol", QStringLiteral("Az összes ki&jelölése"), true,
               {QKeySequence(Qt::CTRL | Qt::Key_A)}},
              {nullptr, "", {}, true, {}},
              {form->kereses, "kereses", QStringLiteral("&Keresés…"), true, {QKeySequence(Qt::CTRL | Qt::Key_F)}},
              {form->kovetkezo, "kovetkezo", QStringLiteral("Következő &találat"), true, {QKeySequence(Qt::Key_F3)}},
              {form->elozo, "elozo", QStringLiteral("&Előző találat"), true, {QKeySequence(Qt::SHIFT | Qt::Key_F3)}},
              {nullptr, "", {}, true, {}},
              {form->ugrasSorra, "ugrasSorra", QStringLiteral("&Ugrás sorra…"), false, {QKeySequence(Qt::CTRL | Qt::Key_G)}}}},
            {form->nezet,
             {{form->nagyitas, "nagyitas", QStringLiteral("&Nagyítás"), true,
               {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)}},
              {form->kicsinyites, "kicsinyites", QStringLiteral("&Kicsinyítés"), true, {QKeySequence(Qt::CTRL | Qt::Key_Minus)}},
              {form->alapMeret, "alapMeret", QStringLiteral("&Eredeti méret"), true, {QKeySequence(Qt::CTRL | Qt::Key_0)}},
              {nullptr, "", {}, true, {}},
              {form->allapotsor, "allapotsor", QStringLiteral("Álla&potsor"), true, {}},
              {form->karakterkeszlet->menuAction(), "karakterkeszlet", QStringLiteral("Ka&rakterkészlet"), true, {}}}},
            {form->karakterkeszlet,
             {{form->kodAuto, "kodAuto", QStringLiteral("&Automatikus"), true, {}},
              {form->kodWin1250, "kodWin1250", QStringLiteral("&Windows-1250 (közép-európai)"), true, {}},
              {form->kodUtf8, "kodUtf8", QStringLiteral("&UTF-8"), true, {}}}},
            {form->MenuItem1,
             {{form->kezikonyv, "kezikonyv", QStringLiteral("&Tájékoztató"), true, {QKeySequence(Qt::Key_F1)}},
              {form->nevjegy, "nevjegy", QStringLiteral("&Névjegy"), true, {}}}},
        };
        // The bar is checked by position here, since the loop below goes through the menus one by
        // one and would not notice two of them swapped on the bar.
        const QList<QAction*> bar = form->MainMenu1->actions();
        // Nézet before Súgó, which stays the last.
        QCOMPARE(bar.size(), 4);
        QCOMPARE(bar[0], form->fajl_menu->menuAction());
        QCOMPARE(bar[1], form->szerkesztes_menu->menuAction());
        QCOMPARE(bar[2], form->nezet->menuAction());
        QCOMPARE(bar[3], form->MenuItem1->menuAction());
        QCOMPARE(form->nezet->title(), QStringLiteral("&Nézet"));
        QCOMPARE(form->fajl_menu->objectName(), QStringLiteral("fajl_menu"));
        QCOMPARE(form->szerkesztes_menu->objectName(), QStringLiteral("szerkesztes_menu"));
        QCOMPARE(form->MenuItem1->objectName(), QStringLiteral("MenuItem1"));
        QCOMPARE(form->fajl_menu->title(), QStringLiteral("&Fájl"));
        QCOMPARE(form->szerkesztes_menu->title(), QStringLiteral("S&zerkesztés"));
        QCOMPARE(form->MenuItem1->title(), QStringLiteral("&Súgó"));
        // Every caption has its letter, and no two in one menu (or on the bar) share one.
        const auto letter = [](const QString& caption) {
            // Gives the letter after the & in lower case, so that "&P" and "&p" count as the same
            // key: "M&entés" gives e. A caption without &, or with & as its last character, gives
            // a null character, which the callers treat as a failure.
            const qsizetype at = caption.indexOf(u'&');
            return at >= 0 && at + 1 < caption.size() ? caption[at + 1].toLower() : QChar();
        };
        // The loop also passes karakterkeszlet, which is a submenu and not on the bar. Its letter
        // r therefore has to differ from the bar's f, z, n and s as well.
        QSet<QChar> barLetters;
        for (const auto& [menu, items] : menus) {
            QVERIFY2(!letter(menu->title()).isNull(), qPrintable(menu->title()));
            QVERIFY2(!barLetters.contains(letter(menu->title())), qPrintable(menu->title()));
            barLetters << letter(menu->title());
            const QList<QAction*> actions = menu->actions();
            // The number is compared first, and a mismatch ends the test here, so the indexing
            // below can't run past the real actions.
            QCOMPARE(actions.size(), qsizetype(items.size()));
            QSet<QChar> letters;
            for (std::size_t i = 0; i < items.size(); ++i) {
                const Item& item = items[i];
                // A separator has neither caption nor letter, so it must be left before the checks
                // on both, which would read through the null pointer.
                if (!item.action) {
                    QVERIFY(actions[qsizetype(i)]->isSeparator());
                    continue;
                }
                QCOMPARE(actions[qsizetype(i)], item.action);
                // A submenu goes by its menu's name.
                const QObject* named = item.action->menu() ? static_cast<QObject*>(item.action->menu()) : item.action;
                QCOMPARE(named->objectName(), QLatin1String(item.name));
                QCOMPARE(item.action->text(), item.text);
                const QChar key = letter(item.text);
                QVERIFY2(!key.isNull() && !letters.contains(key), item.name);
                letters << key;
                // Compares the whole list in order, not just the first shortcut: nagyitas must
                // have both Ctrl with plus and Ctrl with the equals sign, with the plus first, as
                // that is the one the menu shows.
                QCOMPARE(item.action->shortcuts(), item.shortcuts);
                // The state in a new window with no file: saving, PDF, export, print and going to
                // a line are off, as they need a text, while the rest can be used.
                QCOMPARE(item.action->isEnabled(), item.enabled);
            }
        }
    }

    // After Alt, and while Left and Right move along the bar, the menu the keyboard stands on
    // is drawn highlighted, as while it is open; with the keyboard elsewhere nothing is.
    void menuBarShowsWhereTheKeyboardIs()
    {
        auto form = makeWindow();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QMenuBar* bar = form->MainMenu1;
        QAction* fajl = form->fajl_menu->menuAction();
        QAction* szerkesztes = form->szerkesztes_menu->menuAction();
        QAction* sugo = form->MenuItem1->menuAction();
        const QColor highlight = bar->palette().color(QPalette::Highlight);
        // Judges by the picture, as there is no property to ask. It counts pixels of exactly the
        // highlight colour in the title's rectangle and wants more than a quarter of them, since
        // the letters cover a part: for a title of 60 by 20 pixels that is more than 300 of 1200.
        const auto lit = [&](QAction* menu) {
            const QImage image = bar->grab(bar->actionGeometry(menu)).toImage();
            int hits = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    hits += image.pixelColor(x, y) == highlight;
            return hits > image.width() * image.height() / 4;
        };
        // The starting state has to be unlit, or the checks after Alt would pass for a bar that is
        // drawn highlighted all the time.
        QVERIFY(!lit(fajl) && !lit(sugo));

        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        // The bar takes the keyboard when Alt goes down and up with no other key between, so press
        // and release are sent apart, and to the widget that has the focus, as real keys would be.
        QTest::keyPress(focused, Qt::Key_Alt);
        QTest::keyRelease(focused, Qt::Key_Alt, Qt::AltModifier);
        // Waits by running the event loop instead of checking once, since the focus need not have
        // moved by the time the key call returns.
        QTRY_VERIFY(bar->hasFocus());
        QVERIFY2(lit(fajl), "Alt: Fájl is not shown as the menu the keyboard is on");
        QVERIFY(!lit(sugo));
        QTest::keyClick(bar, Qt::Key_Right);
        QVERIFY2(lit(szerkesztes), "Right: Szerkesztés is not shown as the menu the keyboard is on");
        QVERIFY(!lit(fajl) && !lit(sugo));
        QTest::keyClick(bar, Qt::Key_Right);
        QVERIFY2(lit(form->nezet->menuAction()), "Right, Right: Nézet is not shown as the menu the keyboard is on");
        QVERIFY(!lit(fajl) && !lit(szerkesztes) && !lit(sugo));
        QTest::keyClick(bar, Qt::Key_Right);
        QVERIFY2(lit(sugo), "Right three times: Súgó is not shown as the menu the keyboard is on");
        QVERIFY(!lit(fajl) && !lit(szerkesztes));
        QTest::keyClick(bar, Qt::Key_Escape);
        QTRY_VERIFY(!bar->hasFocus());
        QVERIFY(!lit(fajl) && !lit(sugo));
        // The keyboard only walked along the bar: none of the menus may have opened on the way or
        // be left open by Escape.
        QVERIFY(!QApplication::activePopupWidget());
    }

    void fonts()
    {
        // The rule, not one machine's answer: which family "monospace" resolves to depends on
        // the fonts installed (Noto Sans Mono, not flagged fixed pitch, comes before DejaVu Sans
        // Mono once LibreOffice is there).
        auto form = makeWindow();
        const bool lucida = QFontDatabase::hasFamily(QStringLiteral("Lucida Console"));
        // QFont is only a request, while QFontInfo tells which font really answers it. The
        // comparisons below use the latter for the desktop's font, with the window's 13 pixels set
        // so that both are resolved at the same size.
        QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        system.setPixelSize(13);
        const QFontInfo systemShown(system);
        for (QWidget* w : {static_cast<QWidget*>(form.get()), static_cast<QWidget*>(form->Memo1)}) {
            const QFontInfo shown(w->font());
            // Three cases: Lucida Console where it is installed; else the desktop's fixed font, if
            // it really is fixed pitch; else no family is demanded, and only the pitch checks
            // below decide.
            if (lucida)
                QCOMPARE(w->font().family(), QStringLiteral("Lucida Console"));
            else if (systemShown.fixedPitch())
                QCOMPARE(shown.family(), systemShown.family());  // the desktop's choice is kept
            QCOMPARE(w->font().pixelSize(), 13);
            QCOMPARE(shown.pixelSize(), 13);
            QVERIFY2(shown.fixedPitch(), qPrintable(shown.family()));
            // Fixed pitch as it comes out on the screen, letter by letter.
            const QFontMetrics metrics(w->font());
            // The letters are picked to differ in a proportional font: narrow ones, wide ones,
            // accented ones and a dash. Each must be as wide as M, since the underline row only
            // lines up with the text in equal cells.
            for (const QChar c : QStringLiteral("il.WMáő-"))
                QCOMPARE(metrics.horizontalAdvance(c), metrics.horizontalAdvance(u'M'));
        }
        // The check box, the button and the menu bar keep the toolkit's font, not the window's.
        const QWidget* ownFont[] = {form->autoForma, form->formazoGomb, form->MainMenu1};
        for (const QWidget* w : ownFont) {
            // Asking for the font with the widget gives the toolkit's choice for that class of
            // widget, which may differ between a button and a menu bar.
            const QFont standard = QApplication::font(w);
            QCOMPARE(w->font().family(), standard.family());
            QCOMPARE(w->font().pointSizeF(), standard.pointSizeF());
            // A font set in points answers -1 for its pixel size, so 13 here would mean the
            // window's font was inherited, unless the toolkit's own font is 13 pixels too.
            QVERIFY(w->font().pixelSize() != 13 || standard.pixelSize() == 13);
        }
    }

    void fileDialogs()
    {
        auto form = makeWindow();
        struct Expect {
            FileDialog* dialog;
            const char* name;
            QString title;
            QString filter;
            QString shownFilter;  // what the type list shows: the designed description alone
            QFileDialog::AcceptMode mode;
        };
        const Expect dialogs[] = {
            {form->OpenDialog1, "OpenDialog1", QStringLiteral("Open existing file"),
             QStringLiteral("Szöveg fájl (txt) (*.txt)"), QStringLiteral("Szöveg fájl (txt)"), QFileDialog::AcceptOpen},
            {form->SaveDialog1, "SaveDialog1", QStringLiteral("Save file as"),
             QStringLiteral("Szöveges fájl (txt) (*.txt)"), QStringLiteral("Szöveges fájl (txt)"), QFileDialog::AcceptSave},
        };
        for (const Expect& e : dialogs) {
            QCOMPARE(e.dialog->objectName(), QLatin1String(e.name));
            QCOMPARE(e.dialog->windowTitle(), e.title);
            QCOMPARE(e.dialog->nameFilters(), QStringList {e.filter});
            auto* types = e.dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            // fileTypeCombo and buttonBox are object names inside Qt's own dialog. They can be
            // found only because the native dialog is turned off, which is checked further down.
            QVERIFY(types);
            QCOMPARE(types->count(), 1);
            QCOMPARE(types->itemText(0), e.shownFilter);
            // Qt's own words in the dialog are Hungarian, whatever the locale says.
            auto* buttons = e.dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            QVERIFY(buttons && buttons->button(QDialogButtonBox::Cancel));
            QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Mégse"));
            QCOMPARE(e.dialog->acceptMode(), e.mode);
            QVERIFY(e.dialog->testOption(QFileDialog::DontUseNativeDialog));
            QCOMPARE(e.dialog->fileMode(), QFileDialog::AnyFile);  // no existence check
            // Qt adds a default suffix only to names that have none, so "notes.md" would stay as
            // it is. The program has its own rule, shown in saveNames_data(), and this must stay
            // empty for it to work alone.
            QVERIFY(e.dialog->defaultSuffix().isEmpty());
            QVERIFY(e.dialog->fileName().isEmpty());
            // The start is the working directory, although main() plants another last-visited
            // folder in the settings; this is the check that the planted one is not used.
            QCOMPARE(e.dialog->directory().absolutePath(), QDir::currentPath());
        }
    }

    // Long rows wrap at their blanks and nothing scrolls sideways; the bar shows as the text is
    // taller than the box; the wheel and the keys scroll down.
    void memoWrapsAndScrolls()
    {
        auto form = makeWindow();
        std::string text;
        for (int i = 0; i < 400; ++i)
            text += "row " + std::to_string(i) + " " + std::string(200, 'x') + "\r\n";
        form->Memo1->setText(text, szf::Encoding::Windows1250);
        // Lets pending layout events run, as the range and visibility of the scroll bars checked
        // below depend on them.
        QApplication::processEvents();
        // Every row breaks after "row N ", then its word longer than a line is cut at the edge.
        std::size_t screenLines = 0;
        const auto cols = static_cast<std::size_t>(form->Memo1->columns());
        // Both bounds carry the sum below. The longest start, "row 399 ", has 8 characters and
        // must fit on one line, and the word of 200 must not, or the rows would break elsewhere.
        QVERIFY(cols > 8 && cols < 200);
        // One line for the "row N " part and the word's 200 letters divided by the width, rounded
        // up. With 80 columns that is 1 + (200 + 79) / 80 = 4 lines a row, 1600 for the 400 rows.
        for (std::size_t i = 0; i < form->Memo1->lines().count(); ++i)
            screenLines += 1 + (200 + cols - 1) / cols;
        QCOMPARE(form->Memo1->screenLine(0), QStringLiteral("row 0 "));
        QCOMPARE(form->Memo1->screenLine(1), QString(int(cols), u'x'));
        QCOMPARE(form->Memo1->visualLineCount(), screenLines);
        QScrollBar* bar = form->Memo1->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(form->Memo1->horizontalScrollBar()->maximum(), 0);
        QVERIFY(bar->isVisible());
        QVERIFY(!form->Memo1->horizontalScrollBar()->isVisible());

        // An angle of -120 is one notch of an ordinary wheel towards the user, which scrolls down.
        // The event goes to the viewport, the part of the box that lies under the mouse.
        QWheelEvent wheel(QPointF(50, 50), form->Memo1->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(form->Memo1->viewport(), &wheel);
        const int afterWheel = bar->value();
        QVERIFY(afterWheel > 0);

        // The keys below need the focus in the box. PageDown is compared with the place the wheel
        // left, so it has to move further down and not merely away from the top.
        form->Memo1->setFocus();
        QTest::keyClick(form->Memo1, Qt::Key_PageDown);
        QVERIFY(bar->value() > afterWheel);
        QTest::keyClick(form->Memo1, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(bar->value(), 0);
        // Keys never change the text.
        QTest::keyClicks(form->Memo1, "typed");
        // Compared with the string that was set, which is still unchanged here, so typed letters,
        // lost line ends or a stored wrap would all show.
        COMPARE_BYTES(form->Memo1->text(), text);
    }

    // --- the view state ------------------------------------------------------------------------

    void transitions_data()
    {
        // Steps: "open a|b", "cancel", "click", "check", "uncheck", "write a A2" (change the file),
        // "about", "save"; then the view, the current file and what the file held when read.
        QTest::addColumn<QStringList>("steps");
        // The view is judged from outside, by the caption and by the text. "start" is the state
        // before any file was chosen, in which file and contents are empty and not looked up.
        QTest::addColumn<QString>("view");  // start, formatted, plain
        QTest::addColumn<QString>("file");
        // Names a sample, not a file, because a step may change what a file holds. What counts is
        // what was on the disk at the last read.
        QTest::addColumn<QString>("contents");

        QTest::newRow("start") << QStringList {} << "start" << "" << "";
        QTest::newRow("cancel at start") << QStringList {"cancel"} << "start" << "" << "";
        QTest::newRow("open checked") << QStringList {"open a"} << "formatted" << "a" << "A1";
        QTest::newRow("open unchecked") << QStringList {"uncheck", "open b"} << "plain" << "b" << "B";
        QTest::newRow("formatted, open unchecked")
            << QStringList {"open a", "uncheck", "open b"} << "plain" << "b" << "B";
        QTest::newRow("plain, open checked")
            << QStringList {"uncheck", "open a", "check", "open b"} << "formatted" << "b" << "B";
        QTest::newRow("formatted, cancel keeps it")
            << QStringList {"open a", "cancel"} << "formatted" << "a" << "A1";
        QTest::newRow("plain, cancel keeps it")
            << QStringList {"uncheck", "open b", "cancel"} << "plain" << "b" << "B";
        // Opening a, then cancelling, must leave a as the current file, not the earlier b: the
        // click goes from the formatted view of a to its plain one.
        QTest::newRow("cancel then click uses the kept file")
            << QStringList {"open b", "open a", "cancel", "click"} << "plain" << "a" << "A1";
        QTest::newRow("formatted, click") << QStringList {"open a", "click"} << "plain" << "a" << "A1";
        QTest::newRow("plain, click") << QStringList {"uncheck", "open a", "click"} << "formatted" << "a" << "A1";
        QTest::newRow("click twice returns")
            << QStringList {"open b", "click", "click"} << "formatted" << "b" << "B";
        // The file holds A1 when it is opened and A2 when the button is clicked. Seeing A2's plain
        // text proves that the switch reads the disk and does not reuse bytes kept from the first
        // load.
        QTest::newRow("click reads the file again")
            << QStringList {"open a", "write a A2", "click"} << "plain" << "a" << "A2";
        QTest::newRow("check box alone changes nothing")
            << QStringList {"open a", "uncheck", "check", "uncheck"} << "formatted" << "a" << "A1";
        // Step by step: unchecked, so a opens plain; the click shows it formatted; checking the
        // box does nothing to the view; the second click goes back to plain. If a click followed
        // the check box, the end would be formatted.
        QTest::newRow("check box plays no part in a click")
            << QStringList {"uncheck", "open a", "click", "check", "click"} << "plain" << "a" << "A1";
        QTest::newRow("about changes nothing") << QStringList {"open a", "about"} << "formatted" << "a" << "A1";
        QTest::newRow("save changes nothing") << QStringList {"uncheck", "open b", "save"} << "plain" << "b" << "B";
    }

    void transitions()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, view);
        QFETCH(QString, file);
        QFETCH(QString, contents);

        // Both files are written anew for each row, as a row with a "write" step leaves a.txt with
        // other contents.
        const QString files[] = {path("a.txt"), path("b.txt")};
        writeBytes(files[0], sample("A1").file);
        writeBytes(files[1], sample("B").file);
        auto form = makeWindow();
        for (const QString& step : steps) {
            const QStringList words = step.split(u' ');
            if (words[0] == "open")
                CHECK_CLEAN(openThrough(*form, path(words[1] + ".txt")));
            else if (words[0] == "cancel")
                CHECK_CLEAN(DialogScript({cancelDialog()}).run([&] { form->megnyitas->trigger(); }));
            else if (words[0] == "click")
                CHECK_CLEAN(clickThrough(*form));
            else if (words[0] == "check" || words[0] == "uncheck") {
                // A mouse click toggles, so it is sent only when the box is not yet in the wanted
                // state. "check" on a checked box thus does nothing, and the comparison after it
                // also catches a click that missed.
                if (form->autoForma->isChecked() != (words[0] == "check"))
                    QTest::mouseClick(form->autoForma, Qt::LeftButton);
                QCOMPARE(form->autoForma->isChecked(), words[0] == "check");
            } else if (words[0] == "write")
                writeBytes(path(words[1] + ".txt"), sample(words[2]).file);
            else if (words[0] == "about")
                CHECK_CLEAN(DialogScript({information()}).run([&] { form->nevjegy->trigger(); }));
            else if (words[0] == "save")
                CHECK_CLEAN(saveThrough(*form, path("saved-copy")));
            else
                QFAIL(qPrintable("unknown step " + step));
        }

        // For the start state the expected name and text are empty, and the conditional below must
        // not call sample() then: an empty id would abort the run.
        const bool started = view == "start";
        QCOMPARE(form->OpenDialog1->fileName(), started ? QString() : path(file + ".txt"));
        QCOMPARE(form->ment->isEnabled(), !started);
        QCOMPARE(form->formazoGomb->isEnabled(), !started);
        QCOMPARE(form->formazoGomb->text(), view == "formatted" ? kReload : kFormat);
        // Which text of the sample is expected follows from the view alone; the steps that led
        // there play no part, which is the point of the table.
        const std::string expected = started              ? std::string()
                                     : view == "formatted" ? sample(contents).formatted
                                                           : sample(contents).plain;
        COMPARE_BYTES(form->Memo1->text(), expected);
        QCOMPARE(form->Memo1->displayText(), shownAs(expected, szf::Encoding::Windows1250));
        // If the copy stayed, the next save to that name would ask whether to replace it, and the
        // script of the "save" step has no answer for that question.
        QFile::remove(path("saved-copy.txt"));
    }

    // The box is cleared and the caption set before the file is read: a failure leaves them so.
    void failuresLeaveTheirSteps_data()
    {
        // The steps set the scene and must go through without problems; the single action in
        // `failing` is the one that must raise the error.
        QTest::addColumn<QStringList>("steps");  // as in transitions, plus "delete a"
        QTest::addColumn<QString>("failing");     // "open <name>" or "click"
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("memo");  // "" or "<sample> formatted|plain"

        // The two views report the same missing file in different words: the plain view names the
        // file, the formatted one says only "File not found". The rows therefore also show which
        // way the file was read.
        const QString missing = QStringLiteral("Unable to open file \"%1\"").arg(path("missing.txt"));
        QTest::newRow("open plain, missing file")
            << QStringList {"uncheck"} << "open missing" << missing << kFormat << "";
        QTest::newRow("open plain over a shown file")
            << QStringList {"open b", "uncheck"} << "open missing" << missing << kFormat << "";
        QTest::newRow("open formatted, missing file")
            << QStringList {} << "open missing" << "File not found" << kReload << "";
        QTest::newRow("open formatted over a plain view")
            << QStringList {"uncheck", "open b", "check"} << "open missing" << "File not found" << kReload << "";
        // Unlike an open, a click that fails keeps its caption, as the view was not switched. On
        // the way to the plain view the box keeps its rows too, so A1 is still there formatted.
        QTest::newRow("click towards plain, file gone")
            << QStringList {"open a", "delete a"} << "click"
            << QStringLiteral("Unable to open file \"%1\"").arg(path("a.txt")) << kReload << "A1 formatted";
        // On the way to the formatted view the box is emptied before the read fails, yet the
        // caption stays kFormat, so the next click tries the same thing again.
        QTest::newRow("click towards formatted, file gone")
            << QStringList {"uncheck", "open a", "delete a"} << "click" << "File not found" << kFormat << "";
    }

    void failuresLeaveTheirSteps()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, failing);
        QFETCH(QString, message);
        QFETCH(QString, caption);
        QFETCH(QString, memo);

        writeBytes(path("a.txt"), sample("A1").file);
        writeBytes(path("b.txt"), sample("B").file);
        // The last lines of the test create the file that failed to open, so a row that broke off
        // before its clean-up could leave missing.txt behind for the next one.
        QFile::remove(path("missing.txt"));
        auto form = makeWindow();
        for (const QString& step : steps) {
            const QStringList words = step.split(u' ');
            if (words[0] == "open")
                CHECK_CLEAN(openThrough(*form, path(words[1] + ".txt")));
            else if (words[0] == "click")
                CHECK_CLEAN(clickThrough(*form));
            else if (words[0] == "check" || words[0] == "uncheck")
                form->autoForma->setChecked(words[0] == "check");
            else if (words[0] == "delete")
                QVERIFY(QFile::remove(path(words[1] + ".txt")));
        }
        // Taken before the failing action: after a failed click the name must still be this one,
        // whereas a failed open has already moved on to the new name.
        const QString fileBefore = form->OpenDialog1->fileName();

        const QStringList act = failing.split(u' ');
        if (act[0] == "open")
            CHECK_CLEAN(openThrough(*form, path(act[1] + ".txt"), {errorReport(message)}));
        else
            CHECK_CLEAN(clickThrough(*form, {errorReport(message)}));

        // Save is enabled after the failure even where nothing was ever shown, as in the row that
        // opens a missing file first of all. saveOfAnEmptyBoxIsEmpty() builds on that.
        QVERIFY(form->ment->isEnabled());
        QVERIFY(form->formazoGomb->isEnabled());
        QCOMPARE(form->formazoGomb->text(), caption);
        QCOMPARE(form->OpenDialog1->fileName(), act[0] == "open" ? path(act[1] + ".txt") : fileBefore);
        std::string expected;
        // An empty column means an empty box. Otherwise the two words give the sample and which of
        // its texts, so "A1 formatted" is sample("A1").formatted.
        if (!memo.isEmpty()) {
            const QStringList m = memo.split(u' ');
            expected = m[1] == "formatted" ? sample(m[0]).formatted : sample(m[0]).plain;
        }
        COMPARE_BYTES(form->Memo1->text(), expected);

        // The program goes on: once the file is there again, the button shows it.
        writeBytes(form->OpenDialog1->fileName(), sample("A2").file);
        // Has to be read before the click, which changes the caption. After a failed switch to
        // plain the caption is still kReload, so the click must now bring A2's plain text.
        const bool wasFormatted = form->formazoGomb->text() == kReload;
        CHECK_CLEAN(clickThrough(*form));
        COMPARE_BYTES(form->Memo1->text(), wasFormatted ? sample("A2").plain : sample("A2").formatted);
        QCOMPARE(form->formazoGomb->text(), wasFormatted ? kFormat : kReload);
        QFile::remove(form->OpenDialog1->fileName());
    }

    // The wait cursor is on while the box is filled, and off afterwards, also after a failure.
    void waitCursor()
    {
        writeBytes(path("a.txt"), sample("A1").file);
        auto form = makeWindow();
        // Collects the cursor's shape at each change of the box, or -1 when there was no override,
        // so the check can look at moments that have passed by the time the load is finished.
        QList<int> shapes;
        QObject::connect(form->Memo1, &szf::Memo::changed, form.get(), [&shapes] {
            const QCursor* c = QApplication::overrideCursor();
            shapes << (c ? int(c->shape()) : -1);
        });
        CHECK_CLEAN(openThrough(*form, path("a.txt")));
        CHECK_CLEAN(clickThrough(*form));
        // Without this the loop would pass on an empty list, and a box that never signalled a
        // change would look like a success.
        QVERIFY(!shapes.isEmpty());
        for (int s : shapes)
            QCOMPARE(s, int(Qt::WaitCursor));
        QVERIFY(!QApplication::overrideCursor());
        CHECK_CLEAN(openThrough(*form, path("missing.txt"), {errorReport("File not found")}));
        QVERIFY(!QApplication::overrideCursor());
    }

    // --- saving --------------------------------------------------------------------------------

    void saveNames_data()
    {
        // The rule the rows spell out: a name ending in .txt, in any mix of capitals, is taken as
        // it is, and anything else gets .txt added to its end. So "notes." becomes "notes..txt",
        // and "notes.txt.bak" becomes "notes.txt.bak.txt".
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("no extension") << "notes" << "notes.txt";
        QTest::newRow(".txt") << "notes.txt" << "notes.txt";
        QTest::newRow(".TXT") << "notes.TXT" << "notes.TXT";
        QTest::newRow(".Txt") << "notes.Txt" << "notes.Txt";
        QTest::newRow("other extension") << "notes.md" << "notes.md.txt";
        QTest::newRow(".txt inside") << "notes.txt.bak" << "notes.txt.bak.txt";
        QTest::newRow("txt without dot") << "notestxt" << "notestxt.txt";
        QTest::newRow("trailing dot") << "notes." << "notes..txt";
        QTest::newRow("accented") << "jegyzet-árvíz" << "jegyzet-árvíz.txt";
    }

    void saveNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        // A fresh folder for each row, so that the listing can be compared as a whole: exactly one
        // file, under the expected name, and no leftover beside it.
        QTemporaryDir folder;
        writeBytes(path("b.txt"), sample("B").file);
        auto form = makeWindow();
        form->autoForma->setChecked(false);
        CHECK_CLEAN(openThrough(*form, path("b.txt")));
        CHECK_CLEAN(saveThrough(*form, folder.filePath(typed)));
        QCOMPARE(entries(folder.path()), QStringList {written});
        COMPARE_BYTES(readBytes(folder.filePath(written)), sample("B").plain);
    }

    void saveWritesTheBoxExactly_data()
    {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<bool>("formatted");
        for (const Contents& c : samples()) {
            QTest::addRow("%s formatted", c.id) << QString(c.id) << true;
            QTest::addRow("%s plain", c.id) << QString(c.id) << false;
        }
    }

    void saveWritesTheBoxExactly()
    {
        // This local name hides the function sample(), so the calls in this test are written
        // ::sample.
        QFETCH(QString, sample);
        QFETCH(bool, formatted);
        writeBytes(path("in.txt"), ::sample(sample).file);
        auto form = makeWindow();
        form->autoForma->setChecked(formatted);
        CHECK_CLEAN(openThrough(*form, path("in.txt")));
        CHECK_CLEAN(saveThrough(*form, path("out")));
        const std::string& expected = formatted ? ::sample(sample).formatted : ::sample(sample).plain;
        COMPARE_BYTES(readBytes(path("out.txt")), expected);
        // Both views and all samples save to the same name, and a file left over would bring up
        // the question about replacing it.
        QFile::remove(path("out.txt"));
    }

    void saveOfAnEmptyBoxIsEmpty()
    {
        auto form = makeWindow();
        form->autoForma->setChecked(false);
        // An open that failed leaves an empty box with Save enabled.
        CHECK_CLEAN(openThrough(*form, path("missing.txt"),
                                {errorReport(QStringLiteral("Unable to open file \"%1\"").arg(path("missing.txt")))}));
        QVERIFY(form->ment->isEnabled());
        CHECK_CLEAN(saveThrough(*form, path("empty")));
        // Existence is asked by itself, because a missing file also reports a size of 0.
        QVERIFY(QFileInfo::exists(path("empty.txt")));
        QCOMPARE(QFileInfo(path("empty.txt")).size(), 0);
        QFile::remove(path("empty.txt"));
    }

    void saveCancelledWritesNothing()
    {
        writeBytes(path("a.txt"), sample("A1").file);
        auto form = makeWindow();
        CHECK_CLEAN(openThrough(*form, path("a.txt")));
        // The listing is taken after the open and before the save dialog, so a difference can only
        // come from the cancelled save.
        const QStringList before = entries(dir_.path());
        CHECK_CLEAN(DialogScript({cancelDialog()}).run([&] { form->ment->trigger(); }));
        QCOMPARE(entries(dir_.path()), before);
        COMPARE_BYTES(readBytes(path("a.txt")), sample("A1").file);
    }

    // The question speaks Hungarian whatever the locale: Alt+I (Igen) replaces; Alt+N (Nem),
    // Enter (No is the default) and Escape keep the old file and go back to the dialog for another
    // name. Over the shown source itself the question says its marks are lost.
    void saveOverExistingFileAsks_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QKeyCombination>("key");
        QTest::addColumn<bool>("replaced");
        // The letters are those marked in the button captions &Igen and &Nem, which are compared
        // in the test itself.
        const QKeyCombination altI(Qt::AltModifier, Qt::Key_I), altN(Qt::AltModifier, Qt::Key_N);
        QTest::newRow("other file, Alt+N") << "old" << "old.txt" << altN << false;
        QTest::newRow("other file, Alt+I") << "old" << "old.txt" << altI << true;
        QTest::newRow("other file, Enter") << "old" << "old.txt" << QKeyCombination(Qt::Key_Return) << false;
        QTest::newRow("other file, Escape") << "old" << "old.txt" << QKeyCombination(Qt::Key_Escape) << false;
        QTest::newRow("name with .txt, Alt+I") << "old.txt" << "old.txt" << altI << true;
        QTest::newRow("the opened file, Alt+N") << "in" << "in.txt" << altN << false;
        // On a file system that tells capitals apart, in.TXT is another file than the opened
        // in.txt, so this row gets the ordinary question and not the one about the source.
        QTest::newRow("the opened file, Alt+I") << "in.TXT" << "in.TXT" << altI << true;
    }

    void saveOverExistingFileAsks()
    {
        QFETCH(QString, typed);
        QFETCH(QString, target);
        QFETCH(QKeyCombination, key);
        QFETCH(bool, replaced);
        QTemporaryDir folder;
        const std::string old = "old contents\r\n";
        writeBytes(folder.filePath("in.txt"), sample("B").file);
        QFile::copy(folder.filePath("in.txt"), folder.filePath("in.TXT"));
        // Only old.txt is missing at this point and gets the old contents. The two in files
        // already hold sample B, which the test must not overwrite, as one of them is opened next.
        if (!QFileInfo::exists(folder.filePath(target)))
            writeBytes(folder.filePath(target), old);
        const std::string before = readBytes(folder.filePath(target));

        auto form = makeWindow();
        CHECK_CLEAN(openThrough(*form, folder.filePath("in.txt")));
        // The match is exact, capitals included: only the very file that is shown brings the
        // question about losing its marks.
        const bool source = target == QStringLiteral("in.txt");
        const QString text = source ? szf::test::replaceSourceQuestionText(folder.filePath(target))
                                    : szf::test::replaceQuestionText(folder.filePath(target));
        std::vector<Step> steps {chooseToSave(folder.filePath(typed)), szf::test::question(text, key)};
        if (!replaced)
            steps.push_back(cancelDialog());  // back in the dialog, the user gives up
        DialogScript script(steps);
        CHECK_CLEAN(script.run([&] { form->ment->trigger(); }));
        // Exactly one message box was seen, so a refusal was not followed by a second question and
        // a consent not by an error.
        QCOMPARE(script.seen().size(), std::size_t(1));
        const SeenBox& q = script.seen().front();
        QCOMPARE(q.text, text);
        QCOMPARE(q.standardButtons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(q.buttons, (QStringList {QStringLiteral("&Igen"), QStringLiteral("&Nem")}));
        QCOMPARE(q.defaultButton, QStringLiteral("&Nem"));
        QCOMPARE(q.title, szf::Application::instance()->title());
        QCOMPARE(q.format, Qt::PlainText);
        COMPARE_BYTES(readBytes(folder.filePath(target)), replaced ? sample("B").formatted : before);
        // Nothing else is left in the folder, neither a temporary file nor a second copy.
        QStringList expected {"in.TXT", "in.txt"};
        // The row may target one of the two in files or a third one, old.txt. After sorting, the
        // list is compared with the whole folder.
        if (!expected.contains(target))
            expected << target;
        expected.sort();
        QCOMPARE(entries(folder.path()), expected);
    }

    // A name typed into the open dialog, with its completion list open, then Enter: the list
    // goes with the dialog. The next Open holds that name selected, so typing replaces it.
    void typedNamesInTheOpenDialog()
    {
        QTemporaryDir folder;
        writeBytes(folder.filePath("a.txt"), sample("A1").file);
        writeBytes(folder.filePath("b.txt"), sample("B").file);
        auto form = makeWindow();
        CHECK_CLEAN(openThrough(*form, folder.filePath("a.txt")));
        QVERIFY(!QApplication::activePopupWidget());

        // The completion list opens while the name is typed.
        QWidget* listSeen = nullptr;
        // The list is open only while the dialog runs its own event loop inside trigger(), so a
        // timer that fires in that loop has to look for it. At every 2 ms it catches a list that
        // shows briefly.
        QTimer watch;
        watch.setInterval(2);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (QWidget* popup = QApplication::activePopupWidget())
                listSeen = popup;
        });
        watch.start();
        // The field shows the bare name a.txt from the earlier open, without its folder, while the
        // name typed over it is a full path.
        DialogScript script({typeToOpen(folder.filePath("b.txt"), QStringLiteral("a.txt"))});
        CHECK_CLEAN(script.run([&] {
            form->megnyitas->trigger();
            form->finishLoading();
        }));
        watch.stop();
        QVERIFY2(listSeen, "the completion list never opened: the case shows nothing");
        QVERIFY2(!QApplication::activePopupWidget(), "the completion list outlived the dialog");
        // The pointer may still be used: the list belongs to the dialog's completer, and the
        // dialog lives on with the window, hidden but not destroyed.
        QVERIFY(!listSeen->isVisible());
        QCOMPARE(form->OpenDialog1->fileName(), folder.filePath("b.txt"));
        QCOMPARE(form->Memo1->text(), sample("B").formatted);

        // The list opens again by itself when a folder it waited for has loaded, which may be
        // after the dialog has gone: it closes again at once.
        QCompleter* completer = form->OpenDialog1->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->completer();
        QVERIFY(completer && completer->popup() == listSeen);
        completer->setCompletionPrefix(folder.filePath("b"));
        // Opens the list by hand with the dialog already closed, which stands in for a folder that
        // finishes loading late.
        completer->complete();
        QVERIFY2(listSeen->isVisible(), "the list did not open: the case shows nothing");
        QTRY_VERIFY(!listSeen->isVisible());
        QVERIFY(!QApplication::activePopupWidget());
    }

    // Qt's dialog matches the typed name against its list only while the name field has the
    // keyboard, and selects each folder a typed path passes through: now and then the last
    // folder, or the name shown before, is left selected beside the file typed (seen first, so
    // it counted as the choice). The Open button must not go grey, and Enter opens the typed file.
    void typedPathWithItsFolderStillSelected_data()
    {
        QTest::addColumn<QString>("leftSelected");  // inside the test's folder
        QTest::newRow("the folder passed through") << QStringLiteral("f");
        QTest::newRow("the name shown before") << QStringLiteral("f/b.txt");
    }

    // The race described above can't be waited for, so the test sets up the selection itself and
    // then presses Enter.
    void typedPathWithItsFolderStillSelected()
    {
        QFETCH(QString, leftSelected);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath("f"));
        const QString left = root.filePath(leftSelected);
        const QString file = root.filePath("f/a.txt");
        writeBytes(file, sample("A1").file);
        writeBytes(root.filePath("f/b.txt"), sample("B").file);
        auto form = makeWindow();
        // The dialog starts in that folder, as it does after a file there was opened.
        CHECK_CLEAN(openThrough(*form, root.filePath("f/b.txt")));

        // Written by the timer and read after the dialog has gone. typed also tells the two phases
        // of the timer apart: before it the path is entered, after it the timer only watches for a
        // dialog that stays open.
        bool typed = false;
        bool buttonEnabled = false;
        bool stuck = false;
        QElapsedTimer sinceEnter;
        // trigger() comes back only once the dialog is closed, so what happens in the dialog has
        // to be done from a timer that fires in its event loop.
        QTimer driver;
        driver.setInterval(5);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // Keys go where a person's would only once the dialog has the keyboard.
            if (!dialog || !dialog->isVisible() || (!typed && !szf::test::takesTyping(*dialog)))
                return;
            if (typed) {
                // Long enough that only a dialog that will never close gets here.
                if (sinceEnter.elapsed() > 10000) {
                    // Rejecting the dialog lets trigger() return, so the test ends with a clear
                    // message instead of hanging; the flag keeps this way out from passing as a
                    // success.
                    stuck = true;
                    dialog->reject();
                }
                return;
            }
            // Set before the first key goes out, so that a tick falling in the middle of the
            // typing would take the waiting branch and not type the path a second time.
            typed = true;
            // The keys are sent to the window and not to the name field, so they arrive wherever
            // the dialog has put the focus, as real typing does.
            QWindow* window = dialog->windowHandle();
            for (const QChar c : file)
                QTest::keyClick(window, c.toLatin1());
            auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
            auto* model = list ? qobject_cast<QFileSystemModel*>(list->model()) : nullptr;
            // Without the list there is nothing to select. The dialog is closed, buttonEnabled
            // stays false, and the check on it below fails the test.
            if (!model) {
                dialog->reject();
                return;
            }
            // As it was seen: what was left first, then the file.
            QItemSelectionModel* selection = list->selectionModel();
            selection->clearSelection();
            for (const QString& selected : {left, file})
                selection->select(model->index(selected), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            auto* box = dialog->findChild<QDialogButtonBox*>();
            QPushButton* open = box ? box->button(QDialogButtonBox::Open) : nullptr;
            // Must be read before Enter, as the state of the button in a closed dialog would say
            // nothing.
            buttonEnabled = open && open->isEnabled();
            sinceEnter.start();
            QTest::keyClick(window, Qt::Key_Return);
        });
        driver.start();
        form->megnyitas->trigger();
        form->finishLoading();
        driver.stop();
        QVERIFY2(typed, "the open dialog never came up");
        QVERIFY2(buttonEnabled, "the Open button was grey with a file's path typed");
        QVERIFY2(!stuck, "Enter left the dialog open");
        QCOMPARE(form->OpenDialog1->fileName(), file);
        COMPARE_BYTES(form->Memo1->text(), sample("A1").formatted);
    }

    // Through a link the save writes the link's target, and the question names both; a name
    // that looks like markup is shown as it is.
    void saveThroughLinksAndOddNames_data()
    {
        // The data can't know the temporary folder, so LINKS in the question stands for the path
        // of its links folder and is replaced when the test runs.
        QTest::addColumn<QString>("typed");      // in the folder "links"
        QTest::addColumn<QString>("linkTo");     // what links/<typed>.txt points to; empty: no link
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<QString>("question");   // empty: none is asked
        QTest::newRow("link to an existing file")
            << "link" << "../real/target.txt" << true
            << "A(z) „LINKS/link.txt” a(z) „LINKS/../real/target.txt” fájlra mutat, amely már létezik. Lecseréli?";
        // A link to nothing: no file would be lost, so no question is asked, and the save creates
        // target.txt at the far end of the link.
        QTest::newRow("dangling link") << "link" << "../real/target.txt" << false << "";
        QTest::newRow("name with markup")
            << "<u>x<br>" << "" << true << "A(z) „LINKS/<u>x<br>.txt” fájl már létezik. Lecseréli?";
    }

    void saveThroughLinksAndOddNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, linkTo);
        QFETCH(bool, targetExists);
        QFETCH(QString, question);
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkpath("links") && QDir(folder.path()).mkpath("real"));
        const QString links = folder.filePath("links");
        const QString name = links + "/" + typed + ".txt";
        // Built like the name in the question, with the ".." left in, since the question shows the
        // path joined and not shortened. The link's own text is relative to the folder the link
        // lies in, hence the links folder in front.
        const QString target = linkTo.isEmpty() ? name : links + "/" + linkTo;
        const std::string old = "old contents\r\n";
        if (targetExists)
            writeBytes(target, old);
        if (!linkTo.isEmpty())
            QCOMPARE(::symlink(QFile::encodeName(linkTo).constData(), QFile::encodeName(name).constData()), 0);
        writeBytes(folder.filePath("in.txt"), sample("B").file);

        auto form = makeWindow();
        CHECK_CLEAN(openThrough(*form, folder.filePath("in.txt")));
        std::vector<Step> steps {chooseToSave(links + "/" + typed)};
        if (!question.isEmpty())
            steps.push_back(szf::test::question(QString(question).replace("LINKS", links), QMessageBox::Yes));
        DialogScript script(steps);
        CHECK_CLEAN(script.run([&] { form->ment->trigger(); }));
        if (!question.isEmpty()) {
            QCOMPARE(script.seen().size(), std::size_t(1));
            QCOMPARE(script.seen().front().text, QString(question).replace("LINKS", links));
            QCOMPARE(script.seen().front().format, Qt::PlainText);
        }
        COMPARE_BYTES(readBytes(target), sample("B").formatted);
        // The link must still be a link after the save. Writing a new file over its name would
        // leave the right bytes at `name` but cut it off from its target.
        QCOMPARE(QFileInfo(name).isSymLink(), !linkTo.isEmpty());
        QCOMPARE(entries(links), QStringList {typed + ".txt"});
        QCOMPARE(entries(folder.filePath("real")), linkTo.isEmpty() ? QStringList {} : QStringList {"target.txt"});
    }

    // The question names the file a link leads to; when the link is moved while the question is
    // up, that other file is not written: the question comes again and names it.
    void saveAsksAgainWhenTheLinkMoves()
    {
        QTemporaryDir folder;
        const QString a = folder.filePath("a.txt"), b = folder.filePath("b.txt"), link = folder.filePath("lnk.txt");
        writeBytes(a, "a\r\n");
        writeBytes(b, "b\r\n");
        QCOMPARE(::symlink("a.txt", QFile::encodeName(link).constData()), 0);
        writeBytes(folder.filePath("in.txt"), sample("B").file);
        auto form = makeWindow();
        CHECK_CLEAN(openThrough(*form, folder.filePath("in.txt")));
        // The question names the link first and the file behind it second, so the same helper
        // gives the text for a and, after the swap, for b.
        const auto pointsTo = [&](const QString& target) {
            return QStringLiteral("A(z) „%1” a(z) „%2” fájlra mutat, amely már létezik. Lecseréli?").arg(link, target);
        };
        QString firstText;
        // This answer does its work while the question is on screen: it notes the text, turns the
        // link from a to b, and only then says Yes. The consent thus was given for a, while the
        // name now leads to b.
        const Step switchThenYes = szf::test::answer::with([&](QMessageBox* box) {
            firstText = box->text();
            QFile::remove(link);
            QFile::link("b.txt", link);
            box->button(QMessageBox::Yes)->click();
        });
        // The order of the expected dialogs is the test: the file dialog, the question on a, a
        // second question that must name b, and after No the file dialog again, which is
        // cancelled.
        DialogScript script({chooseToSave(folder.filePath("lnk")), switchThenYes,
                             szf::test::question(pointsTo(b), QMessageBox::No), cancelDialog()});
        CHECK_CLEAN(script.run([&] { form->ment->trigger(); }));
        QCOMPARE(firstText, pointsTo(a));
        COMPARE_BYTES(readBytes(a), std::string("a\r\n"));
        COMPARE_BYTES(readBytes(b), std::string("b\r\n"));
        QVERIFY(QFileInfo(link).isSymLink());
    }

    // Whole backups a killed save left beside a file are named when that file is next opened or
    // saved over, once a run; a part of one is removed, nothing else is touched.
    void leftBackupsAreTold_data()
    {
        QTest::addColumn<bool>("saving");
        QTest::newRow("opened") << false;
        QTest::newRow("saved over") << true;
    }

    void leftBackupsAreTold()
    {
        QFETCH(bool, saving);
        QTemporaryDir folder;
        const QString source = folder.filePath("in.txt"), out = folder.filePath("out.txt");
        writeBytes(source, sample("B").file);
        writeBytes(out, "out\r\n");
        const QString file = saving ? out : source;
        const QString base = QFileInfo(file).fileName();
        // A whole backup is named with a dot, the file's name, eight characters and .bak; an
        // unfinished one has .part after that. The last name belongs to another file and must be
        // neither told nor removed.
        const QString first = folder.filePath("." + base + ".0a1b2c3d.bak"),
                      second = folder.filePath("." + base + ".z9y8x7w6.bak"),
                      part = folder.filePath("." + base + ".k5k5k5k5.bak.part"),
                      others = folder.filePath(".other.txt.0a1b2c3d.bak");
        for (const QString& name : {first, second, part, others})
            writeBytes(name, "old\r\n");
        // A step gets the dialog that came up and returns what is wrong with it, with an empty
        // string for nothing. Differences are collected rather than returned one at a time, so the
        // box is closed in any case and a failure lists them together.
        const Step told {[&](QWidget* modal) -> QString {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return QStringLiteral("expected the backups named, got \"%1\"").arg(modal->windowTitle());
            QStringList problems;
            const QString text = QStringLiteral("Egy megszakadt mentés a(z) „%1” fájl korábbi tartalmát itt hagyta:\n„%2”\n„%3”")
                                     .arg(file, first, second);
            if (box->text() != text)
                problems << QStringLiteral("text \"%1\"").arg(box->text());
            if (box->icon() != QMessageBox::Information || box->textFormat() != Qt::PlainText)
                problems << QStringLiteral("not a plain information");
            box->accept();
            return problems.join(QStringLiteral(", "));
        }};
        auto form = makeWindow();
        // Does the row's action, an open or a save, with the given extra steps. For a save the
        // question about replacing is added last, so the notice about the backups has to come
        // before it.
        const auto once = [&](std::vector<Step> steps) {
            if (!saving)
                return openThrough(*form, source, steps);
            steps.push_back(replaceQuestion(out, QMessageBox::Yes));
            return saveThrough(*form, folder.filePath("out"), steps);
        };
        if (saving)
            CHECK_CLEAN(openThrough(*form, source));
        CHECK_CLEAN(once({told}));
        CHECK_CLEAN(once({}));  // told already
        // The filter matches anywhere in the name and so takes in .bak.part too. Had the
        // unfinished backup been left, it would be one name more than in `kept`.
        QStringList left = entries(folder.path()).filter(".bak"), kept;
        for (const QString& name : {first, second, others})
            kept << QFileInfo(name).fileName();
        left.sort();
        kept.sort();
        QCOMPARE(left, kept);
        for (const QString& name : {first, second, others})
            COMPARE_BYTES(readBytes(name), std::string("old\r\n"));
        if (saving)
            COMPARE_BYTES(readBytes(out), sample("B").formatted);
    }

    // A file the user may write, in a folder the user may not: asked, then saved in place.
    void saveInAReadOnlyFolder()
    {
        QTemporaryDir folder;
        // A QTemporaryDir is made for its owner alone. The save below may run as another user, who
        // must be able to pass through this folder, so it takes over the permissions of dir_.
        QFile::setPermissions(folder.path(), QFile::permissions(dir_.path()));
        QVERIFY(QDir(folder.path()).mkpath("locked"));
        const QString mine = folder.filePath("locked/mine.txt");
        writeBytes(mine, "old contents\r\n");
        writeBytes(folder.filePath("in.txt"), sample("B").file);
        // Run as root, the test hands the file to another user and group, so that the save meets a
        // file its user may write in a folder that user may not.
        if (::geteuid() == 0)
            QCOMPARE(::chown(QFile::encodeName(mine).constData(), 65534, 65534), 0);
        QFile::setPermissions(folder.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                              QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        auto form = makeWindow();
        CHECK_CLEAN(openThrough(*form, folder.filePath("in.txt")));
        QString problems;
        {
            // Lasts only for this block. The result is kept in a variable declared outside and
            // checked after the block, so the checks and the clean-up run with the former rights.
            AsUnprivileged unprivileged;
            if (canCreateIn(folder.filePath("locked")))
                QSKIP("this user can write into a read-only folder, and cannot become another");
            problems = saveThrough(*form, folder.filePath("locked/mine"), {replaceQuestion(mine, QMessageBox::Yes)});
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        COMPARE_BYTES(readBytes(mine), sample("B").formatted);
        QCOMPARE(entries(folder.filePath("locked")), QStringList {"mine.txt"});
        // Write permission on the folder has to come back, or the QTemporaryDir could not delete
        // mine.txt from it at the end.
        QFile::setPermissions(folder.filePath("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Each dialog starts where it was last confirmed; the working directory never moves.
    void dialogsRememberTheirOwnFolder()
    {
        const QString cwd = QDir::currentPath();
        QTemporaryDir openFolder, saveFolder;
        writeBytes(openFolder.filePath("a.txt"), sample("A1").file);
        auto form = makeWindow();
        // Taken before the open, so that the check after it can show that the open dialog's move
        // did not take the save dialog along.
        const QString saveStart = form->SaveDialog1->directory().absolutePath();
        CHECK_CLEAN(openThrough(*form, openFolder.filePath("a.txt")));
        QCOMPARE(form->OpenDialog1->directory().absolutePath(), QDir(openFolder.path()).absolutePath());
        QCOMPARE(form->SaveDialog1->directory().absolutePath(), saveStart);
        CHECK_CLEAN(saveThrough(*form, saveFolder.filePath("b")));
        QCOMPARE(form->SaveDialog1->directory().absolutePath(), QDir(saveFolder.path()).absolutePath());
        QCOMPARE(form->OpenDialog1->directory().absolutePath(), QDir(openFolder.path()).absolutePath());

        // A cancelled dialog, even after browsing elsewhere, starts again where it was.
        CHECK_CLEAN(DialogScript({cancelDialog(saveFolder.path())}).run([&] { form->megnyitas->trigger(); }));
        // Still the folder of the opened file and not saveFolder, where the cancelled dialog had
        // been led.
        QCOMPARE(form->OpenDialog1->directory().absolutePath(), QDir(openFolder.path()).absolutePath());
        QCOMPARE(QDir::currentPath(), cwd);
    }

    // --- the smaller handlers ------------------------------------------------------------------

    void memoChangeEnablesSaveOnly()
    {
        auto form = makeWindow();
        QVERIFY(!form->ment->isEnabled());
        // The three calls show the rule: an empty text leaves Save off, a text turns it on, and
        // emptying the box does not turn it off again. The view button stays off throughout, as it
        // depends on a chosen file and not on the box.
        form->Memo1->setText(std::string(), szf::Encoding::Windows1250);
        QVERIFY2(!form->ment->isEnabled(), "an empty text enabled Save");
        form->Memo1->setText("x\r\n", szf::Encoding::Windows1250);
        QVERIFY(form->ment->isEnabled());
        form->Memo1->clearText();
        QVERIFY2(form->ment->isEnabled(), "clearing the box disabled Save");
        QVERIFY(!form->formazoGomb->isEnabled());
    }

    void aboutBox()
    {
        auto form = makeWindow();
        DialogScript script({information()});
        CHECK_CLEAN(script.run([&] { form->nevjegy->trigger(); }));
        QCOMPARE(script.seen().size(), std::size_t(1));
        const SeenBox& box = script.seen().front();
        QCOMPARE(box.title, szf::Application::instance()->title());
        // The title is the name of the executable without folder and extension, so it follows the
        // name of this test program here.
        QCOMPARE(box.title, QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
        const QStringList paragraphs = box.text.split(QStringLiteral("\n\n"));
        QCOMPARE(paragraphs, (QStringList {QStringLiteral("Szövegformázó alkalmazás."),
                                           QStringLiteral("Készítette: a Szövegformázó fejlesztői"),
                                           QStringLiteral("Programozás módszertan 3 beadandó feladat"),
                                           QStringLiteral("2005 december")}));
        QCOMPARE(box.standardButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // Showing the box must not count as a change of the text, which would have enabled Save.
        QVERIFY(!form->ment->isEnabled());
    }

    void informationWindowShownOnce()
    {
        auto form = makeWindow();
        // The global pointer is borrowed for this test: it is set to null for the first call, then
        // to the window made here, and put back at the end.
        TtajekUrlap* const saved = tajekUrlap;
        tajekUrlap = nullptr;
        form->kezikonyv->trigger();  // no information window: nothing happens

        // The information window reads its text from the working directory first.
        QTemporaryDir infoFolder;
        // The bytes are Windows-1250: 0xFA is ú and 0xF3 is ó, so the file says Súgó.
        writeBytes(infoFolder.filePath("tajekoztato.dat"), "S\xFAg\xF3\r\n");
        const QString cwd = QDir::currentPath();
        // The constructor looks for its text in the working directory, so that is changed just
        // around the construction. Both branches set it back, as the folder belongs to the whole
        // process and later tests compare against it.
        QDir::setCurrent(infoFolder.path());
        std::unique_ptr<TtajekUrlap> info;
        try {
            info = std::make_unique<TtajekUrlap>();
            QDir::setCurrent(cwd);
        } catch (const std::exception& e) {
            QDir::setCurrent(cwd);
            tajekUrlap = saved;
            QSKIP(qPrintable(QStringLiteral("the information window cannot be built here: ") + e.what()));
        }
        tajekUrlap = info.get();
        QVERIFY(!info->isVisible());
        form->kezikonyv->trigger();
        QVERIFY(info->isVisible());
        // Already shown: not raised, not focused, not shown again.
        form->activateWindow();
        QApplication::setActiveWindow(form.get());
        int shows = 0;
        // Counts events that mean the window was shown again or restacked. It returns false, so
        // each event still goes on to the window, which behaves as it would without the filter.
        struct ShowCounter : QObject {
            int* count;
            explicit ShowCounter(int* c) : count(c) {}
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Show || e->type() == QEvent::ZOrderChange)
                    ++*count;
                return false;
            }
        } counter(&shows);
        info->installEventFilter(&counter);
        form->kezikonyv->trigger();
        QApplication::processEvents();
        QCOMPARE(shows, 0);
        QVERIFY(info->isVisible());
        // The main window was activated above, and choosing the menu item again must not take the
        // activation away from it.
        QVERIFY(QApplication::activeWindow() != info.get());
        info->removeEventFilter(&counter);
        // Put back before `info` is destroyed at the end of the function, so the global does not
        // go on pointing at a window that is gone.
        tajekUrlap = saved;
    }

    // Enter on the focused button switches the view, as a click does; it never becomes a
    // default button that Enter elsewhere would press.
    void enterPressesTheFocusedButton()
    {
        writeBytes(path("enter.txt"), sample("A1").file);
        auto form = makeWindow();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        CHECK_CLEAN(openThrough(*form, path("enter.txt")));
        QCOMPARE(form->formazoGomb->text(), kReload);
        form->formazoGomb->setFocus();
        QTest::keyClick(form->formazoGomb, Qt::Key_Return);
        form->finishLoading();
        QCOMPARE(form->formazoGomb->text(), kFormat);
        COMPARE_BYTES(form->Memo1->text(), sample("A1").plain);
        // The Enter key of the number pad always comes with the keypad modifier, so a plain test
        // for "no modifiers" would refuse it. It must count as a press, unlike Ctrl with Enter
        // below.
        QTest::keyClick(form->formazoGomb, Qt::Key_Enter, Qt::KeypadModifier);
        form->finishLoading();
        QCOMPARE(form->formazoGomb->text(), kReload);
        COMPARE_BYTES(form->Memo1->text(), sample("A1").formatted);
        // With a modifier Enter is not a press; nor does Enter in the check box reach the button.
        QTest::keyClick(form->formazoGomb, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(form->formazoGomb->text(), kReload);
        form->autoForma->setFocus();
        QTest::keyClick(form->autoForma, Qt::Key_Return);
        QCOMPARE(form->formazoGomb->text(), kReload);
        QVERIFY(!form->formazoGomb->isDefault());
        QVERIFY(!form->formazoGomb->autoDefault());
    }

    // A window's frame moves into the screen's free area only as far as it must, and shrinks
    // only where it is larger than the area.
    void fitIntoTheScreen_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("fitted");
        const QRect main(346, 252, 681, 550);  // the main window with a 20-pixel title bar
        QTest::newRow("fits: stays") << main << QRect(0, 0, 1280, 1024) << main;
        QTest::newRow("fits exactly") << QRect(0, 0, 800, 600) << QRect(0, 0, 800, 600) << QRect(0, 0, 800, 600);
        // The bottom edge would be at 252 + 550 = 802, which is 34 below the area's 768, so the
        // top goes from 252 to 218. The width fits, so the left edge stays.
        QTest::newRow("1366x768: up only") << main << QRect(0, 0, 1366, 768) << QRect(346, 218, 681, 550);
        QTest::newRow("panel at the top") << QRect(346, 10, 681, 550) << QRect(0, 30, 1366, 738)
                                           << QRect(346, 30, 681, 550);
        // Both directions move: the right edge at 346 + 681 = 1027 is 227 too far, giving 119, and
        // the bottom at 802 is 202 too low, giving 50.
        QTest::newRow("800x600: left and up") << main << QRect(0, 0, 800, 600) << QRect(119, 50, 681, 550);
        QTest::newRow("640x480: shrunk") << main << QRect(0, 0, 640, 480) << QRect(0, 0, 640, 480);
        // Each direction is treated by itself: the width is cut from 900 to 800 and the left edge
        // goes to 0, while the height and the top stay as they were.
        QTest::newRow("too wide only") << QRect(100, 100, 900, 300) << QRect(0, 0, 800, 600)
                                        << QRect(0, 100, 800, 300);
        QTest::newRow("left of the area") << QRect(-50, 100, 300, 300) << QRect(0, 0, 800, 600)
                                           << QRect(0, 100, 300, 300);
        // The area need not begin at 0. The frame ends at 1900 across, inside 1280 + 1024 = 2304,
        // so only the height matters: 768 - 300 = 468.
        QTest::newRow("second screen") << QRect(1500, 900, 400, 300) << QRect(1280, 0, 1024, 768)
                                        << QRect(1500, 468, 400, 300);
    }

    void fitIntoTheScreen()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, area);
        QFETCH(QRect, fitted);
        QCOMPARE(szf::fitInto(frame, area), fitted);
    }

    void exitClosesTheWindow()
    {
        auto form = makeWindow();
        QVERIFY(form->isVisible());
        form->kilep->trigger();
        QVERIFY(!form->isVisible());
    }

    // --- character sets ------------------------------------------------------------------------

    void characterSets_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("formatted");
        QTest::addColumn<QString>("shown");
        // The bytes Memo1->text() must return, which are also the ones a save must write. They
        // stay in the file's own encoding, whereas `shown` is text already decoded.
        QTest::addColumn<QByteArray>("held");

        // 0xE1, 0xED, 0xFB and the like are single-byte accented letters. Followed by plain ASCII
        // they are not valid UTF-8, which is how the file is told to be Windows-1250.
        const QByteArray cp1250 = "\xE1rv\xEDzt\xFBr\xF5 t\xFCk\xF6rf\xFAr\xF3g\xE9p \x8A\x9A\x8E\x9E";
        const QString cp1250Shown = QStringLiteral("árvíztűrő tükörfúrógép ŠšŽž");
        QTest::newRow("windows-1250 plain") << cp1250 << false << cp1250Shown << cp1250 + "\r\n";
        QTest::newRow("windows-1250 formatted")
            << "#" + cp1250.left(3) + "#" << true << QStringLiteral(" á r v \n") << " \xE1 r v \r\n\r\n"_qba;
        // Here á and í take two bytes each. The marks in the formatted row count characters: the
        // underline of ű stands after 12 blanks, although 14 bytes come before that letter.
        const QByteArray utf8 = "#\xC3\xA1rv\xC3\xADz# $\xC5\xB1$";
        QTest::newRow("utf-8 plain") << utf8 << false << QStringLiteral("#árvíz# $ű$") << utf8 + "\r\n";
        QTest::newRow("utf-8 formatted")
            << utf8 << true << QStringLiteral(" á r v í z  ű\n            -")
            << " \xC3\xA1 r v \xC3\xAD z  \xC5\xB1\r\n            -\r\n"_qba;
        // The mark at the start is held and saved with the text but is not shown, and it takes up
        // no column.
        QTest::newRow("utf-8 with byte-order mark")
            << "\xEF\xBB\xBF\xC5\x91r"_qba << true << QStringLiteral("őr\n")
            << "\xEF\xBB\xBF\xC5\x91r\r\n\r\n"_qba;
        // 0xC3 announces a second byte, but 0x28 can't be one. A single such fault makes the whole
        // file Windows-1250, where 0xC3 is Ă and 0xE1 is á.
        QTest::newRow("invalid utf-8 is windows-1250")
            << "\xC3\x28 ok \xE1"_qba << false << QStringLiteral("Ă( ok á") << "\xC3\x28 ok \xE1\r\n"_qba;
        QTest::newRow("NUL kept, shown as a sign")
            << "a\0b"_qba << false << QStringLiteral("a\u2400b") << "a\0b\r\n"_qba;
        // The NUL is a character like others: it takes a column and is underlined, so "a" and the
        // NUL give two dashes.
        QTest::newRow("NUL formatted") << "$a\0$b"_qba << true << QStringLiteral("a\u2400b\n--")
                                       << "a\0b\r\n--\r\n"_qba;
    }

    void characterSets()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, formatted);
        QFETCH(QString, shown);
        QFETCH(QByteArray, held);
        writeBytes(path("cs.txt"), file.toStdString());
        QFile::remove(path("cs-copy.txt"));
        auto form = makeWindow();
        form->autoForma->setChecked(formatted);
        CHECK_CLEAN(openThrough(*form, path("cs.txt")));
        QCOMPARE(form->Memo1->displayText(), shown);
        COMPARE_BYTES(form->Memo1->text(), held.toStdString());
        // Save writes the bytes, not what the screen shows.
        CHECK_CLEAN(saveThrough(*form, path("cs-copy")));
        COMPARE_BYTES(readBytes(path("cs-copy.txt")), held.toStdString());
        // The other view of the same file decodes alike.
        CHECK_CLEAN(clickThrough(*form));
        const std::string other = form->Memo1->text();
        // The encoding is detected from the file's own bytes and not from the text in the box, as
        // the box has to keep the file's character set in both views.
        QCOMPARE(form->Memo1->displayText(), shownAs(other, szf::detectEncoding(file.toStdString())));
        QFile::remove(path("cs-copy.txt"));
    }

    // --- bad input and faults ------------------------------------------------------------------

    // Odd bytes never stop the window: both views show, and Save gives back what the box holds.
    void oddBytes_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("formatted");  // empty: compare with the core's result
        QTest::addColumn<QByteArray>("plain");

        // Since 7 is odd, b * 7 runs through different byte values within a round, and adding the
        // round shifts them by one each time. 64 rounds of 255 bytes give 16320 bytes.
        QByteArray binary;
        for (int round = 0; round < 64; ++round)
            for (int b = 0; b < 256; ++b)
                if (b != 26)
                    binary += char((b * 7 + round) & 0xFF);
        QTest::newRow("binary") << binary << QByteArray() << QByteArray();
        // In the formatted view byte 26 ends the text, so nothing is left here, while the plain
        // view keeps it. The literal is split after \x1A because the letters a, b and c are hex
        // digits and would be read as part of the escape.
        QTest::newRow("byte 26 first") << "\x1A" "abc\r\nd"_qba << ""_qba << "\x1A" "abc\r\nd\r\n"_qba;
        QTest::newRow("byte 26 inside") << "ab\r\ncd\x1A" "ef"_qba << "ab\r\n\r\ncd\r\n\r\n"_qba
                                        << "ab\r\ncd\x1A" "ef\r\n"_qba;
        QTest::newRow("NULs only") << QByteArray(5, '\0') << QByteArray(5, '\0') + "\r\n\r\n"
                                   << QByteArray(5, '\0') + "\r\n";
        QTest::newRow("truncated utf-8") << "\xC5"_qba << "\xC5\r\n\r\n"_qba << "\xC5\r\n"_qba;
        // Three line ends: \r, \r\n and \n. That makes three empty lines in the plain view, and
        // six rows in the formatted one, where each has its underline row.
        QTest::newRow("only line ends") << "\r\r\n\n"_qba << "\r\n\r\n\r\n\r\n\r\n\r\n"_qba << "\r\n\r\n\r\n"_qba;
    }

    void oddBytes()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, formatted);
        QFETCH(QByteArray, plain);
        const std::string bytes = file.toStdString();
        std::string expectFormatted = formatted.toStdString();
        std::string expectPlain = plain.toStdString();
        // Asks for null and not for empty: the row "byte 26 first" expects an empty box and says
        // so with an empty literal, which is not null. Only QByteArray() means that the
        // expectation is worked out here.
        if (formatted.isNull()) {
            expectFormatted = szf::test::referenceFormat(bytes);
            QVERIFY(!expectFormatted.empty());
        }
        if (plain.isNull()) {
            // Works out the plain view independently of the program: \r\n, a lone \r and a lone \n
            // each become \r\n, other bytes stay. "a\rb\n" gives "a\r\nb\r\n".
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                if (bytes[i] == '\r' || bytes[i] == '\n') {
                    expectPlain += "\r\n";
                    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                        ++i;
                } else {
                    expectPlain += bytes[i];
                }
            }
            // A last line without an end gets one. An empty file stays empty, hence the first
            // condition.
            if (!expectPlain.empty() && expectPlain.substr(expectPlain.size() - 2) != "\r\n")
                expectPlain += "\r\n";
        }
        writeBytes(path("odd.txt"), bytes);
        auto form = makeWindow();
        CHECK_CLEAN(openThrough(*form, path("odd.txt")));
        COMPARE_BYTES(form->Memo1->text(), expectFormatted);
        QCOMPARE(form->ment->isEnabled(), true);
        CHECK_CLEAN(saveThrough(*form, path("odd-formatted")));
        COMPARE_BYTES(readBytes(path("odd-formatted.txt")), expectFormatted);
        CHECK_CLEAN(clickThrough(*form));
        COMPARE_BYTES(form->Memo1->text(), expectPlain);
        QCOMPARE(form->Memo1->displayText().isEmpty(), expectPlain.empty());
        CHECK_CLEAN(saveThrough(*form, path("odd-plain")));
        COMPARE_BYTES(readBytes(path("odd-plain.txt")), expectPlain);
        QFile::remove(path("odd-formatted.txt"));
        QFile::remove(path("odd-plain.txt"));
    }

    // A folder typed as the name is opened as a folder in the dialog, not read as a file.
    void folderChosenInTheDialog()
    {
        QDir(dir_.path()).mkpath("folder.txt");
        writeBytes(path("a.txt"), sample("A1").file);
        auto form = makeWindow();
        CHECK_CLEAN(openThrough(*form, path("a.txt")));
        CHECK_CLEAN(openThrough(*form, path("folder.txt"), {cancelDialog()}));
        // The second open was cancelled inside the folder, so the earlier file, its text and its
        // caption must still be the current ones.
        QCOMPARE(form->OpenDialog1->fileName(), path("a.txt"));
        COMPARE_BYTES(form->Memo1->text(), sample("A1").formatted);
        QCOMPARE(form->formazoGomb->text(), kReload);
    }

    // The chosen file is taken away, or replaced by a folder, after the dialog closed and before
    // it is read; or it cannot be read at all.
    void fileGoneOrUnreadable_data()
    {
        QTest::addColumn<QString>("fault");  // vanish, folder, unreadable
        QTest::addColumn<bool>("formatted");
        QTest::addColumn<QString>("message");
        const QString openError = QStringLiteral("Unable to open file \"%1\"").arg(path("victim.txt"));
        QTest::newRow("vanishes, plain") << "vanish" << false << openError;
        QTest::newRow("vanishes, formatted") << "vanish" << true << "File not found";
        QTest::newRow("becomes a folder, plain") << "folder" << false << openError;
        QTest::newRow("becomes a folder, formatted") << "folder" << true << "Access denied";
        QTest::newRow("unreadable, plain") << "unreadable" << false << openError;
        QTest::newRow("unreadable, formatted") << "unreadable" << true << "Access denied";
    }

    void fileGoneOrUnreadable()
    {
        QFETCH(QString, fault);
        QFETCH(bool, formatted);
        QFETCH(QString, message);
        const QString victim = path("victim.txt");
        // rmdir removes only an empty folder and does nothing to a file or a missing name, so it
        // is harmless when the last row cleaned up.
        QDir().rmdir(victim);  // a row that failed may have left it a folder
        writeBytes(victim, sample("A1").file);
        writeBytes(path("b.txt"), sample("B").file);
        auto form = makeWindow();
        CHECK_CLEAN(openThrough(*form, path("b.txt")));
        form->autoForma->setChecked(formatted);

        // Held by a pointer because only one of the faults needs it, and because it has to begin
        // in the branch below and end right after the open.
        std::unique_ptr<AsUnprivileged> unprivileged;
        QMetaObject::Connection hook;
        if (fault == "unreadable") {
            QVERIFY(QFile::setPermissions(victim, {}));
            unprivileged = std::make_unique<AsUnprivileged>();
            if (canOpen(victim))
                QSKIP("this user can read a file without read permission, and cannot become another");
        } else {
            // The signal comes when the choice is confirmed, after the dialog has accepted the
            // name and before the file is read. That is the gap in which the file is taken away or
            // turned into a folder.
            hook = QObject::connect(form->OpenDialog1, &QFileDialog::fileSelected, form.get(), [&](const QString&) {
                QFile::remove(victim);
                if (fault == "folder")
                    QDir().mkdir(victim);
            });
        }
        // The result is kept and judged only after the rights and the hook are back to normal,
        // since a failing check leaves the function at once.
        const QString problems = openThrough(*form, victim, {errorReport(message)});
        unprivileged.reset();
        QObject::disconnect(hook);
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        // The name has moved on to the file that could not be read, in line with
        // failuresLeaveTheirSteps().
        QCOMPARE(form->OpenDialog1->fileName(), victim);
        QVERIFY(form->Memo1->text().empty());
        QCOMPARE(form->formazoGomb->text(), formatted ? kReload : kFormat);

        // The program goes on.
        QFileInfo(victim).isDir() ? void(QDir().rmdir(victim)) : void(QFile::remove(victim));
        CHECK_CLEAN(openThrough(*form, path("b.txt")));
        COMPARE_BYTES(form->Memo1->text(), formatted ? sample("B").formatted : sample("B").plain);
    }

    // A long name is opened whole in both views, never a file named by its first 255 characters.
    void longName()
    {
        const QString folder = dir_.path();
        // Fills the path up to 255 characters in all. With a folder path of 20 characters that is
        // 20, the slash and 234 letters A.
        const QString stranger = folder + "/" + QString(255 - folder.size() - 1, u'A');
        const QString name = stranger + "-report.txt";
        QCOMPARE(stranger.size(), 255);
        writeBytes(name, sample("A1").file);
        // Holds another sample than the long name does, so a path cut at 255 characters would open
        // without an error but show B's text.
        writeBytes(stranger, sample("B").file);

        auto form = makeWindow();
        CHECK_CLEAN(openThrough(*form, name));
        COMPARE_BYTES(form->Memo1->text(), sample("A1").formatted);
        CHECK_CLEAN(clickThrough(*form));
        COMPARE_BYTES(form->Memo1->text(), sample("A1").plain);
        CHECK_CLEAN(clickThrough(*form));
        COMPARE_BYTES(form->Memo1->text(), sample("A1").formatted);

        // A single name part longer than the system allows is refused by the dialog itself.
        const QString tooLong = dir_.path() + "/" + QString(300, u'x');
        CHECK_CLEAN(openThrough(*form, tooLong, {cancelDialog()}));
        // The dialog did not accept the 300 letters, so the long name opened before is still the
        // current one.
        QCOMPARE(form->OpenDialog1->fileName(), name);
        QFile::remove(name);
        QFile::remove(stranger);
    }

    // What is not a regular file is refused at once with an error, in either view, and the
    // window goes on: a FIFO no one writes, endless devices, an empty one.
    void notARegularFile_data()
    {
        QTest::addColumn<QString>("file");  // "fifo" for a FIFO in the test folder
        QTest::addColumn<bool>("formatted");
        QTest::newRow("FIFO, formatted") << "fifo" << true;
        QTest::newRow("FIFO, plain") << "fifo" << false;
        QTest::newRow("/dev/zero, formatted") << "/dev/zero" << true;
        QTest::newRow("/dev/zero, plain") << "/dev/zero" << false;
        QTest::newRow("/dev/urandom, formatted") << "/dev/urandom" << true;
        QTest::newRow("/dev/null, plain") << "/dev/null" << false;
    }

    void notARegularFile()
    {
        QFETCH(QString, file);
        QFETCH(bool, formatted);
        // The data can't hold a path in the test folder, so the word fifo stands for it, and the
        // pipe is made anew for each row.
        if (file == "fifo") {
            file = path("fifo.txt");
            QFile::remove(file);
            // Opening a pipe for reading normally waits until someone opens it for writing. Nobody
            // does so here, so a program that just opened it would hang at this point instead of
            // failing the test quickly.
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0644), 0);
        }
        writeBytes(path("b.txt"), sample("B").file);
        auto form = makeWindow();
        form->autoForma->setChecked(formatted);
        const QString message =
            formatted ? QStringLiteral("Access denied") : QStringLiteral("Unable to open file \"%1\"").arg(file);
        CHECK_CLEAN(openThrough(*form, file, {errorReport(message)}));
        QVERIFY(form->Memo1->text().empty());
        // The window goes on.
        CHECK_CLEAN(openThrough(*form, path("b.txt")));
        COMPARE_BYTES(form->Memo1->text(), formatted ? sample("B").formatted : sample("B").plain);
        QFile::remove(path("fifo.txt"));
    }

    // A file larger than the memory the program may have is refused before it is read, with
    // an error that says so.
    void fileTooLargeForMemory_data()
    {
        QTest::addColumn<bool>("formatted");
        QTest::newRow("formatted") << true;
        QTest::newRow("plain") << false;
    }

    void fileTooLargeForMemory()
    {
        QFETCH(bool, formatted);
        const QString huge = path("huge.txt");
        // Sparse: it takes no room on the disk. Larger than all the memory there is, with room
        // to spare: other programs may free some between this look and the window's.
        const quint64 size = szf::memoryAvailable() + (quint64(4) << 30);
        {
            QFile f(huge);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Setting the length without writing leaves a hole of the full size. The block around
            // it closes the file before the window looks at it.
            QVERIFY(f.resize(qint64(size)));
        }
        auto form = makeWindow();
        form->autoForma->setChecked(formatted);
        // The message must carry the exact number of bytes, so the size is taken from the variable
        // that made the file.
        const QString message = QStringLiteral("Out of memory: the file \"%1\" (%2 bytes) is too large to be shown")
                                    .arg(huge)
                                    .arg(size);
        CHECK_CLEAN(openThrough(*form, huge, {errorReport(message)}));
        QVERIFY(form->Memo1->text().empty());
        QFile::remove(huge);
    }

    // A read that fails part-way keeps every line formatted before it, each text row with its
    // underline row, and nothing of the line the failure cut.
    void readFailsPartWay()
    {
        std::string file;
        for (int i = 0; file.size() < 400000; ++i)
            file += "sor " + std::to_string(i) + " $al\xE1$ #h\xFAzva# \xE9s $$ " + std::string(i % 50, 'x') + "\r\n";
        writeBytes(path("faulty.txt"), file);
        // About half of the 400000 bytes, so the fault comes well after the first rows and well
        // before the end.
        constexpr std::size_t kReadable = 200000;
        // Counts the lines whose \r lies within the readable bytes; these are the ones that must
        // come out complete.
        const std::size_t lines = std::size_t(std::count(file.begin(), file.begin() + kReadable, '\r'));
        const std::string all = szf::test::referenceFormat(file);
        std::size_t cut = 0;
        // Each line of the file makes two rows, so the expected part ends after 2 * lines row
        // ends: for 3 lines, just behind the sixth \r\n.
        for (std::size_t ends = 0; ends < 2 * lines; ++ends)
            cut = all.find("\r\n", cut) + 2;

        auto form = makeWindow();
        // The limit applies to every file read through the wrapper, so it is switched on just for
        // this open and off again before any check, as a failing check would leave the function
        // with the limit still set.
        g_readableBytes = kReadable;
        const QString problems = openThrough(*form, path("faulty.txt"), {errorReport("Unknown Run-Time error : 1005")});
        g_readableBytes = -1;
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        // The lengths are compared first, as two numbers say more about a cut in the wrong place
        // than two long texts.
        QCOMPARE(form->Memo1->text().size(), cut);
        COMPARE_BYTES(form->Memo1->text(), all.substr(0, cut));
        QFile::remove(path("faulty.txt"));
    }

    // A save that cannot be done says what failed (creating, or writing and why) and leaves every
    // existing file as it was.
    void saveFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("typed");   // relative to the test folder
        QTest::addColumn<QString>("target");  // the name in the message
        QTest::newRow("missing folder") << "none" << "missing/out" << "missing/out.txt";
        // The typed name gets its .txt, and adir.txt is a folder in this test. So the save must
        // fail to create the file, and no question about replacing is expected.
        QTest::newRow("onto a folder") << "none" << "adir" << "adir.txt";
        QTest::newRow("read-only folder") << "readonly" << "locked/out" << "locked/out.txt";
        QTest::newRow("replacing in a read-only folder") << "readonly" << "locked/old" << "locked/old.txt";
        QTest::newRow("write fails part-way, new file") << "fsize" << "big" << "big.txt";
        QTest::newRow("write fails part-way, old file") << "fsize" << "old" << "old.txt";
    }

    void saveFaults()
    {
        QFETCH(QString, fault);
        QFETCH(QString, typed);
        QFETCH(QString, target);
        QTemporaryDir folder;
        QFile::setPermissions(folder.path(), QFile::permissions(dir_.path()));
        // Turns a name from the table into a path in this row's folder; a name that is already
        // absolute would be taken as it is.
        const auto at = [&](const QString& n) { return n.startsWith('/') ? n : folder.filePath(n); };
        QDir(folder.path()).mkpath("adir.txt");
        QDir(folder.path()).mkpath("locked");
        const std::string old = "old contents\r\n";
        writeBytes(folder.filePath("old.txt"), old);
        writeBytes(folder.filePath("locked/old.txt"), old);
        QFile::setPermissions(folder.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                              QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);

        // Some big content, so that a write can fail in the middle.
        std::string content;
        // At 23 bytes or more a line, the 4000 lines come to over 90000 bytes, far past the limit
        // of 8192 set below, so the write has to break off in the middle.
        for (int i = 0; i < 4000; ++i)
            content += "sor " + std::to_string(i) + " $alá$ #húzva#\r\n";
        writeBytes(folder.filePath("in.txt"), content);
        auto form = makeWindow();
        // The plain view, whose text equals the file here, as the lines already end in \r\n. The
        // last check can then compare with `content` directly.
        form->autoForma->setChecked(false);
        CHECK_CLEAN(openThrough(*form, folder.filePath("in.txt")));
        const QStringList before = entries(folder.path());
        const QStringList lockedBefore = entries(folder.filePath("locked"));

        std::vector<Step> after;
        // A question comes only where the target is an existing regular file, that is for old.txt
        // and locked/old.txt. It has to be scripted before the error report, since the save starts
        // after the consent.
        if (QFileInfo(at(target)).isFile())
            after.push_back(replaceQuestion(at(target), QMessageBox::Yes));
        after.push_back(errorReport(fault == "fsize"
                                        ? QStringLiteral("Unable to write file \"%1\": File too large").arg(at(target))
                                        : QStringLiteral("Unable to create file \"%1\"").arg(at(target))));
        QString problems;
        {
            // Both are declared outside the branches so that they last until the save is over, and
            // both end with the block. From there on the test can read and write freely again.
            std::unique_ptr<AsUnprivileged> unprivileged;
            std::unique_ptr<FileSizeLimit> limit;
            if (fault == "readonly") {
                unprivileged = std::make_unique<AsUnprivileged>();
                if (canCreateIn(folder.filePath("locked")))
                    QSKIP("this user can write into a read-only folder, and cannot become another");
            } else if (fault == "fsize") {
                limit = std::make_unique<FileSizeLimit>(8192);
                QVERIFY(limit->ok());
            }
            problems = saveThrough(*form, at(typed), after);
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        // The lists must be the same as before, so neither a half-written file nor a temporary one
        // may remain in either folder.
        QCOMPARE(entries(folder.path()), before);
        QCOMPARE(entries(folder.filePath("locked")), lockedBefore);
        COMPARE_BYTES(readBytes(folder.filePath("old.txt")), old);
        COMPARE_BYTES(readBytes(folder.filePath("locked/old.txt")), old);
        QVERIFY(QFileInfo(folder.filePath("adir.txt")).isDir());
        // Covers the three kinds of target: a new file must not exist, the folder must still be
        // one, and an old file must have its old contents.
        QVERIFY(!QFileInfo::exists(at(target)) || QFileInfo(at(target)).isDir() ||
                readBytes(at(target)) == old);

        // The program goes on: the same content saves fine elsewhere.
        CHECK_CLEAN(saveThrough(*form, folder.filePath("fine")));
        COMPARE_BYTES(readBytes(folder.filePath("fine.txt")), content);
        QFile::setPermissions(folder.filePath("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

int main(int argc, char** argv)
{
    // The platform is chosen when the application object is made, so the variable has to be set
    // before that. A value given from outside is respected, which lets the tests be watched on a
    // real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's file dialog keeps a history of folders in the user's settings; keep the tests' own
    // apart, and plant a last-visited folder the dialogs must not start in.
    QTemporaryDir config;
    // Set before the application exists, so that Qt finds the settings in the temporary folder
    // from its first look. `config` is declared ahead of the application and therefore outlives
    // it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QDir(config.path()).mkpath("QtProject");
    QFile history(config.filePath("QtProject.conf"));
    if (history.open(QIODevice::WriteOnly))
        history.write("[FileDialog]\nlastVisited=file:///usr/share\n");
    // Closing writes the buffered text out, so the planted history is on the disk before the
    // application starts.
    history.close();
    // The program's own application class and not a plain QApplication: the tests compare titles
    // with Application::instance(), and the error dialogs they answer are those of this class.
    szf::Application app(argc, argv);
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "mainwindow_test.moc"
