#pragma once
// Fusion draws a menu bar item highlighted only while its menu is open: after Alt, and while
// Left and Right move along the bar, nothing would show where the keyboard is. The item the
// keyboard stands on is drawn as an open one.

#include <QProxyStyle>

namespace szf {

class KeyboardMenuBarStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
};

}  // namespace szf
