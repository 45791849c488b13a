// What the import changes or leaves out of small files is told in its one
// warning, or kept: notes of one parent, children linked only by their own
// records, times of day, dates that do not read, the header's submitter,
// notes and families that nothing keeps, places with empty parts, unknown
// character sets and bytes that ANSEL does not define.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kel/io/gedmap.h"
#include "kel/io/gedreport.h"
#include "kel/model/dbinst.h"
#include "kel/model/kobject.h"
#include "kel/model/kref.h"
#include "kel/model/property.h"
#include "qycore/qyio.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

// Opens the file text of the cases that do not test the header itself. Cases about character sets,
// place forms or the submitter write their own HEAD instead, since a second one would not replace
// this.
const std::string kHead = "0 HEAD\n1 CHAR UTF-8\n";

// Builds one INDI record whose identifier is @I<n>@, so other records can point to it by number.
// The text in more is appended as it stands and must be whole lines, each with its level number
// and its own line end: person(1, "Dad", "1 SEX M\n") gives "0 @I1@ INDI", "1 NAME Dad" and "1 SEX
// M". A last line without "\n" would run into the next record.
std::string person(int n, const char* name, const char* more = "") {
    return "0 @I" + std::to_string(n) + "@ INDI\n1 NAME " + name + "\n" + more;
}

// One import and what its warning must say. The file text stops before the trailer, which the loop
// adds, so that a case can end with any record.
struct Told {
    const char* what;
    std::string file;
    // A part of the warning; null: no warning at all.
    const char* said;
};

// Gives each test a directory for its files and a messenger that records warnings. Both live as
// long as the test, so imports in a loop write the same told.ged again and share the one
// messenger.
class GedcomTold : public ::testing::Test {
protected:
    // The one warning of the import, empty when there was none.
    std::string import(const std::string& content, KelDatabaseInstance& db) {
        // A test imports many files through one messenger; without this the warning of an earlier
        // case would be counted and returned for this one.
        messenger.warnings.clear();
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function that
        // returns a string does not allow.
        EXPECT_TRUE(importGedcom(db, dir.write("told.ged", content)));
        // Whatever number of things an import has to tell, they come in a single warning; a second
        // one breaks the rule that the returned text is all that was said.
        EXPECT_LE(messenger.warnings.size(), 1u);
        return messenger.warnings.empty() ? std::string() : messenger.warnings.front();
    }

    TempDir dir;
    RecordingMessenger messenger{true};
};

TEST_F(GedcomTold, WhatTheImportChangesIsTold) {
    const std::string dad = person(1, "Dad", "1 SEX M\n");
    // The counts in the expected texts follow from the files. In the ANSEL case 0xE2 is a defined
    // accent that goes before its letter, so only 0x81 and 0xFC make up the "2 bytes"; the literal
    // is split after \xe2 because the "e" that follows would otherwise be read as part of the hex
    // escape. In the case of two children, "Listed" is named by CHIL and by its own FAMC yet
    // counts once, and "Kid" counts by FAMC alone, which gives "(2 children)".
    const Told cases[] = {
        {"a note of one parent", kHead + dad + "0 @F1@ FAM\n1 HUSB @I1@\n1 NOTE about them\n",
         "1 note of a family without a couple to hold it was left out: @F1@."},
        {"a note of one parent with a marriage",
         kHead + dad + "0 @F1@ FAM\n1 HUSB @I1@\n1 NOTE about them\n1 MARR\n2 DATE 1850\n",
         "1 note of a family without a couple to hold it was left out: @F1@."},
        {"a time that does not read",
         kHead + person(1, "A", "1 BIRT\n2 DATE 12 MAR 1850\n3 TIME noon\n"),
         "1 time of day (TIME) could not be read and was left out: \"noon\" (under \"12 MAR "
         "1850\")."},
        {"a time under a year", kHead + person(1, "A", "1 BIRT\n2 DATE 1850\n3 TIME 10:30\n"),
         "1 time of day (TIME) stands under a date without a day and was left out: \"10:30\" "
         "(under \"1850\")."},
        {"a time of a marriage under a month",
         kHead + dad + person(2, "Mum", "1 SEX F\n") +
             "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 MARR\n2 DATE MAR 1850\n3 TIME 10:30\n",
         "stands under a date without a day"},
        {"a qualifier before a range", kHead + person(1, "A", "1 BIRT\n2 DATE BEF FROM 1850\n"),
         "1 date could not be read and was left out: \"BEF FROM 1850\"."},
        {"a qualifier before a period's end",
         kHead + person(1, "A", "1 DEAT\n2 DATE ABT TO 1850\n"), "\"ABT TO 1850\""},
        {"a note record nothing points to",
         kHead + person(1, "A", "1 NOTE @N1@\n") + "0 @N1@ NOTE kept\n0 @N2@ NOTE lonely\n",
         "1 NOTE record that nothing the import keeps points to was left out: @N2@."},
        {"a family of one spouse", kHead + dad + "0 @F1@ FAM\n1 HUSB @I1@\n",
         "1 family of one spouse and no child was left out, as the model keeps no family of its "
         "own: @F1@."},
        {"a family of one wife", kHead + person(2, "Mum") + "0 @F1@ FAM\n1 WIFE @I2@\n",
         "1 family of one spouse"},
        {"a place with empty parts",
         "0 HEAD\n1 CHAR UTF-8\n1 PLAC\n2 FORM City, County, State, Country\n" +
             person(1, "A", "1 BIRT\n2 PLAC Paris,,,France\n"),
         "1 place with empty parts was kept without the positions of its parts, as the model "
         "keeps each part as a location inside the next: \"Paris,,,France\"."},
        {"a place without its first part",
         kHead + person(1, "A", "1 BIRT\n2 PLAC , Lyon, France\n"), "\", Lyon, France\""},
        {"an unknown character set read as UTF-8",
         "0 HEAD\n1 CHAR MACINTOSH\n" + person(1, "Jos\xc3\xa9"),
         "1 character set (CHAR) is not one the import knows; the file was read in another: "
         "\"MACINTOSH\" (read as UTF-8)."},
        {"an unknown character set read as Windows-1252",
         "0 HEAD\n1 CHAR LATIN1\n" + person(1, "Jos\xe9"), "\"LATIN1\" (read as Windows-1252)"},
        {"a name of no character set", "0 HEAD\n1 CHAR nothing-at-all\n" + person(1, "A"),
         "\"nothing-at-all\" (read as UTF-8)"},
        {"bytes that ANSEL does not define",
         "0 HEAD\n1 CHAR ANSEL\n" + person(1, "A\x81z",
                                           "1 NOTE \xe2"
                                           "e and \xfc\n"),
         "2 bytes that the ANSEL character set leaves undefined were replaced by the "
         "replacement character U+FFFD: 0x81, 0xFC."},
        {"a child linked only by its own record to a family without parents",
         kHead + person(1, "Kid", "1 FAMC @F1@\n") + "0 @F1@ FAM\n",
         "1 family names children but no husband or wife that the file holds; the model keeps no "
         "family of its own, so the family was left out and its children were kept without it: "
         "@F1@ (1 child)."},
        {"children of a family whose parent the file lacks, one named by its own record only",
         kHead + person(1, "Kid", "1 FAMC @F1@\n") + person(2, "Listed", "1 FAMC @F1@\n") +
             "0 @F1@ FAM\n1 HUSB @I9@\n1 CHIL @I2@\n",
         "@F1@ (2 children)."},
        // What is kept says nothing.
        {"a family of one spouse and a child that names it",
         kHead + dad + person(2, "Kid", "1 FAMC @F1@\n") + "0 @F1@ FAM\n1 HUSB @I1@\n", nullptr},
        {"a time with seconds under a day",
         kHead + person(1, "A", "1 BIRT\n2 DATE 12 MAR 1850\n3 TIME 10:30:15\n"), nullptr},
        {"a place without empty parts", kHead + person(1, "A", "1 BIRT\n2 PLAC Paris, France\n"),
         nullptr},
        {"known character sets", "0 HEAD\n1 CHAR ASCII\n" + person(1, "A"), nullptr},
        {"a couple's note with a marriage",
         kHead + dad + person(2, "Mum") +
             "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 NOTE ours\n1 MARR\n2 DATE 1850\n",
         nullptr},
    };
    // Each case gets an empty database, because the identifiers @I1@ and @F1@ come back in nearly
    // every file and the cases must not see each other's persons.
    for (const Told& c : cases) {
        KelDatabaseInstance db;
        const std::string said = import(c.file + "0 TRLR\n", db);
        // A null text is the stricter check: the whole warning must be empty. Otherwise a part is
        // enough, so a case can name just the wording or the quoted value that matters to it.
        if (!c.said)
            EXPECT_EQ(said, "") << c.what;
        else
            EXPECT_NE(said.find(c.said), std::string::npos) << c.what << ":\n" << said;
    }
}

// A child whose own FAMC names a family that has no CHIL line for it is
// the child of that family's parents, as the file says.
TEST_F(GedcomTold, AChildLinkedOnlyByItsOwnRecordKeepsItsParents) {
    // Both orders are needed: with the persons first, a FAMC is met before the family it names,
    // and with the family first, after it. The links must be the same.
    for (const bool famFirst : {false, true}) {
        // "Kid" is tied to the family by its FAMC alone. "Listed" is tied three times, by two FAMC
        // lines and the CHIL line below, and must still get one link from each parent.
        const std::string people = person(1, "Dad", "1 SEX M\n1 FAMS @F1@\n") +
                                   person(2, "Mum", "1 SEX F\n1 FAMS @F1@\n") +
                                   person(3, "Kid", "1 FAMC @F1@\n") +
                                   person(4, "Listed", "1 FAMC @F1@\n1 FAMC @F1@\n");
        const std::string family = "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I4@\n";
        KelDatabaseInstance db;
        import(kHead + (famFirst ? family + people : people + family) + "0 TRLR\n", db);
        // Each link is written as "from->to sub-class", so that one comparison of lists finds
        // missing, doubled and wrongly typed links alike.
        std::vector<std::string> links;
        for (const auto& [id, p] : db.getObjectClass(KelClassId::PERSON).getObjectMap())
            for (const KelReference& ref : db.getReferences(KelLIdent(id, KelObjectKind::PERSON))) {
                // A person's references can also lead to other kinds of object, such as events;
                // only those to persons are family links.
                if (ref.getKind() != KelReference::PERSON) continue;
                // The kind of link is not in the reference but in the relation object it names by
                // getRelId(). If that object or its sub-class is absent, the link is listed with
                // "?", so the comparison fails and shows which link it was.
                const KelObject* relation =
                    db.getObjectClass(KelClassId::RELATION)
                        .find(KelLIdent(ref.getRelId(), KelObjectKind::RELATION));
                KelPropertyValue sub;
                const bool has = relation && relation->getProperties().get("sub-class", sub);
                links.push_back(std::to_string(id) + "->" + std::to_string(ref.getId()) + " " +
                                (has ? sub.getConstValue().getText() : std::string("?")));
            }
        // Each once: the child named twice by the family and by itself too.
        std::sort(links.begin(), links.end());
        // The list is in text order, as the sort leaves it, and takes the persons' numbers in the
        // order of their records, which is the same in both files. Each link is held in one
        // direction only, from the first spouse to the second and from parent to child, so there
        // is no "2->1". A couple without a MARR line is a "concubinage".
        const std::vector<std::string> expected = {"1->2 concubinage", "1->3 child", "1->4 child",
                                                   "2->3 child", "2->4 child"};
        EXPECT_EQ(links, expected) << (famFirst ? "family first" : "persons first");
    }
}

// The database's author is the submitter the header points to, or the first
// one when it points to none of the file.
TEST_F(GedcomTold, TheAuthorIsTheHeadersSubmitter) {
    // Three submitters, so that the first, the last and one between them can be told apart in the
    // result.
    const std::string records =
        "0 @U1@ SUBM\n1 NAME First\n0 @U2@ SUBM\n1 NAME Second\n0 @U3@ SUBM\n1 NAME Third\n";
    // A pointer to a missing record and no pointer at all end differently: @U9@, which no record
    // has, gives the first submitter, while a header without a SUBM line gives the last one,
    // "Third".
    const struct {
        const char* pointer;
        const char* author;
    } cases[] = {{"@U2@", "Second"}, {"@U3@", "Third"}, {"@U9@", "First"}, {nullptr, "Third"}};
    for (const auto& c : cases) {
        const std::string head = std::string("0 HEAD\n1 CHAR UTF-8\n") +
                                 (c.pointer ? std::string("1 SUBM ") + c.pointer + "\n" : "");
        KelDatabaseInstance db;
        import(head + records + "0 TRLR\n", db);
        KelPropertyValue author;
        ASSERT_TRUE(db.getProperties().get("author", author)) << c.author;
        EXPECT_EQ(author.getConstValue().getText(), c.author) << (c.pointer ? c.pointer : "none");
    }
}

// A time of day comes back as the file had it, seconds and all.
TEST_F(GedcomTold, TimesKeepTheirSeconds) {
    // One time has seconds and one has none, so the export must neither drop seconds nor add ":00"
    // where the file gave only minutes.
    KelDatabaseInstance db;
    import(kHead +
               person(1, "A",
                      "1 BIRT\n2 DATE 12 MAR 1850\n3 TIME 10:30:15\n1 DEAT\n2 DATE 1 JAN 1900\n"
                      "3 TIME 08:05\n") +
               "0 TRLR\n",
           db);
    const std::string out = dir.file("out.ged");
    ASSERT_TRUE(exportGedcom(db, out));
    // Binary mode keeps the "\r\n" line ends as written; in text mode Windows would turn them into
    // "\n" and the searches below would fail.
    std::ifstream in(out, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // DATE and TIME are sought as one piece, which also shows that the time stands directly under
    // its own date.
    EXPECT_NE(text.str().find("2 DATE 12 MAR 1850\r\n3 TIME 10:30:15\r\n"), std::string::npos)
        << text.str();
    // The line end right after "08:05" is what proves that no seconds were added.
    EXPECT_NE(text.str().find("2 DATE 1 JAN 1900\r\n3 TIME 08:05\r\n"), std::string::npos)
        << text.str();
}

// Past what the log lists of a kind, the warning says it lists only the
// first of each kind.
TEST_F(GedcomTold, TheWarningSaysWhenTheLogStops) {
    // A count well below the limit and the first one past it, so both endings are seen. The 3 is
    // cast because the braces need one type for both values.
    for (const std::size_t count : {std::size_t(3), KelGedcomReport::kLogged + 1}) {
        KelGedcomReport report;
        for (std::size_t i = 0; i < count; ++i)
            report.changed(KelGedcomReport::kPlaceParts, i + 1, "\"a,,b\"");
        messenger.warnings.clear();
        report.tell("many.ged");
        ASSERT_EQ(messenger.warnings.size(), 1u);
        const std::string& said = messenger.warnings.front();
        // The expected text spells out 10,000, so it has to be looked at again when kLogged
        // changes.
        const std::string end = count > KelGedcomReport::kLogged
                                    ? "\nThe log lists the first 10,000 of each kind."
                                    : "\nThe log lists each of them.";
        EXPECT_TRUE(said.ends_with(end)) << said.substr(said.size() - 80);
    }
    // Lines of text that was no UTF-8, more than the log lists.
    std::vector<std::size_t> lines(KelGedcomReport::kLogged);
    for (std::size_t i = 0; i < lines.size(); ++i)
        lines[i] = i + 1;
    // A new report, so that nothing counted in the loop above can bring about the ending checked
    // here.
    KelGedcomReport report;
    report.invalidText(lines.size() + 1, lines, true);
    messenger.warnings.clear();
    report.tell("many.ged");
    ASSERT_EQ(messenger.warnings.size(), 1u);
    EXPECT_TRUE(
        messenger.warnings.front().ends_with("\nThe log lists the first 10,000 of each kind."))
        << messenger.warnings.front();
}

}  // namespace
