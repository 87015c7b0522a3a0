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

QString RecentFiles::menuLabel(int index, const QString& path)
{
    QString name = path;
    if (name.size() > kLabelChars) {
        const QChar ellipsis(0x2026);
        // The end holds the file's own name: it gets the larger share.
        qsizetype head = (kLabelChars - 1) / 3;
        qsizetype tail = kLabelChars - 1 - head;
        // Never half of a character outside the basic plane.
        if (name.at(head - 1).isHighSurrogate())
            --head;
        if (name.at(name.size() - tail).isLowSurrogate())
            --tail;
        name = name.left(head) + ellipsis + name.right(tail);
    }
    // "&" in a name is a letter of the name, not an access key.
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    const int number = index + 1;
    const QString numbered = number < 10 ? QStringLiteral("&%1").arg(number)
                                         : QStringLiteral("%1&%2").arg(number / 10).arg(number % 10);
    return numbered + QLatin1Char(' ') + name;
}

}  // namespace szf
