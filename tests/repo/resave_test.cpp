// A database file that the program wrote, opened in another run of the
// program and saved there, is the same file but for the time of the save.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kel/io/repository.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/kobject.h"
#include "kel/model/kref.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

// One test plays two roles, told apart by an environment variable. The first run builds a small
// database, saves it and starts this same executable with the file's path in that variable. The
// second run saves the file again in place and answers through its exit status, after which the
// first compares the contents read before and after.
extern char** environ;

namespace {

const char* const kResaveVariable = "KEL_RESAVE_FILE";

// Empties the quoted value after the first stamp, so value="abc" becomes value="". Text without
// the stamp comes back unchanged.
std::string withoutSaveTime(std::string text) {
    const std::string stamp = "name=\"last modification date\" value=\"";
    const std::size_t at = text.find(stamp);
    if (at == std::string::npos) return text;
    const std::size_t from = at + stamp.size();
    text.erase(from, text.find('"', from) - from);
    return text;
}

// Runs this test program again, for this test alone, with the file named in
// its environment; true when that run passed.
bool resaveInAnotherProcess(const std::string& path) {
    // Null outside a running test, so this function may only be called from a test body.
    const ::testing::TestInfo* self = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + self->test_suite_name() + "." + self->name();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back(std::string(kResaveVariable) + "=" + path);
    std::vector<char*> envp;
    // The pointers are taken once env is complete: a later push_back could move the strings and
    // leave them dangling.
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // The link is resolved in the child, which at that moment still runs this same program.
    std::string program = "/proc/self/exe";
    std::string filterArg = filter;
    char* argv[] = {program.data(), filterArg.data(), nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return false;
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    // A run ended by a signal counts as failed too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(ResaveTest, ASavedFileSavedAgainInAnotherRunIsTheSameFile) {
    KelApplication* app = KelApplication::instance();
    RecordingMessenger messenger{true};
    // Without this branch the second run would start a third, and so on.
    if (const char* path = std::getenv(kResaveVariable)) {
        // The other run: open the file, change nothing and save it.
        app->reset();
        const std::uint32_t dbid = app->openDatabase(path);
        ASSERT_NE(dbid, 0u);
        KelDatabaseInstance& db = app->getDatabases().getDatabase(dbid);
        db.setModified();
        ASSERT_TRUE(KelRepository::instance()->write(db, ""));
        EXPECT_TRUE(messenger.errors.empty());
        app->reset();
        return;
    }
    TempDir dir;
    app->reset();
    app->setHomeDir(dir.str());
    const std::uint32_t dbid = app->newDatabase();
    KelDatabaseInstance& db = app->getDatabases().getDatabase(dbid);
    const int en = getLanguageId("en");
    KelObject* ann = db.createObject(KelUIdent(dbid, KelLIdent(1, KelObjectKind::PERSON)));
    ann->setName(en, L"Anne");
    KelObject* bob = db.createObject(KelUIdent(dbid, KelLIdent(2, KelObjectKind::PERSON)));
    bob->setName(en, L"Bob");
    KelObject* event = db.createObject(KelUIdent(dbid, KelLIdent(1, KelObjectKind::EVENT)));
    event->setName(en, L"Wedding");
    // Anne refers to person 2, Bob, and to event 1, the wedding.
    db.addReference(ann->getLid(),
                    KelReference(db.getName(), KelReference::PERSON, 2, KelReference::LINK));
    db.addReference(ann->getLid(),
                    KelReference(db.getName(), KelReference::EVENT, 1, KelReference::AGG));
    db.setPath(dir.file("made.zrk"));
    db.setModified();
    ASSERT_TRUE(KelRepository::instance()->write(db, "ZRK"));
    // Read before the other run, which writes to the same path.
    const std::string first = readFile(dir.file("made.zrk"));
    app->reset();

    // Must stop the test on failure: a file never saved again would pass the comparison below.
    ASSERT_TRUE(resaveInAnotherProcess(dir.file("made.zrk")));
    const std::string second = readFile(dir.file("made.zrk"));
    // Shows that there was a stamp for withoutSaveTime to empty.
    EXPECT_NE(first.find("last modification date"), std::string::npos);
    EXPECT_EQ(withoutSaveTime(second), withoutSaveTime(first));
    EXPECT_TRUE(messenger.errors.empty());
}
