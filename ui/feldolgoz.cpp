#include "feldolgoz.h"
#include "ui_feldolgoz.h"

#include "export/document_export.h"
#include "formatter/format_file.h"
#include "platform/atomic_save.h"
#include "platform/encoding.h"
#include "platform/memory.h"
#include "platform/text_file.h"
#include "platform/whole_text.h"
#include "ui/Unit1.h"
#include "ui/designed_layout.h"
#include "ui/enter_click.h"
#include "ui/file_dialog.h"
#include "ui/file_follower.h"
#include "ui/file_names.h"
#include "ui/find_bar.h"
#include "ui/memo.h"
#include "ui/menu_bar_style.h"
#include "ui/page_progress.h"
#include "ui/print/page_layout.h"
#include "ui/print_job.h"
#include "ui/screen_fit.h"
#include "ui/shell/application.h"
#include "ui/wait_cursor.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <sys/stat.h>

namespace szf {

TForm1* Form1 = nullptr;

const QString TForm1::kFormatCaption = QStringLiteral("Szöveg formázása");
const QString TForm1::kReloadCaption = QStringLiteral("Fájl újratöltése formázás nélkül");

namespace {

// True when nothing of that name exists yet, or the user agrees to replace it; `asked` is then
// the file agreed to. The buttons are the program's own Hungarian words even where Qt's
// translation is missing.
bool mayReplace(QWidget* parent, const QString& name, SaveTarget& asked)
{
    // Through a link the save writes the link's target: that is what the question names.
    asked = findSaveTarget(bytesFromName(name));
    const QString replaced = nameFromBytes(asked.path);
    struct stat st {};
    if (!asked.file.exists || (::stat(asked.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        return true;
    const QString question =
        replaced == name
            ? QStringLiteral("A(z) „%1” fájl már létezik. Lecseréli?").arg(name)
            : QStringLiteral("A(z) „%1” a(z) „%2” fájlra mutat, amely már létezik. Lecseréli?").arg(name, replaced);
    // A name is shown as it is, never read as markup.
    QMessageBox box(QMessageBox::Question, applicationTitle(), question, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("&Igen"));
    box.button(QMessageBox::No)->setText(QStringLiteral("&Nem"));
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// A font that no longer follows its parent's: the check box and the button keep the
// toolkit's font although the window's font is fixed-pitch.
QFont ownFont(QFont font)
{
    font.setResolveMask(QFont::AllPropertiesResolved);
    return font;
}

// The one local file a drop brings, or empty when it brings anything else.
QString droppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return {};
    // The name's own bytes, as the address carries them: toLocalFile() would read them as UTF-8.
    const std::string bytes =
        QByteArray::fromPercentEncoding(urls.first().path(QUrl::FullyEncoded).toLatin1()).toStdString();
    struct stat st {};
    return ::stat(bytes.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? QString() : nameFromBytes(bytes);
}

// Whether the name is a folder the user could only open the way the open dialog does: by going in.
bool isFolder(const QString& name)
{
    struct stat st {};
    return ::stat(bytesFromName(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>())
{
    ui->setupUi(this);
    formazoGomb = ui->formazoGomb;
    autoForma = ui->autoForma;
    MainMenu1 = ui->MainMenu1;
    Memo1 = ui->Memo1;
    fajl_menu = ui->fajl_menu;
    megnyitas = ui->megnyitas;
    kilep = ui->kilep;
    MenuItem1 = ui->MenuItem1;
    kezikonyv = ui->kezikonyv;
    nevjegy = ui->nevjegy;
    ment = ui->ment;
    OpenDialog1 = new FileDialog(this, QStringLiteral("Open existing file"), QStringLiteral("Szöveg fájl (txt)"),
                                 QStringLiteral("*.txt"), QFileDialog::AcceptOpen);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    SaveDialog1 = new FileDialog(this, QStringLiteral("Save file as"), QStringLiteral("Szöveges fájl (txt)"),
                                 QStringLiteral("*.txt"), QFileDialog::AcceptSave);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    pdfMentes = ui->pdfMentes;
    nyomtatas = ui->nyomtatas;
    exportalas = ui->exportalas;
    szerkesztes_menu = ui->szerkesztes_menu;
    masolas = ui->masolas;
    mindKijelol = ui->mindKijelol;
    kereses = ui->kereses;
    kovetkezo = ui->kovetkezo;
    elozo = ui->elozo;

    applyFonts();
    // The check box sizes itself to its caption: the designed 159 x 13 fitted the designer's
    // font, and with a larger one the caption would be cut off.
    autoForma->resize(autoForma->sizeHint().expandedTo(autoForma->size()));
    // The designed sizes are the client area below the menu bar, so the window grows by the bar.
    move(346, 252);
    resize(679, 502 + MainMenu1->sizeHint().height());
    // A larger window gives its room to the box; a smaller one keeps a few rows and the button.
    const QSize cell = Memo1->cellSize();
    const int frame = 2 * (Memo1->frameWidth() + szf::Memo::kMargin);
    new DesignedLayout(centralWidget(), QSize(679, 502), Memo1, QRect(48, 48, 566, 368), formazoGomb,
                       QRect(200, 456, 256, 25), QSize(10 * cell.width() + frame, 3 * cell.height() + frame));
    keepOnScreen(this);
    clickOnEnter(formazoGomb);

    // F5 belongs to no menu: it reads again what is shown.
    frissites = new QAction(this);
    frissites->setObjectName(QStringLiteral("frissites"));
    frissites->setShortcut(QKeySequence(Qt::Key_F5));
    addAction(frissites);
    follower_ = new FileFollower(this);
    setAcceptDrops(true);
    findBar_ = new FindBar(Memo1, [this] { return formazoGomb->text() == kReloadCaption; }, centralWidget());
    findBar_->setFont(ownFont(QApplication::font(findBar_)));

    connect(megnyitas, &QAction::triggered, this, trapped(this, &TForm1::megnyitasClick));
    connect(ment, &QAction::triggered, this, trapped(this, &TForm1::mentClick));
    connect(kilep, &QAction::triggered, this, trapped(this, &TForm1::kilepClick));
    connect(pdfMentes, &QAction::triggered, this, trapped(this, &TForm1::pdfMentesClick));
    connect(nyomtatas, &QAction::triggered, this, trapped(this, &TForm1::nyomtatasClick));
    // Whatever enables Save enables these with it.
    connect(ment, &QAction::enabledChanged, pdfMentes, &QAction::setEnabled);
    connect(ment, &QAction::enabledChanged, nyomtatas, &QAction::setEnabled);
    connect(ment, &QAction::enabledChanged, exportalas, &QAction::setEnabled);
    connect(exportalas, &QAction::triggered, this, szf::trapped(this, &TForm1::exportalasClick));
    exportalas->setEnabled(ment->isEnabled());
    pdfMentes->setEnabled(ment->isEnabled());
    nyomtatas->setEnabled(ment->isEnabled());
    connect(kezikonyv, &QAction::triggered, this, trapped(this, &TForm1::kezikonyvClick));
    connect(nevjegy, &QAction::triggered, this, trapped(this, &TForm1::nevjegyClick));
    connect(formazoGomb, &QPushButton::clicked, this, trapped(this, &TForm1::formazoGombClick));
    connect(autoForma, &QCheckBox::stateChanged, this, trapped(this, &TForm1::autoFormaChange));
    connect(Memo1, &Memo::changed, this, trapped(this, &TForm1::Memo1Change));
    connect(frissites, &QAction::triggered, this, trapped(this, &TForm1::reloadView));
    connect(masolas, &QAction::triggered, this, [this] { trap([this] { Memo1->copy(); }); });
    connect(mindKijelol, &QAction::triggered, this, [this] { trap([this] { Memo1->selectAll(); }); });
    connect(kereses, &QAction::triggered, this, [this] { trap([this] { findBar_->open(); }); });
    connect(kovetkezo, &QAction::triggered, this, [this] { trap([this] { findBar_->findNext(); }); });
    connect(elozo, &QAction::triggered, this, [this] { trap([this] { findBar_->findPrevious(); }); });
    connect(follower_, &FileFollower::changed, this, trapped(this, &TForm1::reloadView));

    FormCreate();
}

TForm1::~TForm1() = default;

QList<QAction*> TForm1::sharedShortcuts() const
{
    return {megnyitas, ment, nyomtatas, kilep, kezikonyv, frissites};
}

void TForm1::applyFonts()
{
    QFont fixed;
    if (QFontDatabase::hasFamily(QStringLiteral("Lucida Console"))) {
        fixed = QFont(QStringLiteral("Lucida Console"));
        fixed.setFixedPitch(true);
    } else {
        fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }
    fixed.setPixelSize(13);
    const QFont checkBoxFont = ownFont(QApplication::font(autoForma));
    const QFont buttonFont = ownFont(QApplication::font(formazoGomb));
    const QFont menuBarFont = ownFont(QApplication::font(MainMenu1));
    setFont(fixed);
    Memo1->setFont(ownFont(fixed));
    autoForma->setFont(checkBoxFont);
    formazoGomb->setFont(buttonFont);
    MainMenu1->setFont(menuBarFont);  // as its drop-down menus, which are windows of their own
    auto* barStyle = new KeyboardMenuBarStyle;
    barStyle->setParent(MainMenu1);  // a widget does not own the style it is given
    MainMenu1->setStyle(barStyle);
}

std::string TForm1::currentFileName() const
{
    return bytesFromName(OpenDialog1->fileName());
}

void TForm1::FormCreate()
{
}

void TForm1::autoFormaChange()
{
}

void TForm1::Memo1Change()
{
    if (!Memo1->text().empty())
        ment->setEnabled(true);
}

void TForm1::formaBeolvas()
{
    WaitCursor wait;
    Memo1->clearText();
    Encoding encoding;
    try {
        TextFile in;
        const std::string name = currentFileName();
        in.open(name, posix::Accept::RegularOnly);
        // The rows take at least about the input again besides what the box keeps of them.
        ensureMemoryFor(in.fileSize() * 2, name, in.fileSize());
        // Formatted rows of ordinary text are a little over twice the input, spaced spans
        // more: room for three times it saves copying the rows on every growth.
        Memo1->beginText(static_cast<std::size_t>(in.fileSize()) * 3 + 64);
        encoding = formatFile(in, [this](std::string_view bytes) { Memo1->appendText(bytes); });
        in.close();
    } catch (...) {
        // What was formatted before the failure stays in the box: every line's text row with
        // its underline row, never a text row alone.
        Memo1->finishPartialText(wholeRowPairs(Memo1->pendingText()));
        throw;
    }
    Memo1->finishText(encoding);
}

void TForm1::loadPlain()
{
    WaitCursor wait;
    // Straight into the box as it is read: no second copy of a large file.
    Utf8Validator utf8;
    struct stat st {};
    const auto size = ::stat(currentFileName().c_str(), &st) == 0 && S_ISREG(st.st_mode)
                          ? static_cast<std::uint64_t>(st.st_size)
                          : std::uint64_t{0};
    // A file too large for memory is refused before any room is asked for it: an allocator
    // may end the program rather than fail.
    ensureMemoryFor(size * 2, currentFileName(), size);
    // Room for every line end made CR LF; pages never written cost no memory.
    Memo1->beginText(static_cast<std::size_t>(size) * 2 + 64);
    try {
        loadWholeText(
            currentFileName(),
            [&](std::string_view piece) {
                utf8.feed(piece);
                Memo1->appendText(piece);
            },
            posix::Accept::RegularOnly);
    } catch (...) {
        Memo1->abandonText();
        throw;
    }
    Memo1->finishText(utf8.verdict());
}

void TForm1::megnyitasClick()
{
    // A cancelled dialog keeps the file that is shown the current one.
    if (!OpenDialog1->execute())
        return;
    showChosenFile();
}

void TForm1::openFile(const QString& path)
{
    // As the open dialog never takes a folder for a file: refused, and the window stays as it was.
    if (isFolder(path))
        throw EFOpenError(bytesFromName(path));
    OpenDialog1->choose(path);
    showChosenFile();
}

void TForm1::showChosenFile()
{
    follower_->follow(OpenDialog1->fileName());
    ment->setEnabled(true);
    formazoGomb->setEnabled(true);
    if (autoForma->isChecked()) {
        formazoGomb->setText(kReloadCaption);
        Memo1->clearText();
        formaBeolvas();
    } else {
        formazoGomb->setText(kFormatCaption);
        Memo1->clearText();
        loadPlain();
    }
}

void TForm1::formazoGombClick()
{
    // The caption changes only once the file was read again.
    if (formazoGomb->text() == kFormatCaption) {
        formaBeolvas();
        formazoGomb->setText(kReloadCaption);
    } else {
        loadPlain();
        formazoGomb->setText(kFormatCaption);
    }
}

void TForm1::reloadView()
{
    if (!formazoGomb->isEnabled())
        return;
    const std::size_t top = Memo1->topRow();
    follower_->markShown();
    if (formazoGomb->text() == kFormatCaption)
        loadPlain();
    else
        formaBeolvas();
    Memo1->scrollToRow(top);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const QString path = droppedFile(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // After the drop has ended: the file manager is not held while the file is read, nor
    // while an error dialog is up.
    QTimer::singleShot(0, this, [this, path] { trap([this, path] { openFile(path); }); });
}

void TForm1::mentClick()
{
    if (!SaveDialog1->execute())
        return;
    QString name = SaveDialog1->fileName();
    if (!name.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
        name += QStringLiteral(".txt");
    // Saved only over the file the question named; where the name leads elsewhere by now, asked again.
    for (;;) {
        SaveTarget asked;
        if (!mayReplace(this, name, asked))
            return;
        try {
            saveWholeText(bytesFromName(name), Memo1->text(), &asked.file);
            return;
        } catch (const ESaveTargetChanged&) {
        }
    }
}

void TForm1::kezikonyvClick()
{
    if (tajekUrlap && !tajekUrlap->isVisible())
        tajekUrlap->show();
}

void TForm1::kilepClick()
{
    close();
}

QString TForm1::aboutText()
{
    return QStringLiteral("Szövegformázó alkalmazás.") + QStringLiteral("\n\n") +
           QStringLiteral("Készítette: a Szövegformázó fejlesztői") + QStringLiteral("\n\n") +
           QStringLiteral("Programozás módszertan 3 beadandó feladat") + QStringLiteral("\n\n") +
           QStringLiteral("2005 december");
}

void TForm1::nevjegyClick()
{
    QMessageBox::information(this, applicationTitle(), aboutText());
}

print::Document TForm1::shownDocument() const
{
    return {Memo1->lines(), formazoGomb->text() == kReloadCaption, QFileInfo(OpenDialog1->fileName()).fileName(),
            Memo1->font()};
}

void TForm1::pdfMentesClick()
{
    // Made on first use: most sessions never export.
    if (!PdfDialog1) {
        PdfDialog1 = new FileDialog(this, QStringLiteral("Mentés PDF-ként"), QStringLiteral("PDF dokumentum"),
                                    QStringLiteral("*.pdf"), QFileDialog::AcceptSave);
        PdfDialog1->setObjectName(QStringLiteral("PdfDialog1"));
    }
    if (!PdfDialog1->execute())
        return;
    QString name = PdfDialog1->fileName();
    if (!name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        name += QStringLiteral(".pdf");
    SaveTarget asked;
    if (!mayReplace(this, name, asked))
        return;
    PrintJob(this, shownDocument()).exportPdf(name);
}

void TForm1::exportalasClick()
{
    if (!ExportDialog1) {
        ExportDialog1 = new FileDialog(this, QStringLiteral("Exportálás"), QString(), QString(), QFileDialog::AcceptSave);
        ExportDialog1->setNameFilters(szf::exporting::nameFilters());
        ExportDialog1->setObjectName(QStringLiteral("ExportDialog1"));
    }
    if (!ExportDialog1->execute())
        return;
    const auto format = szf::exporting::formatOfFilter(ExportDialog1->selectedNameFilter());
    const QString name = szf::exporting::withEnding(ExportDialog1->fileName(), format);
    SaveTarget asked;
    if (!mayReplace(this, name, asked))
        return;
    const print::Document shown = shownDocument();
    PageProgress progress(this, QStringLiteral("Exportálás…"), QStringLiteral("sor"));
    // Made from the file's markup as it is on disk now, in the view shown.
    szf::exporting::exportFile(format, bytesFromName(name), currentFileName(), !shown.paired,
                               shown.title, [&](std::size_t done, std::size_t lines) { return progress.update(done, lines); });
}

void TForm1::nyomtatasClick()
{
    PrintJob(this, shownDocument()).print(OpenDialog1->fileName());
}

}  // namespace szf
