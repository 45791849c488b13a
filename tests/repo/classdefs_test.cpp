// The class definitions a database file carries, through opens and saves.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kel/io/repository.h"
#include "kel/model/dbinst.h"
#include "kel/model/kind.h"
#include "kel/model/propmgr.h"
#include "support/inchild.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

// A file as the program saved it before: the relation classes under an
// enumeration whose object kind is the empty text.
const char* const kOldFile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
    "<database uname=\"Kin\" version=\"1.3\" zo-rak-version=\"1.1.1.2\">\n"
    "  <property-set>\n"
    "    <property name=\"creation date\" value=\"2020/01/02 03:04:05\"/>\n"
    "  </property-set>\n"
    "  <group object-type-name=\"event\">\n"
    "    <object id=\"1\"><dating/><property-set>"
    "<property name=\"class\" value=\"life\"/><property name=\"sub-class\" value=\"birth\"/>"
    "</property-set></object>\n"
    "  </group>\n"
    "  <group object-type-name=\"person\">\n"
    "    <object id=\"1\"><dating/></object>\n"
    "    <object id=\"2\"><dating/></object>\n"
    "  </group>\n"
    "  <group object-type-name=\"relation\">\n"
    "    <object id=\"1\"><dating/><property-set>"
    "<property name=\"class\" value=\"civil\"/><property name=\"sub-class\" value=\"mariage\"/>"
    "</property-set><reference type=\"person\" id=\"2\"/></object>\n"
    "  </group>\n"
    "  <gis id=\"0\" version=\"1.0\"/>\n"
    "  <property-manager version=\"1.1.1.2\">\n"
    "    <property name=\"class\" class=\"enumeration\" group=\"prop\" type=\"enumeration\" "
    "readonly=\"false\" persistent=\"true\" internal=\"false\">\n"
    "      <name lg=\"en\" val=\"class\"/>\n"
    "      <enumeration object=\"event\" parent=\"any-none\">\n"
    "        <value name=\"life\"><name lg=\"en\" val=\"life\"/></value>\n"
    "      </enumeration>\n"
    "      <enumeration object=\"\" parent=\"any\">\n"
    "        <value name=\"civil\"><name lg=\"en\" val=\"civil\"/></value>\n"
    "        <value name=\"genealogy\"><name lg=\"en\" val=\"genealogy\"/></value>\n"
    "      </enumeration>\n"
    "    </property>\n"
    "    <property name=\"sub-class\" class=\"enumeration\" group=\"prop\" "
    "type=\"sub-enumeration\" super=\"class\" readonly=\"false\" persistent=\"true\" "
    "internal=\"false\">\n"
    "      <name lg=\"en\" val=\"sub-class\"/>\n"
    "      <enumeration super=\"life\">\n"
    "        <value name=\"birth\"><name lg=\"en\" val=\"birth\"/></value>\n"
    "      </enumeration>\n"
    "      <enumeration super=\"civil\">\n"
    "        <value name=\"mariage\"><name lg=\"en\" val=\"marriage\"/></value>\n"
    "      </enumeration>\n"
    "    </property>\n"
    "  </property-manager>\n"
    "  <workspace/>\n"
    "</database>\n";

// A saved file without its line of the save's own time.
std::string withoutSaveTime(const std::string& text) {
    // Only the first match is cut, from the mark up to but not including its newline. The
    // indentation before the mark and the line break after it stay, so "  <property .../>\n"
    // becomes "  \n" in every save alike and two saves still compare equal. A text without the
    // mark comes back whole; one without a newline after it is cut to its end.
    const std::string mark = "<property name=\"last modification date\"";
    const std::size_t at = text.find(mark);
    if (at == std::string::npos) return text;
    const std::size_t end = text.find('\n', at);
    return text.substr(0, at) + text.substr(end == std::string::npos ? text.size() : end);
}

// Opens the file and saves it in place, as a session does.
bool openAndSave(const std::string& path, bool importDefinitions = false) {
    // The flag is the answer the messenger gives when the reading asks whether to take the file's
    // definitions into the session. It has to exist before read() runs.
    RecordingMessenger messenger{importDefinitions};
    KelDatabaseInstance database("", 7);
    database.setPath(path);
    if (!KelRepository::instance()->read(database)) return false;
    database.setModified();
    return KelRepository::instance()->write(database, "ZRK");
}

// The manager is one per process, so it is destroyed before the load: definitions that an earlier
// open put into it would otherwise still be there and could hide what the file alone brings.
void loadStartupDefinitions() {
    KelPropertyManager::destroyInstance();
    KelPropertyManager::instance()->load(std::string(KEL_DATA_HOME) + "/config/properties.xml");
}

// Moves on by one character after each match, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// GoogleTest builds a new fixture for each test, so the kin.zrk of one test is not the file of the
// other.
class ClassDefinitions : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(ClassDefinitions, AnOldFileOpensWithEveryListItHolds) {
    loadStartupDefinitions();
    RecordingMessenger messenger{false};
    KelDatabaseInstance database("", 7);
    database.setPath(dir.write("kin.zrk", kOldFile));
    ASSERT_TRUE(KelRepository::instance()->read(database));
    // The database's own definitions are looked at, not the session's manager: they show what the
    // file brought, whatever the startup file defines.
    const KelPropertyManager* own = database.getOwnDefinitions();
    ASSERT_NE(own, nullptr);
    const KelPropertyDefinition& classes = own->getPropertyTable().getProperty("class");
    EXPECT_TRUE(classes.hasEnumEntry(KelObjectKind::EVENT, KelObjectKind::ANY_NONE));
    // In the file this list has an empty object kind and the parent "any"; it has to arrive as the
    // relation list. The event list above it names its kind and serves as the plain case.
    EXPECT_TRUE(classes.hasEnumEntry(KelObjectKind::RELATION, KelObjectKind::ANY));
    int objectKind = 0;
    int parentKind = 0;
    for (const char* value : {"civil", "genealogy"}) {
        // An id of 0 stands for a name that was not found, so the lookup of the keys below would
        // have nothing to work on.
        const int id = classes.findValueIdByName(value);
        ASSERT_NE(id, 0) << value;
        // Goes the other way, from the value back to the list that holds it; both kinds are filled
        // in by the call.
        EXPECT_TRUE(classes.findEnumKeys(id, objectKind, parentKind)) << value;
        EXPECT_EQ(objectKind, KelObjectKind::RELATION) << value;
    }
}

// Each save in a process of its own, as when the program is started again
// for it; then again and again in one process.
TEST_F(ClassDefinitions, EverySaveAfterTheFirstGivesTheSameFile) {
    const std::string path = dir.write("kin.zrk", kOldFile);
    // The startup definitions are loaded inside the function, so that each child starts from them
    // alone. The file on disk is all that passes from one save to the next.
    const std::function<bool()> saveInFreshProcess = [&] {
        loadStartupDefinitions();
        return openAndSave(path);
    };
    // The first save turns the old form into the present one and may differ from kOldFile. Its
    // result, not the old text, is the measure for all later saves.
    ASSERT_TRUE(endsInTime(saveInFreshProcess));
    const std::string first = withoutSaveTime(readFile(path));
    // The quotes are part of each word, so that only a whole attribute value matches and not a
    // piece of a longer one.
    for (const char* word : {"\"civil\"", "\"genealogy\"", "\"life\"", "\"mariage\"", "\"birth\""})
        EXPECT_NE(first.find(word), std::string::npos) << word;
    EXPECT_NE(first.find("object=\"relation\""), std::string::npos);
    // Exactly one list under "civil": a merge that added the list again instead of joining it
    // would show here as 2.
    EXPECT_EQ(count(first, "<enumeration super=\"civil\">"), 1u);
    for (int round = 2; round <= 4; ++round) {
        ASSERT_TRUE(endsInTime(saveInFreshProcess)) << round;
        EXPECT_EQ(withoutSaveTime(readFile(path)), first) << "save " << round;
    }
    // Whether the user takes the file's definitions into the session or not.
    loadStartupDefinitions();
    // All four rounds share this process and its one manager, loaded just once above, so each open
    // meets what the earlier ones left behind. Rounds 5 and 6 refuse the file's definitions,
    // rounds 7 and 8 take them.
    for (int round = 5; round <= 8; ++round) {
        ASSERT_TRUE(openAndSave(path, round > 6)) << round;
        EXPECT_EQ(withoutSaveTime(readFile(path)), first) << "save " << round;
    }
}

}  // namespace
