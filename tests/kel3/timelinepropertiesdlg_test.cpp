// The colour button and the timeline view's properties dialog offscreen:
// the dialog over the event cache of view ("evv", 0), with filters and
// display profiles in the current workspace and in the own workspace of an
// open database; colour dialogs and questions are answered by the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "evvmodel.h"
#include "kel/lang/kdict.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/kfilter.h"
#include "kel/model/kind.h"
#include "kel/model/knotify.h"
#include "kel/model/ovcache.h"
#include "kel/model/workspace.h"
#include "kel/time/kcal.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/colorbutton.h"
#include "kel3/common/commandids.h"
#include "kel3/timeline/childframe.h"
#include "kel3/timeline/timelinepropertiesdlg.h"
#include "model/modelfix.h"
#include "scripted.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"
#include "standinhost.h"

namespace {

using Dlg = KelTimelinePropertiesDlg;

// Answers colour dialogs from a list; Cancel when it is empty.
class ColourServices : public ScriptedServices {
public:
    // The initial colour is recorded before the answers are looked at, so a dialog that ends in
    // Cancel is counted in asked as well. Answers are taken from the front, in the order in which
    // the test clicks.
    std::optional<QColor> colour(QWidget*, const QColor& initial) override {
        asked.push_back(initial);
        if (answers.empty()) return std::nullopt;
        const QColor answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<QColor> answers;
    std::vector<QColor> asked;
};

// Records the op of each notification that reaches it by dispatch. Notifications still waiting in
// the notifier's queue are not in ops, so a test can tell posted from delivered by comparing saw()
// with queue().
class Listener : public KelListener {
public:
    void update(const std::list<KelNotification>& queue, KelListener*) override {
        for (const KelNotification& n : queue)
            ops.push_back(n.getOp());
    }
    bool saw(int op) const { return std::find(ops.begin(), ops.end(), op) != ops.end(); }
    std::vector<int> ops;
};

// QImage::pixel() on an RGB32 image gives 0xFF in the top byte. It is masked off here and in
// rgb(), so that the two compare by colour alone.
QRgb pixel(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFF;
}
// For example rgb(10, 200, 30) is 0x0AC81E, with the opaque alpha that qRgb() adds removed.
QRgb rgb(int r, int g, int b) {
    return qRgb(r, g, b) & 0xFFFFFF;
}

// grab() renders the widget without showing it, at its current size, so the resize has to come
// first. The conversion gives one known pixel format whatever the platform's pixmap uses.
QImage grabButton(KelColorButton& button, int width, int height) {
    button.resize(width, height);
    return button.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

// ---------------------------------------------------------------- colour button

TEST(KelColorButtonTest, DrawsItsColourInsideTheFrame) {
    // One drawing of the button: its size, colour and pressed state, and what the middle of the
    // picture must show.
    struct Case {
        const char* what;
        int width, height;
        std::optional<GColor> color;
        bool down;
        std::optional<QRgb> inner;  // the centre's colour; none: frame only
    };
    // At 80 by 60 the colour fills columns 10 to 69 and rows 20 to 39. A width of 20 is used up by
    // the side margins (10 + 10) and a height of 40 by the upper and lower ones (20 + 20), so
    // nothing is left to fill. Of the components 257, -1 and 511 the low bytes are 1, 255 and 255.
    const Case cases[] = {
        {"a set colour", 80, 60, GColor(10, 200, 30), false, rgb(10, 200, 30)},
        {"pressed", 80, 60, GColor(10, 200, 30), true, rgb(10, 200, 30)},
        {"never set shows white", 80, 60, std::nullopt, false, rgb(255, 255, 255)},
        {"the low bytes of each component", 80, 60, GColor(257, -1, 511), false, rgb(1, 255, 255)},
        {"too narrow", 20, 60, GColor(255, 0, 255), false, std::nullopt},
        {"too low", 80, 40, GColor(255, 0, 255), false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KelColorButton button;
        // Without a colour setColor() is not called at all, which keeps the button in its state
        // from construction.
        if (c.color) button.setColor(*c.color);
        // setDown() gives the pressed look without a click, so no chooser is opened.
        button.setDown(c.down);
        const QImage image = grabButton(button, c.width, c.height);
        if (c.inner) {
            EXPECT_EQ(pixel(image, c.width / 2, c.height / 2), *c.inner);
            // The margins of 10 and 20 pixels show the button, not the colour.
            EXPECT_EQ(pixel(image, 10, 20), *c.inner);
            // The last coloured pixel: column 69 and row 39 at 80 by 60. Together with (10, 20) it
            // pins both corners of the filled area.
            EXPECT_EQ(pixel(image, c.width - 11, c.height - 21), *c.inner);
            EXPECT_NE(pixel(image, 5, c.height / 2), *c.inner);
            EXPECT_NE(pixel(image, c.width / 2, 10), *c.inner);
            // One pixel further, column 70 and then row 40 below, the margin begins again. An area
            // one pixel too large would fail here.
            EXPECT_NE(pixel(image, c.width - 10, c.height / 2), *c.inner);
            EXPECT_NE(pixel(image, c.width / 2, c.height - 20), *c.inner);
        } else {
            // With no room for the colour, no pixel at all may have it. ASSERT leaves the test at
            // the first one found, instead of reporting each pixel of the picture.
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    ASSERT_NE(pixel(image, x, y), rgb(255, 0, 255)) << x << "," << y;
        }
    }
}

// ---------------------------------------------------------------- dialog

class RazPropsTest : public ModelTest {
protected:
    // Builds the state that the tests below start from: two databases, view ("evv", 0) at years
    // and without a profile, four filters and the profiles Dark and Light in the current
    // workspace, and two filters and the profile Sea in Atlas. Berry stays without filters and
    // profiles.
    void SetUp() override {
        ModelTest::SetUp();
        KelApplication* m = model();
        en = resetTimelineModel();
        atlas = group().createDatabase("Atlas");
        berry = group().createDatabase("Berry");
        ws().addView("evv", 0);
        // The unit of the view itself. It differs from Dark's month, so a test can see whether a
        // profile's unit has reached the view.
        cache().setTimeUnit(KelTimeUnit::YEAR);
        // Not in alphabetical order on purpose of the check: the dialog has to list them as
        // Ancient, Old, Recent, Wars.
        for (const char* name : {"Recent", "Old", "Wars", "Ancient"})
            ws().setFilter(name, std::make_shared<KelOFilter>(true, false));
        atlasWs().setFilter("Maps", std::make_shared<KelOFilter>(true, false));
        atlasWs().setFilter("Coasts", std::make_shared<KelOFilter>(true, false));

        // Dark sets several kinds of property and one format, while Light and Sea set little. A
        // switch that a profile does not hold shows as off in the dialog, so Light and Sea open
        // without the grid.
        KelWorkspaceView& dark = ws().addProfile("evv", L"Dark");
        dark.setProperty("grid", QyValue(true));
        dark.setProperty("tu", QyValue(static_cast<int>(KelTimeUnit::MONTH)));
        dark.setProperty("filter", QyValue("Old"));
        dark.setProperty("calendar", QyValue("julian"));
        dark.setProperty("sort-criteria", QyValue("date"));
        dark.getObjectSkins().addSkin(KelSkin(KelSkinFilter("Old", 0), GColor(10, 20, 30)));
        ws().addProfile("evv", L"Light").setProperty("cent", QyValue(true));
        // Sea's filter "Maps" exists only in Atlas, so it can be shown only from that database's
        // own filter list.
        KelWorkspaceView& sea = atlasWs().addProfile("evv", L"Sea");
        sea.setProperty("label", QyValue(true));
        sea.setProperty("filter", QyValue("Maps"));
        // Both workspaces start as unmodified, so a later isModified() tells of the dialog's work
        // and not of this setup.
        ws().setModified(false);
        atlasWs().setModified(false);
        // Added last, so that ops holds nothing that was dispatched while the fixture was being
        // built.
        m->getNotifier()->addListener(&listener);
    }
    // The listener is a member of the fixture, while the notifier belongs to the process's model.
    // Left registered, it would be called through a dangling pointer by the next test.
    void TearDown() override {
        KelApplication::instance(0)->getNotifier()->removeListener(&listener);
    }
    static KelApplication* model() { return KelApplication::instance(0); }
    static KelWorkspace& ws() { return KelGuiContext::instance()->getWorkspace(); }
    // Looked up by id at each call, so it may be used only while Atlas is open.
    KelWorkspace& atlasWs() { return group().getDatabase(atlas).getWorkspace(); }
    // The view's own settings in the current workspace. Its "profile" property names the profile
    // in use: "Dark" for one of the current workspace, "Sea (Atlas)" for one of a database, empty
    // for none.
    static KelWorkspaceView& entry() { return ws().getViews()["evv"][0]; }
    // Meant for profiles that exist. To ask whether one is there, use count() or size() as the
    // tests do, because a subscript on a standard map adds a missing key.
    static KelWorkspaceView& profile(KelWorkspace& in, const std::wstring& name) {
        return in.getProfiles()["evv"][name];
    }
    // Repeated calls have to give the same cache: tests set a unit through one call, open the
    // dialog with another and read the result with a third.
    static KelOVCache& cache() {
        return KelOVCacheRepository::instance()->create(KelViewKey("evv", 0));
    }
    // The dialog is built but not executed, so no modal loop runs. Tests drive its controls
    // directly and read result() right after OnOK() or reject().
    static std::unique_ptr<Dlg> open() { return std::make_unique<Dlg>(standInContext(), &cache()); }

    // Controls carry their numeric id as object name, so combo(d, 1080) looks for a QComboBox
    // named "1080". findChild() also checks the type and returns null when there is no match,
    // which the callers here do not test for.
    static QComboBox* combo(Dlg& d, int id) { return d.findChild<QComboBox*>(QString::number(id)); }
    static QPushButton* button(Dlg& d, int id) {
        return d.findChild<QPushButton*>(QString::number(id));
    }
    static KelColorButton* colour(Dlg& d, int id) {
        return d.findChild<KelColorButton*>(QString::number(id));
    }
    static QCheckBox* check(Dlg& d, int id) { return d.findChild<QCheckBox*>(QString::number(id)); }
    // The entries in list order, so comparisons with it check the sorting as well as the contents.
    static QStringList items(QComboBox* box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
    // A choice of the user.
    static void choose(QComboBox* box, const QString& text) {
        // An exact match keeps "Dark" and "dark" apart. A missing entry fails with the list in the
        // message, but ASSERT leaves only this helper and the calling test goes on.
        const int index = box->findText(text, Qt::MatchExactly);
        ASSERT_GE(index, 0) << text.toStdString() << " in " << items(box).join('|').toStdString();
        box->setCurrentIndex(index);
        // Qt sends activated() only when a user picks an entry, not for setCurrentIndex(), so it
        // is emitted by hand. The index is set before it, because a handler reads the box's new
        // state.
        emit box->activated(index);
    }
    // Imitates typing a name instead of picking one. The index is cleared first, since changing it
    // also replaces the text in the edit field; in the other order the typed name would be lost.
    static void typeProfile(Dlg& d, const QString& name) {
        combo(d, Dlg::PROFILE)->setCurrentIndex(-1);
        combo(d, Dlg::PROFILE)->setEditText(name);
    }
    // Filter names in table order, which is also the order in which the dialog's format rows show
    // them.
    static std::vector<std::string> skinNames(const KelSkinTable& skins) {
        std::vector<std::string> out;
        for (const KelSkin& skin : skins.getSkins())
            out.push_back(skin.getFilter().getFilterName());
        return out;
    }
    // The filter boxes of the five format rows from top to bottom. Their ids do not simply count
    // up: row 0 has filter 1080 and colour button 1082, row 1 has 1081 and 1084, and 1086 is the
    // colour button of row 2.
    static QStringList rowTexts(Dlg& d) {
        QStringList out;
        for (int id : Dlg::FORMAT_FILTERS)
            out << combo(d, id)->currentText();
        return out;
    }
    // Four buttons for five rows, as the top row cannot move up. Button k belongs to row k + 1 and
    // is enabled when that row holds a format: with two formats the result is true, false, false,
    // false.
    static std::vector<bool> upStates(Dlg& d) {
        std::vector<bool> out;
        for (int k = 0; k < 4; ++k)
            out.push_back(button(d, Dlg::UP_FIRST + k)->isEnabled());
        return out;
    }
    // A copy of what has been posted and not yet dispatched. After OnOK() has delivered the
    // notifications, look in listener.ops instead.
    static std::vector<KelNotification> queue() {
        const auto& q = model()->getNotifier()->getQueue();
        return std::vector<KelNotification>(q.begin(), q.end());
    }
    // Counts the pending state changes of one database. Such a notification identifies the
    // database by using its id for both numbers of the identifier.
    static int stateChanges(std::uint32_t dbid) {
        int n = 0;
        for (const KelNotification& note : queue())
            if (note.getOp() == KelNotification::STATE_CHANGED &&
                note.getId() == KelUIdent(dbid, dbid, KelObjectKind::DB))
                ++n;
        return n;
    }

    int en = 0;
    std::uint32_t atlas = 0;
    std::uint32_t berry = 0;
    Listener listener;
    RecordingMessenger messenger;
    ColourServices services;
};

// The view names its profile as "Sea (Atlas)". While Atlas is open, that selects database and
// profile and brings in the database's filters; once it is closed, the dialog has to open on the
// current workspace without a profile.
TEST_F(RazPropsTest, OpensOnTheViewsProfileOfAnOpenDatabaseAndFallsBackWhenItIsClosed) {
    entry().setProperty("profile", QyValue("Sea (Atlas)"));
    {
        // The block destroys this dialog before the database that it shows is closed.
        auto d = open();
        EXPECT_EQ(d->windowTitle(), "Razezira Properties");
        EXPECT_EQ(items(combo(*d, Dlg::DATABASE)), QStringList({"<none>", "Atlas", "Berry"}));
        EXPECT_EQ(combo(*d, Dlg::DATABASE)->currentText(), "Atlas");
        EXPECT_EQ(items(combo(*d, Dlg::PROFILE)), QStringList({"Sea"}));
        EXPECT_EQ(combo(*d, Dlg::PROFILE)->currentText(), "Sea");
        EXPECT_TRUE(check(*d, Dlg::LABELS)->isChecked());
        // Sea has no "grid" property, and what a profile lacks shows as off, although the same box
        // is on for a view without a profile.
        EXPECT_FALSE(check(*d, Dlg::GRID)->isChecked());
        // The database's own filters, as they are.
        EXPECT_EQ(items(combo(*d, Dlg::FILTER)), QStringList({"<none>", "Coasts", "Maps"}));
        EXPECT_EQ(combo(*d, Dlg::FILTER)->currentText(), "Maps");
        // The format rows offer the same list as the filter box, so they follow the selected
        // database too.
        EXPECT_EQ(items(combo(*d, 1080)), QStringList({"<none>", "Coasts", "Maps"}));
        EXPECT_EQ(d->findChild<QLabel*>(QString::number(KelTimelinePropertiesDlg::BACKGROUND_TEXT))
                      ->text(),
                  "Default Background Color");
        EXPECT_EQ(d->findChild<QLabel*>(QString::number(KelTimelinePropertiesDlg::PERIOD_BAR_TEXT))
                      ->text(),
                  "Period Bar");
        EXPECT_FALSE(button(*d, Dlg::APPLY)->isEnabled());
        EXPECT_FALSE(d->isModified());
    }
    model()->closeDatabase(atlas, true);
    // Drops what closing the database posted, so that none of it is delivered while the second
    // dialog is in use.
    model()->getNotifier()->clearQueue();
    auto d = open();
    EXPECT_EQ(combo(*d, Dlg::DATABASE)->currentText(), "<none>");
    EXPECT_EQ(items(combo(*d, Dlg::PROFILE)), QStringList({"Dark", "Light"}));
    // No profile of that name here: the view's own settings.
    EXPECT_EQ(combo(*d, Dlg::PROFILE)->currentText(), "");
    EXPECT_EQ(items(combo(*d, Dlg::FILTER)),
              QStringList({"<none>", "Ancient", "Old", "Recent", "Wars"}));
}

// With an empty "profile" property the dialog reads the view's entry and its cache. OK without a
// change still hands the choices to the cache and resets the view.
TEST_F(RazPropsTest, AViewWithoutProfileShowsItsOwnSettingsAndOkKeepsItWithoutProfile) {
    entry().setProperty("grid", QyValue(true));
    entry().setProperty("filter", QyValue("Recent"));
    auto d = open();
    EXPECT_EQ(combo(*d, Dlg::PROFILE)->currentText(), "");
    EXPECT_TRUE(check(*d, Dlg::GRID)->isChecked());
    EXPECT_EQ(combo(*d, Dlg::FILTER)->currentText(), "Recent");
    EXPECT_EQ(combo(*d, Dlg::TIME_UNIT)->currentText(), "Year");
    EXPECT_EQ(d->getTimeUnitChoice(), static_cast<int>(KelTimeUnit::YEAR));
    d->OnOK();
    // Rejected does not mean that nothing was applied. In these tests OK ends as Accepted where it
    // gives the view another profile than it had, and as Rejected where the profile stays the
    // same.
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_EQ(entry().getProperty("profile").getText(), "");
    EXPECT_EQ(cache().getFilterName(), "Recent");
    EXPECT_TRUE(listener.saw(KelNotification::RESET_EVV));
    EXPECT_TRUE(messenger.questions.empty());
}

// OK with unsaved changes asks whether to store them. Answered with yes and without a profile
// name, the changes go to the view's entry, and no profile is created for them.
TEST_F(RazPropsTest, WithoutAProfileTheChangesGoToTheViewsOwnSettings) {
    messenger.answer = true;
    auto d = open();
    check(*d, Dlg::GRID)->click();
    services.answers = {QColor(9, 9, 9)};
    colour(*d, Dlg::BACKGROUND_COLOR)->click();
    d->OnOK();
    ASSERT_EQ(messenger.questions.size(), 1u);
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_FALSE(entry().getProperty("grid").toBool());
    EXPECT_FALSE(cache().getBoolProperty("grid", true));
    // Colour 1 of the skin table is the background; colour 2 is the period bar.
    EXPECT_EQ(entry().getObjectSkinsConst().getColor(1), GColor(9, 9, 9));
    // Still Dark and Light only: no profile with an empty name was added.
    EXPECT_EQ(ws().getProfiles()["evv"].size(), 2u);
    EXPECT_FALSE(ws().isModified());

    // A database's workspace has no settings of this view: nothing to store.
    auto again = open();
    // Berry has no profiles, so the profile box is empty and there is no name under which Apply
    // could store.
    choose(combo(*again, Dlg::DATABASE), "Berry");
    EXPECT_EQ(combo(*again, Dlg::PROFILE)->count(), 0);
    check(*again, Dlg::PERIODS)->click();
    again->OnApply();
    // Apply found no place for the change, so the dialog keeps it as unsaved and does not report
    // success.
    EXPECT_TRUE(again->isModified());
    EXPECT_TRUE(group().getDatabase(berry).getWorkspace().getProfiles()["evv"].empty());
    // The change made with Berry selected must not end up in the view's entry in the current
    // workspace either.
    EXPECT_TRUE(entry().getProperty("period").toBool());
    EXPECT_TRUE(queue().empty());
}

// Uses names that are beginnings of each other. Atlas was created before At and is listed before
// it, so a search by beginning alone would take "Sea (At)" to Atlas; the exact match has to be
// tried first.
TEST_F(RazPropsTest, NamesAreFoundExactlyBeforeByTheirBeginning) {
    // Listed first, "At..." and "Dark" begin like the names the view holds.
    ws().addProfile("evv", L"dark").setProperty("period", QyValue(false));
    const std::uint32_t at = group().createDatabase("At");
    group().getDatabase(at).getWorkspace().addProfile("evv", L"Se");
    group()
        .getDatabase(at)
        .getWorkspace()
        .addProfile("evv", L"Sea")
        .setProperty("cperiod", QyValue(false));
    // Each reference is opened in a dialog of its own and must come back as exactly the database
    // and profile that it names.
    for (const auto& [reference, database, name] :
         std::vector<std::tuple<std::string, QString, QString>>{{"dark", "<none>", "dark"},
                                                                {"Sea (At)", "At", "Sea"},
                                                                {"Sea (Atlas)", "Atlas", "Sea"}}) {
        SCOPED_TRACE(reference);
        entry().setProperty("profile", QyValue(reference));
        auto d = open();
        EXPECT_EQ(combo(*d, Dlg::DATABASE)->currentText(), database);
        EXPECT_EQ(combo(*d, Dlg::PROFILE)->currentText(), name);
    }
    // An unloaded database lists nothing; its profile is looked for here.
    group().getDatabase(atlas).setUnloaded(true);
    // Atlas cannot be selected now, so only the name part "Dark" is used and is found in the
    // current workspace. The grid box, on in that profile, shows that its settings were loaded and
    // not just its name.
    entry().setProperty("profile", QyValue("Dark (Atlas)"));
    auto d = open();
    EXPECT_EQ(items(combo(*d, Dlg::DATABASE)), QStringList({"<none>", "Berry", "At"}));
    EXPECT_EQ(combo(*d, Dlg::DATABASE)->currentText(), "<none>");
    EXPECT_EQ(combo(*d, Dlg::PROFILE)->currentText(), "Dark");
    EXPECT_TRUE(check(*d, Dlg::GRID)->isChecked());
}

// Changes one setting at a time in a single dialog, applies it and reads it back from the profile.
// The first Apply creates "Night", a name that was only typed until then.
TEST_F(RazPropsTest, EverySettingIsStoredInTheNamedProfileByApply) {
    // One change of the user, with the property that it must reach and the text stored there:
    // switches as "true" or "false", the time unit as its number, other choices as their key.
    struct Row {
        const char* what;
        std::function<void(Dlg&)> change;
        const char* key;
        std::string stored;
    };
    // The order matters, as each row starts from the state that the rows before it left. The
    // switches start on, apart from the database colours, so a first click stores "false"; the
    // grid's second click stores "true". A row that chose what is already set would test nothing.
    const Row rows[] = {
        {"centuries", [](Dlg& d) { check(d, Dlg::CENTURIES)->click(); }, "cent", "false"},
        {"grid", [](Dlg& d) { check(d, Dlg::GRID)->click(); }, "grid", "false"},
        {"labels", [](Dlg& d) { check(d, Dlg::LABELS)->click(); }, "label", "false"},
        {"periods", [](Dlg& d) { check(d, Dlg::PERIODS)->click(); }, "period", "false"},
        {"period links", [](Dlg& d) { check(d, Dlg::PERIOD_LINKS)->click(); }, "cperiod", "false"},
        {"database colours", [](Dlg& d) { check(d, Dlg::DB_COLORS)->click(); }, "dbcolor", "true"},
        {"grid on again", [](Dlg& d) { check(d, Dlg::GRID)->click(); }, "grid", "true"},
        {"time unit", [](Dlg& d) { choose(combo(d, Dlg::TIME_UNIT), "Decade"); }, "tu",
         std::to_string(static_cast<int>(KelTimeUnit::DECADE))},
        {"calendar", [](Dlg& d) { choose(combo(d, Dlg::CALENDAR), "Julian"); }, "calendar",
         "julian"},
        {"filter", [](Dlg& d) { choose(combo(d, Dlg::FILTER), "Recent"); }, "filter", "Recent"},
        {"sort", [](Dlg& d) { choose(combo(d, Dlg::SORT), "By condition"); }, "sort-criteria",
         "condition"},
        {"sort by date", [](Dlg& d) { choose(combo(d, Dlg::SORT), "By date"); }, "sort-criteria",
         "date"},
        {"no filter", [](Dlg& d) { choose(combo(d, Dlg::FILTER), "<none>"); }, "filter", ""},
    };
    // The view has no profile, so the controls start with the view's own settings, and these are
    // what "Night" is built from.
    auto d = open();
    typeProfile(*d, "Night");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Holds at each turn because Apply has cleared the flag. Otherwise the check after the
        // change could pass on an older change.
        ASSERT_FALSE(d->isModified());
        row.change(*d);
        EXPECT_TRUE(d->isModified());
        EXPECT_TRUE(button(*d, Dlg::APPLY)->isEnabled());
        button(*d, Dlg::APPLY)->click();
        EXPECT_FALSE(d->isModified());
        EXPECT_FALSE(button(*d, Dlg::APPLY)->isEnabled());
        EXPECT_EQ(profile(ws(), L"Night").getProperty(row.key).getText(), row.stored);
    }
    EXPECT_TRUE(ws().isModified());
    EXPECT_EQ(profile(ws(), L"Night").getName(), "Night");
    // A profile of the current workspace concerns no database.
    EXPECT_TRUE(queue().empty());
    // Apply stored nothing in the view itself; OK gives it the profile.
    EXPECT_EQ(entry().getProperty("profile").getText(), "");
    // Nothing is unsaved any more, so OK only has to record the profile's name in the view and
    // pass the final choices to the cache.
    d->OnOK();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(entry().getProperty("profile").getText(), "Night");
    // The last time unit chosen in the rows. The cache was at years when the dialog opened, so the
    // value comes from OK.
    EXPECT_EQ(cache().getSubDivisionUnit(), KelTimeUnit::DECADE);
    EXPECT_EQ(cache().getCalendar()->getKey(), "julian");
    EXPECT_EQ(cache().getSortCriterion(), KEL_SORT_DATE);
    EXPECT_EQ(cache().getFilterName(), "");
    EXPECT_FALSE(cache().getBoolProperty("cent", true));
    EXPECT_TRUE(cache().getBoolProperty("grid", true));
    EXPECT_TRUE(cache().getBoolProperty("dbcolor", true));
    EXPECT_TRUE(listener.saw(KelNotification::RESET_EVV));
}

// Follows a change into a database's workspace: the database becomes modified, its notification
// waits in the queue until OK dispatches it, and the names stored in the view get the database
// appended.
TEST_F(RazPropsTest, ADatabasesProfileMarksTheDatabaseOnceAndOkQualifiesTheNames) {
    auto d = open();
    // Choosing a database also selects its first profile and loads it, here Sea with its labels
    // on.
    choose(combo(*d, Dlg::DATABASE), "Atlas");
    EXPECT_EQ(items(combo(*d, Dlg::PROFILE)), QStringList({"Sea"}));
    EXPECT_EQ(combo(*d, Dlg::PROFILE)->currentText(), "Sea");
    EXPECT_TRUE(check(*d, Dlg::LABELS)->isChecked());
    check(*d, Dlg::GRID)->click();
    d->OnApply();
    EXPECT_TRUE(profile(atlasWs(), L"Sea").getProperty("grid").toBool());
    EXPECT_TRUE(group().getDatabase(atlas).isModified());
    // Posted, not yet dispatched; only for the first change of the workspace.
    EXPECT_EQ(stateChanges(atlas), 1);
    EXPECT_FALSE(listener.saw(KelNotification::STATE_CHANGED));
    // The database is already modified by the first Apply, so the second one stores its change
    // without posting another notification.
    check(*d, Dlg::PERIODS)->click();
    d->OnApply();
    EXPECT_EQ(stateChanges(atlas), 1);

    choose(combo(*d, Dlg::FILTER), "Coasts");
    d->OnApply();
    d->OnOK();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    // The suffix is needed because the view's entry lives in the current workspace, where "Sea"
    // alone would be looked up among that workspace's own profiles. The filter name below is
    // qualified for the same reason.
    EXPECT_EQ(entry().getProperty("profile").getText(), "Sea (Atlas)");
    EXPECT_EQ(cache().getFilterName(), "Coasts (Atlas)");
    EXPECT_TRUE(cache().getBoolProperty("grid", true));
    EXPECT_TRUE(listener.saw(KelNotification::STATE_CHANGED));

    // "<none>" clears the view's filter, also with a database selected.
    auto again = open();
    EXPECT_EQ(combo(*again, Dlg::DATABASE)->currentText(), "Atlas");
    EXPECT_EQ(combo(*again, Dlg::FILTER)->currentText(), "Coasts");
    choose(combo(*again, Dlg::FILTER), "<none>");
    // OK deals with two things apart: the view takes the dialog's filter in either case, and the
    // question decides only whether the profile is changed as well.
    again->OnOK();
    EXPECT_EQ(again->result(), QDialog::Rejected);
    EXPECT_EQ(cache().getFilterName(), "");
    // Declined: the profile keeps its filter.
    EXPECT_EQ(messenger.questions.size(), 1u);
    EXPECT_EQ(profile(atlasWs(), L"Sea").getProperty("filter").getText(), "Coasts");
}

// The colour that a chooser starts with has to be the one its button shows, both before and after
// a choice.
TEST_F(RazPropsTest, TheColourChooserOpensOnTheButtonsColour) {
    auto d = open();
    typeProfile(*d, "Night");
    choose(combo(*d, 1080), "Old");
    struct Case {
        int button;
        QColor shown;
    };
    // Row 0 took over table colour 1 when its filter was chosen above. It keeps that copy, so it
    // still shows (102, 204, 255) although the first case has changed the background to (7, 8, 9).
    for (const Case& c :
         {Case{Dlg::BACKGROUND_COLOR, QColor(102, 204, 255)},
          Case{Dlg::PERIOD_BAR_COLOR, QColor(179, 155, 72)}, Case{1082, QColor(102, 204, 255)}}) {
        SCOPED_TRACE(c.button);
        services.asked.clear();
        // One answer for two clicks: the first takes it, the second is cancelled but still records
        // the colour on which the chooser opened.
        services.answers = {QColor(7, 8, 9)};
        colour(*d, c.button)->click();
        ASSERT_EQ(services.asked.size(), 1u);
        EXPECT_EQ(services.asked.back(), c.shown);
        // The next time it opens on the colour chosen.
        colour(*d, c.button)->click();
        ASSERT_EQ(services.asked.size(), 2u);
        EXPECT_EQ(services.asked.back(), QColor(7, 8, 9));
    }
}

// One dialog is taken through the life of the format rows: adding, a duplicate, colours,
// replacing, moving, removing, storing and clearing. Each step relies on the rows that the step
// before left.
TEST_F(RazPropsTest, ConditionalFormatRowsTakeFiltersColoursAndMoveUp) {
    auto d = open();
    typeProfile(*d, "Night");
    const QString none = "<none>";
    EXPECT_EQ(rowTexts(*d), QStringList({none, none, none, none, none}));
    // Grey marks a row without a format. The next two are the default table colours 1 and 2.
    EXPECT_EQ(colour(*d, 1082)->getColor(), GColor(127, 127, 127));
    EXPECT_EQ(colour(*d, Dlg::BACKGROUND_COLOR)->getColor(), GColor(102, 204, 255));
    EXPECT_EQ(colour(*d, Dlg::PERIOD_BAR_COLOR)->getColor(), GColor(179, 155, 72));

    // A row on "<none>" has no colour to choose.
    colour(*d, 1084)->click();
    EXPECT_TRUE(services.asked.empty());
    EXPECT_FALSE(d->isModified());

    // New formats take table colour 1.
    choose(combo(*d, 1080), "Old");
    EXPECT_TRUE(d->isModified());
    choose(combo(*d, 1081), "Recent");
    EXPECT_EQ(skinNames(d->getSkins()), (std::vector<std::string>{"Old", "Recent"}));
    // The second format has the background colour as well: a new format copies it when it is
    // added.
    EXPECT_EQ(colour(*d, 1084)->getColor(), GColor(102, 204, 255));
    EXPECT_EQ(upStates(*d), (std::vector<bool>{true, false, false, false}));
    // A filter stands in one row at most.
    choose(combo(*d, 1085), "Old");
    EXPECT_EQ(combo(*d, 1085)->currentText(), none);
    EXPECT_EQ(d->getSkins().getSkins().size(), 2u);
    // A row chosen past the end becomes the next format.
    choose(combo(*d, 1089), "Wars");
    EXPECT_EQ(rowTexts(*d), QStringList({"Old", "Recent", "Wars", none, none}));
    EXPECT_EQ(upStates(*d), (std::vector<bool>{true, true, false, false}));

    services.answers = {QColor(1, 2, 3)};
    colour(*d, 1082)->click();
    EXPECT_EQ(services.asked.back(), QColor(102, 204, 255));
    EXPECT_EQ(d->getSkins().getSkin(0).getColor(), GColor(1, 2, 3));
    EXPECT_EQ(colour(*d, 1082)->getColor(), GColor(1, 2, 3));
    services.answers = {QColor(4, 5, 6)};
    colour(*d, 1084)->click();
    // Cancelling the colour dialog changes no colour but enables Apply.
    d->OnApply();
    // Both answers are used up, so this chooser is cancelled.
    colour(*d, 1086)->click();
    EXPECT_EQ(d->getSkins().getSkin(2).getColor(), GColor(102, 204, 255));
    EXPECT_TRUE(d->isModified());
    EXPECT_TRUE(button(*d, Dlg::APPLY)->isEnabled());

    // A format whose filter changes keeps its colour.
    choose(combo(*d, 1081), "Ancient");
    EXPECT_EQ(d->getSkins().getSkin(1).getFilter().getFilterName(), "Ancient");
    EXPECT_EQ(d->getSkins().getSkin(1).getColor(), GColor(4, 5, 6));
    // Button 1121 swaps rows 1 and 2. The colour travels with its format: (4, 5, 6) belongs to
    // "Ancient" and is now on row 2's button.
    button(*d, 1121)->click();
    EXPECT_EQ(rowTexts(*d), QStringList({"Old", "Wars", "Ancient", none, none}));
    EXPECT_EQ(colour(*d, 1086)->getColor(), GColor(4, 5, 6));
    // Button 1120 swaps rows 0 and 1.
    button(*d, 1120)->click();
    EXPECT_EQ(rowTexts(*d), QStringList({"Wars", "Old", "Ancient", none, none}));
    // Removing the filter of a row moves the later ones up.
    choose(combo(*d, 1080), none);
    EXPECT_EQ(rowTexts(*d), QStringList({"Old", "Ancient", none, none, none}));
    EXPECT_EQ(colour(*d, 1082)->getColor(), GColor(1, 2, 3));
    EXPECT_EQ(colour(*d, 1086)->getColor(), GColor(127, 127, 127));

    // Handed out in click order: the background gets the first and the period bar the second.
    services.answers = {QColor(7, 8, 9), QColor(11, 12, 13)};
    colour(*d, Dlg::BACKGROUND_COLOR)->click();
    colour(*d, Dlg::PERIOD_BAR_COLOR)->click();
    EXPECT_EQ(colour(*d, Dlg::BACKGROUND_COLOR)->getColor(), GColor(7, 8, 9));
    d->OnApply();
    const KelSkinTable& stored = profile(ws(), L"Night").getObjectSkinsConst();
    EXPECT_EQ(skinNames(stored), (std::vector<std::string>{"Old", "Ancient"}));
    EXPECT_EQ(stored.getSkin(1).getColor(), GColor(4, 5, 6));
    // The table colours are stored beside the formats in the same skin table, under 1 for the
    // background and 2 for the period bar.
    EXPECT_EQ(stored.getColor(1), GColor(7, 8, 9));
    EXPECT_EQ(stored.getColor(2), GColor(11, 12, 13));

    // Clear All keeps the table colours.
    button(*d, Dlg::CLEAR_ALL)->click();
    EXPECT_TRUE(d->getSkins().getSkins().empty());
    EXPECT_EQ(rowTexts(*d), QStringList({none, none, none, none, none}));
    EXPECT_EQ(upStates(*d), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(colour(*d, Dlg::BACKGROUND_COLOR)->getColor(), GColor(7, 8, 9));
    EXPECT_EQ(colour(*d, Dlg::PERIOD_BAR_COLOR)->getColor(), GColor(11, 12, 13));
}

// The dialog works on the whole table and shows its first five formats. Apply has to write back
// all seven, not only what the rows show.
TEST_F(RazPropsTest, FormatsBeyondTheFiveRowsAreKept) {
    KelSkinTable& skins = profile(ws(), L"Dark").getObjectSkins();
    // Removes the "Old" format that SetUp gave to Dark, which would otherwise stand in the table
    // twice.
    skins.clear();
    for (const char* name : {"Recent", "Old", "Wars", "Ancient", "Gone", "Lost", "Far"})
        skins.addSkin(KelSkin(KelSkinFilter(name, 0), GColor(1, 1, 1)));
    entry().setProperty("profile", QyValue("Dark"));
    auto d = open();
    EXPECT_EQ(rowTexts(*d), QStringList({"Recent", "Old", "Wars", "Ancient", "<none>"}));
    // Swaps "Recent" and "Old". This makes a change to apply and shows that the formats behind the
    // rows stay in place.
    button(*d, 1120)->click();
    d->OnApply();
    EXPECT_EQ(
        skinNames(profile(ws(), L"Dark").getObjectSkinsConst()),
        (std::vector<std::string>{"Old", "Recent", "Wars", "Ancient", "Gone", "Lost", "Far"}));
}

// Makes the same changes twice and leaves by Cancel, first declining the question and then
// accepting it. Yes saves the profile, but in neither case do the dialog's choices reach the view.
TEST_F(RazPropsTest, CancelChangesNothingUnlessTheQuestionIsAnsweredYes) {
    entry().setProperty("profile", QyValue("Dark"));
    // The whole workspace as text, so that a change anywhere in it would be noticed and not only
    // in the properties checked one by one.
    const std::string before = streamText(ws());
    // Declining has to come first: saving changes Dark, and the second round still needs it as it
    // was set up.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "saved" : "declined");
        messenger.answer = yes;
        messenger.questions.clear();
        auto d = open();
        EXPECT_EQ(combo(*d, Dlg::PROFILE)->currentText(), "Dark");
        EXPECT_TRUE(check(*d, Dlg::GRID)->isChecked());
        EXPECT_EQ(combo(*d, Dlg::TIME_UNIT)->currentText(), "Month");
        EXPECT_EQ(combo(*d, Dlg::CALENDAR)->currentText(), "Julian");
        EXPECT_EQ(combo(*d, Dlg::SORT)->currentText(), "By date");
        EXPECT_EQ(rowTexts(*d).front(), "Old");
        check(*d, Dlg::GRID)->click();
        choose(combo(*d, Dlg::TIME_UNIT), "Century");
        choose(combo(*d, Dlg::FILTER), "Wars");
        // Adds a second format, which Clear All then removes together with "Old". If the changes
        // are saved, Dark has no formats left.
        choose(combo(*d, 1081), "Recent");
        button(*d, Dlg::CLEAR_ALL)->click();
        // Escape and the close box take the same way as Cancel.
        d->reject();
        EXPECT_EQ(d->result(), QDialog::Rejected);
        ASSERT_EQ(messenger.questions.size(), 1u);
        EXPECT_EQ(messenger.questions[0],
                  "Some changes on the profile have not been saved. Do you want to do it now?");
        EXPECT_EQ(entry().getProperty("profile").getText(), "Dark");
        // Still the view's own year: neither Dark's month nor the century chosen in the dialog has
        // been applied, even after yes.
        EXPECT_EQ(cache().getSubDivisionUnit(), KelTimeUnit::YEAR);
        EXPECT_EQ(cache().getFilterName(), "");
        if (!yes) {
            EXPECT_EQ(streamText(ws()), before);
            EXPECT_FALSE(ws().isModified());
        } else {
            EXPECT_FALSE(profile(ws(), L"Dark").getProperty("grid").toBool());
            EXPECT_EQ(profile(ws(), L"Dark").getProperty("filter").getText(), "Wars");
            EXPECT_TRUE(profile(ws(), L"Dark").getObjectSkinsConst().getSkins().empty());
        }
    }
}

// Opening the dialog does not apply the profile to the view; OK does, even when nothing was
// changed.
TEST_F(RazPropsTest, OkWithoutChangesAppliesTheProfilesChoicesAndEndsAsCancelled) {
    entry().setProperty("profile", QyValue("Dark"));
    auto d = open();
    d->OnOK();
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_TRUE(messenger.questions.empty());
    EXPECT_EQ(cache().getSubDivisionUnit(), KelTimeUnit::MONTH);
    EXPECT_EQ(cache().getCalendar()->getKey(), "julian");
    EXPECT_EQ(cache().getFilterName(), "Old");
    EXPECT_EQ(cache().getSortCriterion(), KEL_SORT_DATE);
    // Compares the whole list: the view is reset once and nothing else is dispatched, in
    // particular no state change.
    EXPECT_EQ(listener.ops, std::vector<int>{KelNotification::RESET_EVV});
    EXPECT_FALSE(ws().isModified());
}

// Delete acts at once on the selected workspace, without waiting for Apply or OK, and loads the
// first profile that is left.
TEST_F(RazPropsTest, DeleteRemovesTheProfileAndShowsTheFirstLeft) {
    entry().setProperty("profile", QyValue("Dark"));
    auto d = open();
    // An unsaved change to the profile about to be deleted. It goes with the profile: the dialog
    // shows Light unmodified afterwards.
    check(*d, Dlg::PERIODS)->click();
    button(*d, Dlg::DELETE_PROFILE)->click();
    // Asked with count(), since looking the name up with profile() could create what was just
    // deleted.
    EXPECT_EQ(ws().getProfiles()["evv"].count(L"Dark"), 0u);
    EXPECT_EQ(items(combo(*d, Dlg::PROFILE)), QStringList({"Light"}));
    EXPECT_EQ(combo(*d, Dlg::PROFILE)->currentText(), "Light");
    EXPECT_TRUE(check(*d, Dlg::CENTURIES)->isChecked());
    EXPECT_FALSE(check(*d, Dlg::GRID)->isChecked());
    EXPECT_FALSE(d->isModified());
    // Dark belonged to the current workspace, so no database has to be told.
    EXPECT_TRUE(queue().empty());
    d->OnOK();
    EXPECT_EQ(entry().getProperty("profile").getText(), "Light");

    // Without a name, or with "<none>", Delete removes nothing.
    const std::size_t count = ws().getProfiles()["evv"].size();
    auto again = open();
    // Neither text names a profile. OnDelete() is called directly, so the result does not depend
    // on whether the button is enabled.
    for (const QString& name : {QString(), QString("<none>")}) {
        typeProfile(*again, name);
        again->OnDelete();
        EXPECT_EQ(ws().getProfiles()["evv"].size(), count);
    }
    // A database's profile, deleted: the database shows as modified.
    choose(combo(*again, Dlg::DATABASE), "Atlas");
    again->OnDelete();
    EXPECT_TRUE(atlasWs().getProfiles()["evv"].empty());
    EXPECT_EQ(stateChanges(atlas), 1);
}

// Sets one value of each kind, lets OK store them after the question, then writes the workspace to
// a file and checks a second object that was read from it.
TEST_F(RazPropsTest, ChangesSurviveSavingAndReadingTheWorkspace) {
    TempDir dir;
    auto d = open();
    typeProfile(*d, "Night");
    check(*d, Dlg::GRID)->click();
    check(*d, Dlg::PERIOD_LINKS)->click();
    choose(combo(*d, Dlg::TIME_UNIT), "Day");
    choose(combo(*d, Dlg::CALENDAR), "Julian");
    choose(combo(*d, Dlg::FILTER), "Wars");
    choose(combo(*d, Dlg::SORT), "By matching condition and date");
    choose(combo(*d, 1080), "Old");
    choose(combo(*d, 1081), "Recent");
    // The first answer goes to the colour of row 1, the format "Recent", and the second to the
    // period bar.
    services.answers = {QColor(200, 100, 50), QColor(1, 2, 3)};
    colour(*d, 1084)->click();
    colour(*d, Dlg::PERIOD_BAR_COLOR)->click();
    // There was no Apply, so OK asks, and only a yes puts the changes into "Night".
    messenger.answer = true;
    d->OnOK();
    ASSERT_EQ(d->result(), QDialog::Accepted);

    ws().setPath(dir.file("view.zrw"));
    ASSERT_TRUE(ws().save());
    // A separate object, so the checks below see what the file holds and not what is still in
    // memory.
    KelWorkspace back(dir.file("view.zrw"));
    ASSERT_TRUE(back.load(false));
    const KelWorkspaceView& night = back.getProfiles()["evv"][L"Night"];
    // "cent" was not touched here but is stored all the same: saving writes the dialog's full
    // state, not just the changed settings.
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, std::string>>{{"grid", "false"},
                                                          {"cperiod", "false"},
                                                          {"cent", "true"},
                                                          {"tu", "8"},
                                                          {"calendar", "julian"},
                                                          {"filter", "Wars"},
                                                          {"sort-criteria", "cond-date"}})
        EXPECT_EQ(night.getProperty(key).getText(), value) << key;
    EXPECT_EQ(skinNames(night.getObjectSkinsConst()), (std::vector<std::string>{"Old", "Recent"}));
    EXPECT_EQ(night.getObjectSkinsConst().getSkin(1).getColor(), GColor(200, 100, 50));
    EXPECT_EQ(night.getObjectSkinsConst().getColor(2), GColor(1, 2, 3));
    // The view's entry holds the profile's name and the settings themselves as well, so both have
    // to survive.
    const KelWorkspaceView& view = back.getViews()["evv"][0];
    EXPECT_EQ(view.getProperty("profile").getText(), "Night");
    EXPECT_EQ(view.getProperty("filter").getText(), "Wars");
    EXPECT_EQ(view.getProperty("calendar").getText(), "julian");
    EXPECT_EQ(view.getProperty("tu").getText(), "8");
    EXPECT_EQ(back.getProfiles()["evv"][L"Dark"].getProperty("filter").getText(), "Old");
}

// Runs the real modal dialog from the frame's command, once closed by OK unchanged and once with
// another profile. The view is reset both times but redrawn only when the profile is new.
TEST_F(RazPropsTest, TheFramesViewPropertiesCommandOpensTheDialogAndRedrawsAfterOk) {
    CKel3App app;
    CChildFrame frame(app, 0);
    frame.initialUpdate();
    for (const bool newProfile : {false, true}) {
        SCOPED_TRACE(newProfile ? "new profile" : "unchanged");
        // Each round is judged by its own notifications; those of the first would otherwise count
        // for the second.
        listener.ops.clear();
        bool seen = false;
        // Has to be set up before the command, because OnCommand() returns only after the dialog
        // has closed. The timer fires inside the dialog's own event loop, where the dialog is the
        // active modal widget.
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<Dlg*>(QApplication::activeModalWidget());
            if (!dialog) return;
            // Set only when the dialog was found, so the test fails if the command opened nothing
            // or some other dialog.
            seen = true;
            if (newProfile) typeProfile(*dialog, "Light");
            // The button with id 1 is OK.
            button(*dialog, 1)->click();
        });
        frame.OnCommand(KelCmd::TIMELINE_PROPERTIES);
        EXPECT_TRUE(seen);
        EXPECT_EQ(listener.saw(KelNotification::REDRAW_EVV), newProfile);
        EXPECT_TRUE(listener.saw(KelNotification::RESET_EVV));
    }
    EXPECT_EQ(entry().getProperty("profile").getText(), "Light");
}

// Stores a unit that the box has no entry for and checks that the view's own unit stays, both on
// screen and after OK.
TEST_F(RazPropsTest, AUnitWordTheDictionaryLacksLeavesTheTimeUnitAsItIs) {
    // Millennium and fifty years have no word: no entry is theirs, and the
    // box keeps what it showed instead of jumping to its first entry.
    struct Case {
        const char* what;
        const char* profileName;
        KelTimeUnit viewUnit;
        KelTimeUnit stored;
        const char* shown;
        KelTimeUnit kept;
    };
    const Case cases[] = {
        {"a profile at millennia", "Dark", KelTimeUnit::MONTH, KelTimeUnit::MILLENNIUM, "Month",
         KelTimeUnit::MONTH},
        {"the view's own entry at fifty years", "", KelTimeUnit::DECADE, KelTimeUnit::FIFTY,
         "Decade", KelTimeUnit::DECADE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the dialog opens, since the box shows this unit first and keeps it when the
        // stored one has no entry.
        cache().setTimeUnit(c.viewUnit);
        entry().setProperty("profile", QyValue(c.profileName));
        // An empty name means that the view has no profile, so the unit goes into the view's own
        // entry.
        KelWorkspaceView& target = *c.profileName ? profile(ws(), L"Dark") : entry();
        target.setProperty("tu", QyValue(static_cast<int>(c.stored)));
        auto d = open();
        EXPECT_EQ(combo(*d, Dlg::TIME_UNIT)->currentText(), c.shown);
        EXPECT_EQ(d->getTimeUnitChoice(), static_cast<int>(c.kept));
        // Without a usable entry OK must pass on the kept unit: month stays month in the first
        // case, and millennium is not applied.
        d->OnOK();
        EXPECT_EQ(cache().getSubDivisionUnit(), c.kept);
    }
}

// The check for duplicates covers the whole table, including formats that no row shows, here
// "Lost" and "Far".
TEST_F(RazPropsTest, AFilterOfAFormatPastTheRowsIsNotTakenASecondTime) {
    // Here the three names are filters too, so the fifth row can show "Gone" and "Far" can be
    // chosen.
    for (const char* name : {"Gone", "Lost", "Far"})
        ws().setFilter(name, std::make_shared<KelOFilter>(true, false));
    KelSkinTable& skins = profile(ws(), L"Dark").getObjectSkins();
    skins.clear();
    for (const char* name : {"Recent", "Old", "Wars", "Ancient", "Gone", "Lost", "Far"})
        skins.addSkin(KelSkin(KelSkinFilter(name, 0), GColor(1, 1, 1)));
    entry().setProperty("profile", QyValue("Dark"));
    auto d = open();
    EXPECT_EQ(rowTexts(*d), QStringList({"Recent", "Old", "Wars", "Ancient", "Gone"}));
    // The last skin of a filter gives the colour: a second "Far" in row 0
    // would take a colour that never shows.
    choose(combo(*d, 1080), "Far");
    EXPECT_EQ(skinNames(d->getSkins()),
              (std::vector<std::string>{"Old", "Wars", "Ancient", "Gone", "Lost", "Far"}));
    EXPECT_EQ(rowTexts(*d), QStringList({"Old", "Wars", "Ancient", "Gone", "Lost"}));
    // A filter that no format holds still takes the row.
    skins.clear();
    auto again = open();
    choose(combo(*again, 1080), "Far");
    EXPECT_EQ(skinNames(again->getSkins()), (std::vector<std::string>{"Far"}));
}

// A view stores a database's profile as "name (database)", so a name that could itself be read
// that way is refused. Others must survive storing, saving and loading unchanged.
TEST_F(RazPropsTest, ProfileNamesThatReadAsQualifiedAreRefusedOthersRoundTrip) {
    const std::size_t before = ws().getProfiles()["evv"].size();
    // "Sea (Atlas)" would be taken for Sea in Atlas. "Sea (more" becomes ambiguous once the
    // database is added: "Sea (more (Atlas)" has two places where the database could begin.
    for (const auto& [database, name] : std::vector<std::pair<QString, QString>>{
             {"<none>", "Sea (Atlas)"}, {"<none>", "Old (x)"}, {"Atlas", "Sea (more"}}) {
        SCOPED_TRACE(name.toStdString());
        messenger.errors.clear();
        auto d = open();
        choose(combo(*d, Dlg::DATABASE), database);
        typeProfile(*d, name);
        check(*d, Dlg::GRID)->click();
        d->OnApply();
        ASSERT_EQ(messenger.errors.size(), 1u);
        EXPECT_NE(messenger.errors[0].find(name.toStdString()), std::string::npos);
        // The refused change stays in the dialog as unsaved, so the user can correct the name and
        // apply again.
        EXPECT_TRUE(d->isModified());
        // Neither workspace has gained a profile: the name is checked before anything is stored.
        EXPECT_EQ(ws().getProfiles()["evv"].size(), before);
        EXPECT_EQ(atlasWs().getProfiles()["evv"].size(), 1u);
        EXPECT_TRUE(queue().empty());
    }
    EXPECT_FALSE(ws().isModified());
    EXPECT_FALSE(atlasWs().isModified());

    // Other odd names are stored, written and read back as they are.
    TempDir dir;
    // A closing bracket without an opening one does not read as a qualified name. The accents,
    // quotes, ampersand and angle brackets test that the file gives them back as written.
    const QString odd = QString::fromUtf8("Nuit d'été & <co> \"ß\")");
    messenger.errors.clear();
    auto d = open();
    typeProfile(*d, odd);
    check(*d, Dlg::DB_COLORS)->click();
    d->OnApply();
    EXPECT_TRUE(messenger.errors.empty());
    d->OnOK();
    ASSERT_EQ(d->result(), QDialog::Accepted);
    ws().setPath(dir.file("odd.zrw"));
    ASSERT_TRUE(ws().save());
    // Replaces the current workspace itself with what the file holds, so the dialog opened below
    // works from the loaded data. References into the old contents must not be used after this.
    ws() = KelWorkspace(dir.file("odd.zrw"));
    ASSERT_TRUE(ws().load(false));
    EXPECT_TRUE(profile(ws(), odd.toStdWString()).getProperty("dbcolor").toBool());
    auto back = open();
    // The name makes the full round: from the edit field into the view's entry and the file, and
    // back as the profile that the dialog finds and selects.
    EXPECT_EQ(combo(*back, Dlg::PROFILE)->currentText(), odd);
    EXPECT_TRUE(check(*back, Dlg::DB_COLORS)->isChecked());
}
