// A database file's own property definitions through open and save.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "kel/io/dbscan.h"
#include "kel/io/repository.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/propmgr.h"
#include "qycore/qypoolhook.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

// The shared start of the fixture files. It leaves the database element open, so it is well-formed
// only with kTail behind it; a test puts its definitions, and objects if it needs them, between
// the two.
const char* const kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
    "<database uname=\"Moods\" version=\"1.3\" zo-rak-version=\"1.1.1.2\">\n"
    "  <property-set>\n"
    "    <property name=\"creation date\" value=\"2020/01/02 03:04:05\"/>\n"
    "  </property-set>\n"
    "  <group object-type-name=\"person\"/>\n"
    "  <gis id=\"0\" version=\"1.0\"/>\n";

const char* const kTail = "  <workspace/>\n</database>\n";

// A saved file without its line of the save's own time, which two saves a
// second apart differ in.
std::string withoutSaveTime(const std::string& text) {
    // The mark ends before the value, so it matches whatever time was written. Only its first
    // occurrence is looked for, and a text without it comes back unchanged.
    const std::string mark = "<property name=\"last modification date\"";
    const std::size_t at = text.find(mark);
    if (at == std::string::npos) return text;
    const std::size_t end = text.find('\n', at);
    // Cuts from the mark up to the line break, which stays along with the indentation before the
    // mark; both sides of a comparison keep the same remains. If no line break follows, the cut
    // runs to the end of the text.
    return text.substr(0, at) + text.substr(end == std::string::npos ? text.size() : end);
}

// Labels in two languages, a string type and an enumeration with values.
const char* const kDefinitions =
    "  <property-manager version=\"1.1.1.2\">\n"
    "    <property class=\"enumeration\" group=\"prop\" internal=\"false\" name=\"mood\" "
    "persistent=\"true\" readonly=\"false\" type=\"enumeration\">\n"
    "      <name lg=\"en\" val=\"Mood\"/>\n"
    "      <name lg=\"fr\" val=\"Humeur\"/>\n"
    "      <enumeration object=\"event\" parent=\"none\">\n"
    "        <value name=\"calm\"><name lg=\"en\" val=\"Calm\"/><name lg=\"fr\" "
    "val=\"Calme\"/></value>\n"
    "        <value name=\"angry\"><name lg=\"en\" val=\"Angry\"/></value>\n"
    "      </enumeration>\n"
    "    </property>\n"
    "    <property class=\"string\" group=\"prop\" internal=\"false\" name=\"nickname\" "
    "persistent=\"true\" readonly=\"false\" type=\"string\">\n"
    "      <name lg=\"en\" val=\"Nickname\"/>\n"
    "      <name lg=\"fr\" val=\"Surnom\"/>\n"
    "    </property>\n"
    "  </property-manager>\n";

std::wstring label(const KelMLString& texts, const char* code) {
    return std::wstring(texts.getText(getLanguageId(code, false), true));
}

// The definitions of the fixture, as the manager holds them.
void expectFixtureDefinitions(const KelPropertyManager& m, const std::string& where) {
    const KelPropertyTable& table = m.getPropertyTable();
    // An ASSERT in a helper leaves only the helper: a missing definition skips the lookups below,
    // while the calling test goes on with its next step.
    ASSERT_TRUE(table.contains("mood")) << where;
    ASSERT_TRUE(table.contains("nickname")) << where;
    const KelPropertyDefinition& mood = table.getProperty("mood");
    EXPECT_EQ(mood.getKind(), KelPropertyDefinition::ENUMERATION) << where;
    EXPECT_EQ(mood.getGroup(), 1) << where;
    EXPECT_TRUE(mood.isPersistent()) << where;
    EXPECT_FALSE(mood.isReadOnly()) << where;
    EXPECT_EQ(mood.getClass(), "enumeration") << where;
    EXPECT_EQ(label(mood.getNames(), "en"), L"Mood") << where;
    EXPECT_EQ(label(mood.getNames(), "fr"), L"Humeur") << where;
    const int calm = mood.findValueIdByName("calm");
    const int angry = mood.findValueIdByName("angry");
    // An id of 0 stands for a value name that was not found. Both ids are checked here because
    // they serve as keys for the labels below.
    ASSERT_NE(calm, 0) << where;
    ASSERT_NE(angry, 0) << where;
    EXPECT_TRUE(mood.hasEnumEntry(KelObjectKind::EVENT, KelObjectKind::NONE)) << where;
    EXPECT_EQ(label(mood.getValueLabelsConst(calm), "en"), L"Calm") << where;
    EXPECT_EQ(label(mood.getValueLabelsConst(calm), "fr"), L"Calme") << where;
    EXPECT_EQ(label(mood.getValueLabelsConst(angry), "en"), L"Angry") << where;
    const KelPropertyDefinition& nickname = table.getProperty("nickname");
    EXPECT_EQ(nickname.getKind(), KelPropertyDefinition::STRING) << where;
    EXPECT_EQ(label(nickname.getNames(), "fr"), L"Surnom") << where;
}

class OwnDefinitionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = KelApplication::instance();
        app->setHomeDir(dir.str());
    }

    TempDir dir;
    KelApplication* app = nullptr;
};

TEST_F(OwnDefinitionsTest, TheFileKeepsItsDefinitionsWhetherMergedOrNot) {
    const std::string fixture = dir.write("moods.zrk", std::string(kHead) + kDefinitions + kTail);
    for (const bool merge : {false, true}) {
        const std::string where = merge ? "merged" : "not merged";
        // Both passes start from an empty shared manager; a mood left in it by an earlier reading
        // would spoil the check that it is there only after a merge.
        KelPropertyManager::instance()->clear();
        // Its answer decides the pass: yes takes the file's definitions into the shared manager,
        // no leaves them with the database. It has to exist before the open, which asks the
        // question.
        RecordingMessenger messenger{merge};
        const std::uint32_t dbid = app->openDatabase(fixture);
        ASSERT_NE(dbid, 0u) << where;
        KelDatabaseInstance& database = app->getDatabases().getDatabase(dbid);
        ASSERT_FALSE(database.isUnloaded()) << where;
        EXPECT_EQ(messenger.questionsW.size(), 1u) << where;
        EXPECT_EQ(KelPropertyManager::instance()->getPropertyTable().contains("mood"), merge)
            << where;

        const std::string first = dir.file(std::string(merge ? "m" : "n") + "1.zrk");
        const std::string second = dir.file(std::string(merge ? "m" : "n") + "2.zrk");
        database.setPath(first);
        database.setModified();
        ASSERT_TRUE(KelRepository::instance()->write(database, "ZRK")) << where;
        // A fresh manager loads the definitions straight from the saved file, so the check does
        // not depend on what the shared manager holds: in the pass without merging, that one has
        // no mood to write.
        KelPropertyManager saved;
        ASSERT_TRUE(saved.load(first)) << where;
        expectFixtureDefinitions(saved, where + ", saved");

        // Read back and saved again: the same definitions, the same bytes.
        KelDatabaseInstance back("", 91);
        back.setPath(first);
        ASSERT_TRUE(KelRepository::instance()->read(back)) << where;
        ASSERT_NE(back.getOwnDefinitions(), nullptr) << where;
        expectFixtureDefinitions(*back.getOwnDefinitions(), where + ", read back");
        back.setPath(second);
        back.setModified();
        ASSERT_TRUE(KelRepository::instance()->write(back, "ZRK")) << where;
        // Apart from the line with the save time the two files must match byte for byte, so a
        // change in the order of definitions, values or labels fails here too.
        EXPECT_EQ(withoutSaveTime(readFile(second)), withoutSaveTime(readFile(first))) << where;
        EXPECT_TRUE(messenger.errors.empty()) << where;
        // The next pass opens the same path, and a path that is still open is refused with a dbid
        // of 0.
        app->closeDatabase(dbid, true, false);
    }
}

TEST_F(OwnDefinitionsTest, ADatabaseWithoutDefinitionsHoldsNone) {
    RecordingMessenger messenger{true};
    const std::string path = dir.write(
        "plain.zrk", std::string(kHead) + "  <property-manager version=\"1.1.1.2\"/>\n" + kTail);
    KelDatabaseInstance database("", 92);
    database.setPath(path);
    ASSERT_TRUE(KelRepository::instance()->read(database));
    // An empty property-manager element leaves a null pointer, not an empty manager, so callers
    // have to test the pointer before use.
    EXPECT_EQ(database.getOwnDefinitions(), nullptr);
    EXPECT_TRUE(messenger.questionsW.empty());
}

TEST_F(OwnDefinitionsTest, BrokenDefinitionsAreReportedAndLoseNothing) {
    struct Case {
        const char* what;
        const char* definitions;
        // Expected result of the read: false for text that is not well-formed XML, true where only
        // the meaning of an attribute is wrong.
        bool opens;
    } cases[] = {
        {"an element left open",
         "  <property-manager version=\"1.1.1.2\">\n"
         "    <property name=\"mood\" type=\"enumeration\"><name lg=\"en\" val=\"Mood\"/>\n"
         "  </property-manager>\n",
         false},
        {"an unknown type and a super value that does not exist",
         "  <property-manager version=\"1.1.1.2\">\n"
         "    <property name=\"odd\" type=\"colour\"><name lg=\"en\" val=\"Odd\"/>\n"
         "      <enumeration object=\"event\" parent=\"none\" super=\"nowhere\">"
         "<value name=\"red\"/></enumeration>\n"
         "    </property>\n"
         "  </property-manager>\n",
         true},
    };
    int n = 0;
    for (const Case& c : cases) {
        RecordingMessenger messenger{false};
        const std::string content = std::string(kHead) + c.definitions + kTail;
        const std::string path = dir.write("broken" + std::to_string(++n) + ".zrk", content);
        KelDatabaseInstance database("", 93);
        database.setPath(path);
        EXPECT_EQ(KelRepository::instance()->read(database), c.opens) << c.what;
        EXPECT_EQ(readFile(path), content) << c.what;
        if (!c.opens) {
            EXPECT_FALSE(messenger.errors.empty()) << c.what;
            EXPECT_EQ(database.getOwnDefinitions(), nullptr) << c.what;
            continue;
        }
        // What could be read is kept and written back.
        ASSERT_NE(database.getOwnDefinitions(), nullptr) << c.what;
        database.setPath(dir.file("saved" + std::to_string(n) + ".zrk"));
        database.setModified();
        ASSERT_TRUE(KelRepository::instance()->write(database, "ZRK")) << c.what;
        KelPropertyManager saved;
        ASSERT_TRUE(saved.load(database.getPath())) << c.what;
        const KelPropertyDefinition& odd = saved.getPropertyTable().getProperty("odd");
        // The file gives the type as colour, which is unknown; the definition still comes back as
        // an enumeration, with its enumeration element.
        EXPECT_EQ(odd.getKind(), KelPropertyDefinition::ENUMERATION) << c.what;
        EXPECT_EQ(label(odd.getNames(), "en"), L"Odd") << c.what;
        // The value red survives although its enumeration names a super value, nowhere, that does
        // not exist.
        EXPECT_NE(odd.findValueIdByName("red"), 0) << c.what;
    }
}

// A threaded reading whose memory runs out halfway reads the file again
// from its start: the definitions, shapes and workspace of the failed
// reading are not kept beside those of the new one, and what is saved is
// what a reading on one thread saves.
TEST_F(OwnDefinitionsTest, AReadingThatRunsOutOfMemoryReadsTheWholeFileAgain) {
    // The objects come to about 275,000 bytes, some 67 times the 4096 bytes set as pieceBytes
    // below.
    std::string objects = "  <group object-type-name=\"event\">\n";
    for (int id = 1; id <= 3000; ++id)
        objects += "    <object id=\"" + std::to_string(id) +
                   "\"><dating><date-time format=\"ADYYYY\">1900</date-time></dating></object>\n";
    objects += "  </group>\n";
    const std::string path =
        dir.write("many.zrk", std::string(kHead) + kDefinitions + objects +
                                  "  <workspace><page name=\"w\"/></workspace>\n"
                                  "</database>\n");
    const KelDatabaseScan::Options saved = KelDatabaseScan::defaults();
    auto readAndSave = [&](const KelDatabaseScan::Options& options, const std::string& to) {
        KelDatabaseScan::defaults() = options;
        KelDatabaseInstance database("", 94);
        database.setPath(path);
        // The result is held back so that the shared options are restored before the first check
        // and before the save.
        const bool read = KelRepository::instance()->read(database);
        KelDatabaseScan::defaults() = saved;
        EXPECT_TRUE(read);
        EXPECT_FALSE(database.isModified());
        database.setPath(to);
        database.setModified();
        EXPECT_TRUE(KelRepository::instance()->write(database, "ZRK"));
        return withoutSaveTime(readFile(to));
    };
    RecordingMessenger messenger{false};
    KelDatabaseScan::Options one;
    one.threads = 1;
    const std::string expected = readAndSave(one, dir.file("one.zrk"));
    KelDatabaseScan::Options threaded;
    threaded.threads = 4;
    threaded.pieceBytes = 4u << 10;
    threaded.minBytes = 0;
    // The blocks of the model's tables, counted down: the one that reaches
    // zero fails.
    static std::atomic<long> countdown{-1};
    auto* const hook = qydetail::blockFailureHook.load();
    // fetch_sub gives the value before the subtraction, so with countdown at 1 the first block
    // passes and the second, which finds 0, fails; later ones find negative numbers and pass. The
    // unary plus turns the lambda into a plain function pointer, which allows no capture: hence
    // the static variable, atomic because several threads ask for blocks.
    qydetail::blockFailureHook = +[](std::size_t) { return countdown.fetch_sub(1) == 0; };
    // Too large to reach 0, so this run fails no block and only counts them. If it used 100, the
    // loop below sets 1, 50 and 99, and the 2nd, the 51st and the 100th block fail.
    countdown = 1L << 40;
    // Compared as a bool, so that a mismatch does not print two texts of this size.
    EXPECT_TRUE(readAndSave(threaded, dir.file("counted.zrk")) == expected);
    const long blocks = (1L << 40) - countdown;
    for (const long nth : {1L, blocks / 2, blocks - 1}) {
        SCOPED_TRACE(nth);
        countdown = nth;
        EXPECT_TRUE(readAndSave(threaded, dir.file("again.zrk")) == expected);
        // Only the failing call takes the countdown below zero, so a negative value proves that a
        // block did fail in this run.
        EXPECT_LT(countdown, 0);
    }
    qydetail::blockFailureHook = hook;
    // Starting over is not reported to the user.
    EXPECT_TRUE(messenger.errors.empty());
}

}  // namespace
