#pragma once

#include <QFileDialog>
#include <QString>

namespace szf {

// A file dialog that keeps the name last confirmed in it: a cancelled use leaves the name and
// the starting folder as they were. The filter is a description and a pattern; the dialog
// shows the description alone.
class FileDialog : public QFileDialog {
    Q_OBJECT
public:
    FileDialog(QWidget* parent, const QString& title, const QString& description, const QString& pattern,
               AcceptMode mode);

    // Shows the dialog modally; true when the user confirmed a name. The name confirmed last
    // time stands in the name field, selected, so that typing replaces it.
    bool execute();
    // The same, started in `folder` with `name` in the name field.
    bool execute(const QString& folder, const QString& name);
    const QString& fileName() const { return fileName_; }
    // Takes a name as if the user had confirmed it here (a file named from outside the dialog).
    void choose(const QString& path);

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Leaves selected in the list only the file the name field names, if any; `typing` when
    // the field's text has just changed, which may be while the list has the keyboard.
    void selectOnlyTypedFile(bool typing);
    bool run(const QString& name);

    QString fileName_;
};

}  // namespace szf
