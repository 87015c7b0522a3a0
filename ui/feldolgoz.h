#pragma once
// The main window: opens a text file, shows it formatted or plain, switches between the two
// views and saves what the box shows. Its state lives in its controls: the current file is the
// open dialog's file name, the current view is the caption of the format button.

#include "platform/threads.h"
#include "ui/file_dialog.h"
#include "ui/recent_files.h"
#include "ui/status_fields.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <QString>
#include <memory>
#include <set>
#include <optional>
#include <string>

class QAction;
class QCheckBox;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QProgressBar;
class QMenu;
class QMenuBar;
class QPushButton;
class QTimer;
namespace szf { class Memo; }

namespace Ui {
class TForm1;
}

namespace szf {

class FileFollower;
class Settings;
class FindBar;
struct FollowPoint;
class TextRows;
namespace print {
struct Document;
}

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // Button captions; the caption shown is the view state.
    static const QString kFormatCaption;  // plain view shown (or nothing yet): the button formats
    static const QString kReloadCaption;  // formatted view shown: the button reloads it plain

    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QPushButton* formazoGomb = nullptr;
    QCheckBox* autoForma = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    szf::Memo* Memo1 = nullptr;
    QMenu* fajl_menu = nullptr;
    QAction* megnyitas = nullptr;
    QAction* kilep = nullptr;
    QMenu* MenuItem1 = nullptr;
    QAction* kezikonyv = nullptr;
    QAction* nevjegy = nullptr;
    FileDialog* OpenDialog1 = nullptr;
    QAction* ment = nullptr;
    FileDialog* SaveDialog1 = nullptr;
    QAction* frissites = nullptr;  // F5: read the file again in the view shown
    // File > Save as PDF and File > Print: available exactly when Save is.
    QAction* pdfMentes = nullptr;
    QAction* nyomtatas = nullptr;
    FileDialog* PdfDialog1 = nullptr;
    QMenu* legutobbi = nullptr;  // File > recent files
    QMenu* nezet = nullptr;      // the view's letter size
    QAction* nagyitas = nullptr;
    QAction* kicsinyites = nullptr;
    QAction* alapMeret = nullptr;
    QAction* allapotsor = nullptr;      // Nézet > Állapotsor: the status bar shown or hidden
    QMenu* karakterkeszlet = nullptr;   // Nézet > Karakterkészlet: the set the file is read in
    QAction* kodAuto = nullptr;
    QAction* kodWin1250 = nullptr;
    QAction* kodUtf8 = nullptr;
    // File > Export: the file's markup as a web page or an OpenDocument text; with Save too.
    QAction* exportalas = nullptr;
    FileDialog* ExportDialog1 = nullptr;
    // Szerkesztés: copy, select all, and finding in the box.
    QMenu* szerkesztes_menu = nullptr;
    QAction* masolas = nullptr;
    QAction* mindKijelol = nullptr;
    QAction* kereses = nullptr;
    QAction* kovetkezo = nullptr;
    QAction* elozo = nullptr;
    QAction* ugrasSorra = nullptr;  // Ctrl+G: to a line of the source file
    FindBar* findBar() const { return findBar_; }
    // The actions whose shortcuts work from the information window too.
    QList<QAction*> sharedShortcuts() const;

    // The designed handlers of window creation and of the check box: the check box is read
    // when a file is opened, so neither has anything to do.
    void FormCreate();
    void Memo1Change();
    void autoFormaChange();
    void formazoGombClick();
    void kezikonyvClick();
    void kilepClick();
    void megnyitasClick();
    void mentClick();
    void nevjegyClick();
    void pdfMentesClick();
    void nyomtatasClick();
    void exportalasClick();
    void ugrasSorraClick();
    void allapotsorClick();
    // One of Nézet > Karakterkészlet's items: the shown file read again in that set (none: the
    // set its bytes tell), kept for it with the recent files.
    void karakterkeszletClick(std::optional<Encoding> chosen);
    std::optional<Encoding> chosenEncoding() const;
    // The status bar's fields, by object name: statusPosition, statusEncoding, statusLineEnds,
    // statusView, statusFollow.
    QLabel* statusField(const char* name) const;

    // Lines of the source file the box shows, and bringing the caret to the start of one's
    // text row (from 1), in view.
    std::size_t sourceLineCount() const;
    void goToLine(std::size_t line);

    // The formatter: fills Memo1 with the formatted rows of the current file, read on a thread
    // of its own; the rows shown stay until the new ones are in.
    void formaBeolvas();

    // Text of the about box.
    static QString aboutText();
    // The window's title with this file shown (none: the program's name alone).
    static QString titleFor(const QString& file);

    // Takes what was remembered (the window's size and place, the check box, the zoom, the
    // dialogs' folders, the recent files) and from now on remembers into these settings,
    // which must outlive the window.
    void useSettings(Settings* settings);
    void saveSettings();
    const RecentFiles& recentFiles() const { return recent_; }
    // The recent files as the submenu lists them, missing ones greyed out.
    void fillRecentMenu();

    // Opens a file named from outside the open dialog (command line, drop) as if it had been
    // confirmed there.
    void openFile(const QString& path);
    // Reads the current file again in the view shown, keeping the top row in view where it
    // still exists; nothing before a file was opened.
    void reloadView();
    FileFollower* follower() const { return follower_; }

    // Whether a file is being read; waiting for that (and showing what came of it, a failure's
    // report too); stopping it, which leaves the box as it was.
    bool isLoading() const;
    void finishLoading();
    void cancelLoading();
    // Under the box: how far a long load has got with its Mégse, and the line that says the
    // followed file cannot be read now.
    QWidget* loadProgress() const { return progressBox_; }
    QLabel* unreadableNotice() const { return notice_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void showChosenFile(const QString& shownName);
    void tellLeftBackups(const QString& file);
    // The status bar's fields from what is shown now; the caret's alone.
    void updateStatus();
    void updateCaretStatus();
    void checkEncodingItem();
    // The box's accessible description: the view it shows.
    void describeView();
    void applyFonts();
    enum class LoadKind { Plain, Formatted, Growth };
    enum class Origin { Open, Switch, Reload, Follow };
    struct Load;
    struct Shown;
    void restoreShown(Shown& shown);
    void startLoad(LoadKind kind, Origin origin, bool checkAll = false);
    void loadEnded(unsigned serial);
    void showLoaded(Load& load);
    void followerChanged();
    void checkAllShown();
    void shownWhole(qint64 tookMs);
    void placeUnderBox(QWidget* widget);
    void letGo(TextRows rows);
    std::string currentFileName() const;
    // What the box shows, as pages: the file's name in the header, pairs in the formatted view.
    print::Document shownDocument() const;

    std::unique_ptr<Ui::TForm1> ui;
    FileFollower* follower_ = nullptr;
    Settings* settings_ = nullptr;
    RecentFiles recent_;
    // Folders the user chose in the Save, the PDF and the export dialog away from the shown file's.
    QString saveFolder_;
    QString pdfFolder_;
    QString exportFolder_;
    FindBar* findBar_ = nullptr;
    std::unique_ptr<Load> load_;
    // Frees rows no longer shown: giving back a large file's pages takes long enough to be felt.
    HelperThread letGo_;
    unsigned loadSerial_ = 0;
    // Where a growing file's rows go on; unknown unless the formatted view shows a whole file.
    std::unique_ptr<FollowPoint> follow_;
    // A growth checks the start and the end of the bytes shown; all of them are read again at
    // most once in `checkGapMs_`, set so that it costs a small share of a core, and by this
    // timer once the gap has passed after a growth that was not checked whole.
    QTimer* checkAllTimer_ = nullptr;
    QElapsedTimer checkedAll_;
    qint64 checkGapMs_ = 0;
    QWidget* progressBox_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QLabel* notice_ = nullptr;
    // The backups of killed saves already named to the user, each told once a run.
    std::set<std::string> toldBackups_;
    // The line ends the shown file was read with, when they could be read.
    std::optional<LineEnds> lineEnds_;
    // Where the caret stands in the source line of the formatted rows shown.
    SourceColumns sourceColumns_;
    bool rowsGrowing_ = false;  // the box's change is rows appended as the file grew
    // The character sets chosen for files, by name; a file not named goes by its bytes.
    QHash<QString, Encoding> encodings_;
};

extern TForm1* Form1;

}  // namespace szf
