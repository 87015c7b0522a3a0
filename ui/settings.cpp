/*
 * Keeps the program's state in one QSettings INI store. The constructor checks the file first and
 * empties the store when it is unusable, so the getters then find nothing kept and give their
 * defaults. Setters change the store; save() forces it to disk and tells whether that worked. File
 * and folder names pass through nameValue() and nameOf() on their way in and out.
 */
#include "ui/settings.h"

#include "ui/file_names.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cstdio>

namespace szf {

namespace {

const QString kGeometry = QStringLiteral("window/geometry");
const QString kAutoFormat = QStringLiteral("window/autoFormat");
const QString kZoom = QStringLiteral("window/zoom");
const QString kFolders = QStringLiteral("folders/");
const QString kRecent = QStringLiteral("recent/files");

// QSettings reads almost anything as settings of some sort: a file that is not even text (a
// NUL, or bytes that are not UTF-8) was not written by it.
bool looksLikeText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only the first mebibyte is examined, which bounds the work on a huge file.
    const QByteArray bytes = file.read(1 << 20);
    if (bytes.contains('\0'))
        return false;
    // The decoder keeps state, so a character cut in two at the end of the read counts as
    // unfinished, not as an error.
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)utf8.decode(bytes);
    return !utf8.hasError();
}

// Names are kept as their bytes: one that is not UTF-8 would not come back from the text.
QVariant nameValue(const QString& name)
{
    return QByteArray::fromStdString(bytesFromName(name));
}

QString nameOf(const QVariant& value)
{
    const QByteArray bytes = value.toByteArray();
    return nameFromBytes(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

}  // namespace

QString Settings::defaultPath()
{
    // The generic location has no application or organisation name appended, so the path does not
    // depend on what QApplication was told.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/szovegformazo/szovegformazo.conf");
}

Settings::Settings(const QString& path) : path_(path), store_(std::make_unique<QSettings>(path, QSettings::IniFormat))
{
    const QFileInfo file(path);
    // Tested before the content: looksLikeText() is also false for a file it cannot open, which
    // would then be called broken.
    if (file.exists() && (!file.isFile() || !file.isReadable()))
        tell("cannot be read");
    else if (store_->status() == QSettings::FormatError || (file.exists() && !looksLikeText(path)))
        tell("is broken");
    if (told_ || store_->status() != QSettings::NoError) {
        // Whatever it held counts for nothing; the defaults stand.
        store_->clear();
    }
}

Settings::~Settings() = default;

void Settings::tell(const char* what)
{
    // One line per object: the first reason is the one told, and a later failed save() only
    // returns false.
    if (told_)
        return;
    told_ = true;
    std::fprintf(stderr, "szovegformazo: the settings file %s %s; the defaults are used\n",
                 bytesFromName(QDir::toNativeSeparators(path_)).c_str(), what);
}

QByteArray Settings::windowGeometry() const
{
    return store_->value(kGeometry).toByteArray();
}

void Settings::setWindowGeometry(const QByteArray& geometry)
{
    store_->setValue(kGeometry, geometry);
}

bool Settings::autoFormat(bool fallback) const
{
    // Compared as text because an INI file gives back the string "true", while a value set in this
    // run is still a bool; toString() makes them alike. Anything else, or nothing, gives the
    // fallback.
    const QVariant value = store_->value(kAutoFormat);
    const QString text = value.toString();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return fallback;
}

void Settings::setAutoFormat(bool on)
{
    store_->setValue(kAutoFormat, on);
}

int Settings::zoom(int fallback, int low, int high) const
{
    bool ok = false;
    const int pixels = store_->value(kZoom).toInt(&ok);
    // Out of range is not clamped: with low 8, high 40 and fallback 12, a kept 200 gives 12, not
    // 40.
    return ok && pixels >= low && pixels <= high ? pixels : fallback;
}

void Settings::setZoom(int pixels)
{
    store_->setValue(kZoom, pixels);
}

QString Settings::folder(const QString& dialog) const
{
    return nameOf(store_->value(kFolders + dialog));
}

void Settings::setFolder(const QString& dialog, const QString& folder)
{
    // Empty means no folder of its own, so the key is dropped rather than kept blank.
    if (folder.isEmpty())
        store_->remove(kFolders + dialog);
    else
        store_->setValue(kFolders + dialog, nameValue(folder));
}

QStringList Settings::recentFiles() const
{
    QStringList files;
    for (const QVariant& file : store_->value(kRecent).toList())
        files << nameOf(file);
    return files;
}

void Settings::setRecentFiles(const QStringList& files)
{
    QVariantList kept;
    for (const QString& file : files)
        kept << nameValue(file);
    store_->setValue(kRecent, kept);
}

bool Settings::save()
{
    // The result is not looked at: a folder that could not be made shows as a failed sync() in the
    // status below.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    store_->sync();
    if (store_->status() == QSettings::NoError)
        return true;
    tell("cannot be written");
    return false;
}

}  // namespace szf
