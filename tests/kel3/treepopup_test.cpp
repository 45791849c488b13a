// The database tree's popup menus offscreen: the pointer is held while a
// menu opens, and a database's menu lists the classes its objects use.
#include "framefixture.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

#include <stdexcept>
#include <string>
#include <vector>

#include "kel/model/propdef.h"
#include "kel/model/propmgr.h"
#include "kel3/views/genview.h"
#include "standinhost.h"

namespace {

class TreePopupTest : public FrameTest {
protected:
    static void loadProperties() {
        KelPropertyManager* properties = KelPropertyManager::instance();
        properties->clear();
        ASSERT_TRUE(properties->load(std::string(KEL_DATA_HOME) + "/config/properties.xml"));
    }
    static void classify(KelObject* object, const char* className, const char* subClass) {
        object->getProperties().set("class",
                                    KelPropertyValue(QyValue(className), false, true, false), true);
        object->getProperties().set("sub-class",
                                    KelPropertyValue(QyValue(subClass), false, true, false), true);
    }
    static KelUIdent databaseId(std::uint32_t dbid) {
        return KelUIdent(dbid, KelLIdent(0, KelObjectKind::DB));
    }
    static QMenu* submenu(const QMenu& menu, const QString& title) {
        for (QAction* action : menu.actions())
            if (action->menu() && action->text() == title) return action->menu();
        return nullptr;
    }
    static std::string titles(const QMenu& menu) {
        QStringList texts;
        for (QAction* action : menu.actions())
            texts << action->text();
        return texts.join(", ").toStdString();
    }
    // The command of a sub-class as the shared definitions number it.
    static QString sharedCommand(const char* className, const char* subClass) {
        const KelPropertyManager* shared = KelPropertyManager::instance();
        const int classValue = shared->findId(makeValueKey(shared->findId("class"), className));
        const int value = shared->findId(makeValueKey(classValue, subClass));
        return value > 0 ? QString::number(KelCmd::FIRST_DYNAMIC_COMMAND + value) : QString();
    }
    static std::string commands(const QMenu& menu) {
        QStringList names;
        for (QAction* action : menu.actions())
            names << action->objectName();
        return names.join(", ").toStdString();
    }
};

}  // namespace

TEST_F(TreePopupTest, ThePointerIsHeldWhileAMenuOpensAndFreedAfter) {
    buildModel();
    makeFrame();
    QWidget* viewport = tree()->viewport();
    QWidget* grabbed = nullptr;
    int runs = 0;
    bar()->menuRunner = [&](QMenu&, const QPoint&) -> QAction* {
        ++runs;
        grabbed = QWidget::mouseGrabber();
        return nullptr;
    };
    // A quick right click: the release came before the menu, so nothing
    // holds the pointer but what the menu's opener grabs.
    for (QTreeWidgetItem* item : {node(databaseId(alpha)), node(p1), node(e1), node(e2)}) {
        ASSERT_NE(item, nullptr);
        tree()->scrollToItem(item);
        const QPoint at = tree()->visualItemRect(item).center();
        grabbed = nullptr;
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &request);
        EXPECT_EQ(grabbed, bar()) << item->text(0).toStdString();
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr) << item->text(0).toStdString();
    }
    // The timeline's object menu opens through the same path for the frame.
    grabbed = nullptr;
    bar()->showContextMenu(KelSelection(e1->getOid()), QPoint(10, 10), frame.get(), false);
    EXPECT_EQ(grabbed, frame.get());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(runs, 5);

    // A grab held already, as while dragging, is left to its holder.
    viewport->grabMouse();
    grabbed = nullptr;
    bar()->showContextMenu(KelSelection(e1->getOid()), QPoint(10, 10), bar(), false);
    EXPECT_EQ(grabbed, viewport);
    EXPECT_EQ(QWidget::mouseGrabber(), viewport);
    viewport->releaseMouse();
}

// However the menu's run ends, no grab of the menu's outlives it.
TEST_F(TreePopupTest, NoGrabOutlivesTheMenu) {
    buildModel();
    makeFrame();
    const KelSelection key(e1->getOid());
    bar()->menuRunner = [](QMenu&, const QPoint&) -> QAction* {
        throw std::runtime_error("the menu failed");
    };
    EXPECT_THROW(bar()->showContextMenu(key, QPoint(10, 10), bar(), false), std::runtime_error);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

    // The window the menu was opened for goes while it runs.
    auto* owner = new QWidget;
    owner->show();
    bar()->menuRunner = [&owner](QMenu&, const QPoint&) -> QAction* {
        EXPECT_EQ(QWidget::mouseGrabber(), owner);
        delete owner;
        owner = nullptr;
        return nullptr;
    };
    bar()->showContextMenu(key, QPoint(10, 10), owner, false);
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

// A right click while a node is dragged opens no menu: the menu would take
// the release that ends the drag, and the next plain click would drop.
TEST_F(TreePopupTest, ARightClickDuringADragOpensNoMenu) {
    buildModel();
    makeFrame();
    int runs = 0;
    bar()->menuRunner = [&runs](QMenu&, const QPoint&) -> QAction* {
        ++runs;
        return nullptr;
    };
    QWidget* port = tree()->viewport();
    auto mouse = [port](QEvent::Type type, const QPoint& at, Qt::MouseButton button,
                        Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), QPointF(port->mapToGlobal(at)), button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(port, &event);
    };
    QTreeWidgetItem* dragged = node(e3);
    QTreeWidgetItem* target = node(p1);
    ASSERT_TRUE(dragged && target);
    const QPoint from = tree()->visualItemRect(dragged).center();
    const QPoint to = tree()->visualItemRect(target).center();
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, from + QPoint(0, 20), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    ASSERT_TRUE(bar()->isDragging());
    ASSERT_EQ(bar()->getDropEffectValue(), KelTreeBar::LINK);

    QContextMenuEvent request(QContextMenuEvent::Mouse, to, port->mapToGlobal(to));
    QApplication::sendEvent(port, &request);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(bar()->isDragging());
    EXPECT_EQ(tree()->currentItem(), dragged);
    EXPECT_EQ(model()->getSelection(), KelSelection(e3->getOid()));

    // The release ends the drag where it was going.
    mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(bar()->isDragging());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_NE(group().getDatabase(alpha).isReferencing(p1->getOid(), e3->getOid(), false), 0);
}

TEST_F(TreePopupTest, ADatabaseMenuFiltersByTheClassesItsObjectsUse) {
    loadProperties();
    buildModel();
    classify(e1, "life", "birth");
    classify(e3, "monarchy", "other");
    classify(b1, "monarchy", "other");
    makeFrame();

    struct Case {
        std::uint32_t dbid;
        QStringList classes;
        std::vector<QStringList> items;
        std::vector<QStringList> ids;
    };
    const Case cases[] = {
        {alpha,
         {"Life", "Monarchy"},
         {{"Birth", "Death"}, {"Title"}},
         {{sharedCommand("life", "birth"), sharedCommand("life", "death")},
          {sharedCommand("monarchy", "other")}}},
        {beta, {"Monarchy"}, {{"Title"}}, {{sharedCommand("monarchy", "other")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dbid == alpha ? "Alpha" : "Beta");
        for (const QStringList& ids : c.ids)
            for (const QString& id : ids)
                ASSERT_FALSE(id.isEmpty());
        std::unique_ptr<QMenu> menu =
            bar()->buildContextMenu(KelSelection(databaseId(c.dbid)), true);
        ASSERT_NE(menu, nullptr);
        QMenu* filtered = submenu(*menu, "Display Filtered Content");
        ASSERT_NE(filtered, nullptr);
        ASSERT_EQ(titles(*filtered), c.classes.join(", ").toStdString());
        for (int i = 0; i < c.classes.size(); ++i) {
            QMenu* classMenu = submenu(*filtered, c.classes[i]);
            ASSERT_NE(classMenu, nullptr);
            EXPECT_EQ(titles(*classMenu), c.items[i].join(", ").toStdString());
            EXPECT_EQ(commands(*classMenu), c.ids[i].join(", ").toStdString());
            // No value of a database is ticked: it filters, it does not classify.
            for (QAction* action : classMenu->actions())
                EXPECT_FALSE(action->isChecked()) << action->text().toStdString();
        }
    }
    // A database whose objects have no class offers no filter.
    const std::uint32_t plain = group().createDatabase("Plain");
    make(plain, KelObjectKind::EVENT, L"Fair");
    std::unique_ptr<QMenu> menu = bar()->buildContextMenu(KelSelection(databaseId(plain)), true);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(submenu(*menu, "Display Filtered Content"), nullptr);
}

// A right click on a person's box in the genealogical view opens the tree
// bar's popup for that person, with its class items, owned by the frame.
TEST_F(TreePopupTest, TheGenealogicalViewOpensTheTreeBarsMenu) {
    buildModel();
    makeFrame();
    QWidget* owner = nullptr;
    std::string shown;
    bar()->menuRunner = [&](QMenu& menu, const QPoint&) -> QAction* {
        owner = QWidget::mouseGrabber();
        shown = titles(menu);
        return nullptr;
    };
    KelGenView view(standInContext(), frame.get(), 0, app.get());
    view.resize(600, 400);
    view.show();
    view.setRootPerson(p1->getOid());
    QApplication::processEvents();
    QWidget* canvas = view.getCanvas();
    const QPoint at = canvas->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(canvas->mapToGlobal(at)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &press);
    EXPECT_EQ(KelApplication::instance(0)->getSelectedObject(), p1->getOid());
    EXPECT_EQ(owner, frame.get());
    EXPECT_NE(shown.find("Properties"), std::string::npos) << shown;
}
