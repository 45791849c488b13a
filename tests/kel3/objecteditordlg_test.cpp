// The object editor offscreen: its pages by object kind, edits that reach
// the model only on OK, a confirmation without edits that leaves the saved
// file as it was, positions that keep their digits, the position browser,
// the multi-media and URL pages and the picture viewer.
#include <gtest/gtest.h>

#include <cwctype>
#include <sstream>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

#include "kel/draw/gcontext.h"
#include "kel/draw/gobject.h"
#include "kel/gis/gisdb.h"
#include "kel/gis/gisxml.h"
#include "kel/io/exif.h"
#include "kel/io/repository.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/knotify.h"
#include "kel/model/propmgr.h"
#include "kel/time/kduration.h"
#include "kel/time/kfrench.h"
#include "kel/time/kgcal.h"
#include "kel/time/kindian.h"
#include "kel3/dialogs/pictureviewerdlg.h"
#include "kel3/editor/datingpage.h"
#include "kel3/editor/generalpage.h"
#include "kel3/editor/locationpage.h"
#include "kel3/editor/mediapage.h"
#include "kel3/editor/objecteditordlg.h"
#include "kel3/editor/propertiespage.h"
#include "noxcore/noxpath.h"
#include "scripted.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"
#include "standinhost.h"

namespace {

KelApplication* model() {
    return KelApplication::instance(0);
}

// Binary mode keeps line ends as they are, so two reads of a saved file can be compared byte for
// byte. A file that cannot be opened gives an empty string; for that reason the callers assert
// that the first text is not empty before they compare a later one with it.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A JPEG with an APP0 segment first and the EXIF "DateTime" in APP1.
std::string exifJpeg(const std::string& dateTime) {
    // Builds the TIFF block by hand, high byte first as "MM" announces. The header takes 8 bytes
    // and its last four point to the directory at offset 8. The directory takes 2 bytes for the
    // count, 12 for the entry and 4 for the next link, so the text starts at 8 + 2 + 12 + 4 = 26,
    // the offset written in the entry. An added entry would shift that offset.
    std::string tiff = {'M', 'M', 0, 42, 0, 0, 0, 8};
    tiff += std::string{0, 1};              // one entry
    tiff += std::string{0x01, 0x32, 0, 2};  // DateTime, ASCII
    tiff += std::string{0, 0, 0, 20};       // 20 bytes
    tiff += std::string{0, 0, 0, 26};       // at offset 26
    tiff += std::string{0, 0, 0, 0};        // no next IFD
    tiff += dateTime;
    // Pads the text with NULs, or cuts it, to the 20 bytes the entry declares. "2021:07:14
    // 10:20:30" has 19 characters and gets its ending NUL here; "2021" gets sixteen NULs.
    tiff.resize(26 + 20, '\0');
    std::string jpeg = {'\xFF', '\xD8'};
    // The length is given because the literal holds NUL bytes, at the first of which a plain
    // conversion would stop. A segment's length counts its own two bytes, hence 14 + 2 = 16 in the
    // header below.
    const std::string app0 = std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14);
    jpeg += {'\xFF', '\xE0', 0, static_cast<char>(app0.size() + 2)};
    jpeg += app0;
    // The 8 are the two length bytes and the six of "Exif" with its two NULs. With a TIFF block of
    // 46 bytes the length is 54, written as the bytes 0 and 54.
    const std::size_t len = tiff.size() + 8;
    jpeg += {'\xFF', '\xE1', static_cast<char>(len >> 8), static_cast<char>(len & 0xFF)};
    jpeg += std::string("Exif\0\0", 6);
    jpeg += tiff;
    // A scan marker with an empty header and the end marker close the file. There is no image
    // data, so the result serves for reading tags and not for showing a picture.
    jpeg += std::string("\xFF\xDA\x00\x02\xFF\xD9", 6);
    return jpeg;
}

// Gives the names of the waiting operations in queue order and leaves the queue as it is. It has
// to be called between pressOk() and the dispatch, since confirm() dispatches by itself once the
// editor closes.
std::vector<std::string> ops(const KelNotificationQueue& queue) {
    std::vector<std::string> out;
    for (const KelNotification& n : queue)
        out.push_back(KelNotification::opName(n.getOp()));
    return out;
}

}  // namespace

// Runs the object editor on a small database that is written to a temporary directory and opened
// again for each test. A test opens an editor with open(), changes its controls and then either
// calls pressOk(), which leaves the notifications queued for ops() to list, or confirm(), which
// also dispatches them. The results are read back through stored() and db(), not from the editor.
// The application model is shared by the whole process, so SetUp() empties its queue and clears
// the ground first.
class ObjectEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The property definitions and the EXIF tag names come from the shipped configuration and
        // are loaded before an editor or a picture needs them. The home directory is the temporary
        // one, so what the tests put below it stands in for the user's own files.
        KelPropertyManager::instance()->load(std::string(KEL_DATA_HOME) + "/config/properties.xml");
        KelExifReader::loadTagNames(std::string(KEL_DATA_HOME) + "/config/exif-tags.cfg");
        model()->setHomeDir(dir.str());
        model()->discardPending();
        // Must come before writeFixture(), which names the objects in this language; the tests
        // read the names back with the same value.
        language = model()->getCurrentLanguage();
        path = writeFixture();
        dbid = model()->openDatabase(path);
        ASSERT_NE(dbid, 0u);
        // Opening may post notifications of its own. They are dropped so that tests can compare
        // the whole queue with what one OK has posted, and the check below makes sure that a
        // modified flag seen later comes from an edit.
        model()->discardPending();
        ASSERT_FALSE(db().isModified());
    }

    // A database with every kind of object the editor edits.
    std::string writeFixture() {
        // The references below name their database "Base", the name given here. The id 1 holds for
        // this local instance; after reopening, the tests use the id that openDatabase() returned.
        KelDatabaseInstance db("Base", 1);
        // Numbers count per kind: event 1, person 1, work 1 and relation 1 stand side by side
        // because the kind is part of the identifier.
        auto add = [&](std::uint32_t id, std::int32_t kind, const std::wstring& name) {
            KelObject* o = db.createObject(KelUIdent(1, KelLIdent(id, kind)));
            o->setName(language, name);
            return o;
        };
        // The slash is there for the window title, which leaves it out while the name field keeps
        // it. The "about" on the first date is what the Dating page test later takes away.
        KelObject* war = add(1, KelObjectKind::EVENT, L"War/Peace");
        war->setWhen(EventTime(KelTimeInterval(
            KelTime(1789, 0, KelDateType::DATE_YEAR, KelTimeModifier::ABOUT, gregorian()),
            KelTime(1799, 0, KelDateType::DATE_YEAR, KelTimeModifier::NONE, gregorian()))));
        war->setComment(language, L"two\nlines");
        KelObject* battle = add(2, KelObjectKind::EVENT, L"Battle");
        // The second argument counts seconds from the start of the year, so 86400 * 100 is a day
        // one hundred days into 1792.
        battle->setWhen(EventTime(
            KelTime(1792, 86400 * 100, KelDateType::DATE, KelTimeModifier::NONE, gregorian())));
        // Both flags are set, which the General page shows as two ticked boxes. The questions
        // about a typed date depend on this event following its contents.
        battle->setAutoSize(true, true);
        // The aggregation makes the battle a part of the war. The General page lists the war as
        // its parent, and a time held "to the death" takes its end from there.
        db.addReference(war->getLid(),
                        KelReference("Base", KelReference::EVENT, 2, KelReference::AGG));
        KelObject* louis = add(1, KelObjectKind::PERSON, L"Louis");
        add(1, KelObjectKind::WORK, L"Declaration");
        KelObject* marriage = add(1, KelObjectKind::RELATION, L"");
        marriage->setLink(KelReference("Base", KelReference::PERSON, 1, KelReference::LINK));

        auto* paris = static_cast<KelLogicalLocation*>(add(3, KelObjectKind::LOCATION, L"Paris"));
        // Code 3 is one the Location page knows and shows as "Hypsographical (Level)"; the place
        // "Odd" below gets 9, which matches no entry.
        paris->getProperties().add("location.ftype",
                                   KelPropertyValue(QyValue("3"), false, true, true));
        // A position is not a field of the location: it is a point in a manifold labelled
        // "[position]", tied to the location by a GIS link. Lyon, further down, has neither, so it
        // serves as the place without a position.
        const std::uint32_t manifold = db.getGis().newManifoldId();
        GISManifold& shapes = db.getGis().getManifold(manifold);
        shapes.setLabel(L"[position]");
        shapes.add(new GISNodeLabel(GISPoint(48.856613, 2.352222), 0), true);
        db.addReference(paris->getLid(),
                        KelReference("Base", KelReference::GIS, manifold, KelReference::LINK));
        auto* odd = static_cast<KelLogicalLocation*>(add(4, KelObjectKind::LOCATION, L"Odd"));
        odd->getProperties().add("location.ftype",
                                 KelPropertyValue(QyValue("9"), false, true, true));
        add(5, KelObjectKind::LOCATION, L"Lyon");
        db.addReference(louis->getLid(),
                        KelReference("Base", KelReference::LOC, 3, KelReference::LINK));

        // The two pictures differ on purpose: the first has a name and an absolute path, the
        // second has no name and a relative url, so the media list has to show the url for it.
        auto* picture = new MObject(1, 1, dir.file("fete.jpg"));
        picture->setName(language, L"Fête");
        db.getMObjects().add(picture);
        db.getMObjects().add(new MObject(2, 1, "./pics/p.png"));
        db.addReference(louis->getLid(),
                        KelReference("Base", KelReference::MOBJ, 1, KelReference::LINK));
        db.addReference(louis->getLid(),
                        KelReference("Base", KelReference::MOBJ, 2, KelReference::LINK));
        // The path is set before writing because the repository is given just the instance and a
        // format. The instance ends with this method, so the tests work on what was read back from
        // the file.
        db.setPath(dir.file("base.zrk"));
        EXPECT_TRUE(KelRepository::instance()->write(db, "ZRK"));
        return db.getPath();
    }

    static AbstractKelCalendar* gregorian() { return KelGregorianCalendar::getInstance(); }
    KelDatabaseInstance& db() { return model()->getDatabases().getDatabase(dbid); }
    // Builds the identifier with the id under which the database is open now, not the 1 it was
    // written with.
    KelUIdent id(std::uint32_t number, std::int32_t kind) const {
        return KelUIdent(dbid, KelLIdent(number, kind));
    }
    // Looks the object up afresh on each call. A deleted object gives null, which the media test
    // relies on.
    KelObject* stored(const KelUIdent& uid) { return model()->getDatabases().getObject(uid); }

    // Fills the pages by calling OnInitDialog() directly instead of exec(), so there is no modal
    // loop and the test can work on the controls in sequence. With isNew, uid carries the number 0
    // and poid names the parent, if there is one.
    std::unique_ptr<KelObjectEditorDlg> open(const KelUIdent& uid, const KelUIdent& poid = {},
                                             bool isNew = false) {
        auto editor = std::make_unique<KelObjectEditorDlg>(standInContext(), uid, poid, isNew);
        editor->OnInitDialog();
        return editor;
    }
    // Buttons are found by their command number as object name: "1" is OK and "2" is Cancel. The
    // click is handled before this returns, so result() and the queue can be read at once.
    static void pressOk(KelObjectEditorDlg& editor) {
        editor.findChild<QPushButton*>("1")->click();
    }
    // OK, then the caller's dispatch; true when the editor closed.
    bool confirm(KelObjectEditorDlg& editor) {
        pressOk(editor);
        const bool closed = editor.result() == QDialog::Accepted;
        // An editor that refused OK is not dispatched, so the caller can still check that nothing
        // was queued.
        if (closed) model()->dispatch();
        return closed;
    }
    static KelGeneralPage* general(KelObjectEditorDlg& e) { return e.tabs()->generalPage(); }
    static KelLocationPage* location(KelObjectEditorDlg& e) { return e.tabs()->locationPage(); }
    static QStringList tabTexts(KelObjectEditorDlg& e) {
        QStringList texts;
        for (int i = 0; i < e.tabs()->count(); ++i)
            texts << e.tabs()->tabText(i);
        return texts;
    }

    TempDir dir;
    RecordingMessenger messenger;
    ScriptedServices services;
    int language = 0;
    std::string path;
    std::uint32_t dbid = 0;
};

TEST_F(ObjectEditorTest, EveryKindOpensWithItsPages) {
    // Here mediaIdd tells which page stands behind the "Multi-Media" tab: 194 goes with
    // mediaPage() and 170 with urlPage(). The tab texts alone could not tell the two apart.
    struct Case {
        KelUIdent uid;
        QStringList tabs;
        int mediaIdd;
    };
    auto expected = [](QStringList all) { return all; };
    const QStringList common = {"General", "Dating", "Multi-Media", "Properties"};
    const std::vector<Case> cases = {
        {id(1, KelObjectKind::EVENT), expected(common), 194},
        {id(1, KelObjectKind::PERSON), expected(common), 194},
        {id(1, KelObjectKind::WORK), expected(common), 194},
        {id(1, KelObjectKind::RELATION), expected(common), 194},
        {id(3, KelObjectKind::LOCATION),
         expected({"General", "Dating", "Multi-Media", "Location", "Properties"}), 194},
        {id(1, KelObjectKind::PICTURE), expected(common), 170},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid.toString());
        auto editor = open(c.uid);
        EXPECT_EQ(tabTexts(*editor), c.tabs);
        EXPECT_EQ(editor->tabs()->getCount(), c.tabs.size());
        // Together the two checks require exactly one of the pages: a picture has the URL page and
        // no media list, the other kinds have it the other way round.
        EXPECT_EQ(editor->tabs()->mediaPage() != nullptr, c.mediaIdd == 194);
        EXPECT_EQ(editor->tabs()->urlPage() != nullptr, c.mediaIdd == 170);
        EXPECT_EQ(editor->tabs()->locationPage() != nullptr,
                  c.uid.getKind() == KelObjectKind::LOCATION);
        // The index is one past the last page, 4 for an object with four tabs. The page set throws
        // an int for it rather than returning null.
        EXPECT_THROW(editor->tabs()->getPage(editor->tabs()->getCount()), int);
        // The working copy is a copy, not the stored object.
        EXPECT_NE(editor->tabs()->getObject(), stored(c.uid));
        EXPECT_EQ(editor->tabs()->getObject()->getName(language), stored(c.uid)->getName(language));
    }
    // A new object needs a database.
    EXPECT_THROW(
        KelObjectEditorDlg(standInContext(), KelUIdent(0, 0, KelObjectKind::EVENT), {}, true), int);
    // No person has the number 99. Opening an editor for an existing object that is not there
    // fails in the constructor, before a window exists.
    EXPECT_THROW(KelObjectEditorDlg(standInContext(), id(99, KelObjectKind::PERSON), {}, false),
                 int);
}

TEST_F(ObjectEditorTest, GeneralPageShowsTheObject) {
    // The language's name, or its code where it has none: never "[]".
    std::wstring lang = getLanguageName(language, KEL_UNDEFINED_LANGUAGE);
    // The title starts the language name with a capital, so the expected text does the same. Both
    // branches follow the current language, which keeps the test independent of the machine's
    // setting.
    if (!lang.empty()) lang[0] = static_cast<wchar_t>(std::towupper(lang[0]));
    if (lang.empty())
        lang = QString::fromStdString(getLanguageCode(language)).toUpper().toStdWString();
    EXPECT_FALSE(lang.empty());
    auto war = open(id(1, KelObjectKind::EVENT));
    EXPECT_EQ(war->windowTitle().toStdWString(), L"ZO-RAK Event Editor [" + lang + L"]: WarPeace");
    EXPECT_EQ(general(*war)->nameEdit()->text(), "War/Peace");
    EXPECT_EQ(general(*war)->notesEdit()->toPlainText(), "two\nlines");
    EXPECT_FALSE(general(*war)->dateEdit()->text().isEmpty());
    // Filling the field must not mark it as modified. The flag is how OK tells a typed date from
    // one that is merely shown.
    EXPECT_FALSE(general(*war)->dateEdit()->isModified());
    EXPECT_FALSE(general(*war)->autoAdjustBox()->isChecked());
    EXPECT_FALSE(general(*war)->adjustLinksBox()->isEnabled());
    // The war has no location link, so the index is -1 and nothing is preselected, although the
    // list offers Lyon, Odd and Paris.
    EXPECT_EQ(general(*war)->getInitialLocationIndex(), -1);
    EXPECT_EQ(general(*war)->locationList()->currentIndex(), -1);
    EXPECT_EQ(general(*war)->locationList()->count(), 3);

    auto battle = open(id(2, KelObjectKind::EVENT));
    EXPECT_TRUE(general(*battle)->autoAdjustBox()->isChecked());
    EXPECT_TRUE(general(*battle)->adjustLinksBox()->isChecked());
    EXPECT_TRUE(general(*battle)->adjustLinksBox()->isEnabled());
    auto* parent =
        general(*battle)->findChild<QComboBox*>(QString::number(KelGeneralPage::IDC_PARENT));
    ASSERT_EQ(parent->count(), 1);
    EXPECT_EQ(parent->currentText(), "War/Peace");
    EXPECT_EQ(general(*battle)
                  ->findChild<QComboBox*>(QString::number(KelGeneralPage::IDC_DATABASE))
                  ->currentText(),
              "Base");

    // The person's location link is selected; sorted: Lyon, Odd, Paris.
    auto louis = open(id(1, KelObjectKind::PERSON));
    EXPECT_EQ(general(*louis)->locationList()->currentText(), "Paris");
    EXPECT_EQ(general(*louis)->getInitialLocationIndex(), 2);

    // Relations and locations have no location list.
    for (const KelUIdent& uid : {id(1, KelObjectKind::RELATION), id(3, KelObjectKind::LOCATION)}) {
        auto editor = open(uid);
        // isVisible() is false for a widget whose window is not shown. Without this call the two
        // checks below would pass for an object that does have a location list.
        editor->show();
        EXPECT_FALSE(general(*editor)->locationList()->isVisible());
        EXPECT_FALSE(general(*editor)
                         ->findChild<QWidget*>(QString::number(KelGeneralPage::IDC_LOCATION_LABEL))
                         ->isVisible());
    }

    // A new child event shows its parent; the title says it is new.
    auto child = open(KelUIdent(dbid, 0, KelObjectKind::PERSON), id(1, KelObjectKind::EVENT), true);
    EXPECT_EQ(child->windowTitle().toStdWString(),
              L"ZO-RAK Person Editor [" + lang + L"] (New Object)");
    EXPECT_EQ(general(*child)
                  ->findChild<QComboBox*>(QString::number(KelGeneralPage::IDC_PARENT))
                  ->currentText(),
              "War/Peace");
    EXPECT_TRUE(general(*child)->nameEdit()->text().isEmpty());
}

// A range held to the death lasts, as the page shows it, until its
// parent's end; its date text stays as stored.
TEST_F(ObjectEditorTest, DurationOfARangeHeldToTheDeathEndsWithTheParent) {
    KelObject* battle = stored(id(2, KelObjectKind::EVENT));
    // Sets the time on the stored object itself and opens a new editor, since the pages are filled
    // when the editor starts. Returns the duration text and the date text.
    auto durationOf = [&](const char* when) {
        battle->setWhen(EventTime(when));
        auto editor = open(id(2, KelObjectKind::EVENT));
        return std::make_pair(
            general(*editor)
                ->findChild<QLineEdit*>(QString::number(KelGeneralPage::IDC_DURATION))
                ->text(),
            general(*editor)->dateEdit()->text());
    };
    const auto ended = durationOf("[1792;1799]");
    // The parent ends in 1799, so a range from 1792 held to the death must show the same length as
    // the one that names 1799. The date text is compared separately, to see that the parent's end
    // was not written in its place.
    const auto held = durationOf("[1792;death]");
    EXPECT_FALSE(ended.first.isEmpty());
    EXPECT_EQ(held.first, ended.first);
    EXPECT_EQ(held.second.toStdString(), EventTime("[1792;death]").toString());
}

// The page shows the exact length at every zoom, as the tool tip does.
TEST_F(ObjectEditorTest, DurationIsExactWhateverTheTimeUnit) {
    KelObject* louis = stored(id(1, KelObjectKind::PERSON));
    struct Case {
        const char* when;
        int years, days;
    };
    // From 15/06/1900 to 15/06/1974 are 74 years, and 20 more days lead to 05/07/1974. The second
    // range gives whole years, and "ar." on its first date must not change the length.
    const Case cases[] = {{"[15/06/1900;05/07/1974]", 74, 20}, {"[ar. 1930;1995]", 65, 0}};
    for (const KelTimeUnit unit : {KelTimeUnit::YEAR, KelTimeUnit::MONTH, KelTimeUnit::DAY}) {
        KelGuiContext::instance()->setTimeUnit(unit, false);
        for (const Case& c : cases) {
            // The expected text comes from formatDuration() itself, with the days turned into
            // seconds: 20 days are 1,728,000. The test thus fixes the length shown and not the
            // wording.
            const QString shown = QString::fromStdString(formatDuration(KelTime(
                c.years, c.days * 86400, KelDateType::DATE, KelTimeModifier::NONE, nullptr)));
            louis->setWhen(EventTime(c.when));
            auto editor = open(id(1, KelObjectKind::PERSON));
            EXPECT_EQ(general(*editor)
                          ->findChild<QLineEdit*>(QString::number(KelGeneralPage::IDC_DURATION))
                          ->text(),
                      shown)
                << c.when << " " << timeUnitSettingName(unit);
            // The tool tip is written by other code than the page; the same text has to occur in
            // it, so that the two cannot drift apart.
            std::wostringstream tip;
            writeObjectTooltip(GDrawContext::of(*KelApplication::instance(0)), louis, tip);
            EXPECT_NE(tip.str().find(shown.toStdWString()), std::wstring::npos) << c.when;
        }
    }
    // The time unit belongs to a context shared by the whole process. It is left at MONTH so that
    // the last unit of the loop does not reach later tests.
    KelGuiContext::instance()->setTimeUnit(KelTimeUnit::MONTH, false);
}

// The key property of the editor: OK without edits writes nothing.
TEST_F(ObjectEditorTest, ConfirmingWithoutEditsLeavesTheSavedFileAsItWas) {
    // The reference text is written from the opened database, not taken from the fixture's first
    // write. Both sides of the final comparison then come from the same instance, and differences
    // due to reading the file do not count.
    ASSERT_TRUE(KelRepository::instance()->write(db(), ""));
    const std::string before = readAll(path);
    ASSERT_FALSE(before.empty());
    std::vector<KelUIdent> all;
    // The identifiers are copied out first, so the loop below does not walk a container of the
    // database while editors are confirmed on it.
    for (const auto& [uid, object] : [&] {
             std::map<KelUIdent, KelObject*> objects;
             db().collectObjects(objects, KelObjectKind::ANY, false);
             return objects;
         }())
        all.push_back(uid);
    for (const auto& [mid, picture] : db().getMObjects().getMObjects())
        all.push_back(picture->getOid());
    ASSERT_GE(all.size(), 11u);
    for (const KelUIdent& uid : all) {
        SCOPED_TRACE(uid.toString());
        auto editor = open(uid);
        EXPECT_TRUE(confirm(*editor));
        // Checked after each editor, so that the trace names the object whose OK changed
        // something.
        EXPECT_FALSE(db().isModified());
    }
    EXPECT_TRUE(messenger.errors.empty());
    ASSERT_TRUE(KelRepository::instance()->write(db(), ""));
    // Catches a change that was made without setting the modified flag.
    EXPECT_EQ(readAll(path), before);
}

TEST_F(ObjectEditorTest, EditsReachTheModelOnlyOnOk) {
    const KelUIdent war = id(1, KelObjectKind::EVENT);
    {
        auto editor = open(war);
        general(*editor)->nameEdit()->setText("Revolution");
        // QLineEdit::setText() clears the modified flag, whereas typing sets it. The test sets it
        // by hand, here and for the notes, because the editor goes by the flag at OK.
        general(*editor)->nameEdit()->setModified(true);
        general(*editor)->notesEdit()->setPlainText("new\r\nnotes");
        general(*editor)->notesEdit()->document()->setModified(true);
        // Cancel is pressed with both fields marked as edited. The working copy is dropped with
        // the editor: no notification waits and the stored name is the old one.
        editor->findChild<QPushButton*>("2")->click();
        EXPECT_EQ(editor->result(), QDialog::Rejected);
    }
    EXPECT_TRUE(model()->getQueue().empty());
    EXPECT_EQ(stored(war)->getName(language), L"War/Peace");
    EXPECT_FALSE(db().isModified());

    auto editor = open(war);
    general(*editor)->nameEdit()->setText("Revolution");
    general(*editor)->nameEdit()->setModified(true);
    general(*editor)->notesEdit()->setPlainText("new\r\nnotes");
    general(*editor)->notesEdit()->document()->setModified(true);
    // A location chosen for an object without one is linked.
    general(*editor)->locationList()->setCurrentIndex(1);  // Odd
    pressOk(*editor);
    ASSERT_EQ(editor->result(), QDialog::Accepted);
    // The queue holds just the new location link; the changed name and notes add no entry of their
    // own.
    EXPECT_EQ(ops(model()->getQueue()), std::vector<std::string>{"LINK"});
    model()->dispatch();
    EXPECT_EQ(stored(war)->getName(language), L"Revolution");
    // The line break typed as CR LF is stored as a single LF, the form the fixture's notes have as
    // well.
    EXPECT_EQ(stored(war)->getComment(language), L"new\nnotes");
    EXPECT_TRUE(db().isModified());
    std::list<KelObject*> locations;
    db().getReferencedLocations(war.getLid(), locations);
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_EQ(locations.front()->getOid(), id(4, KelObjectKind::LOCATION));

    // Turning automatic sizing off and moving a link posts UNLINK and LINK.
    auto louis = open(id(1, KelObjectKind::PERSON));
    general(*louis)->locationList()->setCurrentIndex(0);  // Lyon instead of Paris
    pressOk(*louis);
    // The old link goes before the new one comes. With LINK alone the person would end up with
    // both Paris and Lyon, which the count below rules out.
    EXPECT_EQ(ops(model()->getQueue()), (std::vector<std::string>{"UNLINK", "LINK"}));
    model()->dispatch();
    locations.clear();
    db().getReferencedLocations(id(1, KelObjectKind::PERSON).getLid(), locations);
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_EQ(locations.front()->getOid(), id(5, KelObjectKind::LOCATION));
}

TEST_F(ObjectEditorTest, AutoSizeInvalidRangeAndNewObjects) {
    auto battle = open(id(2, KelObjectKind::EVENT));
    general(*battle)->autoAdjustBox()->click();
    EXPECT_FALSE(general(*battle)->adjustLinksBox()->isEnabled());
    ASSERT_TRUE(confirm(*battle));
    EXPECT_FALSE(stored(id(2, KelObjectKind::EVENT))->isAutoSize());
    // The confirmed change above has set the flag. It is cleared so that the check after the
    // refused OK speaks of that OK alone.
    db().clearModified();

    // A time carried over with its first date after its last keeps the
    // editor open with the message.
    auto war = open(id(1, KelObjectKind::EVENT));
    // The range runs from 1800 back to 1700 and is set on the Dating page without a change of tab.
    // OK has to carry it over to the General page by itself, which shows in the date field being
    // marked as modified.
    war->tabs()->datingPage()->setTime(EventTime(KelTimeInterval(
        KelTime(1800, 0, KelDateType::DATE_YEAR, KelTimeModifier::NONE, gregorian()),
        KelTime(1700, 0, KelDateType::DATE_YEAR, KelTimeModifier::NONE, gregorian()))));
    pressOk(*war);
    EXPECT_TRUE(general(*war)->dateEdit()->isModified());
    EXPECT_NE(war->result(), QDialog::Accepted);
    ASSERT_EQ(messenger.errors.size(), 1u);
    EXPECT_EQ(messenger.errors[0], "Invalid date-time range:\nFirst date is lower than last date.");
    EXPECT_TRUE(model()->getQueue().empty());
    EXPECT_FALSE(db().isModified());

    // A new child event: CREATE, REMOVE, ADD, then AUTOSIZE of the parent.
    auto child = open(KelUIdent(dbid, 0, KelObjectKind::EVENT), id(1, KelObjectKind::EVENT), true);
    general(*child)->nameEdit()->setText("Siege");
    general(*child)->nameEdit()->setModified(true);
    pressOk(*child);
    ASSERT_EQ(child->result(), QDialog::Accepted);
    EXPECT_EQ(ops(model()->getQueue()),
              (std::vector<std::string>{"CREATE", "REMOVE", "ADD", "AUTOSIZE"}));
    // The editor was opened with the number 0. After OK it knows the identifier given to the new
    // object, which is the way to find that object once the queue is dispatched.
    const KelUIdent created = child->getObjectId();
    EXPECT_TRUE(created.isSet());
    model()->dispatch();
    ASSERT_NE(stored(created), nullptr);
    EXPECT_EQ(stored(created)->getName(language), L"Siege");

    // A new person is handed to the database itself.
    auto person = open(KelUIdent(dbid, 0, KelObjectKind::PERSON), {}, true);
    general(*person)->nameEdit()->setText("Marie");
    general(*person)->nameEdit()->setModified(true);
    ASSERT_TRUE(confirm(*person));
    // The working copy itself has become the stored object. The editor must give up its ownership,
    // or closing it would delete what the database holds.
    EXPECT_FALSE(person->tabs()->ownsWorkingCopy());
    ASSERT_NE(stored(person->getObjectId()), nullptr);
    EXPECT_EQ(stored(person->getObjectId())->getName(language), L"Marie");
}

TEST_F(ObjectEditorTest, ADateTypedOverAnAutoAdjustedTimeIsNotThrownAway) {
    // The battle's time follows its contents.
    const KelUIdent battle = id(2, KelObjectKind::EVENT);
    ASSERT_TRUE(stored(battle)->isAutoSize());
    const EventTime typed(KelTimeInterval(
        KelTime(1792, 0, KelDateType::DATE_YEAR, KelTimeModifier::NONE, gregorian()),
        KelTime(1795, 0, KelDateType::DATE_YEAR, KelTimeModifier::NONE, gregorian())));

    // Asked, and answered Cancel: the editor stays open, nothing changes.
    auto editor = open(battle);
    // The date goes the way a user would take it: it is set on the Dating page, and the change
    // back to the first tab carries it to the General page.
    editor->tabs()->setCurrentIndex(1);
    editor->tabs()->datingPage()->setTime(typed);
    editor->tabs()->setCurrentIndex(0);
    messenger.answer = false;
    EXPECT_FALSE(confirm(*editor));
    ASSERT_EQ(messenger.questions.size(), 1u);
    EXPECT_NE(messenger.questions[0].find("Auto-adjust"), std::string::npos);
    EXPECT_TRUE(stored(battle)->isAutoSize());
    EXPECT_TRUE(model()->getQueue().empty());

    // Answered OK: Auto-adjust goes off and the date typed stays.
    messenger.answer = true;
    // It is the same editor as before, so the date must have survived the cancelled question. The
    // recorder keeps all questions, hence two of them now, and still two after the untouched
    // editor further down.
    ASSERT_TRUE(confirm(*editor));
    EXPECT_EQ(messenger.questions.size(), 2u);
    EXPECT_FALSE(stored(battle)->isAutoSize());
    EXPECT_EQ(stored(battle)->getWhen(), typed);

    // Without a typed date nothing is asked.
    stored(battle)->setAutoSize(true, true);
    // The flag was set again just before, so this editor meets the same condition as the first
    // one. The lack of a typed date is the one difference, and no third question may come.
    auto untouched = open(battle);
    ASSERT_TRUE(confirm(*untouched));
    EXPECT_EQ(messenger.questions.size(), 2u);
}

TEST_F(ObjectEditorTest, DatingPageTimeReachesTheModel) {
    const KelUIdent war = id(1, KelObjectKind::EVENT);
    // A copy, because the stored time changes when the editor is confirmed.
    const EventTime before = stored(war)->getWhen();
    auto editor = open(war);
    KelDatingPage* dating = editor->tabs()->datingPage();
    ASSERT_NE(dating, nullptr);
    // Only the qualifier changes: around becomes at.
    auto* qualifier = static_cast<QComboBox*>(dating->control(KelDatingPage::IDC_BEGIN_QUALIFIER));
    // Entry 1 is the "about" of the fixture's first date, 1789. Choosing entry 0 stands for no
    // qualifier and leaves the year and the second date as they were.
    ASSERT_EQ(qualifier->currentIndex(), 1);
    editor->tabs()->setCurrentIndex(1);
    qualifier->setCurrentIndex(0);
    // Back on the General tab the date text follows, marked for OK.
    editor->tabs()->setCurrentIndex(0);
    EXPECT_TRUE(general(*editor)->dateEdit()->isModified());
    // The change of tab has already written the time into the working copy. The stored object gets
    // it with the confirmation below.
    EXPECT_EQ(editor->tabs()->getObject()->getWhen().startPoint().getModifier(),
              KelTimeModifier::NONE);
    ASSERT_TRUE(confirm(*editor));
    EXPECT_EQ(stored(war)->getWhen().startPoint().getModifier(), KelTimeModifier::NONE);
    EXPECT_NE(stored(war)->getWhen().toString(), before.toString());
    EXPECT_TRUE(db().isModified());
}

TEST_F(ObjectEditorTest, PositionsKeepTheirDigits) {
    const KelUIdent paris = id(3, KelObjectKind::LOCATION);
    auto editor = open(paris);
    KelLocationPage* page = location(*editor);
    EXPECT_TRUE(page->positionedBox()->isChecked());
    EXPECT_EQ(page->latitudeEdit()->text(), "48.856613");
    EXPECT_EQ(page->longitudeEdit()->text(), "2.352222");
    EXPECT_EQ(page->featureTypeList()->currentText(), "Hypsographical (Level)");
    EXPECT_TRUE(page->latitudeEdit()->isEnabled());
    ASSERT_TRUE(confirm(*editor));
    EXPECT_TRUE(model()->getQueue().empty());
    GISPoint point;
    ASSERT_TRUE(stored(paris)->getPosition(point));
    // Compared exactly and not within a tolerance: a position that went through the text field and
    // back must be the same number, or each OK would move the place a little.
    EXPECT_EQ(point.latitude(), 48.856613);

    // A typed coordinate is stored as typed and the shape is MODIFIED.
    editor = open(paris);
    location(*editor)->latitudeEdit()->setText("48.8566");
    location(*editor)->latitudeEdit()->setModified(true);
    pressOk(*editor);
    ASSERT_EQ(editor->result(), QDialog::Accepted);
    // An existing shape is reported as modified and not created again. The longitude was not
    // touched and has to keep its value to the last digit.
    EXPECT_EQ(ops(model()->getQueue()), std::vector<std::string>{"MODIFIED"});
    model()->dispatch();
    ASSERT_TRUE(stored(paris)->getPosition(point));
    EXPECT_EQ(point.latitude(), 48.8566);
    EXPECT_EQ(point.longitude(), 2.352222);

    // Text that is no coordinate keeps the editor open and changes nothing.
    db().clearModified();
    // One text is no number, one lies beyond 90 degrees, one has a comma for the decimal point and
    // one is empty. Each gets a new editor, as the refused one stays open, and each adds one
    // message, which makes the four counted below.
    for (const char* bad : {"abc", "91", "12,5", ""}) {
        SCOPED_TRACE(bad);
        editor = open(paris);
        location(*editor)->latitudeEdit()->setText(bad);
        location(*editor)->latitudeEdit()->setModified(true);
        pressOk(*editor);
        EXPECT_NE(editor->result(), QDialog::Accepted);
        EXPECT_TRUE(model()->getQueue().empty());
    }
    EXPECT_EQ(messenger.errors.size(), 4u);
    EXPECT_FALSE(db().isModified());
    ASSERT_TRUE(stored(paris)->getPosition(point));
    EXPECT_EQ(point.latitude(), 48.8566);

    // A location without position: fields off; positioning it creates its shape.
    const KelUIdent lyon = id(5, KelObjectKind::LOCATION);
    editor = open(lyon);
    page = location(*editor);
    EXPECT_FALSE(page->positionedBox()->isChecked());
    EXPECT_FALSE(page->latitudeEdit()->isEnabled());
    EXPECT_FALSE(
        editor->findChild<QPushButton*>(QString::number(KelLocationPage::IDC_BROWSE))->isEnabled());
    // Ticking the box is what opens the fields. Neither text is marked as modified afterwards: for
    // a place that is being positioned for the first time, OK takes the fields as they stand.
    page->positionedBox()->click();
    EXPECT_TRUE(page->latitudeEdit()->isEnabled());
    page->latitudeEdit()->setText("45.764043");
    page->longitudeEdit()->setText("4.835659");
    pressOk(*editor);
    ASSERT_EQ(editor->result(), QDialog::Accepted);
    // CREATE stands for the new shape and ADD for its tie to the location, in that order, since
    // the shape has to exist before it can be attached.
    EXPECT_EQ(ops(model()->getQueue()), (std::vector<std::string>{"CREATE", "ADD"}));
    model()->dispatch();
    ASSERT_TRUE(stored(lyon)->getPosition(point));
    EXPECT_EQ(point.latitude(), 45.764043);
    EXPECT_EQ(point.longitude(), 4.835659);
}

TEST_F(ObjectEditorTest, FeatureTypeChangesOnlyWhenChosen) {
    const KelUIdent odd = id(4, KelObjectKind::LOCATION);
    auto editor = open(odd);
    // An unknown code selects the first entry but is kept at OK.
    EXPECT_EQ(location(*editor)->featureTypeList()->currentText(), "Hydrographical");
    ASSERT_TRUE(confirm(*editor));
    // The list shows its first entry because 9 matches none, yet OK must not write that entry
    // back. The code changes when the user picks an entry, as with "Road" below, which is code 4.
    EXPECT_EQ(static_cast<KelLogicalLocation*>(stored(odd))->getFeatureType(), 9);
    EXPECT_FALSE(db().isModified());

    editor = open(odd);
    QComboBox* types = location(*editor)->featureTypeList();
    types->setCurrentIndex(types->findText("Road"));
    ASSERT_TRUE(confirm(*editor));
    EXPECT_EQ(static_cast<KelLogicalLocation*>(stored(odd))->getFeatureType(), 4);
}

TEST_F(ObjectEditorTest, BrowsePositionDatabase) {
    GISDbInstance gis;
    // The places are out of order and one starts with a small letter, so that both the sorting and
    // the choice by initial are put to the test.
    const std::pair<const wchar_t*, GISPoint> places[] = {
        {L"Yvetot", GISPoint(49.617, 0.75)},
        {L"zurich", GISPoint(47.3769, 8.5417)},
        {L"Amiens", GISPoint(49.894067, 2.295753)},
        {L"Paris", GISPoint(48.856613, 2.352222)},
    };
    std::uint32_t next = 1;
    for (const auto& [name, point] : places) {
        auto* label = new GISNodeLabel(point, 5);
        label->setLabel(name);
        label->setId(next++);
        gis.addObject(label);
    }
    // The trailing slash matters, as file names are appended to this text directly. The same data
    // is stored twice: once under the name the dialog opens at the start and once under a name to
    // be chosen later.
    const std::string folder = dir.file("data/gis/gns/");
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(GISWriteFile(gis, folder + "France-fr.zrk"));
    ASSERT_TRUE(GISWriteFile(gis, folder + "other.zrk"));

    KelBrowsePositionDlg browse(standInContext());
    browse.OnInitDialog();
    auto* positions =
        browse.findChild<QComboBox*>(QString::number(KelBrowsePositionDlg::IDC_POSITION));
    auto* range = browse.findChild<QComboBox*>(QString::number(KelBrowsePositionDlg::IDC_RANGE));
    EXPECT_EQ(
        browse.findChild<QLineEdit*>(QString::number(KelBrowsePositionDlg::IDC_DATABASE))->text(),
        "France-fr.zrk");
    // The dialog starts with the first range, in which Amiens is the one name; the other three
    // belong to later letters.
    EXPECT_EQ(positions->count(), 1);
    EXPECT_EQ(positions->currentText(), "Amiens");
    range->setCurrentIndex(8);  // Y-Z, either case
    browse.fillPositions();
    ASSERT_EQ(positions->count(), 2);
    EXPECT_EQ(positions->itemText(0), "Yvetot");
    EXPECT_EQ(positions->itemText(1), "zurich");
    positions->setCurrentIndex(1);
    browse.OnOK();
    ASSERT_TRUE(browse.getPoint().has_value());
    EXPECT_EQ(browse.getPoint()->latitude(), 47.3769);
    // A range without names keeps the list.
    range->setCurrentIndex(3);
    // Range 3 covers J to L and none of the four names falls in it. The two entries of the range
    // before, Yvetot and zurich, stay.
    browse.fillPositions();
    EXPECT_EQ(positions->count(), 2);

    // A file chosen elsewhere is looked up by name in the position folder.
    services.fileAnswers.push_back(QString::fromStdString(dir.file("elsewhere/other.zrk")));
    // There is no file at the chosen path. The dialog takes the name "other.zrk" from it and reads
    // the copy in the position folder, which the return of Amiens to the list proves.
    browse.findChild<QPushButton*>(QString::number(KelBrowsePositionDlg::IDC_BROWSE))->click();
    EXPECT_EQ(
        browse.findChild<QLineEdit*>(QString::number(KelBrowsePositionDlg::IDC_DATABASE))->text(),
        "other.zrk");
    range->setCurrentIndex(0);
    browse.fillPositions();
    EXPECT_EQ(positions->currentText(), "Amiens");

    // A missing file: nothing to choose, OK gives no point.
    KelBrowsePositionDlg empty(standInContext());
    empty.OnInitDialog();
    empty.findChild<QLineEdit*>(QString::number(KelBrowsePositionDlg::IDC_DATABASE))
        ->setText("missing.zrk");
    // Reads the name from the field, so the text must be set first. With no file there is no
    // selection, and the point stays without a value rather than becoming 0, 0.
    empty.loadDatabase();
    empty.OnOK();
    EXPECT_FALSE(empty.getPoint().has_value());
}

TEST_F(ObjectEditorTest, BrowseTheShippedPositionDatabase) {
    const std::string folder = dir.file("data/gis/gns/");
    std::filesystem::create_directories(folder);
    // The dialog looks below the home directory, which is the temporary one here, so the shipped
    // file is copied to the place where it expects it.
    std::filesystem::copy_file(std::string(KEL_DATA_HOME) + "/data/gis/gns/France-fr.zrk",
                               folder + "France-fr.zrk");

    KelBrowsePositionDlg browse(standInContext());
    browse.OnInitDialog();
    auto* positions =
        browse.findChild<QComboBox*>(QString::number(KelBrowsePositionDlg::IDC_POSITION));
    auto* range = browse.findChild<QComboBox*>(QString::number(KelBrowsePositionDlg::IDC_RANGE));
    ASSERT_GT(positions->count(), 100);
    EXPECT_EQ(positions->itemText(0).at(0), 'A');

    // Accented initials file under their letter, in the order of a French
    // dictionary.
    range->setCurrentIndex(1);  // D-F
    browse.fillPositions();
    QStringList names;
    for (int i = 0; i < positions->count(); ++i)
        names << positions->itemText(i);
    // indexOf() gives -1 for a missing name, which breaks the chain of comparisons below, so they
    // test presence as well as order. Sorted by character code, the accented capital would come
    // after the letter Z, and the three towns would stand behind Fabrègues or miss this range
    // altogether.
    const int dijon = names.indexOf("Dijon");
    const int euville = names.indexOf("Euville");
    const int evaux = names.indexOf(QString::fromUtf8("\u00C9vaux-les-Bains"));
    const int evry = names.indexOf(QString::fromUtf8("\u00C9vry"));
    const int ezy = names.indexOf(QString::fromUtf8("\u00C9zy-sur-Eure"));
    const int fabregues = names.indexOf(QString::fromUtf8("Fabr\u00E8gues"));
    EXPECT_TRUE(dijon >= 0 && dijon < euville) << dijon << " " << euville;
    EXPECT_TRUE(euville < evaux && evaux < evry && evry < ezy && ezy < fabregues)
        << euville << " " << evaux << " " << evry << " " << ezy << " " << fabregues;
    // Only the accented spelling is in the file.
    EXPECT_EQ(names.indexOf("Ezy-sur-Eure"), -1);

    range->setCurrentIndex(5);  // P-R
    browse.fillPositions();
    const int paris = positions->findText("Paris");
    ASSERT_GE(paris, 0);
    positions->setCurrentIndex(paris);
    browse.OnOK();
    ASSERT_TRUE(browse.getPoint().has_value());
    // Compared to two decimals, which is enough to tell that it is the right town without tying
    // the test to the last digits of the shipped data.
    EXPECT_EQ(QString::number(browse.getPoint()->latitude(), 'f', 2), "48.85");
    EXPECT_EQ(QString::number(browse.getPoint()->longitude(), 'f', 2), "2.35");

    // Through the Location tab: a location without a position gets Lyon's.
    const KelUIdent lyon = id(5, KelObjectKind::LOCATION);
    auto editor = open(lyon);
    KelLocationPage* page = location(*editor);
    ASSERT_FALSE(page->positionedBox()->isChecked());
    page->positionedBox()->click();
    // OnBrowse() blocks until its dialog closes, so the steps for the dialog are queued beforehand
    // and run inside its modal loop. They have to end with the click on OK, or the loop would not
    // return.
    QTimer::singleShot(0, [] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        auto* range =
            modal->findChild<QComboBox*>(QString::number(KelBrowsePositionDlg::IDC_RANGE));
        auto* positions =
            modal->findChild<QComboBox*>(QString::number(KelBrowsePositionDlg::IDC_POSITION));
        range->setCurrentIndex(3);  // J-L
        static_cast<KelBrowsePositionDlg*>(modal)->fillPositions();
        positions->setCurrentIndex(positions->findText("Lyon"));
        modal->findChild<QPushButton*>("1")->click();
    });
    // After this the fields hold the coordinates as text. The check of the stored point further
    // down is exact, so the digits must survive both the text and the confirmation.
    page->OnBrowse();
    EXPECT_EQ(page->latitudeEdit()->text(), "45.74846");
    EXPECT_EQ(page->longitudeEdit()->text(), "4.84671");
    ASSERT_TRUE(confirm(*editor));
    GISPoint point;
    ASSERT_TRUE(stored(lyon)->getPosition(point));
    EXPECT_EQ(point.latitude(), 45.74846);
    EXPECT_EQ(point.longitude(), 4.84671);
}

TEST_F(ObjectEditorTest, BrowseWithoutPositionLeavesTheEditsAlone) {
    // No position database at all: OK in the browser without a position.
    auto editor = open(id(3, KelObjectKind::LOCATION));
    KelLocationPage* page = location(*editor);
    // Typed but not confirmed. An empty result from the browser must leave this text and the
    // untouched longitude alone, instead of clearing them or bringing back the stored latitude.
    page->latitudeEdit()->setText("10.5");
    QTimer::singleShot(0, [] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        modal->findChild<QPushButton*>("1")->click();
    });
    page->OnBrowse();
    EXPECT_EQ(page->latitudeEdit()->text(), "10.5");
    EXPECT_EQ(page->longitudeEdit()->text(), "2.352222");
}

TEST_F(ObjectEditorTest, MediaPageAddsAndRemovesPictures) {
    const KelUIdent louis = id(1, KelObjectKind::PERSON);
    auto editor = open(louis);
    KelMediaPage* media = editor->tabs()->mediaPage();
    ASSERT_NE(media, nullptr);
    ASSERT_EQ(media->list()->count(), 2);
    // Sorted: a name, else the url as stored.
    EXPECT_EQ(media->list()->item(0)->text(), "./pics/p.png");
    EXPECT_EQ(media->list()->item(1)->text(), "Fête");
    EXPECT_FALSE(media->isModified());

    // One file lies below the home directory and one outside it. The first is listed with a path
    // relative to that directory, "./shots/cam.jpg", the second as a file URL; the blank in its
    // name makes the escaping count.
    const std::string inside = dir.write("shots/cam.jpg", exifJpeg("2021:07:14 10:20:30"));
    TempDir other;
    const std::string outside = other.write("x y.jpg", "not a picture");
    // The queued answer is the file chosen in the dialog behind the Add button. The second file
    // goes straight to addFiles(), so both ways in are used.
    services.fileAnswers.push_back(QString::fromStdString(inside));
    editor->findChild<QPushButton*>(QString::number(KelMediaPage::IDC_ADD))->click();
    media->addFiles({QString::fromStdString(outside)});
    ASSERT_EQ(media->list()->count(), 4);
    QStringList texts;
    for (int i = 0; i < media->list()->count(); ++i)
        texts << media->list()->item(i)->text();
    EXPECT_TRUE(texts.contains("./shots/cam.jpg")) << texts.join(",").toStdString();
    EXPECT_TRUE(texts.contains(QString::fromStdString(toFileUrl(outside))));
    EXPECT_TRUE(media->isModified());
    // The viewer opens an added file on the item's own text.
    auto* added = media->list()->findItems("./shots/cam.jpg", Qt::MatchExactly).front();
    EXPECT_EQ(media->picturePath(added), "./shots/cam.jpg");
    // For a picture already in the database, the path comes from the media object, since the text
    // of the entry is its name and no path.
    EXPECT_EQ(media->picturePath(media->list()->findItems("Fête", Qt::MatchExactly).front()),
              dir.file("fete.jpg"));

    // Removing the outside file and the stored picture "Fête".
    media->list()->clearSelection();
    // The outside file is recognised by its "file:" prefix and the stored picture by its name. The
    // selection was cleared before, so exactly these two go.
    for (int i = 0; i < media->list()->count(); ++i) {
        const QString t = media->list()->item(i)->text();
        if (t == "Fête" || t.startsWith("file:")) media->list()->item(i)->setSelected(true);
    }
    editor->findChild<QPushButton*>(QString::number(KelMediaPage::IDC_REMOVE))->click();
    EXPECT_EQ(media->list()->count(), 2);
    EXPECT_TRUE(media->isModified());
    // Just the stored picture is noted for removal. The outside file had not reached the model, so
    // taking it off the list is enough.
    ASSERT_EQ(media->getRemoved().size(), 1u);
    EXPECT_EQ(media->getRemoved().front(), id(1, KelObjectKind::PICTURE));

    pressOk(*editor);
    ASSERT_EQ(editor->result(), QDialog::Accepted);
    // REMOVE and DELETE concern the stored picture, which is detached first and then deleted;
    // CREATE and ADD concern cam.jpg. The file that was added and removed again leaves no entry.
    EXPECT_EQ(ops(model()->getQueue()),
              (std::vector<std::string>{"REMOVE", "DELETE", "CREATE", "ADD"}));
    // The last entry is the ADD of the new picture, so it carries the new identifier. It has to be
    // read before the dispatch empties the queue.
    const KelUIdent created = model()->getQueue().back().getId();
    model()->dispatch();
    auto* picture = dynamic_cast<MObject*>(stored(created));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->getUrl(false), "./shots/cam.jpg");
    EXPECT_EQ(picture->path(), inside);
    EXPECT_EQ(picture->getName(language), L"cam.jpg");
    // The time comes from the tag that exifJpeg() put into the file, read in the Gregorian
    // calendar.
    EXPECT_EQ(picture->getWhen().toString(),
              EventTime(KelTime("2021:07:14 10:20:30", "YYYY:MM:DD HH24:MI:SS",
                                KelTimeModifier::NONE, gregorian()))
                  .toString());
    EXPECT_EQ(stored(id(1, KelObjectKind::PICTURE)), nullptr);
    std::list<MObject*> pictures;
    db().getPictures(louis.getLid(), pictures);
    EXPECT_EQ(pictures.size(), 2u);

    // Adding a file and removing it again leaves the page unmodified.
    auto again = open(louis);
    KelMediaPage* page = again->tabs()->mediaPage();
    // The page compares with what it started from: a file that is added and taken away again
    // cancels out, so OK has nothing to do for this page.
    page->addFiles({QString::fromStdString(outside)});
    page->list()->clearSelection();
    page->list()
        ->findItems(QString::fromStdString(toFileUrl(outside)), Qt::MatchExactly)
        .front()
        ->setSelected(true);
    page->OnRemove();
    EXPECT_FALSE(page->isModified());
}

TEST_F(ObjectEditorTest, UrlPageStoresTheChosenFile) {
    const KelUIdent picture = id(2, KelObjectKind::PICTURE);
    auto editor = open(picture);
    KelUrlPage* url = editor->tabs()->urlPage();
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(url->urlEdit()->text(), "./pics/p.png");
    EXPECT_FALSE(url->urlEdit()->isModified());
    const std::string chosen = dir.write("pics/new one.png", "x");
    services.fileAnswers.push_back(QString::fromStdString(chosen));
    editor->findChild<QPushButton*>(QString::number(KelUrlPage::IDC_BROWSE))->click();
    // Choosing a file sets the flag by itself, unlike the test's own setText() calls elsewhere, so
    // OK stores the new address.
    EXPECT_TRUE(url->urlEdit()->isModified());
    // The URL page stores a full file URL even for a file below the home directory, where the
    // Multi-Media page would have listed a relative path.
    EXPECT_EQ(url->urlEdit()->text().toStdString(), toFileUrl(chosen));
    // A media object's page list is never processed.
    ASSERT_TRUE(confirm(*editor));
    EXPECT_EQ(static_cast<MObject*>(stored(picture))->getUrl(false), toFileUrl(chosen));
    EXPECT_TRUE(db().isModified());
}

TEST_F(ObjectEditorTest, EnterIsOkEscapeIsCancelAndTheNameHasTheFocus) {
    // A result that is neither Rejected, 0, nor Accepted, 1. It marks the cases where the key did
    // not close the editor and the test had to.
    const int stayedOpen = 42;
    struct Case {
        const char* what;
        int key;
        int target;  // the id of the control that gets the key
        int result;
        std::wstring name;  // the stored name afterwards
    };
    const Case cases[] = {
        {"Escape in the name", Qt::Key_Escape, KelGeneralPage::IDC_NAME, QDialog::Rejected,
         L"War/Peace"},
        {"Return in the name", Qt::Key_Return, KelGeneralPage::IDC_NAME, QDialog::Accepted,
         L"War and Peace"},
        {"Enter in the name", Qt::Key_Enter, KelGeneralPage::IDC_NAME, QDialog::Accepted,
         L"War and Peace"},
        {"Return on the Dating page", Qt::Key_Return, KelDatingPage::IDC_BEGIN_PRECISION,
         QDialog::Accepted, L"War and Peace"},
        {"Escape on the Dating page", Qt::Key_Escape, KelDatingPage::IDC_BEGIN_PRECISION,
         QDialog::Rejected, L"War/Peace"},
        {"Return on the property list", Qt::Key_Return, KelPropertiesPage::IDC_PROPERTY_LIST,
         QDialog::Accepted, L"War and Peace"},
        {"Escape on the property list", Qt::Key_Escape, KelPropertiesPage::IDC_PROPERTY_LIST,
         QDialog::Rejected, L"War/Peace"},
        // A new line in the notes; the editor stays open.
        {"Return in the notes", Qt::Key_Return, KelGeneralPage::IDC_NOTES, stayedOpen,
         L"War/Peace"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Earlier cases may have stored "War and Peace", so each case starts from the same name.
        stored(id(1, KelObjectKind::EVENT))->setName(language, L"War/Peace");
        // Run with exec() rather than through open(), because the first focus and the handling of
        // keys need a dialog that is really shown.
        KelObjectEditorDlg editor(standInContext(), id(1, KelObjectKind::EVENT), KelUIdent(),
                                  false);
        QWidget* focused = nullptr;
        QString notes;
        // Runs once exec() has started its loop. The focus is noted before anything else, since
        // later steps could move it.
        QTimer::singleShot(0, [&] {
            focused = editor.focusWidget();
            QLineEdit* name = general(editor)->nameEdit();
            // The name is changed in each case, so the stored name tells afterwards whether the
            // key acted as OK or as Cancel.
            name->setText("War and Peace");
            name->setModified(true);
            // The control is found by its number wherever it sits, also on a page that is not the
            // current tab; the event is sent to it directly and needs no focus.
            auto* target = editor.findChild<QWidget*>(QString::number(c.target));
            // Without the control there is no key to send, so the editor is closed here; otherwise
            // exec() would wait for ever.
            if (!target) return editor.done(0);
            QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
            QApplication::sendEvent(target, &press);
            notes = general(editor)->notesEdit()->toPlainText();
            // sendEvent() has handled the key by now. An editor that is still visible was not
            // closed by it and is ended with the special result.
            if (editor.isVisible()) editor.done(stayedOpen);
        });
        EXPECT_EQ(editor.exec(), c.result);
        EXPECT_EQ(focused, general(editor)->nameEdit());
        model()->dispatch();
        EXPECT_EQ(stored(id(1, KelObjectKind::EVENT))->getName(language), c.name);
        if (c.result == stayedOpen) {
            // The fixture's notes, "two" and "lines", hold one line break, and Return must have
            // added a second one.
            EXPECT_EQ(notes.count('\n'), 2);
        }
    }
}

// Needs no database: the viewer is given the path of an image file, which picture() paints in one
// colour into the temporary directory.
class PictureViewerTest : public ::testing::Test {
protected:
    std::string picture(const std::string& name, int w, int h, const char* format) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(200, 30, 40));
        const std::string file = dir.file(name);
        EXPECT_TRUE(image.save(QString::fromStdString(file), format));
        return file;
    }
    TempDir dir;
};

TEST_F(PictureViewerTest, LoadsAndFitsThePicture) {
    QWidget main;
    main.resize(300, 200);
    struct Case {
        int w, h;
        QSize expected;
    };
    // The main window of 300 by 200 is the limit. 120 by 80 fits and keeps its size. 100 by 400 is
    // too high and is scaled by 200 / 400 to 50 by 200. 1000 by 400 is too wide and is scaled by
    // 300 / 1000 to 300 by 120. Small pictures are not enlarged, and the proportions stay.
    for (const Case& c : {Case{120, 80, QSize(120, 80)}, Case{100, 400, QSize(50, 200)},
                          Case{1000, 400, QSize(300, 120)}}) {
        SCOPED_TRACE(c.w);
        KelPictureViewerDlg viewer(picture("p.jpg", c.w, c.h, "JPG"), &main);
        ASSERT_TRUE(viewer.OnInitDialog());
        EXPECT_TRUE(viewer.usesPicture());
        EXPECT_EQ(viewer.size(), c.expected);
    }
    // Upper-case ".PNG" goes to the image decoder.
    KelPictureViewerDlg png(picture("q.PNG", 40, 30, "PNG"), &main);
    ASSERT_TRUE(png.OnInitDialog());
    EXPECT_FALSE(png.usesPicture());
    EXPECT_EQ(png.size(), QSize(40, 30));
    const QImage shown = png.grab().toImage();
    // PNG keeps colours exactly, so a single pixel can be compared with the fill colour; with JPEG
    // this could fail by a shade.
    EXPECT_EQ(QColor(shown.pixel(10, 10)), QColor(200, 30, 40));

    // Nothing readable: first size, nothing drawn, no crash.
    const QSize first = KelPictureViewerDlg("x", &main).size();
    for (const std::string& bad : {dir.file("missing.jpg"), dir.write("bad.png", "garbage")}) {
        KelPictureViewerDlg viewer(bad, &main);
        EXPECT_FALSE(viewer.OnInitDialog());
        EXPECT_EQ(viewer.size(), first);
        // Rendering makes the viewer paint without a picture, which has to work although loading
        // failed.
        viewer.grab();
    }
    KelPicture object;
    EXPECT_FALSE(object.loadFromFile(L"/no/such/file.jpg"));
    EXPECT_EQ(object.getSize(), QSize(0, 0));
    EXPECT_TRUE(
        object.loadFromFile(QString::fromStdString(picture("r.jpg", 7, 5, "JPG")).toStdWString()));
    EXPECT_EQ(object.getSize(), QSize(7, 5));
}

TEST_F(PictureViewerTest, DoubleClickClosesAndDraggingMovesOnlyWithTheButton) {
    KelPictureViewerDlg viewer(picture("p.png", 50, 50, "PNG"));
    ASSERT_TRUE(viewer.OnInitDialog());
    viewer.move(100, 100);
    const QPoint start = viewer.pos();
    // No button is held during these two moves, just the Shift key, so the window must stay. They
    // must not leave a starting point behind either: with (25, 25) remembered, the drag that
    // begins at (5, 5) would make the window jump.
    QMouseEvent hover(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton,
                      Qt::ShiftModifier);
    QApplication::sendEvent(&viewer, &hover);
    QMouseEvent hover2(QEvent::MouseMove, QPointF(25, 25), QPointF(25, 25), Qt::NoButton,
                       Qt::NoButton, Qt::ShiftModifier);
    QApplication::sendEvent(&viewer, &hover2);
    EXPECT_EQ(viewer.pos(), start);
    // No press event comes first: this first move with the button held sets the starting point and
    // moves nothing. The second move, from (5, 5) to (15, 25), shifts the window by (10, 20).
    QMouseEvent first(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&viewer, &first);
    QMouseEvent second(QEvent::MouseMove, QPointF(15, 25), QPointF(15, 25), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&viewer, &second);
    EXPECT_EQ(viewer.pos(), start + QPoint(10, 20));

    int accepted = 0;
    QObject::connect(&viewer, &QDialog::accepted, [&accepted] { ++accepted; });
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&viewer, &dbl);
    EXPECT_EQ(accepted, 1);
}

TEST_F(PictureViewerTest, TheViewerIsAWindowWithItsTitleAndAWayToClose) {
    for (const char* name : {"harbour.png", "harbour.jpg"}) {
        SCOPED_TRACE(name);
        // "harbour." is eight characters long, so name[8] is the first letter of the extension and
        // chooses the image format that goes with it.
        KelPictureViewerDlg viewer(picture(name, 50, 40, name[8] == 'p' ? "PNG" : "JPG"));
        ASSERT_TRUE(viewer.OnInitDialog());
        const Qt::WindowFlags flags = viewer.windowFlags();
        EXPECT_FALSE(flags.testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
        // The viewer was given the full path; the title shows the file name without the folder.
        EXPECT_EQ(viewer.windowTitle(), name);
        // The picture still fills the window it asked for.
        EXPECT_EQ(viewer.size(), QSize(50, 40));
        int rejected = 0;
        QObject::connect(&viewer, &QDialog::rejected, [&rejected] { ++rejected; });
        // The window must be shown before Escape is sent, otherwise the check that it is hidden
        // afterwards would prove nothing.
        viewer.show();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&viewer, &escape);
        EXPECT_EQ(rejected, 1);
        EXPECT_FALSE(viewer.isVisible());
    }
}

// A richer database than the fixture: every date type, qualifier and calendar,
// years before the epoch and far out, a range of mixed calendars, positions
// with long digits, properties with and without definitions, enumeration
// values that match nothing and pictures whose files are missing, empty or
// not pictures. Opening and confirming each object changes nothing.
TEST_F(ObjectEditorTest, ConfirmingEveryObjectOfARichDatabaseKeepsTheFile) {
    KelDatabaseInstance rich("Rich", 2);
    std::uint32_t next = 1;
    // Creates an event with the next free number and names it after that number. The counter
    // stands outside, so the event made by hand further down can go on counting from it.
    auto event = [&](const EventTime& when) {
        KelObject* o = rich.createObject(KelUIdent(2, KelLIdent(next, KelObjectKind::EVENT)));
        o->setName(language, L"E" + std::to_wstring(next));
        o->setWhen(when);
        ++next;
        return o;
    };
    AbstractKelCalendar* calendars[] = {
        KelGregorianCalendar::getInstance(), KelJulianCalendar::getInstance(),
        KelIndianCalendar::getInstance(), KelFrenchCalendar::getInstance()};
    const KelDateType types[] = {KelDateType::DATE_CENTURY,   KelDateType::DATE_YEAR,
                                 KelDateType::DATE_MONTH,     KelDateType::DATE,
                                 KelDateType::DATE_TIME_HOUR, KelDateType::DATE_TIME_MINUTE,
                                 KelDateType::DATE_TIME};
    const int years[] = {1, -1, -44, 1900, 4, -5, 99999, -99999, 1234567, -2000000};
    // 4 calendars, 7 date types and 10 years make 280 events, which alone exceed the 250
    // identifiers asked for below.
    for (AbstractKelCalendar* cal : calendars)
        for (KelDateType type : types)
            for (int year : years) {
                // For a century the first field of a KelTime holds the century and not the year,
                // so the year is converted first.
                const int field = type == KelDateType::DATE_CENTURY ? centuryOfYear(year) : year;
                // A year or a century has no offset within the year. The finer types get month 2,
                // and then day 29, hour 23, minute 59 and second 58 as far as their precision
                // reaches; parts beyond it are passed as 0 for the day and -1 for the rest. The
                // comparisons rely on KelDateType being ordered from coarse to fine.
                const std::uint32_t seconds =
                    type == KelDateType::DATE_YEAR || type == KelDateType::DATE_CENTURY
                        ? 0
                        : secondsOfYear(year, 2, type >= KelDateType::DATE ? 29 : 0,
                                        type >= KelDateType::DATE_TIME_HOUR ? 23 : -1,
                                        type >= KelDateType::DATE_TIME_MINUTE ? 59 : -1,
                                        type >= KelDateType::DATE_TIME ? 58 : -1, cal);
                event(EventTime(KelTime(field, seconds, type, KelTimeModifier::NONE, cal)));
            }
    for (int m = 1; m <= 11; ++m) {
        if (m == 8) continue;  // "future" reads the clock
        const auto modifier = static_cast<KelTimeModifier>(m);
        // The remainder walks through the calendars as the modifier goes up: 1 takes the Julian, 4
        // the Gregorian. The range further down starts in the Julian calendar and ends in the
        // French one, so its two ends must not be brought to a common calendar.
        event(EventTime(KelTime(1500, 86400 * 40, KelDateType::DATE, modifier, calendars[m % 4])));
        event(EventTime(KelTime(-3, 0, KelDateType::DATE_CENTURY, modifier, calendars[0])));
        event(EventTime(
            KelTimeInterval(KelTime(-300, 0, KelDateType::DATE_YEAR, modifier, calendars[1]),
                            KelTime(1793, 86400 * 300 + 3600 * 5, KelDateType::DATE_TIME_HOUR,
                                    modifier, calendars[3]))));
    }
    event(EventTime());
    // These last times have no complete date: a death without a year and, after it, a year whose
    // type is NONE. The editor has to show them without turning them into something more precise.
    event(EventTime(
        KelTime(KEL_NO_YEAR, 0, KelDateType::NONE, KelTimeModifier::DEATH, calendars[0])));
    event(EventTime(KelTime(1700, 0, KelDateType::NONE, KelTimeModifier::NONE, calendars[2])));

    // Properties: a string, an enumeration pair, one value no list holds and
    // one property without a definition.
    KelObject* person = rich.createObject(KelUIdent(2, KelLIdent(1, KelObjectKind::PERSON)));
    person->setName(language, L"Someone");
    person->getProperties().add("occupation",
                                KelPropertyValue(QyValue("baker"), false, true, false));
    person->getProperties().add("gender",
                                KelPropertyValue(QyValue("unknown-value"), false, true, false));
    person->getProperties().add("no.such.definition",
                                KelPropertyValue(QyValue("kept"), false, true, false));
    // The counter already stands on an unused number here, since event() raises it after each use.
    KelObject* birth = rich.createObject(KelUIdent(2, KelLIdent(next++, KelObjectKind::EVENT)));
    birth->setName(language, L"Birth");
    birth->getProperties().add("class", KelPropertyValue(QyValue("life"), false, true, false));
    birth->getProperties().add("sub-class", KelPropertyValue(QyValue("birth"), false, true, false));

    // Positions with long digits and at the edges.
    const GISPoint points[] = {{48.85661299999999, 2.3522219999999999},
                               {-89.999999999999, -179.99999999999},
                               {90, 180},
                               {1e-9, -1.2345678901234567e-5}};
    std::uint32_t lid = 1;
    // Each place gets a manifold of its own. The coordinates have more digits than a rounded text
    // would keep, or lie on the limits of 90 and 180 degrees, so reading them back from the fields
    // at OK would show in the file.
    for (const GISPoint& p : points) {
        auto* place = static_cast<KelLogicalLocation*>(
            rich.createObject(KelUIdent(2, KelLIdent(lid, KelObjectKind::LOCATION))));
        place->setName(language, L"Place" + std::to_wstring(lid));
        const std::uint32_t manifold = rich.getGis().newManifoldId();
        GISManifold& shapes = rich.getGis().getManifold(manifold);
        shapes.setLabel(L"[position]");
        shapes.add(new GISNodeLabel(p, 0), true);
        rich.addReference(place->getLid(),
                          KelReference("Rich", KelReference::GIS, manifold, KelReference::LINK));
        ++lid;
    }

    // Pictures: missing, empty, truncated, not a picture.
    {
        // The temporary stream creates the file and closes it at the end of the statement, which
        // leaves a file of zero bytes.
        std::ofstream(dir.file("empty.jpg"), std::ios::binary);
        // 30 bytes reach exactly to the end of the "Exif" mark: 2 for the start, 18 for the first
        // segment, 4 for the next segment's marker and length, and 6 for the mark. The TIFF block
        // that the length promises is missing.
        std::ofstream(dir.file("cut.jpg"), std::ios::binary)
            << exifJpeg("2001:02:03 04:05:06").substr(0, 30);
        std::ofstream(dir.file("text.png"), std::ios::binary) << "not a picture";
    }
    const std::string files[] = {dir.file("missing.jpg"), dir.file("empty.jpg"),
                                 dir.file("cut.jpg"), "./text.png"};
    std::uint32_t mid = 1;
    for (const std::string& f : files) {
        rich.getMObjects().add(new MObject(mid, 2, f));
        rich.addReference(person->getLid(),
                          KelReference("Rich", KelReference::MOBJ, mid, KelReference::LINK));
        ++mid;
    }
    rich.setPath(dir.file("rich.zrk"));
    ASSERT_TRUE(KelRepository::instance()->write(rich, "ZRK"));

    const std::uint32_t richId = model()->openDatabase(rich.getPath());
    ASSERT_NE(richId, 0u);
    model()->discardPending();
    KelDatabaseInstance& opened = model()->getDatabases().getDatabase(richId);
    // Written once from the opened instance, so that the reference text and the final one come
    // from the same source.
    ASSERT_TRUE(KelRepository::instance()->write(opened, ""));
    const std::string before = readAll(rich.getPath());
    ASSERT_FALSE(before.empty());

    std::vector<KelUIdent> all;
    std::map<KelUIdent, KelObject*> objects;
    opened.collectObjects(objects, KelObjectKind::ANY, false);
    for (const auto& [uid, object] : objects)
        all.push_back(uid);
    for (const auto& [key, picture] : opened.getMObjects().getMObjects())
        all.push_back(picture->getOid());
    ASSERT_GE(all.size(), 250u);
    for (const KelUIdent& uid : all) {
        SCOPED_TRACE(uid.toString());
        KelObject* original = model()->getDatabases().getObject(uid);
        ASSERT_NE(original, nullptr);
        // Kept as text, because the object may change under the editor. After OK the object is
        // looked up again by its identifier instead of through the earlier pointer.
        const std::string when = original->getWhen().toString();
        auto editor = open(uid);
        EXPECT_TRUE(confirm(*editor));
        EXPECT_FALSE(opened.isModified());
        EXPECT_EQ(model()->getDatabases().getObject(uid)->getWhen().toString(), when);
    }
    EXPECT_TRUE(messenger.errors.empty())
        << (messenger.errors.empty() ? "" : messenger.errors.front());
    ASSERT_TRUE(KelRepository::instance()->write(opened, ""));
    // The flag and the time text were checked object by object; this comparison also covers the
    // properties, the positions, the links and the pictures.
    EXPECT_EQ(readAll(rich.getPath()), before);
}

// Picture files added on the Multi-Media page whose EXIF is broken or whose
// date is no date become media objects without a time; nothing crashes.
TEST_F(ObjectEditorTest, AddedPicturesWithBrokenExifGetNoTime) {
    std::string badOffset = exifJpeg("2021:07:14 10:20:30");
    // The DateTime entry's value offset points far past the segment.
    const std::size_t at = badOffset.find("MM") + 8 + 2 + 8;
    badOffset.replace(at, 4, std::string{'\x7F', '\xFF', '\xFF', '\xF0'});
    // The texts fail in different ways: zeros throughout, words of the same 19 characters as a
    // real date, a bare year padded with NULs, and a month 00. The cut file ends after 40 bytes,
    // behind the entry count and before the entry it announces.
    const std::string files[] = {
        dir.write("a/offset.jpg", badOffset),
        dir.write("a/zero.jpg", exifJpeg("0000:00:00 00:00:00")),
        dir.write("a/words.jpg", exifJpeg("not a date at all!!")),
        dir.write("a/short.jpg", exifJpeg("2021")),
        dir.write("a/month.jpg", exifJpeg("2021:00:00 00:00:00")),
        dir.write("a/cut.jpg", exifJpeg("2021:07:14 10:20:30").substr(0, 40)),
        dir.write("a/empty.jpg", ""),
    };
    const KelUIdent louis = id(1, KelObjectKind::PERSON);
    auto editor = open(louis);
    KelMediaPage* media = editor->tabs()->mediaPage();
    QStringList added;
    for (const std::string& f : files)
        added << QString::fromStdString(f);
    added << QString::fromStdString(dir.file("a/missing.jpg"));
    media->addFiles(added);
    EXPECT_TRUE(confirm(*editor));
    std::list<MObject*> pictures;
    db().getPictures(louis.getLid(), pictures);
    // The two pictures of the fixture remain and the eight added ones join them, the missing file
    // included: an unreadable tag or file costs the picture its time, not its place in the
    // database.
    EXPECT_EQ(pictures.size(), 2u + added.size());
    for (MObject* p : pictures) {
        SCOPED_TRACE(p->getUrl(false) + " " + p->getWhen().toString());
        // Matches urls that begin with "./a/", which are the added files; the fixture's own
        // pictures are left out of the check.
        if (p->getUrl(false).rfind("./a/", 0) == 0) {
            EXPECT_FALSE(p->getWhen().isDefined());
        }
    }
}
