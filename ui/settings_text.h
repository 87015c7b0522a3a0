#pragma once
// The settings file's text: the INI form QSettings writes, read and written by our own code so
// that the file is opened only as the program decides (a regular file, not blocking, of bounded
// size) and saved through the careful save. Files QSettings wrote read back unchanged, and what
// is written here QSettings reads too.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>
#include <optional>

namespace szf {

// Keys as QSettings names them ("window/zoom"); values as QSettings gives them: a QByteArray
// for @ByteArray(…), a QVariantList for a list, a QString otherwise, an invalid QVariant for
// @Invalid().
using SettingsValues = QMap<QString, QVariant>;

// Nothing when the text is no settings text at all (not UTF-8, a NUL, a line that is neither a
// section, a key nor a comment).
std::optional<SettingsValues> parseSettingsText(const QByteArray& text);

// Values of the kinds the program keeps: QByteArray, bool, int, QString and lists of these.
QByteArray settingsText(const SettingsValues& values);

}  // namespace szf
