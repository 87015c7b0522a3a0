#include "ui/file_follower.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <algorithm>
#include <sys/stat.h>

namespace szf {

FileFollower::FileFollower(QObject* parent) : QObject(parent)
{
    settle_.setSingleShot(true);
    connect(&settle_, &QTimer::timeout, this, &FileFollower::settle);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &FileFollower::noticed);
    // A rename over the file, or the file coming back after it was removed, shows in its folder.
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &FileFollower::noticed);
}

std::optional<FileFollower::Stamp> FileFollower::stampOf(const QString& path)
{
    struct stat st {};
    // Whatever stands at the path counts, a folder or a FIFO too: the window then says that it
    // cannot read it, rather than showing old rows as if they were the file's.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return Stamp {st.st_dev, st.st_ino, st.st_size,
                  st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                  st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec};
}

void FileFollower::follow(const QString& path)
{
    if (!watcher_.files().isEmpty())
        watcher_.removePaths(watcher_.files());
    if (!watcher_.directories().isEmpty())
        watcher_.removePaths(watcher_.directories());
    settle_.stop();
    firstNoticed_.invalidate();
    path_ = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    folder_ = path_.isEmpty() ? QString() : QFileInfo(path_).absolutePath();
    watchedTarget_.clear();
    shown_ = stampOf(path_);
    rewatch();
}

void FileFollower::markShown() { shown_ = stampOf(path_); }

void FileFollower::wroteItself(const QString& written)
{
    if (path_.isEmpty())
        return;
    const QString canonical = QFileInfo(written).canonicalFilePath();
    if (!canonical.isEmpty() && canonical == QFileInfo(path_).canonicalFilePath())
        markShown();
}

bool FileFollower::isFollowed(const QString& written) const
{
    const QString canonical = QFileInfo(written).canonicalFilePath();
    return !path_.isEmpty() && !canonical.isEmpty() && canonical == QFileInfo(path_).canonicalFilePath();
}

void FileFollower::rewatch()
{
    if (path_.isEmpty())
        return;
    // Watches vanish with the file they watched; put them back whenever they can be. While
    // the folder is gone, the nearest one up the path that is there tells when it comes back.
    QString watched = folder_;
    while (!QFileInfo(watched).isDir()) {
        const QString up = QFileInfo(watched).absolutePath();
        if (up == watched)
            break;
        watched = up;
    }
    // A name that is a link shows the file it leads to: that file's folder tells when the file
    // is removed and made again (the link still names it meanwhile), and the watch on the file
    // goes with the link when the link is pointed elsewhere.
    const QFileInfo name(path_);
    const QString target = name.canonicalFilePath();
    QStringList wanted {watched};
    const QString targetFolder = !target.isEmpty() ? QFileInfo(target).absolutePath()
                                 : name.isSymLink() ? QFileInfo(name.symLinkTarget()).absolutePath()
                                                    : QString();
    if (!targetFolder.isEmpty() && targetFolder != watched)
        wanted.append(targetFolder);
    const QStringList folders = watcher_.directories();
    for (const QString& folder : folders)
        if (!wanted.contains(folder))
            watcher_.removePath(folder);
    for (const QString& folder : wanted)
        if (!watcher_.directories().contains(folder) && QFileInfo(folder).isDir())
            watcher_.addPath(folder);
    if (watcher_.files().contains(path_) && target != watchedTarget_)
        watcher_.removePath(path_);
    if (!watcher_.files().contains(path_) && QFileInfo(path_).isFile() && watcher_.addPath(path_))
        watchedTarget_ = target;
}

void FileFollower::noticed()
{
    if (path_.isEmpty())
        return;
    if (!firstNoticed_.isValid())
        firstNoticed_.start();
    const qint64 left = kLongestDelayMs - firstNoticed_.elapsed();
    settle_.start(static_cast<int>(std::clamp<qint64>(left, 0, kSettleMs)));
}

void FileFollower::settle()
{
    rewatch();
    if (QApplication::activeModalWidget()) {
        settle_.start(kDialogPollMs);
        return;
    }
    firstNoticed_.invalidate();
    const std::optional<Stamp> now = stampOf(path_);
    // A file that is gone leaves the view as it is; its return is a change again.
    if (!now || now == shown_)
        return;
    shown_ = now;
    emit changed();
}

}  // namespace szf
