// The database tree's popup menus offscreen: the pointer is held while a
// menu opens, and a database's menu lists the classes its objects use.
#include "framefixture.h"

#include <QContextMenuEvent>
#include <QMenu>

#include <string>
#include <vector>

#include "kel/model/propdef.h"
#include "kel/model/propmgr.h"

namespace {

class TreePopupTest : public FrameTest {
protected:
    void TearDown() override {
        KelPropertyManager::instance()->clear();
        FrameTest::TearDown();
    }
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
