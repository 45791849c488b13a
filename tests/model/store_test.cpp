/*
 * Checks the stores that keep media objects, locations and other objects by id: how ids are given,
 * what becomes of replaced and absent entries, and when a store counts as modified. The stores
 * take raw pointers through add() and own them from then on, so the tests do not delete what they
 * pass in. One template runs the same numbering sequence on each store, while other tests show
 * where the stores differ. The last tests cover the urls of media objects, which resolve against
 * the folder of their database.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "kel/model/locdb.h"
#include "kel/model/mobject.h"
#include "kel/model/objclass.h"
#include "model/modelfix.h"
#include "support/recmessenger.h"

namespace {

// The stores delete the objects they hold, so a plain copy would delete the same pointers a second
// time; the build stops if one becomes copyable.
static_assert(!std::is_copy_constructible_v<MObjectDatabase> &&
              !std::is_copy_assignable_v<MObjectDatabase>);
static_assert(!std::is_copy_constructible_v<KelLocationDatabase> &&
              !std::is_copy_assignable_v<KelLocationDatabase>);
static_assert(!std::is_copy_constructible_v<KelObjectClass> &&
              !std::is_copy_assignable_v<KelObjectClass>);
static_assert(!std::is_copy_constructible_v<KelDatabaseInstance>);

// Each store numbered the same way: largest id + 1, gaps not reused.
template <class Store, class Make>
void checkNumbering(Store& store, Make make) {
    // An object made with id 0 asks for a number. With 3 gone the largest is 2, so 3 comes again;
    // with 1 gone {2, 3} is left, so the next is 4. A nonzero id such as 7 is kept, and numbering
    // goes on at 8.
    EXPECT_EQ(store.add(make(0)), 1u);
    EXPECT_EQ(store.add(make(0)), 2u);
    EXPECT_EQ(store.add(make(0)), 3u);
    store.remove(3);
    EXPECT_EQ(store.add(make(0)), 3u);
    store.remove(1);
    EXPECT_EQ(store.add(make(0)), 4u);
    EXPECT_EQ(store.add(make(7)), 7u);
    EXPECT_EQ(store.add(make(0)), 8u);
}

TEST(KelStoreTest, NumberingInEveryStore) {
    MObjectDatabase mobjects;
    checkNumbering(mobjects, [](std::uint32_t id) { return new MObject(id, 2, "/x.png"); });
    KelLocationDatabase locations(2);
    checkNumbering(locations, [](std::uint32_t id) { return new KelLogicalLocation(id, 2); });
    // The object was made with id 0: add() also writes the number it gave into the object's own
    // identity.
    EXPECT_EQ(locations.find(8)->getOid(), KelUIdent(2, KelLIdent(8, KelObjectKind::LOCATION)));
    EXPECT_EQ(locations.nextId(), 9u);
    KelObjectClass persons("person", KelObjectKind::PRSFOLDER, 26, 27);
    checkNumbering(persons, [](std::uint32_t id) {
        return new KelObject(id, KelUIdent(2, KelLIdent(id, KelObjectKind::PERSON)));
    });
    KelObject* found = persons.find(KelLIdent(8, KelObjectKind::PERSON));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getOid(), KelUIdent(2, KelLIdent(8, KelObjectKind::PERSON)));
    // The explicit 7 skipped 5. This store answers null for a missing id, where the other two give
    // an empty object.
    EXPECT_EQ(persons.find(KelLIdent(5, KelObjectKind::PERSON)), nullptr);
}

TEST(KelStoreTest, ReplacingAnIdDeletesTheOldObject) {
    // The sanitizer reports a leak when the replaced objects stay behind.
    MObjectDatabase mobjects;
    mobjects.add(new MObject(1, 0, "/a.png"));
    mobjects.add(new MObject(1, 0, "/b.png"));
    EXPECT_EQ(mobjects.find(1)->getUrl(), "file:///b.png");
    MObject* same = mobjects.find(1);
    // Adding the stored pointer again must not delete it as the object it replaces, or the store
    // would hold freed memory.
    mobjects.add(same);
    EXPECT_EQ(mobjects.find(1), same);

    KelLocationDatabase locations(1);
    locations.add(new KelLogicalLocation(3, 1));
    auto* second = new KelLogicalLocation(3, 1);
    locations.add(second);
    locations.add(second);
    EXPECT_EQ(locations.find(3), second);
    EXPECT_EQ(locations.getLocations().size(), 1u);

    KelObjectClass works("work", 0, 30, 31);
    works.add(new KelObject(2, KelUIdent(1, KelLIdent(2, KelObjectKind::WORK))));
    auto* replacement = new KelObject(2, KelUIdent(1, KelLIdent(2, KelObjectKind::WORK)));
    works.add(replacement);
    works.add(replacement);
    EXPECT_EQ(works.find(KelLIdent(2, KelObjectKind::WORK)), replacement);
    EXPECT_EQ(works.add(nullptr), 0u);
}

// In these two stores find() gives a non-null empty object for a missing id, so callers need
// isSet() to tell. What they write to it must not show in a later lookup.
TEST(KelStoreTest, AbsentObjectsStayEmpty) {
    MObjectDatabase mobjects;
    MObject* absent = mobjects.find(5);
    ASSERT_NE(absent, nullptr);
    EXPECT_FALSE(absent->getOid().isSet());
    absent->setUrl("file:///changed");
    absent->setName(1, L"changed");
    EXPECT_EQ(mobjects.find(6)->getUrl(), "");
    const MObjectDatabase& constant = mobjects;
    EXPECT_EQ(constant.find(5)->getUrl(), "");
    EXPECT_TRUE(mobjects.getMObjects().empty());

    KelLocationDatabase locations(1);
    KelLogicalLocation* location = locations.find(4);
    location->setName(1, L"Nowhere");
    location->setOid(KelUIdent(1, KelLIdent(4, KelObjectKind::LOCATION)));
    EXPECT_FALSE(locations.find(4)->getOid().isSet());
    EXPECT_TRUE(locations.find(4)->getNames().getTexts().empty());
    EXPECT_TRUE(
        static_cast<const KelLocationDatabase&>(locations).find(4)->getNames().getTexts().empty());
}

TEST(KelStoreTest, RemoveAndModifiedFlags) {
    MObjectDatabase mobjects;
    // This store becomes modified even when the id to remove is absent, whereas modify() on an
    // absent id leaves the flag clear.
    mobjects.remove(4);
    EXPECT_TRUE(mobjects.isModified());
    mobjects.clearModified();
    mobjects.modify(4, MObject(4, 0, "/x"));
    EXPECT_FALSE(mobjects.isModified());

    KelLocationDatabase locations(1);
    // The location store sets its flag only on a real change: a failed remove and a null add leave
    // it clear.
    EXPECT_FALSE(locations.remove(4));
    EXPECT_FALSE(locations.isModified());
    EXPECT_EQ(locations.add(nullptr), 0u);
    EXPECT_FALSE(locations.isModified());
    KelLogicalLocation copy;
    // addCopy() stores an object of its own but writes the new id back into the caller's.
    EXPECT_EQ(locations.addCopy(copy), 1u);
    EXPECT_EQ(copy.getOid().getId(), 1u);
    EXPECT_NE(locations.find(1), &copy);
    EXPECT_TRUE(locations.isModified());
    locations.clearModified();
    EXPECT_TRUE(locations.remove(1));
    EXPECT_TRUE(locations.isModified());

    KelObjectClass relations("relation", 0, -1, -1);
    // Answers true for an id it never held, unlike the location store.
    EXPECT_TRUE(relations.remove(9));
}

TEST(KelStoreTest, MObjectUrls) {
    // The constructor takes a plain path and turns it into a file url, with %20 for the space;
    // path() turns it back.
    MObject file(1, 0, "/data/my pictures/a.jpg");
    EXPECT_EQ(file.getUrl(), "file:///data/my%20pictures/a.jpg");
    EXPECT_EQ(file.path(), "/data/my pictures/a.jpg");
    EXPECT_TRUE(file.isLocal());
    MObject web;
    web.setUrl("http://example.org/x.png");
    EXPECT_FALSE(web.isLocal());
    EXPECT_EQ(streamText(web), "[id=0,url=http://example.org/x.png]");

    // The suffix decides, without regard to case and with the query part left aside: x.jpeg?size=2
    // counts as an image.
    const std::pair<const char*, bool> images[] = {
        {"photo.JPG", true}, {"x.jpeg?size=2", true}, {"a.gif", true},  {"b.bmp", true},
        {"c.png", true},     {"doc.pdf", false},      {"noext", false},
    };
    for (const auto& [url, image] : images) {
        MObject object;
        object.setUrl(url);
        EXPECT_EQ(object.isImage(), image) << url;
    }
}

class KelMObjectPathTest : public ModelTest {};

TEST_F(KelMObjectPathTest, RelativeUrlAgainstTheDatabaseFolder) {
    std::uint32_t dbid = group().createDatabase("A");
    db(dbid).setPath("/data/db.zrk");
    MObject relative(1, dbid, "");
    relative.setUrl("./img/a.jpg");
    EXPECT_EQ(relative.path(), "/data/img/a.jpg");
    EXPECT_EQ(relative.getUrl(true), "file:///data/img/a.jpg");
    EXPECT_EQ(relative.getUrl(false), "./img/a.jpg");
    MObject up(2, dbid, "");
    up.setUrl("../b.png");
    EXPECT_EQ(up.path(), "/b.png");

    RecordingMessenger messenger;
    // Without a database there is no folder to resolve against: the url comes back unchanged, and
    // each of the two calls reports one error.
    MObject orphan;
    orphan.setUrl("./img/a.jpg");
    EXPECT_EQ(orphan.path(), "./img/a.jpg");
    EXPECT_EQ(orphan.getUrl(true), "./img/a.jpg");
    ASSERT_EQ(messenger.errors.size(), 2u);
    EXPECT_EQ(messenger.errors[0], "MObject::path: Database not defined for multi-media object.");
}

TEST_F(KelMObjectPathTest, MovingTheDatabaseRebasesRelativeUrls) {
    std::uint32_t dbid = group().createDatabase("A");
    KelDatabaseInstance& base = db(dbid);
    base.setPath("/data/old/db.zrk");
    auto* relative = new MObject(0, dbid, "");
    relative->setUrl("./img/a.jpg");
    auto* absolute = new MObject(0, dbid, "/pics/b.jpg");
    base.getMObjects().add(relative);
    base.getMObjects().add(absolute);
    base.clearModified();
    base.setPath("/data/old/db.zrk");
    EXPECT_EQ(relative->getUrl(), "./img/a.jpg");
    // The relative url is rewritten so that it still leads to the file in the old folder, and the
    // store counts as modified. The absolute url has nothing to rebase.
    base.setPath("/data/new/deeper/db.zrk");
    EXPECT_EQ(relative->path(), "/data/old/img/a.jpg");
    EXPECT_EQ(absolute->getUrl(), "file:///pics/b.jpg");
    EXPECT_TRUE(base.getMObjects().isModified());
}

}  // namespace
