#pragma once
// Answers the modal dialogs a test provokes, in the order it expects them: polls for the active
// modal dialog and gives it the next step, as a person would (keys go to the focused widget once
// the dialog has the keyboard). A dialog nobody expected is a problem and is closed.

#include <QElapsedTimer>
#include <QKeyCombination>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <vector>

class QFileDialog;
class QWidget;

namespace szf::test {

// A message box as it looked when it came up.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    Qt::WindowModality modality = Qt::NonModal;
    QStringList buttons;  // their texts, in the order they were added
    QMessageBox::StandardButtons standardButtons;
    QString defaultButton;
    QString escapeButton;
};

// One expected dialog. The answer gets the dialog and says what it found wrong, if anything.
struct Step {
    std::function<QString(QWidget*)> answer;
    // Answered only once the dialog has the keyboard: a busy machine may show it well before it
    // comes to the front, and keys sent before go elsewhere.
    bool typing = false;
};

class DialogScript {
public:
    explicit DialogScript(std::vector<Step> steps = {}, std::function<void(const SeenBox&)> onSeen = {});
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    // Runs the action, then says what went wrong: every expected dialog must have come up, and
    // no other.
    QString run(const std::function<void()>& action);
    // The same for dialogs the test brought up by other means.
    QString finish();

    const std::vector<SeenBox>& seen() const { return seen_; }
    // The titles of every dialog that came up, expected or not.
    const QStringList& titles() const { return titles_; }

private:
    void poll();
    bool hasKeyboard(QWidget* modal) const;

    std::deque<Step> steps_;
    std::function<void(const SeenBox&)> onSeen_;
    std::vector<SeenBox> seen_;
    QStringList titles_;
    QStringList problems_;
    QTimer timer_;
    QElapsedTimer waitingForKeyboard_;
    // The dialog answered last, until it finishes: an answer may take effect a little later.
    QPointer<QWidget> answered_;
};

// Types into the focused widget of a window through the window, as the window system delivers
// keys (an open completion list takes them first).
void typeText(QWidget* window, const QString& text);
// The same into a dialog, then presses Enter.
void typeThenEnter(QWidget* dialog, const QString& text);

// Closes a dialog the way that lets the program go on: OK on a report, No on a question, cancel
// on anything else.
void dismiss(QWidget* modal);

// Message boxes, answered as a person does.
namespace answer {
Step enter();
Step escape();
Step titleBarClose();
// The button that stands for Cancel, whatever its text in the language shown.
Step reject();
Step click(const QString& buttonText);
// Anything else done to the box.
Step with(std::function<void(QMessageBox*)> act);
}  // namespace answer

// The file dialog with this title; the name typed over whatever its name field holds.
// `check` looks at the dialog first and says what is wrong with it.
Step chooseFile(const QString& title, const QString& path,
                std::function<QString(const QFileDialog&)> check = {});
// The same after picking `filter`, one of the dialog's name filters, in its file type list as a
// person does: the list opened with a click, the entry chosen with the arrow keys and Enter,
// then a click back into the name field; `picked` looks at the dialog once the type is chosen.
Step chooseFileOfType(const QString& title, const QString& filter, const QString& path,
                      std::function<QString(const QFileDialog&)> check = {},
                      std::function<QString(const QFileDialog&)> picked = {});
// The name typed into the dialog with this title, after checking that its name field holds
// `shownBefore`, selected, so the typing replaces it.
Step typeOver(const QString& title, const QString& shownBefore, const QString& path);
// Cancels a file dialog, after browsing into `browseTo` when one is given.
Step cancelDialog(const QString& browseTo = {});

// The application's error report whose first paragraph is `message` with its full stop; OK.
Step errorReport(const QString& message);
// The question whether to replace the file at `path`, answered with a button or a key.
QString replaceQuestionText(const QString& path);
// Saving the formatted rows over the very source file the window shows.
QString replaceSourceQuestionText(const QString& path);
Step question(const QString& text, QMessageBox::StandardButton answer);
Step question(const QString& text, QKeyCombination key);
Step replaceQuestion(const QString& path, QMessageBox::StandardButton answer);
Step replaceQuestion(const QString& path, QKeyCombination key);
// An information message, closed with its OK.
Step information();

}  // namespace szf::test
