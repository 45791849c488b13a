// Families through the import and the export: each small file of
// tests/gedcom/families is imported, exported and imported again; the
// families of the exported file must be those of the original, and the two
// imports the same model.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kel/io/gedmap.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "qycore/qyxml.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

const std::string kFamilies = KEL_SOURCE_DIR "/tests/gedcom/families/";

// The families of a GEDCOM file as comparable texts, one per FAM record:
// "husband & wife | events | children", each child with the kind of its
// tie (its PEDI word, "adopted" for an ADOP record without one) and the
// side of an ADOP record. Persons are named, not numbered.
std::vector<std::string> familiesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::map<std::string, std::string> names;
    std::map<std::string, std::string> pedigree, adopter;  // "child family" -> word
    struct Family {
        std::string husband, wife;
        std::vector<std::string> events, children;
    };
    std::map<std::string, Family> families;
    std::string record, type, tag1, family1, family2;
    Family* family = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        int level = -1;
        std::string first, value;
        words >> level >> first;
        std::getline(words >> std::ws, value);
        std::string tag = first;
        if (level == 0) {
            record = first.front() == '@' ? first : "";
            type = first.front() == '@' ? value : first;
            family = type == "FAM" ? &families[record] : nullptr;
            continue;
        }
        if (level == 1) tag1 = tag;
        if (type == "INDI") {
            if (level == 1 && tag == "NAME") names[record] = value;
            if (level == 1 && tag == "FAMC") family1 = value;
            if (level == 2 && tag1 == "FAMC" && tag == "PEDI")
                pedigree[record + " " + family1] = value;
            if (level == 2 && tag1 == "ADOP" && tag == "FAMC") family2 = value;
            if (level == 3 && tag1 == "ADOP" && tag == "ADOP")
                adopter[record + " " + family2] = value;
        } else if (family) {
            if (level == 1 && tag == "HUSB") family->husband = value;
            if (level == 1 && tag == "WIFE") family->wife = value;
            if (level == 1 && tag == "CHIL") family->children.push_back(value);
            if (level == 1 && (tag == "MARR" || tag == "ENGA")) family->events.push_back(tag);
            if (level == 2 && tag == "DATE" && (tag1 == "MARR" || tag1 == "ENGA"))
                family->events.back() += " " + value;
        }
    }
    std::vector<std::string> out;
    for (auto& [xref, f] : families) {
        std::sort(f.events.begin(), f.events.end());
        std::vector<std::string> children;
        for (const std::string& c : f.children) {
            const std::string key = c + " " + xref;
            std::string kind = pedigree.count(key)  ? pedigree[key]
                               : adopter.count(key) ? "adopted"
                                                    : "birth";
            if (adopter.count(key)) kind += " ADOP " + adopter[key];
            children.push_back(names[c] + " (" + kind + ")");
        }
        std::sort(children.begin(), children.end());
        children.erase(std::unique(children.begin(), children.end()), children.end());
        std::string text = names[f.husband] + " & " + names[f.wife] + " |";
        for (const std::string& e : f.events)
            text += " " + e;
        text += " |";
        for (const std::string& c : children)
            text += " " + c;
        out.push_back(text);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The children of each FAM record of a file in the order of its CHIL lines:
// "husband & wife: child, child", by name.
std::vector<std::string> childrenOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line, record;
    std::map<std::string, std::string> names;
    std::map<std::string, std::vector<std::string>> families;  // xref -> husband, wife, children
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        int level = -1;
        std::string first, value;
        words >> level >> first;
        std::getline(words >> std::ws, value);
        if (level == 0) {
            record = first.front() == '@' ? first : "";
            if (value == "FAM") families[record] = {"", ""};
            continue;
        }
        if (level != 1) continue;
        if (first == "NAME") names[record] = value;
        auto f = families.find(record);
        if (f == families.end()) continue;
        if (first == "HUSB") f->second[0] = value;
        if (first == "WIFE") f->second[1] = value;
        if (first == "CHIL") f->second.push_back(value);
    }
    std::vector<std::string> out;
    for (const auto& [xref, f] : families) {
        std::string text = names[f[0]] + " & " + names[f[1]] + ":";
        for (std::size_t i = 2; i < f.size(); ++i)
            text += (i > 2 ? ", " : " ") + names[f[i]];
        out.push_back(text);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Couples, child ties and their times, by name, as the model holds them.
std::vector<std::string> tiesOf(KelDatabaseInstance& db) {
    const int lg = KelApplication::instance()->getCurrentLanguage();
    std::vector<std::string> out;
    for (const auto& [id, p] : db.getObjectClass(KelClassId::PERSON).getObjectMap())
        for (const KelReference& ref : db.getReferences(p->getLid())) {
            if (ref.getKind() != KelReference::PERSON) continue;
            KelObject* target =
                db.getObjectClass(KelClassId::PERSON).getObjectMap().at(ref.getId());
            KelObject* r = db.findRelation(ref);
            KelPropertyValue cls, sub;
            r->getProperties().get("class", cls);
            r->getProperties().get("sub-class", sub);
            std::string when;
            if (r->getWhen().getCount() > 0)
                when = " " + std::to_string(r->getWhen().at(0).getYear());
            out.push_back(QyXml::wideToUtf8(p->getName(lg)) + " -> " +
                          QyXml::wideToUtf8(target->getName(lg)) + " " +
                          cls.getConstValue().getText() + "/" + sub.getConstValue().getText() +
                          when);
        }
    std::sort(out.begin(), out.end());
    return out;
}

std::string join(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines)
        s += l + "\n";
    return s;
}

// Imports the content into the database, exports it and imports that again:
// the same families in the files, the same ties in the two databases.
void expectSameFamiliesAfterExport(TempDir& dir, const std::string& content,
                                   KelDatabaseInstance& first) {
    const std::string source = dir.write("many.ged", content);
    ASSERT_TRUE(importGedcom(first, source));
    const std::string out = dir.file("out.ged");
    ASSERT_TRUE(exportGedcom(first, out));
    EXPECT_EQ(join(familiesOf(out)), join(familiesOf(source)));
    KelDatabaseInstance second;
    ASSERT_TRUE(importGedcom(second, out));
    EXPECT_EQ(join(tiesOf(second)), join(tiesOf(first)));
}

struct FamilyCase {
    const char* file;
    // The families the export writes when they are not those of the file.
    std::vector<std::string> exported;
    const char* warning;  // part of the one warning of the import; null for none
};

TEST(GedcomFamiliesTest, FamiliesComeBackAsTheyWentIn) {
    const std::vector<FamilyCase> cases = {
        {"marriage_and_engagement.ged", {}, nullptr},
        // The model keeps no family of its own: a child of a couple
        // married twice goes to their first family.
        {"remarriage.ged", {}, nullptr},
        {"foster_without_marriage.ged", {}, nullptr},
        {"father_alone_and_couple.ged", {}, nullptr},
        {"repeated_child.ged", {}, nullptr},
        {"kinds_of_child_ties.ged", {}, nullptr},
        {"couple_alone.ged", {}, nullptr},
        {"adopted_by_husband.ged", {}, nullptr},
        // A marriage of nobody has no place in the model: it is reported.
        {"marriage_without_persons.ged", {"Jean /Martin/ & Anne /Roux/ | MARR 1900 |"}, "@F2@"},
        // Nobody marries himself, nor a wife the file does not hold: the
        // child stays with his father.
        {"own_spouse.ged", {"Jean /Martin/ &  | | Paul /Martin/ (birth)"}, "@F1@"},
        {"missing_wife.ged", {"Jean /Martin/ &  | | Paul /Martin/ (birth)"}, "@F1@"},
    };
    TempDir dir;
    for (const FamilyCase& c : cases) {
        SCOPED_TRACE(c.file);
        RecordingMessenger messenger;
        const std::string source = kFamilies + c.file;
        KelDatabaseInstance first;
        ASSERT_TRUE(importGedcom(first, source));
        if (c.warning) {
            ASSERT_EQ(messenger.warnings.size(), 1u);
            EXPECT_NE(messenger.warnings[0].find(c.warning), std::string::npos)
                << messenger.warnings[0];
        } else {
            EXPECT_TRUE(messenger.warnings.empty());
        }
        const std::string out = dir.file(std::string("out-") + c.file);
        ASSERT_TRUE(exportGedcom(first, out));
        const std::vector<std::string> expected =
            c.exported.empty() ? familiesOf(source) : c.exported;
        EXPECT_EQ(join(familiesOf(out)), join(expected));
        KelDatabaseInstance second;
        ASSERT_TRUE(importGedcom(second, out));
        EXPECT_EQ(join(tiesOf(second)), join(tiesOf(first)));
        // Nobody is his own spouse.
        std::ifstream in(out, std::ios::binary);
        std::string line, husband;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind("1 HUSB ", 0) == 0) husband = line.substr(7);
            if (line.rfind("1 WIFE ", 0) == 0) {
                EXPECT_NE(line.substr(7), husband);
            }
            if (line.rfind("0 ", 0) == 0) husband.clear();
        }
        EXPECT_TRUE(messenger.errors.empty());
    }
}

// Children keep the order of their family's CHIL lines through an import
// and an export, also one who is the child of another family too.
TEST(GedcomFamiliesTest, ChildrenKeepTheirOrder) {
    RecordingMessenger messenger;
    TempDir dir;
    const std::string source = KEL_SOURCE_DIR "/tests/gedcom/fixtures/children_order.ged";
    const std::vector<std::string> expected = {
        "Jean /Martin/ & Anne /Roux/: Elder /Martin/, Twofam /Martin/, Younger /Martin/, "
        "Last /Martin/",
        "Other /Father/ & : Twofam /Martin/",
    };
    ASSERT_EQ(childrenOf(source), expected);
    KelDatabaseInstance first;
    ASSERT_TRUE(importGedcom(first, source));
    const std::string out = dir.file("out.ged");
    ASSERT_TRUE(exportGedcom(first, out));
    EXPECT_EQ(join(childrenOf(out)), join(expected));
    KelDatabaseInstance second;
    ASSERT_TRUE(importGedcom(second, out));
    const std::string again = dir.file("again.ged");
    ASSERT_TRUE(exportGedcom(second, again));
    EXPECT_EQ(join(childrenOf(again)), join(expected));
}

// What the model holds of the families: a couple without an event is kept
// as living together; an engagement and a marriage are two ties.
TEST(GedcomFamiliesTest, ImportKeepsEveryCoupleAndEvent) {
    RecordingMessenger messenger;
    KelDatabaseInstance db;
    ASSERT_TRUE(importGedcom(db, kFamilies + "couple_alone.ged"));
    EXPECT_EQ(join(tiesOf(db)), "Jean /Martin/ -> Anne /Roux/ civil/concubinage\n");
    KelDatabaseInstance both;
    ASSERT_TRUE(importGedcom(both, kFamilies + "marriage_and_engagement.ged"));
    EXPECT_EQ(join(tiesOf(both)),
              "Anne /Roux/ -> Paul /Martin/ genealogy/child\n"
              "Jean /Martin/ -> Anne /Roux/ civil/engagement 1899\n"
              "Jean /Martin/ -> Anne /Roux/ civil/mariage 1900\n"
              "Jean /Martin/ -> Paul /Martin/ genealogy/child\n");
}

// A foster or sealing tie is no adoption: only the adopted child has an
// ADOP record in the exported file.
TEST(GedcomFamiliesTest, OnlyAnAdoptionIsWrittenAsAnAdoption) {
    RecordingMessenger messenger;
    TempDir dir;
    KelDatabaseInstance db;
    ASSERT_TRUE(importGedcom(db, kFamilies + "foster_without_marriage.ged"));
    const std::string out = dir.file("out.ged");
    ASSERT_TRUE(exportGedcom(db, out));
    std::ifstream in(out, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    // The foster child, then the adopted one.
    const std::size_t luc = s.find("1 NAME Luc"), rose = s.find("1 NAME Rose");
    ASSERT_LT(luc, rose);
    const std::string fostered = s.substr(luc, rose - luc);
    EXPECT_EQ(fostered.find("1 ADOP"), std::string::npos) << fostered;
    EXPECT_NE(fostered.find("2 PEDI foster"), std::string::npos) << fostered;
    const std::string adopted = s.substr(rose, s.find("0 @", rose) - rose);
    EXPECT_NE(adopted.find("1 ADOP\n2 DATE 1921\n2 FAMC @F1@\n3 ADOP BOTH"), std::string::npos)
        << adopted;
}

// A child of many couples and a family of many children, one named twice:
// the same families as a small file gives.
TEST(GedcomFamiliesTest, ManyParentsAndManyChildren) {
    RecordingMessenger messenger;
    TempDir dir;
    std::string content = "0 HEAD\n1 CHAR UTF-8\n0 @C@ INDI\n1 NAME Child\n";
    for (int i = 1; i <= 40; ++i)
        content += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME P" + std::to_string(i) +
                   "\n1 SEX " + (i % 2 ? "M" : "F") + "\n";
    for (int i = 1; i <= 40; i += 2) {
        content += "0 @F" + std::to_string(i) + "@ FAM\n1 HUSB @I" + std::to_string(i) +
                   "@\n1 WIFE @I" + std::to_string(i + 1) + "@\n1 MARR\n2 DATE " +
                   std::to_string(1900 + i) + "\n1 CHIL @C@\n";
    }
    // The first man alone with many children, the last of them twice.
    content += "0 @F99@ FAM\n1 HUSB @I1@\n";
    for (int i = 2; i <= 40; i += 2)
        content += "1 CHIL @I" + std::to_string(i) + "@\n";
    content += "1 CHIL @I40@\n0 TRLR\n";
    KelDatabaseInstance first;
    expectSameFamiliesAfterExport(dir, content, first);
    EXPECT_EQ(tiesOf(first).size(), 20u + 40u + 20u);
}

// A man of many families, looked up by the couple rather than through his
// list: those with other wives keep their children, the same wife's
// engagements and marriages pair up in their order, one family per
// marriage.
TEST(GedcomFamiliesTest, AManOfManyFamilies) {
    RecordingMessenger messenger;
    TempDir dir;
    std::string content =
        "0 HEAD\n1 CHAR UTF-8\n0 @M@ INDI\n1 NAME Man\n1 SEX M\n"
        "0 @W0@ INDI\n1 NAME W0\n1 SEX F\n";
    for (int i = 1; i <= 30; ++i)
        content += "0 @W" + std::to_string(i) + "@ INDI\n1 NAME W" + std::to_string(i) +
                   "\n1 SEX F\n0 @C" + std::to_string(i) + "@ INDI\n1 NAME C" + std::to_string(i) +
                   "\n";
    // Twenty wives, each with a child; then one more wife again and again.
    for (int i = 1; i <= 20; ++i)
        content += "0 @F" + std::to_string(i) + "@ FAM\n1 HUSB @M@\n1 WIFE @W" + std::to_string(i) +
                   "@\n1 MARR\n2 DATE " + std::to_string(1800 + i) + "\n1 CHIL @C" +
                   std::to_string(i) + "@\n";
    for (int i = 21; i <= 40; ++i)
        content += "0 @F" + std::to_string(i) + "@ FAM\n1 HUSB @M@\n1 WIFE @W0@\n1 ENGA\n2 DATE " +
                   std::to_string(1800 + 2 * i) + "\n1 MARR\n2 DATE " +
                   std::to_string(1801 + 2 * i) + "\n";
    // Children of wives without a marriage, after the man has many families.
    for (int i = 21; i <= 30; ++i)
        content += "0 @F" + std::to_string(i + 20) + "@ FAM\n1 HUSB @M@\n1 WIFE @W" +
                   std::to_string(i) + "@\n1 CHIL @C" + std::to_string(i) + "@\n";
    content += "0 TRLR\n";
    KelDatabaseInstance first;
    expectSameFamiliesAfterExport(dir, content, first);
}

}  // namespace
