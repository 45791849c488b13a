#include "fwtest.h"
#include "noxcore/framework/pdirs.h"
#include "noxcore/noxthread.h"

#include <thread>

namespace {

using ChangeNotificationTest = FwTest;

std::atomic<int> g_changes{0};
void onChange() {
    ++g_changes;
}

TEST_F(ChangeNotificationTest, ChangeWakesAnUpdateOfThatDirectory) {
    g_changes = 0;
    const std::string a = mkdir("a");
    const std::string b = mkdir("b");
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(a, false, false);
    set.addPhysicalDirectory(b, false, false);
    set.subscribeFileSystemChangeNotification(onChange);
    EXPECT_EQ(set.getWatcherCount(), 2u);
    write("a/new.txt", "hello");
    ASSERT_TRUE(eventually([&] { return set.findDirectory(a)->findEntry("new.txt") != nullptr; }));
    EXPECT_TRUE(eventually([&] { return g_changes >= 1; }));
    std::remove((a + "/new.txt").c_str());
    ASSERT_TRUE(eventually([&] { return set.findDirectory(a)->getEntryCount() == 0; }));
    EXPECT_EQ(set.findDirectory(b)->getEntryCount(), 0u);

    // Removing a directory stops and joins its watcher first.
    EXPECT_TRUE(set.removePhysicalDirectory(a, false, false));
    EXPECT_EQ(set.getWatcherCount(), 1u);
    write("a/later.txt");
    NoxSleepMillis(100);
    EXPECT_EQ(set.findDirectory(a), nullptr);
    set.clear();
    EXPECT_EQ(set.getWatcherCount(), 0u);
}

TEST_F(ChangeNotificationTest, DestructorStopsWatchersWhileTheyAreBusy) {
    const std::string d = mkdir("busy");
    for (int round = 0; round < 3; ++round) {
        NoxPhysicalDirs set;
        set.addPhysicalDirectory(d, false, false);
        set.subscribeFileSystemChangeNotification(onChange);
        std::atomic<bool> done{false};
        std::thread writer([&] {
            for (int i = 0; !done; ++i) {
                writeFile(d + "/f" + std::to_string(i % 5), "x");
                NoxSleepMillis(1);
            }
        });
        NoxSleepMillis(60);
        // Not cleared: the destructor stops the watcher before the directory goes.
        done = true;
        writer.join();
    }
}

// A reset to another path map frees the watched directories' entries in
// the repository they came from.
TEST_F(ChangeNotificationTest, ResetOfAWatchedSetEmptiesTheOldRepository) {
    const std::string d = mkdir("r");
    write("r/f");
    write("conf/one.lpm", "\"" + d + "\" No\n");
    write("conf/two.lpm", "");
    NoxPhysicalDirs set;
    set.reset("one");
    set.subscribeFileSystemChangeNotification(onChange);
    EXPECT_EQ(NoxXEntryRepository::getRepository("one")->getEndIndex(), 1u);
    set.reset("two");
    EXPECT_EQ(set.getWatcherCount(), 0u);
    EXPECT_TRUE(NoxXEntryRepository::getRepository("one")->isEmpty());
    set.clear();
}

TEST_F(ChangeNotificationTest, DirectoryThatCannotBeWatchedIsSkipped) {
    const std::string d = mkdir("w");
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(d, false, false);
    std::filesystem::remove_all(d);
    ErrCapture err;
    set.subscribeFileSystemChangeNotification(onChange);
    EXPECT_TRUE(err.contains("Cannot subscribe: IVALID_HANDLE_VALUE. Skip it."));
    EXPECT_EQ(set.getWatcherCount(), 0u);
    set.clear();
}

// Public operations hold the lock of key 10: a scan waits for its holder.
TEST_F(ChangeNotificationTest, OperationsWaitForTheLockOfKeyTen) {
    const std::string d = mkdir("lock");
    write("lock/f");
    NoxPhysicalDirs set;
    std::atomic<bool> held{false}, release{false}, added{false};
    std::thread holder([&] {
        NoxMutexLock lock(10);
        held = true;
        while (!release)
            NoxSleepMillis(1);
    });
    ASSERT_TRUE(eventually([&] { return held.load(); }));
    std::thread adder([&] {
        set.addPhysicalDirectory(d, false, false);
        added = true;
    });
    NoxSleepMillis(50);
    EXPECT_FALSE(added.load());
    release = true;
    holder.join();
    adder.join();
    EXPECT_TRUE(added.load());
    set.clear();
}

// Scans of one set from several threads leave it whole.
TEST_F(ChangeNotificationTest, ConcurrentScansOfOneSet) {
    const std::string t = mkdir("conc");
    for (int i = 0; i < 20; ++i)
        write("conc/d" + std::to_string(i % 4) + "/f" + std::to_string(i));
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(t, true, false);
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&, k] {
            for (int i = 0; i < 10; ++i) {
                set.update(true, true);
                set.addPhysicalDirectory(t + "/d" + std::to_string(k), false, false);
                set.getEntryCount();
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(set.getEntryCount(), 20u);
    EXPECT_EQ(set.getDirectoryNames().size(), 5u);
    set.clear();
}

}  // namespace
