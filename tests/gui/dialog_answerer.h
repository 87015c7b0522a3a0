/*
 * A modal box keeps its caller waiting in an event loop of its own, so a timer firing inside that
 * loop does the answering. Each tick takes the active QMessageBox, stores a BoxSeen, shows it to
 * the observer and runs the next Answer. A box beyond the last answer is recorded but left open.
 * The DialogAnswerer has to exist before the box comes up, and seen() is read once the boxes are
 * gone.
 */
#pragma once
// Answers the message boxes a test provokes: polls for the active modal box, notes what it
// looked like, then does the next scripted answer (a key, a button, the title-bar close).

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <vector>

namespace szf::test {

// Holds copies and no pointer to the box, since the test usually looks at it after the box has
// been destroyed.
struct BoxSeen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    Qt::WindowModality modality = Qt::NonModal;
    QStringList buttons;  // in the order they were added
    QString defaultButton;
    QString escapeButton;
};

inline BoxSeen snapshot(QMessageBox* box)
{
    BoxSeen seen;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    seen.format = box->textFormat();
    seen.modality = box->windowModality();
    for (QAbstractButton* button : box->buttons())
        seen.buttons << button->text();
    if (box->defaultButton())
        seen.defaultButton = box->defaultButton()->text();
    if (box->escapeButton())
        seen.escapeButton = box->escapeButton()->text();
    return seen;
}

using Answer = std::function<void(QMessageBox*)>;

namespace answer {
inline void enter(QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }
inline void escape(QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }
inline void titleBarClose(QMessageBox* box) { box->windowHandle()->close(); }
// The button that stands for Cancel, whatever its text in the language shown.
inline void reject(QMessageBox* box)
{
    for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == QMessageBox::RejectRole) {
            button->click();
            return;
        }
}
inline Answer click(const QString& text)
{
    // The text is captured by value because the answer runs later. Without a match nothing is
    // pressed and the box stays open.
    return [text](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons())
            if (button->text() == text) {
                button->click();
                return;
            }
    };
}
}  // namespace answer

class DialogAnswerer : public QObject {
public:
    explicit DialogAnswerer(std::vector<Answer> answers, std::function<void(const BoxSeen&)> onSeen = {})
        : answers_(std::move(answers)), onSeen_(std::move(onSeen))
    {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start();
    }

    const std::vector<BoxSeen>& seen() const { return seen_; }

private:
    void poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->property("szfTestAnswered").toBool() || !box->isVisible())
            return;
        // Marked before anything else happens to it: an answer may run the event loop, and a tick
        // in there would otherwise answer the same box twice.
        box->setProperty("szfTestAnswered", true);
        seen_.push_back(snapshot(box));
        if (onSeen_)
            onSeen_(seen_.back());
        // The index moves on before the answer runs, so a box opened by that answer gets the next
        // one.
        if (next_ < answers_.size())
            answers_[next_++](box);
    }

    QTimer timer_;
    std::vector<Answer> answers_;
    std::size_t next_ = 0;
    std::function<void(const BoxSeen&)> onSeen_;
    std::vector<BoxSeen> seen_;
};

}  // namespace szf::test
