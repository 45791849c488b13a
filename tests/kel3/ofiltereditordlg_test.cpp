// The Filter Editor offscreen: filters made, changed, stored under a new
// name and deleted in the current workspace and in a database's own
// workspace, with every operation and algorithm; the conditions no row
// shows kept; the skins and views that name a filter; the closing rules;
// the workspace files read back; and the application command.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTimer>

#include "kel/io/repository.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/kind.h"
#include "kel/model/knotify.h"
#include "kel/model/kskin.h"
#include "kel/model/ovcache.h"
#include "kel/model/propmgr.h"
#include "kel/time/kgcal.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/commandids.h"
#include "kel3/common/propertyedit.h"
#include "kel3/dialogs/ofiltereditordlg.h"
#include "kel3/mainframe/mainframe.h"
#include "kel3/timeline/childframe.h"
#include "qycore/qyio.h"
#include "scripted.h"
#include "startedapp.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"
#include "standinhost.h"

namespace {

// Drives the filter editor dialog by setting its boxes and clicking its buttons, then compares
// what reached the workspaces, the notifier queue and the saved files. The fixture loads the
// property definitions and builds two databases, Base and Base2, with two places and two events in
// Base. FilterEditorTest bodies build the dialog without running it, so the effects of a click can
// be checked in the next line. The command test instead runs the dialog modally inside a started
// application. Application, property manager and current workspace are reached through global
// instances, so a test that loops must reset what an earlier pass stored.
KelApplication* model() {
    return KelApplication::instance(0);
}
KelDatabaseGroup& group() {
    return model()->getDatabases();
}
KelPropertyManager* pm() {
    return KelPropertyManager::instance();
}
KelWorkspace& current() {
    return KelGuiContext::instance()->getWorkspace();
}

// Picks an entry as a user would. QComboBox emits activated only for user interaction, so
// setCurrentIndex alone would not reach a handler connected to that signal, and the helper emits
// it itself. A text that is not listed ends this helper with a fatal failure, but the calling test
// goes on.
void choose(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
    emit box->activated(index);
}
void chooseIndex(QComboBox* box, int index) {
    ASSERT_GE(index, 0);
    box->setCurrentIndex(index);
    emit box->activated(index);
}
// QLineEdit emits textEdited for typing but not for setText, so the signal is sent by hand after
// the text is in place. A handler that reads the box then already sees the new text.
void type(QComboBox* box, const QString& text) {
    box->lineEdit()->setText(text);
    emit box->lineEdit()->textEdited(text);
}

// Builds a condition directly, without the dialog, so tests can also make ones that the editor's
// lists do not offer, such as one on the property "nosuch". The algorithm is "childs" unless a
// test names another.
AbstractKelBasicFilter* condition(const std::string& property, const std::string& operation,
                                  const std::string& text,
                                  const std::string& algorithm = "childs") {
    return KelBasicFilter::create(algorithm, property, KelOperation::byName(operation),
                                  KelPattern(text));
}

// Copies the pointers, not the conditions. Comparing two such vectors therefore tells whether the
// very same condition objects are still in the filter and in the same order, which an equal text
// could not prove.
std::vector<AbstractKelBasicFilter*> conditions(const KelOFilter& filter) {
    return {filter.getCriteria().begin(), filter.getCriteria().end()};
}

// Records the notifications dispatched.
struct Recorder : KelListener {
    // The notifier is given the address of this object, so the destructor has to take it out again
    // before a Recorder on the stack goes away.
    Recorder() { model()->getNotifier()->addListener(this); }
    ~Recorder() { model()->getNotifier()->removeListener(this); }
    void update(const std::list<KelNotification>& queue, KelListener*) override {
        // Appends, so the results of several dispatches add up during the life of one Recorder. A
        // test that expects exactly one notification needs a fresh Recorder for each command.
        seen.insert(seen.end(), queue.begin(), queue.end());
    }
    std::vector<KelNotification> seen;
};

}  // namespace

class FilterEditorTest : public ::testing::Test {
protected:
    // Runs before each test body. A fatal failure here, such as property definitions that do not
    // load, makes googletest skip the body, so tests need not check the setup again.
    void SetUp() override {
        model()->setHomeDir(KEL_DATA_HOME);
        const int en = getLanguageId("en", false);
        model()->setDefaultLanguage(en);
        model()->setCurrentLanguage(en);
        ASSERT_TRUE(pm()->load(std::string(KEL_DATA_HOME) + "/config/properties.xml"));
        // The shipped definitions offer only "childs": the strict algorithm
        // and the exif operation are added, so every pair can be chosen.
        for (const char* op : {"equals", "not equals", "like", "like-ic"}) {
            pm()->addFolder("string", "strict", op);
            pm()->addFolder("exif", "strict", op);
        }
        pm()->addFolder("exif", "childs", "exif-equals");
        pm()->addFolder("exif", "strict", "exif-equals");
        pm()->addFolder("enumeration", "strict", "equals");
        pm()->addFolder("date", "strict", "before");
        pm()->addFolder("date", "strict", "after");
        pm()->addFolder("location", "strict", "located");
        // Kept for the object names below and for the property labels that the first test lists,
        // so both use the same language.
        language = model()->getCurrentLanguage();

        // "Base2" first, so that a prefix search for "Base" would find it.
        base2 = group().createDatabase("Base2");
        base = group().createDatabase("Base");
        KelDatabaseInstance& db = group().getDatabase(base);
        reims = db.createObject(KelUIdent(base, KelLIdent(0, KelObjectKind::LOCATION)));
        reims->setName(language, L"Reims");
        lyon = db.createObject(KelUIdent(base, KelLIdent(0, KelObjectKind::LOCATION)));
        lyon->setName(language, L"Lyon");
        coronation = db.createObject(KelUIdent(base, KelLIdent(0, KelObjectKind::EVENT)));
        coronation->setName(language, L"Coronation");
        // The object holds the bare value "life", while the filter made by choosing "Life" holds
        // "class::life". The test of all operations relies on the two matching.
        coronation->getPropertySet().add("class",
                                         KelPropertyValue(QyValue("life"), false, true, false));
        // This link is what lets a "located" condition on Reims accept Coronation. Treaty gets no
        // link, so the same condition must refuse it.
        db.addReference(coronation->getLid(), KelReference(reims->getOid(), KelReference::LINK));
        treaty = db.createObject(KelUIdent(base, KelLIdent(0, KelObjectKind::EVENT)));
        treaty->setName(language, L"Treaty");
        treaty->getPropertySet().add("class",
                                     KelPropertyValue(QyValue("monarchy"), false, true, false));
        // Creating the objects may leave notifications waiting. They are dropped so that a test
        // can count from an empty queue, as the database workspace test does when it expects
        // exactly one entry after Apply.
        model()->discardPending();
        // Clears the mark that the setup may have left, so that a later isModified on this
        // workspace can only come from the test's own steps.
        db.getWorkspace().setModified(false);
    }

    // Calls OnInitDialog itself instead of exec, so no modal loop starts and the test keeps
    // control between clicks. The caller owns the dialog, and several may be open at once on the
    // same workspace.
    std::unique_ptr<KelOFilterEditorDlg> open(const std::string& name) {
        auto dialog = std::make_unique<KelOFilterEditorDlg>(standInContext(), name);
        dialog->OnInitDialog();
        return dialog;
    }
    KelWorkspace& own(std::uint32_t dbid) { return group().getDatabase(dbid).getWorkspace(); }
    static QString label(const std::string& property) {
        const KelPropertyDefinition* def = pm()->getPropertyTable().find(property);
        return def ? QString::fromStdWString(std::wstring(def->getNames().getText(
                         KelApplication::instance(0)->getCurrentLanguage(), false)))
                   : QString();
    }
    // Row r gets the property (by name), the operator (operation, algorithm)
    // and the value, chosen from the list when it holds it, else typed.
    static void setRow(KelOFilterEditorDlg& d, int r, const std::string& property,
                       const std::string& operation, const std::string& algorithm,
                       const QString& value) {
        // The three steps must keep this order: the operator and value lists are empty until a
        // property is chosen. A property without a definition stops here, before its id is read.
        const KelPropertyDefinition* def = pm()->getPropertyTable().find(property);
        ASSERT_NE(def, nullptr) << property;
        chooseIndex(d.propertyBox(r), d.propertyBox(r)->findData(def->getId()));
        // One key stands for the pair of algorithm and operation, so "equals" with "childs" and
        // "equals" with "strict" are two different entries of the operator box.
        const int key = pm()->getFolderKey(algorithm, operation);
        chooseIndex(d.operatorBox(r), d.operatorBox(r)->findData(key));
        // MatchFixedString compares the whole text but ignores case, so "life" would find the
        // entry "Life". Without a match findText gives -1 and the value is typed instead, as for
        // "Cor*" or a date.
        const int entry = d.valueBox(r)->findText(value, Qt::MatchFixedString);
        if (entry >= 0)
            chooseIndex(d.valueBox(r), entry);
        else
            type(d.valueBox(r), value);
    }
    // The cast is unchecked, so only buttons may be passed. Qt ignores click on a disabled button,
    // so a click on Apply has an effect only once a change has enabled it.
    static void click(QWidget* button) { static_cast<QAbstractButton*>(button)->click(); }

    TempDir dir;
    RecordingMessenger messenger;
    ScriptedServices services;
    int language = 0;
    std::uint32_t base = 0, base2 = 0;
    // Plain pointers to objects that live in the database Base. They must not be used after a test
    // has closed that database.
    KelObject *reims = nullptr, *lyon = nullptr, *coronation = nullptr, *treaty = nullptr;
};

TEST_F(FilterEditorTest, InitialisationFillsTheListsAndMarksTheGroups) {
    // The first constructor argument is the match-all mode and the second the strict mode. "wars"
    // is stored before "arts", so finding "arts" shown first proves that the list goes by name and
    // not by the order of storing.
    current().setFilter("wars", std::make_shared<KelOFilter>(true, false));
    current().setFilter("arts", std::make_shared<KelOFilter>(true, false));
    auto d = open("");
    EXPECT_EQ(d->windowTitle(), "Filter Editor");
    // Databases: "<none>" and the open ones, the current workspace chosen.
    ASSERT_EQ(d->databaseBox()->count(), 3);
    EXPECT_EQ(d->databaseBox()->currentText(), "<none>");
    // Filters of the current workspace; an empty name shows the first filter.
    ASSERT_EQ(d->nameBox()->count(), 3);
    EXPECT_EQ(d->nameBox()->itemText(0), "<none>");
    EXPECT_EQ(d->nameBox()->currentText(), "arts");
    EXPECT_EQ(d->objectKindBox()->count(), static_cast<int>(pm()->getObjectKinds().size()));
    EXPECT_TRUE(d->matchAllButton()->isChecked());
    EXPECT_FALSE(d->applyButton()->isEnabled());
    EXPECT_FALSE(d->isModified());

    // "<none>", the groups object, prop and exif, labels upper-cased first.
    std::vector<int> counts;
    for (int g = 0; g <= 2; ++g) {
        KelPropertyManager::LabelList labels;
        KelPropertyManager::IdList ids;
        // The expected counts come from the property manager and not from fixed numbers, so the
        // checks below still hold when the shipped definitions gain or lose a property.
        pm()->listProperties(g, language, labels, ids, true);
        counts.push_back(static_cast<int>(labels.size()));
    }
    for (int r = 0; r < KelOFilterEditorDlg::ROWS; ++r) {
        KelObjectPropertyComboCtrl* box = d->propertyBox(r);
        EXPECT_EQ(box->objectName().toInt(), KelOFilterEditorDlg::ROW_IDS[r][0]);
        ASSERT_EQ(box->count(), 1 + counts[0] + counts[1] + counts[2]);
        EXPECT_EQ(box->currentIndex(), 0);
        EXPECT_EQ(box->itemText(0), "<none>");
        EXPECT_EQ(box->itemText(1), "First date");
        // A line under "<none>", under the last entry of each group.
        EXPECT_EQ(box->getSeparators(), (std::set<int>{0, counts[0], counts[0] + counts[1],
                                                       counts[0] + counts[1] + counts[2]}));
        EXPECT_EQ(d->operatorBox(r)->count(), 0);
        EXPECT_EQ(d->valueBox(r)->count(), 0);
    }
    // Choosing a property is a change: OK must store it.
    setRow(*d, 0, "event.location", "located", "childs", "Lyon");
    EXPECT_EQ(d->valueBox(0)->count(), 2);  // the locations of the open databases
    EXPECT_TRUE(d->applyButton()->isEnabled());
    // The object-kind list changes nothing.
    auto other = open("");
    chooseIndex(other->objectKindBox(), 1);
    EXPECT_FALSE(other->isModified());
}

TEST_F(FilterEditorTest, EveryOperationAndAlgorithmIsStoredAndShownAgain) {
    // The time is given in seconds from the start of the year. January to April of 2001 have 120
    // days, and 11 more lead up to 12 May, which makes 131 full days. Adding 14 hours and 30
    // minutes gives 2001/05/12 14:30:00, the text typed in the date cases.
    const KelTime when(2001, (131 * 86400) + 14 * 3600 + 30 * 60, KelDateType::DATE_TIME,
                       KelTimeModifier::NONE, KelGregorianCalendar::getInstance());
    struct Case {
        std::string property, operation, algorithm;
        QString value;     // chosen or typed
        // Left empty for dates and locations, whose patterns are compared as a date or as an
        // object id instead.
        std::string text;  // the stored text pattern, for text patterns
        QString shown;     // what the value box shows again
    };
    // The position in this table becomes the filter name, from "f0" on. The accept checks after
    // the loop use f0, f5 and f15, so a row put in before one of these shifts the names and those
    // checks must follow.
    const Case cases[] = {
        {"event.name", "equals", "childs", "Coronation", "Coronation", "Coronation"},
        {"event.name", "not equals", "strict", "Treaty", "Treaty", "Treaty"},
        {"event.name", "like", "childs", "Cor*", "Cor*", "Cor*"},
        {"event.name", "like-ic", "strict", "cor*", "cor*", "cor*"},
        {"event.kind", "equals", "strict", "event", "event", "event"},
        {"class", "equals", "childs", "Life", "class::life", "Life"},
        {"class", "not equals", "childs", "Monarchy", "class::monarchy", "Monarchy"},
        {"class", "equals", "strict", "Monarchy", "class::monarchy", "Monarchy"},
        {"sub-class", "equals", "childs", "Birth", "class::life::birth", "Birth"},
        {"occupation", "like-ic", "childs", "*smith", "*smith", "*smith"},
        {"Make", "exif-equals", "childs", "Canon", "Canon", "Canon"},
        {"Model", "exif-equals", "strict", "EOS", "EOS", "EOS"},
        {"Artist", "like", "strict", "J*", "J*", "J*"},
        {"event.date.first", "before", "childs", "2001/05/12 14:30:00", "", ""},
        {"event.date.last", "after", "strict", "2001/05/12 14:30:00", "", ""},
        {"event.location", "located", "childs", "Reims", "", "Reims"},
        {"event.location", "located", "strict", "Lyon", "", "Lyon"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "f" + std::to_string(n++);
        SCOPED_TRACE(name + " " + c.property + " " + c.operation + " " + c.algorithm);
        auto d = open("");
        // From the second pass on, the dialog opens on a filter stored earlier. The new name makes
        // Apply store a separate filter, and setRow overwrites the one condition in row 0, which
        // is why each stored filter has exactly one.
        type(d->nameBox(), QString::fromStdString(name));
        setRow(*d, 0, c.property, c.operation, c.algorithm, c.value);
        click(d->applyButton());
        const KelOFilterHandle stored = current().getFilterConst(name);
        ASSERT_TRUE(stored);
        ASSERT_EQ(stored->getCriteria().size(), 1u);
        const AbstractKelBasicFilter* made = stored->getCriteria().front();
        EXPECT_EQ(made->getProperty(), c.property);
        EXPECT_EQ(made->getOperationName(), c.operation);
        EXPECT_EQ(made->getAlgorithm(), c.algorithm);
        const KelPattern pattern = made->getPattern();
        const KelPropertyDefinition* def = pm()->getPropertyTable().find(c.property);
        if (def->getKind() == KelPropertyDefinition::DATE) {
            EXPECT_EQ(pattern.getKind(), KelPattern::DATE);
            EXPECT_EQ(pattern.getDate(), when);
            EXPECT_EQ(pattern.getDate().getDateType(), KelDateType::DATE_TIME);
        } else if (def->getKind() == KelPropertyDefinition::LOCATION) {
            // A location is stored as the id of the object and not as its name, so the chosen text
            // has to lead back to the right one of the two places.
            EXPECT_EQ(pattern.getUIdent(), (c.value == "Reims" ? reims : lyon)->getOid());
        } else {
            // For listed values the stored text differs from the visible one: choosing "Birth" for
            // "sub-class" stores "class::life::birth". Typed texts such as "Cor*" are stored as
            // they are.
            EXPECT_EQ(pattern.getTextString(), c.text);
        }

        // Shown again: property, operator of that very pair, value.
        auto again = open(name);
        EXPECT_EQ(again->nameBox()->currentText().toStdString(), name);
        EXPECT_EQ(again->propertyBox(0)->currentData().toInt(), def->getId());
        // Comparing the key and not the label makes sure that the algorithm was found again too,
        // since the same operation exists under both algorithms.
        EXPECT_EQ(again->operatorBox(0)->currentData().toInt(),
                  pm()->getFolderKey(c.algorithm, c.operation));
        // A date comes back in the default format of the time value, which need not be the form
        // that was typed, so the expected text is computed from the value.
        if (def->getKind() == KelPropertyDefinition::DATE)
            EXPECT_EQ(again->valueBox(0)->currentText(),
                      QString::fromStdWString(when.format(when.getDefaultFormat())));
        else
            EXPECT_EQ(again->valueBox(0)->currentText(), c.shown);
        EXPECT_EQ(again->propertyBox(1)->currentIndex(), 0);
        // Filling the boxes from a stored filter must not count as a change. Otherwise pressing OK
        // on an untouched dialog would store the filter again.
        EXPECT_FALSE(again->isModified());
    }
    // The stored patterns select what they say.
    EXPECT_TRUE(current().getFilterConst("f0")->accept(coronation, true));
    EXPECT_FALSE(current().getFilterConst("f0")->accept(treaty, true));
    // f5 asks for the class "Life", which Coronation has and Treaty, a "monarchy" event, has not.
    // f15 asks for Reims and is decided by the link made in the setup.
    EXPECT_TRUE(current().getFilterConst("f5")->accept(coronation, true));
    EXPECT_FALSE(current().getFilterConst("f5")->accept(treaty, true));
    EXPECT_TRUE(current().getFilterConst("f15")->accept(coronation, true));
    EXPECT_FALSE(current().getFilterConst("f15")->accept(treaty, true));
}

TEST_F(FilterEditorTest, ModesRowsAndFailingValues) {
    auto d = open("");
    type(d->nameBox(), "mixed");
    setRow(*d, 0, "event.name", "like", "childs", "C*");
    // A value that cannot be read as a date, or names no known place, does not stop Apply. The row
    // still makes its condition, with an undefined date or an unset id, so the filter ends up with
    // three conditions and not one.
    setRow(*d, 1, "event.date.first", "after", "childs", "not a date");
    setRow(*d, 2, "event.location", "located", "childs", "Nowhere");
    click(d->matchAnyButton());
    // The box works opposite to the stored flag: ticking it makes the filter not strict, and
    // clearing it makes the filter strict again.
    click(d->childsBox());  // ticked: not strict
    click(d->applyButton());
    KelOFilterHandle f = current().getFilterConst("mixed");
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->isMatchAll());
    EXPECT_FALSE(f->isStrict());
    const auto made = conditions(*f);
    ASSERT_EQ(made.size(), 3u);
    EXPECT_FALSE(made[1]->getPattern().getDate().isDefined());
    EXPECT_FALSE(made[2]->getPattern().getUIdent().isSet());
    EXPECT_TRUE(current().isModified());
    // Apply is disabled again after it has stored the changes, and only the next edit enables it.
    // The modified flag does not follow the button and stays set.
    EXPECT_FALSE(d->applyButton()->isEnabled());
    EXPECT_TRUE(d->isModified());  // Apply leaves it set
    EXPECT_TRUE(d->isApplied());

    // A row set back to "<none>" drops its condition; AND and strict again.
    chooseIndex(d->propertyBox(1), 0);
    click(d->matchAllButton());
    click(d->childsBox());
    click(d->applyButton());
    // Compares the handles, so this proves that Apply changed the existing filter object. Anyone
    // already holding the handle, like f here, sees the new modes and conditions without asking
    // the workspace again.
    EXPECT_EQ(current().getFilterConst("mixed"), f);  // changed in place
    EXPECT_TRUE(f->isMatchAll());
    EXPECT_TRUE(f->isStrict());
    ASSERT_EQ(f->getCriteria().size(), 2u);
    EXPECT_EQ(f->getCriteria().front()->getProperty(), "event.name");
    EXPECT_EQ(f->getCriteria().back()->getProperty(), "event.location");

    // No name, or "<none>": nothing is stored.
    const std::size_t count = current().getFilters().size();
    // The dialog opens on "mixed", so a missing name could also be mistaken for an edit of that
    // filter. The unchanged number of filters shows that nothing new was stored, and isApplied
    // that Apply did nothing.
    for (const QString& name : {QString(), QString("<none>")}) {
        auto e = open("");
        type(e->nameBox(), name);
        setRow(*e, 0, "event.name", "equals", "childs", "X");
        click(e->applyButton());
        EXPECT_EQ(current().getFilters().size(), count);
        EXPECT_FALSE(e->isApplied());
    }
}

TEST_F(FilterEditorTest, ConditionsNoRowShowsAreKeptWhenApplying) {
    auto wide = std::make_shared<KelOFilter>(true, true);
    wide->addCriterion(condition("event.name", "like", "C*"));
    wide->addCriterion(condition("nosuch", "equals", "x"));  // no row can show it
    wide->addCriterion(condition("class", "equals", "class::life", "strict"));
    wide->addCriterion(condition("event.kind", "equals", "event"));
    wide->addCriterion(condition("occupation", "like", "*smith"));
    current().setFilter("wide", wide);
    const auto before = conditions(*wide);

    // Only the mode changes: every condition stays as it was.
    auto d = open("wide");
    EXPECT_EQ(d->valueBox(0)->currentText(), "C*");
    EXPECT_EQ(d->propertyBox(1)->currentIndex(), 0);
    EXPECT_EQ(d->valueBox(2)->currentText(), "Life");
    click(d->matchAnyButton());
    // The buttons are found by object name, where "1" is OK. OK stores the pending change and
    // closes the dialog with Accepted.
    click(d->findChild<QPushButton*>("1"));
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_FALSE(wide->isMatchAll());
    // Equal pointers in equal order mean that no condition was rebuilt, not even those in the
    // visible rows. Rebuilding could lose what a row cannot show, such as the condition on
    // "nosuch".
    EXPECT_EQ(conditions(*wide), before);
    EXPECT_EQ(before[3]->getPattern().getTextString(), "event");

    // A changed row replaces its condition only.
    auto e = open("wide");
    type(e->valueBox(0), "T*");
    click(e->applyButton());
    const auto after = conditions(*wide);
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after[0]->getPattern().getTextString(), "T*");
    // Leaves out the first entry, the only one that was replaced. The other four must be the same
    // objects as before, so only addresses are compared.
    EXPECT_EQ(std::vector(after.begin() + 1, after.end()),
              std::vector(before.begin() + 1, before.end()));
    // Applied twice from the same dialog: still five.
    click(e->applyButton());
    // After the first Apply, row 0 has to stand for the condition just made. If it still pointed
    // at the old one, the second Apply could add "T*" again and give six conditions.
    EXPECT_EQ(wide->getCriteria().size(), 5u);

    // Stored under a new name: a copy of the whole filter, the old one kept.
    auto f = open("wide");
    type(f->nameBox(), "wider");
    click(f->applyButton());
    const KelOFilterHandle copy = current().getFilterConst("wider");
    ASSERT_TRUE(copy);
    ASSERT_NE(copy, wide);
    const auto copied = conditions(*copy);
    ASSERT_EQ(copied.size(), 5u);
    // The copy is compared with the list taken after the edit, so its first text is "T*" and not
    // "C*". The pointers must differ, because a condition shared by both filters would let an edit
    // of one change the other.
    for (std::size_t i = 0; i < copied.size(); ++i) {
        EXPECT_NE(copied[i], after[i]);
        EXPECT_EQ(copied[i]->getProperty(), after[i]->getProperty());
        EXPECT_EQ(copied[i]->getAlgorithm(), after[i]->getAlgorithm());
        EXPECT_EQ(copied[i]->getPattern().getTextString(), after[i]->getPattern().getTextString());
    }
    EXPECT_EQ(wide->getCriteria().size(), 5u);
}

TEST_F(FilterEditorTest, NewNamesDeletionsSkinsAndViews) {
    auto wars = std::make_shared<KelOFilter>(true, true);
    wars->addCriterion(condition("event.name", "equals", "Coronation"));
    current().setFilter("wars", wars);
    KelWorkspaceView& v0 = current().addView("evv", 0);
    KelWorkspaceView& v1 = current().addView("evv", 1);
    v0.setProperty("filter", QyValue("wars"));
    // This view and the second skin name "battles" before such a filter exists. The name alone is
    // stored, and it takes effect once the dialog creates the filter below.
    v1.setProperty("filter", QyValue("battles"));
    KelSkinTable& skins = v0.getObjectSkins();
    skins.addSkin(KelSkin(KelSkinFilter("wars", 0), GColor(255, 0, 0)));
    skins.addSkin(KelSkin(KelSkinFilter("battles", 0), GColor(0, 0, 255)));
    // Adding filters, views and skins counts as a change as well, so the mark is cleared to show
    // that Apply sets it.
    current().setModified(false);

    // Stored under a new name: a second filter; the skins keep their names.
    auto d = open("wars");
    type(d->nameBox(), "battles");
    type(d->valueBox(0), "Treaty");
    click(d->applyButton());
    ASSERT_TRUE(current().hasFilter("battles"));
    EXPECT_EQ(current().getFilterConst("wars"), wars);
    EXPECT_EQ(wars->getCriteria().front()->getPattern().getTextString(), "Coronation");
    EXPECT_TRUE(current().isModified());
    GColor color;
    // The two skins use different colours to show which filter matched: Coronation must come out
    // red through "wars", Treaty blue through the new "battles". The lookup takes the workspace in
    // order to find the filters by name.
    EXPECT_TRUE(skins.getObjectColor(coronation, color, current()));
    EXPECT_EQ(color.red(), 255);
    EXPECT_TRUE(skins.getObjectColor(treaty, color, current()));
    EXPECT_EQ(color.blue(), 255);

    // Deleted: the views that used it lose it, its skin matches nothing.
    auto e = open("wars");
    click(e->deleteButton());
    EXPECT_FALSE(current().hasFilter("wars"));
    EXPECT_EQ(v0.getProperty("filter").getText(), "");
    EXPECT_EQ(v1.getProperty("filter").getText(), "battles");
    EXPECT_TRUE(skins.hasSkin(KelSkinFilter("wars", 0)));
    // The skin is still in the table, but its name no longer leads to a filter, so the lookup
    // reports no match. It fills in a colour all the same, with the red part of getColor(1).
    EXPECT_FALSE(skins.getObjectColor(coronation, color, current()));
    EXPECT_EQ(color.red(), skins.getColor(1).red());
    EXPECT_TRUE(skins.getObjectColor(treaty, color, current()));
    // The list is refilled and its first filter shown, unmodified.
    EXPECT_EQ(e->nameBox()->count(), 2);
    EXPECT_EQ(e->nameBox()->currentText(), "battles");
    EXPECT_EQ(e->valueBox(0)->currentText(), "Treaty");
    EXPECT_FALSE(e->isModified());
    // OK without further changes ends with Cancel; the deletion stays.
    click(e->findChild<QPushButton*>("1"));
    // Delete acts at once and does not wait for OK. The result only tells that OK had no pending
    // change to store, so Rejected does not mean that the workspace is as it was before.
    EXPECT_EQ(e->result(), QDialog::Rejected);
    EXPECT_FALSE(current().hasFilter("wars"));
    // A name the workspace does not have deletes nothing.
    auto f = open("");
    type(f->nameBox(), "nothing");
    click(f->deleteButton());
    EXPECT_FALSE(f->isApplied());
    EXPECT_EQ(current().getFilters().size(), 1u);
}

TEST_F(FilterEditorTest, DatabaseWorkspaces) {
    // Here the first argument is false, so the dialog must show the match-any button checked. The
    // name "wars" is used in three workspaces, each with its own filter object, so a mix-up shows
    // in the handle comparisons below.
    auto own1 = std::make_shared<KelOFilter>(false, true);
    own1->addCriterion(condition("event.name", "equals", "Treaty"));
    own(base).setFilter("wars", own1);
    own(base).setFilter("arts", std::make_shared<KelOFilter>(true, true));
    own(base2).setFilter("wars", std::make_shared<KelOFilter>(true, true));
    own(base).setModified(false);
    auto plain = std::make_shared<KelOFilter>(true, true);
    current().setFilter("wars", plain);
    KelWorkspaceView& v0 = current().addView("evv", 0);
    KelWorkspaceView& v1 = current().addView("evv", 1);
    // A view names a filter of a database as "name (database)" and a filter of the current
    // workspace by the bare name. Both views thus use "wars" but mean different filters.
    v0.setProperty("filter", QyValue("wars (Base)"));
    v1.setProperty("filter", QyValue("wars"));

    // The database of the qualified name, not the one its name begins.
    auto d = open("wars (Base)");
    EXPECT_EQ(d->databaseBox()->currentText(), "Base");
    EXPECT_EQ(d->nameBox()->count(), 3);
    EXPECT_EQ(d->nameBox()->currentText(), "wars");
    EXPECT_EQ(d->getFilter(), own1);
    EXPECT_TRUE(d->matchAnyButton()->isChecked());
    EXPECT_FALSE(d->childsBox()->isChecked());
    EXPECT_EQ(d->valueBox(0)->currentText(), "Treaty");

    // Apply changes the database's filter and marks its workspace once.
    type(d->valueBox(0), "Coronation");
    click(d->applyButton());
    EXPECT_EQ(own1->getCriteria().front()->getPattern().getTextString(), "Coronation");
    EXPECT_TRUE(own(base).isModified());
    EXPECT_TRUE(group().getDatabase(base).isModified());
    // The filter of the same name in the current workspace has no conditions and must stay that
    // way when the one in Base is edited.
    EXPECT_TRUE(plain->getCriteria().empty());
    const KelUIdent dbIdentity(base, base, KelObjectKind::DB);
    // Apply only queues the notification. It reports the database as changed, and it is posted
    // when the workspace goes from unmodified to modified.
    ASSERT_EQ(model()->getNotifier()->getQueue().size(), 1u);
    EXPECT_EQ(model()->getNotifier()->getQueue().front().getOp(), KelNotification::STATE_CHANGED);
    EXPECT_EQ(model()->getNotifier()->getQueue().front().getId(), dbIdentity);
    type(d->valueBox(0), "Treaty");
    click(d->applyButton());
    // The workspace is already marked by the first Apply, so the second stores its change without
    // posting again and the queue stays at one entry.
    EXPECT_EQ(model()->getNotifier()->getQueue().size(), 1u);

    // Deleted there: the view naming it with its database loses it, the
    // view of the current workspace's filter of that name keeps it.
    click(d->deleteButton());
    EXPECT_FALSE(own(base).hasFilter("wars"));
    EXPECT_TRUE(current().hasFilter("wars"));
    EXPECT_TRUE(own(base2).hasFilter("wars"));
    EXPECT_EQ(v0.getProperty("filter").getText(), "");
    EXPECT_EQ(v1.getProperty("filter").getText(), "wars");
    // The dialog stays on Base after the deletion and shows the first filter left there, not one
    // of the current workspace.
    EXPECT_EQ(d->nameBox()->currentText(), "arts");
    // OK dispatches what Apply and Delete posted.
    Recorder recorder;
    type(d->valueBox(0), "x");  // a change, so that OK applies
    click(d->findChild<QPushButton*>("1"));
    EXPECT_EQ(d->result(), QDialog::Accepted);
    // OK empties the queue by dispatching it, so the Recorder has to exist before the click to
    // receive anything.
    EXPECT_TRUE(model()->getNotifier()->getQueue().empty());
    ASSERT_FALSE(recorder.seen.empty());
    EXPECT_EQ(recorder.seen.front().getOp(), KelNotification::STATE_CHANGED);

    // Choosing another database lists its filters and shows the first.
    auto e = open("");
    EXPECT_EQ(e->getFilter(), plain);
    choose(e->databaseBox(), "Base2");
    EXPECT_EQ(e->nameBox()->count(), 2);
    EXPECT_EQ(e->getFilter(), own(base2).getFilterConst("wars"));
    choose(e->databaseBox(), "<none>");
    EXPECT_EQ(e->getFilter(), plain);
}

TEST_F(FilterEditorTest, ClosingRules) {
    current().setFilter("wars", std::make_shared<KelOFilter>(true, true));
    struct Case {
        const char* what;
        bool change, apply;
        const char* button;  // "1" OK, "2" Close, "" Escape
        int result;
        bool stored;  // the OR mode reached the filter
    };
    const Case cases[] = {
        {"close after a change", true, false, "2", QDialog::Rejected, false},
        {"escape after a change", true, false, "", QDialog::Rejected, false},
        {"OK after a change", true, false, "1", QDialog::Accepted, true},
        {"OK without change", false, false, "1", QDialog::Rejected, false},
        {"close after apply", true, true, "2", QDialog::Accepted, true},
        {"escape after apply", true, true, "", QDialog::Accepted, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KelOFilterHandle f = current().getFilterConst("wars");
        // Each pass works on the same filter object, and some cases switch it to OR. Without this
        // reset, a case that expects nothing stored would find the mode left by an earlier one.
        f->setMatchAll(true);
        auto d = open("wars");
        if (c.change) click(d->matchAnyButton());
        if (c.apply) click(d->applyButton());
        // An empty name stands for Escape, which QDialog handles by calling reject. The dialog
        // decides the final result there, so reject can still end with Accepted when Apply has
        // stored something.
        if (*c.button)
            click(d->findChild<QPushButton*>(c.button));
        else
            d->reject();
        EXPECT_EQ(d->result(), c.result);
        // The cases differ in the mode alone, so match-all having gone to false is the sign that
        // the change reached the filter.
        EXPECT_EQ(!f->isMatchAll(), c.stored);
    }
}

TEST_F(FilterEditorTest, TheWorkspacesAreSavedAndReadBack) {
    const KelTime when(2001, (131 * 86400) + 14 * 3600 + 30 * 60, KelDateType::DATE_TIME,
                       KelTimeModifier::NONE, KelGregorianCalendar::getInstance());
    auto d = open("");
    type(d->nameBox(), "saved");
    setRow(*d, 0, "event.date.first", "before", "strict", "2001/05/12 14:30:00");
    setRow(*d, 1, "class", "equals", "childs", "Life");
    setRow(*d, 2, "event.location", "located", "childs", "Reims");
    click(d->matchAnyButton());
    click(d->applyButton());
    // Switching the database loads its filters into the boxes. "saved" was applied before, so it
    // is already in the current workspace, and the rows filled from here on belong to Base.
    choose(d->databaseBox(), "Base");
    type(d->nameBox(), "own");
    setRow(*d, 0, "event.name", "like-ic", "strict", "tre*");
    click(d->applyButton());
    click(d->findChild<QPushButton*>("2"));
    EXPECT_EQ(d->result(), QDialog::Accepted);

    current().setPath(dir.file("saved.zrw"));
    ASSERT_TRUE(current().save());
    // A second workspace object reads the file, so the checks below cannot be met by values still
    // in memory.
    KelWorkspace back(dir.file("saved.zrw"));
    ASSERT_TRUE(back.load(false));
    const KelOFilterHandle saved = back.getFilterConst("saved");
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->isMatchAll());
    EXPECT_TRUE(saved->isStrict());
    const auto read = conditions(*saved);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0]->getAlgorithm(), "strict");
    EXPECT_EQ(read[0]->getOperationName(), "before");
    EXPECT_EQ(read[0]->getPattern().getDate(), when);
    EXPECT_EQ(read[1]->getPattern().getTextString(), "class::life");
    EXPECT_EQ(read[2]->getOperationName(), "located");
    // Has to come before Base is closed further down, since reims points into that database.
    EXPECT_EQ(read[2]->getPattern().getUIdent(), reims->getOid());

    // The database's own filter travels with the database file.
    KelDatabaseInstance& db = group().getDatabase(base);
    db.setPath(dir.file("base.zrk"));
    ASSERT_TRUE(KelRepository::instance()->write(db, "ZRK"));
    // Base must be closed before its file is opened, so that the filter found afterwards comes
    // from the file. The reopened database is reached by the id that openDatabase returns, as the
    // old one need not be valid any more, and 0 would mean that opening failed.
    model()->closeDatabase(base, true);
    const std::uint32_t again = model()->openDatabase(dir.file("base.zrk"));
    ASSERT_NE(again, 0u);
    const KelOFilterHandle ownRead = own(again).getFilterConst("own");
    ASSERT_TRUE(ownRead);
    ASSERT_EQ(ownRead->getCriteria().size(), 1u);
    EXPECT_EQ(ownRead->getCriteria().front()->getOperationName(), "like-ic");
    EXPECT_EQ(ownRead->getCriteria().front()->getPattern().getTextString(), "tre*");
    // A filter made while Base was chosen belongs to that database, so the file of the current
    // workspace must not hold it.
    EXPECT_FALSE(back.hasFilter("own"));
    // And it opens in the editor under its qualified name.
    auto e = open("own (Base)");
    EXPECT_EQ(e->valueBox(0)->currentText(), "tre*");
}

// The application command over a running application.
class FilterCommandTest : public StartedAppTest {};

TEST_F(FilterCommandTest, TheEditorOpensOnTheViewsFilterAndResetsTheTimelines) {
    current().setFilter("wars", std::make_shared<KelOFilter>(true, true));
    // "arts" sorts before "wars" and would be shown if the command opened the editor without a
    // name. Seeing "wars" therefore proves that the filter of the view was passed on.
    current().setFilter("arts", std::make_shared<KelOFilter>(true, true));
    int number = -1;
    app->showView("evv", -1, &number, true, false, CKel3App::OPEN);
    auto* frame = dynamic_cast<CChildFrame*>(app->getFrame("evv", number));
    ASSERT_NE(frame, nullptr);
    // The command takes its filter from the active timeline frame, so the new frame is made active
    // first, and the check after it confirms this before the command runs.
    app->getMainFrame()->getMdiArea()->setActiveSubWindow(frame);
    ASSERT_EQ(app->getActiveTimelineFrame(), frame);
    KelOVCacheRepository::instance()->create(frame->getViewKey()).setFilterName("wars");

    for (const char* button : {"2", "1", ""}) {
        SCOPED_TRACE(button);
        std::string shown;
        // The command blocks while the dialog is up, so the steps that close it must be queued
        // beforehand. The timer fires inside the dialog's own event loop, notes the name shown and
        // then presses the button or calls reject.
        QTimer::singleShot(0, [&shown, button] {
            auto* dialog = dynamic_cast<KelOFilterEditorDlg*>(QApplication::activeModalWidget());
            // If no editor is up, shown stays empty and the comparison with "wars" after the
            // command fails.
            if (!dialog) return;
            shown = dialog->nameBox()->currentText().toStdString();
            if (*button)
                dialog->findChild<QPushButton*>(button)->click();
            else
                dialog->reject();
        });
        Recorder recorder;
        EXPECT_TRUE(app->commands().execute(KelCmd::FILTER_EDITOR));
        EXPECT_EQ(shown, "wars");
        // The reset goes out exactly once however the dialog ends, even after Close or Escape
        // without a change. Id and parent id are both unset, so it is not limited to one object.
        ASSERT_EQ(recorder.seen.size(), 1u);
        EXPECT_EQ(recorder.seen[0].getOp(), KelNotification::RESET_EVV);
        EXPECT_FALSE(recorder.seen[0].getId().isSet());
        EXPECT_FALSE(recorder.seen[0].getPid().isSet());
    }
}

TEST_F(FilterEditorTest, EmptyAndLongFiltersUnknownPropertiesAndOddNames) {
    // No conditions: the mode alone is stored.
    current().setFilter("empty", std::make_shared<KelOFilter>(true, false));
    auto d = open("empty");
    EXPECT_EQ(d->propertyBox(0)->currentIndex(), 0);
    click(d->matchAnyButton());
    click(d->findChild<QPushButton*>("1"));
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_FALSE(current().getFilterConst("empty")->isMatchAll());
    EXPECT_TRUE(current().getFilterConst("empty")->getCriteria().empty());

    // Ten conditions: a changed row replaces its own, a row set to "<none>"
    // drops its own, the seven no row shows stay.
    auto ten = std::make_shared<KelOFilter>(true, true);
    // The texts c0 to c9 tell the conditions apart by position. Three have a row and seven have
    // none.
    for (int i = 0; i < 10; ++i)
        ten->addCriterion(condition("event.name", "equals", "c" + std::to_string(i)));
    current().setFilter("ten", ten);
    const auto before = conditions(*ten);
    auto e = open("ten");
    type(e->valueBox(1), "X");
    click(e->applyButton());
    auto after = conditions(*ten);
    ASSERT_EQ(after.size(), 10u);
    EXPECT_EQ(after[1]->getPattern().getTextString(), "X");
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(std::vector(after.begin() + 2, after.end()),
              std::vector(before.begin() + 2, before.end()));
    chooseIndex(e->propertyBox(0), 0);
    click(e->applyButton());
    after = conditions(*ten);
    ASSERT_EQ(after.size(), 9u);
    EXPECT_EQ(after[0]->getPattern().getTextString(), "X");

    // A condition on a property unknown here shows "<none>"; what is typed
    // into that row's value makes no condition and does not drop it.
    auto odd = std::make_shared<KelOFilter>(true, true);
    odd->addCriterion(condition("nosuch", "equals", "x"));
    current().setFilter("odd", odd);
    auto f = open("odd");
    EXPECT_EQ(f->propertyBox(0)->currentIndex(), 0);
    type(f->valueBox(0), "y");
    click(f->applyButton());
    ASSERT_EQ(odd->getCriteria().size(), 1u);
    EXPECT_EQ(odd->getCriteria().front()->getProperty(), "nosuch");
    EXPECT_EQ(odd->getCriteria().front()->getPattern().getTextString(), "x");

    // A workspace without filters opens on no name.
    current() = KelWorkspace();
    auto g = open("");
    EXPECT_EQ(g->nameBox()->count(), 1);
    EXPECT_EQ(g->nameBox()->currentText(), "");
    EXPECT_FALSE(g->getFilter());
    click(g->deleteButton());
    EXPECT_FALSE(g->isApplied());

    // Names the views would read as "name (database)" are refused with an
    // error; OK keeps the dialog and the changes, a better name is stored.
    for (const QString& name : {QString("wars (Base)"), QString("wars ()")}) {
        SCOPED_TRACE(name.toStdString());
        // The list is cleared for each name because the check below counts exactly two errors, one
        // from Apply and one from OK.
        messenger.errors.clear();
        auto h = open("");
        type(h->nameBox(), name);
        setRow(*h, 0, "event.name", "equals", "childs", "Treaty");
        click(h->applyButton());
        EXPECT_FALSE(h->isApplied());
        click(h->findChild<QPushButton*>("1"));
        ASSERT_EQ(messenger.errors.size(), 2u);
        EXPECT_NE(messenger.errors[0].find(name.toStdString()), std::string::npos);
        EXPECT_TRUE(current().getFilters().empty());
        // The refused change is still pending, so the button must stay enabled for another try.
        EXPECT_TRUE(h->applyButton()->isEnabled());
        // Without the closing bracket the name does not have the form "name (database)", so it is
        // accepted. The same dialog stores it, which shows that the refused OK had not closed it.
        type(h->nameBox(), "wars (Base");
        click(h->findChild<QPushButton*>("1"));
        EXPECT_EQ(h->result(), QDialog::Accepted);
        EXPECT_TRUE(current().hasFilter("wars (Base"));
        current() = KelWorkspace();
    }
}

TEST_F(FilterEditorTest, DatabaseClosedOrUnloadedWhileTheDialogIsUp) {
    // A database that is not open: the current workspace, not the open
    // database whose name begins with it.
    auto e = open("wars (B)");
    // "B" begins both "Base" and "Base2" but equals neither. The name in brackets has to match a
    // whole database name, otherwise the editor falls back to the current workspace.
    EXPECT_EQ(e->databaseBox()->currentText(), "<none>");

    for (const bool unload : {true, false}) {
        SCOPED_TRACE(unload ? "unloaded" : "closed");
        // Each pass uses up one database: Base is unloaded in the first and Base2 is closed in the
        // second, so neither pass depends on what the other left.
        const std::uint32_t dbid = unload ? base : base2;
        const std::string qualified = unload ? "wars (Base)" : "wars (Base2)";
        auto wars = std::make_shared<KelOFilter>(true, true);
        wars->addCriterion(condition("event.name", "equals", "Treaty"));
        own(dbid).setFilter("wars", wars);
        own(dbid).setModified(false);
        auto d = open(qualified);
        ASSERT_EQ(d->getFilter(), wars);
        ASSERT_TRUE(model()->closeDatabase(dbid, true, unload));
        // Closing may queue notifications of its own. They are dropped here so that the empty
        // queue checked below shows that Apply and Delete posted nothing.
        model()->discardPending();
        type(d->valueBox(0), "Coronation");
        click(d->applyButton());
        click(d->deleteButton());
        EXPECT_FALSE(d->isApplied());
        // The test's own shared handle keeps the filter alive after its database is gone, so its
        // text can still be read to show that the edit did not reach it.
        EXPECT_EQ(wars->getCriteria().front()->getPattern().getTextString(), "Treaty");
        // An unloaded database can still be looked up by its id, so its state is checked only in
        // that pass.
        if (unload) {
            // Nothing that a save would write over the database's file.
            EXPECT_FALSE(group().getDatabase(dbid).isModified());
            EXPECT_TRUE(own(dbid).hasFilter("wars"));
        }
        EXPECT_TRUE(model()->getNotifier()->getQueue().empty());
        click(d->findChild<QPushButton*>("1"));
        // OK ends with Accepted because an edit was pending, although nothing could be stored. The
        // result alone therefore does not prove that a filter was changed.
        EXPECT_EQ(d->result(), QDialog::Accepted);
    }
}

TEST_F(FilterEditorTest, NamesAndValuesWithQuotesAndLineBreaksAreSavedAndReadBack) {
    const std::string longName(500, 'n');
    // Quotes, an ampersand, angle brackets and a line break have a meaning of their own in many
    // text formats, so these values only come back whole if saving and loading treat them alike.
    const QString values[] = {"He said \"yes\" & <no>", "two\nlines"};
    auto d = open("");
    type(d->nameBox(), QString::fromStdString(longName));
    setRow(*d, 0, "event.name", "equals", "childs", values[0]);
    setRow(*d, 1, "event.name", "like", "strict", values[1]);
    click(d->applyButton());
    // The rows are left as they are, so this Apply stores the same two conditions under a second
    // name. The loop below can then expect the same values for both filters.
    type(d->nameBox(), "\"quoted\" & <marked>");
    click(d->applyButton());
    current().setPath(dir.file("odd.zrw"));
    ASSERT_TRUE(current().save());
    KelWorkspace back(dir.file("odd.zrw"));
    ASSERT_TRUE(back.load(false));
    for (const std::string& name : {longName, std::string("\"quoted\" & <marked>")}) {
        // Shows only the first 20 characters, so that a failure does not print the whole name of
        // 500.
        SCOPED_TRACE(name.substr(0, 20));
        const KelOFilterHandle f = back.getFilterConst(name);
        ASSERT_TRUE(f);
        const auto read = conditions(*f);
        ASSERT_EQ(read.size(), 2u);
        EXPECT_EQ(read[0]->getPattern().getTextString(), values[0].toStdString());
        EXPECT_EQ(read[1]->getPattern().getTextString(), values[1].toStdString());
    }
}
