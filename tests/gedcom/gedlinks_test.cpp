// The import numbers record identifiers to match children's own FAMC links
// with CHIL lines: identifiers of every form come back as the file wrote
// them, and look-alike ones ("@F1@", "@F01@") stay apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "kel/io/gedmap.h"
#include "kel/model/dbinst.h"
#include "kel/model/kobject.h"
#include "kel/model/kref.h"
#include "kel/model/property.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

TEST(GedcomXrefCodes, EveryIdentifierComesBackAsWritten) {
    const std::vector<std::string> xrefs = {
        "@I1@",         "@I01@",         "@F1@",    "@f1@", "@I0@",  "@I134217727@", "@Z134217728@",
        "@I999999999@", "@I1234567890@", "@FAM-1@", "",     "I1",    "@@",           "@I1",
        "@ZZ9@",        "@A1@",          "@Z1@",    "@1@",  "@I 1@", "@I1@@"};
    KelGedcomXrefCodes codes;
    std::set<std::uint32_t> distinct;
    for (const std::string& xref : xrefs) {
        const std::uint32_t code = codes.code(xref);
        EXPECT_EQ(codes.xref(code), xref);
        EXPECT_EQ(codes.code(xref), code) << xref;
        std::uint32_t found = 0;
        EXPECT_TRUE(codes.find(xref, found)) << xref;
        EXPECT_EQ(found, code) << xref;
        distinct.insert(code);
    }
    EXPECT_EQ(distinct.size(), xrefs.size());
    std::uint32_t none = 0;
    EXPECT_FALSE(codes.find("@NOT-SEEN@", none));
    EXPECT_TRUE(codes.find("@I77@", none));
}

class GedcomLinks : public ::testing::Test {
protected:
    // "parent->child sub-class" for every link between persons, sorted.
    std::vector<std::string> links(const KelDatabaseInstance& db) {
        std::vector<std::string> out;
        for (const auto& [id, p] : db.getObjectClass(KelClassId::PERSON).getObjectMap())
            for (const KelReference& ref : db.getReferences(KelLIdent(id, KelObjectKind::PERSON))) {
                if (ref.getKind() != KelReference::PERSON) continue;
                const KelObject* relation =
                    db.getObjectClass(KelClassId::RELATION)
                        .find(KelLIdent(ref.getRelId(), KelObjectKind::RELATION));
                KelPropertyValue sub;
                const bool has = relation && relation->getProperties().get("sub-class", sub);
                out.push_back(std::to_string(id) + "->" + std::to_string(ref.getId()) + " " +
                              (has ? sub.getConstValue().getText() : std::string("?")));
            }
        std::sort(out.begin(), out.end());
        return out;
    }

    TempDir dir;
    RecordingMessenger messenger{true};
};

// Children that only their own FAMC links to families of identifiers of
// every form get the parents of their own family.
TEST_F(GedcomLinks, ChildrenOfIdentifiersOfEveryFormKeepTheirParents) {
    auto person = [](const char* xref, const char* name, const char* more) {
        return std::string("0 ") + xref + " INDI\n1 NAME " + name + "\n" + more;
    };
    const std::string people =
        person("@I1@", "Dad1", "1 SEX M\n1 FAMS @F1@\n1 FAMS @FAM-X@\n") +
        person("@I01@", "Mum1", "1 SEX F\n1 FAMS @F1@\n") +
        person("@I134217728@", "Kid1", "1 FAMC @F1@\n") +
        person("@P1@", "Dad2", "1 SEX M\n1 FAMS @F01@\n") +
        person("@I2@", "Mum2", "1 SEX F\n1 FAMS @F01@\n") +
        person("@KID-2@", "Kid2", "1 FAMC @F01@\n") +
        person("@I1234567890@", "Dad3", "1 SEX M\n1 FAMS @F134217728@\n") +
        person("@I3@", "Mum3", "1 SEX F\n1 FAMS @F134217728@\n") +
        person("@I4@", "Kid3", "1 FAMC @F134217728@\n1 FAMC @FAM-X@\n1 FAMC @F134217728@\n") +
        person("@I5@", "Alone", "1 SEX M\n1 FAMS @FAM-Y@\n");
    const std::string families =
        "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I01@\n"
        "0 @F01@ FAM\n1 HUSB @P1@\n1 WIFE @I2@\n"
        "0 @F134217728@ FAM\n1 HUSB @I1234567890@\n1 WIFE @I3@\n"
        "0 @FAM-X@ FAM\n1 HUSB @I1@\n"
        "0 @FAM-Y@ FAM\n1 HUSB @I5@\n";
    const std::vector<std::string> expected = {
        "1->2 concubinage", "1->3 child", "1->9 child",       "2->3 child", "4->5 concubinage",
        "4->6 child",       "5->6 child", "7->8 concubinage", "7->9 child", "8->9 child"};
    for (const bool famFirst : {false, true}) {
        KelDatabaseInstance db;
        messenger.warnings.clear();
        ASSERT_TRUE(importGedcom(
            db, dir.write("links.ged", "0 HEAD\n1 CHAR UTF-8\n" +
                                           (famFirst ? families + people : people + families) +
                                           "0 TRLR\n")));
        EXPECT_EQ(links(db), expected) << (famFirst ? "families first" : "persons first");
        // Only the family of one spouse that no child names is told.
        ASSERT_EQ(messenger.warnings.size(), 1u);
        const std::string& said = messenger.warnings.front();
        EXPECT_NE(said.find("1 family of one spouse and no child was left out, as the model "
                            "keeps no family of its own: @FAM-Y@."),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.find("@FAM-X@"), std::string::npos) << said;
    }
}

}  // namespace
