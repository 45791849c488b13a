// The database tree offscreen: the nodes of two databases, expanding,
// selecting with the model's selection following, drag and drop, the popup
// menus per kind, create, delete with the child question, rename, the tree
// following the model's notifications, and nodes filled as they are opened.
#include "framefixture.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kel/model/property.h"
#include "kel/model/propmgr.h"
#include "kel3/mainframe/finddialog.h"
#include "qycore/qyio.h"

namespace {

QStringList menuIds(const QMenu& menu) {
    QStringList ids;
    for (QAction* action : menu.actions())
        if (!action->isSeparator()) ids << action->objectName();
    return ids;
}

KelUIdent dbNode(std::uint32_t dbid) {
    return KelUIdent(dbid, KelLIdent(0, KelObjectKind::DB));
}

KelUIdent folder(std::uint32_t dbid, std::int32_t kind) {
    return KelUIdent(dbid, KelLIdent(0, kind));
}

}  // namespace

TEST_F(FrameTest, TreeShowsDatabasesFoldersObjectsAndLinks) {
    buildModel();
    group().getDatabase(beta).setUnloaded(true);
    group().getDatabase(beta).clear();
    makeFrame();
    ASSERT_EQ(tree()->topLevelItemCount(), 2);
    QTreeWidgetItem* a = tree()->topLevelItem(0);
    QTreeWidgetItem* b = tree()->topLevelItem(1);
    EXPECT_TRUE(a->text(0).startsWith("Alpha"));
    EXPECT_TRUE(a->font(0).bold());  // the current database
    EXPECT_EQ(image(a), 0);
    EXPECT_EQ(b->text(0), "Beta (unloaded) *");  // modified since made
    EXPECT_EQ(image(b), 2);
    EXPECT_FALSE(b->font(0).bold());
    EXPECT_EQ(b->childCount(), 0);

    EXPECT_EQ(childTexts(a), (QStringList{"Event", "Person", "Location", "Spatial Materials"}));
    EXPECT_EQ(bar()->itemKey(a->child(0)).getOid(), folder(alpha, KelObjectKind::EVFOLDER));
    EXPECT_EQ(bar()->itemKey(a->child(1)).getOid(), folder(alpha, KelObjectKind::PRSFOLDER));
    EXPECT_EQ(childTexts(a->child(0)), (QStringList{"Coronation", "Treaty"}));
    EXPECT_EQ(childTexts(a->child(1)), QStringList{"Jean Dupont"});
    EXPECT_EQ(image(a->child(1)->child(0)), 26);
    EXPECT_EQ(childTexts(a->child(2)), (QStringList{"Reims", "Paris"}));
    EXPECT_EQ(image(a->child(2)->child(0)), 8);
    // The position object has no node.
    EXPECT_EQ(childTexts(a->child(3)), QStringList{"Champagne"});
    EXPECT_EQ(image(a->child(3)->child(0)), 12);

    // The child event stands under its parent with the parent in its key;
    // the media object and the links follow in reference order.
    QTreeWidgetItem* coronation = node(e1);
    ASSERT_NE(coronation, nullptr);
    EXPECT_EQ(image(coronation), 6);
    EXPECT_EQ(childTexts(coronation), (QStringList{"Banquet", "file:///pictures/crown.jpg",
                                                   "Jean Dupont [Jean Dupont]", "Reims [Reims]"}));
    EXPECT_EQ(bar()->itemKey(coronation->child(0)), KelSelection(e2->getOid(), e1->getOid()));
    EXPECT_EQ(image(coronation->child(1)), 38);
    EXPECT_EQ(image(coronation->child(2)), 28);
    EXPECT_EQ(image(coronation->child(3)), 20);
    EXPECT_EQ(bar()->itemKey(coronation->child(3)),
              KelSelection(KelUIdent(alpha, KelLIdent(l1->getOid().getId(), KelObjectKind::LOCREF)),
                           e1->getOid()));

    // Numbers, keys and items agree; the dump lists them.
    for (const auto& [number, key] : bar()->numberKeys) {
        QTreeWidgetItem* item = frame->getDatabaseTree().findNode(key);
        ASSERT_NE(item, nullptr) << number;
    }
    QyOstream& out = *QYIO::out();
    frame->getDatabaseTree().dump(out);
    EXPECT_GT(bar()->nextNumber, 15);
}

TEST_F(FrameTest, ExpandAllStopsAtTheNextDatabase) {
    buildModel();
    makeFrame();
    tree()->collapseAll();
    tree()->setCurrentItem(node(dbNode(alpha)));
    app->commands().execute(KelCmd::DB_EXPAND_ALL);
    EXPECT_TRUE(node(dbNode(alpha))->isExpanded());
    EXPECT_TRUE(node(e1)->isExpanded());
    EXPECT_FALSE(node(dbNode(beta))->isExpanded());
    tree()->setCurrentItem(node(dbNode(alpha)));
    app->commands().execute(KelCmd::DB_COLLAPSE_ALL);
    EXPECT_FALSE(node(e1)->isExpanded());
}

TEST_F(FrameTest, ClicksSelectAndTheTreeFollowsTheModelSelection) {
    buildModel();
    makeFrame();
    // A real click on the person.
    QTreeWidgetItem* person = node(p1);
    tree()->scrollToItem(person);
    const QPoint at = tree()->visualItemRect(person).center();
    const QPoint global = tree()->viewport()->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(tree()->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(tree()->viewport(), &release);
    EXPECT_EQ(model()->getSelection(), bar()->itemKey(person));
    EXPECT_EQ(tree()->currentItem(), person);

    // The model selects the child event: the tree follows.
    model()->setSelection(KelSelection(e2->getOid(), e1->getOid()));
    dispatch();
    EXPECT_EQ(tree()->currentItem(), node(e2));
    // A selection the tree does not show leaves it without selection.
    model()->setSelection(KelSelection(KelUIdent(alpha, KelLIdent(99, KelObjectKind::EVENT))));
    dispatch();
    EXPECT_EQ(tree()->currentItem(), nullptr);
}

TEST_F(FrameTest, DragAndDropLinksMovesAndRefuses) {
    buildModel();
    link(e3, b1);  // unrelated, in Beta
    makeFrame();
    bar()->drop(KelTreeBar::LINK, QPoint());
    ASSERT_EQ(messenger.errors.size(), 1u);
    EXPECT_EQ(messenger.errors[0], "Invalid foreign drop operation.");

    auto at = [&](const KelObject* object) {
        QTreeWidgetItem* item = node(object);
        tree()->scrollToItem(item);
        return tree()->visualItemRect(item).center();
    };
    auto effect = [&](const KelObject* from, const KelObject* onto, int keys = 0) {
        bar()->OnTvnBegindragTree1(node(from));
        const int result = bar()->getDropEffect(keys, at(onto));
        bar()->OnLButtonUp(QPoint(-1, -1));  // nowhere: the drop changes nothing
        return result;
    };
    EXPECT_EQ(effect(e3, e3), KelTreeBar::NONE);  // onto itself
    EXPECT_EQ(effect(e3, e1), KelTreeBar::LINK);
    EXPECT_EQ(effect(e3, e1, KelTreeBar::ALT_KEY), KelTreeBar::MOVE);
    EXPECT_EQ(effect(e2, e1), KelTreeBar::NONE);  // already its child
    EXPECT_EQ(effect(e1, e2), KelTreeBar::NONE);
    EXPECT_EQ(effect(l2, e1), KelTreeBar::NONE);  // has a location
    EXPECT_EQ(effect(l2, e3), KelTreeBar::LINK);
    EXPECT_EQ(effect(p1, e3), KelTreeBar::LINK);
    EXPECT_EQ(effect(l2, l1), KelTreeBar::MOVE);
    EXPECT_EQ(effect(l2, bl), KelTreeBar::MOVE);  // locations: any database
    EXPECT_EQ(effect(e3, b1), KelTreeBar::NONE);  // events: same database
    EXPECT_EQ(bar()->isDragging(), false);

    // Link: the event appears under the target as a link.
    bar()->OnTvnBegindragTree1(node(p1));
    bar()->OnMouseMove(at(e3));
    EXPECT_EQ(bar()->getDropEffectValue(), KelTreeBar::LINK);
    EXPECT_EQ(tree()->viewport()->cursor().shape(), Qt::DragLinkCursor);
    bar()->OnLButtonUp(at(e3));
    EXPECT_FALSE(bar()->isDragging());
    ASSERT_EQ(node(e3)->childCount(), 1);
    EXPECT_EQ(image(node(e3)->child(0)), 28);
    EXPECT_EQ(group().getDatabase(alpha).getReferences(e3->getLid()).size(), 1u);

    // Move: the event leaves its folder for the target.
    bar()->OnTvnBegindragTree1(node(e3));
    bar()->getDropEffect(KelTreeBar::ALT_KEY, at(e1));
    bar()->drop(KelTreeBar::MOVE, at(e1));
    bar()->OnLButtonUp(QPoint(-1, -1));
    QTreeWidgetItem* moved = node(e3);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->parent(), node(e1));
    EXPECT_EQ(bar()->itemKey(moved), KelSelection(e3->getOid(), e1->getOid()));
    EXPECT_EQ(childTexts(node(folder(alpha, KelObjectKind::EVFOLDER))), QStringList{"Coronation"});
    EXPECT_EQ(e3->getPoid(), e1->getOid());

    // A geographic object links only to a location of another database, and
    // the link is stored in that database.
    QTreeWidgetItem* gis = node(KelUIdent(alpha, KelLIdent(1, KelObjectKind::GIS)));
    ASSERT_NE(gis, nullptr);
    tree()->scrollToItem(gis);
    bar()->OnTvnBegindragTree1(gis);
    bar()->OnMouseMove(at(l1));
    EXPECT_EQ(bar()->getDropEffectValue(), KelTreeBar::NONE);
    bar()->OnMouseMove(at(bl));
    EXPECT_EQ(bar()->getDropEffectValue(), KelTreeBar::LINK);
    bar()->OnLButtonUp(at(bl));
    const KelReferenceList& lyon = group().getDatabase(beta).getReferences(bl->getLid());
    ASSERT_EQ(lyon.size(), 1u);
    EXPECT_EQ(lyon.front().getKind(), KelReference::GIS);
    EXPECT_EQ(lyon.front().getDbName(), "Alpha");
    ASSERT_EQ(node(bl)->childCount(), 1);
    EXPECT_EQ(node(bl)->child(0)->text(0), "[R] Champagne");
}

TEST_F(FrameTest, DraggingNearAnEdgeScrollsTheTreeOneLineAtATime) {
    buildModel();
    std::vector<KelObject*> events;
    for (int i = 0; i < 60; ++i)
        events.push_back(
            make(alpha, KelObjectKind::EVENT, (L"Event " + std::to_wstring(i)).c_str()));
    makeFrame();
    frame->resize(600, 400);
    QApplication::processEvents();
    QTreeWidget* view = tree();
    QWidget* port = view->viewport();
    // The row at the top of the viewport, counted over all shown nodes.
    auto topLine = [view] {
        int line = 0;
        const QTreeWidgetItem* top = view->itemAt(QPoint(2, 2));
        for (QTreeWidgetItem* at = view->topLevelItem(0); at && at != top; at = view->itemBelow(at))
            ++line;
        return line;
    };
    auto mouse = [port](QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), QPointF(port->mapToGlobal(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(port, &event);
    };
    // Whether the desktop's style scrolls the tree by nodes or by pixels.
    for (auto mode : {QAbstractItemView::ScrollPerItem, QAbstractItemView::ScrollPerPixel}) {
        SCOPED_TRACE(mode);
        view->setVerticalScrollMode(mode);
        view->scrollToTop();
        QApplication::processEvents();
        const int height = port->height();
        ASSERT_GT(height, 40);
        QTreeWidgetItem* last = node(events.back());
        ASSERT_NE(last, nullptr);
        ASSERT_FALSE(port->rect().intersects(view->visualItemRect(last)));

        // The user presses on a node and drags it down to the bottom edge.
        const QPoint start = view->visualItemRect(node(e3)).center();
        mouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
        mouse(QEvent::MouseMove, start + QPoint(0, 20), Qt::LeftButton);
        ASSERT_TRUE(bar()->isDragging());
        const QPoint bottom(20, height - 2);
        for (int move = 1; move <= 3; ++move) {
            mouse(QEvent::MouseMove, bottom, Qt::LeftButton);
            EXPECT_EQ(topLine(), move) << "move " << move;
        }
        // Further down, a node that was off screen becomes the target.
        for (int move = 0; move < 200 && bar()->getDropHighlight() != last; ++move)
            mouse(QEvent::MouseMove, bottom, Qt::LeftButton);
        EXPECT_EQ(bar()->getDropHighlight(), last);
        EXPECT_EQ(bar()->getDropEffectValue(), KelTreeBar::LINK);
        // Near the top it scrolls back up, one line a move.
        const int scrolled = topLine();
        ASSERT_GT(scrolled, 2);
        mouse(QEvent::MouseMove, QPoint(20, 2), Qt::LeftButton);
        EXPECT_EQ(topLine(), scrolled - 1);
        mouse(QEvent::MouseMove, QPoint(20, 2), Qt::LeftButton);
        EXPECT_EQ(topLine(), scrolled - 2);
        // Away from the edges nothing scrolls.
        mouse(QEvent::MouseMove, QPoint(20, height / 2), Qt::LeftButton);
        EXPECT_EQ(topLine(), scrolled - 2);
        // Let go beside the nodes: nothing is dropped.
        mouse(QEvent::MouseMove, QPoint(-50, height / 2), Qt::LeftButton);
        EXPECT_EQ(bar()->getDropEffectValue(), KelTreeBar::NONE);
        mouse(QEvent::MouseButtonRelease, QPoint(-50, height / 2), Qt::NoButton);
        EXPECT_FALSE(bar()->isDragging());
    }
}

TEST_F(FrameTest, PopupMenusPerKind) {
    buildModel();
    makeFrame();
    const struct {
        KelUIdent id;
        const char* resource;
        QStringList ids;
    } cases[] = {
        {dbNode(alpha), "139",
         commandNames({KelCmd::DATABASE_PROPERTIES, KelCmd::DB_CLOSE, KelCmd::DB_RELOAD,
                       KelCmd::DB_UNLOAD, KelCmd::DB_SET_ACTIVE, KelCmd::FILE_IMPORT,
                       KelCmd::DB_EXPAND_ALL, KelCmd::DB_COLLAPSE_ALL,
                       KelCmd::DB_DISPLAY_CONTENT})},
        {e1->getOid(), "130",
         commandNames({KelCmd::OBJECT_DISPLAY, KelCmd::EVENT_PROPERTIES, KelCmd::EVENT_GOTO_DATE,
                       KelCmd::EVENT_SHOW_LOCATION, KelCmd::EVENT_CREATE_CHILD,
                       KelCmd::EVENT_CREATE_WORK, KelCmd::EVENT_SORT_CHILDS, KelCmd::EVENT_IMPORT,
                       KelCmd::BOOKMARK_URL, KelCmd::OBJECT_DELETE})},
        {p1->getOid(), "197",
         commandNames({KelCmd::OBJECT_DISPLAY, KelCmd::EVENT_PROPERTIES, KelCmd::EVENT_GOTO_DATE,
                       KelCmd::EVENT_CREATE_CHILD, KelCmd::EVENT_CREATE_WORK,
                       KelCmd::EVENT_SORT_CHILDS, KelCmd::PERSON_DISPLAY_GENEALOGICAL_TREE,
                       KelCmd::BOOKMARK_URL, KelCmd::PERSON_DELETE})},
        {l1->getOid(), "135",
         commandNames({KelCmd::OBJECT_DISPLAY, KelCmd::LOCATION_PROPERTIES,
                       KelCmd::LOCATION_CREATE_LOCATION, KelCmd::BOOKMARK_URL,
                       KelCmd::LOCATION_DELETE})},
        {m1->getOid(), "171",
         commandNames({KelCmd::MOBJECT_DISPLAY, KelCmd::MOBJECT_SHOW_IMAGE,
                       KelCmd::MOBJECT_PROPERTIES, KelCmd::MOBJECT_DELETE})},
        {KelUIdent(alpha, KelLIdent(1, KelObjectKind::GIS)), "138", {}},
        {KelUIdent(alpha, KelLIdent(1, KelObjectKind::PRSREF)), "208",
         commandNames({KelCmd::EVENT_PROPERTIES, KelCmd::LINK_FOLLOW, KelCmd::LINK_DELETE})},
        {KelUIdent(alpha, KelLIdent(1, KelObjectKind::LOCREF)), "141",
         commandNames({KelCmd::LOCATION_PROPERTIES, KelCmd::LINK_FOLLOW, KelCmd::LINK_DELETE})},
        {KelUIdent(alpha, KelLIdent(1, KelObjectKind::EVREF)), "161",
         commandNames({KelCmd::EVENT_PROPERTIES, KelCmd::LINK_FOLLOW, KelCmd::LINK_DELETE})},
        {KelUIdent(alpha, KelLIdent(1, KelObjectKind::PICREF)), "136",
         commandNames({KelCmd::PICREF_SHOW, KelCmd::PICREF_PROPERTIES, KelCmd::LINK_DELETE})},
        {folder(alpha, KelObjectKind::EVFOLDER), "143",
         commandNames({KelCmd::EVFOLDER_CREATE_EVENT})},
        {folder(alpha, KelObjectKind::PRSFOLDER), "172",
         commandNames({KelCmd::PRSFOLDER_CREATE_PERSON})},
        {folder(alpha, KelObjectKind::LOCFOLDER), "140",
         commandNames({KelCmd::LOCFOLDER_CREATE_LOCATION})},
    };
    for (const auto& c : cases) {
        std::unique_ptr<QMenu> menu = bar()->buildContextMenu(KelSelection(c.id), true);
        ASSERT_NE(menu, nullptr) << c.resource;
        EXPECT_EQ(menu->objectName(), c.resource);
        EXPECT_EQ(menuIds(*menu), c.ids) << c.resource;
    }
    EXPECT_EQ(bar()->buildContextMenu(KelSelection(folder(alpha, KelObjectKind::GISFOLDER)), true),
              nullptr);

    // The current database cannot be made active again; an unloaded one
    // offers no content commands.
    auto enabled = [](const QMenu& menu, int id) {
        return menu.findChild<QAction*>(QString::number(id))->isEnabled();
    };
    auto current = bar()->buildContextMenu(KelSelection(dbNode(alpha)), true);
    EXPECT_FALSE(enabled(*current, KelCmd::DB_SET_ACTIVE));
    EXPECT_TRUE(enabled(*current, KelCmd::DB_EXPAND_ALL));
    group().getDatabase(beta).setUnloaded(true);
    auto unloaded = bar()->buildContextMenu(KelSelection(dbNode(beta)), true);
    EXPECT_TRUE(enabled(*unloaded, KelCmd::DB_SET_ACTIVE));
    for (int id : {KelCmd::DB_EXPAND_ALL, KelCmd::DB_COLLAPSE_ALL, KelCmd::FILE_IMPORT,
                   KelCmd::DATABASE_PROPERTIES, KelCmd::DB_DISPLAY_CONTENT, KelCmd::DB_UNLOAD})
        EXPECT_FALSE(enabled(*unloaded, id)) << id;
    EXPECT_TRUE(enabled(*unloaded, KelCmd::DB_CLOSE));
}

TEST_F(FrameTest, CreateFromThePopupMenuAndAsChild) {
    buildModel();
    makeFrame();
    // Right click on the event folder, Create Event...: the editor, OK.
    QTreeWidgetItem* events = node(folder(alpha, KelObjectKind::EVFOLDER));
    QStringList offered;
    bar()->menuRunner = [&](QMenu& menu, const QPoint&) {
        offered = menuIds(menu);
        return menu.findChild<QAction*>(QString::number(KelCmd::EVFOLDER_CREATE_EVENT));
    };
    answerEditor("Siege");
    bar()->OnNMRclickTree1(events, QPoint(10, 10));
    EXPECT_EQ(offered, commandNames({KelCmd::EVFOLDER_CREATE_EVENT}));
    EXPECT_EQ(childTexts(events), (QStringList{"Coronation", "Treaty", "Siege"}));
    EXPECT_EQ(tree()->currentItem()->text(0), "Siege");
    EXPECT_TRUE(group().getDatabase(alpha).isModified());

    // A child event of the selected event stands under it, not in the folder.
    model()->setSelection(KelSelection(e3->getOid()));
    answerEditor("Signature");
    app->commands().execute(KelCmd::EVENT_CREATE_CHILD);
    EXPECT_EQ(childTexts(node(e3)), QStringList{"Signature"});
    EXPECT_EQ(childTexts(events), (QStringList{"Coronation", "Treaty", "Siege"}));

    // Cancel creates nothing and leaves no notification behind.
    tree()->setCurrentItem(node(folder(alpha, KelObjectKind::PRSFOLDER)));
    answerEditor("Nobody", false);
    app->commands().execute(KelCmd::PRSFOLDER_CREATE_PERSON);
    EXPECT_EQ(childTexts(node(folder(alpha, KelObjectKind::PRSFOLDER))),
              QStringList{"Jean Dupont"});
    EXPECT_TRUE(model()->getNotifier()->getQueue().empty());
    answerEditor("Marie /Curie/");
    app->commands().execute(KelCmd::PRSFOLDER_CREATE_PERSON);
    EXPECT_EQ(childTexts(node(folder(alpha, KelObjectKind::PRSFOLDER))),
              (QStringList{"Jean Dupont", "Marie Curie"}));
}

TEST_F(FrameTest, DeleteAsksAboutChildrenAndRenameFollows) {
    buildModel();
    makeFrame();
    model()->setSelection(KelSelection(e1->getOid()));
    messenger.answer = false;
    app->commands().execute(KelCmd::OBJECT_DELETE);
    ASSERT_EQ(messenger.questions.size(), 1u);
    EXPECT_EQ(messenger.questions[0],
              "Event \"Coronation\" contains child(s). Do you really want to continue?");
    EXPECT_NE(node(e1), nullptr);
    EXPECT_NE(group().getObject(e1->getOid()), nullptr);

    const KelUIdent parent = e1->getOid(), child = e2->getOid();
    messenger.answer = true;
    app->commands().execute(KelCmd::OBJECT_DELETE);
    EXPECT_EQ(group().getObject(parent), nullptr);
    EXPECT_EQ(group().getObject(child), nullptr);
    EXPECT_EQ(frame->getDatabaseTree().findNode(KelSelection(parent)), nullptr);
    EXPECT_EQ(frame->getDatabaseTree().findNode(KelSelection(child, parent)), nullptr);
    EXPECT_EQ(childTexts(node(folder(alpha, KelObjectKind::EVFOLDER))), QStringList{"Treaty"});
    for (const auto& [number, key] : bar()->numberKeys)
        EXPECT_NE(key.getOid(), parent) << number;
    // Nothing selected: the message.
    model()->setSelection(KelSelection());
    app->commands().execute(KelCmd::OBJECT_DELETE);
    EXPECT_EQ(messenger.errors.back(), "No selected event.");

    // Rename through the editor of the selected node, and by the model.
    tree()->setCurrentItem(node(e3));
    answerEditor("Peace treaty");
    app->commands().execute(KelCmd::EVENT_PROPERTIES);
    EXPECT_EQ(node(e3)->text(0), "Peace treaty");
    p1->setName(en, L"Jean /Durand/");
    post(KelNotification::MODIFIED, p1->getOid());
    dispatch();
    EXPECT_EQ(node(p1)->text(0), "Jean Durand");
}

TEST_F(FrameTest, TreeFollowsTheModel) {
    buildModel();
    makeFrame();
    // A new database.
    const std::uint32_t gamma = model()->newDatabase();
    post(KelNotification::ADD, KelUIdent(gamma, KelLIdent(0, KelObjectKind::DB)));
    dispatch();
    ASSERT_EQ(tree()->topLevelItemCount(), 3);
    EXPECT_EQ(childTexts(node(dbNode(gamma))), (QStringList{"Event", "Person", "Location"}));
    // It became current: STATE_CHANGED moves the bold label.
    post(KelNotification::STATE_CHANGED, KelUIdent());
    dispatch();
    EXPECT_TRUE(node(dbNode(gamma))->font(0).bold());
    EXPECT_FALSE(node(dbNode(alpha))->font(0).bold());

    // Unloading empties the node; reloading fills it again.
    group().getDatabase(beta).setUnloaded(true);
    post(KelNotification::STATE_CHANGED, KelUIdent(beta, KelLIdent(beta, KelObjectKind::DB)));
    dispatch();
    EXPECT_EQ(node(dbNode(beta))->childCount(), 0);
    EXPECT_EQ(node(dbNode(beta))->text(0), "Beta (unloaded) *");
    EXPECT_EQ(node(b1), nullptr);
    group().getDatabase(beta).setUnloaded(false);
    post(KelNotification::RELOAD, KelUIdent(beta, KelLIdent(beta, KelObjectKind::DB)));
    dispatch();
    EXPECT_EQ(childTexts(node(dbNode(beta))), (QStringList{"Event", "Person", "Location"}));
    EXPECT_NE(node(b1), nullptr);

    // Links come and go with LINK and UNLINK.
    post(KelNotification::LINK, l2->getOid(), e3->getOid());
    dispatch();
    ASSERT_EQ(node(e3)->childCount(), 1);
    EXPECT_EQ(node(e3)->child(0)->text(0), "Paris [Paris]");
    post(KelNotification::UNLINK,
         KelUIdent(alpha, KelLIdent(l2->getOid().getId(), KelObjectKind::LOCREF)), e3->getOid());
    dispatch();
    EXPECT_EQ(node(e3)->childCount(), 0);

    // References rebuilt after a sort.
    post(KelNotification::MODIFIED_REFERENCES, e1->getOid());
    dispatch();
    EXPECT_EQ(node(e1)->childCount(), 4);

    // A database that goes away takes all its nodes.
    post(KelNotification::DELETE, KelUIdent(beta, KelLIdent(0, KelObjectKind::DB)));
    dispatch();
    EXPECT_EQ(tree()->topLevelItemCount(), 2);
    for (const auto& [number, key] : bar()->numberKeys)
        EXPECT_NE(key.getOid().getDbid(), beta) << number;

    // A rebuild clears the tree's selection.
    tree()->setCurrentItem(node(e1));
    post(KelNotification::REDRAW_TRV, KelUIdent());
    dispatch();
    EXPECT_EQ(tree()->currentItem(), nullptr);
    EXPECT_EQ(tree()->topLevelItemCount(), 3);  // Beta is still open in the model
}

TEST_F(FrameTest, ACreateForAKindWithoutClassIsIgnored) {
    buildModel();
    group().getDatabase(alpha).getClasses().erase(6);  // no work class
    makeFrame();
    const int before = static_cast<int>(bar()->numberKeys.size());
    post(KelNotification::CREATE, KelUIdent(alpha, KelLIdent(1, KelObjectKind::WORK)));
    post(KelNotification::CREATE, KelUIdent(alpha, KelLIdent(1, KelObjectKind::RELATION)));
    EXPECT_NO_THROW(dispatch());
    EXPECT_EQ(static_cast<int>(bar()->numberKeys.size()), before);
    // The next notification of the same queue is still carried out.
    post(KelNotification::CREATE, KelUIdent(alpha, KelLIdent(2, KelObjectKind::WORK)));
    p1->setName(en, L"Paul");
    post(KelNotification::MODIFIED, p1->getOid());
    dispatch();
    EXPECT_EQ(node(p1)->text(0), "Paul");
}

TEST_F(FrameTest, PopupMenusClassifyAndListEnumerationValues) {
    KelPropertyManager* properties = KelPropertyManager::instance();
    properties->clear();
    ASSERT_TRUE(properties->load(std::string(KEL_DATA_HOME) + "/config/properties.xml"));
    buildModel();
    e1->getProperties().set("class", KelPropertyValue(QyValue("life"), false, true, false), true);
    e1->getProperties().set("sub-class", KelPropertyValue(QyValue("birth"), false, true, false),
                            true);
    makeFrame();

    auto submenu = [](const QMenu& menu, const QString& title) -> QMenu* {
        for (QAction* action : menu.actions())
            if (action->menu() && action->text() == title) return action->menu();
        return nullptr;
    };
    std::unique_ptr<QMenu> event = bar()->buildContextMenu(KelSelection(e1->getOid()), true);
    QMenu* classify = submenu(*event, "Classify");
    ASSERT_NE(classify, nullptr);
    QMenu* life = submenu(*classify, "Life");
    ASSERT_NE(life, nullptr);
    ASSERT_EQ(life->actions().size(), 2);
    EXPECT_EQ(life->actions()[0]->text(), "Birth");
    EXPECT_TRUE(life->actions()[0]->isChecked());
    EXPECT_FALSE(life->actions()[1]->isChecked());
    const int birth = life->actions()[0]->objectName().toInt();
    EXPECT_GT(birth, KelCmd::FIRST_DYNAMIC_COMMAND);
    EXPECT_LE(birth, KelCmd::LAST_DYNAMIC_COMMAND);
    EXPECT_NE(submenu(*classify, "Monarchy"), nullptr);
    // Without classes the menu keeps its fixed items.
    std::unique_ptr<QMenu> plain = bar()->buildContextMenu(KelSelection(e1->getOid()), false);
    EXPECT_EQ(submenu(*plain, "Classify"), nullptr);

    // A person offers the values of its enumeration properties.
    std::unique_ptr<QMenu> person = bar()->buildContextMenu(KelSelection(p1->getOid()), true);
    QMenu* gender = submenu(*person, "Gender");
    ASSERT_NE(gender, nullptr);
    EXPECT_FALSE(gender->actions().isEmpty());
    EXPECT_EQ(gender->actions()[0]->text(), "Male");

    // The chosen dynamic command reaches the main frame.
    bar()->menuRunner = [&](QMenu&, const QPoint&) { return life->actions()[1]; };
    EXPECT_NO_THROW(bar()->showContextMenu(KelSelection(e1->getOid()), QPoint(), bar(), true));
    properties->clear();
}

TEST_F(FrameTest, CommandsOnAClosedOrMissingDatabaseDoNothing) {
    buildModel();
    makeFrame();
    const int nodes = static_cast<int>(bar()->numberKeys.size());
    // No node selected: the folder commands have no database.
    tree()->setCurrentItem(nullptr);
    answerEditor("Never", false);  // would answer an editor that must not open
    for (int id : {KelCmd::EVFOLDER_CREATE_EVENT, KelCmd::PRSFOLDER_CREATE_PERSON,
                   KelCmd::LOCFOLDER_CREATE_LOCATION, KelCmd::LOCATION_CREATE_LOCATION,
                   KelCmd::EVENT_PROPERTIES, KelCmd::PERSON_DELETE, KelCmd::LOCATION_DELETE})
        app->commands().execute(id);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(static_cast<int>(bar()->numberKeys.size()), nodes);

    // A selection in a database that has been closed.
    const KelUIdent gone = b1->getOid();
    model()->setSelection(KelSelection(gone));
    model()->getNotifier()->clearQueue();  // the SELECT just posted
    group().removeDatabase(beta, false);
    EXPECT_FALSE(app->deleteEvent(gone, KelUIdent()));
    EXPECT_FALSE(app->editObject(gone, KelUIdent()));
    app->commands().execute(KelCmd::EVENT_CREATE_CHILD);  // create child: its database is gone
    EXPECT_TRUE(model()->getNotifier()->getQueue().empty());
    // No current database: Event/New reports it.
    model()->setCurrentDatabase(0);
    app->commands().execute(KelCmd::EVENT_NEW);
    ASSERT_FALSE(messenger.errors.empty());
    EXPECT_EQ(messenger.errors.back(), "No selected database.");
    QApplication::processEvents();
}

TEST_F(FrameTest, BadInputLeavesTheTreeSound) {
    buildModel();
    auto texts = [&] {
        QStringList out;
        for (QTreeWidgetItemIterator it(tree()); *it; ++it)
            out << (*it)->text(0);
        return out;
    };
    // An aggregation loop: building, rebuilding and deleting end.
    aggregate(e1, e2);
    makeFrame();
    post(KelNotification::REDRAW_TRV, KelUIdent());
    dispatch();
    const QStringList before = texts();
    const std::size_t keys = bar()->numberKeys.size();

    // Notifications for objects and databases that do not exist change nothing.
    const KelUIdent noEvent(alpha, KelLIdent(999, KelObjectKind::EVENT));
    const KelUIdent noPerson(alpha, KelLIdent(999, KelObjectKind::PERSON));
    const KelUIdent noDb(77, KelLIdent(0, KelObjectKind::DB));
    const KelUIdent inNoDb(77, KelLIdent(1, KelObjectKind::EVENT));
    const struct {
        std::int32_t op;
        KelUIdent id, pid;
    } cases[] = {
        {KelNotification::ADD, noEvent, {}},
        {KelNotification::ADD, e3->getOid(), noEvent},  // under a parent without node
        {KelNotification::ADD, inNoDb, {}},
        {KelNotification::ADD, noDb, {}},
        {KelNotification::CREATE, noEvent, {}},
        {KelNotification::CREATE, inNoDb, {}},
        {KelNotification::CREATE, noDb, {}},
        {KelNotification::LINK, p1->getOid(), noEvent},
        {KelNotification::UNLINK, KelUIdent(alpha, KelLIdent(999, KelObjectKind::PRSREF)), noEvent},
        {KelNotification::MODIFIED, noPerson, {}},
        {KelNotification::MODIFIED, KelUIdent(alpha, KelLIdent(999, KelObjectKind::RELATION)), {}},
        {KelNotification::MODIFIED_REFERENCES, noEvent, {}},
        {KelNotification::REMOVE, noEvent, e1->getOid()},
        {KelNotification::DELETE, noEvent, {}},
        {KelNotification::STATE_CHANGED, noDb, {}},
        {KelNotification::RELOAD, noDb, {}},
        {KelNotification::SAVE, noDb, {}},
        {KelNotification::DELETE, noDb, {}},
    };
    for (const auto& c : cases) {
        post(c.op, c.id, c.pid);
        dispatch();
        EXPECT_EQ(texts(), before) << c.op << " " << c.id.toString();
        EXPECT_EQ(bar()->numberKeys.size(), keys) << c.op << " " << c.id.toString();
    }

    // An empty name: the node shows what a rebuild would show.
    e3->setName(en, L"");
    post(KelNotification::MODIFIED, e3->getOid());
    dispatch();
    EXPECT_EQ(node(e3)->text(0), "");
    post(KelNotification::REDRAW_TRV, KelUIdent());
    dispatch();
    EXPECT_EQ(node(e3)->text(0), "");

    // An event with many children: one question, every node and key gone.
    KelObject* many = make(alpha, KelObjectKind::EVENT, L"Many");
    std::vector<KelUIdent> children;
    for (int i = 0; i < 40; ++i) {
        KelObject* child = make(alpha, KelObjectKind::EVENT, L"Child");
        aggregate(child, many);
        children.push_back(child->getOid());
    }
    post(KelNotification::REDRAW_TRV, KelUIdent());
    dispatch();
    ASSERT_EQ(node(many)->childCount(), 40);
    const KelUIdent manyId = many->getOid();
    messenger.answer = true;
    messenger.questions.clear();
    EXPECT_TRUE(app->deleteEvent(manyId, KelUIdent()));
    EXPECT_EQ(messenger.questions.size(), 1u);
    EXPECT_EQ(frame->getDatabaseTree().findNode(KelSelection(manyId)), nullptr);
    for (const auto& [number, key] : bar()->numberKeys) {
        EXPECT_NE(key.getOid(), manyId);
        EXPECT_EQ(std::count(children.begin(), children.end(), key.getOid()), 0);
    }
    for (const KelUIdent& child : children)
        EXPECT_EQ(group().getObject(child), nullptr);

    // Deleting one event of a loop deletes the loop, each with its question.
    messenger.questions.clear();
    const KelUIdent first = e1->getOid(), second = e2->getOid();
    EXPECT_TRUE(app->deleteEvent(first, KelUIdent()));
    EXPECT_EQ(messenger.questions.size(), 2u);
    EXPECT_EQ(group().getObject(first), nullptr);
    EXPECT_EQ(group().getObject(second), nullptr);
    EXPECT_EQ(frame->getDatabaseTree().findNode(KelSelection(first)), nullptr);
}

TEST_F(FrameTest, AnUnloadedDatabaseTakesNoNewObjects) {
    buildModel();
    makeFrame();
    group().getDatabase(beta).setUnloaded(true);
    post(KelNotification::STATE_CHANGED, dbNode(beta));
    dispatch();
    model()->setCurrentDatabase(beta);
    const std::size_t events = group().getDatabase(beta).getEvents().size();
    tree()->setCurrentItem(node(dbNode(beta)));
    for (int id : {KelCmd::EVFOLDER_CREATE_EVENT, KelCmd::EVENT_NEW}) {
        answerEditor("Never");  // would create the event, were the editor opened
        app->commands().execute(id);
        QApplication::processEvents();
    }
    EXPECT_EQ(group().getDatabase(beta).getEvents().size(), events);
    EXPECT_EQ(node(dbNode(beta))->childCount(), 0);
}

// A frame whose tree nobody has opened yet.
class LazyTreeTest : public FrameTest {
protected:
    void makeClosedFrame() {
        // A frame holds its host to the end: it goes first.
        frame.reset();
        app = std::make_unique<CKel3App>();
        frame = std::make_unique<CMainFrame>(*app);
        frame->resize(1000, 800);
        frame->show();
    }
    QTreeWidgetItem* shown(const KelObject* object) const {
        return frame->getDatabaseTree().shownNode(KelSelection(object->getOid()));
    }
    QTreeWidgetItem* shownFolder(std::int32_t kind) const {
        return frame->getDatabaseTree().shownNode(KelSelection(folder(alpha, kind)));
    }
    // Every node with its depth, text, image and key, the tree filled all
    // the way down first.
    std::string treeDump() {
        auto id = [](const KelUIdent& at) {
            return std::to_string(at.getDbid()) + ":" + std::to_string(at.getKind()) + ":" +
                   std::to_string(at.getId());
        };
        std::string out;
        for (QTreeWidgetItem* at = tree()->topLevelItemCount() ? tree()->topLevelItem(0) : nullptr;
             at; at = frame->getDatabaseTree().getNextTreeItem(at)) {
            int depth = 0;
            for (const QTreeWidgetItem* up = at->parent(); up; up = up->parent())
                ++depth;
            const KelSelection key = bar()->itemKey(at);
            out += std::string(2 * depth, ' ') + at->text(0).toStdString() + " " +
                   std::to_string(image(at)) + " " + id(key.getOid()) + "/" + id(key.getPoid()) +
                   "\n";
        }
        return out;
    }
    // The tree kept in step by the notifications shows what a tree built
    // anew from the model shows.
    void expectSameAsRebuilt(const std::string& what) {
        const std::string kept = treeDump();
        post(KelNotification::NONE, KelUIdent());
        dispatch();
        EXPECT_EQ(kept, treeDump()) << what;
    }
};

TEST_F(LazyTreeTest, FoldersAndObjectsAreFilledWhenFirstOpened) {
    buildModel();
    makeClosedFrame();
    QTreeWidgetItem* events = shownFolder(KelObjectKind::EVFOLDER);
    ASSERT_NE(events, nullptr);
    // The expand mark stands for children not made yet.
    EXPECT_EQ(events->childCount(), 0);
    EXPECT_FALSE(KelDatabaseTree::isFilled(events));
    EXPECT_EQ(events->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    EXPECT_EQ(shown(e1), nullptr);
    events->setExpanded(true);
    EXPECT_EQ(childTexts(events), (QStringList{"Coronation", "Treaty"}));
    QTreeWidgetItem* coronation = shown(e1);
    ASSERT_NE(coronation, nullptr);
    EXPECT_FALSE(KelDatabaseTree::isFilled(coronation));
    EXPECT_EQ(coronation->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    // Treaty has nothing under it: no mark.
    EXPECT_NE(shown(e3)->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    coronation->setExpanded(true);
    EXPECT_EQ(childTexts(coronation), (QStringList{"Banquet", "file:///pictures/crown.jpg",
                                                   "Jean Dupont [Jean Dupont]", "Reims [Reims]"}));
    // Nodes of the same look share one icon.
    EXPECT_EQ(coronation->icon(0).cacheKey(), shown(e3)->icon(0).cacheKey());
    // The other folders are still closed.
    EXPECT_EQ(shownFolder(KelObjectKind::PRSFOLDER)->childCount(), 0);
    EXPECT_EQ(shownFolder(KelObjectKind::GISFOLDER)->childCount(), 0);
}

TEST_F(LazyTreeTest, FindSelectionAndLookupsReachNodesNotFilledYet) {
    buildModel();
    makeClosedFrame();
    // Find walks into closed folders and objects.
    auto* dialog = new KelFindDialog(QString(), frame.get());
    auto* text = dialog->findChild<QLineEdit*>(QString::number(KelFindDialog::FIND_TEXT));
    ASSERT_NE(text, nullptr);
    tree()->setCurrentItem(nullptr);
    text->setText("banquet");
    dialog->findNext();
    ASSERT_NE(tree()->currentItem(), nullptr);
    EXPECT_EQ(tree()->currentItem()->text(0), "Banquet");
    EXPECT_EQ(tree()->currentItem()->parent(), shown(e1));
    // The timeline selects an object whose folder is closed: the way to it
    // is made.
    ASSERT_EQ(shown(p1), nullptr);
    model()->setSelection(KelSelection(p1->getOid()));
    dispatch();
    ASSERT_NE(tree()->currentItem(), nullptr);
    EXPECT_EQ(tree()->currentItem(), shown(p1));
    EXPECT_EQ(tree()->currentItem()->text(0), "Jean Dupont");
    // A geographic object and a link under an object not filled yet.
    EXPECT_NE(frame->getDatabaseTree().findNode(
                  KelSelection(KelUIdent(alpha, KelLIdent(1, KelObjectKind::GIS)))),
              nullptr);
    QTreeWidgetItem* banquet =
        frame->getDatabaseTree().findNode(KelSelection(e2->getOid(), e1->getOid()));
    ASSERT_NE(banquet, nullptr);
    EXPECT_EQ(banquet->parent(), shown(e1));
    const KelSelection reims(
        KelUIdent(alpha, KelLIdent(l1->getOid().getId(), KelObjectKind::LOCREF)), e1->getOid());
    ASSERT_NE(frame->getDatabaseTree().findNode(reims), nullptr);
    EXPECT_EQ(frame->getDatabaseTree().findNode(reims)->text(0), "Reims [Reims]");
    // Deleting an object through the tree's commands finds its node.
    const KelUIdent treaty = e3->getOid();
    model()->setSelection(KelSelection(treaty));
    dispatch();
    messenger.answer = true;
    app->commands().execute(KelCmd::OBJECT_DELETE);
    EXPECT_EQ(group().getObject(treaty), nullptr);
    EXPECT_EQ(frame->getDatabaseTree().shownNode(KelSelection(treaty)), nullptr);
    EXPECT_EQ(childTexts(shownFolder(KelObjectKind::EVFOLDER)), QStringList{"Coronation"});
    // A search that finds nothing has looked at every node once.
    text->setText("nowhere");
    dialog->findNext();
    ASSERT_FALSE(messenger.messages.empty());
    EXPECT_EQ(messenger.messages.back(), "Cannot find the string \"nowhere\"");
}

// Find over a tree nobody has opened: the nodes in the order of the tree
// filled all the way down, the wrap at either end, and nothing made for a
// miss; a hit makes the way to it and no more.
class FindTest : public LazyTreeTest {
protected:
    void SetUp() override {
        LazyTreeTest::SetUp();
        buildModel();
        // A loop of parents under a top-level event, and one of itself.
        KelObject* x = make(alpha, KelObjectKind::EVENT, L"Xloop");
        KelObject* y = make(alpha, KelObjectKind::EVENT, L"Yloop");
        KelObject* z = make(alpha, KelObjectKind::EVENT, L"Zself");
        aggregate(y, x);
        aggregate(x, y);
        x->setPoid(KelUIdent());
        aggregate(z, z);
        aggregate(z, e3);
    }
    void openDialog() {
        dialog = new KelFindDialog(QString(), frame.get());
        text = dialog->findChild<QLineEdit*>(QString::number(KelFindDialog::FIND_TEXT));
        up = dialog->findChild<QRadioButton*>(QString::number(KelFindDialog::UP));
        down = dialog->findChild<QRadioButton*>(QString::number(KelFindDialog::DOWN));
        ASSERT_TRUE(text && up && down);
    }
    // The key of the node Find selects, empty when it finds none.
    std::string find(const char* pattern, bool forward = true) {
        text->setText(QString::fromUtf8(pattern));
        (forward ? down : up)->setChecked(true);
        dialog->findNext();
        QTreeWidgetItem* at = tree()->currentItem();
        return at ? keyText(at) : std::string();
    }
    std::string keyText(QTreeWidgetItem* at) const {
        std::ostringstream out;
        const KelSelection key = bar()->itemKey(at);
        out << key.getOid().getDbid() << ":" << key.getOid().getKind() << ":"
            << key.getOid().getId() << "/" << key.getPoid().getDbid() << ":"
            << key.getPoid().getKind() << ":" << key.getPoid().getId() << " "
            << at->text(0).toStdString();
        return out.str();
    }
    std::size_t itemCount() const {
        std::size_t n = 0;
        for (QTreeWidgetItemIterator it(tree()); *it; ++it)
            ++n;
        return n;
    }
    KelFindDialog* dialog = nullptr;
    QLineEdit* text = nullptr;
    QRadioButton* up = nullptr;
    QRadioButton* down = nullptr;
};

TEST_F(FindTest, HitsComeInTheOrderOfTheWholeTreeAndWrapAtEitherEnd) {
    // The whole tree, every node filled.
    makeClosedFrame();
    std::vector<std::string> order;
    for (QTreeWidgetItem* at = tree()->topLevelItem(0); at;
         at = frame->getDatabaseTree().getNextTreeItem(at))
        order.push_back(keyText(at));
    ASSERT_GT(order.size(), 20u);
    struct Case {
        const char* pattern;
        bool forward;
    };
    // Every node matches the empty text; "o" matches some of them.
    for (const Case& c : {Case{"", true}, Case{"", false}, Case{"o", true}, Case{"o", false}}) {
        std::vector<std::string> hits;
        for (const std::string& at : order) {
            std::string lower = at.substr(at.find(' ') + 1);
            for (char& ch : lower)
                if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
            if (lower.find(c.pattern) != std::string::npos) hits.push_back(at);
        }
        if (!c.forward) std::reverse(hits.begin(), hits.end());
        ASSERT_FALSE(hits.empty());
        frame.reset();
        app.reset();
        makeClosedFrame();
        openDialog();
        tree()->setCurrentItem(nullptr);
        // Two rounds: after the last hit the search starts again at the end.
        for (std::size_t i = 0; i < 2 * hits.size(); ++i)
            ASSERT_EQ(find(c.pattern, c.forward), hits[i % hits.size()])
                << c.pattern << " " << c.forward << " " << i;
        EXPECT_TRUE(messenger.messages.empty());
        // From a node in the middle, the next one in each direction.
        QTreeWidgetItem* middle =
            frame->getDatabaseTree().findNode(KelSelection(e2->getOid(), e1->getOid()));
        ASSERT_NE(middle, nullptr);
        tree()->setCurrentItem(middle);
        const std::string from = keyText(middle);
        const auto here = std::find(order.begin(), order.end(), from);
        ASSERT_NE(here, order.end());
        if (*c.pattern == 0) {
            EXPECT_EQ(find("", c.forward), c.forward ? *std::next(here) : *std::prev(here));
        }
    }
}

TEST_F(FindTest, AMissMakesNoNodeAndAHitOnlyTheWayToIt) {
    makeClosedFrame();
    openDialog();
    const std::size_t items = itemCount();
    const std::size_t keys = bar()->keyItems.size();
    tree()->setCurrentItem(nullptr);
    EXPECT_EQ(find("nowhere"), "");
    EXPECT_EQ(find("nowhere", false), "");
    ASSERT_EQ(messenger.messages.size(), 2u);
    EXPECT_EQ(messenger.messages[1], "Cannot find the string \"nowhere\"");
    EXPECT_EQ(itemCount(), items);
    EXPECT_EQ(bar()->keyItems.size(), keys);
    // The banquet under the coronation: the events folder and the
    // coronation are filled, nothing else.
    const std::string banquet = find("banquet");
    EXPECT_NE(banquet.find("Banquet"), std::string::npos);
    ASSERT_NE(shown(e1), nullptr);
    EXPECT_EQ(tree()->currentItem()->parent(), shown(e1));
    EXPECT_EQ(itemCount(),
              items + shownFolder(KelObjectKind::EVFOLDER)->childCount() + shown(e1)->childCount());
    EXPECT_FALSE(KelDatabaseTree::isFilled(shownFolder(KelObjectKind::PRSFOLDER)));
    EXPECT_FALSE(KelDatabaseTree::isFilled(shownFolder(KelObjectKind::LOCFOLDER)));
    EXPECT_FALSE(KelDatabaseTree::isFilled(tree()->currentItem()));
    // The same search from the hit wraps to it again; nothing more is made.
    const std::size_t after = itemCount();
    EXPECT_EQ(find("banquet"), banquet);
    EXPECT_EQ(find("banquet", false), banquet);
    EXPECT_EQ(itemCount(), after);
    EXPECT_EQ(messenger.messages.size(), 2u);
}

// A search reads the texts of the nodes not made yet from the model: what
// it matches is what the nodes show once made, in UTF-8 and with ASCII
// letters folded only, for every kind of node and text.
TEST_F(FindTest, TextsReadFromTheModelMatchAsTheMadeNodesShowThem) {
    KelObject* person = make(alpha, KelObjectKind::PERSON, L"Élodie /Çavaré/");
    make(alpha, KelObjectKind::EVENT, L"Straße 東京 😀");
    make(alpha, KelObjectKind::EVENT, L"\uFEFFZéro");
    make(alpha, KelObjectKind::EVENT, L"Bad\xD800Text");
    make(alpha, KelObjectKind::EVENT,
         L"Über\xFEFF"
         L"alles");
    link(person, e3);
    group().getDatabase(alpha).getGis().getManifold(3).setLabel(L"Île-de-France");
    // The whole tree as the made nodes show it.
    makeClosedFrame();
    std::vector<std::pair<std::string, std::string>> nodes;
    for (QTreeWidgetItem* at = tree()->topLevelItem(0); at;
         at = frame->getDatabaseTree().getNextTreeItem(at))
        nodes.emplace_back(keyText(at), at->text(0).toStdString());
    auto fold = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    struct Case {
        const char* pattern;
        bool matchCase;
        bool wholeWord;
        std::size_t hits;
    };
    const Case cases[] = {
        {"Élodie", true, false, 2},  // the person and the link to it
        {"ÉLODIE", false, false, 2},
        {"élodie", false, false, 0},  // É is not an ASCII letter: it is not folded
        {"élodie çavaré", false, true, 0},
        {"Élodie Çavaré", true, true, 1},
        {"Élodie Çavaré", true, false, 2},
        {"/Çavaré/", false, false, 0},  // the surname marks are not shown
        {"東京", false, false, 1},
        {"😀", true, false, 1},
        {"straße 東京 😀", false, true, 1},
        {"STRASSE", false, false, 0},
        {"zéro", false, false, 1},
        {"alles", false, false, 1},
        {"text", false, false, 1},
        {"crown.JPG", true, false, 0},
        {"CROWN.jpg", false, false, 1},  // a media object without a name shows its address
        {"Île-de-France", true, true, 1},
        {"île", false, false, 0},
        {"champ", false, true, 0},
        {"dupont", false, false, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> hits;
        const std::string pattern = c.matchCase ? c.pattern : fold(c.pattern);
        for (const auto& [key, shown] : nodes) {
            const std::string text = c.matchCase ? shown : fold(shown);
            if (c.wholeWord ? text == pattern : text.find(pattern) != std::string::npos)
                hits.push_back(key);
        }
        EXPECT_EQ(hits.size(), c.hits) << c.pattern;
        for (const bool forward : {true, false}) {
            frame.reset();
            app.reset();
            makeClosedFrame();
            openDialog();
            dialog->findChild<QCheckBox*>(QString::number(KelFindDialog::MATCH_CASE))
                ->setChecked(c.matchCase);
            dialog->findChild<QCheckBox*>(QString::number(KelFindDialog::WHOLE_WORD))
                ->setChecked(c.wholeWord);
            messenger.messages.clear();
            tree()->setCurrentItem(nullptr);
            if (hits.empty()) {
                EXPECT_EQ(find(c.pattern, forward), "") << c.pattern;
                EXPECT_EQ(messenger.messages.size(), 1u) << c.pattern;
                continue;
            }
            if (!forward) std::reverse(hits.begin(), hits.end());
            for (std::size_t i = 0; i <= hits.size(); ++i)
                EXPECT_EQ(find(c.pattern, forward), hits[i % hits.size()])
                    << c.pattern << " " << forward << " " << i;
            EXPECT_TRUE(messenger.messages.empty()) << c.pattern;
        }
    }
}

// A link's text joins names with "[R] ", " [", "]" and " [null]". Every
// part of every node's text, within a name, across a join or in a join
// alone, is found where the whole tree filled shows it first (down) or last
// (up), with the case folded or not, and whole texts as whole words; a
// search for what no node holds tells so and makes no node.
TEST_F(FindTest, EveryPartOfEveryTextIsFoundWhereTheFilledTreeShowsIt) {
    using K = KelObjectKind;
    KelDatabaseInstance& database = group().getDatabase(alpha);
    auto qualified = [&](KelReference reference, const wchar_t* relationName) {
        reference.setRelId(make(alpha, K::RELATION, relationName)->getOid().getId());
        database.addReference(e3->getLid(), reference);
    };
    KelObject* anne = make(alpha, K::PERSON, L"Anne /Martin/");
    qualified(KelReference(anne->getOid(), KelReference::LINK), L"Épouse /Royale/");
    qualified(KelReference(p1->getOid(), KelReference::LINK), L"");
    qualified(KelReference("", KelReference::PERSON, 999, KelReference::LINK), L"Ghost");
    database.addReference(e3->getLid(),
                          KelReference("Elsewhere", KelReference::EVENT, 5, KelReference::LINK));
    database.addReference(e3->getLid(), KelReference("", KelReference::GIS, 1, KelReference::LINK));
    database.addReference(e3->getLid(), KelReference("", KelReference::GIS, 2, KelReference::LINK));
    database.addReference(e3->getLid(), KelReference(m1->getOid(), KelReference::LINK));
    makeClosedFrame();
    std::vector<std::pair<std::string, std::wstring>> nodes;
    for (QTreeWidgetItem* at = tree()->topLevelItem(0); at;
         at = frame->getDatabaseTree().getNextTreeItem(at))
        nodes.emplace_back(keyText(at), at->text(0).toStdWString());
    // The joins are all there.
    for (const wchar_t* join :
         {L"[R] Elsewhere", L"Épouse Royale [Anne Martin]", L" [Jean Dupont]Jean Dupont",
          L"Ghost [null]", L" [null][position]", L" []/pictures/crown.jpg"})
        EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [&](const auto& node) {
            return node.second == join;
        })) << QString::fromStdWString(join).toStdString();
    auto fold = [](std::wstring text) {
        for (wchar_t& c : text)
            if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        return text;
    };
    struct Case {
        std::wstring pattern;
        bool matchCase;
        bool wholeWord;
    };
    std::set<std::pair<std::wstring, int>> seen;
    std::vector<Case> cases;
    auto add = [&](const std::wstring& pattern, bool matchCase, bool wholeWord) {
        if (seen.insert({pattern, matchCase * 2 + wholeWord}).second)
            cases.push_back(Case{pattern, matchCase, wholeWord});
    };
    for (const auto& [key, text] : nodes) {
        for (const bool matchCase : {true, false}) {
            add(text, matchCase, true);
            for (std::size_t at = 0; at < text.size(); ++at)
                for (std::size_t size = 1; size <= 3 && at + size <= text.size(); ++size)
                    add(text.substr(at, size), matchCase, false);
        }
    }
    for (const wchar_t* missing : {L"qzx", L"Anne Martin ", L" Ghost", L"Ghost [x", L"nul]"}) {
        add(missing, false, false);
        add(missing, true, true);
    }
    makeClosedFrame();
    openDialog();
    auto* matchCase = dialog->findChild<QCheckBox*>(QString::number(KelFindDialog::MATCH_CASE));
    auto* wholeWord = dialog->findChild<QCheckBox*>(QString::number(KelFindDialog::WHOLE_WORD));
    std::size_t misses = 0;
    const std::size_t closed = itemCount();
    for (const Case& c : cases) {
        // Each search starts from the tree nobody has opened.
        if (itemCount() != closed) {
            post(KelNotification::NONE, KelUIdent());
            dispatch();
            ASSERT_EQ(itemCount(), closed);
        }
        const std::wstring pattern = c.matchCase ? c.pattern : fold(c.pattern);
        std::vector<std::string> hits;
        for (const auto& [key, shown] : nodes) {
            const std::wstring text = c.matchCase ? shown : fold(shown);
            if (c.wholeWord ? text == pattern : text.find(pattern) != std::wstring::npos)
                hits.push_back(key);
        }
        matchCase->setChecked(c.matchCase);
        wholeWord->setChecked(c.wholeWord);
        const std::string utf8 = QString::fromStdWString(c.pattern).toStdString();
        for (const bool forward : {true, false}) {
            tree()->setCurrentItem(nullptr);
            const std::string expected = hits.empty() ? std::string()
                                         : forward    ? hits.front()
                                                      : hits.back();
            ASSERT_EQ(find(utf8.c_str(), forward), expected)
                << utf8 << " case " << c.matchCase << " whole " << c.wholeWord;
        }
        if (!hits.empty()) continue;
        misses += 2;
        ASSERT_EQ(messenger.messages.size(), misses) << utf8;
        EXPECT_EQ(
            messenger.messages.back(),
            "Cannot find the string \"" + QString::fromStdWString(pattern).toStdString() + "\"");
        EXPECT_EQ(itemCount(), closed) << utf8;
    }
    EXPECT_GE(misses, 20u);
}

TEST_F(LazyTreeTest, DragAndDropOntoANodeNotFilledYet) {
    buildModel();
    makeClosedFrame();
    QTreeWidgetItem* events = shownFolder(KelObjectKind::EVFOLDER);
    events->setExpanded(true);
    auto at = [&](QTreeWidgetItem* item) {
        tree()->scrollToItem(item);
        return tree()->visualItemRect(item).center();
    };
    // Link the person onto Treaty, whose children are not made.
    shownFolder(KelObjectKind::PRSFOLDER)->setExpanded(true);
    ASSERT_FALSE(KelDatabaseTree::isFilled(shown(e3)));
    bar()->OnTvnBegindragTree1(shown(p1));
    bar()->OnMouseMove(at(shown(e3)));
    EXPECT_EQ(bar()->getDropEffectValue(), KelTreeBar::LINK);
    bar()->OnLButtonUp(at(shown(e3)));
    ASSERT_EQ(shown(e3)->childCount(), 1) << childTexts(shown(e3)).join("|").toStdString();
    EXPECT_EQ(image(shown(e3)->child(0)), 28);
    EXPECT_TRUE(shown(e3)->isExpanded());

    // Move Treaty under Coronation, not filled either: it stands there once.
    QTreeWidgetItem* coronation = shown(e1);
    ASSERT_FALSE(KelDatabaseTree::isFilled(coronation));
    bar()->OnTvnBegindragTree1(shown(e3));
    bar()->getDropEffect(KelTreeBar::ALT_KEY, at(coronation));
    bar()->drop(KelTreeBar::MOVE, at(coronation));
    bar()->OnLButtonUp(QPoint(-1, -1));
    EXPECT_EQ(childTexts(coronation),
              (QStringList{"Banquet", "file:///pictures/crown.jpg", "Jean Dupont [Jean Dupont]",
                           "Reims [Reims]", "Treaty"}));
    EXPECT_EQ(childTexts(events), QStringList{"Coronation"});
    EXPECT_EQ(e3->getPoid(), e1->getOid());
    EXPECT_EQ(tree()->currentItem(),
              frame->getDatabaseTree().shownNode(KelSelection(e3->getOid(), e1->getOid())));

    // A geographic object of Alpha linked to Lyon of Beta, not filled: the
    // link shows once, when Lyon is opened.
    QTreeWidgetItem* champagne = frame->getDatabaseTree().findNode(
        KelSelection(KelUIdent(alpha, KelLIdent(1, KelObjectKind::GIS))));
    ASSERT_NE(champagne, nullptr);
    frame->getDatabaseTree()
        .findNode(KelSelection(folder(beta, KelObjectKind::LOCFOLDER)))
        ->setExpanded(true);
    ASSERT_FALSE(KelDatabaseTree::isFilled(shown(bl)));
    bar()->OnTvnBegindragTree1(champagne);
    bar()->OnMouseMove(at(shown(bl)));
    EXPECT_EQ(bar()->getDropEffectValue(), KelTreeBar::LINK);
    bar()->OnLButtonUp(at(shown(bl)));
    shown(bl)->setExpanded(true);
    EXPECT_EQ(shown(bl)->childCount(), 1) << childTexts(shown(bl)).join("|").toStdString();
    expectSameAsRebuilt("after the drops");
}

TEST_F(LazyTreeTest, NotificationsForNodesNotFilledFillNothing) {
    buildModel();
    makeClosedFrame();
    QTreeWidgetItem* events = shownFolder(KelObjectKind::EVFOLDER);
    QTreeWidgetItem* persons = shownFolder(KelObjectKind::PRSFOLDER);
    const std::size_t keys = bar()->numberKeys.size();
    p1->setName(en, L"Jean /Durand/");
    post(KelNotification::MODIFIED, p1->getOid());
    post(KelNotification::MODIFIED_REFERENCES, e1->getOid());
    post(KelNotification::UNLINK,
         KelUIdent(alpha, KelLIdent(l1->getOid().getId(), KelObjectKind::LOCREF)), e1->getOid());
    post(KelNotification::DELETE, e3->getOid());
    post(KelNotification::STATE_CHANGED, dbNode(alpha));
    post(KelNotification::SAVE, KelUIdent());
    dispatch();
    EXPECT_EQ(bar()->numberKeys.size(), keys);
    EXPECT_FALSE(KelDatabaseTree::isFilled(events));
    EXPECT_FALSE(KelDatabaseTree::isFilled(persons));
    EXPECT_EQ(events->childCount(), 0);
    // Opened afterwards, the nodes show the model as it is now.
    persons->setExpanded(true);
    EXPECT_EQ(childTexts(persons), QStringList{"Jean Durand"});
    events->setExpanded(true);
    EXPECT_EQ(childTexts(events), QStringList{"Coronation"});
    // A filled object follows MODIFIED_REFERENCES; one not filled keeps
    // its mark from the model.
    QTreeWidgetItem* coronation = shown(e1);
    ASSERT_FALSE(KelDatabaseTree::isFilled(coronation));
    post(KelNotification::MODIFIED_REFERENCES, e1->getOid());
    dispatch();
    EXPECT_FALSE(KelDatabaseTree::isFilled(coronation));
    EXPECT_EQ(coronation->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);

    // Objects added under a node not filled yet stand there once.
    const KelUIdent champagne(alpha, KelLIdent(1, KelObjectKind::GIS));
    post(KelNotification::ADD, champagne, l1->getOid());
    dispatch();
    QTreeWidgetItem* reims = shown(l1);
    ASSERT_NE(reims, nullptr);
    EXPECT_EQ(childTexts(reims), (QStringList{"Champagne"}));
}

TEST_F(LazyTreeTest, ALanguageChangeRelabelsTheNodesInPlace) {
    buildModel();
    e1->setName(fr, L"Sacre");
    makeFrame();  // everything opened
    tree()->setCurrentItem(node(e2));
    const int folderNumber = KelTreeBar::itemNumber(node(folder(alpha, KelObjectKind::EVFOLDER)));
    const int coronationNumber = KelTreeBar::itemNumber(node(e1));
    const std::size_t keys = bar()->numberKeys.size();
    model()->setCurrentLanguage(fr);
    post(KelNotification::MODIFIED_LG, KelUIdent());
    dispatch();
    QTreeWidgetItem* events = node(folder(alpha, KelObjectKind::EVFOLDER));
    EXPECT_EQ(events->text(0), QString::fromUtf8("Événement"));
    EXPECT_EQ(node(folder(alpha, KelObjectKind::LOCFOLDER))->text(0), "Lieu");
    EXPECT_EQ(node(e1)->text(0), "Sacre");
    // The same nodes: nothing was rebuilt, the selection stays.
    EXPECT_EQ(KelTreeBar::itemNumber(events), folderNumber);
    EXPECT_EQ(KelTreeBar::itemNumber(node(e1)), coronationNumber);
    EXPECT_EQ(bar()->numberKeys.size(), keys);
    EXPECT_EQ(tree()->currentItem(), node(e2));
    EXPECT_TRUE(node(e1)->isExpanded());
    // ALL follows the model again: the nodes are made anew, those open
    // stay open.
    model()->setCurrentLanguage(en);
    post(KelNotification::ALL, KelUIdent());
    dispatch();
    events =
        frame->getDatabaseTree().shownNode(KelSelection(folder(alpha, KelObjectKind::EVFOLDER)));
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->text(0), "Event");
    EXPECT_TRUE(events->isExpanded());
    EXPECT_EQ(node(e1)->text(0), "Coronation");

    // A redraw of the tree rebuilds what was open and nothing more.
    tree()->collapseAll();
    node(folder(alpha, KelObjectKind::EVFOLDER))->setExpanded(true);
    post(KelNotification::REDRAW_TRV, KelUIdent());
    dispatch();
    EXPECT_EQ(tree()->currentItem(), nullptr);
    QTreeWidgetItem* reopened =
        frame->getDatabaseTree().shownNode(KelSelection(folder(alpha, KelObjectKind::EVFOLDER)));
    ASSERT_NE(reopened, nullptr);
    EXPECT_TRUE(reopened->isExpanded());
    EXPECT_EQ(childTexts(reopened), (QStringList{"Coronation", "Treaty"}));
    EXPECT_FALSE(KelDatabaseTree::isFilled(
        frame->getDatabaseTree().shownNode(KelSelection(folder(alpha, KelObjectKind::PRSFOLDER)))));
}

TEST_F(LazyTreeTest, LinksAndChildrenOfOneQueueAreShownOnce) {
    // The model takes a whole queue before the tree does: a node filled by
    // one notification already shows what the next ones bring.
    struct Case {
        const char* name;
        bool coronationShown;
        std::function<void()> post;
    };
    const std::vector<Case> cases{
        {"two links to a closed event", false,
         [this] {
             post(KelNotification::LINK, p1->getOid(), e3->getOid());
             post(KelNotification::LINK, l2->getOid(), e3->getOid());
         }},
        {"a child, then a link, under a closed child event", false,
         [this] {
             KelObject* feast = make(alpha, KelObjectKind::EVENT, L"Feast");
             post(KelNotification::ADD, feast->getOid(), e2->getOid());
             post(KelNotification::LINK, p1->getOid(), e2->getOid());
         }},
        {"a link to a shown event, then one to a closed one", true,
         [this] {
             post(KelNotification::LINK, l2->getOid(), e1->getOid());
             post(KelNotification::LINK, l2->getOid(), e3->getOid());
         }},
    };
    buildModel();
    makeClosedFrame();
    for (const Case& c : cases) {
        // Each case starts from a tree rebuilt and closed.
        if (c.coronationShown) frame->getDatabaseTree().fillNode(node(e1));
        c.post();
        dispatch();
        expectSameAsRebuilt(c.name);
    }
}

TEST_F(LazyTreeTest, AllBringsTheTreeBackToTheModel) {
    buildModel();
    makeClosedFrame();
    node(e1)->setExpanded(true);
    // A database opened while the notifications were held and dropped, as
    // when a workspace is opened.
    KelNotifier* notifier = model()->getNotifier();
    notifier->suspend();
    const std::uint32_t gamma = group().createDatabase("Gamma");
    make(gamma, KelObjectKind::EVENT, L"Siege");
    notifier->discardPending();
    notifier->resume();
    post(KelNotification::ALL, KelUIdent());
    dispatch();
    ASSERT_EQ(tree()->topLevelItemCount(), 3);
    EXPECT_TRUE(tree()->topLevelItem(2)->text(0).startsWith("Gamma"));
    EXPECT_EQ(childTexts(frame->getDatabaseTree().findNode(
                  KelSelection(folder(gamma, KelObjectKind::EVFOLDER)))),
              QStringList{"Siege"});
    // The nodes that were open are open again.
    EXPECT_TRUE(node(e1)->isExpanded());
    // The application reset: no database is left, nor any node.
    app->resetApplication();
    EXPECT_EQ(tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(bar()->keyItems.empty());
    EXPECT_TRUE(bar()->identityItems.empty());
}

TEST_F(LazyTreeTest, CollapseAllMakesNoNodes) {
    buildModel();
    makeClosedFrame();
    tree()->setCurrentItem(tree()->topLevelItem(0));
    frame->OnDbExpandAll(false);
    EXPECT_EQ(shown(e1), nullptr);
    EXPECT_FALSE(KelDatabaseTree::isFilled(shownFolder(KelObjectKind::EVFOLDER)));
    frame->OnDbExpandAll(true);
    ASSERT_NE(frame->getDatabaseTree().shownNode(KelSelection(e2->getOid(), e1->getOid())),
              nullptr);
    EXPECT_TRUE(frame->getDatabaseTree()
                    .shownNode(KelSelection(e2->getOid(), e1->getOid()))
                    ->isExpanded() ||
                frame->getDatabaseTree()
                        .shownNode(KelSelection(e2->getOid(), e1->getOid()))
                        ->childCount() == 0);
    // Beta, the next database, stays as it was.
    EXPECT_FALSE(KelDatabaseTree::isFilled(
        frame->getDatabaseTree().shownNode(KelSelection(folder(beta, KelObjectKind::EVFOLDER)))));
}

TEST_F(LazyTreeTest, LoopsOfParentsNeitherHangNorRepeat) {
    buildModel();
    // x is top-level and holds y, which holds x; z holds itself and stands
    // under the treaty; w1 and w2 hold each other and nobody else holds them.
    KelObject* x = make(alpha, KelObjectKind::EVENT, L"Xloop");
    KelObject* y = make(alpha, KelObjectKind::EVENT, L"Yloop");
    KelObject* z = make(alpha, KelObjectKind::EVENT, L"Zself");
    KelObject* w1 = make(alpha, KelObjectKind::EVENT, L"W1");
    KelObject* w2 = make(alpha, KelObjectKind::EVENT, L"W2");
    aggregate(y, x);
    aggregate(x, y);
    x->setPoid(KelUIdent());
    aggregate(z, z);
    aggregate(z, e3);
    aggregate(w1, w2);
    aggregate(w2, w1);
    makeClosedFrame();
    for (const KelObject* object : {x, y, z, w1, w2}) {
        model()->setSelection(KelSelection(object->getOid()));
        dispatch();
        model()->setSelection(KelSelection(object->getOid(), object->getPoid()));
        dispatch();
    }
    EXPECT_EQ(frame->getDatabaseTree().shownNode(KelSelection(w1->getOid())), nullptr);
    auto* dialog = new KelFindDialog(QString(), frame.get());
    dialog->findChild<QLineEdit*>(QString::number(KelFindDialog::FIND_TEXT))->setText("nowhere");
    dialog->findNext();
    dialog->findChild<QRadioButton*>(QString::number(KelFindDialog::UP))->setChecked(true);
    dialog->findNext();
    EXPECT_EQ(messenger.messages.size(), 2u);
    tree()->setCurrentItem(tree()->topLevelItem(0));
    frame->OnDbExpandAll(true);
    // Each object once on each path: y under x, and no x under that y.
    const QTreeWidgetItem* xNode = frame->getDatabaseTree().shownNode(KelSelection(x->getOid()));
    ASSERT_NE(xNode, nullptr);
    EXPECT_EQ(childTexts(xNode), QStringList{"Yloop"});
    EXPECT_EQ(xNode->child(0)->childCount(), 0);
    expectSameAsRebuilt("loops");
}

TEST_F(LazyTreeTest, SelectingANodeMakesTheWayToItButNotItsChildren) {
    buildModel();
    makeClosedFrame();
    // A click on a closed folder selects it and leaves it closed.
    QTreeWidgetItem* persons = shownFolder(KelObjectKind::PRSFOLDER);
    tree()->setCurrentItem(persons);
    dispatch();
    EXPECT_EQ(model()->getSelection().getOid(), folder(alpha, KelObjectKind::PRSFOLDER));
    EXPECT_FALSE(KelDatabaseTree::isFilled(persons));
    EXPECT_EQ(persons->childCount(), 0);
    // The timeline selects an event: its folder is filled, not the event.
    model()->setSelection(KelSelection(e1->getOid()));
    dispatch();
    ASSERT_EQ(tree()->currentItem(), shown(e1));
    EXPECT_FALSE(KelDatabaseTree::isFilled(shown(e1)));
    EXPECT_EQ(shown(e1)->childCount(), 0);
}
