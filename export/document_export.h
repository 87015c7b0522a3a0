#pragma once
// The window's Fájl > Exportálás… and the ODT and PDF of the command line: the file's markup as
// a web page or as an OpenDocument text, written through the same atomic save as Mentés. Qt
// Gui only, no widgets.

#include "export/html_export.h"

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>

namespace szf {
struct FileIdentity;
}

namespace szf::exporting {

enum class Format { Html, Odt };

// The export dialog's filters, in order; the chosen one decides the format.
QStringList nameFilters();
Format formatOfFilter(const QString& filter);
// The name with the format's ending added when it lacks it.
QString withEnding(const QString& name, Format format);

// Writes the file's bytes as an OpenDocument text (odt_writer.h) through the atomic save. Every failure is an EFCreateError
// naming the file, which is then left as it was; false (and no file) when the progress stopped.
// `expected`, when given, is the file the user agreed to replace: a name that leads elsewhere by
// now is ESaveTargetChanged, and nothing is written.
bool writeOdt(const std::string& fileName, std::string_view input, bool plain, const QString& title,
              const LineProgress& progress = {}, const FileIdentity* expected = nullptr);

// Exports the named source file, as it is now on disk, to `target`. False when stopped.
bool exportFile(Format format, const std::string& target, const std::string& source, bool plain,
                const QString& title, const LineProgress& progress = {}, const FileIdentity* expected = nullptr);

}  // namespace szf::exporting
