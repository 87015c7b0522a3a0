#include "feldolgoz.h"
#include "ui_feldolgoz.h"

#include "ui/shell/application.h"
#include "export/document_export.h"
#include "formatter/format_file.h"
#include "platform/encoding.h"
#include "platform/exceptions.h"
#include "platform/memory.h"
#include "platform/text_file.h"
#include "platform/whole_text.h"
#include "ui/Unit1.h"
#include "ui/designed_layout.h"
#include "ui/enter_click.h"
#include "ui/file_follower.h"
#include "ui/memo.h"
#include "ui/print/page_layout.h"
#include "ui/print/pdf_export.h"
#include "ui/screen_fit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QDir>
#include <QElapsedTimer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPaintEngine>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProxyStyle>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyleOptionMenuItem>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>

TForm1* Form1 = nullptr;

const QString TForm1::kFormatCaption = QStringLiteral("Szöveg formázása");
const QString TForm1::kReloadCaption = QStringLiteral("Fájl újratöltése formázás nélkül");

namespace {

// Shown while a file is read and put into the box; restored however the reading ends.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Past this many pages the preview, which keeps every page it shows, is skipped.
constexpr std::size_t kPreviewPages = 500;

QString applicationTitle()
{
    if (auto* app = dynamic_cast<szf::Application*>(QCoreApplication::instance()))
        return app->title();
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

// The progress of painting pages: a dialog, modal to the window, that comes up once the job
// looks like taking longer than half a second and whose Cancel stops it. Until the dialog is
// up the wait cursor says that the program is busy.
class PageProgress {
public:
    static constexpr int kShowAfterMs = 500;
    // The dialog is brought up to date, and events are handled, at most this often.
    static constexpr int kUpdateMs = 40;

    PageProgress(QWidget* parent, const QString& label, const QString& unit = QStringLiteral("oldal"))
        : label_(label), unit_(unit), dialog_(parent)
    {
        dialog_.setObjectName(QStringLiteral("PageProgress"));
        dialog_.setWindowTitle(applicationTitle());
        dialog_.setWindowModality(Qt::WindowModal);
        dialog_.setMinimumDuration(kShowAfterMs);
        dialog_.setAutoReset(false);
        dialog_.setAutoClose(false);
        dialog_.setLabelText(label_);
        wait_.emplace();
    }
    PageProgress(const PageProgress&) = delete;
    PageProgress& operator=(const PageProgress&) = delete;

    // The callback for the page painter: false once Cancel was pressed.
    bool update(std::size_t done, std::size_t pages)
    {
        if (done == 0) {
            dialog_.setMaximum(static_cast<int>(std::min<std::size_t>(std::max<std::size_t>(pages, 1), INT_MAX)));
            dialog_.setValue(0);
            sinceUpdate_.start();
        } else if (done == pages || sinceUpdate_.elapsed() >= kUpdateMs) {
            sinceUpdate_.start();
            dialog_.setLabelText(label_ + QStringLiteral("\n") + QString::number(done) + QStringLiteral(" / ") +
                                 QString::number(pages) + QLatin1Char(' ') + unit_);
            dialog_.setValue(static_cast<int>(std::min<std::size_t>(done, INT_MAX)));
            if (wait_ && dialog_.isVisible())
                wait_.reset();  // the dialog is up now; its Cancel button wants an ordinary cursor
        }
        return !dialog_.wasCanceled();
    }

private:
    QString label_;
    QString unit_;
    QProgressDialog dialog_;
    QElapsedTimer sinceUpdate_;
    std::optional<WaitCursor> wait_;
};

// True when nothing of that name exists yet, or the user agrees to replace it. The buttons are
// the program's own Hungarian words even where Qt's translation is missing.
bool mayReplace(QWidget* parent, const QString& name)
{
    // Through a link the save writes the link's target: that is what the question names.
    const std::string encoded = QFile::encodeName(name).toStdString();
    const QString replaced = QFile::decodeName(QByteArray::fromStdString(szf::saveTarget(encoded)));
    const QFileInfo target(replaced);
    if (!target.exists() || target.isDir())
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

// Fusion draws a menu bar item highlighted only while its menu is open: after Alt, and while
// Left and Right move along the bar, nothing would show where the keyboard is. The item the
// keyboard stands on is drawn as an open one.
class KeyboardMenuBarStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element == CE_MenuBarItem && item && widget && widget->hasFocus() && (item->state & State_Selected)) {
            QStyleOptionMenuItem shown = *item;
            shown.state |= State_Sunken;
            QProxyStyle::drawControl(element, &shown, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// The one local file a drop brings, or empty when it brings anything else.
QString droppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return {};
    const QString path = urls.first().toLocalFile();
    return QFileInfo(path).isDir() ? QString() : path;
}

}  // namespace

FileDialog::FileDialog(QWidget* parent, const QString& title, const QString& description,
                       const QString& pattern, AcceptMode mode)
    : QFileDialog(parent, title, QDir::currentPath(), QStringLiteral("%1 (%2)").arg(description, pattern))
{
    // Starts in the working directory, not wherever Qt's own dialog history last was.
    // Qt's own dialog everywhere, so it looks and behaves the same on every desktop. No
    // existence check, no added suffix and no overwrite question here: the window decides.
    // The description already names the file type; Qt would repeat the pattern after it.
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::DontConfirmOverwrite);
    setOption(QFileDialog::HideNameFilterDetails);
    setAcceptMode(mode);
    setFileMode(QFileDialog::AnyFile);
    setModal(true);
    // Made after Qt's own, so these run once Qt has matched the typed name against the list.
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        connect(edit, &QLineEdit::textChanged, this, [this] { selectOnlyTypedFile(true); });
    if (auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView")); list && list->selectionModel())
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { selectOnlyTypedFile(false); });
}

void FileDialog::selectOnlyTypedFile(bool typing)
{
    // Qt matches the name field against the list only while the field has the keyboard, and
    // selects each folder a typed path passes through: now and then the last folder, or the
    // name that was shown before, stays selected beside the file typed. The first selected
    // counts as the choice, so the Open button went grey (a folder) or Enter opened the other
    // file. The typed name is the choice.
    auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView"));
    auto* model = list ? qobject_cast<QFileSystemModel*>(list->model()) : nullptr;
    if (!edit || !model || !list->selectionModel())
        return;
    const QString typed = edit->text();
    // Several quoted names, or a folder typed on purpose, are Qt's to handle.
    const QString typedPath = QDir::cleanPath(directory().absoluteFilePath(typed));
    if (typed.isEmpty() || typed.contains(QLatin1Char('"')) || QFileInfo(typedPath).isDir())
        return;
    // What is picked in the list itself stays picked.
    if (!typing) {
        for (const char* view : {"listView", "treeView"}) {
            auto* shown = findChild<QAbstractItemView*>(QString::fromLatin1(view));
            if (shown && shown->hasFocus())
                return;
        }
    }
    for (const QModelIndex& row : list->selectionModel()->selectedRows()) {
        if (QDir::cleanPath(model->filePath(row)) != typedPath)
            list->selectionModel()->select(row, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    }
}

void FileDialog::accept()
{
    // Enter in the name field: the typed name is the choice.
    auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (edit && edit->hasFocus())
        selectOnlyTypedFile(true);
    QFileDialog::accept();
}

void FileDialog::showEvent(QShowEvent* event)
{
    QFileDialog::showEvent(event);
    for (QCompleter* completer : findChildren<QCompleter*>()) {
        if (QAbstractItemView* list = completer->popup())
            list->installEventFilter(this);  // once only, however often it is installed
    }
    // Once the dialog has settled its own focus: the name it holds is selected, as typing
    // should replace it rather than add to it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!edit || !isVisible())
                return;
            edit->setFocus(Qt::OtherFocusReason);
            edit->selectAll();
        },
        Qt::QueuedConnection);
}

bool FileDialog::eventFilter(QObject* watched, QEvent* event)
{
    // A folder the list was waiting for may finish loading after the dialog has gone, and the
    // list would open again by itself. It is closed as soon as the event loop gets to it: a
    // popup cannot be hidden while it is being shown.
    auto* list = qobject_cast<QAbstractItemView*>(watched);
    if (list && list->isWindow() && event->type() == QEvent::Show && !isVisible())
        QMetaObject::invokeMethod(list, &QWidget::hide, Qt::QueuedConnection);
    return QFileDialog::eventFilter(watched, event);
}

void FileDialog::hideEvent(QHideEvent* event)
{
    // The name field's completion list is a window of its own: Enter in the field closes
    // the dialog but would leave the list open, taking the keyboard and the next click.
    for (QCompleter* completer : findChildren<QCompleter*>()) {
        if (QAbstractItemView* list = completer->popup(); list && list->isVisible())
            list->hide();
    }
    QFileDialog::hideEvent(event);
}

bool FileDialog::execute()
{
    const QString startFolder = directory().absolutePath();
    if (!fileName_.isEmpty())
        selectFile(QFileInfo(fileName_).fileName());
    if (exec() == QDialog::Accepted) {
        const QStringList chosen = selectedFiles();
        if (!chosen.isEmpty()) {
            fileName_ = chosen.first();
            setDirectory(QFileInfo(fileName_).absolutePath());
            return true;
        }
    }
    // Browsing in a cancelled dialog does not move where the next use starts.
    setDirectory(startFolder);
    return false;
}

void FileDialog::choose(const QString& path)
{
    fileName_ = QFileInfo(path).absoluteFilePath();
    setDirectory(QFileInfo(fileName_).absolutePath());
}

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

    applyFonts();
    // The check box sizes itself to its caption: the designed 159 x 13 fitted the designer's
    // font, and with a larger one the caption would be cut off.
    autoForma->resize(autoForma->sizeHint().expandedTo(autoForma->size()));
    // The designed sizes are the client area below the menu bar, so the window grows by the bar.
    move(346, 252);
    resize(679, 502 + MainMenu1->sizeHint().height());
    // A larger window gives its room to the box; a smaller one keeps a few rows and the button.
    const QSize cell = Memo1->cellSize();
    const int frame = 2 * (Memo1->frameWidth() + Memo::kMargin);
    new DesignedLayout(centralWidget(), QSize(679, 502), Memo1, QRect(48, 48, 566, 368), formazoGomb,
                       QRect(200, 456, 256, 25), QSize(10 * cell.width() + frame, 3 * cell.height() + frame));
    szf::keepOnScreen(this);
    szf::clickOnEnter(formazoGomb);

    // F5 belongs to no menu: it reads again what is shown.
    frissites = new QAction(this);
    frissites->setObjectName(QStringLiteral("frissites"));
    frissites->setShortcut(QKeySequence(Qt::Key_F5));
    addAction(frissites);
    follower_ = new FileFollower(this);
    setAcceptDrops(true);

    connect(megnyitas, &QAction::triggered, this, szf::trapped(this, &TForm1::megnyitasClick));
    connect(ment, &QAction::triggered, this, szf::trapped(this, &TForm1::mentClick));
    connect(kilep, &QAction::triggered, this, szf::trapped(this, &TForm1::kilepClick));
    connect(pdfMentes, &QAction::triggered, this, szf::trapped(this, &TForm1::pdfMentesClick));
    connect(nyomtatas, &QAction::triggered, this, szf::trapped(this, &TForm1::nyomtatasClick));
    // Whatever enables Save enables these with it.
    connect(ment, &QAction::enabledChanged, pdfMentes, &QAction::setEnabled);
    connect(ment, &QAction::enabledChanged, nyomtatas, &QAction::setEnabled);
    connect(ment, &QAction::enabledChanged, exportalas, &QAction::setEnabled);
    connect(exportalas, &QAction::triggered, this, szf::trapped(this, &TForm1::exportalasClick));
    exportalas->setEnabled(ment->isEnabled());
    pdfMentes->setEnabled(ment->isEnabled());
    nyomtatas->setEnabled(ment->isEnabled());
    connect(kezikonyv, &QAction::triggered, this, szf::trapped(this, &TForm1::kezikonyvClick));
    connect(nevjegy, &QAction::triggered, this, szf::trapped(this, &TForm1::nevjegyClick));
    connect(formazoGomb, &QPushButton::clicked, this, szf::trapped(this, &TForm1::formazoGombClick));
    connect(autoForma, &QCheckBox::stateChanged, this, szf::trapped(this, &TForm1::autoFormaChange));
    connect(Memo1, &Memo::changed, this, szf::trapped(this, &TForm1::Memo1Change));
    connect(frissites, &QAction::triggered, this, szf::trapped(this, &TForm1::reloadView));
    connect(follower_, &FileFollower::changed, this, szf::trapped(this, &TForm1::reloadView));

    FormCreate();
}

TForm1::~TForm1() = default;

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
    return QFile::encodeName(OpenDialog1->fileName()).toStdString();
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
    szf::Encoding encoding;
    try {
        szf::TextFile in;
        const std::string name = currentFileName();
        in.open(name, szf::posix::Accept::RegularOnly);
        // The rows take at least about the input again besides what the box keeps of them.
        szf::ensureMemoryFor(in.fileSize() * 2, name, in.fileSize());
        // Formatted rows of ordinary text are a little over twice the input, spaced spans
        // more: room for three times it saves copying the rows on every growth.
        Memo1->beginText(static_cast<std::size_t>(in.fileSize()) * 3 + 64);
        encoding = szf::formatFile(in, [this](std::string_view bytes) { Memo1->appendText(bytes); });
        in.close();
    } catch (...) {
        // What was formatted before the failure stays in the box: every line's text row with
        // its underline row, never a text row alone.
        Memo1->finishPartialText(szf::wholeRowPairs(Memo1->pendingText()));
        throw;
    }
    Memo1->finishText(encoding);
}

void TForm1::loadPlain()
{
    WaitCursor wait;
    // Straight into the box as it is read: no second copy of a large file.
    szf::Utf8Validator utf8;
    const auto size = static_cast<std::uint64_t>(std::max<qint64>(0, QFileInfo(OpenDialog1->fileName()).size()));
    // A file too large for memory is refused before any room is asked for it: an allocator
    // may end the program rather than fail.
    szf::ensureMemoryFor(size * 2, currentFileName(), size);
    // Room for every line end made CR LF; pages never written cost no memory.
    Memo1->beginText(static_cast<std::size_t>(size) * 2 + 64);
    try {
        szf::loadWholeText(
            currentFileName(),
            [&](std::string_view piece) {
                utf8.feed(piece);
                Memo1->appendText(piece);
            },
            szf::posix::Accept::RegularOnly);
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
    QTimer::singleShot(0, this, [this, path] { szf::trap([this, path] { openFile(path); }); });
}

void TForm1::mentClick()
{
    if (!SaveDialog1->execute())
        return;
    QString name = SaveDialog1->fileName();
    if (!name.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
        name += QStringLiteral(".txt");
    if (!mayReplace(this, name))
        return;
    szf::saveWholeText(QFile::encodeName(name).toStdString(), Memo1->text());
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

QString TForm1::documentTitle() const
{
    return QFileInfo(OpenDialog1->fileName()).fileName();
}

bool TForm1::showsFormatted() const
{
    return formazoGomb->text() == kReloadCaption;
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
    if (!mayReplace(this, name))
        return;
    PageProgress progress(this, QStringLiteral("PDF készítése…"));
    // Cancelled, the export leaves nothing behind and the old file as it was: nothing to say.
    szf::print::exportPdf(QFile::encodeName(name).toStdString(),
                          {Memo1->lines(), showsFormatted(), documentTitle(), Memo1->font()},
                          szf::print::defaultPageLayout(),
                          [&](std::size_t done, std::size_t pages) { return progress.update(done, pages); });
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
    if (!mayReplace(this, name))
        return;
    PageProgress progress(this, QStringLiteral("Exportálás…"), QStringLiteral("sor"));
    // Made from the file's markup as it is on disk now, in the view shown.
    szf::exporting::exportFile(format, QFile::encodeName(name).toStdString(), currentFileName(), !showsFormatted(),
                               documentTitle(),
                               [&](std::size_t done, std::size_t lines) { return progress.update(done, lines); });
}

void TForm1::printTo(QPrinter& printer)
{
    const szf::print::Document document {Memo1->lines(), showsFormatted(), documentTitle(), Memo1->font()};
    // The preview's pages (a few hundred at most) are painted at once, and never in part.
    if (printer.paintEngine() && printer.paintEngine()->type() == QPaintEngine::Picture) {
        WaitCursor wait;
        if (szf::print::paint(printer, document) == szf::print::Painted::Failed)
            throw szf::Exception("Unable to print \"" + printer.printerName().toStdString() + '"');
        return;
    }
    // Over the preview when printing from there, else over the window.
    QWidget* modal = QApplication::activeModalWidget();
    PageProgress progress(modal ? modal : this, QStringLiteral("Nyomtatás…"));
    // Printing to a file goes the way of the PDF export, so a failure never leaves half a file,
    // nor does Cancel.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty() &&
        printer.paintEngine() && printer.paintEngine()->type() == QPaintEngine::Pdf) {
        szf::print::exportPdf(QFile::encodeName(printer.outputFileName()).toStdString(), document,
                              printer.pageLayout(),
                              [&](std::size_t done, std::size_t pages) { return progress.update(done, pages); });
        return;
    }
    const auto result = szf::print::paint(printer, document, [&](std::size_t done, std::size_t pages) {
        if (progress.update(done, pages))
            return true;
        // Withdraws the job while the painter still holds it, where the printer's engine can:
        // the pages so far then never print.
        printer.abort();
        return false;
    });
    if (result == szf::print::Painted::Failed)
        throw szf::Exception("Unable to print \"" + printer.printerName().toStdString() + '"');
}

void TForm1::nyomtatasClick()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(documentTitle());
    printer.setCreator(szf::print::creatorName());
    printer.setPageMargins(QMarginsF(szf::print::kMarginMillimetres, szf::print::kMarginMillimetres,
                                     szf::print::kMarginMillimetres, szf::print::kMarginMillimetres),
                           QPageLayout::Millimeter);
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        // No printer at all: a PDF file beside the opened one is what can be printed to.
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QFileInfo source(OpenDialog1->fileName());
        printer.setOutputFileName(source.absoluteDir().filePath(source.completeBaseName() + QStringLiteral(".pdf")));
    }
    const szf::print::PageGrid grid = szf::print::measure(printer, Memo1->font());
    const std::size_t pages =
        szf::print::paginate(Memo1->lines(), static_cast<std::size_t>(grid.columns),
                             static_cast<std::size_t>(grid.linesPerPage), showsFormatted())
            .size();
    if (pages <= kPreviewPages) {
        QPrintPreviewDialog preview(&printer, this);
        preview.setObjectName(QStringLiteral("PrintPreview"));
        connect(&preview, &QPrintPreviewDialog::paintRequested, this,
                [this](QPrinter* target) { szf::trap([this, target] { printTo(*target); }); });
        preview.exec();
        return;
    }
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        printTo(printer);
}
