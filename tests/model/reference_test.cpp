/*
 * Checks how a reference names an object by database name, kind and id, and how it finds that
 * object again. The cases go from plain values (equality, text form, kind mapping) to references
 * built from a numeric identity, then to lookups among the open databases of the fixture's group.
 * The database is held by name, so closing, reopening or renaming one changes what an existing
 * reference resolves to. The last cases cover names shared between threads and the relation object
 * that a link brings with it.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kel/model/kref.h"
#include "model/modelfix.h"
#include "support/recmessenger.h"

namespace {

class KelReferenceTest : public ModelTest {};

TEST_F(KelReferenceTest, DefaultAndEquality) {
    KelReference empty;
    EXPECT_EQ(empty.getCKind(), KelReference::LINK);
    EXPECT_FALSE(empty.isDefined());
    EXPECT_EQ(empty.getDbid(), 0u);
    EXPECT_EQ(empty.resolve(), nullptr);
    EXPECT_EQ(streamText(empty), "[dbname=\"\",id=0,relid=0,kind=NONE,ckind=LINK]");

    KelReference agg("A", KelReference::PERSON, 4, KelReference::AGG);
    KelReference link("A", KelReference::PERSON, 4, KelReference::LINK);
    // The relation id and the ckind differ here on purpose: equality looks at database name, kind
    // and id, so an aggregation and a link to one target compare equal.
    link.setRelId(9);
    EXPECT_EQ(agg, link);
    EXPECT_NE(agg, KelReference("B", KelReference::PERSON, 4, KelReference::AGG));
    EXPECT_NE(agg, KelReference("A", KelReference::WORK, 4, KelReference::AGG));
    EXPECT_NE(agg, KelReference("A", KelReference::PERSON, 5, KelReference::AGG));
    EXPECT_EQ(streamText(link), "[dbname=\"A\",id=4,relid=9,kind=PERSON,ckind=LINK]");
    // Kind 9 and ckind 7 have no text; the stream leaves those fields blank instead of failing.
    EXPECT_EQ(streamText(KelReference("A", 9, 1, 7)), "[dbname=\"A\",id=1,relid=0,kind=,ckind=]");
}

TEST_F(KelReferenceTest, ObjectKinds) {
    const std::tuple<std::int32_t, std::int32_t, std::int32_t> table[] = {
        {KelReference::GIS, KelObjectKind::GIS, KelObjectKind::GISREF},
        {KelReference::LOC, KelObjectKind::LOCATION, KelObjectKind::LOCREF},
        {KelReference::MOBJ, KelObjectKind::PICTURE, KelObjectKind::PICREF},
        {KelReference::EVENT, KelObjectKind::EVENT, KelObjectKind::EVREF},
        {KelReference::PERSON, KelObjectKind::PERSON, KelObjectKind::PRSREF},
        {KelReference::WORK, KelObjectKind::WORK, KelObjectKind::WRKREF},
        {KelReference::NONE, KelObjectKind::NONE, KelObjectKind::NONE},
    };
    // Going back from the base object kind must give the kind the row started with, so the mapping
    // is checked in both directions.
    for (const auto& [kind, base, ref] : table) {
        KelReference r("", kind, 1, KelReference::LINK);
        EXPECT_EQ(r.objectKind(true), base);
        EXPECT_EQ(r.objectKind(false), ref);
        EXPECT_EQ(refKindOfObjectKind(base), kind);
    }
    EXPECT_EQ(refKindOfObjectKind(KelObjectKind::RELATION), KelReference::NONE);
}

TEST_F(KelReferenceTest, FromIdentity) {
    std::uint32_t dbid = group().createDatabase("A");
    // The identity carries the reference kind PRSREF, which still becomes PERSON, and the numeric
    // dbid is turned into the name "A".
    KelReference person(KelUIdent(dbid, KelLIdent(3, KelObjectKind::PRSREF)), KelReference::AGG);
    EXPECT_EQ(person.getKind(), KelReference::PERSON);
    EXPECT_EQ(person.getDbName(), "A");
    EXPECT_EQ(person.getId(), 3u);
    EXPECT_TRUE(person.isAggregation());
    // A dbid of 0 means no database: the name stays empty and nothing is thrown, unlike the
    // unknown dbid further down.
    KelReference noDb(KelUIdent(0, KelLIdent(3, KelObjectKind::EVENT)));
    EXPECT_EQ(noDb.getDbName(), "");

    RecordingMessenger messenger;
    for (std::int32_t kind : {KelObjectKind::RELATION, KelObjectKind::DB, KelObjectKind::ANY})
        EXPECT_THROW(KelReference(KelUIdent(dbid, KelLIdent(1, kind))), int);
    // Stops the test here on a wrong count, since errors[0] is read next.
    ASSERT_EQ(messenger.errors.size(), 3u);
    EXPECT_EQ(messenger.errors[0],
              "KelReference::KelReference(const KelUIdent& uid): not supported kind.");
    // A database that is not open throws without a message of its own.
    EXPECT_THROW(KelReference(KelUIdent(dbid + 5, KelLIdent(1, KelObjectKind::EVENT))), int);
    EXPECT_EQ(messenger.errors.size(), 3u);
}

TEST_F(KelReferenceTest, ResolveAcrossTwoDatabases) {
    std::uint32_t a = group().createDatabase("A");
    std::uint32_t b = group().createDatabase("B");
    // Both persons have id 1, so the database name alone tells the two references apart.
    KelObject* ann = addPerson(a, 1, L"Ann");
    KelObject* bob = addPerson(b, 1, L"Bob");
    KelEvent* event = addEvent(b, 7);

    KelReference toAnn("A", KelReference::PERSON, 1, KelReference::LINK);
    KelReference toBob("B", KelReference::PERSON, 1, KelReference::LINK);
    EXPECT_EQ(toAnn.resolve(), ann);
    EXPECT_EQ(toBob.resolve(), bob);
    EXPECT_EQ(KelReference("B", KelReference::EVENT, 7, 0).resolve(), event);
    // A missing id in an open database and a name with no open database both give null, not an
    // exception.
    EXPECT_EQ(KelReference("B", KelReference::EVENT, 8, 0).resolve(), nullptr);
    EXPECT_EQ(KelReference("C", KelReference::PERSON, 1, 1).resolve(), nullptr);
    EXPECT_TRUE(toBob.isDatabaseOpen());
    EXPECT_EQ(toBob.getDbid(), b);
    KelUIdent out;
    EXPECT_EQ(toBob.toUIdent(out, false), KelUIdent(b, KelLIdent(1, KelObjectKind::PRSREF)));

    // Closing B and opening another database under the same name.
    group().removeDatabase(b, false);
    // From here on bob is not used again; the reference holds no pointer, so it gives null once
    // its database is gone.
    EXPECT_EQ(toBob.resolve(), nullptr);
    EXPECT_FALSE(toBob.isDatabaseOpen());
    std::uint32_t again = group().createDatabase("B");
    KelObject* bob2 = addPerson(again, 1, L"Bob");
    // The untouched reference finds the new person, because the name is looked up at the time of
    // the call.
    EXPECT_EQ(toBob.resolve(), bob2);
    // Renaming follows the name.
    db(a).setName("A2");
    EXPECT_EQ(toAnn.resolve(), nullptr);
    toAnn.replaceDatabaseName("A", "A2");
    EXPECT_EQ(toAnn.resolve(), ann);
    // The reference now reads "A2", so replacing "A" does not match and changes nothing.
    toAnn.replaceDatabaseName("A", "Z");
    EXPECT_EQ(toAnn.getDbName(), "A2");
}

// Database names are kept once: equal names compare equal whatever text
// object they came from, long names (paths) and names made in other threads.
TEST_F(KelReferenceTest, DatabaseNamesOfAnyLengthAndThread) {
    const std::string path =
        "/home/someone/Documents/genealogy/family-" + std::to_string(7) + ".ged";
    KelReference a(path, KelReference::PERSON, 3, KelReference::AGG);
    KelReference b(std::string(path), KelReference::PERSON, 3, KelReference::LINK);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.getDbName(), path);
    EXPECT_EQ(a.getCKind(), KelReference::AGG);
    EXPECT_EQ(b.getKind(), KelReference::PERSON);
    EXPECT_NE(a, KelReference(path + "x", KelReference::PERSON, 3, KelReference::AGG));
    EXPECT_NE(a, KelReference("", KelReference::PERSON, 3, KelReference::AGG));
    EXPECT_EQ(KelReference().getDbName(), "");
    b.replaceDatabaseName(path, "");
    EXPECT_EQ(b.getDbName(), "");
    EXPECT_EQ(b.getDbid(), 0u);

    std::vector<std::thread> threads;
    // Sized before the threads start: each thread writes its own element, and the vector never
    // reallocates under them.
    std::vector<KelReference> made(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&made, t] {
            // Thread t cycles through db0 to db(t+1), so the threads keep asking for the same few
            // names at once.
            for (int i = 0; i < 300; ++i)
                made[t] = KelReference("db" + std::to_string(i % (t + 2)), KelReference::LOC, 1,
                                       KelReference::LINK);
        });
    // All threads must be joined before made is read below.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t) {
        // The last pass has i = 299: thread 0 ends on 299 % 2 = 1, "db1", and thread 7 on 299 % 9
        // = 2, "db2".
        EXPECT_EQ(made[t].getDbName(), "db" + std::to_string(299 % (t + 2)));
        EXPECT_EQ(made[t],
                  KelReference(made[t].getDbName(), KelReference::LOC, 1, KelReference::AGG));
    }
}

TEST_F(KelReferenceTest, RelationObject) {
    std::uint32_t a = group().createDatabase("A");
    addPerson(a, 1, L"Ann");
    addPerson(a, 2, L"Bob");
    db(a).addReference(KelLIdent(1, KelObjectKind::PERSON),
                       KelReference("A", KelReference::PERSON, 2, KelReference::LINK));
    const KelReferenceList& refs = db(a).getReferences(KelLIdent(1, KelObjectKind::PERSON));
    ASSERT_EQ(refs.size(), 1u);
    // The first link added in A gets relation id 1; the caller passed none.
    EXPECT_EQ(refs.front().getRelId(), 1u);
    KelObject* relation = refs.front().getRelation();
    ASSERT_NE(relation, nullptr);
    // The relation object takes the name of the link's target, not of its owner Ann.
    EXPECT_EQ(relation->getName(), L"Bob");
    EXPECT_EQ(relation->getOid().getKind(), KelObjectKind::RELATION);
    // Equal to the stored reference, yet without a relation: a freshly built one has relation id
    // 0.
    EXPECT_EQ(KelReference("A", KelReference::PERSON, 2, 1).getRelation(), nullptr);
}

}  // namespace
