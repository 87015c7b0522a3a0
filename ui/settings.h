#pragma once
// What the program remembers between runs: the main window's size and place, the check box,
// the zoom, each file dialog's folder and the recently opened files. Kept with QSettings in
// szovegformazo/szovegformazo.conf under the desktop's settings folder (~/.config, or
// XDG_CONFIG_HOME). A missing or broken file gives the defaults and one unwritable never
// stops the program: either is told in a line on standard error.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class QSettings;

namespace szf {

class Settings {
public:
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

    // Writes what was set; false (told on standard error, once) when it cannot be written.
    bool save();

private:
    void tell(const char* what);

    QString path_;
    std::unique_ptr<QSettings> store_;
    bool told_ = false;
};

}  // namespace szf
