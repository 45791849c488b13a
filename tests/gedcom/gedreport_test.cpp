// What an import did not keep is told once, at its end: the dates it could
// not read, the records and tags it skipped, a file that ends before its
// trailer. The log has every line of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kel/io/gedmap.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"
#include "gengedcom.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

const std::string kFixtures = KEL_SOURCE_DIR "/tests/gedcom/fixtures/";

class GedcomReport : public ::testing::Test {
protected:
    void SetUp() override {
        log->bind(&lines);
        log->enable();
    }
    void TearDown() override {
        log->disable();
        log->bind(&std::cout);
    }

    // The line numbers that the log names.
    std::set<int> loggedLines() const {
        std::set<int> out;
        const std::string text = lines.str();
        for (std::size_t at = text.find("line "); at != std::string::npos;
             at = text.find("line ", at + 5)) {
            const std::size_t digits = at + 5;
            std::size_t end = digits;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9')
                ++end;
            if (end > digits) out.insert(std::stoi(text.substr(digits, end - digits)));
        }
        return out;
    }

    TempDir dir;
    RecordingMessenger messenger;
    QyOstream* log = QYIO::log();
    std::ostringstream lines;
};

std::size_t persons(KelDatabaseInstance& db) {
    return db.getObjectClass(KelClassId::PERSON).getObjectMap().size();
}

TEST_F(GedcomReport, SkippedRecordsAndTagsAndUnreadDatesAreToldOnce) {
    KelDatabaseInstance db;
    ASSERT_TRUE(importGedcom(db, kFixtures + "skipped.ged"));
    EXPECT_EQ(persons(db), 2u);
    ASSERT_EQ(messenger.warnings.size(), 1u);
    const std::string& said = messenger.warnings.front();
    for (const char* part :
         {"3 dates", "\"@#DHEBREW@ 1 TSH 5600\"", "\"31 FEB 1850\"", "\"(in the spring)\"",
          "2 SOUR", "1 REPO", "1 OBJE", "2 RESI", "1 CHR", "1 DIV", "1 GIVN", "1 SOUR", "1 _UID"})
        EXPECT_NE(said.find(part), std::string::npos) << part << " in " << said;
    EXPECT_TRUE(messenger.errors.empty());
    // Every skipped line in the log, without the lines under it, and the
    // line of each date that was not read.
    EXPECT_EQ(loggedLines(),
              (std::set<int>{12, 15, 16, 18, 20, 22, 28, 29, 35, 36, 37, 39, 41, 43}))
        << lines.str();
    const std::string logged = lines.str();
    for (const char* date : {"@#DHEBREW@ 1 TSH 5600", "31 FEB 1850", "(in the spring)"})
        EXPECT_NE(logged.find(date), std::string::npos) << date;
}

// A file cut before its trailer keeps the persons and the families read
// before the cut, and says that it ended early.
TEST_F(GedcomReport, AFileThatEndsEarlyKeepsWhatWasReadAndSaysSo) {
    KelDatabaseInstance db;
    ASSERT_TRUE(importGedcom(db, kFixtures + "cut.ged"));
    EXPECT_EQ(persons(db), 5u);
    // The couple and its two children.
    std::size_t ties = 0;
    for (const auto& [id, p] : db.getObjectClass(KelClassId::PERSON).getObjectMap())
        for (const KelReference& ref : db.getReferences(p->getLid()))
            ties += ref.getKind() == KelReference::PERSON;
    EXPECT_EQ(ties, 5u);
    ASSERT_EQ(messenger.warnings.size(), 1u);
    const std::string& said = messenger.warnings.front();
    EXPECT_NE(said.find("ends early"), std::string::npos) << said;
    EXPECT_NE(said.find("5 persons and 1 family were read"), std::string::npos) << said;
    EXPECT_NE(lines.str().find("ends early"), std::string::npos) << lines.str();
}

// A generated file cut at a third: the counts are those of the database.
TEST_F(GedcomReport, AGeneratedFileCutAtAThird) {
    const std::string generated = dir.file("gen.ged");
    ASSERT_EQ(gengedcom(300, generated, 7), "");
    const std::string whole = readFile(generated);
    const std::string cut = dir.write("cut.ged", whole.substr(0, whole.size() * 35 / 100));
    KelDatabaseInstance db;
    ASSERT_TRUE(importGedcom(db, cut));
    ASSERT_EQ(messenger.warnings.size(), 1u);
    const std::string& said = messenger.warnings.front();
    EXPECT_NE(said.find("ends early: " + std::to_string(persons(db)) + " persons and 0 families"),
              std::string::npos)
        << said;
    // The whole file says nothing.
    messenger.warnings.clear();
    KelDatabaseInstance full;
    ASSERT_TRUE(importGedcom(full, generated));
    EXPECT_TRUE(messenger.warnings.empty()) << messenger.warnings.front();
}

// A file the export wrote has nothing to tell.
TEST_F(GedcomReport, AnExportedFileReadsWithoutAWord) {
    KelDatabaseInstance db;
    ASSERT_TRUE(importGedcom(db, kFixtures + "skipped.ged"));
    messenger.warnings.clear();
    const std::string out = dir.file("out.ged");
    ASSERT_TRUE(exportGedcom(db, out));
    lines.str("");
    KelDatabaseInstance back;
    ASSERT_TRUE(importGedcom(back, out));
    EXPECT_TRUE(messenger.warnings.empty()) << messenger.warnings.front();
    EXPECT_EQ(lines.str(), "");
}

}  // namespace
