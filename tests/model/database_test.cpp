/*
 * Tests a database instance through what it holds: classes, events, objects, positions,
 * references, properties and modified flags. The fixture makes a database named A in the group
 * before each test, and base() finds it again by its id. Where a state is wanted that no group has
 * touched, a KelDatabaseInstance on the stack is used instead. Several tests call clearModified()
 * before the step under test, because isModified() also reports changes in the stores and an
 * earlier one would hide the effect looked for.
 */
#include <gtest/gtest.h>

#include "kel/model/dbinst.h"
#include "model/modelfix.h"
#include "support/recmessenger.h"

namespace {

class KelDatabaseInstanceTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        dbid = group().createDatabase("A");
    }
    KelDatabaseInstance& base() { return db(dbid); }
    // Reads a property as text. The marker for an absent one differs from the empty text, so a
    // missing property cannot be taken for one that holds nothing.
    std::string property(const std::string& name) {
        KelPropertyValue value;
        return base().getProperties().get(name, value) ? value.getConstValue().getText()
                                                       : "<absent>";
    }
    // Zero stands for no database: findDatabaseId() gives it for an unknown name.
    std::uint32_t dbid = 0;
};

TEST_F(KelDatabaseInstanceTest, NewInstance) {
    KelDatabaseInstance fresh;
    EXPECT_TRUE(fresh.isNew());
    EXPECT_FALSE(fresh.isModified());
    EXPECT_FALSE(fresh.isUnloaded());
    EXPECT_EQ(fresh.getFormat(), "ZRK (1.3)");
    struct Row {
        std::int32_t classId;
        const char* code;
        std::int32_t folder, image, selected;
        const wchar_t* english;
    };
    // The class ids 3, 6 and 7 are not a run from 1, so the loop looks classes up by id and not by
    // their place in getClasses().
    const Row rows[] = {{3, "person", KelObjectKind::PRSFOLDER, 26, 27, L"Persons"},
                        {6, "work", 0, 30, 31, L"Work"},
                        {7, "relation", 0, -1, -1, L"Relations"}};
    ASSERT_EQ(fresh.getClasses().size(), 3u);
    for (const Row& row : rows) {
        const KelClassInfo& info = fresh.getObjectClass(row.classId).getInfo();
        EXPECT_EQ(info.getCode(), row.code);
        EXPECT_EQ(info.getFolderKind(), row.folder);
        EXPECT_EQ(info.getImage(), row.image);
        EXPECT_EQ(info.getSelectedImage(), row.selected);
        EXPECT_EQ(info.getNames().getText(getLanguageId("en"), true), row.english);
    }
    EXPECT_EQ(fresh.getObjectClass(KelClassId::PERSON)
                  .getInfo()
                  .getNames()
                  .getText(getLanguageId("fr"), true),
              L"Personnes");
    EXPECT_EQ(fresh.getObjectClass(KelClassId::PERSON)
                  .getInfo()
                  .getNames()
                  .getText(getLanguageId("es"), true),
              L"Personas");
    // An unknown class id throws a plain int, which a handler for std::exception does not catch.
    // The cast below calls through a const reference, where the lookup has to refuse an id in the
    // same way.
    EXPECT_THROW(fresh.getObjectClass(KelClassId::NONE), int);
    EXPECT_THROW(static_cast<const KelDatabaseInstance&>(fresh).getObjectClass(KelClassId::EVENT),
                 int);
    EXPECT_TRUE(fresh.getEventIndex().empty());
}

TEST_F(KelDatabaseInstanceTest, IdentityAndLabel) {
    // The database id appears twice: as the database part of the identifier and as the local id of
    // kind DB within it.
    EXPECT_EQ(base().getOid(), KelUIdent(dbid, KelLIdent(dbid, KelObjectKind::DB)));
    EXPECT_EQ(base().getLabel(), "A");
    // Without a name, the label falls back to the path.
    KelDatabaseInstance unnamed;
    unnamed.setPath("/data/x.zrk");
    EXPECT_EQ(unnamed.getLabel(), "/data/x.zrk");
    EXPECT_EQ(unnamed.getFolderUrl(), "file:///data");
    // Cleared so that only the renaming can set the flag. The group must also follow the new name
    // at once: the old one gives 0.
    base().clearModified();
    base().setName("B");
    EXPECT_TRUE(base().isModified());
    EXPECT_EQ(group().findDatabaseId("B"), dbid);
    EXPECT_EQ(group().findDatabaseId("A"), 0u);
}

// setPath() rewrites the URL property but does not create it. The first call leaves it absent;
// once it holds x, the second call replaces that with the file URL, in which the space becomes
// %20, while getPath() keeps the space.
TEST_F(KelDatabaseInstanceTest, PathAndUrlProperty) {
    base().setPath("/data/a.zrk");
    EXPECT_EQ(property("URL"), "<absent>");
    base().getProperties().set("URL", KelPropertyValue(QyValue("x"), false, false, false), true);
    base().setPath("/data/b c.zrk");
    EXPECT_EQ(property("URL"), "file:///data/b%20c.zrk");
    EXPECT_EQ(base().getPath(), "/data/b c.zrk");
}

TEST_F(KelDatabaseInstanceTest, Format) {
    base().setFormat("GEDCOM");
    EXPECT_EQ(base().getFormat(), "GEDCOM (5.5)");
    // An unknown format name is ignored and the format set before stays.
    base().setFormat("XML");
    EXPECT_EQ(base().getFormat(), "GEDCOM (5.5)");
    base().setFormat("ZRK");
    EXPECT_EQ(base().getFormat(), "ZRK (1.3)");
    // As with the URL, setFormat() updates an existing property only: once erased, it is not
    // brought back.
    base().getProperties().erase("format");
    base().setFormat("ZRK");
    EXPECT_EQ(property("format"), "<absent>");
    EXPECT_EQ(base().getSource(), "");
}

TEST_F(KelDatabaseInstanceTest, ModifiedFlagsOfEveryStore) {
    EXPECT_FALSE(base().isModified());
    base().getWorkspace().setModified(true);
    EXPECT_TRUE(base().isModified());
    base().clearModified();
    EXPECT_FALSE(base().getWorkspace().isModified());
    base().getLocations().setModified();
    EXPECT_TRUE(base().isModified());
    base().clearModified();
    // Two stores are marked together, so the clearModified() that follows has to reach both for
    // the last check to hold.
    base().getGis().setModified();
    base().getMObjects().setModified();
    EXPECT_TRUE(base().isModified());
    base().clearModified();
    EXPECT_FALSE(base().isModified());
}

TEST_F(KelDatabaseInstanceTest, StampModification) {
    // Without a modification there is nothing to stamp, so the property stays absent until
    // setModified() has been called.
    base().stampModification();
    EXPECT_EQ(property("last modification date"), "<absent>");
    base().setModified();
    base().stampModification();
    std::string stamp = property("last modification date");
    // The text depends on the clock, so only its shape is checked. In a form such as YYYY/MM/DD
    // HH:MM:SS, 19 characters long, index 4 is the first slash and index 13 the first colon.
    ASSERT_EQ(stamp.size(), 19u) << stamp;
    EXPECT_EQ(stamp[4], '/');
    EXPECT_EQ(stamp[13], ':');
}

TEST_F(KelDatabaseInstanceTest, ClearEmptiesEveryStoreAndLocations) {
    addEvent(dbid, 1);
    addPerson(dbid, 1, L"Ann");
    base().getMObjects().add(new MObject(0, dbid, "/a.png"));
    KelLogicalLocation place;
    base().addLocation(place);
    base().setPosition(0, 1, 3);
    base().addReference(KelLIdent(1, KelObjectKind::EVENT),
                        KelReference("A", KelReference::PERSON, 1, 0));
    base().getGis().newManifoldId();
    // Filling the stores counts as a change, so the flag is cleared here; the check further down
    // then shows that clear() itself marks the database as modified.
    base().clearModified();

    base().clear();
    EXPECT_TRUE(base().getEvents().empty());
    EXPECT_TRUE(base().getReferenceTable().empty());
    EXPECT_TRUE(base().getReverseReferenceTable().empty());
    EXPECT_TRUE(base().getPositions().empty());
    EXPECT_TRUE(base().getMObjects().getMObjects().empty());
    EXPECT_TRUE(base().getGis().getManifolds().empty());
    EXPECT_TRUE(base().getLocations().getLocations().empty());
    EXPECT_TRUE(base().getProperties().getMap().empty());
    // The three classes outlive clear(); only the objects in them go.
    EXPECT_EQ(base().getClasses().size(), 3u);
    EXPECT_TRUE(base().getObjectClass(KelClassId::PERSON).getObjects().empty());
    EXPECT_TRUE(base().isModified());
    // A repeated reading numbers its locations from 1 again.
    KelLogicalLocation again;
    // One location was added before clear(), so a counter that kept running would give 2 here.
    EXPECT_EQ(base().addLocation(again), 1u);
}

TEST_F(KelDatabaseInstanceTest, EventsAndObjects) {
    KelEvent fresh;
    // An event without an id gets one from the database, and addEvent() writes it back into the
    // caller's event. The number follows the highest one stored: after 7 comes 8, although 2 to 6
    // are free.
    EXPECT_EQ(base().addEvent(fresh), 1u);
    EXPECT_EQ(fresh.getOid(), KelUIdent(dbid, KelLIdent(1, KelObjectKind::EVENT)));
    KelEvent seven(7, dbid);
    EXPECT_EQ(base().addEvent(seven), 7u);
    // The database stores a copy, so later changes to the caller's event do not reach it.
    EXPECT_NE(&base().getEvent(7), &seven);
    KelEvent next;
    EXPECT_EQ(base().addEvent(next), 8u);
    // Adding under a stored id replaces the stored event.
    KelEvent replacement(7, dbid);
    replacement.setName(1, L"new");
    base().addEvent(replacement);
    EXPECT_EQ(base().getEvent(7).getName(1), L"new");
    // Adding the stored event itself again keeps it (it is copied before
    // the old one goes).
    base().addEvent(base().getEvent(7));
    EXPECT_EQ(base().getEvent(7).getName(1), L"new");
    EXPECT_THROW(base().getEvent(2), int);

    // addObject() refuses events and locations with 0 and leaves them to the caller, so the
    // unique_ptr still frees them. An accepted object is kept by its pointer, as the work below
    // shows: getObject() gives back the same address.
    std::unique_ptr<KelEvent> refusedEvent(new KelEvent(0, dbid));
    EXPECT_EQ(base().addObject(refusedEvent.get()), 0u);
    std::unique_ptr<KelLogicalLocation> refusedLocation(new KelLogicalLocation(0, dbid));
    EXPECT_EQ(base().addObject(refusedLocation.get()), 0u);
    base().clearModified();
    auto* work = new KelObject(0, KelUIdent(dbid, KelLIdent(0, KelObjectKind::WORK)));
    EXPECT_EQ(base().addObject(work), 1u);
    EXPECT_TRUE(base().isModified());
    EXPECT_EQ(base().getObject(KelUIdent(dbid, KelLIdent(1, KelObjectKind::WORK))), work);
    // The kind WRKREF leads to the same stored object as WORK. An identifier without an object
    // gives null, where getEvent() throws.
    EXPECT_EQ(base().getObject(KelUIdent(dbid, KelLIdent(1, KelObjectKind::WRKREF))), work);
    EXPECT_EQ(base().getObject(KelUIdent(dbid, KelLIdent(3, KelObjectKind::PICTURE))), nullptr);
    EXPECT_EQ(base().getObject(KelUIdent(dbid, KelLIdent(3, KelObjectKind::PERSON))), nullptr);

    // The messenger is not passed to the call, so it has to exist before it to record the error.
    // Modifying an unknown event reports that error and does not throw.
    RecordingMessenger messenger;
    base().modifyEvent(99, KelEvent());
    EXPECT_EQ(messenger.errors, std::vector<std::string>{"Invalid event identifier."});
    base().setPosition(0, 8, 1);
    base().setPosition(7, 8, 2);
    // Event 8 has a position under key 0 and one under key 7. Removing the event drops the first
    // and leaves the second.
    base().removeEvent(8);
    EXPECT_EQ(base().getPositions()[0].count(8), 0u);
    EXPECT_EQ(base().getPositions()[7].count(8), 1u);
}

TEST_F(KelDatabaseInstanceTest, DumpNamesTheDatabase) {
    std::string text;
    {
        std::ostringstream out;
        // The stream has to be bound and enabled before the dump, and the text is copied out
        // before the block ends, as the string stream goes with it.
        QyOstream os;
        os.bind(&out);
        os.enable();
        base().dump(os);
        text = out.str();
    }
    // rfind() from position 0 can match only at the start, so this checks the beginning of the
    // dump. The path is empty because the fixture sets none.
    EXPECT_EQ(text.rfind("dbid=" + std::to_string(dbid) + ",name=\"A\",fpath=\"\"", 0), 0u) << text;
    EXPECT_NE(text.find("REFS: --------------------------------"), std::string::npos);
    EXPECT_NE(text.find("wp ------------------------------------"), std::string::npos);
}

}  // namespace
