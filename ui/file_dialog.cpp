#include "ui/file_dialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLineEdit>

namespace szf {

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
    return run(fileName_.isEmpty() ? QString() : QFileInfo(fileName_).fileName());
}

bool FileDialog::execute(const QString& folder, const QString& name)
{
    setDirectory(folder);
    return run(name);
}

bool FileDialog::run(const QString& name)
{
    const QString startFolder = directory().absolutePath();
    if (!name.isEmpty())
        selectFile(name);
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
    // No name at all: as before anything was chosen.
    if (path.isEmpty()) {
        fileName_.clear();
        return;
    }
    fileName_ = QFileInfo(path).absoluteFilePath();
    setDirectory(QFileInfo(fileName_).absolutePath());
}

}  // namespace szf
