/*
 * Builds the physical views over sets of real files and checks into which folder each kind files
 * an entry. A view asks its rule for an entry's folder path, creates that folder and records the
 * entry there and in the view manager's index. Views follow the directories they were built on, so
 * the set has to outlive them. The first tests build views directly, while the last goes through
 * Nox::init, the factories and the preferences as the application would.
 */
#include "fwtest.h"
#include "viewnames.h"
#include "noxcore/framework/pdirs.h"
#include "noxcore/framework/physview.h"
#include "noxcore/framework/typeman.h"
#include "noxcore/framework/viewman.h"
#include "noxcore/framework/nox.h"
#include "noxcore/noxenv.h"

#include <ctime>
#include <filesystem>
#include <memory>
#include <sstream>

namespace {

// Shares the view manager access and the shutdown among the tests that touch the global Nox state.
class PhysicalViewTest : public FwTest {
protected:
    // Runs after the test body, also when an ASSERT has ended it early, so the next test does not
    // inherit managers or preferences. Sets and views local to the body are already destroyed by
    // then.
    void TearDown() override { Nox::shutdown(); }
    NoxViewManager* views() { return Nox::getViewManager(); }
};

// The Ko limits belong to the lower class and the Mo and Go limits to the upper one. So 1024 bytes
// are still "0 to 1Ko" and 1025 go to the next folder, while 1048575 stay below and 1048576
// already are "1 to 10Mo". An empty file has its own folder, and 3221225472, beyond the signed
// 32-bit maximum 2147483647, ends in "<in error>".
TEST_F(PhysicalViewTest, SizeClassesAtTheirLimits) {
    struct Case {
        unsigned long long size;
        std::string folder;
    };
    // Files made sparse: no disk space for the large ones.
    const Case cases[] = {
        {0, "<null>"},
        {1, "0 to 1Ko"},
        {1024, "0 to 1Ko"},
        {1025, "1 to 10Ko"},
        {10240, "1 to 10Ko"},
        {10241, "10 to 100Ko"},
        {102400, "10 to 100Ko"},
        {102401, "100Ko to 1Mo"},
        {1048575, "100Ko to 1Mo"},
        {1048576, "1 to 10Mo"},
        {10485759, "1 to 10Mo"},
        {10485760, "10 to 100Mo"},
        {104857600, "100Mo to 1Go"},
        {1073741823, "100Mo to 1Go"},
        {1073741824, "more than 1Go"},
        {2147483647, "more than 1Go"},
        {3221225472ull, "<in error>"},
    };
    const std::string d = mkdir("d");
    for (const Case& c : cases) {
        // The size makes the file name unique and lets the second loop find the entry again.
        const std::string f = write("d/s" + std::to_string(c.size), "");
        std::filesystem::resize_file(f, c.size);
    }
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(d, false, false);
    NoxSizeView view(&set);
    EXPECT_EQ(view.getViewName(), "<NoxSizeView>");
    for (const Case& c : cases) {
        const std::string name = "s" + std::to_string(c.size);
        NoxXEntry* entry = entryAt(set, d + "/" + name);
        // Checks the rule on its own; the lines below check that the view really filed the entry
        // in the same folder.
        EXPECT_EQ(view.getFolderForEntry(entry).toString(), "./" + c.folder) << c.size;
        const NoxViewFolder* folder = view.getFolder(NoxPath("./" + c.folder));
        ASSERT_NE(folder, nullptr) << c.folder;
        EXPECT_EQ(folder->findEntry(name), entry) << c.size;
        // The list starts with two foreign paths to show that getFolders replaces the content
        // instead of adding to it.
        std::list<NoxPath> paths{NoxPath("./x"), NoxPath("./y")};
        EXPECT_TRUE(NoxSizeView::getFolders(entry, paths));
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(paths.front().toString(), "./" + c.folder);
    }
    set.clear();
}

TEST_F(PhysicalViewTest, FoldersByExtensionNameDateDirectoryOwnerAndType) {
    const std::string d = mkdir("d");
    const std::string e = mkdir("e");
    write("d/photo.JPG");
    write("d/Readme.txt");
    write("d/.profile");
    write("d/noext");
    // The name starts with a letter of two UTF-8 bytes, C3 A9. The name view must take both for
    // the folder, since the first byte alone is no character.
    write("d/\xC3\xA9t\xC3\xA9.txt");
    write("e/photo.JPG");
    std::tm tm{};
    // struct tm counts years from 1900 and months from 0, so 2 is March. timegm reads the fields
    // as UTC, and noon keeps the day on the 5th for local times less than twelve hours away.
    tm.tm_year = 2004 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 12;
    setTimes(d + "/Readme.txt", timegm(&tm));
    write("conf/type.ini",
          "image \"$Ext [= jpg\"\nimage.jpeg \"$Ext [= jpg\"\n"
          "doc \"$Ext = txt\"\n");
    // The types must be loaded before the NoxType view is built further down, as its folders come
    // from these names.
    Nox::getTypeManager()->reset("conf/type.ini");
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(d, false, false);
    set.addPhysicalDirectory(e, false, false);
    NoxXEntry* photo = entryAt(set, d + "/photo.JPG");
    NoxXEntry* photo2 = entryAt(set, e + "/photo.JPG");
    NoxXEntry* readme = entryAt(set, d + "/Readme.txt");
    NoxXEntry* noext = entryAt(set, d + "/noext");

    {
        // Must stand before the view, because the files are filed, and the messages printed, while
        // the view is constructed.
        ErrCapture err;
        NoxExtensionView ext(&set);
        // The extension is folded to lower case, so photo.JPG goes to "jpg". A leading dot starts
        // no extension, and .profile therefore joins noext in "<empty>".
        EXPECT_EQ(topFolders(ext), (std::list<std::string>{"<empty>", "jpg", "txt"}));
        EXPECT_EQ(ext.getFolder(NoxPath("./jpg"))->findEntry("photo.JPG"), photo);
        // The second photo.JPG is refused there and shows in no folder.
        EXPECT_TRUE(err.contains("Already got an entry with name: photo.JPG,folder=jpg"));
        EXPECT_TRUE(err.contains("Am empty path has been returned."));
        EXPECT_EQ(names(ext.getFolder(NoxPath("./<empty>"))),
                  (std::list<std::string>{".profile", "noext"}));
        std::list<NoxViewFolder*> held;
        // Asks the index from the entry's side: photo2 belongs to the set, but no folder holds it.
        views()->getIndex().getFolders(photo2, held);
        EXPECT_TRUE(held.empty());
        EXPECT_EQ(ext.getKind().getCode(), NoxViewKind::PHYSICAL);
        std::ostringstream dump;
        ext.dump(dump);
        EXPECT_EQ(dump.str(), "name: \"<NoxExtensionView>\", kind: P, rt: true, mod: false\n");
        const std::string criterion = ext.getCriterion();
        // The criterion of a physical view is fixed. The call reports an error and changes neither
        // the text nor the modified flag.
        ext.setCriterion("true");
        EXPECT_TRUE(err.contains("setCriterion: Forbidden operation on a physical view."));
        EXPECT_EQ(ext.getCriterion(), criterion);
        EXPECT_FALSE(ext.isModified());
    }
    // Set before the next view is built, which then keeps the extension as written: "JPG" instead
    // of "jpg".
    Nox::getEnviron()->setPreference("ExtCase", "true");
    {
        NoxExtensionView ext(&set);
        EXPECT_EQ(topFolders(ext), (std::list<std::string>{"<empty>", "JPG", "txt"}));
    }

    {
        NoxNameView byName(&set);
        // The folder is the first letter in lower case, so Readme.txt goes to "r"; names with a
        // leading dot are gathered in "<hidden>".
        EXPECT_EQ(topFolders(byName),
                  (std::list<std::string>{"<hidden>", "n", "p", "r", "\xC3\xA9"}));
        EXPECT_EQ(names(byName.getFolder(NoxPath("./r"))), (std::list<std::string>{"Readme.txt"}));
        EXPECT_EQ(names(byName.getFolder(NoxPath("./<hidden>"))),
                  (std::list<std::string>{".profile"}));
    }
    Nox::getEnviron()->setPreference("NameCase", "true");
    {
        NoxNameView byName(&set);
        EXPECT_EQ(names(byName.getFolder(NoxPath("./R"))), (std::list<std::string>{"Readme.txt"}));
    }

    {
        NoxMDateView byDate(&set);
        EXPECT_EQ(byDate.getFolderForEntry(readme).toString(), "./2004/March/05");
        EXPECT_EQ(names(byDate.getFolder(NoxPath("./2004/March/05"))),
                  (std::list<std::string>{"Readme.txt"}));
    }

    {
        NoxPhysView byDir(&set);
        // Folders here carry the full directory path and not a "./" name. The two photo.JPG
        // therefore lie in different folders and neither is refused.
        EXPECT_EQ(byDir.getFolder(NoxPath(d))->getEntryCount(), 5u);
        EXPECT_EQ(names(byDir.getFolder(NoxPath(e))), (std::list<std::string>{"photo.JPG"}));
        EXPECT_EQ(byDir.getFolderForEntry(photo2).toString(), e);
    }

    for (int owner = 0; owner < 2; ++owner) {
        // Owned inside the loop, so the group view is destroyed before the owner view is built.
        std::unique_ptr<NoxPhysicalView> view;
        if (owner)
            view.reset(new NoxOwner(&set));
        else
            view.reset(new NoxGroup(&set));
        // No owner or group text: everything is filed into "<empty>", where
        // the second photo.JPG finds the name taken.
        EXPECT_EQ(topFolders(*view), (std::list<std::string>{"<empty>"}));
        // Six files less the refused second photo.JPG leave five.
        EXPECT_EQ(view->getFolder(NoxPath("./<empty>"))->getEntryCount(), 5u);
    }

    {
        NoxType byType(&set);
        EXPECT_EQ(topFolders(byType), (std::list<std::string>{"<empty>", "doc", "image"}));
        // An entry is filed in the folder of its sub-type and not in the one above as well, so
        // "image" itself stays empty.
        EXPECT_EQ(byType.getFolder(NoxPath("./image"))->getEntryCount(), 0u);
        EXPECT_EQ(names(byType.getFolder(NoxPath("./image/jpeg"))),
                  (std::list<std::string>{"photo.JPG"}));
        // A sub-type's name gives its folder inside the type's.
        EXPECT_EQ(byType.getFolder(byType.getFolderForEntry(photo)),
                  byType.getFolder(NoxPath("./image/jpeg")));
        // The rule answers with a null path when no type matches; it is the view that turns this
        // into "<empty>".
        EXPECT_TRUE(byType.getFolderForEntry(noext).isNull());
        EXPECT_EQ(names(byType.getFolder(NoxPath("./<empty>"))),
                  (std::list<std::string>{".profile", "noext"}));
    }
    // The views were destroyed at the end of their blocks and took their folders out of the index.
    // This comes before the set is cleared, so clearing cannot be what emptied it.
    EXPECT_EQ(views()->getIndex().size(), 0u);
    set.clear();
}

TEST_F(PhysicalViewTest, InitRegistersTheEightFactories) {
    mkdir("trace");
    const std::string pics = mkdir("pics");
    write("pics/a.jpg");
    write("pics/b.txt");
    write("conf/photos.lpm", "\"" + pics + "\" No\n");
    write("conf/pref.ini", "CurrentPathMap photos\nTraceLevel SILENT\n");
    write("conf/type.ini", "image \"$Ext = jpg\"\n");
    write("conf/app.ini", "");
    // The files above must exist first, since init reads them: pref.ini names the path map
    // "photos", which in turn names the directory to scan.
    Nox::init();
    NoxViewManager* vm = views();
    std::ostringstream dump;
    vm->dump(dump);
    std::string expected = "------------------ view man -----------------------\nfactory num: 8\n";
    int i = 0;
    for (const char* tag : {"Ext", "Group", "Location", "MTime", "Name", "Owner", "Size", "Type"})
        expected += std::to_string(++i) + ") factory<key>: \"" + tag + "\"\n";
    // Registering a factory builds no view, so the count is 0 until get asks for one.
    expected += "view num: 0\n" + std::string(52, '-') + "\n";
    EXPECT_EQ(dump.str(), expected);

    // A user or filter view cannot take a factory's tag.
    {
        ErrCapture err;
        EXPECT_EQ(vm->createView("Size", true, NoxViewKind(), Nox::getPhysicalDirs()), nullptr);
        EXPECT_TRUE(err.contains("The given view tag is reserved for the physical views: Size"));
    }
    const struct {
        const char* tag;
        const char* name;
    } kinds[] = {{"Size", "<NoxSizeView>"},     {"Name", "<NoxNameView>"},
                 {"Ext", "<NoxExtensionView>"}, {"MTime", "<NoxMDateView>"},
                 {"Location", "<NoxPhysView>"}, {"Owner", "<NoxOwner>"},
                 {"Group", "<NoxGroup>"},       {"Type", "<NoxType>"}};
    for (const auto& k : kinds) {
        // The first get builds the view through its factory, and the second one below must return
        // the same object.
        NoxView* view = vm->get(k.tag);
        ASSERT_NE(view, nullptr) << k.tag;
        EXPECT_EQ(view->getViewName(), k.name);
        EXPECT_EQ(view->getKind().getCode(), NoxViewKind::PHYSICAL);
        EXPECT_EQ(vm->get(k.tag), view);
        EXPECT_EQ(vm->getViewKind(k.tag).getCode(), NoxViewKind::PHYSICAL);
    }
    NoxView* ext = vm->get("Ext");
    EXPECT_EQ(topFolders(*ext), (std::list<std::string>{"jpg", "txt"}));
    EXPECT_EQ(names(vm->getFolder("Type", NoxPath("./image"))), (std::list<std::string>{"a.jpg"}));

    // A removed file takes its now empty folder away in the physical views.
    NoxPhysicalDirs* set = Nox::getPhysicalDirs();
    std::filesystem::remove(pics + "/b.txt");
    // The open view is told about the change: the same ext pointer shows the new folders without
    // another get.
    set->findDirectory(pics)->doUpdate(true, false);
    EXPECT_EQ(topFolders(*ext), (std::list<std::string>{"jpg"}));
    // A new file is filed at once.
    write("pics/c.PNG");
    set->findDirectory(pics)->doUpdate(true, false);
    EXPECT_EQ(topFolders(*ext), (std::list<std::string>{"jpg", "png"}));

    // The case preference drops the view; the next one is built anew.
    Nox::getEnviron()->setPreference("ExtCase", "true");
    // findView just looks, while get would build the view. The old ext pointer is invalid from the
    // preference change on and must be fetched again.
    EXPECT_EQ(vm->findView("Ext"), nullptr);
    ext = vm->get("Ext");
    ASSERT_NE(ext, nullptr);
    // Names compare by byte value, so upper-case "PNG" comes before "jpg".
    EXPECT_EQ(topFolders(*ext), (std::list<std::string>{"PNG", "jpg"}));

    // Init again starts from a new manager with the eight factories.
    Nox::init();
    std::list<std::string> tags;
    // Asks Nox for the manager again, because vm still points to the one before the second init.
    Nox::getViewManager()->getFactoryTags(tags);
    EXPECT_EQ(tags, (std::list<std::string>{"Ext", "Group", "Location", "MTime", "Name", "Owner",
                                            "Size", "Type"}));
}

}  // namespace
