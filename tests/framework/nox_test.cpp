/*
 * Drives the static Nox functions through their life: before init, after it, on update, and across
 * shutdown. Init reads conf/pref.ini, takes the name of the current path map from it and fills the
 * directory set from that map's .lpm file, so a test writes its files before it calls init. The
 * directory set is null until init and again after shutdown, while the environment and the
 * managers can be asked for without init. All of this is shared by the whole process, so every
 * test ends with a shutdown.
 */
#include "fwtest.h"
#include "noxcore/framework/launcher.h"
#include "noxcore/framework/pdirs.h"
#include "noxcore/framework/propman.h"
#include "noxcore/framework/typeman.h"
#include "noxcore/framework/viewman.h"
#include "noxcore/framework/nox.h"
#include "noxcore/noxenv.h"

namespace {

class NoxFacadeTest : public FwTest {
protected:
    // Runs after a failed ASSERT too, so a test that stops early does not leave its set to the
    // next one. It also follows tests that have shut down themselves.
    void TearDown() override { Nox::shutdown(); }
};

// Counts its living objects, which lets a test see when the sorter registry deletes what it was
// given.
struct CountingSorter : NoxSorter {
    static inline int alive = 0;
    CountingSorter() { ++alive; }
    ~CountingSorter() override { --alive; }
};

TEST_F(NoxFacadeTest, PathMapFilesAndTheCurrentOne) {
    // Only names that end in .lpm in lower case are listed, without the extension and in sorted
    // order: b is written first but comes second.
    for (const char* f : {"conf/b.lpm", "conf/a.lpm", "conf/x.lpm.bak", "conf/y.LPM"})
        write(f, "");
    std::list<std::string> names;
    Nox::getAllPathMapFiles(names);
    EXPECT_EQ(names, (std::list<std::string>{"a", "b"}));
    // The stand-alone listing gave its entries back.
    EXPECT_TRUE(NoxXEntryRepository::getRepository("0")->isEmpty());

    NoxEnviron* env = Nox::getEnviron();
    // With no preference set the answer is empty, although two maps exist.
    EXPECT_EQ(Nox::getCurrentPathMap(), "");
    env->setPreference("CurrentPathMap", "b");
    EXPECT_EQ(Nox::getCurrentPathMap(), "b");
    env->setPreference("CurrentPathMap", "c");
    ErrCapture err;
    // The preference names a map that has no file, so the first one in the list is used instead
    // and the problem is reported.
    EXPECT_EQ(Nox::getCurrentPathMap(), "a");
    EXPECT_TRUE(err.contains("The current path map: c no more exist in the repository."));
    EXPECT_NE(logText().find("The current path map: c no more exist in the repository."),
              std::string::npos);
}

TEST_F(NoxFacadeTest, NoPathMapGivesTheEmptyNameAndNoConfThrows) {
    // Without a conf folder the maps cannot be listed at all, which is thrown as an int and not
    // answered with an empty name.
    EXPECT_THROW(Nox::getCurrentPathMap(), int);
    mkdir("conf");
    // The folder is there but holds no map, so neither the wanted one nor a first one can be
    // given.
    Nox::getEnviron()->setPreference("CurrentPathMap", "a");
    EXPECT_EQ(Nox::getCurrentPathMap(), "");
}

TEST_F(NoxFacadeTest, InitBuildsTheSetFromTheCurrentPathMap) {
    mkdir("trace");
    const std::string pics = mkdir("pics");
    write("pics/p.jpg");
    write("conf/photos.lpm", "\"" + pics + "\" No\n");
    write("conf/pref.ini", "CurrentPathMap photos\nTraceLevel SILENT\n");
    write("conf/type.ini", "image \"Ext = jpg\"\n");
    write("conf/app.ini", "view image \"\" /usr/bin/true \"\"\n");
    EXPECT_EQ(Nox::getPhysicalDirs(), nullptr);
    Nox::init();
    NoxPhysicalDirs* set = Nox::getPhysicalDirs();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->getDirectoryNames(), (std::list<std::string>{pics}));
    EXPECT_EQ(set->getEntryCount(), 1u);
    EXPECT_EQ(Nox::getTypeManager()->getFilterTexts().count("image"), 1u);
    EXPECT_EQ(Nox::getLauncher()->getCommands().count("view"), 1u);
    EXPECT_TRUE(fileExists("trace/nox.log"));

    // Update of everything forces a scan even with unchanged time stamps.
    write("pics/q.jpg");
    setTimes(pics, 1000000000);
    // Takes the changed time over from disk, so the stored and the real time agree. A scan that
    // relied on time stamps would then miss q.jpg.
    set->findDirectory(pics)->refreshMTime();
    Nox::update("");
    EXPECT_EQ(set->getEntryCount(), 2u);

    Nox::dump();
    const std::string dump = readFile("trace/noxdump_.trc");
    EXPECT_NE(dump.find("------------------ pdir pool"), std::string::npos);
    EXPECT_NE(dump.find("------------------ view man"), std::string::npos);

    // Init again starts from scratch.
    Nox::init();
    EXPECT_NE(Nox::getPhysicalDirs(), nullptr);
    // The files p.jpg and q.jpg are counted once; had the first set's entries been kept, there
    // would be more.
    EXPECT_EQ(Nox::getPhysicalDirs()->getEntryCount(), 2u);
}

TEST_F(NoxFacadeTest, ShutdownReleasesEverythingAndSavesTheRepositories) {
    const std::string d = mkdir("kept");
    write("kept/f");
    // A set nobody clears: its entries are saved at shutdown.
    auto* importSet = new NoxPhysicalDirs;
    importSet->addPhysicalDirectory(d, false, false);
    // Deleted without clear, so the entries stay behind in the repository with the empty name.
    delete importSet;
    NoxViewManager* views = Nox::getViewManager();
    NoxEnviron* env = Nox::getEnviron();
    EXPECT_EQ(Nox::getViewManager(), views);
    Nox::getPropertyManager()->getPropertyManager("f", true)->set("k", "v");
    Nox::registerSorter("s", new CountingSorter);
    // Registering under a name in use deletes the earlier sorter, so one object is left alive. The
    // registry owns what it is given.
    Nox::registerSorter("s", new CountingSorter);
    EXPECT_EQ(CountingSorter::alive, 1);
    EXPECT_NE(Nox::getSorter("s"), nullptr);
    {
        ErrCapture err;
        Nox::registerSorter("n", nullptr);
        EXPECT_TRUE(err.contains("The sorter is null."));
    }
    ErrCapture err;
    Nox::shutdown();
    EXPECT_EQ(CountingSorter::alive, 0);
    EXPECT_EQ(Nox::getSorter("s"), nullptr);
    for (const char* step :
         {"Clearing physical directories repository.", "Clearing environment (preferences).",
          "Clearing the view manager.", "Clearing the property manager.",
          "Clearing the application launcher.", "Clearing the type manager.",
          "Clearing the sorter repository.", "Clearing the entry repositories."})
        EXPECT_TRUE(err.contains(step)) << step;
    // The file is named after the repository plus .txt, so the empty name gives just .txt. It
    // holds the folder and f, which the deleted set left behind.
    EXPECT_EQ(readFile(".txt"), "1\n" + d + "\nf\n>\n1 0\n0 0\n");
    EXPECT_FALSE(fileExists("0.txt"));
    (void)env;
    // The flag false only looks up and does not create, so null shows that the manager made above
    // with true is gone.
    EXPECT_EQ(Nox::getPropertyManager()->getPropertyManager("f", false), nullptr);
    // A second shutdown is harmless.
    Nox::shutdown();
    EXPECT_EQ(Nox::getPhysicalDirs(), nullptr);
}

TEST_F(NoxFacadeTest, DynamicUpdatePreferenceStartsAndStopsTheLoop) {
    mkdir("trace");
    // Looking up the current path map throws without this folder; left empty, it gives a set
    // without a path map.
    mkdir("conf");
    Nox::init();
    NoxPhysicalDirs* set = Nox::getPhysicalDirs();
    ASSERT_NE(set, nullptr);
    NoxEnviron* env = Nox::getEnviron();
    // The period is set before the loop is switched on.
    env->setPreference("DynamicUpdatePollingPeriod", "1");
    env->setPreference("DynamicUpdate", "true");
    // Can be checked without polling, because setPreference calls the listener before it returns.
    EXPECT_TRUE(set->hasUpdateLoop());
    env->setPreference("DynamicUpdate", "false");
    EXPECT_FALSE(set->hasUpdateLoop());
    // The value is compared without regard to case.
    env->setPreference("DynamicUpdate", "TRUE");
    EXPECT_TRUE(set->hasUpdateLoop());
    // Shutdown stops it with the set.
    Nox::shutdown();
    EXPECT_EQ(Nox::getPhysicalDirs(), nullptr);
    // Without a set the listener does nothing.
    onDynamicUpdateChanged("true");
}

TEST_F(NoxFacadeTest, ShutdownStopsTheWatchersOfTheFacadeSet) {
    mkdir("trace");
    const std::string d = mkdir("w");
    write("conf/m.lpm", "\"" + d + "\" No\n");
    write("conf/pref.ini", "CurrentPathMap m\n");
    Nox::init();
    // Static, so that the lambda can use it without a capture and a late call would still find it
    // alive.
    static std::atomic<int> hits{0};
    Nox::getPhysicalDirs()->subscribeFileSystemChangeNotification([] { ++hits; });
    write("w/x");
    ASSERT_TRUE(eventually([] { return hits.load() > 0; }));
    Nox::shutdown();
    // A watcher that survived the shutdown would wake on this change and work on a set that is
    // gone; the pause gives it time to do so.
    write("w/y");
    NoxSleepMillis(50);
}

}  // namespace
