/*
 * Keeps a list of absolute paths without repeats, newest first and capped; the constructor gets
 * the same by sending kept paths through add().
 */
#include "ui/recent_files.h"

#include "ui/file_names.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace szf {

RecentFiles::RecentFiles(const QStringList& kept)
{
    // Backwards, since add() puts each path in front: kept /a, /b, /a goes in from the end and
    // comes out as /a, /b.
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
    // Compared as given, not made absolute as in add(), so pass a path as files() lists it.
    files_.removeAll(path);
}

bool RecentFiles::isFile(const QString& path)
{
    struct stat st {};
    return ::stat(bytesFromName(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool RecentFiles::removeMissing()
{
    const qsizetype before = files_.size();
    files_.removeIf([](const QString& file) { return !isFile(file); });
    return files_.size() != before;
}

}  // namespace szf
