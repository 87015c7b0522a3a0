/*
 * An event filter on the button turns a plain Enter key press into click() and consumes it; other
 * events pass through.
 */
#include "ui/enter_click.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>

namespace szf {

namespace {

class EnterClicks : public QObject {
public:
    explicit EnterClicks(QAbstractButton* button) : QObject(button), button_(button)
    {
        button->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != button_ || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Keypad Enter carries KeypadModifier, so that bit is ignored; Ctrl+Enter still goes on to
        // the button.
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        button_->click();
        return true;
    }

private:
    QAbstractButton* button_;
};

}  // namespace

void clickOnEnter(QAbstractButton* button)
{
    // Not leaked: the button is its QObject parent and deletes it.
    new EnterClicks(button);
}

}  // namespace szf
