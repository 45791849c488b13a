/*
 * Tests reading GEDCOM files into a database and writing them back, mostly by turning both sides
 * into text. An imported database goes through dump(), which lists persons, events and ties under
 * numbers of its own, and an exported file goes through fileLines(), so databases with different
 * ids and files with different line ends can be compared. Round-trip tests import, export and
 * import again, then expect equal dumps. Export tests also build databases by hand with the Family
 * helper, whose references have to carry the database's own name to count as its own. The fixture
 * supplies a temporary directory and a messenger that records what the user would be told.
 */
#include "kel/io/gedmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kel/io/gedwrite.h"
#include "kel/io/repository.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/kfilter.h"
#include "kel/model/propmgr.h"
#include "kel/model/workspace.h"
#include "kel/time/eventtime.h"
#include "kel/time/kcal.h"
#include "qycore/qyxml.h"
#include "gengedcom.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

// A missing property reads "-", which keeps it apart from one that is set to an empty text.
std::string text(const KelObject* o, const std::string& name) {
    KelPropertyValue v;
    return o->getProperties().get(name, v) ? v.getConstValue().getText() : "-";
}

// Writes year/month/day, then the number of the date type after "p", that of the modifier after
// "q", and the calendar. 17 APR 1790 becomes "1790/4/17/p8/q1/gregorian"; a year alone has type 4
// and zeros for month and day. The numbers are part of the expected texts, so renumbering either
// enumeration breaks these tests.
std::string timeText(const KelTime& t) {
    // A time without a date can still mean something: the open end of a title is held to the
    // holder's death and prints as "death".
    if (t.getDateType() == KelDateType::NONE)
        return t.getModifier() == KelTimeModifier::DEATH ? "death" : "?";
    std::ostringstream out;
    out << t.getYear() << "/" << t.getMonth() << "/" << t.getDay();
    // Date types from 21 on also have a time of day, as in "1900/1/1 13:45/p22". For the lower
    // ones no clock time is printed, so a time gained or lost on the way changes the text.
    if (static_cast<int>(t.getDateType()) >= 21)
        out << " " << QyXml::wideToUtf8(t.format("HH24:MI"));
    out << "/p" << static_cast<int>(t.getDateType()) << "/q" << static_cast<int>(t.getModifier())
        << "/" << t.getCalendar()->getKey();
    return out.str();
}

// An empty time gives "none", a single one its text, and a pair both joined by " .. ", as
// "1850/0/0/p4/q10/gregorian .. 1860/0/0/p4/q11/gregorian" for FROM 1850 TO 1860.
std::string whenText(const KelObject* o) {
    const EventTime& w = o->getWhen();
    if (w.getCount() == 0) return "none";
    std::string s = timeText(w.at(0));
    if (w.getCount() == 2) s += " .. " + timeText(w.at(1));
    return s;
}

// Reads the name in the application's current language. The tests read place names under "en"
// instead, so the two must not be mixed.
std::string name(const KelObject* o) {
    return QyXml::wideToUtf8(o->getName(KelApplication::instance()->getCurrentLanguage()));
}

// Every person in id order with its name, gender, occupation, events with
// times and places, and its ties (by the number of the other person in the
// same order), as comparable text.
std::vector<std::string> dump(KelDatabaseInstance& db) {
    const auto& persons = db.getObjectClass(KelClassId::PERSON).getObjectMap();
    std::map<std::uint32_t, int> number;
    // The right side of an assignment is evaluated first, so size() is taken before number[id]
    // adds its entry, and the first person gets 1. These numbers stand in for the ids, which may
    // differ between two databases of the same content.
    for (const auto& [id, p] : persons)
        number[id] = static_cast<int>(number.size()) + 1;
    std::vector<std::string> out;
    for (const auto& [id, p] : persons) {
        out.push_back("P" + std::to_string(number[id]) + " " + name(p) + " | " + text(p, "gender") +
                      " | " + text(p, "occupation"));
        std::vector<std::string> ties;
        // Events are written in the order of the references, so a round trip has to keep that
        // order. Ties are collected apart and sorted, since an import may add the same links in
        // another sequence.
        for (const KelReference& ref : db.getReferences(p->getLid())) {
            if (ref.getKind() == KelReference::EVENT) {
                KelObject* e = &db.getEvent(ref.getId());
                std::wstring place;
                // The place stays empty when the event has none, which leaves "@ " at the end of
                // the line.
                gedcomPlaceText(&db, e, place);
                out.push_back("  " + text(e, "class") + "/" + text(e, "sub-class") + " " + name(e) +
                              " " + whenText(e) + " @ " + QyXml::wideToUtf8(place));
            } else if (ref.getKind() == KelReference::PERSON) {
                // Class, sub-class and time of a tie belong to the relation object behind the
                // reference, not to either of the two persons.
                KelObject* r = db.findRelation(ref);
                ties.push_back("  -> P" + std::to_string(number[ref.getId()]) + " " +
                               text(r, "class") + "/" + text(r, "sub-class") + " " + whenText(r));
            }
        }
        std::sort(ties.begin(), ties.end());
        out.insert(out.end(), ties.begin(), ties.end());
    }
    return out;
}

std::string join(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines)
        s += l + "\n";
    return s;
}

// Opened in binary mode with a trailing carriage return taken off, so files with either line end
// give the same lines on every platform. The line end after the last line adds no empty entry.
std::vector<std::string> fileLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Looks for a whole line, level number included: "1 SEX M" does not match a longer line that
// contains it.
bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Gives each test its own directory and messenger. file() uses one name, "in.ged", so a second
// call replaces the content of the first; a test that needs two files at once writes them through
// dir.
class GedcomMapTest : public ::testing::Test {
protected:
    TempDir dir;
    RecordingMessenger messenger;

    std::string file(const std::string& content) { return dir.write("in.ged", content); }
    // Imports into a database that is gone when this returns and hands back its dump alone. A
    // failed import is recorded without stopping the test, so callers should check the number of
    // lines before they index them.
    std::vector<std::string> import(const std::string& content, bool slashes = true) {
        KelDatabaseInstance db;
        EXPECT_TRUE(importGedcom(db, file(content), slashes));
        return dump(db);
    }
};

// One small family that puts many rules into one file. The family comes before its persons, and a
// CHIL line before HUSB. There are a doubled "@@", blanks after a name and a sex, two different
// places called Paris, three calendars, one child adopted by the husband alone and one in foster
// care. The test of the shipped filters relies on it too, so a change here can alter the expected
// rows there.
const char* const kFamily =
    "0 HEAD\n1 SOUR GEN\n1 DEST ANY\n1 DATE 1 JAN 2000\n2 TIME 10:20\n1 CHAR UTF-8\n"
    "0 @U1@ SUBM\n1 NAME Jean @@ Co\n"
    "0 @F1@ FAM\n1 MARR\n2 DATE ABT 1820\n1 CHIL @I3@\n1 HUSB @I1@\n1 WIFE @I2@\n"
    "1 CHIL @I4@\n1 CHIL @I5@\n"
    "0 @I1@ INDI\n1 NAME Pierre /Laurent/ \n1 SEX M \n1 OCCU notaire\n"
    "1 BIRT\n2 DATE 17 APR 1790\n2 PLAC Paris, Île-de-France, France\n"
    "1 TITL duc de Nemours\n2 DATE 1830\n"
    "1 DEAT\n2 DATE BET 1850 AND 1860\n2 PLAC Paris, Texas, USA\n"
    "0 @I2@ INDI\n1 NAME Marie /Vincent/\n1 SEX F\n"
    "1 BIRT\n2 DATE @#DJULIAN@ 12 MAR 1795\n2 PLAC Lyon, France\n"
    "0 @I3@ INDI\n1 NAME Paul\n1 BIRT\n2 DATE FROM 1821\n"
    "0 @I4@ INDI\n1 NAME Anne\n1 SEX F\n1 ADOP\n2 DATE 1830\n2 FAMC @F1@\n3 ADOP HUSB\n"
    "0 @I5@ INDI\n1 NAME Luc\n1 SEX M\n1 FAMC @F1@\n2 PEDI foster\n"
    "1 BIRT\n2 DATE @#DFRENCH R@ 3 BRUM 5\n"
    "0 TRLR\n";

// Follows the whole of kFamily into the model: header lines become properties of the database, and
// the records become persons, events, places and links.
TEST_F(GedcomMapTest, ImportBuildsPersonsEventsPlacesAndFamilies) {
    KelDatabaseInstance db;
    const std::string path = file(kFamily);
    ASSERT_TRUE(importGedcom(db, path));
    EXPECT_EQ(db.getName(), path);
    EXPECT_EQ(db.getFormat(), "GEDCOM (5.5)");
    EXPECT_EQ(text(&db, "source"), "GEN");
    EXPECT_EQ(text(&db, "creation date"), "1 JAN 2000 10:20");
    EXPECT_EQ(text(&db, "author"), "Jean @ Co");
    EXPECT_EQ(text(&db, "charset"), "UTF-8");
    EXPECT_EQ(text(&db, "dest"), "ANY");
    // Some lines show a rule. ADOP HUSB makes the father's link to P4 "adopted" while the mother's
    // stays "child", and both carry the date of the adoption. The title gets a capital letter and
    // an end at death, as the file gives it a start alone. P3 has no SEX line and reads
    // "undetermined". "3 BRUM 5" keeps its French date as 5/2/3, because dates are not converted
    // to the Gregorian calendar.
    const std::string expected =
        "P1 Pierre /Laurent/ | male | notaire\n"
        "  life/birth  1790/4/17/p8/q1/gregorian @ Paris, Île-de-France, France\n"
        "  monarchy/other Duc de Nemours 1830/0/0/p4/q1/gregorian .. death @ \n"
        "  life/death  1850/0/0/p4/q1/gregorian .. 1860/0/0/p4/q1/gregorian @ "
        "Paris, Texas, USA\n"
        "  -> P2 civil/mariage 1820/0/0/p4/q2/gregorian\n"
        "  -> P3 genealogy/child none\n"
        "  -> P4 genealogy/adopted 1830/0/0/p4/q1/gregorian\n"
        "  -> P5 genealogy/foster none\n"
        "P2 Marie /Vincent/ | female | -\n"
        "  life/birth  1795/3/12/p8/q1/julian @ Lyon, France\n"
        "  -> P3 genealogy/child none\n"
        "  -> P4 genealogy/child 1830/0/0/p4/q1/gregorian\n"
        "  -> P5 genealogy/foster none\n"
        "P3 Paul | undetermined | -\n"
        "  life/birth  1821/0/0/p4/q10/gregorian @ \n"
        "P4 Anne | female | -\n"
        "P5 Luc | male | -\n"
        "  life/birth  5/2/3/p8/q1/french @ \n";
    EXPECT_EQ(join(dump(db)), expected);
    // One location per part and suffix: the two "Paris" differ, "France" is shared.
    int paris = 0, france = 0;
    for (const auto& [id, loc] : db.getLocations().getLocations()) {
        const std::wstring n = loc->getName(getLanguageId("en"));
        paris += n == L"Paris";
        france += n == L"France";
    }
    EXPECT_EQ(paris, 2);
    EXPECT_EQ(france, 1);
}

TEST_F(GedcomMapTest, OccupationsAndGendersOfManyPersons) {
    // Persons of one gender and occupation, a later OCCU line that replaces
    // an earlier one, and more distinct occupations than are kept shared.
    std::string content = "0 HEAD\n1 CHAR UTF-8\n";
    std::vector<std::string> want;
    // The remainders mix the cases: by 3 for the gender, by 7 for an extra earlier OCCU line, by
    // 11 for no later one. Person 77 falls under both 7 and 11 and so keeps "first", while person
    // 11 has no occupation at all.
    for (int i = 1; i <= 90; ++i) {
        const std::string sex = i % 3 == 0 ? "F" : i % 3 == 1 ? "M" : "X";
        const std::string job = i <= 10 ? "notaire" : "job" + std::to_string(i);
        content += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME P" + std::to_string(i) +
                   "\n1 SEX " + sex + "\n";
        if (i % 7 == 0) content += "1 OCCU first\n";
        if (i % 11 != 0) content += "1 OCCU " + job + "\n";
        const std::string gender = sex == "F" ? "female" : sex == "M" ? "male" : "undetermined";
        const std::string occupation = i % 11 != 0 ? job : i % 7 == 0 ? "first" : "-";
        // The last number is the size of the property map: gender alone makes 1, gender and
        // occupation 2. A replaced OCCU line must not leave a further entry behind.
        want.push_back("P" + std::to_string(i) + " " + gender + " " + occupation + " " +
                       std::to_string(occupation == "-" ? 1 : 2));
    }
    content += "0 TRLR\n";
    KelDatabaseInstance db;
    ASSERT_TRUE(importGedcom(db, file(content)));
    std::vector<std::string> got;
    for (const auto& [id, p] : db.getObjectClass(KelClassId::PERSON).getObjectMap())
        got.push_back(name(p) + " " + text(p, "gender") + " " + text(p, "occupation") + " " +
                      std::to_string(p->getProperties().getMap().size()));
    EXPECT_EQ(got, want);
    // A change to one person leaves the others of its occupation as they were.
    auto& persons = db.getObjectClass(KelClassId::PERSON).getObjectMap();
    KelObject* first = persons.begin()->second;
    // Persons 1 and 4 are both "M" and "notaire", so the import may let them share their values.
    // Setting the occupation of the first must then give it values of its own before the change.
    KelObject* fourth = std::next(persons.begin(), 3)->second;
    ASSERT_EQ(text(fourth, "occupation"), "notaire");
    first->getProperties().set(
        "occupation", KelPropertyValue(QyValue(std::string("juge")), false, true, false), true);
    EXPECT_EQ(text(first, "occupation"), "juge");
    EXPECT_EQ(text(fourth, "occupation"), "notaire");
}

TEST_F(GedcomMapTest, ManyOccupationsLeaveTheLinksSharingTheirValues) {
    // A first file with more occupations than are kept shared, then a
    // family: its parent links still share one set of values.
    std::string many = "0 HEAD\n1 CHAR UTF-8\n";
    // Seventy different occupations are meant to exhaust what the import keeps for sharing. The
    // database of this file stays alive during the second import, so its values are still in use
    // then.
    for (int i = 1; i <= 70; ++i)
        many += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME P" + std::to_string(i) +
                "\n1 SEX M\n1 OCCU job" + std::to_string(i) + "\n";
    many += "0 TRLR\n";
    KelDatabaseInstance first;
    ASSERT_TRUE(importGedcom(first, file(many)));
    KelDatabaseInstance db;
    ASSERT_TRUE(importGedcom(db, file("0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME A\n1 SEX M\n"
                                      "0 @I2@ INDI\n1 NAME B\n1 SEX F\n0 @I3@ INDI\n1 NAME C\n"
                                      "0 @I4@ INDI\n1 NAME D\n0 @F1@ FAM\n1 HUSB @I1@\n"
                                      "1 WIFE @I2@\n1 CHIL @I3@\n1 CHIL @I4@\n0 TRLR\n")));
    // Holds addresses, not contents: relations with equal but separate maps would give several
    // entries here, and relations that share one map give a single entry.
    std::set<const KelPropertyMap*> maps;
    int links = 0;
    int couples = 0;
    for (const auto& [id, relation] : db.getObjectClass(KelClassId::RELATION).getObjectMap()) {
        // The parents without a marriage stay a couple.
        if (text(relation, "class") == "civil") {
            EXPECT_EQ(text(relation, "sub-class"), "concubinage");
            ++couples;
            continue;
        }
        ASSERT_EQ(text(relation, "class"), "genealogy");
        EXPECT_EQ(text(relation, "sub-class"), "child");
        maps.insert(&relation->getProperties().getMap());
        ++links;
    }
    // Two parents times two children.
    EXPECT_EQ(links, 4);
    EXPECT_EQ(couples, 1);
    EXPECT_EQ(maps.size(), 1u);
}

// Covers the name without slashes, then each form of date as it arrives in the model.
TEST_F(GedcomMapTest, NamesDatesAndCalendars) {
    // name without slashes when asked
    EXPECT_EQ(import("0 @I1@ INDI\n1 NAME Pierre /Laurent/\n", false).front(),
              "P1 Pierre Laurent | undetermined | -");
    // ABT and CAL end in the same modifier, q2, so the two cannot be told apart after the import.
    // Years before Christ are negative, and COMP counts as month 13 of the French calendar. A BET
    // without its AND gives no time, rather than half of an interval.
    struct Case {
        const char* date;
        const char* when;
    } cases[] = {
        {"ABT 1850", "1850/0/0/p4/q2/gregorian"},
        {"CAL 1850", "1850/0/0/p4/q2/gregorian"},
        {"BEF MAR 1850", "1850/3/0/p5/q6/gregorian"},
        {"AFT 2 mar 1850", "1850/3/2/p8/q7/gregorian"},
        {"TO 1850", "1850/0/0/p4/q11/gregorian"},
        {"FROM 1850 TO 1860", "1850/0/0/p4/q10/gregorian .. 1860/0/0/p4/q11/gregorian"},
        {"@#DJULIAN@ 1700", "1700/0/0/p4/q1/julian"},
        {"44 B.C.", "-44/0/0/p4/q1/gregorian"},
        {"@#DFRENCH R@ 2 COMP 3", "3/13/2/p8/q1/french"},
        // a calendar the system does not have: no time rather than a wrong one
        {"@#DHEBREW@ 5600", "none"},
        {"BET 1850", "none"},
        {"(flood year)", "none"},
    };
    for (const Case& c : cases) {
        const auto lines = import(std::string("0 @I1@ INDI\n1 BIRT\n2 DATE ") + c.date + "\n");
        // A person's line and one event: the birth is kept even if its date cannot be read. The
        // check also guards the access to lines[1] below.
        ASSERT_EQ(lines.size(), 2u) << c.date;
        EXPECT_EQ(lines[1], std::string("  life/birth  ") + c.when + " @ ") << c.date;
    }
    // a title without date has no time
    EXPECT_EQ(import("0 @I1@ INDI\n1 TITL king\n")[1], "  monarchy/other King none @ ");
}

TEST_F(GedcomMapTest, PersonsOfOneNameKeepTheirOwnNames) {
    // Persons named alike share their texts: a change to one of them, and
    // the links that carry a person's names, leave the others as read.
    const std::string content =
        "0 @I1@ INDI\n1 NAME Jean /Roux/\n0 @I2@ INDI\n1 NAME  Jean /Roux/ \n"
        "0 @I3@ INDI\n1 NAME Jean /Roux/\n0 @I4@ INDI\n1 NAME\n"
        "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I4@\n1 CHIL @I3@\n";
    // Both settings of the slashes run, because the stored text differs from the one in the file
    // when they are taken out, and the sharing has to hold for either.
    for (const bool slashes : {true, false}) {
        KelDatabaseInstance db;
        ASSERT_TRUE(importGedcom(db, file(content), slashes));
        const int lang = KelApplication::instance()->getCurrentLanguage();
        const auto& persons = db.getObjectClass(KelClassId::PERSON).getObjectMap();
        ASSERT_EQ(persons.size(), 4u);
        const std::wstring jean = slashes ? L"Jean /Roux/" : L"Jean Roux";
        std::vector<KelObject*> p;
        for (const auto& [id, person] : persons)
            p.push_back(person);
        // The second person's name has blanks around it in the file and still reads like the
        // others.
        for (int i : {0, 1, 2})
            EXPECT_EQ(p[i]->getName(lang), jean) << i;
        EXPECT_EQ(p[3]->getName(lang), L"");
        // The two ways to change a name are tried in turn, through the object and through its set
        // of names. Each must part from the shared text first, or the third person would change
        // along with them.
        p[0]->setName(lang, L"Paul /Roux/");
        p[1]->getNames().setText(L"Jacques", lang);
        EXPECT_EQ(p[0]->getName(lang), L"Paul /Roux/");
        EXPECT_EQ(p[1]->getName(lang), L"Jacques");
        EXPECT_EQ(p[2]->getName(lang), jean);
        p[3]->setName(lang, L"Anne");
        EXPECT_EQ(p[2]->getName(lang), jean);
        // the link to the child carries the child's name as read
        for (const KelReference& ref : db.getReferences(p[0]->getLid()))
            if (ref.getCKind() == KelReference::LINK && ref.getRelation()) {
                EXPECT_EQ(ref.getRelation()->getName(lang), jean);
            }
    }
}

TEST_F(GedcomMapTest, ImportsInTwoThreadsMatchOneAfterTheOther) {
    // The import keeps shared values per thread: two threads importing at
    // once, each a second time after its first database is gone, read as
    // one thread does, and changes made once the threads have ended touch
    // only the object changed.
    auto content = [](const std::string& surname, const char* sex) {
        // Forty persons of one name, in families of three: 1, 2 and 3, then 4, 5 and 6, up to 37,
        // 38 and 39. Person 40 belongs to none. The two files differ in surname and in the sex of
        // the odd persons, so values that slip from one thread into the other change a dump.
        std::string c = "0 HEAD\n1 CHAR UTF-8\n";
        for (int i = 1; i <= 40; ++i)
            c += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME Jean /" + surname + "/\n1 SEX " +
                 (i % 2 ? sex : "F") + "\n1 OCCU job" + std::to_string(i % 3) +
                 "\n1 BIRT\n2 DATE 1800\n";
        for (int i = 1; i + 2 <= 40; i += 3)
            c += "0 @F" + std::to_string(i) + "@ FAM\n1 HUSB @I" + std::to_string(i) +
                 "@\n1 WIFE @I" + std::to_string(i + 1) + "@\n1 MARR\n1 CHIL @I" +
                 std::to_string(i + 2) + "@\n";
        return c + "0 TRLR\n";
    };
    const std::string paths[2] = {dir.write("a.ged", content("Roux", "M")),
                                  dir.write("b.ged", content("Blanc", "U"))};
    // Read one after the other beforehand, to have something to hold the threads' results against.
    std::vector<std::string> expected[2];
    for (int t : {0, 1}) {
        KelDatabaseInstance db;
        ASSERT_TRUE(importGedcom(db, paths[t]));
        expected[t] = dump(db);
    }
    // Declared outside the threads so that the databases outlive them: values that a thread shared
    // must stay valid for their objects after it has ended.
    std::unique_ptr<KelDatabaseInstance> kept[2];
    // Each thread writes its own element, and the results are read after the join, so no lock is
    // needed.
    bool read[2] = {};
    std::vector<std::thread> threads;
    // The index is captured by value because the loop variable changes, and ends, while the thread
    // may still run.
    for (int t : {0, 1})
        threads.emplace_back([&, t] {
            auto first = std::make_unique<KelDatabaseInstance>();
            read[t] = importGedcom(*first, paths[t]);
            // The first database goes before the second import starts, so whatever the thread
            // still keeps for sharing must not depend on objects that died with it.
            first.reset();
            kept[t] = std::make_unique<KelDatabaseInstance>();
            // The import stands on the left so that it runs even if the first one failed; the
            // result is true only when both succeeded.
            read[t] = importGedcom(*kept[t], paths[t]) && read[t];
        });
    for (auto& thread : threads)
        thread.join();
    const int lang = KelApplication::instance()->getCurrentLanguage();
    for (int t : {0, 1}) {
        ASSERT_TRUE(read[t]) << t;
        EXPECT_EQ(join(dump(*kept[t])), join(expected[t])) << t;
        auto& persons = kept[t]->getObjectClass(KelClassId::PERSON).getObjectMap();
        KelObject* changed = persons.begin()->second;
        changed->setName(lang, L"Paul");
        changed->getProperties().set(
            "occupation", KelPropertyValue(QyValue(std::string("baker")), false, true, false),
            true);
        // After the change to the first person the dump must keep its number of lines and differ
        // in the first line alone. The slices from the second line on are therefore compared with
        // the dump taken before.
        std::vector<std::string> now = dump(*kept[t]);
        ASSERT_EQ(now.size(), expected[t].size());
        EXPECT_EQ(now.front().substr(0, 8), "P1 Paul ") << now.front();
        EXPECT_NE(now.front().find("| baker"), std::string::npos) << now.front();
        EXPECT_EQ(join({now.begin() + 1, now.end()}),
                  join({expected[t].begin() + 1, expected[t].end()}))
            << t;
    }
}

// The links can only be made once the persons are known, so the import has to hold on to the
// families. C is person 1 because its record comes first. The second family gives nothing: it has
// no wife to pair with A, and its child @I9@ has no record. ADOP BOTH makes the links of both
// parents "adopted".
TEST_F(GedcomMapTest, FamiliesBeforeTheirPersonsKeepTheirLinks) {
    const auto lines = import(
        "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 ENGA\n2 DATE 1800\n1 CHIL @I3@\n"
        "0 @F2@ FAM\n1 HUSB @I1@\n1 MARR\n1 CHIL @I9@\n"  // no wife; an unknown child
        "0 @I3@ INDI\n1 NAME C\n1 ADOP\n2 FAMC @F1@\n3 ADOP BOTH\n"
        "0 @I1@ INDI\n1 NAME A\n1 SEX M\n"
        "0 @I2@ INDI\n1 NAME B\n1 SEX F\n");
    EXPECT_EQ(join(lines),
              "P1 C | undetermined | -\n"
              "P2 A | male | -\n"
              "  -> P1 genealogy/adopted none\n"
              "  -> P3 civil/engagement 1800/0/0/p4/q1/gregorian\n"
              "P3 B | female | -\n"
              "  -> P1 genealogy/adopted none\n");
}

TEST_F(GedcomMapTest, Utf16FilesAreDecoded) {
    const std::string content = "0 HEAD\r\n1 CHAR UNICODE\r\n0 @I1@ INDI\r\n1 NAME Zoë 山\r\n";
    // The text as UTF-16 units, which the loop below writes as bytes in either order behind the
    // matching byte order mark.
    std::u16string units = QyXml::toXmlText(std::string_view(content));
    for (bool little : {true, false}) {
        std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
        for (char16_t u : units) {
            const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
            // The character 山 is U+5C71, so it becomes the bytes 71 5C in little-endian order and
            // 5C 71 in big-endian order. Since 5C alone would be a backslash, a reader that takes
            // single bytes for characters gets the name wrong.
            bytes += little ? std::string{lo, hi} : std::string{hi, lo};
        }
        KelDatabaseInstance db;
        ASSERT_TRUE(importGedcom(db, dir.write("u16.ged", bytes)));
        ASSERT_EQ(dump(db).size(), 1u);
        EXPECT_EQ(dump(db).front(), "P1 Zoë 山 | undetermined | -");
        // The property keeps the name as the header spells it, whatever byte order the file really
        // had.
        EXPECT_EQ(text(&db, "charset"), "UNICODE");
    }
}

// Builds a database of the model's own, as the application would hold it.
struct Family {
    // References made for this database have to say "fam", the name given here: the export treats
    // those that name another database as leading outside.
    KelDatabaseInstance db{"fam", 0};
    // An id of 0 leaves the numbering to the database; tests on the spacing of ids pass their own.
    // A null gender leaves the property out, which is not the same in a dump as "undetermined".
    KelObject* person(const wchar_t* n, const char* gender, std::uint32_t id = 0) {
        KelObject* p = db.createObject(KelUIdent(0, KelLIdent(id, KelObjectKind::PERSON)));
        p->setName(KelApplication::instance()->getCurrentLanguage(), n);
        if (gender)
            p->getProperties().set("gender", KelPropertyValue(QyValue(gender), false, true, false),
                                   true);
        return p;
    }
    // Adding the reference also brings about its relation, which is then found through the last
    // reference of the person. Nothing may therefore be added to that person between the two
    // calls. The empty time makes the link undated.
    KelObject* link(KelObject* from, KelObject* to, const char* cls, const char* sub) {
        db.addReference(from->getLid(), KelReference("fam", KelReference::PERSON,
                                                     to->getOid().getId(), KelReference::LINK));
        KelObject* r = db.findRelation(db.getReferences(from->getLid()).back());
        r->setWhen(EventTime());
        r->getProperties().set("class", KelPropertyValue(QyValue(cls), false, true, false), true);
        r->getProperties().set("sub-class", KelPropertyValue(QyValue(sub), false, true, false),
                               true);
        return r;
    }
};

// A marriage of a person with himself, as a database may hold one, makes
// no family: nobody is written as his own husband and wife.
TEST_F(GedcomMapTest, ALinkToHimselfMakesNoFamily) {
    Family f;
    KelObject* dad = f.person(L"Jo", "male");
    KelObject* mum = f.person(L"Al", "female");
    KelObject* kid = f.person(L"Kid", "male");
    // Both links from a person to himself come before the real marriage, so a family made from
    // either would also take the number @F1@ away from it.
    f.link(dad, dad, "civil", "mariage");
    f.link(mum, mum, "civil", "concubinage");
    f.link(dad, mum, "civil", "mariage");
    f.link(dad, kid, "genealogy", "child");
    f.link(mum, kid, "genealogy", "child");
    const std::string path = dir.file("out.ged");
    ASSERT_TRUE(exportGedcom(f.db, path));
    // Keeps only the lines about families. There must be one FAMS line for each of the two spouses
    // and a single record. An undated marriage is written as "1 MARR Y".
    std::vector<std::string> families;
    for (const std::string& l : fileLines(path))
        if (l.rfind("0 @F", 0) == 0 || l.rfind("1 HUSB", 0) == 0 || l.rfind("1 WIFE", 0) == 0 ||
            l.rfind("1 MARR", 0) == 0 || l.rfind("1 CHIL", 0) == 0 || l.rfind("1 FAMS", 0) == 0)
            families.push_back(l);
    EXPECT_EQ(join(families),
              "1 FAMS @F1@\n1 FAMS @F1@\n0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 MARR Y\n"
              "1 CHIL @I3@\n");
}

TEST_F(GedcomMapTest, ExportWritesValidLines) {
    Family f;
    f.db.getProperties().set("author", KelPropertyValue(QyValue("Ann"), false, true, false), true);
    // The header takes its date and time from this property: "2024/02/05 13:07:09" becomes "5 FEB
    // 2024" and "13:07", without the seconds.
    f.db.getProperties().set("last modification date",
                             KelPropertyValue(QyValue("2024/02/05 13:07:09"), true, true, false),
                             true);
    KelObject* dad = f.person(L"Jo /Doe/", nullptr);  // no gender: unknown
    KelObject* mum = f.person(L"Al @ home\nsecond line", "female");
    // Each é takes two bytes in UTF-8, so this name has 600 bytes and has to be split over several
    // lines, and not in the middle of a character.
    KelObject* kid = f.person(std::wstring(300, L'é').c_str(), "undetermined");
    KelObject* other = f.person(L"Solo", "male");
    f.link(dad, kid, "genealogy", "child");
    f.link(mum, kid, "genealogy", "child");  // parents without couple: no event line
    // An adoption by one person without a partner. The file still says "3 ADOP BOTH" for it, as
    // checked below.
    f.link(other, dad, "genealogy", "adopted");
    const std::string path = dir.file("out.ged");
    ASSERT_TRUE(exportGedcom(f.db, path));
    const auto lines = fileLines(path);
    const std::vector<std::string> head(lines.begin(), lines.begin() + 17);
    EXPECT_EQ(join(head),
              "0 HEAD\n1 SOUR ZORAK\n2 VERS 1.3\n2 NAME ZO-RAK Razezira 1.0.5.0\n"
              "2 CORP Tarnel Software\n1 DEST ANY\n1 DATE 5 FEB 2024\n2 TIME 13:07\n"
              "1 SUBM @X1@\n1 GEDC\n2 VERS 5.5\n2 FORM LINEAGE-LINKED\n1 CHAR UTF-8\n"
              "0 @X1@ SUBM\n1 NAME Ann\n0 @I1@ INDI\n1 NAME Jo /Doe/\n");
    EXPECT_EQ(lines[17], "1 SEX U");
    EXPECT_EQ(lines.back(), "0 TRLR");
    EXPECT_TRUE(has(lines, "1 SEX M"));
    EXPECT_TRUE(has(lines, "1 SEX U"));
    EXPECT_TRUE(has(lines, "1 NAME Al @@ home"));
    EXPECT_TRUE(has(lines, "2 CONT second line"));
    EXPECT_TRUE(has(lines, "2 PEDI birth"));
    EXPECT_TRUE(has(lines, "2 PEDI adopted"));
    EXPECT_TRUE(has(lines, "3 ADOP BOTH"));
    for (const std::string& l : lines) {
        // fileLines() has removed the line ends, so two bytes are added for them. The limit is in
        // bytes and holds for the whole line, with level, tag and value.
        EXPECT_LE(l.size() + 2, KelGedcomWriter::maxLine) << l;
        EXPECT_EQ(l.find("UNKNOWN"), std::string::npos) << l;
        EXPECT_EQ(l.find("@I0@"), std::string::npos) << l;
    }
    // Read back: the long name and the broken one come back whole.
    KelDatabaseInstance back;
    ASSERT_TRUE(importGedcom(back, path));
    auto a = dump(f.db), b = dump(back);
    a[0] = "P1 Jo /Doe/ | undetermined | -";  // an absent gender is written as "U"
    // The parents of one family are a couple from then on.
    a.insert(a.begin() + 1, "  -> P2 civil/concubinage none");
    EXPECT_EQ(join(b), join(a));
}

// Ids far apart go to the writer's hashed table instead of its array, and
// past its first size: the same file, but for the numbers of the records.
TEST_F(GedcomMapTest, SparseIdsExportAsDenseOnes) {
    constexpr std::uint32_t step = 5003;
    // Builds the same 700 persons with ids that are multiples of the spacing and returns the lines
    // of the exported file. With a spacing of 5003 the highest id is 3502100.
    auto exported = [&](std::uint32_t spacing) {
        Family f;
        std::vector<KelObject*> p;
        for (std::uint32_t i = 0; i < 700; ++i)
            p.push_back(
                f.person(i % 3 ? L"Ann" : L"Bo", i % 2 ? "female" : "male", (i + 1) * spacing));
        // Neighbours form the pairs 0 and 1, 2 and 3, and so on. Every third pair gets no civil
        // link, so the export also has to make families out of common children alone.
        for (std::uint32_t i = 0; i + 1 < 700; i += 2)
            if (i % 6 != 4) f.link(p[i], p[i + 1], "civil", i % 10 ? "mariage" : "engagement");
        for (std::uint32_t i = 2; i < 700; ++i) {
            // Clearing the lowest bit gives the even, male member of the pair before. For i = 5,
            // (5 - 2) is 3 and the father is 2, the mother 3. Each pair has the next pair as its
            // children.
            const std::uint32_t father = (i - 2) & ~1u;
            f.link(p[father], p[i], "genealogy", i % 7 ? "child" : "foster");
            f.link(p[father + 1], p[i], "genealogy", i % 5 ? "child" : "adopted");
        }
        const std::string path = dir.file("sparse" + std::to_string(spacing) + ".ged");
        EXPECT_TRUE(exportGedcom(f.db, path));
        return fileLines(path);
    };
    const auto dense = exported(1);
    auto sparse = exported(step);
    for (std::string& line : sparse) {
        // Turns a person's number back into its place in the dense file, 10006 into 2 for example.
        // A number that is no multiple of the step would belong to nobody, and the check reports
        // it before the division hides it.
        const std::size_t at = line.find("@I");
        if (at == std::string::npos) continue;
        const std::size_t end = line.find('@', at + 2);
        const unsigned long id = std::stoul(line.substr(at + 2, end - at - 2));
        EXPECT_EQ(id % step, 0u) << line;
        line.replace(at + 2, end - at - 2, std::to_string(id / step));
    }
    EXPECT_EQ(join(sparse), join(dense));
    // Guards against an empty success: the two files would also agree if the adoptions were
    // missing from both.
    EXPECT_GT(std::count(dense.begin(), dense.end(), "2 PEDI adopted"), 50);
    EXPECT_TRUE(has(dense, "1 ENGA Y"));
}

// What one export learns of classes, places and the database's name must
// not outlive it: each run reads the model as it is then.
TEST_F(GedcomMapTest, EachExportSeesTheModelAsItIsThen) {
    Family f;
    const int lg = KelApplication::instance()->getCurrentLanguage();
    KelObject* dad = f.person(L"Jo", "male");
    KelObject* mum = f.person(L"Al", "female");
    KelObject* kid = f.person(L"Kim", "female");
    // Kept so that the kind of the link can be changed between two exports.
    KelObject* couple = f.link(dad, mum, "civil", "mariage");
    f.link(dad, kid, "genealogy", "child");
    KelObject* town = f.db.createObject(KelUIdent(0, KelLIdent(0, KelObjectKind::LOCATION)));
    town->setName(lg, L"Lille");
    // Kim's birth is in this database's town; Jo's names the town of the
    // same number in another database.
    auto birth = [&](KelObject* person, const std::string& where) {
        // Makes a birth whose place refers to the town's number in the database called "where".
        // The person's reference to the event says "fam" in both cases, which matters once the
        // database is renamed.
        KelObject* e = f.db.createObject(KelUIdent(0, KelLIdent(0, KelObjectKind::EVENT)));
        e->getProperties().set("sub-class", KelPropertyValue(QyValue("birth"), false, true, false),
                               true);
        f.db.addReference(e->getLid(), KelReference(where, KelReference::LOC,
                                                    town->getOid().getId(), KelReference::LINK));
        f.db.addReference(person->getLid(), KelReference("fam", KelReference::EVENT,
                                                         e->getOid().getId(), KelReference::AGG));
    };
    birth(kid, "fam");
    birth(dad, "elsewhere");
    auto exported = [&](const std::string& name) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(exportGedcom(f.db, path));
        return fileLines(path);
    };
    auto count = [](const std::vector<std::string>& lines, const std::string& line) {
        return std::count(lines.begin(), lines.end(), line);
    };
    // Jo's place belongs to another database, so the town is written once, for Kim. A second run
    // without changes must give the same file.
    const auto first = exported("1.ged");
    EXPECT_EQ(count(first, "2 PLAC Lille"), 1);
    EXPECT_EQ(count(first, "1 MARR Y"), 1);
    EXPECT_EQ(join(exported("2.ged")), join(first));

    // One change each to a place, to the class of a relation and to a person's name. A value
    // remembered from the earlier runs would appear as the old line in the next file.
    town->setName(lg, L"Lyon");
    couple->getProperties().set("sub-class",
                                KelPropertyValue(QyValue("engagement"), false, true, false), true);
    kid->setName(lg, L"Kay");
    const auto edited = exported("3.ged");
    EXPECT_EQ(count(edited, "2 PLAC Lyon"), 1);
    EXPECT_EQ(count(edited, "1 ENGA Y"), 1);
    EXPECT_EQ(count(edited, "1 MARR Y"), 0);
    EXPECT_EQ(count(edited, "1 NAME Kay"), 1);

    // Renamed, the database no longer owns what its old name names, and owns
    // Jo's town; once its references follow, all of it again.
    f.db.setName("elsewhere");
    const auto renamed = exported("4.ged");
    EXPECT_EQ(count(renamed, "1 NAME Kay"), 1);
    // Under the new name Jo's place would count as the database's own, but his birth still hangs
    // on a reference that says "fam", so no place is written at all. Looking for "FAM" finds
    // family records as well as FAMS and FAMC lines.
    for (const std::string& line : renamed) {
        EXPECT_EQ(line.find("PLAC"), std::string::npos) << line;
        EXPECT_EQ(line.find("FAM"), std::string::npos) << line;
    }
    ASSERT_TRUE(f.db.renameDatabaseInReferences("fam", "elsewhere"));
    const auto followed = exported("5.ged");
    // Now the births of Kim and Jo both lead to the town, so it appears twice where it was written
    // once before. Kim has a link from her father alone, which gives one PEDI line.
    EXPECT_EQ(count(followed, "2 PLAC Lyon"), 2);
    EXPECT_EQ(count(followed, "1 ENGA Y"), 1);
    EXPECT_EQ(count(followed, "2 PEDI birth"), 1);
}

TEST_F(GedcomMapTest, LongValuesNeverSplitADoubledAt) {
    KelGedcomWriter w(dir.file("at.ged"));
    // The pattern x@@x@@ and so on, 400 characters long. With every @ doubled it takes 134 + 2 *
    // 266 = 666 bytes, nearly all of them in pairs, so a split at a fixed length would probably
    // cut one.
    std::wstring value;
    for (int i = 0; i < 400; ++i)
        value += i % 3 ? L"@" : L"x";
    w.writeLine(1, "NOTE", value);
    ASSERT_TRUE(w.close());
    // Each line on its own holds whole pairs, as a reader undoubles them.
    std::wstring undone;
    int continued = 0;
    for (const std::string& l : fileLines(dir.file("at.ged"))) {
        const bool first = l.rfind("1 NOTE ", 0) == 0, conc = l.rfind("2 CONC ", 0) == 0;
        if (!first && !conc) continue;
        continued += conc;
        // Both "1 NOTE " and "2 CONC " are seven characters long, so one offset fits either line.
        const std::string piece = l.substr(7);
        // Counts the @ signs at the end of the piece. An odd number would mean that a pair was cut
        // and its other half begins the next line.
        std::size_t run = 0;
        while (run < piece.size() && piece[piece.size() - 1 - run] == '@')
            ++run;
        EXPECT_EQ(run % 2, 0u) << l;
        // Undoes the doubling within this line alone: one @ of a pair is taken and the next
        // character skipped. The pieces joined must give the value that was passed to the writer.
        for (std::size_t i = 0; i < piece.size(); ++i) {
            undone += static_cast<wchar_t>(piece[i]);
            if (piece[i] == '@') ++i;
        }
    }
    EXPECT_GE(continued, 2);
    EXPECT_EQ(undone, value);
}

TEST_F(GedcomMapTest, FailedExportLeavesTheTargetAlone) {
    Family f;
    f.person(L"A", "male");
    // An ordinary file used as if it were a directory, so that a path below it cannot be created,
    // whatever rights the test runs with.
    const std::string blocker = dir.write("plain", "x");
    EXPECT_FALSE(exportGedcom(f.db, blocker + "/out.ged"));
    ASSERT_EQ(messenger.errors.size(), 1u);
    EXPECT_NE(messenger.errors[0].find("Cannot write the GEDCOM file"), std::string::npos);
    // A writer that is dropped before close leaves no file and no temp file.
    const std::string target = dir.write("keep.ged", "old");
    {
        // The inner block ends the writer's life without close(). The earlier content must
        // survive, so a writer may replace its target only when it is closed.
        KelGedcomWriter w(target);
        w.writeIndividual(1, L"A", L"M");
    }
    EXPECT_EQ(fileLines(target), std::vector<std::string>{"old"});
    // Counts what is left in the directory, so a temporary file would show here under whatever
    // name it has.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 2);  // "plain" and "keep.ged"
}

// The child is adopted by the father and born to the mother, so its two links differ in kind but
// belong to one family. They must be written as one CHIL line with ADOP HUSB, and reading that
// again must give the same two links.
TEST_F(GedcomMapTest, AdoptionByOneSpouseRoundTrips) {
    const std::string content =
        "0 @I1@ INDI\n1 NAME H\n1 SEX M\n0 @I2@ INDI\n1 NAME W\n1 SEX F\n"
        "0 @I3@ INDI\n1 NAME C\n1 ADOP\n2 DATE 12 MAY 1901\n2 FAMC @F1@\n3 ADOP HUSB\n"
        "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 MARR\n2 DATE 1890\n1 CHIL @I3@\n";
    KelDatabaseInstance first;
    ASSERT_TRUE(importGedcom(first, file(content)));
    const std::string out = dir.file("out.ged");
    ASSERT_TRUE(exportGedcom(first, out));
    const auto lines = fileLines(out);
    EXPECT_TRUE(has(lines, "3 ADOP HUSB"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "1 CHIL @I3@"), 1);
    KelDatabaseInstance second;
    ASSERT_TRUE(importGedcom(second, out));
    EXPECT_EQ(join(dump(second)), join(dump(first)));
}

TEST_F(GedcomMapTest, DatesPlacesAndTitlesRoundTrip) {
    std::string content = "0 @I1@ INDI\n1 NAME A\n1 OCCU forgeron\n";
    for (const char* date :
         {"ABT 1850", "BEF 3 MAR 1850", "AFT JUN 1850", "FROM 1850", "TO 12 DEC 1850",
          "BET 1850 AND 1860", "@#DJULIAN@ 12 MAR 1700", "BET @#DJULIAN@ 1700 AND @#DJULIAN@ 1710",
          "@#DFRENCH R@ 3 BRUM 5", "@#DFRENCH R@ 5 COMP 11", "44 B.C.", "2 JAN 800", "1 JAN 1900"})
        content += std::string("1 DEAT\n2 DATE ") + date + "\n2 PLAC Nant, Aveyron, France\n";
    // A birth with a clock time, on the same day as the last of the deaths, and a title without an
    // end.
    content += "1 BIRT\n2 DATE 1 JAN 1900\n3 TIME 13:45\n1 TITL comte\n2 DATE 1890\n";
    KelDatabaseInstance first;
    ASSERT_TRUE(importGedcom(first, file(content)));
    const std::string out = dir.file("out.ged");
    ASSERT_TRUE(exportGedcom(first, out));
    const auto lines = fileLines(out);
    EXPECT_TRUE(has(lines, "2 DATE 44 B.C."));
    EXPECT_TRUE(has(lines, "2 DATE @#DFRENCH R@ 5 COMP 11"));
    EXPECT_TRUE(has(lines, "2 PLAC Nant, Aveyron, France"));
    EXPECT_TRUE(has(lines, "3 TIME 13:45"));
    KelDatabaseInstance second;
    ASSERT_TRUE(importGedcom(second, out));
    // The dumps are compared and not the files, since a date may be worded differently as long as
    // it reads back as the same one.
    EXPECT_EQ(join(dump(second)), join(dump(first)));
    // One line for the person and 15 for the events: 13 deaths, the birth and the title. Events of
    // the same kind are kept side by side and not merged.
    EXPECT_EQ(dump(first).size(), 16u);
    EXPECT_NE(join(dump(first)).find("1900/1/1 13:45/p22"), std::string::npos);
}

TEST_F(GedcomMapTest, GeneratedFileRoundTrips) {
    const std::string generated = dir.file("gen.ged");
    // The generator returns a message when it fails, so an empty text means that the file was
    // written.
    ASSERT_EQ(gengedcom(400, generated, 11), "");
    KelDatabaseInstance first;
    ASSERT_TRUE(importGedcom(first, generated));
    const std::string out = dir.file("out.ged");
    ASSERT_TRUE(exportGedcom(first, out));
    KelDatabaseInstance second;
    ASSERT_TRUE(importGedcom(second, out));
    const auto a = dump(first), b = dump(second);
    // Comparing the sizes first makes the indexing safe, and going line by line stops at the first
    // difference instead of printing two long dumps.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(b[i], a[i]) << "line " << i;
    EXPECT_EQ(first.getObjectClass(KelClassId::PERSON).getObjectMap().size(), 400u);
    // A second export of the read-back file is the same file.
    const std::string again = dir.file("again.ged");
    // The reference is the first export, not the generated file, which may word or order things in
    // its own way. Once the writer has put the data into its form, another round must change
    // nothing.
    ASSERT_TRUE(exportGedcom(second, again));
    EXPECT_EQ(fileLines(again), fileLines(out));
}

}  // namespace

// The person index answers as a plain hash of the identifiers, whatever their
// form, order and repetition.
TEST(GedcomXrefIndexTest, AnswersAsAHashOfTheIdentifiers) {
    // Starts with forms that resemble "@I" and a number without being the usual one: leading
    // zeros, another case, a missing delimiter, a letter or blank inside, and values up to
    // 4000000000. @I5000@ comes long before the rising numbers get near it.
    std::vector<std::string> writes = {
        "@I5000@", "@I4000000000@", "@I999999999@", "@I01@", "@I0@", "@i1@",  "@I1",
        "I1@",     "@I@",           "@I12a@",       "",      "@F1@", "@I-1@", "@I 1@"};
    for (int i = 1; i <= 3000; ++i)
        writes.push_back("@I" + std::to_string(i) + "@");
    // Again, after the numbers grew past the first one: the later object wins.
    for (const char* again : {"@I5000@", "@I7@", "@I01@", "@I4000000000@", "@I2999@"})
        writes.push_back(again);
    // Created at full size so that the addresses given to the index stay valid. Each write has an
    // object of its own, which shows whether the first or the latest one is found for a repeated
    // identifier.
    std::vector<KelObject> objects(writes.size());
    KelGedcomXrefIndex index;
    std::unordered_map<std::string, KelObject*> expected;
    // Some of these are written at some point and some are not, like @I3001@, one past the run,
    // and @I00@. They have to give null until then, also when their neighbours are there.
    std::vector<std::string> asked = {"@I2@", "@I5000@", "@I6000@", "@I3001@", "@I00@", "@X@"};
    for (std::size_t i = 0; i < writes.size(); ++i) {
        index.set(writes[i], &objects[i]);
        expected[writes[i]] = &objects[i];
        // Asked between the writes too, while the vector grows.
        for (const std::string& xref : asked) {
            // Uses find() because operator[] would add an entry for each identifier that is merely
            // asked for.
            auto it = expected.find(xref);
            ASSERT_EQ(index.find(xref), it == expected.end() ? nullptr : it->second)
                << xref << " after " << writes[i];
        }
    }
    for (const std::string& xref : writes)
        EXPECT_EQ(index.find(xref), expected[xref]) << xref;
}

namespace {

// A place text met again is the same location as the first time, whatever
// its spacing, case, empty parts or likeness to another place.
TEST_F(GedcomMapTest, APlaceMetAgainIsTheSameLocation) {
    const std::vector<std::string> places = {"Paris, France",
                                             "Paris,France",
                                             "paris, france",
                                             "Paris,  France",
                                             "Paris, Texas",
                                             "Paris",
                                             "Paris, France, Europe",
                                             "France",
                                             " France",
                                             ", France",
                                             "France,",
                                             "A, ,B",
                                             " , B",
                                             "A,,B",
                                             "  Paris  ",
                                             "Paris\t, France",
                                             ", ,",
                                             "Île, France",
                                             "Lyon, France",
                                             "x, France, Europe"};
    // Writes one person with a birth for each place and round, so each takes two lines in the dump
    // and its birth is the second of them.
    auto content = [&](int rounds) {
        std::string t = "0 HEAD\n1 CHAR UTF-8\n";
        int id = 0;
        for (int r = 0; r < rounds; ++r)
            for (std::size_t k = 0; k < places.size(); ++k) {
                // The second round in the other order: a wider text first.
                const std::string& p = places[r == 0 ? k : places.size() - 1 - k];
                t += "0 @I" + std::to_string(++id) + "@ INDI\n1 NAME A\n1 BIRT\n2 PLAC " + p + "\n";
            }
        return t + "0 TRLR\n";
    };
    KelDatabaseInstance once, twice;
    ASSERT_TRUE(importGedcom(once, file(content(1))));
    ASSERT_TRUE(importGedcom(twice, file(content(2))));
    // The second round must add no location, however the spellings of the first were stored.
    EXPECT_EQ(twice.getLocations().getLocations().size(),
              once.getLocations().getLocations().size());
    const std::vector<std::string> lines = dump(twice);
    const std::size_t n = places.size();
    ASSERT_EQ(lines.size(), 4 * n);
    for (std::size_t k = 0; k < n; ++k)
        EXPECT_EQ(lines[2 * (2 * n - 1 - k) + 1], lines[2 * k + 1]) << places[k];
}

}  // namespace

// The export looks events, relations and persons up by id whatever order
// and spacing the stores hold them in: the same family, with its events
// numbered backwards and its persons and relations spread on both sides of
// where dense ids end, gives the same file but for the persons' numbers.
TEST_F(GedcomMapTest, StoreOrderAndSpacingDoNotChangeTheFile) {
    // Runs of ids: dense, close below the end of a dense layout for 40
    // persons or 68 relations, just past it, and far away.
    auto spread = [](std::uint32_t k) -> std::uint32_t {
        // The runs give 1 to 10, then 1000 to 1045 in steps of 5, then 1170 to 1417 in steps of
        // 13, and from k = 40 on numbers falling from 4000000000. They do not overlap, so no id is
        // given twice.
        if (k < 10) return k + 1;
        if (k < 20) return 1000 + 5 * (k - 10);
        if (k < 40) return 1170 + 13 * (k - 20);
        return 4000000000u - 7919 * (k - 40);
    };
    auto exported = [&](bool scattered) {
        Family f;
        auto set = [](KelObject* o, const char* cls, const char* sub) {
            o->getProperties().set("class", KelPropertyValue(QyValue(cls), false, true, false),
                                   true);
            o->getProperties().set("sub-class", KelPropertyValue(QyValue(sub), false, true, false),
                                   true);
        };
        auto dated = [](KelObject* o, int year) {
            o->setWhen(EventTime(KelTime(std::to_string(year) + "/05/17", "YYYY/MM/DD",
                                         KelTimeModifier::NONE, nullptr)));
        };
        constexpr std::uint32_t n = 40;
        std::vector<KelObject*> p;
        for (std::uint32_t i = 0; i < n; ++i)
            p.push_back(f.person(i % 2 ? L"Eve" : L"Adam", i % 2 ? "female" : "male",
                                 scattered ? spread(i) : i + 1));
        std::uint32_t nextEvent = 1;
        for (std::uint32_t i = 0; i < n; ++i)
            for (std::uint32_t k = 0; k < 2; ++k) {
                // Person 0 gets the events 900000 and 899997, person 1 gets 899990 and 899987, so
                // the ids fall while the persons rise. They stay distinct because the step of 3
                // within a person is smaller than the 10 between persons.
                const std::uint32_t id = scattered ? 900000 - 10 * i - 3 * k : nextEvent++;
                KelObject* e = f.db.createObject(KelUIdent(0, KelLIdent(id, KelObjectKind::EVENT)));
                set(e, "genealogy", k ? "death" : "birth");
                dated(e, 1700 + static_cast<int>(i) + 60 * static_cast<int>(k));
                f.db.addReference(p[i]->getLid(),
                                  KelReference("fam", KelReference::EVENT, id, KelReference::AGG));
            }
        std::uint32_t relations = 0;
        auto link = [&](KelObject* from, KelObject* to, const char* cls, const char* sub) {
            KelObject* r = nullptr;
            // Chooses the id of the relation, which Family::link leaves to the database. The
            // relation has to exist and its id be set in the reference before that is added, so
            // that the link uses it.
            if (scattered) {
                const std::uint32_t relid = spread(relations++);
                r = f.db.createObject(KelUIdent(0, KelLIdent(relid, KelObjectKind::RELATION)));
                KelReference ref("fam", KelReference::PERSON, to->getOid().getId(),
                                 KelReference::LINK);
                ref.setRelId(relid);
                f.db.addReference(from->getLid(), ref);
                set(r, cls, sub);
            } else {
                r = f.link(from, to, cls, sub);
            }
            return r;
        };
        // The first eight persons form four dated couples, marriages for i = 0 and 4 and
        // engagements for 2 and 6.
        for (std::uint32_t i = 0; i + 1 < 8; i += 2)
            dated(link(p[i], p[i + 1], "civil", i % 4 ? "engagement" : "mariage"), 1725 + i);
        for (std::uint32_t i = 8; i < n; ++i) {
            // Integer division puts four children under each pair: 8 to 11 give father 0, 12 to 15
            // give father 2, and 36 to 39 give father 14. With the 4 couples, the 32 children and
            // their two links each make the 68 relations.
            const std::uint32_t father = (i / 4 - 2) * 2;
            link(p[father], p[i], "genealogy", "child");
            KelObject* r = link(p[father + 1], p[i], "genealogy", i % 3 ? "child" : "adopted");
            if (i % 3 == 0) dated(r, 1750 + i);
        }
        const std::string path = dir.file(scattered ? "scattered.ged" : "plain.ged");
        EXPECT_TRUE(exportGedcom(f.db, path));
        return fileLines(path);
    };
    const auto plain = exported(false);
    auto scattered = exported(true);
    // Leads from the scattered ids back to the numbers of the plain run, so that the files can be
    // compared as text.
    std::unordered_map<unsigned long, std::uint32_t> number;
    for (std::uint32_t i = 0; i < 40; ++i)
        number[spread(i)] = i + 1;
    for (std::string& line : scattered) {
        const std::size_t at = line.find("@I");
        if (at == std::string::npos) continue;
        const std::size_t end = line.find('@', at + 2);
        const unsigned long id = std::stoul(line.substr(at + 2, end - at - 2));
        ASSERT_EQ(number.count(id), 1u) << line;
        line.replace(at + 2, end - at - 2, std::to_string(number[id]));
    }
    EXPECT_EQ(join(scattered), join(plain));
    EXPECT_EQ(std::count(plain.begin(), plain.end(), "1 BIRT"), 40);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), "1 DEAT"), 40);
    // The adopted children are those from 8 to 39 that 3 divides: 9, 12 and so on to 39, which are
    // 11.
    EXPECT_EQ(std::count(plain.begin(), plain.end(), "1 ADOP"), 11);
    EXPECT_TRUE(has(plain, "1 ENGA"));
    EXPECT_TRUE(has(plain, "2 DATE 17 MAY 1725"));
}

namespace {

// A title without an end of its own is held to the death: saving the
// imported file as a database, opening that (which sizes the persons from
// their events), saving it again and exporting it writes its start alone and
// keeps the "death" end in the database file, whether the death is known.
TEST_F(GedcomMapTest, TitlesHeldToTheDeathKeepTheirOpenEnd) {
    // The rows cover a birth alone, a birth and a death, and neither. In the second the death is
    // in 2001, yet the title's end must stay "death" and not turn into that date.
    struct Row {
        const char* life;
        const char* title;
    };
    KelApplication* app = KelApplication::instance();
    for (const Row& row :
         {Row{"1 BIRT\n2 DATE 5 SEP 1638\n", "31 DEC 1997"},
          Row{"1 BIRT\n2 DATE 5 SEP 1638\n1 DEAT\n2 DATE 15 JAN 2001\n", "31 DEC 1997"},
          Row{"", "1643"}}) {
        const std::string in =
            dir.write("title.ged", std::string("0 @I1@ INDI\n1 NAME A\n1 TITL king\n2 DATE ") +
                                       row.title + "\n" + row.life + "0 TRLR\n");
        const std::string saved = dir.file("title.zrk");
        std::uint32_t dbid = app->openDatabase(in);
        ASSERT_NE(dbid, 0u);
        // The new path keeps the write from going to the GEDCOM file that was opened.
        app->getDatabases().getDatabase(dbid).setPath(saved);
        ASSERT_TRUE(KelRepository::instance()->write(app->getDatabases().getDatabase(dbid), "ZRK"));
        // Closed before the next opening, so what follows comes from the saved file and not from
        // the database in memory.
        app->closeDatabase(dbid, true);

        dbid = app->openDatabase(saved);
        ASSERT_NE(dbid, 0u);
        KelDatabaseInstance& db = app->getDatabases().getDatabase(dbid);
        ASSERT_TRUE(KelRepository::instance()->write(db, "ZRK"));
        const std::string out = dir.file("title-out.ged");
        EXPECT_TRUE(exportGedcom(db, out));
        app->closeDatabase(dbid, true);

        const auto lines = fileLines(out);
        EXPECT_TRUE(has(lines, std::string("2 DATE ") + row.title)) << row.life << join(lines);
        // An end taken from the person's time or from the death would make an interval, which
        // shows as BET in the file.
        for (const std::string& line : lines)
            EXPECT_EQ(line.find("BET"), std::string::npos) << line;
        std::ifstream file(saved);
        const std::string xml((std::istreambuf_iterator<char>(file)), {});
        EXPECT_NE(xml.find("mod=\"death\""), std::string::npos) << row.life;
    }
}

}  // namespace

namespace {

// A file without a header opens as one with an empty header: named by its
// path, its persons sized from their events.
TEST_F(GedcomMapTest, AFileWithoutHeaderGivesPersonsTheirTime) {
    KelApplication* app = KelApplication::instance();
    for (const char* head : {"0 HEAD\n1 SOUR X\n", ""}) {
        const std::string in =
            dir.write("nohead.ged", std::string(head) +
                                        "0 @I1@ INDI\n1 NAME A\n1 BIRT\n2 DATE 5 SEP 1638\n"
                                        "1 DEAT\n2 DATE 1 SEP 1715\n0 TRLR\n");
        const std::uint32_t dbid = app->openDatabase(in);
        ASSERT_NE(dbid, 0u);
        KelDatabaseInstance& db = app->getDatabases().getDatabase(dbid);
        EXPECT_EQ(db.getName(), in) << head;
        const auto& persons = db.getObjectClass(KelClassId::PERSON).getObjectMap();
        ASSERT_EQ(persons.size(), 1u) << head;
        // The file gives the person no time of its own. Opening the database through the
        // application works it out from the events, from the birth on 5 September 1638 to the
        // death on 1 September 1715.
        EXPECT_EQ(persons.begin()->second->getWhen().toString(),
                  EventTime("[05/09/1638;01/09/1715]").toString())
            << head;
        app->closeDatabase(dbid, true);
    }
}

// Each part of a place without the blanks around it: spellings that differ
// in blanks alone are one place, and the file gets them back joined by ", ".
TEST_F(GedcomMapTest, PlacePartsLoseTheirBlanks) {
    struct Case {
        const char* plac;
        const char* written;
    };
    // Besides blanks and tabs, the list has parts that are nothing but blanks. These are dropped,
    // so "A, ,B" comes back as "A, B" and " , France" as "France".
    const Case cases[] = {
        {"Paris, France", "Paris, France"},
        {" Paris ,  France ", "Paris, France"},
        {"Paris,France", "Paris, France"},
        {"Paris\t,\tFrance", "Paris, France"},
        {"Lyon , France", "Lyon, France"},
        {"A, ,B", "A, B"},
        {" , France", "France"},
    };
    std::string content = "0 HEAD\n1 CHAR UTF-8\n";
    int id = 0;
    for (const Case& c : cases)
        content +=
            "0 @I" + std::to_string(++id) + "@ INDI\n1 NAME A\n1 BIRT\n2 PLAC " + c.plac + "\n";
    KelDatabaseInstance db;
    ASSERT_TRUE(importGedcom(db, file(content)));
    std::set<std::wstring> names;
    for (const auto& [lid, location] : db.getLocations().getLocations())
        names.insert(location->getName(getLanguageId("en")));
    EXPECT_EQ(names, (std::set<std::wstring>{L"Paris", L"France", L"Lyon", L"A", L"B"}));
    // The set above would hide two locations of one name, so their number is checked as well.
    EXPECT_EQ(db.getLocations().getLocations().size(), 5u);
    const std::string out = dir.file("out.ged");
    ASSERT_TRUE(exportGedcom(db, out));
    std::vector<std::string> written;
    for (const std::string& line : fileLines(out))
        if (line.rfind("2 PLAC ", 0) == 0) written.push_back(line.substr(7));
    // One PLAC line for each case, in the order of the persons, which lets the loop compare by
    // index.
    ASSERT_EQ(written.size(), std::size(cases));
    for (std::size_t k = 0; k < written.size(); ++k)
        EXPECT_EQ(written[k], cases[k].written) << cases[k].plac;
}

// A database whose places were stored with their blanks (an older import)
// writes them as they read now: its " France" is the "France" of a new one.
TEST_F(GedcomMapTest, PlacesStoredWithBlanksAreWrittenTrimmed) {
    KelDatabaseInstance db;
    ASSERT_TRUE(importGedcom(db, file("0 @I1@ INDI\n1 NAME A\n1 BIRT\n2 PLAC Paris, France\n"
                                      "0 @I2@ INDI\n1 NAME B\n1 BIRT\n2 PLAC Lyon, France\n")));
    // Puts blanks around the stored names of all places but Paris, to stand for a database that
    // kept them.
    for (const auto& [lid, location] : db.getLocations().getLocations()) {
        const std::wstring name = location->getName(getLanguageId("en"));
        if (name != L"Paris") location->setName(getLanguageId("en"), L" " + name + L" ");
    }
    const std::string out = dir.file("out.ged");
    ASSERT_TRUE(exportGedcom(db, out));
    const auto lines = fileLines(out);
    EXPECT_TRUE(has(lines, "2 PLAC Paris, France"));
    EXPECT_TRUE(has(lines, "2 PLAC Lyon, France"));
    KelDatabaseInstance back;
    ASSERT_TRUE(importGedcom(back, out));
    // Paris, Lyon and one France: the two places read back share their country again.
    EXPECT_EQ(back.getLocations().getLocations().size(), 3u);
}

}  // namespace

namespace {

// The rows a timeline view would show with the filter: the top-level objects
// it lets through, by name.
std::vector<std::string> shownWith(KelDatabaseInstance& db, KelOFilter& filter) {
    std::vector<std::string> out;
    // Events that hang under a person are not top-level, so they get no row of their own and the
    // person is tested instead.
    for (auto& [id, e] : db.getEvents())
        if (e && e->isTopLevel() && filter.accept(e, false)) out.push_back(name(e));
    for (const auto& [id, p] : db.getObjectClass(KelClassId::PERSON).getObjectMap())
        if (p && p->isTopLevel() && filter.accept(p, false)) out.push_back(name(p));
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// The filters shipped in the default workspace find the persons with the
// births, deaths and marriages that an import makes (their events hang
// under the persons), and the filter editor can show their operations.
TEST_F(GedcomMapTest, ShippedFiltersMatchWhatTheImportMakes) {
    KelApplication::instance()->getDatabases();
    // The database is made in the application's group and not as a local object, so it has to be
    // removed again at the end of the test.
    const std::uint32_t id = KelApplication::instance()->getDatabases().createDatabase("Ged");
    KelDatabaseInstance& db = KelApplication::instance()->getDatabases().getDatabase(id);
    ASSERT_TRUE(importGedcom(db, file(kFamily)));
    KelWorkspace shipped(std::string(KEL_DATA_HOME) + "/config/wpdef.zrw");
    ASSERT_TRUE(shipped.load(false));
    KelPropertyManager* properties = KelPropertyManager::instance();
    ASSERT_TRUE(properties->load(std::string(KEL_DATA_HOME) + "/config/properties.xml"));
    // Anne is the one person of the family without a birth, and Pierre the one with a death. He is
    // also the one row for marriages, since the link between the spouses is stored on his side and
    // not on Marie's.
    const struct {
        const char* filter;
        std::vector<std::string> shown;
    } cases[] = {{"Births", {"Luc", "Marie /Vincent/", "Paul", "Pierre /Laurent/"}},
                 {"Deaths", {"Pierre /Laurent/"}},
                 {"Marriages", {"Pierre /Laurent/"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        const KelOFilterHandle filter = shipped.getFilter(c.filter);
        ASSERT_TRUE(filter);
        EXPECT_EQ(shownWith(db, *filter), c.shown);
        // Each condition is looked up as the editor would do it: the property gives its class, the
        // class the operations on offer, and the condition's own operation must be among them.
        for (AbstractKelBasicFilter* condition : filter->getCriteria()) {
            const KelPropertyDefinition* def =
                properties->getPropertyTable().find(condition->getProperty());
            ASSERT_NE(def, nullptr);
            KelPropertyManager::IdList keys;
            properties->listFolders(def->getClass(), 0, keys);
            const int key =
                properties->getFolderKey(condition->getAlgorithm(), condition->getOperationName());
            EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end())
                << condition->getAlgorithm() << " " << condition->getOperationName();
        }
    }
    KelApplication::instance()->getDatabases().removeDatabase(id, false);
}
