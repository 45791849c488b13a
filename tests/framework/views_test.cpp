/*
 * Exercises view folders, user view files and the view manager on real files. A test writes files,
 * lets a NoxPhysicalDirs set turn them into entries, and puts these into folders directly, through
 * a view file or through a scan that the manager passes on to its views. What it checks is mostly
 * the agreement of two sides: the entries a folder holds, and the index of the manager, which
 * records for an entry the folders it is in. The index belongs to the manager, so folders made on
 * the stack leave records there too, and these have to go with the folder. The view file tests
 * compare exact text, because reading and writing must undo each other.
 */
#include "fwtest.h"
#include "support/inchild.h"
#include "viewnames.h"
#include "noxcore/framework/pdirs.h"
#include "noxcore/framework/uview.h"
#include "noxcore/framework/vfolder.h"
#include "noxcore/framework/viewman.h"
#include "noxcore/framework/nox.h"
#include "noxcore/noxenv.h"

#include <sstream>

namespace {

// View files live in conf/views under the name of the tag with the ending .qy, so the directory
// has to exist before a test writes or saves one.
class ViewsTest : public FwTest {
protected:
    void SetUp() override {
        FwTest::SetUp();
        mkdir("conf/views");
    }
    // The manager is global: shutting it down drops the views, factories and index records a test
    // left, so that the next test can count records from zero.
    void TearDown() override { Nox::shutdown(); }
    NoxViewManager* views() { return Nox::getViewManager(); }
    // Asks the index and not the folders, so a test can hold the record of an entry against what
    // the folder itself reports. The two may differ, for example after clearEntries.
    std::list<NoxViewFolder*> foldersOf(NoxXEntry* entry) {
        std::list<NoxViewFolder*> folders;
        views()->getIndex().getFolders(entry, folders);
        return folders;
    }
};

using ViewFolderTest = ViewsTest;
using UserViewFileTest = ViewsTest;
using ViewManagerTest = ViewsTest;

// A physical view that files each entry by its extension, as the physical
// views of the framework do, and counts the broadcasts.
class ExtensionLikeView : public NoxView {
public:
    ExtensionLikeView() : NoxView("<Rec>") {}
    NoxViewKind getKind() const override { return NoxViewKind(NoxViewKind::PHYSICAL); }
    // Entries without an extension go to the folder <empty>, because an empty path would be
    // refused by createFolderPath. An existing folder is returned again, so a.jpg and b.jpg share
    // the folder jpg.
    void mapEntry(NoxXEntry* entry) override {
        ++mapped;
        const std::string ext = entry->getExtension();
        NoxViewFolder* folder = createFolderPath(NoxPath(ext.empty() ? "<empty>" : ext), 0);
        if (folder) folder->addEntry(entry);
    }
    // The entry is taken out before it is mapped, or its folder would refuse it as a name already
    // in use. As mapEntry does the second half, a remap raises both counters.
    void remapEntry(NoxXEntry* entry) override {
        ++remapped;
        removeEntry(entry, true);
        mapEntry(entry);
    }
    // Without a set the list stays empty and so does the view, which lets a factory create one
    // from a null set.
    void update(NoxPhysicalDirs* set) override {
        std::list<NoxXEntry*> entries;
        if (set) set->findEntries(entries, true, "", true);
        for (NoxXEntry* e : entries)
            mapEntry(e);
    }
    int mapped = 0;
    int remapped = 0;
};

class ExtensionLikeFactory : public NoxViewFactory {
public:
    // The view is filled before it is handed out, so mapped starts at the number of entries in the
    // set and not at 0.
    NoxView* create(NoxPhysicalDirs* set) override {
        auto* view = new ExtensionLikeView;
        view->update(set);
        return view;
    }
};

// A user view that keeps a criterion and a sorter, as a filter view does.
class CriterionView : public NoxUserView {
public:
    using NoxUserView::NoxUserView;
    std::string getCriterion() const override { return m_criterion; }
    // Marks the view as modified, as a change by the user would. Reading a file also comes through
    // here, so the reader has to clear the flag afterwards; setSorter leaves the flag alone.
    void setCriterion(const std::string& c) override {
        m_criterion = c;
        markModified();
    }
    std::string getSorter() const override { return m_sorter; }
    void setSorter(const std::string& s) override { m_sorter = s; }

private:
    // Differs from the "true" of a plain view, so a criterion that was not taken from the file
    // would show.
    std::string m_criterion = "<undef>";
    std::string m_sorter = "<none>";
};

// ------------------------------------------------------------ folders

TEST_F(ViewFolderTest, EntriesAreKeptByNameAndTheIndexFollowsThem) {
    // Two directories with a file a.jpg each give two different entries of one name, which is the
    // case a folder keyed by name has to tell apart.
    const std::string d1 = mkdir("one");
    const std::string d2 = mkdir("two");
    write("one/a.jpg");
    write("one/c.txt");
    write("one/b.png");
    write("two/a.jpg");
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(d1, false, false);
    set.addPhysicalDirectory(d2, false, false);
    NoxXEntry* a1 = entryAt(set, d1 + "/a.jpg");
    NoxXEntry* a2 = entryAt(set, d2 + "/a.jpg");
    NoxXEntry* b = entryAt(set, d1 + "/b.png");
    NoxXEntry* c = entryAt(set, d1 + "/c.txt");
    {
        NoxViewFolder folder("f");
        folder.addEntry(c);
        folder.addEntry(a1);
        folder.addEntry(b);
        ErrCapture err;
        // The name is the key within a folder: a1 came first and stays, a2 is refused and gets no
        // record in the index.
        folder.addEntry(a2);
        EXPECT_TRUE(err.contains("Already got an entry with name: a.jpg,folder=f"));
        folder.addEntry(nullptr);
        EXPECT_TRUE(err.contains("Null passed NoxEntry instance."));
        // Added as c, a, b and listed as a, b, c: the order is that of the names, not of the
        // calls.
        EXPECT_EQ(names(folder), (std::list<std::string>{"a.jpg", "b.png", "c.txt"}));
        EXPECT_EQ(folder.findEntry("a.jpg"), a1);
        EXPECT_EQ(foldersOf(a1), (std::list<NoxViewFolder*>{&folder}));
        EXPECT_TRUE(foldersOf(a2).empty());

        // The entry of the same name from the other directory is not the
        // stored one: the stored one stays, and so does its record.
        folder.removeEntry(a2, false);
        EXPECT_EQ(folder.findEntry("a.jpg"), a1);
        EXPECT_EQ(foldersOf(a1), (std::list<NoxViewFolder*>{&folder}));
        folder.removeEntry(a1, false);
        EXPECT_EQ(folder.findEntry("a.jpg"), nullptr);
        EXPECT_TRUE(foldersOf(a1).empty());
        // Now the other one fits.
        folder.addEntry(a2);
        EXPECT_EQ(foldersOf(a2), (std::list<NoxViewFolder*>{&folder}));
        folder.removeEntry(nullptr, false);
        EXPECT_TRUE(err.contains("The entry is null."));
    }
    // Destroying the folder took its records.
    EXPECT_TRUE(foldersOf(a2).empty());
    EXPECT_TRUE(foldersOf(b).empty());
    EXPECT_EQ(views()->getIndex().size(), 0u);
    set.clear();
}

TEST_F(ViewFolderTest, PathsAreResolvedCreatedAndPruned) {
    NoxViewFolder root("");
    ErrCapture err;
    // An empty path is refused here, while getFolder below takes it, like ".", as the folder
    // itself.
    EXPECT_EQ(root.createFolderPath(NoxPath(), 0), nullptr);
    EXPECT_TRUE(err.contains("The given sub-folder path is empty."));
    // Missing folders on the way are created and the last one is returned. The leading "." stands
    // for root, so only a becomes a direct child and the folder count of root is 1.
    NoxViewFolder* b = root.createFolderPath(NoxPath("./a/b"), 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getName(), "b");
    EXPECT_EQ(root.createFolderPath(NoxPath("./a/b"), 0), b);
    EXPECT_EQ(root.getFolderCount(), 1u);
    EXPECT_EQ(root.getFolder(NoxPath(".")), &root);
    EXPECT_EQ(root.getFolder(NoxPath()), &root);
    EXPECT_EQ(root.getFolder(NoxPath("./a/b")), b);
    EXPECT_EQ(root.getFolder(NoxPath("./a/x")), nullptr);
    EXPECT_EQ(root.getFolder(NoxPath("./x/b")), nullptr);
    NoxViewFolder* c = root.createFolderPath(NoxPath("./a/b/c"), 0);
    root.createFolderPath(NoxPath("./a/a2"), 0);
    root.createFolderPath(NoxPath("./0"), 0);
    // Depth first, each folder before its descendants, in name order.
    EXPECT_EQ(folderNames(root), (std::list<std::string>{"0", "a", "a2", "b", "c"}));
    std::list<NoxViewFolder*> direct;
    root.getFolders(direct, false, true);
    EXPECT_EQ(direct.size(), 2u);
    EXPECT_EQ(root.createFolder(""), nullptr);
    EXPECT_TRUE(err.contains("The folder name is empty."));

    EXPECT_FALSE(root.addFolder(nullptr));
    EXPECT_TRUE(err.contains("The given folder instance is null."));
    // This folder and the next live on the stack, so a refused addFolder must not take ownership:
    // root would otherwise delete them. An accepted folder does belong to its parent.
    NoxViewFolder unnamed("");
    EXPECT_FALSE(root.addFolder(&unnamed));
    EXPECT_TRUE(err.contains("The given folder name is empty."));
    NoxViewFolder again("a");
    EXPECT_FALSE(root.addFolder(&again));
    EXPECT_TRUE(err.contains("The sub-folder name a is already in use."));
    EXPECT_FALSE(root.removeFolder("", false));
    EXPECT_FALSE(root.removeFolder("nope", false));
    EXPECT_TRUE(err.contains("Not in: nope,folder="));

    // a holds a2 and b/c; with an entry in a, pruning takes c, then b, then a2.
    const std::string d = mkdir("d");
    write("d/e.txt");
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(d, false, false);
    NoxXEntry* e = entryAt(set, d + "/e.txt");
    NoxViewFolder* a = root.getFolder(NoxPath("./a"));
    a->addEntry(e);
    // With false a folder that still holds something is kept and the call fails; with true,
    // further down, it goes with its content and the records of its entries.
    EXPECT_FALSE(root.removeFolder("a", false));
    EXPECT_TRUE(err.contains("Child folder is not empty."));
    ASSERT_NE(c, nullptr);
    root.removeEmptyFolders();
    EXPECT_EQ(folderNames(root), (std::list<std::string>{"a"}));
    EXPECT_EQ(foldersOf(e), (std::list<NoxViewFolder*>{a}));
    EXPECT_TRUE(root.removeFolder("a", true));
    EXPECT_TRUE(foldersOf(e).empty());
    EXPECT_TRUE(root.isEmpty());
    set.clear();
}

TEST_F(ViewFolderTest, PruningTakesEveryEmptyFolderWhereverItCameFrom) {
    const std::string d = mkdir("d");
    write("d/e.txt");
    write("d/f.txt");
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(d, false, false);
    NoxXEntry* e = entryAt(set, d + "/e.txt");
    NoxXEntry* f = entryAt(set, d + "/f.txt");
    NoxViewFolder root("");
    // Emptied by a direct removal, made empty, and a tree made apart from
    // the root with an empty leaf beside a filled one.
    root.createFolderPath(NoxPath("./gone"), 0)->addEntry(e);
    root.getFolder(NoxPath("./gone"))->removeEntry(e, false);
    root.createFolderPath(NoxPath("./made/deep"), 0);
    root.createFolderPath(NoxPath("./kept/empty"), 0);
    root.getFolder(NoxPath("./kept"))->addEntry(f);
    // Built with its sub-folders before root knows it, then handed over. Pruning must find its
    // empty branch although root did not create it.
    auto* apart = new NoxViewFolder("apart");
    apart->createFolderPath(NoxPath("./full"), 0)->addEntry(e);
    apart->createFolderPath(NoxPath("./hollow/leaf"), 0);
    ASSERT_TRUE(root.addFolder(apart));
    root.removeEmptyFolders();
    // Of apart only full remains: leaf goes first, which empties hollow, which then goes too. The
    // folder kept holds f and loses only its empty child.
    EXPECT_EQ(folderNames(root), (std::list<std::string>{"apart", "full", "kept"}));
    // Nothing left to prune: the same tree.
    root.removeEmptyFolders();
    EXPECT_EQ(folderNames(root), (std::list<std::string>{"apart", "full", "kept"}));
    // Forgotten entries leave their folders empty too; their records go
    // with the folders.
    root.clearEntries();
    root.removeEmptyFolders();
    EXPECT_TRUE(root.isEmpty());
    EXPECT_EQ(views()->getIndex().size(), 0u);
    // A cleared folder is pruned from its parent.
    root.createFolderPath(NoxPath("./x/y"), 0)->addEntry(e);
    // Clearing x destroys y below it, and with y the record of e.
    root.getFolder(NoxPath("./x"))->clear();
    EXPECT_TRUE(foldersOf(e).empty());
    root.removeEmptyFolders();
    EXPECT_TRUE(root.isEmpty());
    set.clear();
}

TEST_F(ViewFolderTest, ClearEntriesKeepsTheIndexButNeverLeavesItPointingAtAGoneFolder) {
    const std::string d = mkdir("d");
    write("d/a.txt");
    write("d/b.txt");
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(d, false, false);
    NoxXEntry* a = entryAt(set, d + "/a.txt");
    NoxXEntry* b = entryAt(set, d + "/b.txt");
    // On the heap, so that the test chooses the moment of destruction and can look at the index
    // right after it.
    auto* root = new NoxViewFolder("");
    NoxViewFolder* x = root->createFolderPath(NoxPath("./x"), 0);
    NoxViewFolder* y = root->createFolderPath(NoxPath("./y"), 0);
    x->addEntry(a);
    y->addEntry(b);
    root->clearEntries();
    EXPECT_EQ(x->getEntryCount(), 0u);
    EXPECT_EQ(root->getFolderCount(), 2u);
    // The folder holds nothing now, yet the record of a still names x. Between clearEntries and a
    // refill the index says more than the folders do.
    EXPECT_EQ(foldersOf(a), (std::list<NoxViewFolder*>{x}));
    // A refill takes a again into x without a second record, and b elsewhere.
    x->addEntry(a);
    x->addEntry(b);
    EXPECT_EQ(foldersOf(a), (std::list<NoxViewFolder*>{x}));
    // The record of y is a leftover of the time before clearEntries; the one of x is new.
    // Destroying y has to drop its record although it no longer holds b.
    EXPECT_EQ(foldersOf(b), (std::list<NoxViewFolder*>{y, x}));
    // Destroying the tree drops the records of forgotten entries too.
    delete root;
    EXPECT_EQ(views()->getIndex().size(), 0u);
    // So the removal of the entries finds no gone folder.
    ErrCapture err;
    // With the records gone there is no folder left to visit, so the manager only reports that the
    // entry is not in. A leftover record would have led it to freed memory.
    views()->removeFromAllView(a, true);
    EXPECT_TRUE(err.contains("Not in."));
    set.clear();
}

TEST_F(ViewFolderTest, RemovingFromAllFoldersEndsWhateverTheFolderHolds) {
    const std::string d1 = mkdir("one");
    const std::string d2 = mkdir("two");
    write("one/a.jpg");
    write("two/a.jpg");
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(d1, false, false);
    set.addPhysicalDirectory(d2, false, false);
    NoxXEntry* a1 = entryAt(set, d1 + "/a.jpg");
    NoxXEntry* a2 = entryAt(set, d2 + "/a.jpg");
    NoxViewFolder f("f");
    NoxViewFolder g("g");
    f.addEntry(a1);
    g.addEntry(a2);
    // A record of a folder that holds another entry under the name, and one
    // of a folder that holds nothing of that name.
    views()->addToFolder(a2, &f);
    views()->addToFolder(a2, &f);
    NoxViewFolder h("h");
    views()->addToFolder(a2, &h);
    // Taking a2 out of f or h removes nothing there, so a loop that waits for the folder to drop
    // the record would not end. The records have to go anyway.
    views()->removeFromAllView(a2, false);
    EXPECT_TRUE(foldersOf(a2).empty());
    EXPECT_EQ(g.getEntryCount(), 0u);
    EXPECT_EQ(f.findEntry("a.jpg"), a1);
    EXPECT_EQ(foldersOf(a1), (std::list<NoxViewFolder*>{&f}));
    // Clearing the set removes its entries from the folders they are in, here a1 from f, and so
    // empties the index.
    set.clear();
    EXPECT_EQ(f.getEntryCount(), 0u);
    EXPECT_EQ(views()->getIndex().size(), 0u);
}

// ------------------------------------------------------------ views

TEST(ViewKindTest, CodesLettersAndTags) {
    struct Case {
        NoxViewKind kind;
        std::string text;
        bool defined, user, physical;
    };
    // Codes 1 to 3 stand for the letters P, U and F; values on either side of that range are
    // undefined. A text must be exactly one of the capital letters, so "p" and "UF" are undefined
    // too.
    const Case cases[] = {
        {NoxViewKind(), "<unknown>", false, false, false},
        {NoxViewKind(1), "P", true, false, true},
        {NoxViewKind(2), "U", true, true, false},
        {NoxViewKind(3), "F", true, true, false},
        {NoxViewKind(4), "<unknown>", false, false, false},
        {NoxViewKind(-1), "<unknown>", false, false, false},
        {NoxViewKind(std::string("P")), "P", true, false, true},
        {NoxViewKind(std::string("U")), "U", true, true, false},
        {NoxViewKind(std::string("F")), "F", true, true, false},
        {NoxViewKind(std::string("p")), "<unknown>", false, false, false},
        {NoxViewKind(std::string("UF")), "<unknown>", false, false, false},
    };
    for (const Case& c : cases) {
        std::ostringstream os;
        os << c.kind;
        EXPECT_EQ(os.str(), c.text);
        EXPECT_EQ(c.kind.isDefined(), c.defined) << c.text;
        EXPECT_EQ(c.kind.isUserDefined(), c.user) << c.text;
        EXPECT_EQ(c.kind.isPhysical(), c.physical) << c.text;
    }
    // Reading skips the blanks in front and takes the first letter: F, which is code 3.
    std::istringstream in("  F U");
    NoxViewKind k;
    in >> k;
    EXPECT_EQ(k.getCode(), 3);

    const std::string thirty(30, 'a');
    // Thirty characters are the longest tag accepted; one more, as in the list of refused tags, is
    // too many.
    for (const std::string& tag : {std::string("photos"), thirty, std::string("a1_b-2")})
        EXPECT_TRUE(isValidViewTag(tag)) << tag;
    // The tag becomes part of a file name, so separators, dots and wildcards are refused along
    // with blanks; ".." would otherwise lead out of the views directory.
    for (const std::string& tag :
         {std::string(), thirty + "b", std::string("a b"), std::string("a.b"), std::string("a/b"),
          std::string("a\\b"), std::string(".."), std::string("a*"), std::string("a\tb")})
        EXPECT_FALSE(isValidViewTag(tag)) << tag;
}

TEST_F(ViewsTest, DumpLineOfAView) {
    NoxUserView view("photos");
    view.markModified();
    std::ostringstream os;
    view.dump(os);
    EXPECT_EQ(os.str(), "name: \"photos\", kind: U, rt: true, mod: true\n");
    NoxView plain("x");
    std::ostringstream os2;
    plain.dump(os2);
    EXPECT_EQ(os2.str(), "name: \"x\", kind: <unknown>, rt: true, mod: false\n");
    EXPECT_TRUE(plain.isView());
    // The tag given to the constructor shows in the dump, but as a folder the view has an empty
    // name: it is the root of its own tree.
    EXPECT_EQ(plain.getName(), "");
    EXPECT_EQ(plain.getCriterion(), "true");
    EXPECT_EQ(plain.getSorter(), "<none>");
    // Starts with one path to show that the list is emptied even when no folder is found.
    std::list<NoxPath> paths{NoxPath("./a")};
    EXPECT_FALSE(plain.getFoldersForEntry(nullptr, paths));
    EXPECT_TRUE(paths.empty());
    EXPECT_TRUE(plain.getFolderForEntry(nullptr).isNull());
    ErrCapture err;
    // An empty name is reported, but the object is still constructed.
    NoxUserView unnamed("");
    EXPECT_TRUE(err.contains("NoxUserView: Given view name is empty."));
}

// ------------------------------------------------------------ view files

TEST_F(UserViewFileTest, SavedAndReadBackTheSame) {
    const std::string d = mkdir("pics");
    write("pics/one.jpg");
    write("pics/two.jpg");
    write("pics/with blank.png");
    write("pics/say \"hi\".png");
    // A name that ends in a backslash is the hard case of quoting: written as it is, the backslash
    // would escape the closing quote.
    write("pics/end\\");
    auto* set = new NoxPhysicalDirs;
    set->addPhysicalDirectory(d, false, false);
    {
        NoxUserView view("photos");
        NoxViewFolder* b = view.createFolderPath(NoxPath("./a/b"), 0);
        b->addEntry(entryAt(*set, d + "/two.jpg"));
        b->addEntry(entryAt(*set, d + "/one.jpg"));
        view.save();
        EXPECT_FALSE(view.isModified());
        // The header carries the letter of the kind. Each folder line follows that of its parent,
        // since the reader needs the parent first, and entries come in name order: one.jpg before
        // two.jpg although it was added later.
        EXPECT_EQ(readFile("conf/views/photos.qy"),
                  "# U\n"
                  "F / \"true\" \"<none>\"\n"
                  "F ./a \"true\" \"<none>\"\n"
                  "F ./a/b \"true\" \"<none>\"\n"
                  "E ./a/b \"" +
                      d +
                      "/one.jpg\"\n"
                      "E ./a/b \"" +
                      d + "/two.jpg\"\n");
        // Names with blanks, quotes and backslashes.
        for (const char* name : {"0 to 1Ko", "say \"hi\"", "x\\\" y", "tab\there", "ends\\ "})
            view.createFolderPath(NoxPath(std::string("./a/") + name), 0)
                ->addEntry(entryAt(*set, d + "/with blank.png"));
        NoxViewFolder* q = view.createFolderPath(NoxPath("./quote\"d/in ner"), 0);
        q->addEntry(entryAt(*set, d + "/say \"hi\".png"));
        q->addEntry(entryAt(*set, d + "/end\\"));
        view.addEntry(entryAt(*set, d + "/one.jpg"));
        view.save();
    }
    const std::string saved = readFile("conf/views/photos.qy");
    // A path is quoted because of its blank. The quote inside quote"d alone does not call for
    // quoting, as the next check shows.
    EXPECT_NE(saved.find("F \"./a/0 to 1Ko\" \"true\" \"<none>\"\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("F ./quote\"d \"true\""), std::string::npos) << saved;

    ErrCapture err;
    // With an undefined kind the manager takes it from the header of the file, here "# U".
    NoxView* read = views()->createView("photos", true, NoxViewKind(), set);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getKind().getCode(), NoxViewKind::USER);
    EXPECT_FALSE(read->isModified());
    EXPECT_FALSE(err.contains("Invalid entry kind")) << err.text();
    EXPECT_FALSE(err.contains("Bad entry")) << err.text();
    // Depth first in the byte order of the names: the folders below a come before quote"d, and "0
    // to 1Ko" comes before b.
    EXPECT_EQ(folderNames(*read),
              (std::list<std::string>{"a", "0 to 1Ko", "b", "ends\\ ", "say \"hi\"", "tab\there",
                                      "x\\\" y", "quote\"d", "in ner"}));
    EXPECT_EQ(names(*read->getFolder(NoxPath("./a/b"))),
              (std::list<std::string>{"one.jpg", "two.jpg"}));
    EXPECT_EQ(names(*read->getFolder(NoxPath("./quote\"d/in ner"))),
              (std::list<std::string>{"end\\", "say \"hi\".png"}));
    EXPECT_EQ(names(*read->getFolder(NoxPath("./a/say \"hi\""))),
              (std::list<std::string>{"with blank.png"}));
    EXPECT_EQ(names(*read), (std::list<std::string>{"one.jpg"}));
    // Written again, byte for byte the same.
    static_cast<NoxUserView*>(read)->updateFile();
    // Equal bytes after one reading and one writing show that no quote or backslash is gained or
    // lost on the way.
    EXPECT_EQ(readFile("conf/views/photos.qy"), saved);
    // The entries leave the view when their directory goes.
    set->clear();
    EXPECT_EQ(read->getFolder(NoxPath("./a/b"))->getEntryCount(), 0u);
    EXPECT_EQ(views()->getIndex().size(), 0u);
    delete set;
}

TEST_F(UserViewFileTest, OldFilesStillRead) {
    const std::string d = mkdir("pics");
    write("pics/a.jpg");
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(d, false, false);
    // Written by the earlier writer: paths unquoted, CR-LF line ends, no
    // line end at the end.
    write("conf/views/old.qy",
          "# U\r\nF / \"true\" \"<none>\"\r\nF ./x \"true\" \"<none>\"\r\n"
          "F ./y \"true\" \"<none>\"\r\nE ./x \"" +
              d + "/a.jpg\"");
    NoxUserView view("old");
    ErrCapture err;
    view.readFromFile(&set);
    // A carriage return taken as part of a value, or a last record cut short, would bring one of
    // these messages or lose a.jpg from ./x.
    for (const char* bad : {"Invalid entry kind", "Bad entry", "Missing ending quote"})
        EXPECT_FALSE(err.contains(bad)) << err.text();
    EXPECT_EQ(folderNames(view), (std::list<std::string>{"x", "y"}));
    EXPECT_EQ(names(*view.getFolder(NoxPath("./x"))), (std::list<std::string>{"a.jpg"}));
    EXPECT_FALSE(view.isModified());
    set.clear();
}

TEST_F(UserViewFileTest, BadRecordsAreReportedAndSkipped) {
    const std::string d = mkdir("pics");
    write("pics/a.jpg");
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(d, false, false);
    write("conf/views/bad.qy",
          "# U\n"
          "F / \"true\" \"<none>\"\n"
          "F ./a/b \"true\" \"<none>\"\n"
          "F ./a \"true\" \"<none>\"\n"
          "X ./a \"true\"\n"
          "\n"
          "E ./nowhere \"" +
              d +
              "/a.jpg\"\n"
              "E ./a \"" +
              d +
              "/gone.jpg\"\n"
              "E ./a \"" +
              d +
              "/a.jpg\n"
              "E ./a \"" +
              d +
              "/a.jpg\"\n"
              "F ./a \"true\" \"<none>\"\n");
    NoxUserView view("bad");
    ErrCapture err;
    view.readFromFile(&set);
    EXPECT_TRUE(err.contains("Invalid entry kind: F for entry: ./a/b at line 2.")) << err.text();
    EXPECT_TRUE(err.contains("Invalid entry kind: X for entry: ./a at line 4."));
    EXPECT_TRUE(err.contains("Invalid entry kind: E for entry: ./nowhere at line 5."));
    EXPECT_TRUE(err.contains("Bad entry: ./a"));
    // The value without its closing quote ends with its line. The next record is read as usual and
    // is the one that brings a.jpg in.
    EXPECT_TRUE(err.contains("Missing ending quote in line: "));
    // A repeated folder line is refused and the folder keeps what it has, so a.jpg is still there
    // below.
    EXPECT_TRUE(err.contains("The sub-folder name a is already in use."));
    EXPECT_EQ(folderNames(view), (std::list<std::string>{"a"}));
    EXPECT_EQ(names(*view.getFolder(NoxPath("./a"))), (std::list<std::string>{"a.jpg"}));
    EXPECT_FALSE(view.isModified());

    // No file: empty and modified; an empty file: empty and not modified.
    NoxUserView none("none");
    none.readFromFile(&set);
    EXPECT_TRUE(err.contains("Cannot open file: ./conf/views/none.qy"));
    EXPECT_TRUE(none.isModified());
    write("conf/views/empty.qy", "");
    NoxUserView empty("empty");
    empty.readFromFile(&set);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isModified());
    // Without a directory set the entries cannot be found.
    NoxUserView noSet("bad");
    // The same file as above: its folders are built, but a path can be turned into an entry only
    // through a set.
    noSet.readFromFile(nullptr);
    EXPECT_EQ(noSet.getFolder(NoxPath("./a"))->getEntryCount(), 0u);
    set.clear();
}

// Entry records of one folder after another, of files of several
// directories, written with doubled separators, a trailing one or a
// directory the set does not watch: with the trace off and on, each is found
// or refused as its own path says.
TEST_F(UserViewFileTest, EntriesOfManyDirectoriesAreEachFoundOrRefused) {
    const std::string d = mkdir("pics");
    const std::string d2 = mkdir("pics2");
    // Begins with the name of the watched directory pics but is not watched itself, so comparing
    // only the start of a path would wrongly accept its file.
    const std::string dx = mkdir("picsx");
    for (const char* f : {"pics/a.jpg", "pics/b.jpg", "pics2/c.jpg", "picsx/e.jpg"})
        write(f);
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(d, false, false);
    set.addPhysicalDirectory(d2, false, false);
    std::string file =
        "# U\nF / \"true\" \"<none>\"\nF ./x \"true\" \"<none>\"\n"
        "F ./y \"true\" \"<none>\"\n";
    // The folders alternate between directories on purpose, so that a directory remembered from
    // the record before would be noticed if it were used for the wrong path. A doubled separator
    // names the same file: d//a.jpg is a.jpg of pics.
    const std::pair<const char*, std::string> records[] = {
        {"./x", d + "/a.jpg"},  {"./x", d + "/b.jpg"},  {"./x", d + "/gone.jpg"},
        {"./y", d2 + "/c.jpg"}, {"./y", d + "/"},       {"./y", dx + "/e.jpg"},
        {"./y", d + "//a.jpg"}, {"./y", d + "//b.jpg"},
    };
    for (const auto& [folder, entry] : records)
        file += std::string("E ") + folder + " \"" + entry + "\"\n";
    write("conf/views/many.qy", file);
    // The output stream is global, so its state is noted here and restored after the loop. The
    // string stream is declared outside the loop because it stays bound until then.
    QyOstream* out = QYIO::out();
    const bool wasTracing = out->isEnabled();
    std::ostringstream trace;
    for (const bool tracing : {false, true}) {
        SCOPED_TRACE(tracing ? "trace on" : "trace off");
        if (tracing) {
            out->bind(&trace);
            out->enable();
        } else {
            out->disable();
        }
        NoxUserView view("many");
        ErrCapture err;
        view.readFromFile(&set);
        EXPECT_EQ(names(*view.getFolder(NoxPath("./x"))),
                  (std::list<std::string>{"a.jpg", "b.jpg"}));
        EXPECT_EQ(names(*view.getFolder(NoxPath("./y"))),
                  (std::list<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
        const std::string text = err.text();
        std::size_t bad = 0;
        for (std::size_t at = text.find("Bad entry: "); at != std::string::npos;
             at = text.find("Bad entry: ", at + 1))
            ++bad;
        // Refused are gone.jpg, the path that ends in a separator and the file in picsx; the other
        // five of the eight records are found.
        EXPECT_EQ(bad, 3u) << text;
        EXPECT_TRUE(err.contains("No physical directory with name: \"" + dx + "\"")) << text;
        Nox::getViewManager()->clear();
    }
    // Bound back to the console before trace goes out of scope, or the global stream would keep a
    // pointer to a destroyed one.
    out->bind(&std::cout);
    if (wasTracing)
        out->enable();
    else
        out->disable();
    set.clear();
}

// Entry records of files whose names hold quotes and backslashes, the same
// file twice, paths that climb with "..", a value whose closing quote is
// missing and a file cut inside its last value: the files are each taken
// once and every other record is refused.
TEST_F(UserViewFileTest, OddEntryPathsAfterAFoundOneAreReadAsTheirOwnPath) {
    const std::string d = mkdir("pics");
    mkdir("pics/sub");
    for (const char* f : {"pics/a.jpg", "pics/q\"x.jpg", "pics/b\\c.jpg", "pics/sub/e.jpg"})
        write(f);
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(d, false, false);
    std::string file = "# U\nF / \"true\" \"<none>\"\nF ./x \"true\" \"<none>\"\n";
    // The first path is found and the rest differ from it by little, so a shortcut taken from the
    // record before would give a wrong answer. The token function escapes the quote in q"x.jpg.
    for (const std::string& entry : {d + "/a.jpg", d + "/a.jpg", d + "/q\"x.jpg", d + "/b\\c.jpg",
                                     d + "/..", d + "/sub/../a.jpg", d + "/sub/e.jpg", d + "/."})
        file += "E ./x " + viewFileToken(entry, true) + "\n";
    file += "E ./x \"" + d + "/a.jpg\n";
    // The quote in the middle is escaped and therefore does not close the value, and the text ends
    // without a closing one or a line end.
    file += "E ./x \"" + d + "/q\\\"x.jpg";
    write("conf/views/odd.qy", file);
    QyOstream* out = QYIO::out();
    const bool wasTracing = out->isEnabled();
    out->disable();
    NoxUserView view("odd");
    ErrCapture err;
    view.readFromFile(&set);
    if (wasTracing) out->enable();
    EXPECT_EQ(names(*view.getFolder(NoxPath("./x"))),
              (std::list<std::string>{"a.jpg", "b\\c.jpg", "q\"x.jpg"}));
    const std::string text = err.text();
    std::size_t bad = 0;
    for (std::size_t at = text.find("Bad entry: "); at != std::string::npos;
         at = text.find("Bad entry: ", at + 1))
        ++bad;
    // Ten records in all: three files are taken, the repeated a.jpg is reported as a name already
    // in use, and the other six are bad.
    EXPECT_EQ(bad, 6u) << text;
    EXPECT_TRUE(err.contains("Already got an entry with name: a.jpg")) << text;
    Nox::getViewManager()->clear();
    set.clear();
}

// A pipe or a device where a view file belongs is refused at once, with
// its name, and left as it is.
TEST_F(UserViewFileTest, PipesAndDevicesInPlaceOfTheFileAreRefusedAtOnce) {
    mkdir("conf/views");
    // Opening a pipe without a writer for reading would block, and reading /dev/zero through the
    // link would find no end. So the kind of file has to be checked first, and the test runs under
    // a time limit.
    ASSERT_EQ(::mkfifo("conf/views/pipe.qy", 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", "conf/views/zero.qy"), 0);
    const struct {
        const char* tag;
        const char* what;
    } cases[] = {{"pipe", "a named pipe"}, {"zero", "a device"}};
    for (const auto& c : cases) {
        EXPECT_TRUE(endsInTime([&] {
            ErrCapture err;
            NoxUserView view(c.tag);
            view.readFromFile(nullptr);
            const std::string line = std::string("Cannot read the view file ./conf/views/") +
                                     c.tag + ".qy: it is " + c.what + ".";
            // Unlike a missing file, which leaves the view modified, a refused one leaves it
            // unmodified.
            return err.contains(line) && view.isEmpty() && !view.isModified();
        })) << c.tag;
    }
    struct stat st;
    ASSERT_EQ(::stat("conf/views/pipe.qy", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(UserViewFileTest, FoldersNestedWithoutBoundAreRefused) {
    // Deep enough to exhaust the stack of the writer and of the destruction.
    std::string text = "# U\nF / \"true\" \"<none>\"\n";
    std::string path = ".";
    // Each round nests one folder deeper, so the records reach depths 1 to 1001 and only the last
    // one passes the limit of 1000.
    for (int i = 0; i < 1001; ++i) {
        path += "/a";
        text += "F " + path + " \"true\" \"<none>\"\n";
    }
    text += "F ./b \"true\" \"<none>\"\n";
    write("conf/views/deep.qy", text);
    NoxUserView view("deep");
    ErrCapture err;
    view.readFromFile(nullptr);
    EXPECT_TRUE(err.contains("Folder path deeper than 1000 folders at line 1002.")) << err.text();
    std::list<NoxViewFolder*> folders;
    view.getFolders(folders, true, true);
    // The 1000 nested folders and b: the refused record does not stop the reading of the one after
    // it.
    EXPECT_EQ(folders.size(), 1001u);
    EXPECT_NE(view.getFolder(NoxPath("./b")), nullptr);
    view.save();
    // The saved file lacks exactly the refused line. Besides its path that line has 19 characters:
    // 2 for "F ", 16 for the two quoted values with a blank before each, and 1 for the line end.
    EXPECT_EQ(readFile("conf/views/deep.qy").size(), text.size() - path.size() - 19);
}

TEST_F(UserViewFileTest, TheRootCriterionIsApplied) {
    // The criterion and sorter of the root line go to the view. Those of ./big are read but not
    // kept, since a plain folder has no place for them.
    write("conf/views/crit.qy", "# F\nF / \"$Size > 0\" \"<ext>\"\nF ./big \"$Size > 9\" \"\"\n");
    CriterionView view("crit");
    view.readFromFile(nullptr);
    EXPECT_EQ(view.getCriterion(), "$Size > 0");
    EXPECT_EQ(view.getSorter(), "<ext>");
    // Setting the criterion marked the view; the root line clears the flag.
    EXPECT_FALSE(view.isModified());
    view.save();
    const std::string text = readFile("conf/views/crit.qy");
    EXPECT_NE(text.find("F / \"$Size > 0\" \"<ext>\"\n"), std::string::npos) << text;
    // The plain folders of a user view keep their own "true".
    EXPECT_NE(text.find("F ./big \"true\" \"<none>\"\n"), std::string::npos) << text;
}

TEST_F(UserViewFileTest, FoldersThatCannotBeWrittenAreLeftOutAndFailuresReported) {
    NoxUserView view("odd");
    view.createFolderPath(NoxPath("./keep"), 0);
    // Each of these names would be read back as something else: a/b as two folders, the line end
    // as the end of the record, and "." as the root itself. The view owns the folders once they
    // are added.
    ASSERT_TRUE(view.addFolder(new NoxViewFolder("a/b")));
    ASSERT_TRUE(view.addFolder(new NoxViewFolder("line\nend")));
    ASSERT_TRUE(view.addFolder(new NoxViewFolder(".")));
    ErrCapture err;
    view.save();
    // The refused folders are named in one message, in name order, and the folder keep is still
    // written.
    EXPECT_TRUE(err.contains("Cannot keep the folder in the view file: \".\" \"a/b\""));
    EXPECT_TRUE(err.contains("\"line\nend\""));
    EXPECT_EQ(readFile("conf/views/odd.qy"),
              "# U\nF / \"true\" \"<none>\"\nF ./keep \"true\" \"<none>\"\n");
    // A file that cannot be written leaves the old one and says so.
    std::filesystem::remove_all(tmp().file("conf/views"));
    view.save();
    EXPECT_TRUE(err.contains("Cannot open file: ./conf/views/odd.qy"));
    EXPECT_FALSE(view.isModified());
    // Without the directory there is nowhere to create the file, and the call has to return all
    // the same. Once the directory exists, the second call makes an empty file and not a saved
    // view.
    view.createFile();
    mkdir("conf/views");
    view.createFile();
    EXPECT_TRUE(fileExists("conf/views/odd.qy"));
    EXPECT_EQ(readFile("conf/views/odd.qy"), "");
}

TEST(ViewFileTokenTest, QuotedWhereNeededAndReadBack) {
    struct Case {
        std::string text;
        bool always;
        std::string token;
    };
    const Case cases[] = {
        {"./a/b", false, "./a/b"},
        {"./a\"b", false, "./a\"b"},
        {"./0 to 1Ko", false, "\"./0 to 1Ko\""},
        {"./a \"b\"", false, "\"./a \\\"b\\\"\""},
        {"./a b\\", false, "\"./a b\\\\\""},
        {"./a b\\c", false, "\"./a b\\c\""},
        {"./a b\\\"", false, "\"./a b\\\\\\\"\""},
        {"/d/x.jpg", true, "\"/d/x.jpg\""},
        {"", false, "\"\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(viewFileToken(c.text, c.always), c.token) << c.text;
}

// ------------------------------------------------------------ view manager

TEST_F(ViewManagerTest, ViewsAreCreatedByTagAndCached) {
    NoxViewManager* vm = views();
    ErrCapture err;
    // An empty tag is refused both here and by get, each with its own message.
    EXPECT_EQ(vm->createView("", true, NoxViewKind(), nullptr), nullptr);
    EXPECT_TRUE(err.contains("Empty view tag."));
    EXPECT_NE(logText().find("ERROR: Cannot create view for: \n"), std::string::npos);
    EXPECT_EQ(vm->get(""), nullptr);
    EXPECT_TRUE(err.contains("Given view tag is empty."));

    EXPECT_TRUE(vm->registerFactory("Ext", new ExtensionLikeFactory));
    EXPECT_FALSE(vm->registerFactory("Ext", new ExtensionLikeFactory));
    EXPECT_TRUE(err.contains("View tag already in use: Ext"));
    EXPECT_FALSE(vm->registerFactory("", new ExtensionLikeFactory));
    EXPECT_TRUE(err.contains("Null given view tag."));
    EXPECT_FALSE(vm->registerFactory("X", nullptr));
    EXPECT_TRUE(err.contains("Null given factory instance."));
    // The first get has the factory create the view; later calls return the same object from the
    // cache.
    NoxView* ext = vm->get("Ext");
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(vm->get("Ext"), ext);
    EXPECT_EQ(vm->getViewKind("Ext").getCode(), NoxViewKind::PHYSICAL);
    EXPECT_NE(logText().find("Created a physical view for: Ext ..."), std::string::npos);
    // A cached view is returned before the kind is looked at. Once it is deleted, the same call is
    // an attempt to make a user view under a tag that has a factory, and is refused.
    EXPECT_EQ(vm->createView("Ext", true, NoxViewKind(), nullptr), ext);
    vm->deleteView("Ext");
    EXPECT_EQ(vm->createView("Ext", true, NoxViewKind(), nullptr), nullptr);
    EXPECT_TRUE(err.contains("The given view tag is reserved for the physical views: Ext"));
    EXPECT_EQ(vm->createView("Nope", false, NoxViewKind(), nullptr), nullptr);
    EXPECT_TRUE(err.contains("No factory for physical view."));

    // From the header of the view file.
    write("conf/views/mine.qy", "# U\nF / \"true\" \"<none>\"\nF ./a \"true\" \"<none>\"\n");
    // The file alone is enough for the view to exist; get then reads it and takes the kind from
    // the header.
    EXPECT_TRUE(vm->exists("mine"));
    NoxView* mine = vm->get("mine");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->getKind().getCode(), NoxViewKind::USER);
    EXPECT_EQ(mine->getFolderCount(), 1u);
    EXPECT_NE(logText().find("Created user view: mine"), std::string::npos);
    std::list<std::string> attrs;
    // Creating a user view stores a default list of visible attributes for its tag. An existing
    // list is kept, as the view fresh shows further down.
    EXPECT_TRUE(Nox::getEnviron()->getPreferenceSeq("VisibleAttributes", "mine", attrs));
    EXPECT_EQ(attrs, (std::list<std::string>{"Name", "Ext", "Location"}));
    EXPECT_EQ(vm->getFolder("mine", NoxPath("./a")), mine->getFolder(NoxPath("./a")));
    EXPECT_EQ(vm->getFolder("mine", NoxPath()), mine);
    EXPECT_EQ(vm->getFolder("unknown", NoxPath()), nullptr);
    EXPECT_TRUE(err.contains("Unknown view tag: unknown"));

    // No file, no factory.
    EXPECT_EQ(vm->get("ghost"), nullptr);
    EXPECT_TRUE(err.contains("Cannot open: ./conf/views/ghost.qy"));
    EXPECT_FALSE(vm->exists("ghost"));
    // The file exists but its letter stands for no kind, so no view is made. The tag is still
    // listed by getViewTags below.
    write("conf/views/odd.qy", "# Q\n");
    EXPECT_EQ(vm->get("odd"), nullptr);

    // A new user view without a file keeps a preference already set.
    Nox::getEnviron()->setPreferenceSeq("VisibleAttributes", "fresh", {"Size"});
    NoxView* fresh = vm->createView("fresh", true, NoxViewKind(NoxViewKind::USER), nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->isEmpty());
    EXPECT_TRUE(fresh->isModified());
    EXPECT_TRUE(Nox::getEnviron()->getPreferenceSeq("VisibleAttributes", "fresh", attrs));
    EXPECT_EQ(attrs, (std::list<std::string>{"Size"}));
    EXPECT_EQ(vm->createView("a b", true, NoxViewKind(NoxViewKind::USER), nullptr), nullptr);
    EXPECT_TRUE(err.contains("Not a valid view tag: a b"));
    EXPECT_NE(logText().find("Not a valid view tag: a b"), std::string::npos);

    // With false the list is emptied first, so "old" disappears. With true the tags are appended,
    // so "first" stays in front below.
    std::list<std::string> tags{"old"};
    vm->getModifiedViews(tags, false);
    EXPECT_EQ(tags, (std::list<std::string>{"fresh"}));
    // Saving clears the modified flag and creates the file, which is why the list of modified
    // views is empty next.
    fresh->save();
    vm->getModifiedViews(tags, false);
    EXPECT_TRUE(tags.empty());
    tags = {"first"};
    vm->getViewTags(tags, true);
    EXPECT_EQ(tags, (std::list<std::string>{"first", "fresh", "mine", "odd"}));

    vm->deleteView("nothing");
    EXPECT_TRUE(err.contains("Not in."));
    vm->registerFactory("Size", new ExtensionLikeFactory);
    std::list<std::string> factories;
    vm->getFactoryTags(factories);
    EXPECT_EQ(factories, (std::list<std::string>{"Ext", "Size"}));
    std::ostringstream dump;
    vm->dump(dump);
    // Only cached views are listed, each under its tag: Ext was deleted before, and odd has a file
    // but no view.
    EXPECT_EQ(dump.str(),
              "------------------ view man -----------------------\n"
              "factory num: 2\n"
              "1) factory<key>: \"Ext\"\n"
              "2) factory<key>: \"Size\"\n"
              "view num: 2\n"
              "1) view<key>: \"fresh\"\n"
              "name: \"fresh\", kind: U, rt: true, mod: false\n"
              "2) view<key>: \"mine\"\n"
              "name: \"mine\", kind: U, rt: true, mod: false\n" +
                  std::string(52, '-') + "\n");
    // Drops the factories along with the views, so a tag registered before is free again.
    vm->clear();
    EXPECT_EQ(vm->findView("mine"), nullptr);
    EXPECT_FALSE(vm->hasFactory("Ext"));
}

TEST_F(ViewManagerTest, TheKindOfATagIsLookedUpOnlyInsideTheViewsDirectory) {
    // The first file is what ../secret would reach from conf/views, the second what the absolute
    // path would name. Both have a valid header, so a lookup that opened them would return a
    // defined kind.
    write("conf/secret.qy", "# U\n");
    write("elsewhere.qy", "# U\n");
    const std::string absolute = tmp().file("elsewhere");
    for (const std::string& tag : {std::string("../secret"), absolute, std::string("a b")}) {
        ErrCapture err;
        EXPECT_FALSE(views()->getViewKind(tag).isDefined()) << tag;
        EXPECT_TRUE(err.contains("Not a valid view tag: " + tag)) << err.text();
        // The tag is refused before any file is tried, so there is no message about opening one.
        EXPECT_FALSE(err.contains("Cannot open")) << err.text();
        EXPECT_EQ(views()->get(tag), nullptr);
    }
}

TEST_F(ViewManagerTest, TheKindOfAPipeIsNotWaitedFor) {
    mkdir("conf/views");
    // Without a writer an ordinary open would wait here; the lookup has to see what the file is
    // before it reads the header.
    ASSERT_EQ(::mkfifo("conf/views/pipe.qy", 0600), 0);
    EXPECT_TRUE(endsInTime([&] {
        ErrCapture err;
        return !views()->getViewKind("pipe").isDefined() &&
               err.contains("Cannot read the view file ./conf/views/pipe.qy: it is a named pipe.");
    }));
}

TEST_F(ViewManagerTest, BroadcastsFollowTheScans) {
    const std::string d = mkdir("d");
    write("d/a.jpg");
    write("d/b.txt");
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(d, false, false);
    views()->registerFactory("Rec", new ExtensionLikeFactory);
    auto* rec =
        static_cast<ExtensionLikeView*>(views()->createView("Rec", false, NoxViewKind(), &set));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(folderNames(*rec), (std::list<std::string>{"jpg", "txt"}));
    NoxView* user = views()->createView("mine", true, NoxViewKind(NoxViewKind::USER), &set);
    ASSERT_NE(user, nullptr);
    NoxXEntry* b = entryAt(set, d + "/b.txt");
    user->createFolderPath(NoxPath("./keep"), 0)->addEntry(b);
    // One folder is txt of the physical view, filled by the factory, the other is keep of the user
    // view, filled by hand.
    EXPECT_EQ(foldersOf(b).size(), 2u);

    // A new file is mapped into every view; the user view files nothing.
    write("d/c.png");
    NoxPhysicalDirectory* dir = set.findDirectory(d);
    dir->doUpdate(true, false);
    // Two entries were mapped when the view was created and one more by this scan; the unchanged
    // files are not mapped again.
    EXPECT_EQ(rec->mapped, 3);
    EXPECT_EQ(folderNames(*rec), (std::list<std::string>{"jpg", "png", "txt"}));
    // A changed file is remapped.
    setTimes(d + "/a.jpg", 1000000);
    dir->doUpdate(true, false);
    EXPECT_EQ(rec->remapped, 1);
    // A renamed file: the old entry leaves every folder, the physical view
    // loses its empty folder, the user view keeps its own.
    std::filesystem::rename(d + "/b.txt", d + "/b.md");
    dir->doUpdate(true, false);
    EXPECT_EQ(folderNames(*rec), (std::list<std::string>{"jpg", "md", "png"}));
    EXPECT_EQ(user->getFolder(NoxPath("./keep"))->getEntryCount(), 0u);
    EXPECT_EQ(folderNames(*user), (std::list<std::string>{"keep"}));
    NoxXEntry* md = entryAt(set, d + "/b.md");
    EXPECT_EQ(foldersOf(md).size(), 1u);

    // Deleting a view takes its records; clearing the cache empties the index.
    views()->deleteView("Rec");
    EXPECT_TRUE(foldersOf(md).empty());
    views()->clearViewCache();
    EXPECT_EQ(views()->getIndex().size(), 0u);
    // Without views, the scan still runs.
    std::filesystem::remove(d + "/c.png");
    dir->doUpdate(true, false);
    // a.jpg and b.md are left after the removal of c.png.
    EXPECT_EQ(set.getEntryCount(), 2u);
    set.clear();
}

TEST_F(ViewManagerTest, CleanupPrunesTheEmptyFoldersOfThePhysicalViewsOnly) {
    const std::string d = mkdir("d");
    write("d/a.jpg");
    write("d/b.txt");
    write("d/c.png");
    NoxPhysicalDirs set;
    set.addPhysicalDirectory(d, false, false);
    views()->registerFactory("Rec", new ExtensionLikeFactory);
    NoxView* rec = views()->createView("Rec", false, NoxViewKind(), &set);
    ASSERT_NE(rec, nullptr);
    NoxView* user = views()->createView("mine", true, NoxViewKind(NoxViewKind::USER), &set);
    ASSERT_NE(user, nullptr);
    user->createFolderPath(NoxPath("./keep"), 0);
    NoxXEntry* a = entryAt(set, d + "/a.jpg");
    NoxXEntry* b = entryAt(set, d + "/b.txt");
    NoxXEntry* c = entryAt(set, d + "/c.png");
    // Folders that became empty before, not by the entry now removed.
    rec->getFolder(NoxPath("./txt"))->removeEntry(b, false);
    rec->createFolderPath(NoxPath("./stray/deep"), 0);
    rec->createFolderPath(NoxPath("./png/sub"), 0);
    views()->removeFromAllView(a, true);
    // The cleanup covers the whole physical view: jpg, emptied just now, goes, and so do txt,
    // stray with deep, and the empty sub-folder of png. The folder png stays because it holds c.
    EXPECT_EQ(folderNames(*rec), (std::list<std::string>{"png"}));
    EXPECT_EQ(folderNames(*user), (std::list<std::string>{"keep"}));
    // Without cleanup nothing is pruned.
    rec->createFolderPath(NoxPath("./later"), 0);
    views()->removeFromAllView(c, false);
    // Now png is empty as well, and both folders wait for the next removal with cleanup.
    EXPECT_EQ(folderNames(*rec), (std::list<std::string>{"later", "png"}));
    // An entry without records still prunes.
    ErrCapture err;
    views()->removeFromAllView(b, true);
    EXPECT_TRUE(err.contains("Not in."));
    EXPECT_TRUE(rec->isEmpty());
    EXPECT_EQ(folderNames(*user), (std::list<std::string>{"keep"}));
    set.clear();
}

TEST_F(ViewManagerTest, ShutdownDestroysTheViewsWithoutANewManager) {
    const std::string d = mkdir("d");
    write("d/a.jpg");
    // On the heap and deleted last, so the entries are still alive while the shutdown destroys the
    // views that hold them.
    auto* set = new NoxPhysicalDirs;
    set->addPhysicalDirectory(d, false, false);
    NoxView* user = views()->createView("mine", true, NoxViewKind(NoxViewKind::USER), set);
    user->addEntry(entryAt(*set, d + "/a.jpg"));
    {
        // The views report to the manager that goes, not to a new one.
        ErrCapture err;
        Nox::shutdown();
        EXPECT_FALSE(err.contains("Not in.")) << err.text();
    }
    // Asking for the manager after the shutdown works again; it starts with an empty index and
    // without the view made before.
    EXPECT_EQ(views()->getIndex().size(), 0u);
    EXPECT_EQ(views()->findView("mine"), nullptr);
    delete set;
}

}  // namespace
