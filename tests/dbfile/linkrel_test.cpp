// A link that a file gives without its relation gets a relation of its own
// while the file is read, on one thread or on several: never one of the
// relations the file holds or names, so unlinking it and saving leave every
// other pair's relation as the file has it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "kel/io/dbread.h"
#include "kel/io/dbscan.h"
#include "kel/io/dbwrite.h"
#include "kel/model/dbinst.h"
#include "kel/model/kobject.h"
#include "kel/model/kref.h"
#include "kel/model/property.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

// Events 1 and 2; Carl links them and Anne without a relation, before the
// relation group; Anne and Bob are married through relation 1, Bob's link
// to the ball is relation 4 and Dora's to Carl relation 2.
std::string linksFile() {
    std::string filler;
    for (int i = 10; i < 200; ++i)
        filler += "<object id=\"" + std::to_string(i) + "\"><name lg=\"en\" val=\"filler " +
                  std::to_string(i) + "\"/></object>\n";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<database uname=\"links\" version=\"1.3\" zo-rak-version=\"1.1.1.2\">\n"
           "<group object-type-name=\"event\">\n"
           "<object id=\"1\"><name lg=\"en\" val=\"Concert\"/></object>\n"
           "<object id=\"2\"><name lg=\"en\" val=\"Ball\"/></object>\n" +
           filler +
           "</group>\n"
           "<group object-type-name=\"person\">\n"
           "<object id=\"1\"><name lg=\"en\" val=\"Anne\"/>"
           "<reference type=\"person\" id=\"2\" oid=\"1\"/></object>\n"
           "<object id=\"2\"><name lg=\"en\" val=\"Bob\"/>"
           "<reference type=\"event\" id=\"2\" oid=\"4\"/></object>\n"
           "<object id=\"3\"><name lg=\"en\" val=\"Carl\"/>"
           "<reference type=\"event\" id=\"1\"/><reference type=\"event\" id=\"2\"/>"
           "<reference type=\"person\" id=\"1\"/></object>\n"
           "<object id=\"4\"><name lg=\"en\" val=\"Dora\"/>"
           "<reference type=\"person\" id=\"3\" oid=\"2\"/></object>\n"
           "</group>\n"
           "<group object-type-name=\"relation\">\n"
           "<object id=\"1\"><property-set><property name=\"class\" value=\"civil\"/>"
           "</property-set><reference type=\"person\" id=\"2\"/></object>\n"
           "<object id=\"2\"><property-set><property name=\"class\" value=\"friend\"/>"
           "</property-set><reference type=\"person\" id=\"3\"/></object>\n"
           "<object id=\"4\"><property-set><property name=\"class\" value=\"work\"/>"
           "</property-set><reference type=\"event\" id=\"2\"/></object>\n"
           "</group>\n"
           "</database>\n";
}

// Every link of every person: (person, target kind, target, relation id,
// the relation's class), and whether a relation serves two links.
struct Links {
    std::vector<std::tuple<std::uint32_t, int, std::uint32_t, std::uint32_t, std::string>> all;
    bool shared = false;
};

Links linksOf(KelDatabaseInstance& db) {
    Links links;
    std::map<std::uint32_t, int> uses;
    for (const auto& [id, person] : db.getObjectClass(KelClassId::PERSON).getObjectMap()) {
        for (const KelReference& ref : db.getReferences(KelLIdent(id, KelObjectKind::PERSON))) {
            if (ref.getCKind() != KelReference::LINK) continue;
            const KelObject* relation =
                db.getObjectClass(KelClassId::RELATION)
                    .find(KelLIdent(ref.getRelId(), KelObjectKind::RELATION));
            std::string kind = "(none)";
            if (relation) {
                KelPropertyValue value;
                kind = relation->getProperties().get("class", value)
                           ? value.getConstValue().getText()
                           : std::string();
            }
            links.all.emplace_back(id, ref.getKind(), ref.getId(), ref.getRelId(), kind);
            if (++uses[ref.getRelId()] > 1) links.shared = true;
        }
    }
    return links;
}

KelDatabaseScan::Options threads(unsigned count) {
    KelDatabaseScan::Options options;
    options.threads = count;
    options.pieceBytes = 2u << 10;
    options.minBytes = 0;
    return options;
}

class LinkRelations : public ::testing::TestWithParam<unsigned> {
protected:
    bool read(KelDatabaseInstance& db, const std::string& path) {
        KelDatabaseHandlerFactory factory;
        KelDatabaseScan::Outcome outcome;
        const bool ok =
            KelDatabaseScan::parseFile(path, &db, factory, 0, threads(GetParam()), &outcome);
        EXPECT_EQ(outcome.parallel, GetParam() > 1);
        return ok;
    }

    TempDir dir;
    RecordingMessenger messenger{true};
};

TEST_P(LinkRelations, ALinkWithoutRelationTakesNoneOfTheFile) {
    KelDatabaseInstance db("links", 1);
    ASSERT_TRUE(read(db, dir.write("links.zrk", linksFile())));
    Links links = linksOf(db);
    EXPECT_FALSE(links.shared);
    ASSERT_EQ(links.all.size(), 6u);
    // The file's own relations stay those of their pairs.
    EXPECT_EQ(links.all[0], std::make_tuple(1u, int(KelReference::PERSON), 2u, 1u, "civil"));
    EXPECT_EQ(links.all[1], std::make_tuple(2u, int(KelReference::EVENT), 2u, 4u, "work"));
    EXPECT_EQ(links.all[5], std::make_tuple(4u, int(KelReference::PERSON), 3u, 2u, "friend"));
    // Carl's links have relations after every id the file uses, in the
    // order of the file.
    EXPECT_EQ(links.all[2], std::make_tuple(3u, int(KelReference::EVENT), 1u, 5u, ""));
    EXPECT_EQ(links.all[3], std::make_tuple(3u, int(KelReference::EVENT), 2u, 6u, ""));
    EXPECT_EQ(links.all[4], std::make_tuple(3u, int(KelReference::PERSON), 1u, 7u, ""));
    EXPECT_EQ(db.getObjectClass(KelClassId::RELATION).getObjectMap().size(), 6u);

    // Unlinking the concert takes Carl's relation to it, and only that one.
    db.deleteObject(KelUIdent(db.getDbid(), KelLIdent(1, KelObjectKind::EVENT)), true);
    const std::string saved = dir.file("saved.zrk");
    ASSERT_TRUE(KelWriteDatabaseDocument(db, nullptr, saved));
    KelDatabaseInstance back("links", 2);
    ASSERT_TRUE(read(back, saved));
    links = linksOf(back);
    EXPECT_FALSE(links.shared);
    using Link = std::tuple<std::uint32_t, int, std::uint32_t, std::uint32_t, std::string>;
    const std::vector<Link> expected = {
        {1u, int(KelReference::PERSON), 2u, 1u, "civil"},
        {2u, int(KelReference::EVENT), 2u, 4u, "work"},
        {3u, int(KelReference::EVENT), 2u, 6u, ""},
        {3u, int(KelReference::PERSON), 1u, 7u, ""},
        {4u, int(KelReference::PERSON), 3u, 2u, "friend"},
    };
    EXPECT_EQ(links.all, expected);
    EXPECT_TRUE(messenger.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Threads, LinkRelations, ::testing::Values(1u, 4u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                             return info.param == 1 ? std::string("OneThread")
                                                    : std::string("FourThreads");
                         });

}  // namespace
