#pragma once
// What the program remembers between runs: the main window's size and place, the check box,
// the zoom, the status bar, each file dialog's folder and the recently opened files with the
// character set chosen for each. Kept in QSettings' INI
// form in szovegformazo/szovegformazo.conf under the desktop's settings folder (XDG_CONFIG_HOME,
// or ~/.config), read and written by our own code: only a regular file of at most 64 kB is
// read, never blocking; it is saved through the careful save, which replaces no device or FIFO,
// and a link is followed only to a file inside the settings folder. With neither
// XDG_CONFIG_HOME nor HOME set nothing is remembered and nothing written. A missing, broken or
// refused file gives the defaults and one unwritable never stops the program: either is told in
// a line on standard error.

#include "ui/settings_text.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace szf {

class Settings {
public:
    // Empty where there is no settings folder to be had.
    static QString defaultPath();

    explicit Settings(const QString& path = defaultPath());
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    const QString& path() const { return path_; }

    QByteArray windowGeometry() const;
    void setWindowGeometry(const QByteArray& geometry);
    bool autoFormat(bool fallback) const;
    void setAutoFormat(bool on);
    // Letters' size in pixels; `fallback` where none is kept or it is out of [low, high].
    int zoom(int fallback, int low, int high) const;
    void setZoom(int pixels);
    // The folder a dialog (by its object name) last started in, or empty.
    QString folder(const QString& dialog) const;
    void setFolder(const QString& dialog, const QString& folder);
    QStringList recentFiles() const;
    void setRecentFiles(const QStringList& files);
    // The character set chosen for each recent file, in the order of recentFiles(): "auto",
    // "windows-1250" or "utf-8"; a list of another length is none kept.
    QStringList recentEncodings() const;
    void setRecentEncodings(const QStringList& encodings);
    bool statusBarShown(bool fallback) const;
    void setStatusBarShown(bool shown);

    // Writes what was set; false (told on standard error, once) when it cannot be written.
    bool save();

private:
    void tell(const char* what);
    QVariant value(const QString& key) const { return values_.value(key); }
    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);

    QString path_;
    SettingsValues values_;
    bool told_ = false;
    bool changed_ = false;
};

}  // namespace szf
