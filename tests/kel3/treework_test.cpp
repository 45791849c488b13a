// Commands of the database tree that change links keep every other link:
// an aggregated event moved to another parent, and Delete Link on a link
// into a database that is not open.
#include "framefixture.h"

#include "kel/io/repository.h"

namespace {

using K = KelObjectKind;

bool references(const KelObject* from, const KelObject* to, std::int32_t ckind) {
    const KelDatabaseInstance& db =
        KelApplication::instance(0)->getDatabases().getDatabase(from->getOid().getDbid());
    for (const KelReference& ref : db.getReferences(from->getLid()))
        if (ref.getId() == to->getOid().getId() && ref.objectKind(true) == to->getOid().getKind() &&
            ref.getCKind() == ckind)
            return true;
    return false;
}

}  // namespace

TEST_F(FrameTest, MovingAnAggregatedEventKeepsTheLinksOfOthersToIt) {
    buildModel();
    // The person links the banquet, which the coronation aggregates.
    link(e2, p1);
    makeFrame();
    auto at = [&](const KelObject* object) {
        QTreeWidgetItem* item = node(object);
        tree()->scrollToItem(item);
        return tree()->visualItemRect(item).center();
    };
    QTreeWidgetItem* banquet = node(e2);
    ASSERT_NE(banquet, nullptr);
    ASSERT_EQ(banquet->parent(), node(e1));
    bar()->OnTvnBegindragTree1(banquet);
    ASSERT_EQ(bar()->getDropEffect(KelTreeBar::ALT_KEY, at(e3)), KelTreeBar::MOVE);
    bar()->drop(KelTreeBar::MOVE, at(e3));
    bar()->OnLButtonUp(QPoint(-1, -1));

    EXPECT_FALSE(references(e1, e2, KelReference::AGG));
    EXPECT_TRUE(references(e3, e2, KelReference::AGG));
    EXPECT_EQ(e2->getPoid(), e3->getOid());
    EXPECT_TRUE(references(p1, e2, KelReference::LINK));
    // The coronation keeps its other links.
    EXPECT_TRUE(references(e1, p1, KelReference::LINK));
    EXPECT_TRUE(references(e1, m1, KelReference::AGG));

    // And so does the file written from it.
    KelDatabaseInstance& db = group().getDatabase(alpha);
    db.setPath(dir.file("alpha.zrk"));
    ASSERT_TRUE(KelRepository::instance()->write(db, "ZRK"));
    const std::uint32_t person = p1->getOid().getId();
    const std::uint32_t banquetId = e2->getOid().getId();
    frame.reset();
    KelApplication::destroyAll();
    const std::uint32_t read = model()->openDatabase(dir.file("alpha.zrk"));
    ASSERT_NE(read, 0u);
    KelDatabaseInstance& again = group().getDatabase(read);
    bool personLink = false;
    for (const KelReference& ref : again.getReferences(KelLIdent(person, K::PERSON)))
        personLink = personLink || (ref.getId() == banquetId && ref.objectKind(true) == K::EVENT);
    EXPECT_TRUE(personLink);
}

TEST_F(FrameTest, DeleteLinkIntoADatabaseThatIsNotOpenRemovesTheLink) {
    buildModel();
    // The treaty links an event of a database closed since.
    const std::uint32_t gamma = group().createDatabase("Gamma");
    KelObject* far = make(gamma, K::EVENT, L"Far away");
    KelObject* local = make(alpha, K::EVENT, L"Near");
    // The far event has the number of the coronation; the treaty links it
    // and an event of its own database.
    ASSERT_EQ(far->getOid().getId(), e1->getOid().getId());
    ASSERT_NE(local->getOid().getId(), 0u);
    link(far, e3);
    link(local, e3);
    group().removeDatabase(gamma, false);
    group().getDatabase(alpha).clearModified();
    makeFrame();

    QTreeWidgetItem* treaty = node(e3);
    ASSERT_NE(treaty, nullptr);
    QTreeWidgetItem* closed = nullptr;
    for (int i = 0; i < treaty->childCount(); ++i)
        if (treaty->child(i)->text(0) == "[R] Gamma") closed = treaty->child(i);
    ASSERT_NE(closed, nullptr);
    const int children = treaty->childCount();
    tree()->setCurrentItem(closed);
    app->commands().execute(KelCmd::LINK_DELETE);  // Delete Link

    const KelDatabaseInstance& db = group().getDatabase(alpha);
    int toGamma = 0, toLocal = 0;
    for (const KelReference& ref : db.getReferences(e3->getLid())) {
        if (ref.getDbName() == "Gamma") ++toGamma;
        if (ref.getDbName() == "Alpha" && ref.getId() == local->getOid().getId()) ++toLocal;
    }
    EXPECT_EQ(toGamma, 0);
    EXPECT_EQ(toLocal, 1);
    EXPECT_TRUE(db.isModified());
    EXPECT_EQ(node(e3)->childCount(), children - 1);
    EXPECT_TRUE(messenger.warnings.empty());
}

TEST_F(FrameTest, DeleteLinkIntoOneOfTwoClosedDatabasesRemovesItsOwnNode) {
    buildModel();
    // The treaty links an event of the same number in each of two databases
    // closed since: their nodes differ only by the database named.
    const std::uint32_t gamma = group().createDatabase("Gamma");
    const std::uint32_t delta = group().createDatabase("Delta");
    KelObject* inGamma = make(gamma, K::EVENT, L"Far away");
    KelObject* inDelta = make(delta, K::EVENT, L"Farther");
    ASSERT_EQ(inGamma->getOid().getId(), inDelta->getOid().getId());
    link(inGamma, e3);
    link(inDelta, e3);
    group().removeDatabase(gamma, false);
    group().removeDatabase(delta, false);
    makeFrame();

    for (const QString name : {"Gamma", "Delta"}) {
        QTreeWidgetItem* treaty = node(e3);
        ASSERT_NE(treaty, nullptr);
        const QString text = "[R] " + name;
        QTreeWidgetItem* closed = nullptr;
        for (int i = 0; i < treaty->childCount(); ++i)
            if (treaty->child(i)->text(0) == text) closed = treaty->child(i);
        ASSERT_NE(closed, nullptr) << text.toStdString();
        tree()->setCurrentItem(closed);
        app->commands().execute(KelCmd::LINK_DELETE);  // Delete Link

        // The tree shows the links the model keeps.
        QStringList kept;
        for (const KelReference& ref : group().getDatabase(alpha).getReferences(e3->getLid()))
            if (ref.getDbid() == 0) kept << "[R] " + QString::fromStdString(ref.getDbName());
        QStringList shown;
        for (const QString& child : childTexts(node(e3)))
            if (child.startsWith("[R] ")) shown << child;
        EXPECT_FALSE(kept.contains(text)) << text.toStdString();
        EXPECT_EQ(shown.join(", ").toStdString(), kept.join(", ").toStdString());
    }
    EXPECT_TRUE(messenger.warnings.empty());
}
