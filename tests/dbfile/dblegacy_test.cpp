// Files of the older versions may carry shapes, property definitions and a
// workspace besides their events: opening one keeps them just as reading
// each part of the file by itself does, and saving the database keeps them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kel/gis/gisdb.h"
#include "kel/io/dbread.h"
#include "kel/io/dbwrite.h"
#include "kel/io/repository.h"
#include "kel/model/dbinst.h"
#include "kel/model/propmgr.h"
#include "kel/model/workspace.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The group names the point and the line string by their ids 3 and 5 instead of holding copies.
// The cases below expect this block to count as 2 shapes.
const std::string kShapes =
    "<gis id=\"12\"><nl la=\"48.8566\" lo=\"2.35\" fc=\"HS\" id=\"3\"/>"
    "<ls id=\"5\"><ne la=\"1\" lo=\"1\"/><ne la=\"2.5\" lo=\"-2\"/></ls>"
    "<gt id=\"4\" label=\"zone\" fc=\"HY\"><nl id=\"3\"/><ls id=\"5\"/></gt></gis>\n";
const std::string kMoreShapes = "<gis id=\"20\"><nl la=\"-33.5\" lo=\"151.25\"/></gis>\n";
// The first point is good and the second has a latitude that is no number, so the reading fails
// after something was already taken in. That gives the check for zero shapes its meaning.
const std::string kBrokenShapes = "<gis><nl la=\"1\" lo=\"2\"/><nl la=\"x\" lo=\"2\"/></gis>\n";
// Fails while the chain still waits for its line string.
const std::string kBrokenChain =
    "<gis><ru id=\"8\"><ls id=\"9\"/></ru><nl la=\"x\" lo=\"2\"/></gis>\n";
const std::string kDefinitions =
    "<property-manager version=\"1.1.1.2\"><property name=\"legacy-origin\" group=\"prop\">"
    "<string/></property></property-manager>\n";
// The workspace flag of the cases stands for both halves of this text: view 1 named Principale,
// and filter F.
const std::string kWorkspace =
    "<workspace><views><evv num=\"1\" name=\"Principale\"><property-set>"
    "<property name=\"rh\" value=\"25\"/></property-set></evv></views>"
    "<filters><filter name=\"F\" operator=\"or\" strict=\"true\"/></filters></workspace>\n";

const std::string kEvents11 =
    "<events><event id=\"1\"><name lg=\"fr\" val=\"Prise\"/><when typ=\"1\"/>"
    "<time typ=\"4\" year=\"1789\"/></event></events>\n"
    "<locations><loc id=\"3\"><name lg=\"fr\" val=\"Paris\"/><gt id=\"4\"/></loc></locations>\n";
// Two events directly under the root, without the container that the 1.1 text uses. The second
// gives no time type but two times.
const std::string kEvents10 =
    "<event id=\"1\"><name lg=\"en\" val=\"A\"/><when typ=\"1\"/><time val=\"1789\"/></event>\n"
    "<event id=\"2\"><when/><time val=\"1700\"/><time val=\"1800\"/></event>\n";

std::string doc11(const std::string& body) {
    return kHead + "<database version=\"1.1\" name=\"old base\">\n" + body + "</database>\n";
}

// The version is passed as a whole attribute with its leading space, or as an empty text to leave
// the attribute out.
std::string doc10(const std::string& body, const std::string& version) {
    return kHead + "<database name=\"list\"" + version + ">\n" + body + "</database>\n";
}

// The messenger is handed to no reader: being constructed is enough for it to receive their errors
// and questions. It collects for the whole test, so a test that reads more than once has to clear
// it.
class LegacyEmbedded : public ::testing::Test {
protected:
    TempDir dir;
    RecordingMessenger messenger;  // declines to import the definitions
};

}  // namespace

TEST_F(LegacyEmbedded, OpeningKeepsWhatEachReaderReadsAlone) {
    // For a file that fails to read, the expected counts are 0 and the flags false, so the checks
    // after the reading also prove that no part of it stayed behind.
    const struct {
        const char* what;
        std::string text;
        bool ok;
        std::size_t events;
        std::size_t shapes;
        bool workspace;
        bool definitions;
    } cases[] = {
        {"1.1", doc11(kEvents11 + kShapes + kDefinitions + kWorkspace), true, 1, 2, true, true},
        {"1.1, embedded parts first", doc11(kWorkspace + kDefinitions + kShapes + kEvents11), true,
         1, 2, true, true},
        // The geographic reader takes every "gis" at any depth; the others
        // only the root's children.
        {"1.1, shapes in a container",
         doc11("<events>" + kMoreShapes + "<event id=\"7\"/></events>" + kShapes + "<mobjects>" +
               kWorkspace + "</mobjects>"),
         true, 1, 3, false, false},
        {"1.0", doc10(kEvents10 + kShapes + kDefinitions + kWorkspace, " version=\"1.0\""), true, 2,
         2, true, true},
        // Each reader alone enters a nested "database"; the geographic one
        // stops at its end tag.
        {"1.1, parts in a nested database",
         doc11("<database name=\"inner\">" + kDefinitions + kWorkspace + "</database>" + kShapes),
         true, 0, 0, true, true},
        {"1.1, definitions in the workspace",
         doc11(kEvents11 + "<workspace>" + kDefinitions + "</workspace>"), true, 1, 0, false, true},
        {"no version, shapes in wrappers",
         doc10("<wrapper>" + kEvents10 + kShapes + "</wrapper><w><w>" + kMoreShapes + kDefinitions +
                   "</w></w>",
               ""),
         true, 2, 3, false, false},
        {"1.1, broken shapes", doc11(kEvents11 + kWorkspace + kBrokenShapes), false, 0, 0, false,
         false},
        {"1.0, broken shapes", doc10(kEvents10 + kBrokenShapes, ""), false, 0, 0, false, false},
        {"1.1, broken chain", doc11(kEvents11 + kBrokenChain), false, 0, 0, false, false},
        {"1.3, broken chain",
         kHead + "<database uname=\"db\" version=\"1.3\">" + kBrokenChain + "</database>", false, 0,
         0, false, false},
        {"1.3, broken shapes",
         kHead + "<database uname=\"db\" version=\"1.3\">" + kWorkspace + kBrokenShapes +
             "</database>",
         false, 0, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        messenger.errors.clear();
        messenger.questionsW.clear();
        const std::string path = dir.write("legacy.zrk", c.text);
        KelDatabaseInstance db("before", 1);
        db.setPath(path);
        ASSERT_EQ(KelRepository::instance()->read(db), c.ok)
            << ::testing::PrintToString(messenger.errors);
        EXPECT_EQ(db.getEvents().size(), c.events);
        EXPECT_EQ(db.getGis().getContainer().getCount(), c.shapes);
        // The view is looked up in steps, because at would throw for a workspace without view 1
        // and end the test instead of failing the check.
        const auto& views = db.getWorkspaceConst().getViews();
        const auto timeline = views.find("evv");
        EXPECT_EQ(timeline != views.end() && timeline->second.count(1) != 0 &&
                      timeline->second.at(1).getName() == "Principale",
                  c.workspace);
        EXPECT_EQ(db.getWorkspace().hasFilter("F"), c.workspace);
        // Fatal on a wrong count, since the next check indexes the first question.
        ASSERT_EQ(messenger.questionsW.size(), c.definitions ? 1u : 0u);
        if (c.definitions) {
            EXPECT_NE(messenger.questionsW[0].find(L"legacy-origin"), std::wstring::npos);
        }
        // A failed reading leaves the database unloaded and unmodified, with one general message
        // that names the path, whichever part of the file was broken.
        if (!c.ok) {
            EXPECT_TRUE(db.isUnloaded());
            EXPECT_FALSE(db.isModified());
            EXPECT_TRUE(db.getLocations().getLocations().empty());
            EXPECT_EQ(messenger.errors,
                      std::vector<std::string>{"Invalid file format.\nfile: " + db.getPath()});
            continue;
        }
        EXPECT_TRUE(messenger.errors.empty()) << ::testing::PrintToString(messenger.errors);

        // The content, then the shapes and the workspace each read by itself.
        KelDatabaseInstance alone("before", 1);
        // This side is put together by hand: content, shapes, workspace and definitions, each by
        // its own call on the same path. The definitions are loaded into a manager first and then
        // handed over by move.
        alone.clear();
        ASSERT_TRUE(KelReadDatabaseContent(alone, path));
        ASSERT_TRUE(alone.getGis().read(path));
        alone.getWorkspace().setPath(path);
        ASSERT_TRUE(alone.getWorkspace().load(false));
        auto definitions = std::make_unique<KelPropertyManager>();
        ASSERT_TRUE(definitions->load(path));
        alone.setOwnDefinitions(std::move(definitions));
        ASSERT_TRUE(KelWriteDatabaseDocument(alone, nullptr, dir.file("alone.zrk")));
        const std::string saved = dir.file("saved.zrk");
        ASSERT_TRUE(KelWriteDatabaseDocument(db, nullptr, saved));
        const std::string text = readFile(saved);
        // Comparing the written documents byte for byte covers parts that the counts above do not
        // look at.
        EXPECT_EQ(text, readFile(dir.file("alone.zrk")));

        // Saved and opened again, the shapes and the workspace are the same.
        KelDatabaseInstance again("before", 1);
        again.setPath(saved);
        ASSERT_TRUE(KelRepository::instance()->read(again));
        EXPECT_EQ(again.getEvents().size(), c.events);
        ASSERT_TRUE(KelWriteDatabaseDocument(again, nullptr, dir.file("again.zrk")));
        const std::string back = readFile(dir.file("again.zrk"));
        // Without this check a text lacking the tag would make substr throw on npos.
        ASSERT_NE(text.find("<gis "), std::string::npos);
        // What stands before the shapes is left out of this comparison.
        EXPECT_EQ(back.substr(back.find("<gis ")), text.substr(text.find("<gis ")));
    }
}

TEST_F(LegacyEmbedded, WorkspaceMessagesNameTheLine) {
    const std::string path = dir.write(
        "legacy.zrk", doc11(kEvents11 + "<workspace><profiles><profile name=\"P\" type=\"evv\">\n"
                                        "<property-set><bad/></property-set></profile></profiles>"
                                        "</workspace>\n"));
    KelWorkspace alone;
    alone.setPath(path);
    ASSERT_TRUE(alone.load(false));
    // The messages of the workspace's own reader serve as the expected ones. Exactly one is
    // demanded, because two empty lists would be equal too.
    const std::vector<std::string> expected = messenger.errors;
    ASSERT_EQ(expected.size(), 1u);
    messenger.errors.clear();
    KelDatabaseInstance db("before", 1);
    db.setPath(path);
    ASSERT_TRUE(KelRepository::instance()->read(db));
    EXPECT_EQ(messenger.errors, expected);
}
