#include "KeyMenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>

namespace ovra {

void KeyMenu::startAtFirstItem(QMenu* menu)
{
    if (!menu || !menu->isVisible()) return;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible() || !action->isEnabled()) continue;
        // Made current while it shows, so the reader hears of it as an item of
        // a menu on screen, not of one yet to open.
        menu->setActiveAction(action);
        return;
    }
}

void KeyMenu::startOpenedMenuAtFirstItem()
{
    startAtFirstItem(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
}

void KeyMenu::startAtFirstItemOnceShown(QMenu* menu)
{
    // The timer fires in the menu's own loop, once it shows.
    QTimer::singleShot(0, menu, [menu] { startAtFirstItem(menu); });
}

} // namespace ovra
