#pragma once
// Keeps a window's controls where they were designed while the window has its designed size,
// and gives any other size to its text box: the box grows and shrinks with the window (never
// below a few rows), the button stays centred under it at its designed distance from the
// bottom edge (as wide as its caption needs, should that be more than designed), and every
// other control stays where it is.

#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

namespace szf {

class DesignedLayout : public QObject {
    Q_OBJECT
public:
    // area: the widget the controls are placed in; its minimum size is set so that the box keeps
    // minBox and the whole button stays inside.
    DesignedLayout(QWidget* area, QSize designedArea, QWidget* box, QRect designedBox, QWidget* button,
                   QRect designedButton, QSize minBox);

    void apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSize captionSize() const;

    QWidget* area_;
    QSize designedArea_;
    QWidget* box_;
    QRect designedBox_;
    QWidget* button_;
    QRect designedButton_;
    QSize minBox_;
};

}  // namespace szf
