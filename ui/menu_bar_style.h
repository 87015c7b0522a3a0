#pragma once
// Fusion draws a menu bar item highlighted only while its menu is open: after Alt, and while
// Left and Right move along the bar, nothing would show where the keyboard is. The item the
// keyboard stands on is drawn as an open one.

#include <QProxyStyle>

class QMenuBar;
class QWidget;

namespace szf {

class KeyboardMenuBarStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
};

// The keys other desktops give menus: F10 in the window opens the bar's first menu, Shift+F10
// on the box opens its context menu as the Menu key does.
void addMenuKeys(QMenuBar* bar, QWidget* box);

}  // namespace szf
