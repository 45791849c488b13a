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

// Checks that numbering identifiers is reversible: code() gives a number, xref() turns it back
// into the exact text, and find() looks the number up again. The codes replace the texts when
// links are matched, so two identifiers under one code would join a child to the wrong family.
TEST(GedcomXrefCodes, EveryIdentifierComesBackAsWritten) {
    // The list sets close neighbours beside each other: "@I1@" and "@I01@" have the same number
    // but not the same text, "@F1@" and "@f1@" differ in case, and "I1", "@I1" and "@I1@@" have a
    // delimiter too few or too many. 134217727 is 2^27 - 1, and the entry after it uses 2^27.
    const std::vector<std::string> xrefs = {
        "@I1@",         "@I01@",         "@F1@",    "@f1@", "@I0@",  "@I134217727@", "@Z134217728@",
        "@I999999999@", "@I1234567890@", "@FAM-1@", "",     "I1",    "@@",           "@I1",
        "@ZZ9@",        "@A1@",          "@Z1@",    "@1@",  "@I 1@", "@I1@@"};
    KelGedcomXrefCodes codes;
    std::set<std::uint32_t> distinct;
    for (const std::string& xref : xrefs) {
        const std::uint32_t code = codes.code(xref);
        EXPECT_EQ(codes.xref(code), xref);
        // Asking a second time must give the same number, since a family's identifier is met in
        // its own record and again in the links of persons.
        EXPECT_EQ(codes.code(xref), code) << xref;
        std::uint32_t found = 0;
        EXPECT_TRUE(codes.find(xref, found)) << xref;
        EXPECT_EQ(found, code) << xref;
        distinct.insert(code);
    }
    // A set drops repeats, so equal sizes prove that no two of the 20 identifiers share a code.
    EXPECT_EQ(distinct.size(), xrefs.size());
    std::uint32_t none = 0;
    EXPECT_FALSE(codes.find("@NOT-SEEN@", none));
    // This identifier was not passed to code() before, yet it is expected to be found, unlike
    // "@NOT-SEEN@" above. False from find() therefore means an unknown text only for identifiers
    // that are not of this plain form.
    EXPECT_TRUE(codes.find("@I77@", none));
}

// Imports small files and reduces the resulting database to one line of text per link, so a lost,
// doubled or misdirected link shows up in a plain comparison of vectors.
class GedcomLinks : public ::testing::Test {
protected:
    // "parent->child sub-class" for every link between persons, sorted.
    std::vector<std::string> links(const KelDatabaseInstance& db) {
        std::vector<std::string> out;
        for (const auto& [id, p] : db.getObjectClass(KelClassId::PERSON).getObjectMap())
            for (const KelReference& ref : db.getReferences(KelLIdent(id, KelObjectKind::PERSON))) {
                // A person's references can also lead to things other than persons, such as
                // events, which are no family ties.
                if (ref.getKind() != KelReference::PERSON) continue;
                const KelObject* relation =
                    db.getObjectClass(KelClassId::RELATION)
                        .find(KelLIdent(ref.getRelId(), KelObjectKind::RELATION));
                KelPropertyValue sub;
                // A link without a relation object, or with one that lacks the property, prints
                // "?" and fails the comparison instead of following a null pointer.
                const bool has = relation && relation->getProperties().get("sub-class", sub);
                out.push_back(std::to_string(id) + "->" + std::to_string(ref.getId()) + " " +
                              (has ? sub.getConstValue().getText() : std::string("?")));
            }
        // The order is that of text, not of numbers: with ten persons or more, "10->1" would come
        // before "2->1". Expected lists must be written in this order.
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
    // Persons get their ids from the order of these records, whatever their identifiers say: Dad1
    // is 1, Mum1 2, Kid1 3, and so on to Alone as 10. The families below have no CHIL lines, so a
    // child can be linked through its FAMC lines alone.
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
    // Kid3 (9) names @F134217728@ twice and still gets one link from each of its parents, 7 and 8.
    // "1->9" comes through @FAM-X@, whose one spouse is Dad1. The couples are "concubinage"
    // because no family has a MARR line.
    const std::vector<std::string> expected = {
        "1->2 concubinage", "1->3 child", "1->9 child",       "2->3 child", "4->5 concubinage",
        "4->6 child",       "5->6 child", "7->8 concubinage", "7->9 child", "8->9 child"};
    for (const bool famFirst : {false, true}) {
        KelDatabaseInstance db;
        // The messenger lives as long as the test, so warnings of the first round would break the
        // count of one in the second.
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
        // @FAM-X@ has one spouse too, but Kid3 names it, so its link is kept and there is nothing
        // to report.
        EXPECT_EQ(said.find("@FAM-X@"), std::string::npos) << said;
    }
}

}  // namespace

namespace {

// Links of hostile and unusual files, with the records of families before
// or after the persons: each link once, none to what the file lacks.
TEST_F(GedcomLinks, UnusualLinksGiveEachLinkOnce) {
    // Persons and families are held apart so that the loop below can write them in either order.
    // The links are in the sorted form that links() returns, and told and untold are pieces of
    // text looked for in the warnings.
    struct Case {
        const char* name;
        std::string people, families;
        std::vector<std::string> links;
        std::vector<std::string> told, untold;  // in the report, and not
    };
    // Ids follow the order of the INDI records here as well. In the second case 4294967297 is 2^32
    // + 1, which cut to 32 bits would be 1 and fall together with "@I1@". In the third, ADOP WIFE
    // makes the mother's link "adopted" and leaves the father's "child". In the fourth, both
    // records of @F1@ give a couple, but the child goes to the spouses of the last one, 3 and 2.
    const std::vector<Case> cases = {
        {"child twice, in two families, links to missing records",
         "0 @I1@ INDI\n1 NAME A\n1 SEX M\n1 FAMS @F1@\n"
         "0 @I2@ INDI\n1 NAME B\n1 SEX F\n1 FAMS @F1@\n"
         "0 @I3@ INDI\n1 NAME C\n1 FAMC @F1@\n1 FAMC @F2@\n1 FAMC @F404@\n1 FAMC @F1@\n"
         "0 @I4@ INDI\n1 NAME D\n1 SEX M\n1 FAMS @F2@\n",
         "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n1 CHIL @I3@\n1 CHIL @NOPE@\n"
         "0 @F2@ FAM\n1 HUSB @I4@\n",
         {"1->2 concubinage", "1->3 child", "2->3 child", "4->3 child"},
         {},
         {"@F2@", "@F404@"}},
        {"identifiers alike but for case, digits alone, a number past 32 bits",
         "0 @I1@ INDI\n1 NAME A\n1 SEX M\n1 FAMS @f1@\n"
         "0 @i1@ INDI\n1 NAME B\n1 SEX F\n1 FAMS @F1@\n"
         "0 @1@ INDI\n1 NAME C\n1 FAMC @f1@\n"
         "0 @I4294967297@ INDI\n1 NAME D\n1 SEX M\n1 FAMS @F1@\n"
         "0 @I1000000001@ INDI\n1 NAME E\n1 FAMC @F1@\n",
         "0 @F1@ FAM\n1 HUSB @I4294967297@\n1 WIFE @i1@\n"
         "0 @f1@ FAM\n1 HUSB @I1@\n",
         {"1->3 child", "2->5 child", "4->2 concubinage", "4->5 child"},
         {},
         {"@f1@", "@F1@"}},
        {"adopted and PEDI-linked children",
         "0 @I1@ INDI\n1 NAME A\n1 SEX M\n1 FAMS @F1@\n"
         "0 @I2@ INDI\n1 NAME B\n1 SEX F\n1 FAMS @F1@\n"
         "0 @I3@ INDI\n1 NAME C\n1 FAMC @F1@\n2 PEDI foster\n"
         "0 @I4@ INDI\n1 NAME D\n1 ADOP\n2 FAMC @F1@\n3 ADOP WIFE\n1 FAMC @F1@\n",
         "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n",
         {"1->2 concubinage", "1->3 foster", "1->4 child", "2->3 foster", "2->4 adopted"},
         {},
         {}},
        {"a family recorded twice: the last record gives its spouses",
         "0 @I1@ INDI\n1 NAME A\n1 SEX M\n0 @I2@ INDI\n1 NAME B\n1 SEX F\n"
         "0 @I5@ INDI\n1 NAME E\n1 SEX M\n0 @I3@ INDI\n1 NAME C\n1 FAMC @F1@\n",
         "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n0 @F1@ FAM\n1 HUSB @I5@\n1 WIFE @I2@\n",
         {"1->2 concubinage", "2->4 child", "3->2 concubinage", "3->4 child"},
         {},
         {"@F1@"}},
        {"no family at all",
         "0 @I1@ INDI\n1 NAME A\n1 FAMC @F1@\n1 FAMS @F2@\n",
         "",
         {},
         {},
         {"@F1@", "@F2@"}},
    };
    for (const Case& c : cases)
        for (const bool famFirst : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (famFirst ? ", families first" : ""));
            KelDatabaseInstance db;
            messenger.warnings.clear();
            ASSERT_TRUE(importGedcom(
                db, dir.write("links.ged",
                              "0 HEAD\n1 CHAR UTF-8\n" +
                                  (famFirst ? c.families + c.people : c.people + c.families) +
                                  "0 TRLR\n")));
            EXPECT_EQ(links(db), c.links);
            // The warnings are joined into one text, so the checks do not depend on how many
            // messages the report is split into.
            std::string said;
            for (const std::string& w : messenger.warnings)
                said += w + "\n";
            for (const std::string& t : c.told)
                EXPECT_NE(said.find(t), std::string::npos) << t << " in " << said;
            for (const std::string& t : c.untold)
                EXPECT_EQ(said.find(t), std::string::npos) << t << " in " << said;
        }
}

}  // namespace

namespace {

// Vectors of the import's links below, at and past the size from which their
// blocks are mapped: copies, moves and growth keep every element, aligned.
TEST(GedcomMappedVector, KeepsItsElementsAcrossMappedBlocks) {
    struct Three {
        std::uint32_t a, b, c;
        bool operator==(const Three&) const = default;
    };
    // The number of 8-byte elements that fill exactly kMapped bytes. The sizes below lie just
    // under, at and just over it, and far enough past it for a vector to grow from one mapped
    // block to another.
    const std::size_t edge = KelGedcomMappedAllocator<std::uint64_t>::kMapped / 8;
    for (const std::size_t size : {std::size_t{1}, edge - 1, edge, edge + 1, 5 * edge + 3}) {
        SCOPED_TRACE(size);
        KelGedcomMappedVector<std::uint64_t> wide;
        KelGedcomMappedVector<Three> narrow;
        for (std::size_t i = 0; i < size; ++i) {
            // The multiplier is odd, so the products modulo 2^64 differ for different i, and an
            // element that ends up in a wrong place is noticed.
            wide.push_back(i * 0x9E3779B97F4A7C15u);
            narrow.push_back({std::uint32_t(i), std::uint32_t(~i), 7});
        }
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide.data()) % alignof(std::uint64_t), 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(narrow.data()) % alignof(Three), 0u);
        KelGedcomMappedVector<std::uint64_t> copy = wide;
        KelGedcomMappedVector<Three> moved = std::move(narrow);
        // Shrinking may move the elements to a new block, so the result is compared with a copy
        // taken before it.
        wide.shrink_to_fit();
        EXPECT_EQ(copy, wide);
        ASSERT_EQ(moved.size(), size);
        EXPECT_EQ(moved.back(), (Three{std::uint32_t(size - 1), std::uint32_t(~(size - 1)), 7}));
        copy = decltype(copy)();
        EXPECT_EQ(copy.capacity(), 0u);
        // Assigning to the vector that was moved from gives it a block again, which must work like
        // a first use.
        narrow = std::move(moved);
        EXPECT_EQ(narrow.size(), size);
    }
}

// A block that cannot be had is an allocation failure the reading reports,
// not a crash or a block too small.
TEST(GedcomMappedVector, ABlockThatCannotBeHadThrows) {
    KelGedcomMappedAllocator<std::uint64_t> allocator;
    // 2^60 elements of 8 bytes are 2^63 bytes: the product still fits in 64 bits, so here it is
    // the request itself that has to fail.
    EXPECT_THROW(allocator.allocate(std::size_t{1} << 60), std::bad_alloc);
    // A count whose bytes wrap to 128 KB.
    EXPECT_THROW(allocator.allocate((std::size_t{1} << 61) + (std::size_t{1} << 14)),
                 std::bad_alloc);
}

}  // namespace
