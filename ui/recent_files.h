#pragma once
// The files opened lately, newest first, each once, at most kLimit of them.

#include <QString>
#include <QStringList>

namespace szf {

class RecentFiles {
public:
    static constexpr int kLimit = 10;
    // Longer names are shortened in the middle in the menu, the folders nearest the root and
    // the file's own name left standing.
    static constexpr int kLabelChars = 60;

    RecentFiles() = default;
    // From what was kept: blanks and repeats dropped, cut to the limit.
    explicit RecentFiles(const QStringList& kept);

    const QStringList& files() const { return files_; }
    // A file just opened goes first (from wherever it stood).
    void add(const QString& path);
    void remove(const QString& path);
    // Whether a plain file of that name is there, by the name's own bytes.
    static bool isFile(const QString& path);
    // Drops the files that no longer exist; true when any went.
    bool removeMissing();
    // The menu's caption of the index-th file (from 0): its number with the number's access
    // key ("&1 " ... "&9 ", "1&0 "), then the name, shortened in the middle past kLabelChars.
    static QString menuLabel(int index, const QString& path);

private:
    QStringList files_;
};

}  // namespace szf
