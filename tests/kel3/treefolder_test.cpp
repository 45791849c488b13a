// The database tree offscreen with a folder of many objects: what its nodes
// show and what every command does on them stay as on any node, the popup
// menus open when the window system asks for a context menu, and Find
// selects and shows the first match at the first press.
#include "framefixture.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QScrollBar>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QTreeWidgetItemIterator>

#include <functional>
#include <string>
#include <vector>

#include "kel/model/property.h"
#include "kel/model/propmgr.h"
#include "kel3/mainframe/databasetree.h"
#include "kel3/mainframe/finddialog.h"

namespace {

KelUIdent folderId(std::uint32_t dbid, std::int32_t kind) {
    return KelUIdent(dbid, KelLIdent(0, kind));
}

class LargeFolderTest : public FrameTest {
protected:
    static constexpr int COUNT = 3000;

    // Big: COUNT persons "Person 0000" ..., every tenth with a birth under
    // it; a wedding event linking the first person.
    void buildLarge() {
        big = group().createDatabase("Big");
        model()->setCurrentDatabase(big);
        wedding = make(big, KelObjectKind::EVENT, L"Wedding");
        for (int i = 0; i < COUNT; ++i) {
            wchar_t name[32];
            std::swprintf(name, 32, L"Person /%04d/", i);
            KelObject* person = make(big, KelObjectKind::PERSON, name);
            persons.push_back(person->getOid());
            if (i % 10 == 0) aggregate(make(big, KelObjectKind::EVENT, L"Birth"), person);
        }
        link(group().getObject(persons[0]), wedding);
    }
    void makeClosedFrame() {
        app = std::make_unique<CKel3App>();
        frame = std::make_unique<CMainFrame>(*app);
        frame->resize(800, 600);
        frame->show();
    }
    KelDatabaseTree& databaseTree() { return frame->getDatabaseTree(); }
    QTreeWidgetItem* personFolder() {
        return databaseTree().shownNode(KelSelection(folderId(big, KelObjectKind::PRSFOLDER)));
    }
    QTreeWidgetItem* shown(const KelUIdent& id) {
        return databaseTree().shownNode(KelSelection(id));
    }
    static std::string name(int i) {
        char text[32];
        std::snprintf(text, sizeof text, "Person %04d", i);
        return text;
    }
    // Whether the item can be seen: its parents open, its row in the viewport.
    bool inView(QTreeWidgetItem* item) {
        for (QTreeWidgetItem* up = item->parent(); up; up = up->parent())
            if (!up->isExpanded()) return false;
        const QRect row = tree()->visualItemRect(item);
        return row.isValid() && tree()->viewport()->rect().contains(row.center());
    }

    std::uint32_t big = 0;
    KelObject* wedding = nullptr;
    std::vector<KelUIdent> persons;
};

}  // namespace

TEST_F(LargeFolderTest, TheNodesOfALargeFolderShowAndDoWhatAnyNodeDoes) {
    buildLarge();
    makeClosedFrame();
    const std::size_t keyed = bar()->numberKeys.size();
    QTreeWidgetItem* folder = personFolder();
    ASSERT_NE(folder, nullptr);
    folder->setExpanded(true);
    ASSERT_EQ(folder->childCount(), COUNT);
    // Only what is shown is made: the nodes get no keys of their own yet.
    EXPECT_LT(bar()->numberKeys.size(), keyed + 10);

    // Texts, images, keys and expand marks as the model gives them.
    for (const int i : {0, 1, 9, 10, 1234, COUNT - 1}) {
        QTreeWidgetItem* item = folder->child(i);
        EXPECT_EQ(item->text(0).toStdString(), name(i)) << i;
        EXPECT_EQ(item->data(0, KelTreeRole::IMAGE).toInt(), 26) << i;
        EXPECT_EQ(item->data(0, KelTreeRole::SELECTED_IMAGE).toInt(), 27) << i;
        EXPECT_EQ(item->icon(0).cacheKey(), folder->child(0)->icon(0).cacheKey()) << i;
        EXPECT_EQ(bar()->itemKey(item), KelSelection(persons[i])) << i;
        EXPECT_GT(KelTreeBar::itemNumber(item), 0) << i;
        EXPECT_EQ(shown(persons[i]), item) << i;
        EXPECT_FALSE(KelDatabaseTree::isFilled(item)) << i;
        EXPECT_EQ(item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator, i % 10 == 0) << i;
    }
    // Numbers are not given twice.
    EXPECT_NE(KelTreeBar::itemNumber(folder->child(0)), KelTreeBar::itemNumber(folder->child(1)));
    EXPECT_GT(bar()->nextNumber, KelTreeBar::itemNumber(folder->child(COUNT - 1)));
    EXPECT_EQ(databaseTree().findNode(KelSelection(persons[1234])), folder->child(1234));
    // A node opened shows its children, keyed under it.
    QTreeWidgetItem* tenth = folder->child(10);
    tenth->setExpanded(true);
    ASSERT_EQ(tenth->childCount(), 1);
    EXPECT_EQ(tenth->child(0)->text(0), "Birth");
    EXPECT_EQ(bar()->itemKey(tenth->child(0)).getPoid(), persons[10]);

    // A click selects in the model; the model's selection selects the node.
    bar()->OnNMclickTree1(folder->child(2000));
    EXPECT_EQ(model()->getSelectedObject(), persons[2000]);
    EXPECT_NE(KelTreeBar::itemNumber(folder->child(2000)), 0);
    EXPECT_EQ(bar()->itemKey(folder->child(2000)), KelSelection(persons[2000]));
    model()->setSelection(KelSelection(persons[2999]));
    dispatch();
    EXPECT_EQ(tree()->currentItem(), folder->child(2999));

    // Rename, delete and create keep every node found by its key.
    group().getObject(persons[100])->setName(en, L"Renamed /Person/");
    post(KelNotification::MODIFIED, persons[100]);
    dispatch();
    EXPECT_EQ(shown(persons[100])->text(0), "Renamed Person");
    const KelUIdent gone = persons[50];
    post(KelNotification::DELETE, gone);
    dispatch();
    EXPECT_EQ(shown(gone), nullptr);
    ASSERT_EQ(folder->childCount(), COUNT - 1);
    for (const int i : {0, 49, 51, 2000, COUNT - 1})
        EXPECT_EQ(shown(persons[i]) ? shown(persons[i])->text(0).toStdString() : "", name(i)) << i;
    KelObject* added = make(big, KelObjectKind::PERSON, L"Added /Person/");
    post(KelNotification::CREATE, added->getOid());
    dispatch();
    ASSERT_EQ(folder->childCount(), COUNT);
    EXPECT_EQ(folder->child(COUNT - 1)->text(0), "Added Person");
    EXPECT_EQ(shown(added->getOid()), folder->child(COUNT - 1));

    // Dragging a node of the folder onto an event links it.
    QTreeWidgetItem* events =
        databaseTree().shownNode(KelSelection(folderId(big, KelObjectKind::EVFOLDER)));
    events->setExpanded(true);
    QTreeWidgetItem* target = shown(wedding->getOid());
    ASSERT_NE(target, nullptr);
    bar()->OnTvnBegindragTree1(shown(persons[1500]));
    tree()->scrollToItem(target);
    bar()->OnMouseMove(tree()->visualItemRect(target).center());
    EXPECT_EQ(bar()->getDropEffectValue(), KelTreeBar::LINK);
    bar()->OnLButtonUp(tree()->visualItemRect(target).center());
    const KelReferenceList& links = group().getDatabase(big).getReferences(wedding->getLid());
    EXPECT_EQ(links.size(), 2u);
    target->setExpanded(true);
    EXPECT_EQ(target->child(target->childCount() - 1)->text(0).toStdString(),
              name(1500) + " [" + name(1500) + "]");

    // A language change relabels them.
    group().getObject(persons[7])->setName(fr, L"Personne /Sept/");
    model()->setCurrentLanguage(fr);
    post(KelNotification::MODIFIED_LG, KelUIdent());
    dispatch();
    EXPECT_EQ(shown(persons[7])->text(0), "Personne Sept");
    EXPECT_EQ(shown(persons[8])->text(0).toStdString(), name(8));
    model()->setCurrentLanguage(en);
    post(KelNotification::MODIFIED_LG, KelUIdent());
    dispatch();
    EXPECT_EQ(shown(persons[100])->text(0), "Renamed Person");

    // Closing the database takes every node and key of it.
    post(KelNotification::DELETE, KelUIdent(big, KelLIdent(0, KelObjectKind::DB)));
    dispatch();
    EXPECT_EQ(tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(bar()->keyItems.empty());
}

TEST_F(LargeFolderTest, PopupMenusOpenWhenTheWindowSystemAsksForThem) {
    buildLarge();
    makeClosedFrame();
    personFolder()->setExpanded(true);
    QTreeWidgetItem* person = personFolder()->child(12);
    QTreeWidgetItem* events =
        databaseTree().shownNode(KelSelection(folderId(big, KelObjectKind::EVFOLDER)));
    events->setExpanded(true);
    QStringList opened;
    bar()->menuRunner = [&](QMenu& menu, const QPoint&) -> QAction* {
        opened << menu.objectName();
        return nullptr;
    };
    const struct {
        QTreeWidgetItem* item;
        const char* menu;
    } cases[] = {
        {tree()->topLevelItem(0), "139"},
        {person, "197"},
        {shown(wedding->getOid()), "130"},
        {events, "143"},
    };
    QWidget* viewport = tree()->viewport();
    auto mouse = [&](QEvent::Type type, const QPoint& at) {
        QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::RightButton,
                          type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    };
    for (const auto& c : cases) {
        tree()->scrollToItem(c.item);
        const QPoint at = tree()->visualItemRect(c.item).center();
        opened.clear();
        // A right click as the window system delivers it under X11: the
        // press, its request for a context menu, then the release, which
        // belongs to the menu that the request opened.
        mouse(QEvent::MouseButtonPress, at);
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &request);
        EXPECT_EQ(opened, QStringList{c.menu}) << c.menu;
        mouse(QEvent::MouseButtonRelease, at);
        EXPECT_EQ(opened, QStringList{c.menu}) << c.menu;
        EXPECT_EQ(tree()->currentItem(), c.item) << c.menu;
    }
}

TEST_F(LargeFolderTest, FindSelectsAndShowsTheFirstMatchAtTheFirstPress) {
    buildLarge();
    makeClosedFrame();
    auto* dialog = new KelFindDialog(QString(), frame.get());
    auto* text = dialog->findChild<QLineEdit*>(QString::number(KelFindDialog::FIND_TEXT));
    auto* up = dialog->findChild<QRadioButton*>(QString::number(KelFindDialog::UP));
    auto* down = dialog->findChild<QRadioButton*>(QString::number(KelFindDialog::DOWN));
    ASSERT_TRUE(text && up && down);
    // Right after the open: the folders are not made yet.
    ASSERT_EQ(personFolder()->childCount(), 0);
    struct Case {
        const char* pattern;
        bool forward;
        int person;
    };
    for (const Case& c : {Case{"person 2718", true, 2718}, Case{"person 0003", false, 3},
                          Case{"person 2999", true, 2999}}) {
        tree()->setCurrentItem(nullptr);
        text->setText(c.pattern);
        (c.forward ? down : up)->setChecked(true);
        dialog->findNext();
        QTreeWidgetItem* at = tree()->currentItem();
        ASSERT_NE(at, nullptr) << c.pattern;
        EXPECT_EQ(bar()->itemKey(at), KelSelection(persons[c.person])) << c.pattern;
        QApplication::processEvents();
        EXPECT_TRUE(inView(at)) << c.pattern;
        EXPECT_TRUE(messenger.messages.empty()) << c.pattern;
    }
    // A name that no node holds is said at once.
    text->setText("nobody");
    dialog->findNext();
    ASSERT_EQ(messenger.messages.size(), 1u);
    EXPECT_EQ(messenger.messages[0], "Cannot find the string \"nobody\"");
}

// Find opened from the menu takes the keyboard: what is typed goes to its
// text, replacing the pattern it remembers, and Enter finds at once.
TEST_F(LargeFolderTest, FindTakesTheKeyboardWhenItOpens) {
    buildLarge();
    makeClosedFrame();
    frame->activateWindow();
    QApplication::processEvents();
    auto keys = [](const QString& typed) {
        for (const QChar c : typed) {
            QWidget* to = QApplication::focusWidget();
            ASSERT_NE(to, nullptr);
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(to, &press);
        }
    };
    // As Edit/Find opens it, with the pattern the workspace remembers.
    auto* dialog = new KelFindDialog(QStringLiteral("person 0001"), frame.get());
    dialog->show();
    QApplication::processEvents();
    auto* text = dialog->findChild<QLineEdit*>(QString::number(KelFindDialog::FIND_TEXT));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(QApplication::activeWindow(), dialog);
    EXPECT_EQ(QApplication::focusWidget(), text);
    keys("person 2718");
    EXPECT_EQ(text->text().toStdString(), "person 2718");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &enter);
    QTreeWidgetItem* at = tree()->currentItem();
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(bar()->itemKey(at), KelSelection(persons[2718]));
    EXPECT_TRUE(messenger.messages.empty());
    dialog->terminate();
}

// Closed, Find gives the keyboard back to the main window: the next Ctrl+F
// goes there.
TEST_F(LargeFolderTest, FindClosedGivesTheKeyboardBack) {
    buildLarge();
    makeClosedFrame();
    frame->activateWindow();
    QApplication::processEvents();
    const struct {
        const char* how;
        std::function<void(KelFindDialog&)> close;
    } closings[] = {
        {"Cancel", [](KelFindDialog& find) { find.terminate(); }},
        {"Escape",
         [](KelFindDialog&) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(QApplication::focusWidget(), &escape);
         }},
    };
    for (const auto& closing : closings) {
        SCOPED_TRACE(closing.how);
        // As Edit/Find opens it.
        QPointer<KelFindDialog> find =
            new KelFindDialog(QStringLiteral("person 0042"), frame.get());
        app->setFindDialog(find);
        find->show();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::activeWindow(), find);
        find->findNext();
        EXPECT_EQ(bar()->itemKey(tree()->currentItem()), KelSelection(persons[42]));
        closing.close(*find);
        QApplication::processEvents();
        EXPECT_EQ(app->getFindDialog(), nullptr);
        EXPECT_TRUE(!find || !find->isVisible());
        EXPECT_EQ(QApplication::activeWindow(), frame.get());
    }
}

// The database node's menu offers the classes its objects use, each once,
// in the order they are first met, however many objects carry them.
TEST_F(LargeFolderTest, TheDatabaseMenuListsTheClassesItsObjectsUse) {
    KelPropertyManager* properties = KelPropertyManager::instance();
    properties->clear();
    ASSERT_TRUE(properties->load(std::string(KEL_DATA_HOME) + "/config/properties.xml"));
    buildLarge();
    auto classify = [&](const KelUIdent& id, const char* name) {
        group().getObject(id)->getProperties().set(
            "class", KelPropertyValue(QyValue(name), false, true, false), true);
    };
    for (int i = 0; i < COUNT; ++i)
        classify(persons[i], i % 3 ? "monarchy" : "nosuchclass");
    classify(wedding->getOid(), "life");
    makeClosedFrame();
    std::unique_ptr<QMenu> menu = bar()->buildContextMenu(
        KelSelection(KelUIdent(big, KelLIdent(0, KelObjectKind::DB))), true);
    ASSERT_NE(menu, nullptr);
    QMenu* holder = nullptr;
    for (QAction* action : menu->actions())
        if (action->menu() && action->text() == "Display Filtered Content") holder = action->menu();
    ASSERT_NE(holder, nullptr);
    QStringList titles;
    for (QAction* action : holder->actions())
        titles << action->text();
    // Events come first, then the objects of each class.
    EXPECT_EQ(titles, (QStringList{"Life", "Monarchy"}));
    // As the definitions a save collects give them.
    KelPropertyManager saved;
    group().getDatabase(big).collectClassDefinitions(saved);
    const KelPropertyDefinition* classes = saved.getPropertyTable().find("class");
    ASSERT_NE(classes, nullptr);
    KelPropertyDefinition::IdList ids;
    EXPECT_EQ(classes->listValues(0, en, ids).size(), 2u);
    properties->clear();
}

// Nodes moved out of the folder and back, deleted before they were ever
// looked at, or dragged unseen: every other node is still found by its key,
// and the folder shows what a rebuild shows.
TEST_F(LargeFolderTest, MovesAndDeletionsKeepEveryNodeFound) {
    big = group().createDatabase("Big");
    model()->setCurrentDatabase(big);
    std::vector<KelObject*> events;
    for (int i = 0; i < 200; ++i) {
        wchar_t name[32];
        std::swprintf(name, 32, L"Ev %03d", i);
        events.push_back(make(big, KelObjectKind::EVENT, name));
    }
    makeClosedFrame();
    QTreeWidgetItem* folder =
        databaseTree().shownNode(KelSelection(folderId(big, KelObjectKind::EVFOLDER)));
    folder->setExpanded(true);
    ASSERT_EQ(folder->childCount(), 200);
    const KelUIdent fid = folderId(big, KelObjectKind::EVFOLDER);
    // Move Ev 050 under Ev 010 as a MOVE drop does.
    post(KelNotification::REMOVE, events[50]->getOid(), fid);
    post(KelNotification::ADD, events[50]->getOid(), events[10]->getOid());
    dispatch();
    EXPECT_EQ(folder->childCount(), 199);
    QTreeWidgetItem* moved = shown(events[50]->getOid());
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->parent(), shown(events[10]->getOid()));
    for (int i : {0, 9, 10, 11, 49, 51, 52, 100, 199})
        EXPECT_EQ(shown(events[i]->getOid()) ? shown(events[i]->getOid())->parent() : nullptr,
                  folder)
            << i;
    // And back to the folder.
    post(KelNotification::REMOVE, events[50]->getOid(), events[10]->getOid());
    post(KelNotification::ADD, events[50]->getOid(), fid);
    dispatch();
    EXPECT_EQ(folder->childCount(), 200);
    ASSERT_NE(shown(events[50]->getOid()), nullptr);
    EXPECT_EQ(shown(events[50]->getOid())->parent(), folder);
    EXPECT_EQ(shown(events[50]->getOid()), folder->child(199));
    // Delete never-mapped ones, on both sides of the moved.
    for (int i : {0, 199, 120, 51}) {
        const KelUIdent gone = events[i]->getOid();
        post(KelNotification::DELETE, gone);
        dispatch();
        EXPECT_EQ(shown(gone), nullptr) << i;
    }
    EXPECT_EQ(folder->childCount(), 196);
    for (int i : {1, 10, 49, 50, 52, 119, 121, 198}) {
        QTreeWidgetItem* n = shown(events[i]->getOid());
        ASSERT_NE(n, nullptr) << i;
        char text[16];
        std::snprintf(text, sizeof text, "Ev %03d", i);
        EXPECT_EQ(n->text(0).toStdString(), text) << i;
        EXPECT_EQ(bar()->itemKey(n), KelSelection(events[i]->getOid())) << i;
    }
    // Drag a never-shown node (MOVE under another).
    bar()->OnTvnBegindragTree1(shown(events[150]->getOid()));
    QTreeWidgetItem* target = shown(events[20]->getOid());
    tree()->scrollToItem(target);
    bar()->getDropEffect(KelTreeBar::ALT_KEY, tree()->visualItemRect(target).center());
    bar()->drop(KelTreeBar::MOVE, tree()->visualItemRect(target).center());
    bar()->OnLButtonUp(QPoint(-1, -1));
    EXPECT_EQ(events[150]->getPoid(), events[20]->getOid());
    ASSERT_NE(shown(events[150]->getOid()), nullptr);
    EXPECT_EQ(shown(events[150]->getOid())->parent(), shown(events[20]->getOid()));
    EXPECT_EQ(folder->childCount(), 195);
    // A rebuild shows the same nodes.
    QStringList before;
    for (int i = 0; i < folder->childCount(); ++i)
        before << folder->child(i)->text(0);
    before.sort();
    post(KelNotification::REDRAW_TRV, KelUIdent());
    dispatch();
    folder = databaseTree().shownNode(KelSelection(fid));
    QStringList after;
    for (int i = 0; i < folder->childCount(); ++i)
        after << folder->child(i)->text(0);
    after.sort();
    EXPECT_EQ(before, after);
}

// Folders of every size around the distance a filling reads ahead, with
// objects standing under others among them: each shows exactly its
// top-level objects, in identity order, with their expand marks, and each
// node is found, renamed and removed by its key.
TEST_F(LargeFolderTest, AFolderOfAnySizeShowsItsTopLevelObjectsInOrder) {
    struct Folder {
        std::uint32_t dbid = 0;
        std::vector<KelObject*> top;
        std::vector<bool> marked;
    };
    std::vector<Folder> folders;
    for (const int size : {0, 1, 2, 7, 8, 9, 16, 17, 23, 24, 25, 26, 31, 32, 33, 100}) {
        Folder folder;
        folder.dbid = group().createDatabase("Sized" + std::to_string(size));
        // Every third event stands under the one before it.
        for (int i = 0; i < size; ++i) {
            wchar_t name[32];
            std::swprintf(name, 32, L"Ev %03d", i);
            KelObject* event = make(folder.dbid, KelObjectKind::EVENT, name);
            if (i % 3 == 2) {
                aggregate(event, folder.top.back());
                folder.marked.back() = true;
            } else {
                folder.top.push_back(event);
                folder.marked.push_back(false);
            }
        }
        folders.push_back(folder);
    }
    makeClosedFrame();
    for (const Folder& f : folders) {
        SCOPED_TRACE(group().getDatabase(f.dbid).getName());
        QTreeWidgetItem* folder =
            databaseTree().shownNode(KelSelection(folderId(f.dbid, KelObjectKind::EVFOLDER)));
        ASSERT_NE(folder, nullptr);
        folder->setExpanded(true);
        ASSERT_EQ(folder->childCount(), static_cast<int>(f.top.size()));
        for (std::size_t i = 0; i < f.top.size(); ++i) {
            QTreeWidgetItem* item = folder->child(static_cast<int>(i));
            const KelUIdent& oid = f.top[i]->getOid();
            EXPECT_EQ(bar()->itemKey(item), KelSelection(oid)) << i;
            EXPECT_EQ(item->text(0), QString::fromStdWString(f.top[i]->getName(en))) << i;
            EXPECT_EQ(item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator,
                      static_cast<bool>(f.marked[i]))
                << i;
            EXPECT_EQ(shown(oid), item) << i;
        }
        if (f.top.size() < 2) continue;
        // The last node renamed and the first one deleted: the others keep
        // their keys and places.
        KelObject* last = f.top.back();
        last->setName(en, L"Renamed");
        post(KelNotification::MODIFIED, last->getOid());
        const KelUIdent gone = f.top.front()->getOid();
        post(KelNotification::DELETE, gone);
        dispatch();
        EXPECT_EQ(shown(gone), nullptr);
        ASSERT_EQ(folder->childCount(), static_cast<int>(f.top.size()) - 1);
        EXPECT_EQ(shown(last->getOid()) ? shown(last->getOid())->text(0) : QString(), "Renamed");
        for (std::size_t i = 1; i < f.top.size(); ++i)
            EXPECT_EQ(shown(f.top[i]->getOid()), folder->child(static_cast<int>(i) - 1)) << i;
    }
}

// In an open folder scrolled to its top, Find reaches a node that was
// never scrolled into view, in both directions, and shows it; such a node
// taken out of the folder leaves every other one found in its place.
TEST_F(LargeFolderTest, FindAndRemovalsReachNodesNeverScrolledTo) {
    buildLarge();
    makeClosedFrame();
    QTreeWidgetItem* folder = personFolder();
    folder->setExpanded(true);
    tree()->scrollToTop();
    QApplication::processEvents();
    ASSERT_FALSE(inView(folder->child(2500)));
    auto* dialog = new KelFindDialog(QString(), frame.get());
    auto* text = dialog->findChild<QLineEdit*>(QString::number(KelFindDialog::FIND_TEXT));
    auto* up = dialog->findChild<QRadioButton*>(QString::number(KelFindDialog::UP));
    auto* down = dialog->findChild<QRadioButton*>(QString::number(KelFindDialog::DOWN));
    ASSERT_TRUE(text && up && down);
    struct Case {
        int from;
        const char* pattern;
        bool forward;
        int person;
    };
    for (const Case& c :
         {Case{0, "person 2500", true, 2500}, Case{2999, "person 1777", false, 1777},
          Case{2990, "person 0004", true, 4}}) {
        tree()->setCurrentItem(folder->child(c.from));
        tree()->scrollToTop();
        text->setText(c.pattern);
        (c.forward ? down : up)->setChecked(true);
        dialog->findNext();
        QTreeWidgetItem* at = tree()->currentItem();
        ASSERT_NE(at, nullptr) << c.pattern;
        EXPECT_EQ(bar()->itemKey(at), KelSelection(persons[c.person])) << c.pattern;
        EXPECT_EQ(at, folder->child(c.person)) << c.pattern;
        QApplication::processEvents();
        EXPECT_TRUE(inView(at)) << c.pattern;
    }
    EXPECT_TRUE(messenger.messages.empty());

    // Taken out as the REMOVE of a MOVE drop takes it.
    tree()->scrollToTop();
    post(KelNotification::REMOVE, persons[2222], folderId(big, KelObjectKind::PRSFOLDER));
    dispatch();
    EXPECT_EQ(folder->childCount(), COUNT - 1);
    for (const int i : {0, 5, 2221, 2223, COUNT - 1})
        EXPECT_EQ(shown(persons[i]) ? shown(persons[i])->text(0).toStdString() : "", name(i)) << i;
    EXPECT_EQ(shown(persons[2223]), folder->child(2222));
}
