#pragma once
// Where the Save, the PDF and the export dialogs start and what name they suggest: beside the
// file shown, unless the user last chose another folder in that dialog; never the shown file's
// own name, which would replace its markup with what the box shows.

#include <QString>

namespace szf {

enum class SavedView { Formatted, Plain, Pdf, Html, Odt };

// "NAME-formazott.txt", "NAME-sima.txt", "NAME.pdf", "NAME.html" or "NAME.odt" for the shown
// file NAME.txt; nothing where that is the shown file's own name.
QString suggestedName(const QString& shownFile, SavedView view);

// The folder the user chose in the dialog when it is not the shown file's; else the shown
// file's, else (nothing shown) `nothingShown` when that is a folder, else the working folder.
QString startFolder(const QString& chosenFolder, const QString& shownFile, const QString& nothingShown = {});

// What to remember of a confirmed name: its folder when it is not the shown file's, else
// nothing (the dialog then follows the shown file).
QString chosenFolderOf(const QString& confirmedFile, const QString& shownFile);

}  // namespace szf
