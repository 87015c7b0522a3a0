/*
 * Holds the settings as a map of keys and values. The constructor fills the map from the file in
 * one go, the getters and setters work on the map alone, and save() writes it back whole when
 * something changed. A file that is missing or refused leaves the map empty, so the getters give
 * their fallbacks or empty results. Failures end in a line on standard error, not in an exception.
 */
#include "ui/settings.h"

#include "platform/exceptions.h"
#include "platform/whole_text.h"
#include "ui/file_names.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace szf {

namespace {

// The part before the slash becomes the section of the file: "window/zoom" is the line "zoom="
// under "[window]". A renamed key no longer finds the value kept under the old name.
const QString kGeometry = QStringLiteral("window/geometry");
const QString kAutoFormat = QStringLiteral("window/autoFormat");
const QString kZoom = QStringLiteral("window/zoom");
const QString kFolders = QStringLiteral("folders/");
const QString kRecent = QStringLiteral("recent/files");
const QString kRecentEncodings = QStringLiteral("recent/encodings");
const QString kStatusBar = QStringLiteral("window/statusBar");

// More than the program ever writes by far; a larger file is no settings file of ours.
constexpr std::size_t kLargest = 64 << 10;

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

// Whether a link at `name` leads into the settings folder: a link to anywhere else (a device,
// another user's file) is neither read nor written through.
bool linkStaysInside(const std::string& name)
{
    std::error_code e;
    // The folder is resolved as well as the target, so both sides are compared in their real form
    // even where the settings folder is itself reached through a link.
    const std::filesystem::path folder = std::filesystem::weakly_canonical(std::filesystem::path(name).parent_path(), e);
    if (e)
        return false;
    const std::filesystem::path target = std::filesystem::weakly_canonical(name, e);
    if (e)
        return false;
    // The closing slash keeps out neighbours that share the beginning of the name: "/a/conf2/x"
    // does not lie in "/a/conf/".
    const std::string f = folder.string() + "/";
    return target.string().starts_with(f);
}

// An unset variable and an empty one come out alike, as empty text.
std::string environmentBytes(const char* variable)
{
    const char* value = std::getenv(variable);
    return value ? value : "";
}

}  // namespace

QString Settings::defaultPath()
{
    std::string base = environmentBytes("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME counts as unset. With HOME "/home/a" the result is then
    // "/home/a/.config/szovegformazo/szovegformazo.conf".
    if (!base.starts_with('/')) {
        const std::string home = environmentBytes("HOME");
        if (home.empty())
            return {};  // nowhere that is the user's own: remember nothing
        base = home + "/.config";
    }
    return nameFromBytes(base + "/szovegformazo/szovegformazo.conf");
}

Settings::Settings(const QString& path) : path_(path)
{
    if (path_.isEmpty())
        return;
    const std::string name = bytesFromName(path_);
    struct stat st {};
    // lstat looks at the link itself, not at what it leads to, so a link can be judged before
    // anything is opened.
    if (::lstat(name.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            tell("cannot be read");  // nothing there yet is no failure
        return;
    }
    if (S_ISLNK(st.st_mode) && !linkStaysInside(name)) {
        tell("is a link out of its folder");
        return;
    }
    // Not blocking: a FIFO in its place must not hold the window before it appears.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            tell("cannot be read");
        return;
    }
    QByteArray text;
    // The reason is only noted here, so that every outcome passes the one close() below before it
    // is told.
    const char* refused = nullptr;
    // Asked of the open descriptor, this describes the very file that will be read, whatever the
    // name stands for by now. A FIFO, opened at once thanks to O_NONBLOCK, is turned away here.
    if (::fstat(fd, &st) != 0) {
        refused = "cannot be read";
    } else if (!S_ISREG(st.st_mode)) {
        refused = "is not a regular file";
    } else {
        char block[8192];
        for (;;) {
            const ssize_t got = ::read(fd, block, sizeof block);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                refused = "cannot be read";
                break;
            }
            if (got == 0)
                break;
            text.append(block, got);
            // Checked after each block, so at most 8192 bytes beyond the limit are ever held; a
            // file of exactly 65536 bytes still passes.
            if (std::size_t(text.size()) > kLargest) {
                refused = "is larger than 64 kB";
                break;
            }
        }
    }
    ::close(fd);
    if (refused) {
        tell(refused);
        return;
    }
    // The text is taken whole or not at all. changed_ stays false, so reading alone gives save()
    // nothing to write.
    if (std::optional<SettingsValues> values = parseSettingsText(text))
        values_ = std::move(*values);
    else
        tell("is broken");
}

// Does not save: what was set since the last successful save() is lost with the object.
Settings::~Settings() = default;

void Settings::tell(const char* what)
{
    // Reading and saving share the one line: after a file was refused at the start, a failing
    // save() is not told again.
    if (told_)
        return;
    told_ = true;
    std::fprintf(stderr, "szovegformazo: the settings file %s %s; the defaults are used\n",
                 bytesFromName(QDir::toNativeSeparators(path_)).c_str(), what);
}

void Settings::set(const QString& key, const QVariant& value)
{
    auto it = values_.find(key);
    // The type counts too. A zoom read from the file is the text "14", so setting the number 14
    // replaces it and marks a change; setting 14 once more does not.
    if (it != values_.end() && it.value() == value && it.value().typeId() == value.typeId())
        return;
    values_.insert(key, value);
    changed_ = true;
}

void Settings::remove(const QString& key)
{
    // The removal stands first: with changed_ in front, the short circuit would skip it once
    // anything had changed.
    changed_ = values_.remove(key) > 0 || changed_;
}

QByteArray Settings::windowGeometry() const
{
    return value(kGeometry).toByteArray();
}

void Settings::setWindowGeometry(const QByteArray& geometry)
{
    set(kGeometry, geometry);
}

namespace {

bool flagOf(const QVariant& kept, bool fallback)
{
    // A flag set in this run is a bool, one read from the file is text; toString() gives "true" or
    // "false" for both. Anything else, a missing value included, means the fallback.
    const QString text = kept.toString();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return fallback;
}

}  // namespace

bool Settings::autoFormat(bool fallback) const
{
    return flagOf(value(kAutoFormat), fallback);
}

bool Settings::statusBarShown(bool fallback) const
{
    return flagOf(value(kStatusBar), fallback);
}

void Settings::setStatusBarShown(bool shown)
{
    set(kStatusBar, shown);
}

void Settings::setAutoFormat(bool on)
{
    set(kAutoFormat, on);
}

int Settings::zoom(int fallback, int low, int high) const
{
    bool ok = false;
    const int pixels = value(kZoom).toInt(&ok);
    // A missing value or text that is no number leaves ok false. The range is checked because the
    // file may hold any number.
    return ok && pixels >= low && pixels <= high ? pixels : fallback;
}

void Settings::setZoom(int pixels)
{
    set(kZoom, pixels);
}

QString Settings::folder(const QString& dialog) const
{
    return nameOf(value(kFolders + dialog));
}

void Settings::setFolder(const QString& dialog, const QString& folder)
{
    // An empty folder takes the key out of the file, and folder() then finds nothing kept.
    if (folder.isEmpty())
        remove(kFolders + dialog);
    else
        set(kFolders + dialog, nameValue(folder));
}

QStringList Settings::recentFiles() const
{
    QStringList files;
    // A missing value and the "@Invalid()" written for an empty list both end as an empty list.
    for (const QVariant& file : value(kRecent).toList())
        files << nameOf(file);
    return files;
}

void Settings::setRecentFiles(const QStringList& files)
{
    QVariantList kept;
    for (const QString& file : files)
        kept << nameValue(file);
    set(kRecent, kept);
}

QStringList Settings::recentEncodings() const
{
    // A list of one is written as its one value.
    const QVariant kept = value(kRecentEncodings);
    QStringList encodings;
    if (kept.typeId() == QMetaType::QVariantList) {
        for (const QVariant& encoding : kept.toList())
            encodings << encoding.toString();
    } else if (kept.isValid()) {
        // A bare value counts as a list of one; the isValid() test keeps a missing value from
        // becoming one empty name.
        encodings << kept.toString();
    }
    // Encodings belong to files by position alone. With three files and two encodings the pairs
    // cannot be told, so none is returned.
    return encodings.size() == recentFiles().size() ? encodings : QStringList();
}

void Settings::setRecentEncodings(const QStringList& encodings)
{
    QVariantList kept;
    for (const QString& encoding : encodings)
        kept << encoding;
    set(kRecentEncodings, kept);
}

bool Settings::save()
{
    if (path_.isEmpty() || !changed_)
        return true;
    const std::string name = bytesFromName(path_);
    struct stat st {};
    bool written = false;
    // A failed lstat, as when there is no file yet, lets the save go on; a link must lead inside
    // the folder, as for reading.
    if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || linkStaysInside(name)) {
        QDir().mkpath(QFileInfo(path_).absolutePath());
        try {
            // The careful save: never over a device or a FIFO, the old file whole until the new is.
            saveWholeText(name, settingsText(values_).toStdString());
            written = true;
        } catch (const std::exception&) {
        }
    }
    if (written) {
        // Cleared only after a successful write, so a later save() tries again after a failure.
        changed_ = false;
        return true;
    }
    tell("cannot be written");
    return false;
}

}  // namespace szf
