/*
 * Exercises the watcher threads of a directory set and the locking around its scans, with real
 * files in the temporary folder. Subscribing starts a watcher for each directory that can be
 * watched; a change on disk wakes it, it scans that directory again and the callback runs. The
 * tests therefore change files first and then poll for the result. The later tests run scans,
 * removals and repository writes from several threads at once, all on the repository with the
 * empty name.
 */
#include "fwtest.h"
#include "noxcore/framework/pdirs.h"
#include "noxcore/noxthread.h"

#include <sstream>
#include <thread>

namespace {

using ChangeNotificationTest = FwTest;

// Raised from watcher threads while the test thread reads it, hence atomic. It is shared by the
// tests here, so one that checks it must set it to 0 first.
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
    // At least one, as creating and filling a file may wake the watcher more than once. It is
    // polled as well, since the new entry may be visible before the callback has run.
    EXPECT_TRUE(eventually([&] { return g_changes >= 1; }));
    std::remove((a + "/new.txt").c_str());
    ASSERT_TRUE(eventually([&] { return set.findDirectory(a)->getEntryCount() == 0; }));
    // The change in a must leave b as it was.
    EXPECT_EQ(set.findDirectory(b)->getEntryCount(), 0u);

    // Removing a directory stops and joins its watcher first.
    EXPECT_TRUE(set.removePhysicalDirectory(a, false, false));
    EXPECT_EQ(set.getWatcherCount(), 1u);
    write("a/later.txt");
    // Gives a watcher that was wrongly left running time to wake and touch the removed directory.
    NoxSleepMillis(100);
    EXPECT_EQ(set.findDirectory(a), nullptr);
    set.clear();
    EXPECT_EQ(set.getWatcherCount(), 0u);
}

TEST_F(ChangeNotificationTest, DestructorStopsWatchersWhileTheyAreBusy) {
    const std::string d = mkdir("busy");
    // Several rounds, so that the destructor meets the watcher at different points of its work.
    for (int round = 0; round < 3; ++round) {
        NoxPhysicalDirs set;
        set.addPhysicalDirectory(d, false, false);
        set.subscribeFileSystemChangeNotification(onChange);
        std::atomic<bool> done{false};
        // Goes round five file names, f0 to f4, so the directory changes about every millisecond
        // without growing.
        std::thread writer([&] {
            for (int i = 0; !done; ++i) {
                writeFile(d + "/f" + std::to_string(i % 5), "x");
                NoxSleepMillis(1);
            }
        });
        NoxSleepMillis(60);
        // Not cleared: the destructor stops the watcher before the directory goes.
        done = true;
        // The writer uses done and must end before that goes out of scope; the set is destroyed
        // after it, at the end of the round.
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
    // The set named one keeps its entries in the repository of that name; the single file f took
    // index 0, so the end index is 1.
    EXPECT_EQ(NoxXEntryRepository::getRepository("one")->getEndIndex(), 1u);
    // The second path map is empty, so there is nothing left to watch.
    set.reset("two");
    EXPECT_EQ(set.getWatcherCount(), 0u);
    EXPECT_TRUE(NoxXEntryRepository::getRepository("one")->isEmpty());
    set.clear();
}

TEST_F(ChangeNotificationTest, DirectoryThatCannotBeWatchedIsSkipped) {
    const std::string d = mkdir("w");
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(d, false, false);
    // Deleted after it was added: the set still lists the directory, but a watch on it can no
    // longer be opened.
    std::filesystem::remove_all(d);
    ErrCapture err;
    set.subscribeFileSystemChangeNotification(onChange);
    EXPECT_TRUE(err.contains("Cannot subscribe: IVALID_HANDLE_VALUE. Skip it."));
    EXPECT_EQ(set.getWatcherCount(), 0u);
    set.clear();
}

// A watched directory deleted from disk: its watcher wakes, the scan fails
// and is reported, and clearing the set still stops the watcher.
TEST_F(ChangeNotificationTest, WatchedDirectoryDeletedFromDisk) {
    const std::string d = mkdir("gone");
    write("gone/f");
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(d, false, false);
    set.subscribeFileSystemChangeNotification(onChange);
    // Capturing starts before the deletion, because the watcher may report the failed scan at once
    // from its own thread.
    ErrCapture err;
    std::filesystem::remove_all(d);
    EXPECT_TRUE(eventually([&] { return err.contains("Cannot open directory"); }));
    // The scan that fails leaves the entry list as it was, so f still counts.
    EXPECT_EQ(set.findDirectory(d)->getEntryCount(), 1u);
    set.clear();
    EXPECT_EQ(set.getWatcherCount(), 0u);
}

// Public operations hold the lock of key 10: a scan waits for its holder.
TEST_F(ChangeNotificationTest, OperationsWaitForTheLockOfKeyTen) {
    const std::string d = mkdir("lock");
    write("lock/f");
    NoxPhysicalDirs set;
    NoxXEntryRepository* repo = NoxXEntryRepository::getRepository("");
    std::atomic<bool> held{false}, release{false}, added{false};
    // Keeps the lock until release is set; leaving the scope then frees it.
    std::thread holder([&] {
        NoxMutexLock lock(10);
        held = true;
        while (!release)
            NoxSleepMillis(1);
    });
    // The other threads start only once the lock is held, or they could finish before it is taken.
    ASSERT_TRUE(eventually([&] { return held.load(); }));
    std::thread adder([&] {
        set.addPhysicalDirectory(d, false, false);
        added = true;
    });
    // Writing a repository walks its table: it waits as well.
    std::atomic<bool> written{false};
    std::thread writer([&] {
        std::ostringstream text, data;
        repo->write(text, data);
        written = true;
    });
    // Long enough for both threads to finish if they did not wait for the lock.
    NoxSleepMillis(50);
    EXPECT_FALSE(added.load());
    EXPECT_FALSE(written.load());
    release = true;
    holder.join();
    adder.join();
    writer.join();
    EXPECT_TRUE(added.load());
    EXPECT_TRUE(written.load());
    set.clear();
}

// Scans of one set from several threads leave it whole.
TEST_F(ChangeNotificationTest, ConcurrentScansOfOneSet) {
    const std::string t = mkdir("conc");
    // Deals 20 files over four folders, five to each: d1 gets f1, f5, f9, f13 and f17.
    for (int i = 0; i < 20; ++i)
        write("conc/d" + std::to_string(i % 4) + "/f" + std::to_string(i));
    NoxPhysicalDirs set;
    // The first flag includes the folders below, so the set starts with conc and d0 to d3.
    set.addPhysicalDirectory(t, true, false);
    std::vector<std::thread> threads;
    // The number is captured by value, as the loop changes it while the threads start.
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&, k] {
            const std::string mine = t + "/d" + std::to_string(k);
            for (int i = 0; i < 10; ++i) {
                set.update(true, true);
                set.removePhysicalDirectory(mine, false, false);
                // Each thread removes and adds back only its own folder and ends with the adding,
                // so after the joins all of them are there again.
                set.addPhysicalDirectory(mine, false, false);
                set.getEntryCount();
                // The stream output walks the set while others remove from it.
                std::ostringstream text;
                text << set;
                std::ostringstream files, data;
                NoxXEntryRepository::getRepository("")->write(files, data);
            }
        });
    for (auto& th : threads)
        th.join();
    // Four folders with five files each give 20 entries, and conc itself is the fifth directory
    // name.
    EXPECT_EQ(set.getEntryCount(), 20u);
    EXPECT_EQ(set.getDirectoryNames().size(), 5u);
    set.clear();
}

}  // namespace
