#pragma once

class QMenu;

namespace ovra {

// A menu the keys opened (Shift+F10, the menu key, a screen reader's "show
// menu") starts on its first item, as the desktop's menus do: the item is
// current, so the arrows go on from it and a screen reader hears that the
// key worked. A menu the pointer opened starts on none.
namespace KeyMenu {

// Makes the first item that can be chosen current in a menu that shows.
void startAtFirstItem(QMenu* menu);
// The same for the menu that has just opened (the app's popup), when it is one.
void startOpenedMenuAtFirstItem();
// For a menu about to run (QMenu::exec): its first item is made current once
// it shows.
void startAtFirstItemOnceShown(QMenu* menu);

} // namespace KeyMenu

} // namespace ovra
