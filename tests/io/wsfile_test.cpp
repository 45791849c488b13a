// The workspace file: a full workspace saved, read and saved again byte for
// byte; the workspace element inside a database document; what the reader
// accepts, skips and repairs; a failed save; the shipped default workspace.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include <xercesc/dom/DOM.hpp>

#include "kel/html/htmlnav.h"
#include "kel/io/dbread.h"
#include "kel/io/dbwrite.h"
#include "kel/io/wsfile.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/ovcache.h"
#include "kel/model/propmgr.h"
#include "kel/model/workspace.h"
#include "kel/time/kcal.h"
#include "kel/time/kgcal.h"
#include "qycore/qyxml.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

// The first flag chooses how conditions combine: a filter made with false here is written with
// operator="or". A filter without conditions is valid, and several tests save or merge one just
// for its name.
KelOFilterHandle makeFilter(bool matchAll, bool strict) {
    return std::make_shared<KelOFilter>(matchAll, strict);
}

// The operation is looked up by name, so the names used here must be ones KelOperation knows.
// Since the handle is shared, the condition lands in the caller's filter object itself and nothing
// has to be returned.
void addCondition(const KelOFilterHandle& filter, const char* algorithm, const char* property,
                  const char* operation, const KelPattern& pattern) {
    filter->addCriterion(
        KelBasicFilter::create(algorithm, property, KelOperation::byName(operation), pattern));
}

KelPattern dateOf(const KelTime& time) {
    KelPattern p;
    p.setDate(time);
    return p;
}

class WorkspaceFileTest : public ::testing::Test {
protected:
    // XML support has to be initialized before a test parses or builds a document. Slot 2 is where
    // the url entries of a workspace file end up, so tests look for them in internal and expect
    // external to stay empty.
    void SetUp() override {
        QyXml::initialize();
        KelApplication::instance()->setNavigation(1, &external);
        KelApplication::instance()->setNavigation(2, &internal);
    }
    // Both accessors return references to objects held by application-wide instances, so what a
    // test changes through them is what a save sees.
    static KelDatabaseGroup& group() { return KelApplication::instance()->getDatabases(); }
    static KelWorkspace& current() { return KelGuiContext::instance()->getWorkspace(); }

    // What the application does before each save: the location browser and
    // the main frame's bars (always open) and the display context's entries
    // get their names and types.
    static void prepareForSave() {
        // The order matters: the three entries must exist before the display context goes over the
        // views. It takes no workspace argument and works on the current one, so a loaded
        // workspace has to be copied into current() before this call.
        current().addView("giv", 0);
        current().addView("trb", 0);
        current().addView("pcb", 0);
        KelGuiContext::instance()->prepareWorkspaceViews();
    }

    // A workspace with databases, views of every type, profiles and filters.
    void buildWorkspace() {
        // The workspace entries below use the literal ids 1, 2 and 3 for these three databases, so
        // the fixture relies on the group handing out those numbers. Clearing the "new" flag makes
        // A and B eligible for the saved list; C keeps it.
        const std::uint32_t a = group().createDatabase("A");
        const std::uint32_t b = group().createDatabase("B");
        const std::uint32_t c = group().createDatabase("C");
        group().getDatabase(a).setNew(false);
        group().getDatabase(b).setNew(false);
        group().getDatabase(b).setUnloaded(true);
        (void)c;  // never saved: not listed
        KelWorkspace& ws = current();
        ws.setDatabase(1, "/data/a.zrk", false);
        ws.setDatabase(2, "/data/b b.zrk", true);
        ws.setDatabase(3, "/data/c.zrk", false);
        // No database with id 7 is open in the group, so this path is expected to drop out on
        // saving although the workspace still holds it.
        ws.setDatabase(7, "/data/stale.zrk", false);
        ws.setActiveDatabaseId(2);

        KelWorkspaceView& evv = ws.addView("evv", 0);
        // The negative x is deliberate: a window may start left of the screen edge, and the value
        // has to survive the round trip. The reader treats a negative y differently and raises it
        // to 0.
        evv.setGeometry(-5, 10, 640, 480);
        evv.setProperty("filter", QyValue("Guerres"));
        evv.setProperty("first-date", QyValue("1789"));
        evv.getObjectSkins().setColor(1, GColor(10, 20, 30));
        evv.addSkin("Guerres", GColor(255, 0, 0));
        evv.addSkin("Avant 1800", GColor(0, 255, 0));
        // The second skin for the same filter name is kept beside the first and does not replace
        // it, so this view ends with three skins, in the order they were added.
        evv.addSkin("Guerres", GColor(0, 0, 255));
        KelWorkspaceView& second = ws.addView("evv", 2);
        second.setName("Deuxième");
        // State 2 comes out as maximized="true". With hidden set and no geometry given, this view
        // yields the geometry element with four zeros that the first test looks for.
        second.setWindowState(2);
        second.setHidden(true);
        KelWorkspaceView& html = ws.addView("htv", 0);
        html.setProperty("url", QyValue("file:///tmp/x.htm"));
        KelWorkspaceView& gev = ws.addView("gev", 1);
        gev.setWindowState(1);
        // The identity joins a database id, 1, with an object's local id and kind, here person 17.
        // The view must give back the same triple after loading.
        gev.setIdentityProperty("person", KelUIdent(1, KelLIdent(17, KelObjectKind::PERSON)));
        // Indexing creates the missing entry without giving it a name or type. prepareForSave()
        // fills those in later, which is why the builder can set just the geometry here.
        ws.getViews()["giv"][0].setGeometry(1, 2, 3, 4);
        KelWorkspaceView& main = ws.getViews()["main"][0];
        main.setGeometry(0, 0, 1024, 768);
        main.setProperty("app.find-pattern", QyValue("Rome*"));
        main.setProperty("ext-browser", QyValue(false));
        // With the three flags false the property lives in memory but stays out of the file. The
        // first test searches the saved text for its name to prove that.
        main.getProperties().add("transient", KelPropertyValue(QyValue("x"), false, false, false));
        ws.getViews()["trb"][0].setGeometry(0, 0, 200, 600);
        ws.getViews()["pcb"][0].setGeometry(0, 0, 800, 120);
        ws.getViews()["evv"][9];  // a placeholder: never written

        // Profiles are keyed by view type and then by a wide-string name, unlike views, which are
        // keyed by type and number. The accented name below also checks the conversion to UTF-8
        // and back.
        KelWorkspaceView& dark = ws.addProfile("evv", L"Sombre");
        dark.setProperty("cent", QyValue(false));
        dark.getObjectSkins().setColor(2, GColor(1, 2, 3));
        dark.addSkin("Guerres", GColor(9, 9, 9));
        ws.addProfile("gev", L"Généalogie").setProperty("rh", QyValue(30));

        KelOFilterHandle wars = makeFilter(true, false);
        addCondition(wars, "childs", "event.name", "like-ic", KelPattern("*guerre*"));
        addCondition(wars, "strict", "event.kind", "equals", KelPattern("event"));
        ws.setFilter("Guerres", wars);
        // This filter combines its conditions with "or". Its two dates differ in precision, a
        // plain day and a time to the second, so each has to be saved with its own format string.
        KelOFilterHandle before = makeFilter(false, true);
        addCondition(before, "strict", "event.date.first", "before",
                     dateOf(KelTime("1800/01/01", "ADYYYY/MM/DD", KelTimeModifier::NONE, nullptr)));
        addCondition(before, "strict", "event.date.last", "after",
                     dateOf(KelTime("1700/06/15 12:30:45", "ADYYYY/MM/DD HH24:MI:SS",
                                    KelTimeModifier::NONE, nullptr)));
        ws.setFilter("Avant 1800", before);
        KelOFilterHandle decade = makeFilter(true, true);
        // A date with this precision is written as a point in time: year 1791 becomes "1791/01/01
        // 00:00:00" with the full date and time format, and the precision itself is not in the
        // file.
        addCondition(
            decade, "strict", "event.date.first", "after",
            dateOf(KelTime(1791, 0, static_cast<KelDateType>(11), KelTimeModifier::NONE, nullptr)));
        ws.setFilter("Décennie", decade);
        KelOFilterHandle located = makeFilter(true, true);
        KelPattern place;
        // An object pattern is written as database id, kind and local id, so this one becomes
        // "1:location:4" with pattern-kind="object".
        place.setUIdent(KelUIdent(1, KelLIdent(4, KelObjectKind::LOCATION)));
        addCondition(located, "strict", "event.location", "located", place);
        ws.setFilter("Lieu", located);

        // The dollar placeholders must reach the file unexpanded. The ampersand in the first
        // address also needs escaping in the XML attribute and has to come back as a plain
        // character.
        internal.addUrl("search", "https://example.org/search?q=$1&lang=$3");
        internal.addUrl("map", "https://example.org/map?at=$2");
    }

    KelHtmlNavigation external, internal;
    RecordingMessenger messenger;
};

TEST_F(WorkspaceFileTest, SavedReadAndSavedAgainByteForByte) {
    TempDir dir;
    buildWorkspace();
    prepareForSave();
    KelWorkspace& ws = current();
    ws.setPath(dir.file("first.zrw"));
    ASSERT_TRUE(ws.isModified());
    // The message is built only when the save fails, and the test for an empty list is needed
    // because a save may fail without a recorded error; front() on an empty vector is undefined.
    ASSERT_TRUE(ws.save()) << (messenger.errors.empty() ? "" : messenger.errors.front());
    EXPECT_FALSE(ws.isModified());
    const std::string first = readFile(dir.file("first.zrw"));

    // What the file holds.
    EXPECT_EQ(first.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>", 0), 0u);
    EXPECT_NE(first.find("<workspace version=\"1.0\">"), std::string::npos);
    // The expected fragments have their attributes in alphabetical order, as the writer emits
    // them. A new attribute would therefore land in the middle of such a string and break the
    // match.
    EXPECT_NE(first.find("<db active=\"true\" id=\"2\" path=\"/data/b b.zrk\" unloaded=\"true\"/>"),
              std::string::npos);
    EXPECT_NE(first.find("<db id=\"1\" path=\"/data/a.zrk\"/>"), std::string::npos);
    EXPECT_EQ(first.find("c.zrk"), std::string::npos);      // never saved
    EXPECT_EQ(first.find("stale.zrk"), std::string::npos);  // not open
    EXPECT_NE(first.find("<url name=\"map\" url=\"https://example.org/map?at=$2\"/>"),
              std::string::npos);
    // The indexed placeholder entry for number 9 must not have become an element.
    EXPECT_EQ(first.find("num=\"9\""), std::string::npos);
    EXPECT_EQ(first.find("transient"), std::string::npos);
    EXPECT_NE(first.find("format=\"ADYYYY/MM/DD HH24:MI:SS\" operation=\"after\" "
                         "pattern=\"1791/01/01 00:00:00\" pattern-kind=\"date\""),
              std::string::npos)
        << first.substr(first.find("<filters"), 1500);
    EXPECT_NE(first.find("format=\"ADYYYY/MM/DD\" operation=\"before\" pattern=\"1800/01/01\""),
              std::string::npos);
    EXPECT_NE(first.find("pattern=\"1:location:4\" pattern-kind=\"object\""), std::string::npos);
    EXPECT_NE(first.find("<geometry cx=\"0\" cy=\"0\" hidden=\"true\" maximized=\"true\" x=\"0\" "
                         "y=\"0\"/>"),
              std::string::npos);
    EXPECT_NE(first.find("<property-manager"), std::string::npos);

    // Read back into a fresh current workspace, as the application does.
    KelWorkspace loaded(dir.file("first.zrw"));
    // The file is read into a separate object, so the checks that follow cannot be satisfied by
    // values still held in the current workspace.
    loaded.load(false);

    EXPECT_FALSE(loaded.isModified());
    EXPECT_TRUE(messenger.errors.empty());
    EXPECT_EQ(loaded.getActiveDatabaseId(), 2);
    // Four paths were set, but ids 3 and 7 were dropped when saving, which leaves ids 1 and 2.
    EXPECT_EQ(loaded.getDatabases().size(), 2u);
    EXPECT_TRUE(loaded.getUnloaded().at(2));
    const KelWorkspaceView& evv = loaded.getViews().at("evv").at(0);
    EXPECT_EQ(evv.getGeometry(), (KelWorkspaceView::Geometry{-5, 10, 640, 480}));
    EXPECT_EQ(evv.getProperty("filter").getText(), "Guerres");
    EXPECT_EQ(evv.getObjectSkinsConst().getSkins().size(), 3u);
    EXPECT_EQ(evv.getObjectSkinsConst().getColor(1), GColor(10, 20, 30));
    EXPECT_EQ(loaded.getViews().at("evv").at(2).getWindowState(), 2);
    EXPECT_TRUE(loaded.getViews().at("evv").at(2).isHidden());
    EXPECT_EQ(loaded.getViews().at("gev").at(1).getWindowState(), 1);
    EXPECT_EQ(loaded.getViews().at("gev").at(1).getIdentityProperty("person"),
              KelUIdent(1, KelLIdent(17, KelObjectKind::PERSON)));
    EXPECT_EQ(loaded.getViews().at("main").at(0).getProperty("app.find-pattern").getText(),
              "Rome*");
    EXPECT_EQ(loaded.getViews().at("giv").at(0).getGeometry().cx, 3);
    EXPECT_TRUE(loaded.getViews().at("giv").at(0).getProperties().getMap().empty());
    // The value was set as the number 30. The file holds text, so the comparison is made on the
    // text form.
    EXPECT_EQ(loaded.getProfilesConst().at("gev").at(L"Généalogie").getProperty("rh").getText(),
              "30");
    const KelOFilterHandle wars = loaded.getFilter("Guerres");
    ASSERT_TRUE(wars);
    EXPECT_TRUE(wars->isMatchAll());
    EXPECT_FALSE(wars->isStrict());
    ASSERT_EQ(wars->getCriteria().size(), 2u);
    EXPECT_EQ(wars->getCriteria().front()->getOperationName(), "like-ic");
    EXPECT_EQ(wars->getCriteria().back()->getAlgorithm(), "strict");
    const KelOFilterHandle decade = loaded.getFilter("Décennie");
    ASSERT_TRUE(decade);
    // The file holds a point in time for this date, so the test checks the year and that the date
    // is defined, not its original precision.
    EXPECT_EQ(decade->getCriteria().front()->getPattern().getDate().getYear(), 1791);
    EXPECT_TRUE(decade->getCriteria().front()->getPattern().getDate().isDefined());

    // The display context prepares the current workspace, so the loaded one is copied there first.
    // The path is set after the copy so that the second save goes to a new file and leaves the
    // first one untouched.
    current() = loaded;
    prepareForSave();
    current().setPath(dir.file("second.zrw"));
    ASSERT_TRUE(current().save());
    // Comparing whole files catches losses the single checks above do not look at, such as a
    // changed order of elements or a default value added while reading.
    EXPECT_EQ(readFile(dir.file("second.zrw")), first);
}

// A view of every type written as the program has always written it, and
// read back and written again to the same bytes. The property definitions
// that close the file are not the workspace's own and are not compared.
TEST_F(WorkspaceFileTest, EveryViewTypeKeepsItsBytes) {
    // If the marker is missing, find() gives npos and substr() returns the whole text, so a file
    // without property definitions is compared in full.
    const auto workspacePart = [](const std::string& text) {
        return text.substr(0, text.find("<property-manager"));
    };
    const std::string file = std::string(KEL_TEST_DATA) + "/everyview.zrw";
    const std::string expected = workspacePart(readFile(file));
    // This guards the comparison itself: an empty or wrong reference file stops the test here and
    // not in a confusing mismatch later.
    ASSERT_NE(expected.find("<views>"), std::string::npos);
    TempDir dir;
    buildWorkspace();
    prepareForSave();
    current().setPath(dir.file("built.zrw"));
    ASSERT_TRUE(current().save());
    EXPECT_EQ(workspacePart(readFile(dir.file("built.zrw"))), expected);

    // The second half starts from the reference file and not from the file just built, so reading
    // is tested even where the builder and the writer agree with each other.
    KelWorkspace loaded(file);
    ASSERT_TRUE(loaded.load(false));
    current() = loaded;
    prepareForSave();
    current().setPath(dir.file("again.zrw"));
    ASSERT_TRUE(current().save());
    EXPECT_EQ(workspacePart(readFile(dir.file("again.zrw"))), expected);
}

TEST_F(WorkspaceFileTest, WorkspaceElementInsideADatabaseDocument) {
    buildWorkspace();
    using namespace xercesc;
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"LS");
    // A DOM document belongs to the library's own memory management and must be given back with
    // release(), so the smart pointer gets a deleter that does this instead of plain delete.
    std::unique_ptr<DOMDocument, void (*)(DOMDocument*)> doc(
        impl->createDocument(nullptr, u"database", nullptr), [](DOMDocument* d) { d->release(); });
    // An element that is already present shows that the workspace is appended after existing
    // content; the test then picks it up as the last child.
    doc->getDocumentElement()->appendChild(doc->createElement(u"events"));
    // The true argument asks for the form used inside a database document. The resulting element
    // carries no attributes, so no version, and has no navigations child.
    EXPECT_TRUE(KelWriteWorkspaceTree(current(), true, doc->getDocumentElement(), doc.get()));
    DOMElement* workspace = static_cast<DOMElement*>(doc->getDocumentElement()->getLastChild());
    EXPECT_EQ(QyXml::fromXmlText(workspace->getTagName()), "workspace");
    EXPECT_EQ(workspace->getAttributes()->getLength(), 0u);
    std::string children;
    // Node names are collected without filtering by node type, so a stray text or comment node
    // between the elements would also show up in the string and fail the comparison.
    for (DOMNode* n = workspace->getFirstChild(); n; n = n->getNextSibling())
        children += QyXml::fromXmlText(n->getNodeName()) + " ";
    EXPECT_EQ(children, "databases views profiles filters ");
}

// The database's own workspace: written by both database writers, read back
// by the workspace reader (in the content pass, as the repository reads it,
// and by a load of the database file) and written again byte for byte.
TEST_F(WorkspaceFileTest, DatabaseDocumentCarriesItsWorkspaceByteForByte) {
    TempDir dir;
    buildWorkspace();
    // The ampersand and the quotes in the name force the writers to escape, and the name must come
    // back unchanged for the later byte comparisons to hold.
    KelDatabaseInstance db("Base & \"co\"", 1);
    KelWorkspace& ws = db.getWorkspace();
    // ws is a reference into the database, so this copies the built workspace into the database's
    // own. Later changes through ws leave the current workspace as it was.
    ws = current();
    // The entries the application names before a save are not kept by a
    // database's workspace; leave them out.
    for (const char* type : {"giv", "main", "trb", "pcb"})
        ws.getViews().erase(type);
    KelOFilterHandle dates = makeFilter(false, true);
    // Year 1001 is the first year of its millennium, so it can be written as the numeral II: (1001
    // - 1) / 1000 + 1 = 2. The ABOUT qualifier becomes mod="around".
    addCondition(
        dates, "strict", "event.date.first", "after",
        dateOf(KelTime(1001, 0, static_cast<KelDateType>(14), KelTimeModifier::ABOUT, nullptr)));
    // Two different things are called "before" here. The operation says how event dates are
    // compared, while the modifier belongs to the date itself and is saved in its own mod
    // attribute.
    addCondition(dates, "strict", "event.date.last", "before",
                 dateOf(KelTime("1500/03/01", "ADYYYY/MM/DD", KelTimeModifier::BEFORE,
                                KelCalendar::find("julian", nullptr))));
    ws.setFilter("Dates", dates);
    // A raw tab in an attribute would be read back as a space, so it is written as a character
    // reference. The character 0x01 is not allowed in XML 1.0 and becomes the replacement
    // character. The space after \x01 is needed: without it the "c" would be taken as another hex
    // digit.
    ws.setFilter("Tab\tand \x01 control", makeFilter(true, true));
    // The reader gives every database these three.
    db.getPropertySet().add("author", KelPropertyValue(QyValue("Zoé"), false, true, false));
    // Even an empty property counts. If these were missing from the first save, the reader would
    // add them and the second file would differ.
    db.getPropertySet().add("copyright", KelPropertyValue(QyValue(""), false, true, false));
    db.getPropertySet().add("version", KelPropertyValue(QyValue(""), false, true, false));

    // Through the streaming writer (the save) and the document writer.
    db.setPath(dir.file("first.zrk"));
    ASSERT_TRUE(KelWriteDatabaseDocument(db)) << ::testing::PrintToString(messenger.errors);
    const std::string first = readFile(db.getPath());
    {
        std::unique_ptr<xercesc::DOMDocument, void (*)(xercesc::DOMDocument*)> doc(
            KelBuildDatabaseDocument(db), [](xercesc::DOMDocument* d) {
                if (d) d->release();
            });
        ASSERT_TRUE(doc);
        std::string error;
        ASSERT_TRUE(QyXml::saveDocument(doc.get(), dir.file("dom.zrk"), error)) << error;
        // The streaming writer and the document writer are separate paths to the same format, so a
        // change to one must be matched in the other, down to white space and attribute order.
        EXPECT_EQ(readFile(dir.file("dom.zrk")), first);
    }
    // The search text includes the blank line and the two-space indent before the element, and the
    // closing bracket right after the name, so it also fails if the element gains an attribute.
    const std::size_t at = first.find("\n\n  <workspace>");
    ASSERT_NE(at, std::string::npos) << first;
    // The substring runs to the end of the document, so the checks for absent text below also
    // cover whatever follows the workspace element.
    const std::string element = first.substr(at);
    for (const char* part :
         {"<databases>", "<db active=\"true\" id=\"2\" path=\"/data/b b.zrk\" unloaded=\"true\"/>",
          "<evv name=\"Deuxième\" num=\"2\">", "<htv name=\"htv\" num=\"0\">",
          "<gev name=\"gev\" num=\"1\">", "<skin color=\"RGB(255,0,0)\" filter=\"Guerres\"/>",
          "<profile name=\"Sombre\" type=\"evv\">", "<filter name=\"Dates\" operator=\"or\"",
          "format=\"MIL\" mod=\"around\" operation=\"after\" pattern=\"II\"",
          "calendar=\"julian\" format=\"ADYYYY/MM/DD\" mod=\"before\"",
          "<filter name=\"Tab&#x9;and \xEF\xBF\xBD control\""})
        EXPECT_NE(element.find(part), std::string::npos) << part << "\n" << element;
    // Only a workspace file has these.
    EXPECT_EQ(element.find("version="), std::string::npos);
    EXPECT_EQ(element.find("navigations"), std::string::npos);
    EXPECT_EQ(element.find("property-manager"), std::string::npos);

    // Read back in the content pass, as the repository does.
    KelDatabaseInstance back("", 1);
    // The handler fills the workspace of the instance being read. It is registered by tag name
    // before the pass starts, and both it and the factory must live until the read returns.
    KelWorkspaceHandler reader(&back.getWorkspace(), nullptr);
    KelDatabaseHandlerFactory factory(nullptr);
    factory.setDelegate(u"workspace", &reader);
    ASSERT_TRUE(KelReadDatabaseContent(back, db.getPath(), factory, nullptr));
    EXPECT_TRUE(messenger.errors.empty()) << ::testing::PrintToString(messenger.errors);
    const KelOFilterHandle read = back.getWorkspace().getFilter("Dates");
    ASSERT_TRUE(read);
    // The numeral form keeps the millennium precision, so the date type must still be 14 here,
    // unlike a date that is written as a point.
    EXPECT_EQ(read->getCriteria().front()->getPattern().getDate().getDateType(),
              static_cast<KelDateType>(14));
    EXPECT_EQ(read->getCriteria().back()->getPattern().getDate().getModifier(),
              KelTimeModifier::BEFORE);
    EXPECT_EQ(back.getWorkspace()
                  .getProfilesConst()
                  .at("evv")
                  .at(L"Sombre")
                  .getObjectSkinsConst()
                  .getSkins()
                  .size(),
              1u);
    // A new path keeps the second save from overwriting the file it is compared with.
    back.setPath(dir.file("second.zrk"));
    ASSERT_TRUE(KelWriteDatabaseDocument(back));
    EXPECT_EQ(readFile(back.getPath()), first);

    // The workspace loaded from the database file is the same workspace.
    KelDatabaseInstance loaded("", 1);
    // This time no workspace handler is passed in, so the workspace is filled by its own load(),
    // which is pointed at the database file. Both steps are needed before the third file can match
    // the first.
    ASSERT_TRUE(KelReadDatabaseContent(loaded, db.getPath()));
    loaded.getWorkspace().setPath(db.getPath());
    EXPECT_TRUE(loaded.getWorkspace().load(false));
    loaded.setPath(dir.file("third.zrk"));
    ASSERT_TRUE(KelWriteDatabaseDocument(loaded));
    EXPECT_EQ(readFile(loaded.getPath()), first);
}

TEST_F(WorkspaceFileTest, ReadsTheWorkspaceOfADatabaseFile) {
    TempDir dir;
    // The workspace nested in the event is a decoy. Just the one directly below the database root
    // may be read, so view number 5, named "wrong", must not appear and the map must hold exactly
    // one evv entry.
    const std::string path = dir.write("db.zrk", R"xml(<?xml version="1.0" encoding="UTF-8"?>
<database version="1.3">
  <events><event id="1"><workspace><views><evv num="5" name="wrong"/></views></workspace></event></events>
  <gis version="1.0"/>
  <workspace>
    <views><evv num="1" name="Principale"><property-set><property name="rh" value="25"/></property-set></evv></views>
    <filters><filter name="F" operator="or" strict="true"/></filters>
  </workspace>
  <property-manager version="1.1.1.2"/>
</database>
)xml");
    KelWorkspace ws(path);
    ws.load(false);
    EXPECT_TRUE(messenger.errors.empty());
    ASSERT_EQ(ws.getViews().count("evv"), 1u);
    EXPECT_EQ(ws.getViews().at("evv").size(), 1u);
    EXPECT_EQ(ws.getViews().at("evv").at(1).getName(), "Principale");
    EXPECT_EQ(ws.getViews().at("evv").at(1).getProperty("rh").getText(), "25");
    // No defaults are added to a timeline entry that is read.
    EXPECT_EQ(ws.getViews().at("evv").at(1).getProperties().getMap().size(), 1u);
    EXPECT_TRUE(ws.hasFilter("F"));
}

struct ReaderCase {
    const char* name;
    const char* body;  // inside <workspace>
};

class WorkspaceReaderTest : public WorkspaceFileTest {
protected:
    // Wraps the fragment in a root element, writes it to a file and loads it, so the tests go
    // through the same file reading as the application. The file name is reused on each call.
    // Reading problems are left in messenger.errors for the caller to check.
    KelWorkspace read(const std::string& body, const char* root = "workspace") {
        const std::string path = dir.write("w.zrw", std::string("<?xml version=\"1.0\"?><") + root +
                                                        ">" + body + "</" + root + ">");
        KelWorkspace ws(path);
        ws.load(false);
        return ws;
    }
    TempDir dir;
};

TEST_F(WorkspaceReaderTest, Geometry) {
    // The three entries test different rules: a view with conflicting states and negative
    // positions, a giv entry with a number and properties it cannot have, and a trb entry with
    // just one coordinate.
    KelWorkspace ws = read(R"xml(<views>
        <evv num="1"><geometry x="-5" y="-5" cx="7" cy="8" minimized="true" maximized="true"/></evv>
        <giv num="3"><geometry x="1" y="2" cx="3" cy="4" hidden="true"/>
          <property-set><property name="grid" value="true"/></property-set></giv>
        <trb><geometry x="9"/></trb></views>)xml");
    const KelWorkspaceView& evv = ws.getViews().at("evv").at(1);
    // A negative x is kept and a negative y is raised to 0: (-5, -5) becomes (-5, 0).
    EXPECT_EQ(evv.getGeometry(), (KelWorkspaceView::Geometry{-5, 0, 7, 8}));
    // When both flags are set, maximized wins over minimized and gives state 2.
    EXPECT_EQ(evv.getWindowState(), 2);
    // The number on a giv element is ignored: the entry goes to slot 0, its geometry is taken and
    // its property set is skipped. The type stays empty until the display context prepares the
    // views for a save.
    EXPECT_EQ(ws.getViews().at("giv").count(3), 0u);
    const KelWorkspaceView& giv = ws.getViews().at("giv").at(0);
    EXPECT_TRUE(giv.isHidden());
    EXPECT_TRUE(giv.getProperties().getMap().empty());
    EXPECT_EQ(giv.getType(), "");
    EXPECT_EQ(ws.getViews().at("trb").at(0).getGeometry().x, 9);
}

TEST_F(WorkspaceReaderTest, FiltersAndConditions) {
    // Short class names are completed from the property definitions, so these must be loaded
    // before the workspace is read.
    ASSERT_TRUE(KelPropertyManager::instance()->load(std::string(KEL_DATA_HOME) +
                                                     "/config/properties.xml"));
    // Letter case is treated unevenly. Operation names match in any case, so "EQUALS" becomes
    // "equals", but operator="AND" and strict="TRUE" are not recognized and leave both flags
    // false.
    KelWorkspace ws = read(R"xml(<filters>
        <filter name="upper" operator="AND" strict="TRUE">
          <basic-filter operation="EQUALS" algorithm="" property="class" pattern="life"/>
          <basic-filter operation="not equals" algorithm="strict" property="class" pattern="class::x"/>
          <basic-filter operation="equals" algorithm="strict" property="class" pattern="nothing"/>
          <basic-filter operation="before" algorithm="strict" property="event.date.first"
                        pattern-kind="date" format="ADYYYY/MM" pattern="1492/10"/>
          <basic-filter operation="located" algorithm="strict" property="event.location"
                        pattern-kind="object" pattern="garbage"/>
        </filter>
        <filter operator="and"><basic-filter operation="equals" property="x" pattern="y"/></filter>
        </filters>)xml");
    const KelOFilterHandle f = ws.getFilter("upper");
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->isMatchAll());
    EXPECT_FALSE(f->isStrict());
    // A condition whose pattern cannot be resolved is kept with an empty pattern and not dropped,
    // so the count stays at five and the order follows the file.
    ASSERT_EQ(f->getCriteria().size(), 5u);
    auto it = f->getCriteria().begin();
    EXPECT_EQ((*it)->getOperationName(), "equals");
    // An empty algorithm attribute falls back to "childs".
    EXPECT_EQ((*it)->getAlgorithm(), "childs");
    const std::string life = (*it)->getPattern().getTextString();
    // "life" is completed to a qualified name ending in "::life". A pattern that already has a
    // qualifier, such as "class::x", is kept as it stands, and the unknown name "nothing" gives an
    // empty text.
    EXPECT_NE(life.find("::life"), std::string::npos) << life;
    EXPECT_NE(life, "life");
    EXPECT_EQ((*++it)->getPattern().getTextString(), "class::x");
    EXPECT_EQ((*++it)->getPattern().getTextString(), "");
    EXPECT_EQ((*++it)->getPattern().getDate().getYear(), 1492);
    // Text that is no object identity leaves the default identity in the pattern and causes no
    // failure.
    EXPECT_EQ((*++it)->getPattern().getUIdent(), KelUIdent());
    // The unnamed filter is stored under "" but reads no condition.
    ASSERT_TRUE(ws.getFilter(""));
    EXPECT_TRUE(ws.getFilter("")->getCriteria().empty());
    // The property manager is shared by the process, so the definitions are removed again to keep
    // them from changing how later tests read short class names.
    KelPropertyManager::instance()->clear();
}

TEST_F(WorkspaceReaderTest, DatabasesPropertiesAndLanguages) {
    KelWorkspace ws =
        read(R"xml(<databases><db active="true" path="x"/><db id="4" path="/a b"/></databases>
        <lg label="qq" iso="qqq" ccode="QQ"><name lg="en" val="Quenya"/><name lg="qq" val=""/></lg>
        <views><main><property-set><property name="p" value="1"/><bad/><property name="p" value="2"/>
        </property-set></main></views>
        <unknown><db id="9" path="skipped"/></unknown>)xml");
    // The first db element has no id, so it is skipped together with its active flag, and the
    // active id stays 0.
    EXPECT_EQ(ws.getActiveDatabaseId(), 0);
    EXPECT_EQ(ws.getDatabases(), (KelWorkspace::DatabaseMap{{4, "/a b"}}));
    // When a name occurs twice in a property set, the first value is kept. The unexpected tag
    // between the two does not stop the reading.
    EXPECT_EQ(ws.getViews().at("main").at(0).getProperty("p").getText(), "1");
    // Just the bad tag inside the property set is reported. The unknown element below the root is
    // skipped silently with its content, which is why id 9 is missing from the map.
    EXPECT_EQ(messenger.errors.size(), 1u);
    EXPECT_NE(messenger.errors.front().find(", unexpected tag: bad"), std::string::npos);
    const int qq = KelLanguageRegistry::getInstance()->getLanguageId("qq");
    // The lg element has registered a new language; 0 would mean that the label is unknown.
    EXPECT_NE(qq, 0);
}

TEST_F(WorkspaceReaderTest, OtherRootsAndBrokenFiles) {
    KelWorkspace ws(dir.write("x.zrw",
                              "<other><workspace><filters><filter name=\"f\"/></filters>"
                              "</workspace></other>"));
    ws.setFilter("old", makeFilter(true, true));
    ws.addProfile("evv", L"kept");
    ws.load(false);
    // Loading clears the old filters even though this root has no workspace of its own directly
    // below it, while profiles not mentioned in the file remain. The nested filter "f" is not
    // picked up.
    EXPECT_TRUE(ws.getFilters().empty());
    EXPECT_EQ(ws.getProfilesConst().at("evv").count(L"kept"), 1u);
    EXPECT_FALSE(ws.isModified());

    KelWorkspace broken(
        dir.write("b.zrw", "<workspace><filters><filter name=\"f\"/><filter name="));
    broken.load(false);
    // Elements are stored as they are read, so what came before the break is kept: the complete
    // filter "f" is there although the parser reported an error further on.
    EXPECT_TRUE(broken.hasFilter("f"));
    EXPECT_FALSE(messenger.errors.empty());

    messenger.errors.clear();
    KelWorkspace unnamed;
    unnamed.setModified(true);
    unnamed.load(false);
    EXPECT_EQ(messenger.errors, std::vector<std::string>{"Workspace path is empty."});
    // With an empty path, load() gives up before it touches the workspace, so the modified flag
    // keeps its value. A path that leads to a missing file clears the flag instead.
    EXPECT_TRUE(unnamed.isModified());
}

TEST_F(WorkspaceReaderTest, ReloadedProfilesTakeTheFileValues) {
    const std::string path = dir.write("p.zrw", R"xml(<workspace><profiles>
        <profile type="evv" name="Sombre"><property-set><property name="cent" value="false"/>
        </property-set><object-skins bg-color="RGB(1,2,3)"><skin filter="F" color="RGB(4,5,6)"/>
        <skin filter="&lt;none&gt;" color="RGB(0,0,0)"/></object-skins></profile></profiles></workspace>)xml");
    KelWorkspace ws(path);
    ws.load(false);
    KelWorkspaceView& profile = ws.getProfiles()["evv"][L"Sombre"];
    // These changes are made in memory and never saved, so the reload has to undo both: the
    // altered value returns to the file's, and the added property disappears.
    profile.setProperty("cent", QyValue(true));
    profile.setProperty("stale", QyValue(1));
    ws.load(false);
    const KelWorkspaceView& again = ws.getProfilesConst().at("evv").at(L"Sombre");
    EXPECT_EQ(again.getProperty("cent").getText(), "false");
    EXPECT_TRUE(again.getProperty("stale").isEmpty());
    EXPECT_EQ(again.getObjectSkinsConst().getSkins().size(), 1u);
    EXPECT_EQ(again.getObjectSkinsConst().getColor(1), GColor(1, 2, 3));
    EXPECT_EQ(again.getObjectSkinsConst().getColor(2), GColor(179, 155, 72));
    EXPECT_FALSE(ws.isModified());
}

TEST_F(WorkspaceReaderTest, NavigationUrlsKeepTheirFirstPattern) {
    internal.addUrl("search", "https://first.example/$1");
    // The returned workspace is ignored because url entries do not go into it: the reader adds
    // them to the application's navigation object. A name that is already known keeps its pattern,
    // and a new one is added.
    read(R"xml(<navigations><url name="search" url="https://second.example/$1"/>
        <url name="wiki" url="https://wiki.example/$2"/></navigations>)xml");
    EXPECT_EQ(internal.getUrls().at("search"), "https://first.example/$1");
    EXPECT_EQ(internal.getUrls().at("wiki"), "https://wiki.example/$2");
    EXPECT_TRUE(external.getUrls().empty());
}

TEST_F(WorkspaceFileTest, DatesOfEveryCalendarReadBackAsWritten) {
    TempDir dir;
    for (const char* key : {"gregorian", "julian", "french", "indian"}) {
        AbstractKelCalendar* calendar = KelCalendar::find(key, nullptr);
        ASSERT_TRUE(calendar) << key;
        // The same digits name a different day in each calendar, so a date read back in the wrong
        // calendar would shift its Julian day.
        const KelTime date("1500/03/01", "ADYYYY/MM/DD", KelTimeModifier::NONE, calendar);
        // A new workspace in each round keeps the filter of the previous calendar from being saved
        // again.
        current() = KelWorkspace(dir.file("cal.zrw"));
        KelOFilterHandle filter = makeFilter(true, true);
        addCondition(filter, "strict", "event.date.first", "before", dateOf(date));
        current().setFilter("F", filter);
        ASSERT_TRUE(current().save()) << key;
        KelWorkspace back(dir.file("cal.zrw"));
        back.load(false);
        ASSERT_TRUE(back.getFilter("F")) << key;
        const KelTime read = back.getFilter("F")->getCriteria().front()->getPattern().getDate();
        EXPECT_EQ(read.getCalendar(), date.getCalendar()) << key;
        EXPECT_EQ(read.getYearField(), date.getYearField()) << key;
        EXPECT_EQ(read.getSeconds(), date.getSeconds()) << key;
        EXPECT_EQ(read.toJulianDay(), date.toJulianDay()) << key;
        // Gregorian dates are written as before, without a calendar.
        EXPECT_EQ(readFile(dir.file("cal.zrw")).find("calendar="),
                  std::string(key) == "gregorian"
                      ? std::string::npos
                      : readFile(dir.file("cal.zrw")).find(std::string("calendar=\"") + key))
            << key;
    }
}

TEST_F(WorkspaceReaderTest, HugeNegativeAndMalformedNumbers) {
    KelWorkspace ws = read(R"xml(<databases><db id="99999999999" path="big" active="true"/>
        <db id=" -7x" path="neg"/></databases><views>
        <evv num="-99999999999"><geometry x="-99999999999" y="-3" cx="99999999999" cy="abc"/>
        <property-set><property name="sf" value="-99999999999"/><property name="rh" value="1e99"/>
        </property-set><object-skins bg-color="RGB(999999999999,-5,x)"/></evv>
        <htv num=" +12abc"/></views>)xml");
    // Numbers too large for an int are held at its limits, so 99999999999 becomes 2147483647.
    // Leading blanks are skipped and reading stops at the first character that does not fit, so "
    // -7x" gives -7.
    EXPECT_EQ(ws.getDatabases(), (KelWorkspace::DatabaseMap{{-7, "neg"}, {2147483647, "big"}}));
    EXPECT_EQ(ws.getActiveDatabaseId(), 2147483647);
    // The smallest int is spelled as a subtraction because 2147483648 does not fit in an int, so
    // negating that literal would not have type int.
    const KelWorkspaceView& evv = ws.getViews().at("evv").at(-2147483647 - 1);
    EXPECT_EQ(evv.getGeometry(), (KelWorkspaceView::Geometry{-2147483647 - 1, 0, 2147483647, 0}));
    // Property values are kept as text when read, so the limits for numeric attributes do not
    // apply to them.
    EXPECT_EQ(evv.getProperty("sf").getText(), "-99999999999");
    // Each color part is held within 0 to 255: the huge number becomes 255, and both -5 and the
    // unreadable x become 0.
    EXPECT_EQ(evv.getObjectSkinsConst().getColor(1), GColor(255, 0, 0));
    EXPECT_EQ(ws.getViews().at("htv").count(12), 1u);
    EXPECT_TRUE(messenger.errors.empty());
}

TEST_F(WorkspaceFileTest, FailedSaveKeepsTheOldFileAndTheFlag) {
    TempDir dir;
    buildWorkspace();
    // The target is a folder with content: the rename over it fails.
    const std::string target = dir.file("busy.zrw");
    dir.write("busy.zrw/inside", "old");
    current().setPath(target);
    EXPECT_FALSE(current().save());
    EXPECT_TRUE(current().isModified());
    // The system's reason is appended to the message and is also available from getSaveError()
    // without the surrounding text.
    EXPECT_EQ(messenger.errors,
              std::vector<std::string>{"An error occurred creating the document " + target +
                                       ": Is a directory"});
    EXPECT_EQ(current().getSaveError(), "Is a directory");
    EXPECT_EQ(readFile(dir.file("busy.zrw/inside")), "old");
    // The one entry expected is the busy.zrw folder itself.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u);  // no temporary file is left behind

    messenger.errors.clear();
    // Here the failure has another cause: the parent folders do not exist and are not created by
    // the save.
    current().setPath(dir.file("no/such/folder/w.zrw"));
    EXPECT_FALSE(current().save());
    EXPECT_EQ(messenger.errors.size(), 1u);
    EXPECT_EQ(current().getSaveError(), "No such file or directory");
    EXPECT_TRUE(current().isModified());

    // A save that works forgets the old reason.
    current().setPath(dir.file("w.zrw"));
    EXPECT_TRUE(current().save());
    EXPECT_EQ(current().getSaveError(), "");
}

TEST_F(WorkspaceFileTest, DefaultWorkspaceLoads) {
    // The default filters use names that need the property definitions, so these are loaded first,
    // as in the test of filters and conditions.
    ASSERT_TRUE(KelPropertyManager::instance()->load(std::string(KEL_DATA_HOME) +
                                                     "/config/properties.xml"));
    KelWorkspace defaults(std::string(KEL_DATA_HOME) + "/config/wpdef.zrw");
    defaults.load(false);
    EXPECT_TRUE(messenger.errors.empty());
    EXPECT_GE(defaults.getFilters().size(), 5u);
    for (const auto& [name, filter] : defaults.getFilters()) {
        ASSERT_TRUE(filter) << name;
        EXPECT_FALSE(filter->getCriteria().empty()) << name;
    }
    // Merged into an opened workspace, as start-up does.
    KelWorkspace opened;
    opened.setFilter("Persons", makeFilter(true, true));
    opened.mergeFilters(defaults);
    // The opened workspace starts with a filter called "Persons", a name the defaults also
    // contain. Equal sizes show that merging works by name and does not store that filter twice.
    EXPECT_EQ(opened.getFilters().size(), defaults.getFilters().size());
    KelPropertyManager::instance()->clear();
}

// What one filter date becomes after a save and a load of the workspace.
class FilterDateTest : public WorkspaceFileTest {
protected:
    // Saves the date as the pattern of a single condition and returns what a separate workspace
    // reads back. If file is given, it receives the saved text so the caller can check how the
    // date was spelled.
    KelTime saveAndLoad(const KelTime& date, std::string* file = nullptr) {
        current() = KelWorkspace(dir.file("date.zrw"));
        KelOFilterHandle filter = makeFilter(true, true);
        addCondition(filter, "strict", "event.date.first", "after", dateOf(date));
        current().setFilter("F", filter);
        // The ASSERT macros return without a value and so cannot be used in a function that
        // returns a date. The checks here record a failure and go on, and the guard below returns
        // an empty date before a missing filter is dereferenced.
        EXPECT_TRUE(current().save());
        if (file) *file = readFile(dir.file("date.zrw"));
        KelWorkspace back(dir.file("date.zrw"));
        back.load(false);
        EXPECT_TRUE(back.getFilter("F"));
        if (!back.getFilter("F") || back.getFilter("F")->getCriteria().empty()) return KelTime();
        return back.getFilter("F")->getCriteria().front()->getPattern().getDate();
    }
    TempDir dir;
};

// Takes a year, not the number of the millennium. The year may lie anywhere inside its millennium,
// and that position decides how the date is written.
KelTime millennium(int year, const char* calendar = "gregorian") {
    return KelTime(year, 0, static_cast<KelDateType>(14), KelTimeModifier::NONE,
                   KelCalendar::find(calendar, nullptr));
}

TEST_F(FilterDateTest, MillenniaReadBackAsMillennia) {
    // A millennium at its first year is written with its numeral, as before.
    struct Case {
        KelTime date;
        const char* text;
    } cases[] = {
        {millennium(1001), "format=\"MIL\" operation=\"after\" pattern=\"II\""},
        {millennium(-2000), "format=\"MIL\" operation=\"after\" pattern=\"-II\""},
        {millennium(1), "pattern=\"I\""},
        {millennium(2001, "julian"), "calendar=\"julian\" format=\"MIL\""},
    };
    for (const Case& c : cases) {
        std::string file;
        const KelTime back = saveAndLoad(c.date, &file);
        EXPECT_EQ(back.getDateType(), c.date.getDateType()) << c.text;
        EXPECT_TRUE(back == c.date) << c.text << ": year " << back.getYearField();
        EXPECT_NE(file.find(c.text), std::string::npos) << file;
    }

    // One inside its millennium: the numeral would move it to the first year;
    // it is written as its point, which is what the comparisons look at.
    std::string file;
    const KelTime inside = millennium(1789);
    const KelTime back = saveAndLoad(inside, &file);
    EXPECT_EQ(back.getYear(), 1789);
    EXPECT_EQ(back.getSeconds(), inside.getSeconds());
    // Neither date is before the other, so they mark the same point in time, although the file now
    // names a point and not a millennium.
    EXPECT_FALSE(back < inside);
    EXPECT_FALSE(inside < back);
    EXPECT_NE(file.find("format=\"ADYYYY/MM/DD HH24:MI:SS\" operation=\"after\" "
                        "pattern=\"1789/01/01 00:00:00\""),
              std::string::npos)
        << file;

    // Other precisions write what they wrote before.
    saveAndLoad(KelTime(18, 0, KelDateType::DATE_CENTURY, KelTimeModifier::NONE, nullptr), &file);
    EXPECT_NE(file.find("format=\"CC\" operation=\"after\" pattern=\"XVIII\""), std::string::npos);

    // Files written before keep reading, now as the millennium they name.
    KelWorkspace old(dir.write("old.zrw", R"xml(<workspace><filters><filter name="F">
        <basic-filter algorithm="strict" format="MIL" operation="after" pattern="II"
                      pattern-kind="date" property="event.date.first"/>
        </filter></filters></workspace>)xml"));
    old.load(false);
    ASSERT_TRUE(old.getFilter("F"));
    EXPECT_TRUE(old.getFilter("F")->getCriteria().front()->getPattern().getDate() ==
                millennium(1001));
}

TEST_F(FilterDateTest, QualifiersReadBack) {
    // Each qualifier is tried on a full day, on a plain year and on a millennium, because these
    // are written with different formats and the mod attribute has to work with each.
    for (int m = 1; m <= 11; ++m) {
        const auto modifier = static_cast<KelTimeModifier>(m);
        for (const KelTime& date :
             {KelTime("1789/07/14", "ADYYYY/MM/DD", modifier, nullptr), KelTime(1789, modifier),
              KelTime(1001, 0, static_cast<KelDateType>(14), modifier, nullptr)}) {
            std::string file;
            const KelTime back = saveAndLoad(date, &file);
            EXPECT_EQ(back.getModifier(), modifier) << m;
            EXPECT_TRUE(back == date) << m;
            // A qualifier may have no word of its own. In that case the file must not contain a
            // mod attribute at all, which the comparison below expresses as npos.
            const std::string word = KelModifierWord(modifier);
            EXPECT_EQ(file.find(" mod="),
                      word.empty() ? std::string::npos : file.find(" mod=\"" + word + "\""))
                << file;
        }
    }
    // A qualifier with no date ("..." of a running event) keeps its qualifier.
    KelTime running;
    running.setModifier(KelTimeModifier::OPEN);
    std::string file;
    const KelTime back = saveAndLoad(running, &file);
    // The pattern is written empty but the condition is not lost: the date type reads back as NONE
    // and the mod attribute alone carries the information.
    EXPECT_EQ(back.getDateType(), KelDateType::NONE) << file;
    EXPECT_NE(file.find("mod=\"not-ended\" operation=\"after\" pattern=\"\""), std::string::npos)
        << file;
    EXPECT_EQ(back.getModifier(), KelTimeModifier::OPEN);
    // An unknown word reads as no qualifier.
    KelWorkspace odd(dir.write("odd.zrw", R"xml(<workspace><filters><filter name="F">
        <basic-filter algorithm="strict" format="ADYYYY" mod="soon" operation="after"
                      pattern="1789" pattern-kind="date" property="event.date.first"/>
        </filter></filters></workspace>)xml"));
    odd.load(false);
    ASSERT_TRUE(odd.getFilter("F"));
    // The word "soon" costs just the qualifier; the condition itself is still read, and no error
    // is reported.
    EXPECT_EQ(odd.getFilter("F")->getCriteria().front()->getPattern().getDate().getModifier(),
              KelTimeModifier::NONE);
    EXPECT_TRUE(messenger.errors.empty());
}

TEST_F(WorkspaceReaderTest, MissingFileIsReported) {
    const std::string path = dir.file("none.zrw");
    KelWorkspace ws(path);
    ws.setModified(true);
    // The workspace is marked as modified first, to show that a failed load of a missing file
    // still clears the flag, unlike a load with an empty path.
    EXPECT_FALSE(ws.load(false));
    EXPECT_EQ(messenger.errors, std::vector<std::string>{"Cannot open the workspace file " + path +
                                                         ": No such file or directory"});
    EXPECT_FALSE(ws.isModified());

    // A file that is there but cannot be read is named with the reason,
    // in plain words, once.
    const struct {
        std::string path;
        const char* reason;
    } unreadable[] = {
        {dir.write("empty.zrw", ""), ": line 1: "},
        {dir.write("blank.zrw", "  \n"), ": line "},
        {dir.file("folder.zrw"), ": it is a folder"},
        {dir.file("pipe.zrw"), ": it is a named pipe"},
    };
    // The table above just composed these two paths, so the folder and the pipe have to be created
    // before the loop uses them.
    std::filesystem::create_directory(dir.file("folder.zrw"));
    // Opening a pipe for reading normally waits until someone opens it for writing. The reader has
    // to notice what kind of file it is first, or the test would hang here.
    ASSERT_EQ(::mkfifo(dir.file("pipe.zrw").c_str(), 0644), 0);
    for (const auto& c : unreadable) {
        messenger.errors.clear();
        KelWorkspace ws(c.path);
        EXPECT_FALSE(ws.load(false)) << c.path;
        ASSERT_EQ(messenger.errors.size(), 1u) << c.path;
        // rfind() with start position 0 can match only at the very beginning, so this checks that
        // the message starts with the expected text and leaves the parser's own wording after it
        // open.
        EXPECT_EQ(messenger.errors[0].rfind("Cannot read the file " + c.path + c.reason, 0), 0u)
            << messenger.errors[0];
    }

    // A file that is there but broken is reported by the reading routine
    // alone.
    messenger.errors.clear();
    KelWorkspace broken(dir.write("broken.zrw", "<workspace><filters>"));
    broken.load(false);
    EXPECT_EQ(messenger.errors.size(), 1u);
    EXPECT_EQ(messenger.errors.front().find("Cannot open"), std::string::npos);
}

}  // namespace
