// Menus and tool bars built from tables of command ids, in place of the
// menu and tool-bar resources.
#pragma once

#include <vector>

class KelCommandRegistry;
class QMenu;
class QMenuBar;
class QToolBar;

// One menu line: the path of menu texts joined by "/", the item's text
// last, its accelerator after a tab ("&File/&New\tCtrl+N"). Id 0 with a
// path ending in "/" is a separator in that menu.
struct KelMenuItem {
    int id;
    const char* path;
};

// One tool-bar button: the command, an icon of the desktop theme and the
// standard icon of the style (QStyle::StandardPixmap) when the theme has
// none; id 0 is a separator.
struct KelToolItem {
    int id;
    const char* themeIcon;
    int fallbackPixmap;
};

// Adds the items to the menu bar, making the commands' actions (texts and
// shortcuts from the table) in the registry; every menu runs the update
// handlers before it shows.
void kelBuildMenus(QMenuBar* bar, KelCommandRegistry& registry,
                   const std::vector<KelMenuItem>& items);
// The menu of a path of texts ("&File"), null when it was not built.
QMenu* kelFindMenu(QMenuBar* bar, const char* path);
// Adds the buttons; commands must exist in the registry already.
void kelBuildToolBar(QToolBar* bar, KelCommandRegistry& registry,
                     const std::vector<KelToolItem>& items);
