#pragma once
// Watches the file the main window shows and says when its content on disk has changed, also
// when an editor saved it by writing a temporary file and renaming it over the old one, or when
// the name is a link pointed to another file.
// A burst of changes gives one signal, and none comes while a modal dialog is up.

#include <QFileSystemWatcher>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>
#include <sys/types.h>

namespace szf {

class FileFollower : public QObject {
    Q_OBJECT
public:
    explicit FileFollower(QObject* parent = nullptr);

    // Starts following this file (absolute path); an empty name stops following.
    void follow(const QString& path);
    const QString& path() const { return path_; }

    // Takes what is on disk now as shown: call it just before the file is read, so that a change
    // made while it is read still gives a signal.
    void markShown();
    // The program itself wrote this file: when it is the one followed, what is on disk now is
    // what the box shows, and no change.
    void wroteItself(const QString& written);
    bool isFollowed(const QString& written) const;

    // Quiet time that ends a burst of changes, and the longest a steady stream of changes delays
    // the signal, in milliseconds.
    static constexpr int kSettleMs = 50;
    static constexpr int kLongestDelayMs = 200;
    // How often a change that waits for a dialog to close looks again.
    static constexpr int kDialogPollMs = 100;

signals:
    // The file exists and differs from what was last marked shown.
    void changed();

private:
    struct Stamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long long modified = 0;  // nanoseconds
        long long statusChanged = 0;
        bool operator==(const Stamp&) const = default;
    };
    static std::optional<Stamp> stampOf(const QString& path);

    void noticed();
    void settle();
    void rewatch();

    QString path_;
    QString folder_;
    QString watchedTarget_;  // what the watch on the file follows, through any link
    std::optional<Stamp> shown_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
    // Since the oldest change not yet signalled; invalid when none waits. Monotonic, so that a
    // clock set back or forward neither holds the signal back nor lets a burst through.
    QElapsedTimer firstNoticed_;
};

}  // namespace szf
