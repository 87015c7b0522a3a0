/*
 * Adds the pressed state to a selected menu bar item while the bar has focus; other drawing passes
 * to the base style untouched.
 */
#include "ui/menu_bar_style.h"

#include <QStyleOptionMenuItem>
#include <QWidget>

namespace szf {

void KeyboardMenuBarStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                       const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element == CE_MenuBarItem && item && widget && widget->hasFocus() && (item->state & State_Selected)) {
        // The caller's option is const, so the flag goes on a copy.
        QStyleOptionMenuItem shown = *item;
        shown.state |= State_Sunken;
        QProxyStyle::drawControl(element, &shown, painter, widget);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

}  // namespace szf
