#include "ui/recent_files.h"

#include <QFileInfo>

namespace szf {

RecentFiles::RecentFiles(const QStringList& kept)
{
    for (auto it = kept.crbegin(); it != kept.crend(); ++it)
        if (!it->isEmpty())
            add(*it);
}

void RecentFiles::add(const QString& path)
{
    const QString file = QFileInfo(path).absoluteFilePath();
    files_.removeAll(file);
    files_.prepend(file);
    while (files_.size() > kLimit)
        files_.removeLast();
}

void RecentFiles::remove(const QString& path)
{
    files_.removeAll(path);
}

bool RecentFiles::removeMissing()
{
    const qsizetype before = files_.size();
    files_.removeIf([](const QString& file) { return !QFileInfo(file).isFile(); });
    return files_.size() != before;
}

}  // namespace szf
