/*
 * Answers the modal dialogs a GUI test brings up, from a timer that keeps running while the code
 * that opened them is blocked. A DialogScript holds a queue of steps; poll() finds the active
 * modal widget, waits for keyboard focus where typing needs it, records what a message box shows,
 * and hands the dialog to the front step. The functions that make steps wrap a check and an
 * action, and return an empty string for success or a description of what went wrong. Those
 * descriptions pile up until finish() joins them, so a test passes on an empty result. On a
 * mismatch the steps generally still close the dialog, since an open one would keep the tested
 * action from returning.
 */
#include "dialog_script.h"

#include "gui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

namespace szf::test {

namespace {

// The first limit is for a dialog to gain keyboard focus, the second for it to disappear after a
// key that should close it.
constexpr int kKeyboardWaitMs = 10000;
constexpr int kCloseWaitMs = 2000;

// Copies the box's properties out, so that a test can examine them after the box has been answered
// and destroyed. A box may have no default or escape button, hence the null checks.
SeenBox snapshot(const QMessageBox& box)
{
    SeenBox seen;
    seen.title = box.windowTitle();
    seen.text = box.text();
    seen.icon = box.icon();
    seen.format = box.textFormat();
    seen.modality = box.windowModality();
    for (QAbstractButton* button : box.buttons())
        seen.buttons << button->text();
    seen.standardButtons = box.standardButtons();
    if (box.defaultButton())
        seen.defaultButton = box.defaultButton()->text();
    if (box.escapeButton())
        seen.escapeButton = box.escapeButton()->text();
    return seen;
}

// Finds the name field by the object name used in Qt's own file dialog; the result is null where
// there is no such widget. fileDialogTitled() checks for that, so the code after it may
// dereference the field.
QLineEdit* nameField(const QWidget& dialog) { return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

QString notA(const QString& expected, const QWidget* modal)
{
    return QStringLiteral("expected %1, got \"%2\"").arg(expected, modal->windowTitle());
}

// A key that closes the dialog may first press one of its buttons briefly; a dialog still up
// after that did not take the key, and is closed so the program goes on.
QString closesSoon(QWidget* dialog, const QString& what)
{
    // The dialog may be deleted while qWaitFor() runs the event loop; the QPointer then turns
    // null, which counts as closed.
    QPointer<QWidget> asked(dialog);
    if (QTest::qWaitFor([&] { return !asked || !asked->isVisible(); }, kCloseWaitMs) || !asked)
        return {};
    dismiss(asked);
    return QStringLiteral("%1 did not close the dialog \"%2\"").arg(what, asked->windowTitle());
}

// Wraps an action on a message box with the type check, so act gets a non-null box. With typing
// set, poll() holds the step back until the box has the keyboard.
Step boxStep(std::function<QString(QMessageBox*)> act, bool typing = false)
{
    return {[act = std::move(act)](QWidget* modal) -> QString {
                auto* box = qobject_cast<QMessageBox*>(modal);
                if (!box) {
                    // The text is built before dismiss(), because closing the dialog may destroy
                    // it.
                    const QString problem = notA(QStringLiteral("a message box"), modal);
                    dismiss(modal);
                    return problem;
                }
                return act(box);
            },
            typing};
}

Step keyToBox(Qt::Key key)
{
    return boxStep(
        [key](QMessageBox* box) {
            QTest::keyClick(box->windowHandle(), key);
            return closesSoon(box, QKeySequence(key).toString());
        },
        true);
}

// Returns the dialog only if type, title and name field all fit. Otherwise it fills problem,
// closes whatever came up and returns null, so the caller has nothing left to do but return the
// problem.
QFileDialog* fileDialogTitled(QWidget* modal, const QString& title, QString& problem)
{
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog && dialog->windowTitle() == title && nameField(*dialog))
        return dialog;
    problem = notA(QStringLiteral("the file dialog \"%1\"").arg(title), modal);
    dismiss(modal);
    return nullptr;
}

// The list shows the filters without their patterns where the dialog hides them, so the entry
// is found by its place among the dialog's filters.
QString pickFileType(QFileDialog& dialog, const QString& filter)
{
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    const auto row = static_cast<int>(dialog.nameFilters().indexOf(filter));
    if (!types || !types->isVisible() || row < 0 || row >= types->count())
        return QStringLiteral("no file type \"%1\" to pick among %2").arg(filter, dialog.nameFilters().join(u'|'));
    QTest::mouseClick(types, Qt::LeftButton);
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup)
        return QStringLiteral("a click did not open the file type list");
    QWindow* window = popup->windowHandle();
    // Home makes the starting entry known whatever was current before: for row 2 the keys are
    // Home, Down, Down, Return.
    QTest::keyClick(window, Qt::Key_Home);
    for (int i = 0; i < row; ++i)
        QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Return);
    if (QApplication::activePopupWidget() == popup) {
        // A popup left open would take the keys and clicks meant for the dialog.
        popup->close();
        return QStringLiteral("Enter did not close the file type list");
    }
    if (types->currentIndex() != row)
        return QStringLiteral("picked \"%1\", the list shows \"%2\"").arg(filter, types->currentText());
    // Focus is still on the type list after picking. Without this click and the wait, the path
    // typed next would not reach the name field.
    QTest::mouseClick(nameField(dialog), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return takesTyping(dialog); }, kKeyboardWaitMs))
        return QStringLiteral("the name field did not take the keyboard back");
    return {};
}

// Whatever the field holds goes, as when a person selects it all first.
void typeOverAll(QFileDialog& dialog, const QString& path)
{
    QTest::keySequence(dialog.windowHandle(), QKeySequence::SelectAll);
    typeThenEnter(&dialog, path);
}

// What is wrong with a question box, if anything.
QString askedWrongly(const QMessageBox& box, const QString& text)
{
    if (box.icon() == QMessageBox::Question && box.text() == text &&
        box.standardButtons() == (QMessageBox::Yes | QMessageBox::No) &&
        box.defaultButton() == box.button(QMessageBox::No))
        return {};
    return QStringLiteral("question \"%1\", expected \"%2\" with Yes and No, No the default").arg(box.text(), text);
}

}  // namespace

DialogScript::DialogScript(std::vector<Step> steps, std::function<void(const SeenBox&)> onSeen)
    : steps_(std::make_move_iterator(steps.begin()), std::make_move_iterator(steps.end())), onSeen_(std::move(onSeen))
{
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
}

// Suits an action that returns only after its dialogs are closed. A step whose dialog has not
// appeared by then is reported as never having come up.
QString DialogScript::run(const std::function<void()>& action)
{
    action();
    return finish();
}

QString DialogScript::finish()
{
    timer_.stop();
    if (!steps_.empty())
        problems_ << QStringLiteral("%1 expected dialog(s) never came up").arg(steps_.size());
    steps_.clear();
    return problems_.join(QStringLiteral("; "));
}

bool DialogScript::hasKeyboard(QWidget* modal) const
{
    // Qt's file dialog matches the name field against its list only while the field has it.
    if (auto* fileDialog = qobject_cast<QFileDialog*>(modal))
        return takesTyping(*fileDialog);
    return modal->isActiveWindow();
}

void DialogScript::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || modal == answered_)
        return;
    const bool expected = !steps_.empty();
    // Returning before answered_ is set lets the next tick look at the same dialog again. After
    // the full wait the problem is noted and the step runs anyway, so that the dialog still gets
    // closed.
    if (expected && (steps_.front().typing || qobject_cast<QFileDialog*>(modal)) && !hasKeyboard(modal)) {
        if (!waitingForKeyboard_.isValid())
            waitingForKeyboard_.start();
        if (waitingForKeyboard_.elapsed() < kKeyboardWaitMs)
            return;
        problems_ << QStringLiteral("the dialog \"%1\" did not take the keyboard in %2 ms")
                         .arg(modal->windowTitle())
                         .arg(kKeyboardWaitMs);
    }
    // Resets the clock, so the next dialog gets the full wait of its own.
    waitingForKeyboard_.invalidate();
    // Marks the dialog as handled, so later ticks leave it alone while it is closing.
    answered_ = modal;
    // Connected before the step runs, as the step itself may finish the dialog. Clearing the mark
    // lets the same dialog object be answered again when it is shown anew. With the timer as
    // context, the connection ends along with the script.
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        QObject::connect(dialog, &QDialog::finished, &timer_, [this] { answered_ = nullptr; },
                         Qt::SingleShotConnection);
    titles_ << modal->windowTitle();
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box) {
        // Recorded before any answer, while the box is still as the program set it up.
        seen_.push_back(snapshot(*box));
        if (onSeen_)
            onSeen_(seen_.back());
    }
    // Reached only when the queue is empty. A wrong dialog that comes up earlier goes to the front
    // step, which uses itself up on it and reports the mismatch.
    if (!expected) {
        problems_ << QStringLiteral("unexpected dialog \"%1\": %2").arg(modal->windowTitle(), box ? box->text() : QString());
        dismiss(modal);
        return;
    }
    const Step step = std::move(steps_.front());
    steps_.pop_front();
    QPointer<QWidget> asked(modal);
    const QString problem = step.answer(modal);
    if (!problem.isEmpty())
        problems_ << problem;
    // A file dialog may stay after a typed name, in the folder it named or refusing the name;
    // then the next step is for it.
    if (asked && asked->isVisible() && qobject_cast<QFileDialog*>(asked))
        answered_ = nullptr;
}

// Sends the keys to the window, so they land in whichever widget has focus. keyClick() with a char
// handles ASCII only; a letter such as é (0xE9) goes as an unknown key that carries its text.
void typeText(QWidget* topLevel, const QString& text)
{
    QWindow* window = topLevel->window()->windowHandle();
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(window, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

void typeThenEnter(QWidget* dialog, const QString& text)
{
    typeText(dialog, text);
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
}

// Closes a dialog with the least consent. In a Yes/No question, Yes has YesRole and is passed
// over, and No is clicked; a plain message is closed by its Ok. A question with Ok and Cancel
// matches neither condition and falls through to reject().
void dismiss(QWidget* modal)
{
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        for (QAbstractButton* b : box->buttons()) {
            const auto role = box->buttonRole(b);
            if ((role == QMessageBox::AcceptRole && box->icon() != QMessageBox::Question) ||
                role == QMessageBox::NoRole) {
                b->click();
                return;
            }
        }
    }
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

namespace answer {

Step enter() { return keyToBox(Qt::Key_Return); }
Step escape() { return keyToBox(Qt::Key_Escape); }

Step titleBarClose()
{
    return boxStep([](QMessageBox* box) {
        box->windowHandle()->close();
        return QString();
    });
}

// Looks for RejectRole, which Cancel has and No does not: a Yes/No question is therefore reported
// as having no Cancel.
Step reject()
{
    return boxStep([](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons())
            if (box->buttonRole(button) == QMessageBox::RejectRole) {
                button->click();
                return QString();
            }
        dismiss(box);
        return QStringLiteral("the box \"%1\" has no Cancel").arg(box->text());
    });
}

// The text must match exactly, including any & that marks the button's Alt key.
Step click(const QString& buttonText)
{
    return boxStep([buttonText](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons())
            if (button->text() == buttonText) {
                button->click();
                return QString();
            }
        dismiss(box);
        return QStringLiteral("the box \"%1\" has no button \"%2\"").arg(box->text(), buttonText);
    });
}

// The callback must close the box itself: poll() has already marked it as answered and will not
// come back to it.
Step with(std::function<void(QMessageBox*)> act)
{
    return boxStep([act = std::move(act)](QMessageBox* box) {
        act(box);
        return QString();
    });
}

}  // namespace answer

// check sees the dialog as it opened, before anything is typed. The path is entered even when
// check finds a problem, so the tested action can go on.
Step chooseFile(const QString& title, const QString& path, std::function<QString(const QFileDialog&)> check)
{
    return {[=](QWidget* modal) -> QString {
                QString problem;
                QFileDialog* dialog = fileDialogTitled(modal, title, problem);
                if (!dialog)
                    return problem;
                if (check)
                    problem = check(*dialog);
                typeOverAll(*dialog, path);
                return problem;
            },
            true};
}

// check runs before the type is picked, and picked after it but before the path is typed, so it
// can see what the new type changed in the dialog.
Step chooseFileOfType(const QString& title, const QString& filter, const QString& path,
                      std::function<QString(const QFileDialog&)> check, std::function<QString(const QFileDialog&)> picked)
{
    return {[=](QWidget* modal) -> QString {
                QString problem;
                QFileDialog* dialog = fileDialogTitled(modal, title, problem);
                if (!dialog)
                    return problem;
                QStringList problems;
                if (check)
                    problems << check(*dialog);
                const QString picking = pickFileType(*dialog, filter);
                if (picking.isEmpty()) {
                    if (picked)
                        problems << picked(*dialog);
                    typeOverAll(*dialog, path);
                } else {
                    // Saved under another type, the file would mislead the test that follows.
                    dismiss(dialog);
                    problems << picking;
                }
                // Passed checks add empty strings. Left in, two of them would join to ", ", which
                // poll() would record as a problem.
                problems.removeAll(QString());
                return problems.join(QStringLiteral(", "));
            },
            true};
}

// Unlike typeOverAll(), this does not select the text first, as the selection is what it tests.
// With "a.txt" fully selected, typing "b" gives "b"; with only "a" selected it would give "b.txt".
Step typeOver(const QString& title, const QString& shownBefore, const QString& path)
{
    return {[=](QWidget* modal) -> QString {
                QString problem;
                QFileDialog* dialog = fileDialogTitled(modal, title, problem);
                if (!dialog)
                    return problem;
                const QLineEdit* edit = nameField(*dialog);
                if (edit->text() != shownBefore || edit->selectedText() != shownBefore)
                    problem = QStringLiteral("the name field holds \"%1\", \"%2\" selected; expected \"%3\" selected")
                                  .arg(edit->text(), edit->selectedText(), shownBefore);
                typeThenEnter(dialog, path);
                return problem;
            },
            true};
}

// Works on a file dialog of any title. Another kind of dialog is closed as well, but reported.
Step cancelDialog(const QString& browseTo)
{
    return {[browseTo](QWidget* modal) -> QString {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog && !browseTo.isEmpty())
            dialog->setDirectory(browseTo);
        dismiss(modal);
        return dialog ? QString() : notA(QStringLiteral("a file dialog to cancel"), modal);
    }};
}

// Compares only the part before the first blank line, and adds the full stop itself: message "X"
// fits a box that reads "X.", a blank line and then details.
Step errorReport(const QString& message)
{
    return boxStep([message](QMessageBox* box) {
        const QString first = box->text().section(QStringLiteral("\n\n"), 0, 0);
        const bool critical = box->icon() == QMessageBox::Critical;
        dismiss(box);
        if (!critical || first != message + u'.')
            return QStringLiteral("error report \"%1\", expected \"%2.\"").arg(first, message);
        return QString();
    });
}

// question() compares the whole text, so this must match the program's wording to the letter.
QString replaceQuestionText(const QString& path)
{
    return QStringLiteral("A(z) „%1” fájl már létezik. Lecseréli?").arg(path);
}

QString replaceSourceQuestionText(const QString& path)
{
    return QStringLiteral("A(z) „%1” a megjelenített forrásfájl. A mentett sorokban a jelölései (# és $) "
                          "nem maradnak meg, azok elvesznek. Lecseréli?")
        .arg(path);
}

Step question(const QString& text, QMessageBox::StandardButton answer)
{
    return boxStep([text, answer](QMessageBox* box) {
        // Judged before the click, which may destroy the box. The requested answer is given even
        // if the question was wrong, so the program follows the path the test expects.
        QString problem = askedWrongly(*box, text);
        if (QAbstractButton* button = box->button(answer)) {
            button->click();
        } else {
            dismiss(box);
            problem = QStringLiteral("the question \"%1\" has no such answer").arg(box->text());
        }
        return problem;
    });
}

Step question(const QString& text, QKeyCombination key)
{
    return boxStep(
        [text, key](QMessageBox* box) {
            const QString problem = askedWrongly(*box, text);
            // Through the window, as a typed key comes, so the buttons' Alt keys act.
            QTest::keyClick(box->windowHandle(), key.key(), key.keyboardModifiers());
            const QString closing = closesSoon(box, QKeySequence(key).toString());
            // A wrongly asked question is reported ahead of a key that failed to close the box, as
            // it may be the cause.
            return problem.isEmpty() ? closing : problem;
        },
        true);
}

Step replaceQuestion(const QString& path, QMessageBox::StandardButton answer)
{
    return question(replaceQuestionText(path), answer);
}

Step replaceQuestion(const QString& path, QKeyCombination key) { return question(replaceQuestionText(path), key); }

Step information()
{
    return boxStep([](QMessageBox* box) {
        const bool information = box->icon() == QMessageBox::Information;
        dismiss(box);
        return information ? QString() : QStringLiteral("\"%1\" is not an information message").arg(box->text());
    });
}

}  // namespace szf::test
