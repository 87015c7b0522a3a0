#include "ui/save_names.h"

#include <QDir>
#include <QFileInfo>

namespace szf {

QString suggestedName(const QString& shownFile, SavedView view)
{
    const QString base = QFileInfo(shownFile).completeBaseName();
    if (base.isEmpty())
        return {};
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
    if (!shownFile.isEmpty() && QDir::cleanPath(folder) == QDir::cleanPath(QFileInfo(shownFile).absolutePath()))
        return {};
    return folder;
}

}  // namespace szf
