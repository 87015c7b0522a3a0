/*
 * Turns the shown file's name into the name and the folder a file dialog starts with.
 * chosenFolderOf and startFolder work as a pair: an empty result of the first, handed back to the
 * second, makes the dialog follow the shown file.
 */
#include "ui/save_names.h"

#include <QDir>
#include <QFileInfo>

namespace szf {

namespace {

QString nameFor(const QString& base, SavedView view)
{
    switch (view) {
    case SavedView::Formatted:
        return base + QStringLiteral("-formazott.txt");
    case SavedView::Plain:
        return base + QStringLiteral("-sima.txt");
    case SavedView::Html:
        return base + QStringLiteral(".html");
    case SavedView::Odt:
        return base + QStringLiteral(".odt");
    case SavedView::Pdf:
        break;
    }
    return base + QStringLiteral(".pdf");
}

}  // namespace

QString suggestedName(const QString& shownFile, SavedView view)
{
    // The base name loses just the last suffix: "notes.v2.txt" saved as Pdf suggests
    // "notes.v2.pdf". A name such as ".txt" has no base, so nothing is suggested.
    const QFileInfo shown(shownFile);
    const QString base = shown.completeBaseName();
    if (base.isEmpty())
        return {};
    // A shown "a.html" exported as a page would be offered its own name.
    const QString name = nameFor(base, view);
    return name.compare(shown.fileName(), Qt::CaseInsensitive) == 0 ? QString() : name;
}

QString startFolder(const QString& chosenFolder, const QString& shownFile, const QString& nothingShown)
{
    if (!chosenFolder.isEmpty() && QFileInfo(chosenFolder).isDir())
        return chosenFolder;
    if (!shownFile.isEmpty())
        return QFileInfo(shownFile).absolutePath();
    if (!nothingShown.isEmpty() && QFileInfo(nothingShown).isDir())
        return nothingShown;
    return QDir::currentPath();
}


QString chosenFolderOf(const QString& confirmedFile, const QString& shownFile)
{
    const QString folder = QFileInfo(confirmedFile).absolutePath();
    // cleanPath evens out "..", "." and doubled slashes in the text of the paths; links are not
    // resolved.
    if (!shownFile.isEmpty() && QDir::cleanPath(folder) == QDir::cleanPath(QFileInfo(shownFile).absolutePath()))
        return {};
    return folder;
}

}  // namespace szf
