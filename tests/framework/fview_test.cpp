/*
 * Checks filter views end to end: text files or direct calls define folders with criteria, scanned
 * files are filed into the folders that accept them, and the manager's index must agree with the
 * result. Tests write files to disk, scan them into a NoxPhysicalDirs set, then either let the
 * manager create a view from conf/views or fill a local NoxFilterView with update. Changing a
 * criterion or sorter moves nothing until the view is updated or an entry remapped. The index is
 * shared by the views of the manager, so a check of it must name every view that holds entries of
 * the set.
 */
#include "fwtest.h"
#include "viewnames.h"
#include "noxcore/framework/fview.h"
#include "noxcore/framework/pdirs.h"
#include "noxcore/framework/viewman.h"
#include "noxcore/framework/nox.h"
#include "noxcore/noxenv.h"

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// Gives each test a conf/views folder, where the manager looks for the .qy file of a view, and
// shuts the framework down after the test body. Objects local to a test are thus gone before the
// manager is.
class FilterViewTest : public FwTest {
protected:
    void SetUp() override {
        FwTest::SetUp();
        mkdir("conf/views");
    }
    void TearDown() override { Nox::shutdown(); }
    NoxViewManager* views() { return Nox::getViewManager(); }
};

// Every entry of the set has one index record per folder of the views that
// holds it, and none else.
void expectIndexFollowsTheTrees(const NoxPhysicalDirs& set, std::list<NoxViewFolder*> roots) {
    // Built by walking the folders, so it is independent of the index it is compared with.
    std::map<NoxXEntry*, std::vector<NoxViewFolder*>> held;
    std::list<NoxViewFolder*> folders;
    for (NoxViewFolder* root : roots) {
        std::list<NoxViewFolder*> tree;
        root->getFolders(tree, true, true);
        // The root is added by hand because the list from getFolders is taken to hold the folders
        // below it. Leaving it out would make entries held directly by the view look like surplus
        // records.
        tree.push_front(root);
        folders.splice(folders.end(), tree);
    }
    std::list<NoxXEntry*> entries;
    for (NoxViewFolder* f : folders) {
        // The list is reused for each folder, so this counts on getEntries replacing its content.
        // If entries were appended, those of one folder would also be credited to the folders
        // after it.
        f->getEntries(entries);
        for (NoxXEntry* e : entries)
            held[e].push_back(f);
    }
    // Walks the set and not the map, so that entries held by no folder are checked too.
    set.findEntries(entries, true, "", true);
    for (NoxXEntry* e : entries) {
        std::list<NoxViewFolder*> recorded;
        Nox::getViewManager()->getIndex().getFolders(e, recorded);
        std::vector<NoxViewFolder*> got(recorded.begin(), recorded.end());
        // For an entry no folder holds, operator[] makes an empty vector, and the index must then
        // have no record either.
        std::vector<NoxViewFolder*> want = held[e];
        // The order of records does not matter, so both sides are sorted. Duplicates are kept: an
        // entry recorded twice for one folder gives two pointers against one and fails.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << e->getName();
    }
}

std::string pathText(const NoxPath& p) {
    return p.toString();
}

// Folders a (pictures) with a/c (big pictures) below, and b (all but md).
const char* const kPicsView =
    "# F\n"
    "F / \"<undef>\" \"<none>\"\n"
    "F ./a \"$Ext [= jpg\" \"\"\n"
    "F ./a/c \"$Name like big*\" \"\"\n"
    "F ./b \"$Ext != md\" \"\"\n";

// Takes one view through its life: created from a file, filled, queried, saved and kept current by
// rescans. An entry goes as deep as it can within a branch, but separate branches each get it:
// big.jpg passes a and a/c and lands in a/c, and passes b as well. x.md fails both a and b and
// ends in <unmatched>.
TEST_F(FilterViewTest, EntriesGoIntoTheDeepestAcceptingFolders) {
    const std::string d = mkdir("d");
    const std::string e = mkdir("e");
    write("d/a.jpg");
    write("d/big.jpg");
    write("d/notes.txt");
    write("e/c.JPG");
    write("e/x.md");
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(d, false, false);
    set.addPhysicalDirectory(e, false, false);
    write("conf/views/pics.qy", kPicsView);

    // Set up before the view is created, so that messages from the first filling are caught as
    // well.
    ErrCapture err;
    NoxView* view = views()->createView("pics", true, NoxViewKind(), &set);
    ASSERT_NE(view, nullptr);
    // The kind passed in was a default one, yet the view comes out as a filter view, in line with
    // the "# F" that opens its file.
    EXPECT_EQ(view->getKind().getCode(), NoxViewKind::FILTER);
    EXPECT_FALSE(view->isModified());
    EXPECT_NE(logText().find("Created filterable view: pics"), std::string::npos);
    EXPECT_EQ(views()->get("pics"), view);

    // The file does not list <unmatched>; filling the view added it, ahead of the folders read
    // from the file.
    EXPECT_EQ(folderNames(*view), (std::list<std::string>{"<unmatched>", "a", "c", "b"}));
    // c.JPG is accepted by the criterion for jpg although the case differs. big.jpg is absent
    // because a/c took it.
    EXPECT_EQ(names(view->getFolder(NoxPath("./a"))), (std::list<std::string>{"a.jpg", "c.JPG"}));
    EXPECT_EQ(names(view->getFolder(NoxPath("./a/c"))), (std::list<std::string>{"big.jpg"}));
    EXPECT_EQ(names(view->getFolder(NoxPath("./b"))),
              (std::list<std::string>{"a.jpg", "big.jpg", "c.JPG", "notes.txt"}));
    EXPECT_EQ(names(view->getFolder(NoxPath("./<unmatched>"))), (std::list<std::string>{"x.md"}));
    // Counts what the view holds itself: the entries sit in its folders and not at the root.
    EXPECT_TRUE(view->getEntryCount() == 0);
    EXPECT_FALSE(err.contains("Am empty path")) << err.text();

    struct Case {
        std::string file;
        std::string first;
        std::list<std::string> all;
    };
    const Case cases[] = {
        {d + "/big.jpg", "./a/c", {"./a/c", "./b"}},
        {d + "/a.jpg", "./a", {"./a", "./b"}},
        {d + "/notes.txt", "./b", {"./b"}},
        {e + "/x.md", "./<unmatched>", {"./<unmatched>"}},
    };
    for (const Case& c : cases) {
        NoxXEntry* entry = entryAt(set, c.file);
        // Gives just the first of the paths that getFoldersForEntry lists, so for big.jpg it is
        // ./a/c and ./b is left out.
        EXPECT_EQ(pathText(view->getFolderForEntry(entry)), c.first) << c.file;
        // Starts with a path no folder has, so the comparison below fails unless
        // getFoldersForEntry empties the list first.
        std::list<NoxPath> paths{NoxPath("./stale")};
        EXPECT_TRUE(view->getFoldersForEntry(entry, paths));
        std::list<std::string> texts;
        for (const NoxPath& p : paths)
            texts.push_back(pathText(p));
        EXPECT_EQ(texts, c.all) << c.file;
    }
    expectIndexFollowsTheTrees(set, {view});

    // Saved: the folders with their criteria, no entries.
    view->save();
    const std::string text = readFile("conf/views/pics.qy");
    // With a start position of 0, rfind can match at the very beginning or not at all, which makes
    // this a test of how the text starts.
    EXPECT_EQ(text.rfind("# F\nF / \"", 0), 0u) << text;
    EXPECT_EQ(text.find("\nE "), std::string::npos) << text;
    EXPECT_NE(text.find("F ./a/c \"$Name like "), std::string::npos) << text;
    EXPECT_NE(text.find("F ./<unmatched> \"<undef>\" \"\"\n"), std::string::npos) << text;

    std::ostringstream dump;
    view->dump(dump);
    EXPECT_EQ(dump.str(), "name: \"pics\", kind: F, rt: true, mod: false\n");

    // A new file is filed by the scan's broadcast, a removed one leaves.
    write("d/big2.jpg");
    // The view is not called here. Rescanning the directory must be enough for it to file
    // big2.jpg.
    set.findDirectory(d)->doUpdate(true, false);
    EXPECT_EQ(names(view->getFolder(NoxPath("./a/c"))),
              (std::list<std::string>{"big.jpg", "big2.jpg"}));
    std::filesystem::remove(d + "/big.jpg");
    set.findDirectory(d)->doUpdate(true, false);
    EXPECT_EQ(names(view->getFolder(NoxPath("./a/c"))), (std::list<std::string>{"big2.jpg"}));
    EXPECT_EQ(names(view->getFolder(NoxPath("./b"))),
              (std::list<std::string>{"a.jpg", "big2.jpg", "c.JPG", "notes.txt"}));
    expectIndexFollowsTheTrees(set, {view});
    // The manager's index lasts until TearDown, longer than this local set, so the entries have to
    // leave it here. The size of 0 shows that clearing the set does that.
    set.clear();
    EXPECT_EQ(views()->getIndex().size(), 0u);
}

TEST_F(FilterViewTest, CriteriaFoldersAndTheirDefaults) {
    NoxFilterView view("v", nullptr);
    EXPECT_EQ(view.getCriterion(), "<undef>");
    EXPECT_EQ(view.getSorter(), "<none>");
    EXPECT_FALSE(view.isModified());
    view.setCriterion("$Ext = jpg");
    EXPECT_TRUE(view.isModified());
    // Compared with <undef> and not with the text given, since a filter may write its criterion in
    // a form of its own.
    EXPECT_NE(view.getCriterion(), "<undef>");

    ErrCapture err;
    EXPECT_EQ(view.createFolder(""), nullptr);
    EXPECT_TRUE(err.contains("The folder name is empty."));
    // Neither a nor b exists yet, so the call has to make both and returns the last one.
    NoxViewFolder* b = view.createFolderPath(NoxPath("./a/b"), 0);
    ASSERT_NE(b, nullptr);
    // Filter folders all the way down, without a criterion until given one.
    auto* folder = dynamic_cast<NoxFilterFolder*>(b);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->getCriterion(), "<undef>");
    EXPECT_EQ(folder->getSorter(), "");
    // Has no effect: the sorter belongs to the view, and a folder goes on reporting an empty one.
    folder->setSorter("<ext>");
    EXPECT_EQ(folder->getSorter(), "");
    EXPECT_EQ(folder->createFolder(""), nullptr);
    // createFolder just makes the folder and does not put it into the tree. Until addFolder is
    // called the caller owns it, hence the unique_ptr.
    std::unique_ptr<NoxViewFolder> made(folder->createFolder("x"));
    EXPECT_NE(dynamic_cast<NoxFilterFolder*>(made.get()), nullptr);

    const std::string d = mkdir("d");
    write("d/a.jpg");
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(d, false, false);
    NoxXEntry* jpg = entryAt(set, d + "/a.jpg");
    // No criterion: nothing accepted; an "<unmatched>" folder never attracts.
    EXPECT_TRUE(view.getFolderForEntry(jpg).toString() == "./<unmatched>");
    auto* unmatched = new NoxFilterFolder("<unmatched>");
    // Even a criterion that accepts everything must not make this folder a target, or the path
    // list below would hold two paths instead of one.
    unmatched->setCriterion("true");
    ASSERT_TRUE(view.addFolder(unmatched));
    // A plain folder added by hand gives no paths and takes none away.
    ASSERT_TRUE(view.addFolder(new NoxViewFolder("plain")));
    // a now accepts the file while a/b still has no criterion, so the search stops at ./a. Once b
    // gets a matching criterion below, the answer becomes ./a/b.
    view.getFolder(NoxPath("./a"))->setCriterion("true");
    std::list<NoxPath> paths;
    EXPECT_TRUE(view.getFoldersForEntry(jpg, paths));
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths.front().toString(), "./a");
    folder->setCriterion("$Name = a.jpg");
    EXPECT_EQ(view.getFolderForEntry(jpg).toString(), "./a/b");
    view.update(&set);
    EXPECT_EQ(names(view.getFolder(NoxPath("./a/b"))), (std::list<std::string>{"a.jpg"}));
    EXPECT_EQ(view.getFolder(NoxPath("./<unmatched>"))->getEntryCount(), 0u);
    // A null entry is reported as an error and otherwise ignored.
    view.mapEntry(nullptr);
    EXPECT_TRUE(err.contains("Null passed NoxEntry instance."));
    set.clear();
}

TEST_F(FilterViewTest, ViewFileReadsBackAsWritten) {
    // A view without a criterion stays without one across a save; one with a
    // criterion keeps it.
    for (const std::string& criterion :
         {std::string("<undef>"), std::string("$Ext = \\\"jpg\\\"")}) {
        // Inside the quoted field, the quotes around a value are written with a backslash before
        // them, and getCriterion returns the text in that same form.
        std::istringstream in("# F\nF / \"" + criterion +
                              "\" \"<ext>\"\nF ./a \"$Ext = \\\"png\\\"\" \"\"\n");
        NoxFilterView view("v", nullptr);
        view.read(in, nullptr);
        EXPECT_FALSE(view.isModified());
        EXPECT_EQ(view.getCriterion(), criterion);
        EXPECT_EQ(view.getSorter(), "<ext>");
        std::ostringstream out;
        view.write(out);
        // str() gives the whole text of the input stream even after it has been read, so this
        // compares the complete file, character by character.
        EXPECT_EQ(out.str(), in.str()) << criterion;
    }
}

TEST_F(FilterViewTest, CriteriaWithQuotesAndBackslashesReadBackAndMatchTheSame) {
    const std::string d = mkdir("d");
    // Names with quotes and backslashes need a file system that allows them, as those on Linux do.
    const std::string files[] = {"say \"hi\".png", "back\\slash.png", "ends\\",
                                 "a\\\"b",         "\"quoted\"",      "plain.png"};
    for (const std::string& f : files)
        write("d/" + f);
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(d, false, false);

    const struct {
        std::string criterion;
        std::list<std::string> matched;
    } cases[] = {
        {"$Name = \\\"say \"hi\".png\\\"", {"say \"hi\".png"}},
        {"$Name = \\\"back\\slash.png\\\"", {"back\\slash.png"}},
        {"$Name = \\\"ends\\\\\"", {"ends\\"}},
        {"$Name = \\\"a\\\"b\\\"", {"a\\\"b"}},
        {"$Name like \\\"\"*\\\" or $Name = \\\"plain.png\\\"", {"\"quoted\"", "plain.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.criterion);
        NoxFilterView view("v", nullptr);
        auto* folder = dynamic_cast<NoxFilterFolder*>(view.createFolder("a"));
        ASSERT_NE(folder, nullptr);
        folder->setCriterion(c.criterion);
        ASSERT_TRUE(view.addFolder(folder));
        // Taken in the folder's own form before saving, to be compared with what is read back.
        const std::string criterion = folder->getCriterion();
        view.update(&set);
        EXPECT_EQ(names(view.getFolder(NoxPath("./a"))), c.matched);

        std::ostringstream out;
        view.write(out);
        std::istringstream in(out.str());
        NoxFilterView back("v", nullptr);
        back.read(in, nullptr);
        ASSERT_NE(back.getFolder(NoxPath("./a")), nullptr) << out.str();
        EXPECT_EQ(back.getFolder(NoxPath("./a"))->getCriterion(), criterion) << out.str();
        // Equal text is not enough: the criterion read back must also pick the same files.
        back.update(&set);
        EXPECT_EQ(names(back.getFolder(NoxPath("./a"))), c.matched) << out.str();
        // The second save writes what the first wrote.
        std::ostringstream again;
        back.write(again);
        EXPECT_EQ(again.str(), out.str());
    }
    set.clear();
}

TEST_F(FilterViewTest, OlderViewFilesWithBackslashesBeforeQuotesReadAsBefore) {
    // Files written before criteria were escaped hold the text between plain
    // quotes; a value ending in a backslash puts two before its closing quote.
    const struct {
        std::string line;
        std::string criterion;
        std::string sorter;
    } cases[] = {
        {"F / \"$Name = \\\"ends\\\\\"\" \"<ext>\"", "$Name = \\\"ends\\\\\"", "<ext>"},
        {"F / \"$Name = \\\"a\\\\\" or $Ext = \\\"png\\\"\" \"<size>\"",
         "$Name = \\\"a\\\\\" or $Ext = \\\"png\\\"", "<size>"},
        {"F / \"$Ext = \\\"jpg\\\"\" \"<ext>\"", "$Ext = \\\"jpg\\\"", "<ext>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The criterion is used on the view's line and on a folder's line, so both are read with
        // the same awkward text.
        std::istringstream in("# F\n" + c.line + "\nF ./a \"" + c.criterion + "\" \"\"\n");
        NoxFilterView view("v", nullptr);
        view.read(in, nullptr);
        // The expected text goes through NoxFilter as well, because the view returns the filter's
        // own form and not the characters of the file.
        EXPECT_EQ(view.getCriterion(), NoxFilter(c.criterion).toString());
        EXPECT_EQ(view.getSorter(), c.sorter);
        ASSERT_NE(view.getFolder(NoxPath("./a")), nullptr);
        EXPECT_EQ(view.getFolder(NoxPath("./a"))->getCriterion(),
                  NoxFilter(c.criterion).toString());
        // Saved again, in today's form, it reads back the same.
        std::ostringstream out;
        view.write(out);
        std::istringstream again(out.str());
        NoxFilterView back("v", nullptr);
        back.read(again, nullptr);
        EXPECT_EQ(back.getCriterion(), view.getCriterion()) << out.str();
        EXPECT_EQ(back.getSorter(), c.sorter) << out.str();
        ASSERT_NE(back.getFolder(NoxPath("./a")), nullptr);
        EXPECT_EQ(back.getFolder(NoxPath("./a"))->getCriterion(), view.getCriterion());
    }
}

TEST_F(FilterViewTest, SortersAddAFolderPerExtensionOrSizeClass) {
    const std::string d = mkdir("d");
    // The sizes matter for the second sorter: 2000 bytes fall into "1 to 10Ko" and the empty
    // notes.txt into "<null>".
    write("d/photo.JPG", std::string(2000, 'x'));
    write("d/notes.txt", "");
    write("d/README");
    write("d/photo_raw");
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(d, false, false);
    NoxFilterView view("sorted", nullptr);
    view.createFolderPath(NoxPath("./shots"), 0)->setCriterion("$Name like photo*");
    // Making the folder and setting its criterion may mark the view as modified. Resetting that
    // here ties the later check to setSorter alone.
    view.markNotModified();

    ErrCapture err;
    view.setSorter("<ext>");
    EXPECT_EQ(view.getSorter(), "<ext>");
    EXPECT_TRUE(view.isModified());
    view.update(&set);
    // photo_raw has no extension either, but shots holds it, so it does not go to <empty> as
    // README does.
    EXPECT_EQ(names(view.getFolder(NoxPath("./shots"))),
              (std::list<std::string>{"photo.JPG", "photo_raw"}));
    EXPECT_EQ(names(view.getFolder(NoxPath("./jpg"))), (std::list<std::string>{"photo.JPG"}));
    EXPECT_EQ(names(view.getFolder(NoxPath("./txt"))), (std::list<std::string>{"notes.txt"}));
    // No extension and no folder: the sorter's empty path, then "<empty>".
    EXPECT_TRUE(err.contains("Am empty path has been returned."));
    EXPECT_EQ(names(view.getFolder(NoxPath("./<empty>"))), (std::list<std::string>{"README"}));
    // Null, as the folder was not made: with a sorter set, files without a matching folder go
    // where the sorter puts them.
    EXPECT_EQ(view.getFolder(NoxPath("./<unmatched>")), nullptr);
    // The sorter is not asked for the first folder.
    EXPECT_EQ(view.getFolderForEntry(entryAt(set, d + "/notes.txt")).toString(), "./<unmatched>");
    expectIndexFollowsTheTrees(set, {&view});

    Nox::getEnviron()->setPreference("ExtCase", "true");
    view.update(&set);
    EXPECT_EQ(names(view.getFolder(NoxPath("./JPG"))), (std::list<std::string>{"photo.JPG"}));
    // Filling again empties the folders of the earlier run but does not delete them, so jpg is
    // still found, with nothing in it.
    EXPECT_EQ(view.getFolder(NoxPath("./jpg"))->getEntryCount(), 0u);
    expectIndexFollowsTheTrees(set, {&view});

    view.setSorter("<size>");
    view.update(&set);
    EXPECT_EQ(names(view.getFolder(NoxPath("./1 to 10Ko"))), (std::list<std::string>{"photo.JPG"}));
    EXPECT_EQ(names(view.getFolder(NoxPath("./<null>"))), (std::list<std::string>{"notes.txt"}));
    EXPECT_EQ(names(view.getFolder(NoxPath("./0 to 1Ko"))),
              (std::list<std::string>{"README", "photo_raw"}));

    // Back to none: an error, no sorter, and the view stays modified.
    view.markNotModified();
    view.setSorter("<size>");
    EXPECT_FALSE(err.contains("Unknown sorter tag."));
    view.setSorter("<none>");
    EXPECT_TRUE(err.contains("Unknown sorter tag."));
    EXPECT_EQ(view.getSorter(), "<none>");
    EXPECT_TRUE(view.isModified());
    view.setSorter("<bogus>");
    EXPECT_EQ(view.getSorter(), "<none>");
    view.update(&set);
    EXPECT_EQ(view.getFolder(NoxPath("./<null>"))->getEntryCount(), 0u);
    // Without a sorter, the files that no criterion accepts go to <unmatched>. The two photos are
    // still taken by shots.
    EXPECT_EQ(names(view.getFolder(NoxPath("./<unmatched>"))),
              (std::list<std::string>{"README", "notes.txt"}));
    expectIndexFollowsTheTrees(set, {&view});
    set.clear();
}

// A refill of a filled view, after files and criteria changed, leaves one
// index record per entry and folder, and removing entries always ends.
TEST_F(FilterViewTest, UpdateAfterEntriesChangeKeepsOneRecordPerEntryAndFolder) {
    const std::string d = mkdir("d");
    const std::string e = mkdir("e");
    for (const char* f : {"d/a1.txt", "d/a2.txt", "d/b1.txt", "e/a1.txt"})
        write(f);
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(d, false, false);
    set.addPhysicalDirectory(e, false, false);
    write("conf/views/mv.qy",
          "# F\nF / \"<undef>\" \"<none>\"\n"
          "F ./a \"$Name like a*\" \"\"\nF ./all \"true\" \"\"\n");
    NoxView* view = views()->createView("mv", true, NoxViewKind(), &set);
    ASSERT_NE(view, nullptr);
    // Both pointers are used to the end of the test, so update has to refill the existing folders
    // and not replace them.
    NoxViewFolder* a = view->getFolder(NoxPath("./a"));
    NoxViewFolder* all = view->getFolder(NoxPath("./all"));
    ASSERT_TRUE(a && all);
    // e/a1.txt meets d/a1.txt in both folders and is refused there.
    EXPECT_EQ(names(a), (std::list<std::string>{"a1.txt", "a2.txt"}));
    EXPECT_EQ(a->findEntry("a1.txt"), entryAt(set, d + "/a1.txt"));
    expectIndexFollowsTheTrees(set, {view});

    // Filling again without any change must neither lose records nor add second ones.
    for (int i = 0; i < 3; ++i) {
        view->update(&set);
        expectIndexFollowsTheTrees(set, {view});
    }
    EXPECT_EQ(names(all), (std::list<std::string>{"a1.txt", "a2.txt", "b1.txt"}));

    // Files renamed and removed, then the criterion changed: entries leave a.
    std::filesystem::rename(d + "/a2.txt", d + "/z2.txt");
    std::filesystem::remove(d + "/a1.txt");
    set.findDirectory(d)->doUpdate(true, false);
    // Now e/a1.txt fits where d/a1.txt was, once the view is refilled.
    view->update(&set);
    // The scan alone does not bring e/a1.txt in, since that file did not change. It was refused
    // while d/a1.txt held the name, and gets its place when the view is filled again.
    EXPECT_EQ(a->findEntry("a1.txt"), entryAt(set, e + "/a1.txt"));
    expectIndexFollowsTheTrees(set, {view});
    a->setCriterion("$Name like z*");
    view->update(&set);
    EXPECT_EQ(names(a), (std::list<std::string>{"z2.txt"}));
    // a1.txt is now the one from e, and z2.txt is the renamed a2.txt.
    EXPECT_EQ(names(all), (std::list<std::string>{"a1.txt", "b1.txt", "z2.txt"}));
    expectIndexFollowsTheTrees(set, {view});

    // Another view over the same entries keeps its own records apart.
    write("conf/views/other.qy", "# F\nF / \"<undef>\" \"<none>\"\nF ./t \"$Ext = txt\" \"\"\n");
    NoxView* other = views()->createView("other", true, NoxViewKind(), &set);
    ASSERT_NE(other, nullptr);
    view->update(&set);
    other->update(&set);
    // Both views must be passed: the index has records for each, and those of a view left out
    // would count as surplus.
    expectIndexFollowsTheTrees(set, {view, other});

    // Taking every entry out of all views ends and leaves no record.
    std::list<NoxXEntry*> entries;
    set.findEntries(entries, true, "", true);
    for (NoxXEntry* entry : entries)
        views()->removeFromAllView(entry, true);
    // The set still holds its entries at this point, so the index is empty because of the removals
    // and not because the entries are gone.
    EXPECT_EQ(views()->getIndex().size(), 0u);
    EXPECT_EQ(a->getEntryCount() + all->getEntryCount(), 0u);
    // Fills the folders again, so that clearing the set has records to remove.
    view->update(&set);
    set.clear();
    EXPECT_EQ(views()->getIndex().size(), 0u);
}

TEST_F(FilterViewTest, RemapMovesAnEntryToItsNewFolders) {
    const std::string d = mkdir("d");
    write("d/a.txt");
    write("d/b.txt");
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(d, false, false);
    write("conf/views/r.qy",
          "# F\nF / \"<undef>\" \"<none>\"\n"
          "F ./x \"$Name = a.txt\" \"\"\nF ./y \"$Name = b.txt\" \"\"\n");
    NoxView* view = views()->createView("r", true, NoxViewKind(NoxViewKind::FILTER), &set);
    ASSERT_NE(view, nullptr);
    NoxXEntry* a = entryAt(set, d + "/a.txt");
    EXPECT_EQ(names(view->getFolder(NoxPath("./x"))), (std::list<std::string>{"a.txt"}));
    // Changing the criteria moves nothing yet. Remapping a.txt then takes it out of x, which
    // accepts nothing now, and puts it into y beside b.txt, which was there from the start.
    view->getFolder(NoxPath("./x"))->setCriterion("false");
    view->getFolder(NoxPath("./y"))->setCriterion("true");
    view->remapEntry(a);
    EXPECT_EQ(view->getFolder(NoxPath("./x"))->getEntryCount(), 0u);
    EXPECT_EQ(names(view->getFolder(NoxPath("./y"))), (std::list<std::string>{"a.txt", "b.txt"}));
    EXPECT_NE(logText().find("ok. Remapped entry: a.txt into: r\n"), std::string::npos);
    expectIndexFollowsTheTrees(set, {view});

    // A changed file is remapped through the broadcast.
    setTimes(d + "/b.txt", 1000000);
    set.findDirectory(d)->doUpdate(true, false);
    EXPECT_NE(logText().find("ok. Remapped entry: b.txt into: r\n"), std::string::npos);
    expectIndexFollowsTheTrees(set, {view});
    set.clear();
}

}  // namespace
