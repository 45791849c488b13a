/*
 * Turns tables of menu and tool-bar lines into Qt menus and buttons whose actions come from the
 * command registry. Menus have to be built first, since that step makes the actions; the tool bar
 * only looks them up and leaves out ids that have none. Parent menus are made while the paths are
 * walked, so the order of the table is the order on screen.
 */
#include "kel3/common/menuitem.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>

#include "kel3/common/commandregistry.h"

namespace {

// Titles are compared exactly, "&" included, so "&File" and "File" are two menus. With create
// false the registry is not used and may be null.
QMenu* childMenu(QWidget* parent, const QString& title, bool create, KelCommandRegistry* registry) {
    const QList<QAction*> actions = parent->actions();
    for (QAction* action : actions) {
        if (action->menu() && action->menu()->title() == title) return action->menu();
    }
    if (!create) return nullptr;
    QMenu* menu = new QMenu(title, parent);
    menu->setObjectName(QString(title).remove('&'));
    if (auto* bar = qobject_cast<QMenuBar*>(parent))
        bar->addMenu(menu);
    else if (auto* up = qobject_cast<QMenu*>(parent))
        up->addMenu(menu);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [registry] { registry->updateAll(); });
    return menu;
}

}  // namespace

void kelBuildMenus(QMenuBar* bar, KelCommandRegistry& registry,
                   const std::vector<KelMenuItem>& items) {
    for (const KelMenuItem& item : items) {
        const QString full = QString::fromUtf8(item.path);
        const QString text = full.section('\t', 0, 0);
        const QString accel = full.section('\t', 1);
        // For "&File/&New\tCtrl+N" the leaf is "&New", the accelerator "Ctrl+N" and the one part
        // left "&File".
        QStringList parts = text.split('/');
        const QString leaf = parts.takeLast();
        QWidget* parent = bar;
        for (const QString& part : parts)
            parent = childMenu(parent, part, true, &registry);
        auto* menu = qobject_cast<QMenu*>(parent);
        // A path without "/" leaves the menu bar itself as parent, and such a line is skipped.
        if (!menu) continue;
        if (item.id == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* action = registry.add(item.id, leaf);
        action->setText(leaf);
        if (!accel.isEmpty()) {
            action->setShortcut(QKeySequence(accel, QKeySequence::PortableText));
            action->setShortcutContext(Qt::ApplicationShortcut);
        }
        menu->addAction(action);
    }
}

QMenu* kelFindMenu(QMenuBar* bar, const char* path) {
    QWidget* parent = bar;
    for (const QString& part : QString::fromUtf8(path).split('/')) {
        parent = childMenu(parent, part, false, nullptr);
        if (!parent) return nullptr;
    }
    return qobject_cast<QMenu*>(parent);
}

void kelBuildToolBar(QToolBar* bar, KelCommandRegistry& registry,
                     const std::vector<KelToolItem>& items) {
    for (const KelToolItem& item : items) {
        if (item.id == 0) {
            bar->addSeparator();
            continue;
        }
        QAction* action = registry.action(item.id);
        if (!action) continue;
        // An icon already set stays, so the first tool line of a command decides.
        if (action->icon().isNull()) {
            QIcon icon = QIcon::fromTheme(QString::fromUtf8(item.themeIcon));
            if (icon.isNull())
                icon = QApplication::style()->standardIcon(
                    static_cast<QStyle::StandardPixmap>(item.fallbackPixmap));
            action->setIcon(icon);
        }
        bar->addAction(action);
    }
}
