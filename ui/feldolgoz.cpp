#include "feldolgoz.h"
#include "ui_feldolgoz.h"

#include "export/document_export.h"
#include "loader/loader.h"
#include "platform/atomic_save.h"
#include "platform/exceptions.h"
#include "platform/threads.h"
#include "platform/whole_text.h"
#include "ui/Unit1.h"
#include "ui/designed_layout.h"
#include "ui/enter_click.h"
#include "ui/file_dialog.h"
#include "ui/file_follower.h"
#include "ui/file_names.h"
#include "ui/find_bar.h"
#include "ui/goto_line.h"
#include "ui/memo.h"
#include "ui/menu_bar_style.h"
#include "ui/page_progress.h"
#include "paper/page_layout.h"
#include "ui/print_job.h"
#include "ui/save_names.h"
#include "ui/screen_fit.h"
#include "ui/settings.h"
#include "ui/shell/application.h"
#include "ui/wait_cursor.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStatusBar>
#include <QActionGroup>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>
#include <sys/stat.h>

namespace szf {

TForm1* Form1 = nullptr;

const QString TForm1::kFormatCaption = QStringLiteral("Szöveg formázása");
const QString TForm1::kReloadCaption = QStringLiteral("Fájl újratöltése formázás nélkül");

namespace {

// True when nothing of that name exists yet, or the user agrees to replace it; `asked` is then
// the file agreed to. Replacing `shown`, the source the box shows, says what is lost by it.
// The buttons are the program's own Hungarian words even where Qt's translation is missing.
bool mayReplace(QWidget* parent, const QString& name, SaveTarget& asked, const QString& shown = {},
                bool formattedRows = false)
{
    // Through a link the save writes the link's target: that is what the question names.
    asked = findSaveTarget(bytesFromName(name));
    const QString replaced = nameFromBytes(asked.path);
    struct stat st {};
    if (!asked.file.exists || (::stat(asked.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        return true;
    const bool source = !shown.isEmpty() && ::stat(bytesFromName(shown).c_str(), &st) == 0 &&
                        asked.file == FileIdentity {true, st.st_dev, st.st_ino};
    QString question;
    if (source && formattedRows)
        question = QStringLiteral("A(z) „%1” a megjelenített forrásfájl. A mentett sorokban a jelölései (# és $) "
                                  "nem maradnak meg, azok elvesznek. Lecseréli?")
                       .arg(replaced);
    else if (source)
        question = QStringLiteral("A(z) „%1” a megjelenített forrásfájl. Lecseréli a mentett sorokkal?").arg(replaced);
    else if (replaced == name)
        question = QStringLiteral("A(z) „%1” fájl már létezik. Lecseréli?").arg(name);
    else
        question = QStringLiteral("A(z) „%1” a(z) „%2” fájlra mutat, amely már létezik. Lecseréli?").arg(name, replaced);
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

// What a file just chosen replaces, so that stopping its load leaves the window as it was.
struct TForm1::Shown {
    QString name;
    QString caption;
    bool saveEnabled = false;
    bool buttonEnabled = false;
    bool notice = false;
    QString title;
    std::unique_ptr<FollowPoint> follow;
};

// One read of the file, on a thread of its own where one is to be had. The read only fills
// `loaded` or `growth`; everything the window shows changes on the user-interface thread once
// it has ended.
struct TForm1::Load {
    std::unique_ptr<Shown> before;  // while the rows of a newly chosen file are not in yet
    LoadKind kind;
    Origin origin;
    bool checkAll = false;
    bool followAgain = false;  // the file changed again while this growth was read
    unsigned serial;
    LoadControl control;
    Loaded loaded;
    Growth growth;
    std::optional<WaitCursor> cursor;  // for what the user asked for, not for following
    std::optional<LineEnds> lineEnds;
    QElapsedTimer started;
    HelperThread worker;

    ~Load()
    {
        control.cancel.store(true);
        worker.join();
    }
};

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
    legutobbi = ui->legutobbi;
    nezet = ui->nezet;
    nagyitas = ui->nagyitas;
    kicsinyites = ui->kicsinyites;
    alapMeret = ui->alapMeret;
    allapotsor = ui->allapotsor;
    karakterkeszlet = ui->karakterkeszlet;
    kodAuto = ui->kodAuto;
    kodWin1250 = ui->kodWin1250;
    kodUtf8 = ui->kodUtf8;
    // Ctrl+= is where Ctrl+plus is on keyboards that need Shift for "+".
    nagyitas->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    exportalas = ui->exportalas;
    szerkesztes_menu = ui->szerkesztes_menu;
    masolas = ui->masolas;
    mindKijelol = ui->mindKijelol;
    kereses = ui->kereses;
    kovetkezo = ui->kovetkezo;
    elozo = ui->elozo;
    ugrasSorra = ui->ugrasSorra;

    // A screen reader names the box by this and says by its description which view it shows.
    Memo1->setAccessibleName(QStringLiteral("Szöveg"));
    describeView();

    applyFonts();
    addMenuKeys(MainMenu1, Memo1);
    // The check box sizes itself to its caption: the designed 159 x 13 fitted the designer's
    // font, and with a larger one the caption would be cut off.
    autoForma->resize(autoForma->sizeHint().expandedTo(autoForma->size()));
    // The designed sizes are the client area below the menu bar, so the window grows by the bar.
    move(346, 252);
    resize(679, 502 + MainMenu1->sizeHint().height() + statusBar()->sizeHint().height());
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
    checkAllTimer_ = new QTimer(this);
    checkAllTimer_->setSingleShot(true);
    connect(checkAllTimer_, &QTimer::timeout, this, trapped(this, &TForm1::checkAllShown));
    setAcceptDrops(true);
    findBar_ = new FindBar(Memo1, [this] { return formazoGomb->text() == kReloadCaption; }, centralWidget());
    findBar_->setFont(ownFont(QApplication::font(findBar_)));

    // Under the box, over nothing the designed layout places: the progress of a long load and
    // the line that tells that the followed file cannot be read now.
    progressBox_ = new QWidget(centralWidget());
    progressBox_->setObjectName(QStringLiteral("loadProgress"));
    auto* progressLayout = new QHBoxLayout(progressBox_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressBar_ = new QProgressBar(progressBox_);
    progressBar_->setRange(0, 1000);
    progressBar_->setTextVisible(false);
    stopButton_ = new QPushButton(QStringLiteral("Mégse"), progressBox_);
    stopButton_->setFont(ownFont(QApplication::font(stopButton_)));
    progressLayout->addWidget(progressBar_, 1);
    progressLayout->addWidget(stopButton_);
    progressBox_->hide();
    notice_ = new QLabel(centralWidget());
    notice_->setObjectName(QStringLiteral("unreadableNotice"));
    notice_->setTextFormat(Qt::PlainText);
    notice_->setFont(ownFont(QApplication::font(notice_)));
    notice_->hide();

    // The status bar: where the caret is in the source file and how the file was read.
    for (const char* name : {"statusPosition", "statusEncoding", "statusLineEnds", "statusView", "statusFollow"}) {
        auto* field = new QLabel(statusBar());
        field->setObjectName(QLatin1String(name));
        field->setTextFormat(Qt::PlainText);
        field->setFont(ownFont(QApplication::font(field)));
        statusBar()->addWidget(field, name == std::string_view("statusPosition") ? 1 : 0);
    }
    statusBar()->setFont(ownFont(QApplication::font(statusBar())));
    auto* encodingGroup = new QActionGroup(this);
    for (QAction* item : {kodAuto, kodWin1250, kodUtf8})
        encodingGroup->addAction(item);
    auto* progressTimer = new QTimer(this);
    progressTimer->setInterval(50);
    connect(progressTimer, &QTimer::timeout, this, [this] {
        if (!load_) {
            progressBox_->hide();
            return;
        }
        // A short load never shows a bar that flickers.
        if (load_->started.elapsed() < 300)
            return;
        const std::uint64_t total = std::max<std::uint64_t>(1, load_->control.total.load());
        progressBar_->setValue(static_cast<int>(std::min<std::uint64_t>(1000, load_->control.done.load() * 1000 / total)));
        if (!progressBox_->isVisible()) {
            placeUnderBox(progressBox_);
            progressBox_->show();
            progressBox_->raise();
        }
    });
    progressTimer->start();
    connect(stopButton_, &QPushButton::clicked, this, trapped(this, &TForm1::cancelLoading));

    connect(megnyitas, &QAction::triggered, this, trapped(this, &TForm1::megnyitasClick));
    connect(ment, &QAction::triggered, this, trapped(this, &TForm1::mentClick));
    connect(kilep, &QAction::triggered, this, trapped(this, &TForm1::kilepClick));
    connect(pdfMentes, &QAction::triggered, this, trapped(this, &TForm1::pdfMentesClick));
    connect(nyomtatas, &QAction::triggered, this, trapped(this, &TForm1::nyomtatasClick));
    // Whatever enables Save enables these with it.
    connect(ment, &QAction::enabledChanged, pdfMentes, &QAction::setEnabled);
    connect(ment, &QAction::enabledChanged, nyomtatas, &QAction::setEnabled);
    connect(ment, &QAction::enabledChanged, exportalas, &QAction::setEnabled);
    connect(ment, &QAction::enabledChanged, ugrasSorra, &QAction::setEnabled);
    ugrasSorra->setEnabled(ment->isEnabled());
    connect(ugrasSorra, &QAction::triggered, this, trapped(this, &TForm1::ugrasSorraClick));
    connect(exportalas, &QAction::triggered, this, szf::trapped(this, &TForm1::exportalasClick));
    exportalas->setEnabled(ment->isEnabled());
    pdfMentes->setEnabled(ment->isEnabled());
    nyomtatas->setEnabled(ment->isEnabled());
    connect(nagyitas, &QAction::triggered, this, [this] { trap([this] { Memo1->zoomIn(); }); });
    connect(kicsinyites, &QAction::triggered, this, [this] { trap([this] { Memo1->zoomOut(); }); });
    connect(alapMeret, &QAction::triggered, this, [this] { trap([this] { Memo1->resetZoom(); }); });
    connect(legutobbi, &QMenu::aboutToShow, this, trapped(this, &TForm1::fillRecentMenu));
    connect(kezikonyv, &QAction::triggered, this, trapped(this, &TForm1::kezikonyvClick));
    connect(nevjegy, &QAction::triggered, this, trapped(this, &TForm1::nevjegyClick));
    connect(autoForma, &QCheckBox::stateChanged, this, trapped(this, &TForm1::autoFormaChange));
    connect(formazoGomb, &QPushButton::clicked, this, trapped(this, &TForm1::formazoGombClick));
    connect(Memo1, &Memo::changed, this, trapped(this, &TForm1::Memo1Change));
    connect(frissites, &QAction::triggered, this, trapped(this, &TForm1::reloadView));
    connect(masolas, &QAction::triggered, this, [this] { trap([this] { Memo1->copy(); }); });
    Memo1->setMarkupSource([this] { return currentFileName(); });
    connect(mindKijelol, &QAction::triggered, this, [this] { trap([this] { Memo1->selectAll(); }); });
    connect(kereses, &QAction::triggered, this, [this] { trap([this] { findBar_->open(); }); });
    connect(kovetkezo, &QAction::triggered, this, [this] { trap([this] { findBar_->findNext(); }); });
    connect(elozo, &QAction::triggered, this, [this] { trap([this] { findBar_->findPrevious(); }); });
    connect(follower_, &FileFollower::changed, this, trapped(this, &TForm1::followerChanged));
    connect(allapotsor, &QAction::triggered, this, trapped(this, &TForm1::allapotsorClick));
    connect(kodAuto, &QAction::triggered, this, [this] { trap([this] { karakterkeszletClick(std::nullopt); }); });
    connect(kodWin1250, &QAction::triggered, this,
            [this] { trap([this] { karakterkeszletClick(Encoding::Windows1250); }); });
    connect(kodUtf8, &QAction::triggered, this, [this] { trap([this] { karakterkeszletClick(Encoding::Utf8); }); });
    connect(Memo1, &Memo::cursorPositionChanged, this, trapped(this, &TForm1::updateCaretStatus));
    updateStatus();
    FormCreate();
}

TForm1::~TForm1()
{
    // Stops and joins a load under way before the box it would fill goes.
    load_.reset();
    letGo_.join();
}

void TForm1::letGo(TextRows rows)
{
    // Held by the thread's body alone, so the last owner, and the freeing, is on that thread;
    // where no thread is to be had, the body goes, and the rows with it, before start returns.
    static_cast<void>(letGo_.start([gone = std::make_shared<TextRows>(std::move(rows))]() mutable { gone.reset(); }));
}

void TForm1::placeUnderBox(QWidget* widget)
{
    const QRect box = Memo1->geometry();
    const int height = std::max(widget->sizeHint().height(), 16);
    widget->setGeometry(box.left(), box.bottom() + 4, box.width(), height);
}

QList<QAction*> TForm1::sharedShortcuts() const
{
    return {megnyitas, ment, nyomtatas, kilep, kezikonyv, frissites, nagyitas, kicsinyites, alapMeret};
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
    fixed.setPixelSize(Memo::kDefaultPixels);
    fixed = fixedPitchFont(fixed);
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

void TForm1::Memo1Change()
{
    if (!Memo1->text().empty())
        ment->setEnabled(true);
    describeView();
    if (rowsGrowing_)
        sourceColumns_.grew();
    else
        sourceColumns_.reset(Memo1->paired() ? currentFileName() : std::string());
    updateStatus();
}

QLabel* TForm1::statusField(const char* name) const
{
    return statusBar()->findChild<QLabel*>(QLatin1String(name));
}

void TForm1::updateCaretStatus()
{
    QLabel* position = statusField("statusPosition");
    if (Memo1->lines().count() == 0) {
        position->clear();
        return;
    }
    // A formatted line is its text row and its underline row: both stand for the one line, whose
    // column is told in the source's characters where the file still holds it.
    const Memo::Position caret = Memo1->cursorPosition();
    std::size_t line = caret.row;
    std::size_t column = caret.column;
    if (Memo1->paired()) {
        line /= 2;
        const TextRows& rows = Memo1->lines();
        column = sourceColumns_.column(line, rows.row(2 * line), rows.encoding(), caret.column).value_or(column);
    }
    const QString text = QStringLiteral("Sor: %1, oszlop: %2").arg(line + 1).arg(column + 1);
    if (position->text() != text)
        position->setText(text);
}

void TForm1::updateStatus()
{
    const bool shown = Memo1->lines().count() > 0 || !OpenDialog1->fileName().isEmpty();
    statusField("statusEncoding")->setText(shown ? encodingName(Memo1->lines().encoding()) : QString());
    statusField("statusLineEnds")->setText(shown && lineEnds_ ? lineEndsName(*lineEnds_) : QString());
    statusField("statusView")->setText(!shown ? QString()
                                       : Memo1->paired() ? QStringLiteral("formázott")
                                                         : QStringLiteral("formázás nélkül"));
    QString follow;
    if (!follower_->path().isEmpty())
        follow = notice_->isVisible() ? QStringLiteral("követés: a fájl most nem olvasható") : QStringLiteral("követve");
    statusField("statusFollow")->setText(follow);
    updateCaretStatus();
}

void TForm1::allapotsorClick()
{
    statusBar()->setVisible(allapotsor->isChecked());
}

std::optional<Encoding> TForm1::chosenEncoding() const
{
    const auto it = encodings_.constFind(OpenDialog1->fileName());
    if (it == encodings_.constEnd())
        return std::nullopt;
    return *it;
}

void TForm1::checkEncodingItem()
{
    const std::optional<Encoding> chosen = chosenEncoding();
    (!chosen ? kodAuto : *chosen == Encoding::Utf8 ? kodUtf8 : kodWin1250)->setChecked(true);
}

void TForm1::karakterkeszletClick(std::optional<Encoding> chosen)
{
    const QString file = OpenDialog1->fileName();
    if (!file.isEmpty()) {
        if (chosen)
            encodings_.insert(file, *chosen);
        else
            encodings_.remove(file);
    }
    checkEncodingItem();
    if (settings_)
        saveSettings();
    reloadView();
}

void TForm1::describeView()
{
    const QString view = Memo1->paired() ? QStringLiteral("formázott") : QStringLiteral("formázás nélkül");
    if (Memo1->accessibleDescription() != view)
        Memo1->setAccessibleDescription(view);
}

bool TForm1::isLoading() const
{
    return load_ != nullptr;
}

void TForm1::startLoad(LoadKind kind, Origin origin, bool checkAll)
{
    // A new read makes the one under way pointless: it is stopped and its result dropped. What
    // the box shows is still what was there before a file chosen for it.
    std::unique_ptr<Shown> before = load_ ? std::move(load_->before) : nullptr;
    load_.reset();
    auto load = std::make_unique<Load>();
    load->before = std::move(before);
    load->kind = kind;
    load->origin = origin;
    load->checkAll = checkAll;
    load->serial = ++loadSerial_;
    if (origin != Origin::Follow)
        load->cursor.emplace();
    load->started.start();
    const std::string name = currentFileName();
    // A file that takes long to read is taller than the box: counted as it will be shown.
    const auto columns = static_cast<std::size_t>(Memo1->columnsBesideScrollBar());
    std::optional<FollowPoint> from;
    if (kind == LoadKind::Growth && follow_)
        from = *follow_;
    const std::optional<Encoding> encoding = chosenEncoding();
    Load* raw = load.get();
    const unsigned serial = raw->serial;
    QPointer<TForm1> self(this);
    // Nothing may leave the load: each loader hands its failure back in its result.
    const auto read = [raw, name, columns, from, encoding, checkAll] {
        if (raw->kind == LoadKind::Formatted)
            raw->loaded = loadFormattedIn(name, columns, raw->control, encoding);
        else if (raw->kind == LoadKind::Plain)
            raw->loaded = loadPlainIn(name, columns, raw->control, encoding);
        else
            raw->growth = formatGrowth(name, from ? *from : FollowPoint {}, raw->control, checkAll);
        // Told by the bytes on disk: the rows have every line end made CR LF.
        if (raw->kind != LoadKind::Growth)
            raw->lineEnds = readLineEnds(name);
    };
    // Queued however the load ran, so its end is shown the one way; dropped unread if the
    // window or this load is gone by the time it arrives.
    const auto announce = [self, serial] {
        QMetaObject::invokeMethod(qApp, [self, serial] {
            if (self)
                trap([&] { self->loadEnded(serial); });
        }, Qt::QueuedConnection);
    };
    const bool started = raw->worker.start([read, announce] {
        // The load and the formatter's threads it starts, which inherit this, give way to the
        // window's thread on a busy machine: input is answered before the rows come.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5);
        read();
        announce();
    });
    if (!started) {
        // No thread to be had: the window reads the file itself, at its own priority.
        read();
        announce();
    }
    load_ = std::move(load);
}

void TForm1::finishLoading()
{
    // As when the load's end arrives by itself: a failure goes to the report, never further.
    if (load_)
        trap([this, serial = load_->serial] { loadEnded(serial); });
}

void TForm1::cancelLoading()
{
    if (!load_)
        return;
    std::unique_ptr<Shown> before = std::move(load_->before);
    load_.reset();
    progressBox_->hide();
    if (before)
        restoreShown(*before);
}

void TForm1::restoreShown(Shown& shown)
{
    // The file name follows what the box shows, not what was chosen last.
    OpenDialog1->choose(shown.name);
    follower_->follow(shown.name);
    follow_ = std::move(shown.follow);
    ment->setEnabled(shown.saveEnabled);
    formazoGomb->setEnabled(shown.buttonEnabled);
    formazoGomb->setText(shown.caption);
    notice_->setVisible(shown.notice);
    setWindowTitle(shown.title);
    checkEncodingItem();
    updateStatus();
}

void TForm1::loadEnded(unsigned serial)
{
    if (!load_ || load_->serial != serial)
        return;
    std::unique_ptr<Load> load = std::move(load_);
    load->worker.join();
    progressBox_->hide();
    try {
        showLoaded(*load);
    } catch (...) {
        updateStatus();
        throw;
    }
    updateStatus();
}

void TForm1::showLoaded(Load& load)
{
    if (load.kind == LoadKind::Growth) {
        Growth& g = load.growth;
        if (g.cancelled)
            return;
        if (g.kind == Growth::Kind::Whole || !follow_ || Memo1->lines().count() != follow_->rows) {
            const bool plain = follow_ ? follow_->plain : formazoGomb->text() == kFormatCaption;
            follow_.reset();
            startLoad(plain ? LoadKind::Plain : LoadKind::Formatted, Origin::Follow);
            return;
        }
        notice_->hide();
        if (g.kind == Growth::Kind::Append) {
            // A followed file is mostly read at its end: its line starts are not sought again.
            const QScopedValueRollback growing(rowsGrowing_, true);
            Memo1->appendRows(g.keepRows, g.rows, g.encoding);
        }
        *follow_ = std::move(g.follow);
        if (load.checkAll)
            shownWhole(load.started.elapsed());
        else if (!checkAllTimer_->isActive())
            checkAllTimer_->start(static_cast<int>(std::max<qint64>(checkGapMs_ - checkedAll_.elapsed(), 0)));
        if (load.followAgain)
            followerChanged();
        return;
    }
    Loaded& r = load.loaded;
    if (r.cancelled)
        return;
    const bool formatted = load.kind == LoadKind::Formatted;
    if (r.failure) {
        if (load.origin == Origin::Follow) {
            // Following never asks anything: the box stays, and a line says why it is not new.
            notice_->setText(QStringLiteral("A(z) „%1” fájl most nem olvasható.")
                                 .arg(QFileInfo(OpenDialog1->fileName()).fileName()));
            placeUnderBox(notice_);
            notice_->show();
            return;
        }
        follow_.reset();
        lineEnds_.reset();
        // As the box always showed a failure: the whole rows formatted before it, or, for a
        // file just chosen, nothing.
        if (formatted)
            letGo(Memo1->setRows(std::move(r.rows), true));
        else if (load.origin == Origin::Open)
            Memo1->clearText();
        // The title names the file as soon as any of it is in the box.
        if (load.origin == Origin::Open)
            setWindowTitle(titleFor(Memo1->text().empty() ? QString() : OpenDialog1->fileName()));
        std::rethrow_exception(r.failure);
    }
    notice_->hide();
    lineEnds_ = load.lineEnds;
    const std::size_t top = Memo1->topRow();
    QScrollBar* bar = Memo1->verticalScrollBar();
    const bool atEnd = bar->maximum() > 0 && bar->value() >= bar->maximum();
    letGo(Memo1->setRows(std::move(r.rows), formatted));
    setWindowTitle(titleFor(OpenDialog1->fileName()));
    if (r.follow.known)
        follow_ = std::make_unique<FollowPoint>(std::move(r.follow));
    else
        follow_.reset();
    // Every byte shown was just read; how long reading them all takes is known from the last check.
    checkedAll_.start();
    checkAllTimer_->stop();
    if (load.origin == Origin::Switch)
        formazoGomb->setText(formatted ? kReloadCaption : kFormatCaption);
    // Following shows new rows as tail -f does when the end was in view.
    if (load.origin == Origin::Follow && atEnd)
        bar->setValue(bar->maximum());
    else if (load.origin == Origin::Reload || load.origin == Origin::Follow)
        Memo1->scrollToRow(top);
}

void TForm1::megnyitasClick()
{
    const QString shown = OpenDialog1->fileName();
    // A cancelled dialog keeps the file that is shown the current one.
    if (!OpenDialog1->execute())
        return;
    showChosenFile(shown);
}

void TForm1::openFile(const QString& path)
{
    // As the open dialog never takes a folder for a file: refused, and the window stays as it was.
    if (isFolder(path))
        throw EFOpenError(bytesFromName(path));
    const QString shown = OpenDialog1->fileName();
    OpenDialog1->choose(path);
    showChosenFile(shown);
}

QString TForm1::titleFor(const QString& file)
{
    const QString program = QStringLiteral("Szövegformázó alkalmazás");
    if (file.isEmpty())
        return program;
    return QFileInfo(file).fileName() + QStringLiteral(" – ") + program;
}

void TForm1::showChosenFile(const QString& shownName)
{
    // A file chosen while another chosen one is still loading replaces that one, not what the
    // box shows.
    std::unique_ptr<Shown> before = load_ ? std::move(load_->before) : nullptr;
    if (!before) {
        before = std::make_unique<Shown>();
        before->name = shownName;
        before->caption = formazoGomb->text();
        before->saveEnabled = ment->isEnabled();
        before->buttonEnabled = formazoGomb->isEnabled();
        before->notice = notice_->isVisible();
        before->title = windowTitle();
        before->follow = std::move(follow_);
    }
    tellLeftBackups(OpenDialog1->fileName());
    if (RecentFiles::isFile(OpenDialog1->fileName()))
        recent_.add(OpenDialog1->fileName());
    if (settings_)
        saveSettings();
    follower_->follow(OpenDialog1->fileName());
    follow_.reset();
    notice_->hide();
    checkEncodingItem();
    ment->setEnabled(true);
    formazoGomb->setEnabled(true);
    const bool formatted = autoForma->isChecked();
    formazoGomb->setText(formatted ? kReloadCaption : kFormatCaption);
    startLoad(formatted ? LoadKind::Formatted : LoadKind::Plain, Origin::Open);
    load_->before = std::move(before);
}

void TForm1::tellLeftBackups(const QString& file)
{
    // Where a killed save left the only copy of the file's old bytes, the user may want them back.
    QStringList untold;
    for (const std::string& backup : leftBackups(bytesFromName(file)))
        if (toldBackups_.insert(backup).second)
            untold << QStringLiteral("„%1”").arg(nameFromBytes(backup));
    if (untold.isEmpty())
        return;
    const QString text = QStringLiteral("Egy megszakadt mentés a(z) „%1” fájl korábbi tartalmát itt hagyta:\n%2")
                             .arg(file, untold.join(u'\n'));
    QMessageBox box(QMessageBox::Information, applicationTitle(), text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void TForm1::formazoGombClick()
{
    // The caption changes only once the file was read again; a click while a switch is on its
    // way goes back from the view that switch brings.
    const bool formattedShown = load_ && load_->origin == Origin::Switch ? load_->kind == LoadKind::Formatted
                                                                       : formazoGomb->text() == kReloadCaption;
    if (formattedShown)
        startLoad(LoadKind::Plain, Origin::Switch);
    else
        formaBeolvas();
}

void TForm1::formaBeolvas()
{
    startLoad(LoadKind::Formatted, Origin::Switch);
}

void TForm1::FormCreate() {}

void TForm1::autoFormaChange() {}

void TForm1::reloadView()
{
    if (!formazoGomb->isEnabled())
        return;
    follower_->markShown();
    // During a switch, the view it brings is the one read again.
    if (load_ && load_->origin == Origin::Switch) {
        startLoad(load_->kind, Origin::Switch);
        return;
    }
    startLoad(formazoGomb->text() == kFormatCaption ? LoadKind::Plain : LoadKind::Formatted, Origin::Reload);
}

void TForm1::followerChanged()
{
    if (!formazoGomb->isEnabled())
        return;
    follower_->markShown();
    // A user's own read goes first; its rows are the newest anyway.
    if (load_ && load_->origin != Origin::Follow)
        return;
    // A growth under way goes on from what it has read: stopped and begun again at every
    // change, a log that grows faster than it is read would never be shown.
    if (load_ && load_->kind == LoadKind::Growth) {
        load_->followAgain = true;
        return;
    }
    const bool formatted = formazoGomb->text() == kReloadCaption;
    // Only a follow point of the view shown tells where its rows go on.
    const bool grows = follow_ && follow_->plain != formatted;
    const bool checkAll = grows && checkedAll_.isValid() && checkedAll_.elapsed() >= checkGapMs_;
    if (checkAll)
        checkAllTimer_->stop();
    startLoad(grows ? LoadKind::Growth : formatted ? LoadKind::Formatted : LoadKind::Plain, Origin::Follow,
              checkAll);
}

void TForm1::checkAllShown()
{
    if (!follow_ || !formazoGomb->isEnabled())
        return;
    // Whatever is being read brings rows at least as new; a growth on its way is checked after.
    if (load_) {
        if (load_->origin == Origin::Follow && !load_->checkAll)
            checkAllTimer_->start(FileFollower::kDialogPollMs);
        return;
    }
    startLoad(LoadKind::Growth, Origin::Follow, true);
}

void TForm1::shownWhole(qint64 tookMs)
{
    // Reading a file costs the same again every time: a large log is read whole seldom enough
    // that following it stays cheap, a small file soon after every change.
    constexpr qint64 kShortestGapMs = 1000;
    constexpr qint64 kCostShare = 50;
    checkedAll_.start();
    checkGapMs_ = std::max(kShortestGapMs, tookMs * kCostShare);
    checkAllTimer_->stop();
}

void TForm1::useSettings(Settings* settings)
{
    settings_ = settings;
    if (!settings_)
        return;
    const QByteArray geometry = settings_->windowGeometry();
    if (!geometry.isEmpty() && restoreGeometry(geometry))
        keepOnScreen(this);
    autoForma->setChecked(settings_->autoFormat(autoForma->isChecked()));
    Memo1->setZoomPixels(settings_->zoom(Memo::kDefaultPixels, Memo::kMinPixels, Memo::kMaxPixels));
    const QString openFolder = settings_->folder(OpenDialog1->objectName());
    if (!openFolder.isEmpty() && QFileInfo(openFolder).isDir())
        OpenDialog1->setDirectory(openFolder);
    saveFolder_ = settings_->folder(QStringLiteral("SaveDialog1"));
    pdfFolder_ = settings_->folder(QStringLiteral("PdfDialog1"));
    exportFolder_ = settings_->folder(QStringLiteral("ExportDialog1"));
    recent_ = RecentFiles(settings_->recentFiles());
    const QStringList files = settings_->recentFiles();
    const QStringList kept = settings_->recentEncodings();
    encodings_.clear();
    for (qsizetype i = 0; i < kept.size(); ++i)
        if (const std::optional<Encoding> e = encodingOfKey(kept[i]))
            encodings_.insert(files[i], *e);
    checkEncodingItem();
    allapotsor->setChecked(settings_->statusBarShown(allapotsor->isChecked()));
    statusBar()->setVisible(allapotsor->isChecked());
}

void TForm1::saveSettings()
{
    if (!settings_)
        return;
    settings_->setWindowGeometry(saveGeometry());
    settings_->setAutoFormat(autoForma->isChecked());
    settings_->setZoom(Memo1->zoomPixels());
    settings_->setFolder(OpenDialog1->objectName(), OpenDialog1->directory().absolutePath());
    settings_->setFolder(QStringLiteral("SaveDialog1"), saveFolder_);
    settings_->setFolder(QStringLiteral("PdfDialog1"), pdfFolder_);
    settings_->setFolder(QStringLiteral("ExportDialog1"), exportFolder_);
    settings_->setRecentFiles(recent_.files());
    // Only the recent files keep their character set: one that left the list goes by its bytes again.
    QStringList kept;
    for (const QString& file : recent_.files()) {
        const auto it = encodings_.constFind(file);
        kept << encodingKey(it == encodings_.constEnd() ? std::nullopt : std::optional<Encoding>(*it));
    }
    settings_->setRecentEncodings(kept);
    settings_->setStatusBarShown(allapotsor->isChecked());
    settings_->save();
}

void TForm1::fillRecentMenu()
{
    legutobbi->clear();
    bool missing = false;
    legutobbi->setToolTipsVisible(true);
    for (int index = 0; index < recent_.files().size(); ++index) {
        const QString file = recent_.files().at(index);
        QAction* item = legutobbi->addAction(RecentFiles::menuLabel(index, file));
        item->setToolTip(file);  // whole, where the caption is shortened
        const bool exists = RecentFiles::isFile(file);
        item->setEnabled(exists);
        missing = missing || !exists;
        connect(item, &QAction::triggered, this, [this, file] { trap([this, file] { openFile(file); }); });
    }
    if (recent_.files().isEmpty()) {
        legutobbi->addAction(QStringLiteral("(üres)"))->setEnabled(false);
        return;
    }
    legutobbi->addSeparator();
    QAction* prune = legutobbi->addAction(QStringLiteral("Hiányzó fájlok eltávolítása"));
    prune->setEnabled(missing);
    connect(prune, &QAction::triggered, this, [this] {
        trap([this] {
            recent_.removeMissing();
            saveSettings();
        });
    });
    QAction* clearAll = legutobbi->addAction(QStringLiteral("Lista törlése"));
    connect(clearAll, &QAction::triggered, this, [this] {
        trap([this] {
            recent_ = RecentFiles();
            saveSettings();
        });
    });
}

void TForm1::closeEvent(QCloseEvent* event)
{
    trap([this] { saveSettings(); });
    QMainWindow::closeEvent(event);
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
    const QString shown = OpenDialog1->fileName();
    const SavedView view = formazoGomb->text() == kReloadCaption ? SavedView::Formatted : SavedView::Plain;
    QString folder = startFolder(saveFolder_, shown);
    QString offered = suggestedName(shown, view);
    QString name;
    // Nem goes back to the dialog for another name, as a file dialog's own question does.
    for (bool saved = false; !saved;) {
        if (!SaveDialog1->execute(folder, offered))
            return;
        saveFolder_ = chosenFolderOf(SaveDialog1->fileName(), shown);
        name = SaveDialog1->fileName();
        if (!name.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
            name += QStringLiteral(".txt");
        tellLeftBackups(name);
        // Saved only over the file the question named; where the name leads elsewhere by now, asked again.
        for (;;) {
            SaveTarget asked;
            if (!mayReplace(this, name, asked, shown, view == SavedView::Formatted))
                break;
            try {
                saveWholeText(bytesFromName(name), Memo1->text(), &asked.file);
                saved = true;
                break;
            } catch (const ESaveTargetChanged&) {
            }
        }
        folder = QFileInfo(SaveDialog1->fileName()).absolutePath();
        offered = QFileInfo(SaveDialog1->fileName()).fileName();
    }
    // The view is what was saved: no reload of the program's own output, and a later growth
    // of the file starts from the saved bytes.
    if (follower_->isFollowed(name)) {
        follower_->wroteItself(name);
        follow_.reset();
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
    const QString shown = OpenDialog1->fileName();
    QString folder = startFolder(pdfFolder_, shown);
    QString offered = suggestedName(shown, SavedView::Pdf);
    for (bool saved = false; !saved;) {
        if (!PdfDialog1->execute(folder, offered))
            return;
        pdfFolder_ = chosenFolderOf(PdfDialog1->fileName(), shown);
        QString name = PdfDialog1->fileName();
        if (!name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
            name += QStringLiteral(".pdf");
        tellLeftBackups(name);
        // As Mentés: written only over the file the question named.
        for (;;) {
            SaveTarget asked;
            if (!mayReplace(this, name, asked))
                break;
            try {
                PrintJob(this, shownDocument()).exportPdf(name, &asked.file);
                saved = true;
                break;
            } catch (const ESaveTargetChanged&) {
            }
        }
        folder = QFileInfo(PdfDialog1->fileName()).absolutePath();
        offered = QFileInfo(PdfDialog1->fileName()).fileName();
    }
}

void TForm1::exportalasClick()
{
    if (!ExportDialog1) {
        ExportDialog1 = new FileDialog(this, QStringLiteral("Exportálás"), QString(), QString(), QFileDialog::AcceptSave);
        ExportDialog1->setNameFilters(szf::exporting::nameFilters());
        ExportDialog1->setObjectName(QStringLiteral("ExportDialog1"));
    }
    auto format = szf::exporting::formatOfFilter(ExportDialog1->selectedNameFilter());
    const QString shownFile = OpenDialog1->fileName();
    // With nothing shown, where the last export went, else home: the working folder is wherever
    // the program happened to be started.
    const QString lastUsed = ExportDialog1->fileName().isEmpty() ? QDir::homePath() : QFileInfo(ExportDialog1->fileName()).absolutePath();
    QString folder = startFolder(exportFolder_, shownFile, lastUsed);
    QString offered = suggestedName(shownFile, format == szf::exporting::Format::Odt ? SavedView::Odt : SavedView::Html);
    for (bool saved = false; !saved;) {
        if (!ExportDialog1->execute(folder, offered))
            return;
        exportFolder_ = chosenFolderOf(ExportDialog1->fileName(), shownFile);
        format = szf::exporting::formatOfFilter(ExportDialog1->selectedNameFilter());
        const QString name = szf::exporting::withEnding(ExportDialog1->fileName(), format);
        tellLeftBackups(name);
        // As Mentés: written only over the file the question named.
        for (;;) {
            SaveTarget asked;
            if (!mayReplace(this, name, asked))
                break;
            const print::Document shown = shownDocument();
            PageProgress progress(this, QStringLiteral("Exportálás…"), QStringLiteral("sor"));
            try {
                // Made from the file's markup as it is on disk now, in the view shown.
                szf::exporting::exportFile(
                    format, bytesFromName(name), currentFileName(), !shown.paired, shown.title,
                    [&](std::size_t done, std::size_t lines) { return progress.update(done, lines); }, &asked.file);
                saved = true;
                break;
            } catch (const ESaveTargetChanged&) {
            }
        }
        folder = QFileInfo(ExportDialog1->fileName()).absolutePath();
        offered = QFileInfo(ExportDialog1->fileName()).fileName();
    }
}

std::size_t TForm1::sourceLineCount() const
{
    // A formatted line is two rows; a line left without its underline row still counts.
    const std::size_t rows = Memo1->lines().count();
    return Memo1->paired() ? (rows + 1) / 2 : rows;
}

void TForm1::goToLine(std::size_t line)
{
    if (line == 0 || line > sourceLineCount())
        return;
    const std::size_t row = Memo1->paired() ? 2 * (line - 1) : line - 1;
    Memo1->setSelection({row, 0}, {row, 0});
}

void TForm1::ugrasSorraClick()
{
    const std::size_t last = sourceLineCount();
    if (last == 0)
        return;
    const Memo::Position caret = Memo1->cursorPosition();
    const std::size_t current = std::min(last, (Memo1->paired() ? caret.row / 2 : caret.row) + 1);
    GotoLineDialog dialog(last, current, this);
    if (dialog.exec() == QDialog::Accepted)
        goToLine(dialog.line());
}

void TForm1::nyomtatasClick()
{
    PrintJob(this, shownDocument()).print(OpenDialog1->fileName());
}

}  // namespace szf
