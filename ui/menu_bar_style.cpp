/*
 * Shows and extends keyboard use of the menus, through a proxy style that changes how one menu bar
 * item is painted and two shortcuts that open menus.
 */
#include "ui/menu_bar_style.h"

#include "ui/shell/application.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenuBar>
#include <QShortcut>
#include <QStyleOptionMenuItem>
#include <QWidget>

namespace szf {

void KeyboardMenuBarStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                       const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element == CE_MenuBarItem && item && widget && widget->hasFocus() && (item->state & State_Selected)) {
        // The option is const and the caller's, so the pressed state goes on a copy. Without focus
        // on the bar, a selected item is painted as usual.
        QStyleOptionMenuItem shown = *item;
        shown.state |= State_Sunken;
        QProxyStyle::drawControl(element, &shown, painter, widget);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void addMenuKeys(QMenuBar* bar, QWidget* box)
{
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), bar->window());
    f10->setContext(Qt::WindowShortcut);
    // With the bar as context object the connection ends when the bar is destroyed, so the
    // captured pointer isn't used after that.
    QObject::connect(f10, &QShortcut::activated, bar, [bar] {
        trap([bar] {
            for (QAction* menu : bar->actions())
                if (menu->isVisible() && menu->isEnabled() && !menu->isSeparator()) {
                    bar->setActiveAction(menu);
                    return;
                }
        });
    });
    // Qt on X11 gives a context menu for the Menu key alone.
    auto* shiftF10 = new QShortcut(QKeySequence(Qt::ShiftModifier | Qt::Key_F10), box);
    // Fires only while the box itself has focus, so other widgets keep the key.
    shiftF10->setContext(Qt::WidgetShortcut);
    QObject::connect(shiftF10, &QShortcut::activated, box, [box] {
        trap([box] {
            // A key press has no mouse point, so the box's centre serves, in local and screen
            // coordinates.
            QContextMenuEvent event(QContextMenuEvent::Keyboard, box->rect().center(),
                                    box->mapToGlobal(box->rect().center()));
            QApplication::sendEvent(box, &event);
        });
    });
}

}  // namespace szf
