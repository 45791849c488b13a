// The workspace: view entries and their defaults, profiles, filters shared
// between copies, merging and removing filters, activation, and the display
// context.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/ovcache.h"
#include "kel/model/workspace.h"
#include "kel/time/tslevel.h"
#include "modelfix.h"

namespace {

// Checks workspaces by setting up small states and reading back entries, handles and flags. Tests
// of plain storage use a local KelWorkspace; those that involve view caches, activation or the
// display context use current(), the workspace held by the KelGuiContext singleton. That context,
// the cache repository and the application are shared objects, so several tests put back what they
// change. Activation is observed through RecordingCallback, which logs each request and creates
// databases under ids that differ from the stored ones. The helper here builds a filter with one
// criterion, an exact match on the event name.
KelOFilterHandle filterNamed(const std::wstring& name) {
    auto filter = std::make_shared<KelOFilter>(true, true);
    KelPattern p;
    p.setText(name);
    filter->addCriterion(
        KelBasicFilter::create("strict", "event.name", KelOperation::byName("equals"), p));
    return filter;
}

class WorkspaceTest : public ModelTest {
protected:
    // Returns a reference, so assigning a new KelWorkspace to it replaces the content of the
    // shared workspace in place.
    static KelWorkspace& current() { return KelGuiContext::instance()->getWorkspace(); }
};

TEST_F(WorkspaceTest, NewWorkspaceIsEmpty) {
    KelWorkspace ws;
    EXPECT_TRUE(ws.getViews().empty());
    EXPECT_TRUE(ws.getProfilesConst().empty());
    EXPECT_TRUE(ws.getFilters().empty());
    EXPECT_EQ(ws.getActiveDatabaseId(), 0);
    EXPECT_EQ(ws.getPath(), "");
    EXPECT_FALSE(ws.isModified());
    EXPECT_TRUE(ws.isValid());
    EXPECT_EQ(KelWorkspace("w.zrw").getPath(), "w.zrw");
}

TEST_F(WorkspaceTest, AddViewDefaultsAndCache) {
    const std::uint32_t dbid = group().createDatabase("A");
    addEvent(dbid, 1);
    addEvent(dbid, 2);
    KelWorkspace& ws = current();
    // The entry exists with its own values before addView runs. The default for rh replaces 33 by
    // 20, while filter, which has no default, keeps its value.
    KelWorkspaceView& old = ws.getViews()["evv"][3];
    old.setProperty("rh", QyValue(33));
    old.setProperty("filter", QyValue("mine"));
    KelWorkspaceView& view = ws.addView("evv", 3);
    // Comparing addresses shows that addView returns the stored entry and not a copy, so
    // properties set through the result reach the workspace.
    EXPECT_EQ(&view, &ws.getViews()["evv"][3]);
    EXPECT_EQ(view.getName(), "evv");
    EXPECT_EQ(view.getType(), "evv");
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"sort-criteria", "none"},
        {"tu", "11"},
        {"sf", "16"},
        {"style", "1"},
        {"grid", "true"},
        {"cent", "true"},
        {"label", "true"},
        {"period", "true"},
        {"cperiod", "true"},
        {"calendar", "gregorian"},
        {"font-lb", "----roman.arial+14+6"},
        {"font-lbe", "*---roman.arial+14+6"},
        {"font-tl", "----roman.elite+8+4"},
        {"font-bg", "----roman.papyrus+14+8"},
        {"rh", "20"},
    };
    for (const auto& [name, value] : expected) {
        // get() fills a separate value, through which the flags can be checked along with the
        // text.
        KelPropertyValue stored;
        ASSERT_TRUE(view.getProperties().get(name, stored)) << name;
        EXPECT_EQ(stored.getConstValue().getText(), value) << name;
        EXPECT_FALSE(stored.isReadOnly());
        EXPECT_TRUE(stored.isPersistent());
        EXPECT_FALSE(stored.isInternal());
    }
    // The filter, and the first date and its format that the new cache writes.
    EXPECT_EQ(view.getProperties().getMap().size(), expected.size() + 3);
    EXPECT_EQ(view.getProperty("filter").getText(), "mine");
    // Writing the defaults does not count as a change made to the workspace.
    EXPECT_FALSE(ws.isModified());

    // Required before the get() below, which needs an existing cache.
    ASSERT_TRUE(KelOVCacheRepository::instance()->contains(KelViewKey("evv", 3)));
    const KelOVCache& cache = KelOVCacheRepository::instance()->get(KelViewKey("evv", 3));
    // A filter name that the workspace does not hold filters nothing out.
    EXPECT_EQ(cache.getObjects().size(), 2u);
    // Now the name stored in the view does belong to a filter. After addView runs again, neither
    // of the two events passes, so the count falls from 2 to 0. The cache is fetched anew instead
    // of through the earlier reference, which the second call may have made stale.
    ws.setFilter("mine", filterNamed(L"nobody"));
    ws.addView("evv", 3);
    EXPECT_EQ(KelOVCacheRepository::instance()->get(KelViewKey("evv", 3)).getObjects().size(), 0u);

    // Other types get no defaults and no cache.
    KelWorkspaceView& html = ws.addView("htv", 0);
    EXPECT_EQ(html.getType(), "htv");
    EXPECT_TRUE(html.getProperties().getMap().empty());
    EXPECT_FALSE(KelOVCacheRepository::instance()->contains(KelViewKey("htv", 0)));

    // The subscript alone creates a bare entry without type or defaults. addView must complete
    // such an entry as well; with no filter named, both events are in its cache.
    ws.getViews()["evv"][4];
    ws.addView("evv", 4);
    EXPECT_EQ(KelOVCacheRepository::instance()->get(KelViewKey("evv", 4)).getObjects().size(), 2u);
}

TEST_F(WorkspaceTest, ProfilesAndModifiedFlag) {
    KelWorkspace ws;
    KelWorkspaceView& p = ws.addProfile("evv", L"Sombre");
    EXPECT_TRUE(ws.isModified());
    EXPECT_EQ(p.getName(), "Sombre");
    EXPECT_EQ(p.getType(), "evv");
    p.setProperty("cent", QyValue(false));
    // The flag is reset before each group of calls, so the next check sees only what those calls
    // do.
    ws.setModified(false);
    // A profile asked for under gev still reports the type evv, so the type passed in cannot be
    // read back from the entry.
    KelWorkspaceView& again = ws.addProfile("gev", L"Sombre");
    EXPECT_EQ(again.getType(), "evv");
    // Adding a profile that exists returns it with its properties: cent is still false from the
    // change above.
    EXPECT_TRUE(ws.addProfile("evv", L"Sombre").getProperty("cent").getText() == "false");
    ws.setModified(false);
    // Removing marks the workspace as modified even when there was nothing to remove.
    ws.removeProfile("evv", L"absent");
    EXPECT_TRUE(ws.isModified());
    ws.removeProfile("evv", L"Sombre");
    EXPECT_EQ(ws.getProfiles()["evv"].count(L"Sombre"), 0u);

    ws.setModified(false);
    ws.setDatabase(2, "a.zrk", true);
    EXPECT_TRUE(ws.isModified());
    ws.setModified(false);
    // Neither clearing the databases nor choosing the active one sets the modified flag, unlike
    // setDatabase.
    ws.clearDatabases();
    ws.setActiveDatabaseId(2);
    EXPECT_FALSE(ws.isModified());
    EXPECT_TRUE(ws.getDatabases().empty());
    // clearDatabases empties the list of databases but leaves the unloaded marks, so the entry for
    // 2 is still there.
    EXPECT_TRUE(ws.getUnloaded().at(2));
}

TEST_F(WorkspaceTest, FiltersAreSharedAndMerged) {
    KelWorkspace ws;
    // A missing filter gives an empty handle. The lookup must not create an entry, which the check
    // for an empty map after it confirms.
    EXPECT_FALSE(ws.getFilter("absent"));
    EXPECT_FALSE(ws.hasFilter("absent"));
    EXPECT_TRUE(ws.getFilters().empty());
    ws.setFilter("a", filterNamed(L"A"));
    ws.setFilter("b", filterNamed(L"B"));
    EXPECT_TRUE(ws.isModified());

    KelWorkspace copy;
    // Assignment copies the handles and not the filters behind them. A change through copy is
    // therefore seen in ws, and the two handles point to the same object.
    copy = ws;
    copy.getFilter("a")->setMatchAll(false);
    EXPECT_FALSE(ws.getFilter("a")->isMatchAll());
    EXPECT_EQ(copy.getFilter("a").get(), ws.getFilter("a").get());

    KelWorkspace defaults;
    defaults.setFilter("b", filterNamed(L"other B"));
    defaults.setFilter("c", filterNamed(L"C"));
    ws.setModified(false);
    // On equal names the incoming filter wins: b becomes the one from defaults, c is added and a
    // stays, which makes three. Merging leaves the modified flag alone.
    ws.mergeFilters(defaults);
    EXPECT_FALSE(ws.isModified());
    EXPECT_EQ(ws.getFilters().size(), 3u);
    EXPECT_EQ(ws.getFilter("b").get(), defaults.getFilter("b").get());
    EXPECT_TRUE(ws.hasFilter("a"));

    // The filter lives as long as a handle holds it.
    KelOFilterHandle held = ws.getFilter("a");
    // Both workspaces that shared the filter let go of it, so from here on held is what keeps it
    // alive.
    ws.clear();
    copy.clear();
    EXPECT_EQ(held->getCriteria().size(), 1u);
}

TEST_F(WorkspaceTest, RemoveFilterClearsViewsThatUseIt) {
    KelWorkspace& ws = current();
    ws.setFilter("wars", filterNamed(L"War"));
    ws.setFilter("kept", filterNamed(L"Peace"));
    // The property is set after addView has made the cache, yet the cache is expected to report
    // the filter name below.
    ws.addView("evv", 0).setProperty("filter", QyValue("wars"));
    ws.addView("evv", 1).setProperty("filter", QyValue("kept"));
    ws.getViews()["evv"][2].setProperty("filter", QyValue("wars"));  // no cache
    ws.setModified(false);
    // The name has to disappear from the caches and from the stored entries, including entry 2,
    // which never had a cache. Views that name another filter keep it.
    ws.removeFilter("wars");
    EXPECT_TRUE(ws.isModified());
    EXPECT_FALSE(ws.hasFilter("wars"));
    EXPECT_EQ(KelOVCacheRepository::instance()->get(KelViewKey("evv", 0)).getFilterName(), "");
    EXPECT_EQ(KelOVCacheRepository::instance()->get(KelViewKey("evv", 1)).getFilterName(), "kept");
    EXPECT_EQ(ws.getViews()["evv"][2].getProperty("filter").getText(), "");
}

// Records what activation asks; "opening" a path makes a database of that
// name, numbered afresh as the application does, except for paths that
// contain "bad".
class RecordingCallback : public AbstractKelApplicationCallback {
public:
    // Holds the group by reference, so the group must outlive the callback.
    explicit RecordingCallback(KelDatabaseGroup& group) : group(group) {}
    void resetApplication() override {
        calls.push_back("reset");
        // Empties the group before databases are opened, so ids start again from 1 at each
        // activation that begins with a reset.
        group.clear();
    }
    int openDatabase(const std::string& path, std::uint32_t dbid, int* result, bool unloaded,
                     bool newView) override {
        calls.push_back("open " + path + (unloaded ? " unloaded" : "") + (newView ? " new" : ""));
        // A failed opening returns the id of the last database that did open, or 0 if there was
        // none. The return value alone therefore does not tell success from failure: after a.zrk
        // opened as 2, a bad path returns 2 as well.
        if (path.find("bad") != std::string::npos) return current;
        // The scratch database uses up an id, so stored and real ids differ. The first path gets 2
        // because scratch took 1; after scratch is removed, the next scratch takes 3 and the
        // second path gets 4.
        const std::uint32_t scratch = group.createDatabase("scratch");
        const std::uint32_t id = group.createDatabase(path);
        group.removeDatabase(scratch, false);
        // Marks the database as changed, so that a test can see whether activation resets the
        // flag.
        group.getDatabase(id).setModified();
        current = static_cast<int>(id);
        return current;
    }
    void activateDatabase(int dbid) override {
        calls.push_back("activate " + std::to_string(dbid));
    }
    void setViewOption(const std::string& name, const QyValue&) override {
        calls.push_back("option " + name);
    }
    void updateViewCache(KelOVCache& cache) override {
        calls.push_back("cache " + cache.getViewKey().type +
                        std::to_string(cache.getViewKey().number));
        // A size that the test can find again in the repository, which shows that the callback
        // received the stored cache and not a copy.
        cache.setWindowSize(300, 200);
    }

    KelDatabaseGroup& group;
    std::vector<std::string> calls;
    int current = 0;
};

TEST_F(WorkspaceTest, ActivateOpensDatabasesAndViews) {
    KelWorkspace& ws = current();
    ws.setDatabase(3, "a.zrk", false);
    ws.setDatabase(5, "b.zrk", true);
    ws.setActiveDatabaseId(5);
    // The entries are made in reverse, while the caches are expected in order of their numbers.
    ws.getViews()["evv"][1].setType("evv");
    ws.getViews()["evv"][0].setType("evv");
    ws.getViews()["main"][0].setProperty("app.trace-level", QyValue("SILENT"));
    RecordingCallback callback(group());
    ws.activate(callback);
    // The strings also fix the arguments: only b.zrk is opened unloaded, and neither opening asks
    // for a new view. Stored id 5 was opened as 4, so 4 is what gets activated.
    const std::vector<std::string> expected = {"reset",      "open a.zrk", "open b.zrk unloaded",
                                               "activate 4", "cache evv0", "cache evv1"};
    EXPECT_EQ(callback.calls, expected);
    // The workspace must take over the new id, as the stored 5 no longer names a database.
    EXPECT_EQ(ws.getActiveDatabaseId(), 4);
    EXPECT_FALSE(group().isModified(true));
    EXPECT_EQ(KelOVCacheRepository::instance()->get(KelViewKey("evv", 1)).getWindowWidth(), 300);
}

TEST_F(WorkspaceTest, ActiveDatabaseIsOneThatOpened) {
    // storedActive uses the numbering of the workspace, expected that of the group. In the second
    // case the bad path uses no id, so b.zrk opens as 2; in the third the active path fails and
    // the choice falls back to a.zrk, also 2.
    struct Case {
        std::vector<std::string> paths;
        int storedActive;
        int expected;
    };
    // Paths get ids 1, 2, ... in the workspace; opened databases get 2, 4, ...
    const std::vector<Case> cases = {
        {{"a.zrk", "b.zrk"}, 9, 2},       // stored id not listed: the first opened
        {{"bad.zrk", "b.zrk"}, 1, 2},     // the stored one failed: the first opened
        {{"a.zrk", "bad.zrk"}, 2, 2},     // the stored one failed after another opened
        {{"bad.zrk", "bad2.zrk"}, 1, 0},  // nothing opened: none
        {{}, 1, 0},
    };
    for (const Case& c : cases) {
        KelWorkspace& ws = current();
        // Drops the databases and views of the case before, as all cases share the workspace of
        // the context.
        ws = KelWorkspace();
        for (std::size_t i = 0; i < c.paths.size(); ++i)
            ws.setDatabase(static_cast<int>(i + 1), c.paths[i], false);
        ws.setActiveDatabaseId(c.storedActive);
        ws.getViews()["main"][0].setProperty("app.trace-level", QyValue("SILENT"));
        RecordingCallback callback(group());
        ws.activate(callback);
        EXPECT_EQ(ws.getActiveDatabaseId(), c.expected) << c.paths.size() << " " << c.storedActive;
        // Activation is the last call here because the workspace has no evv view, whose cache
        // would be updated after it. The call is made even with id 0, when nothing opened.
        EXPECT_EQ(callback.calls.back(), "activate " + std::to_string(c.expected));
        if (c.expected != 0) {
            EXPECT_TRUE(group().hasDatabase(static_cast<std::uint32_t>(c.expected)));
        }
    }
}

TEST_F(WorkspaceTest, ViewEntryProperties) {
    KelWorkspaceView view;
    EXPECT_TRUE(view.getProperty("x").isEmpty());
    EXPECT_EQ(view.getProperty("x", QyValue("d")).getText(), "d");
    // Reading a missing property, with or without a default, must not store it.
    EXPECT_TRUE(view.getProperties().getMap().empty());
    view.getProperties().add("ro", KelPropertyValue(QyValue("1"), true, false, true));
    // setProperty replaces the stored value together with its flags, so the property is writable
    // and persistent afterwards.
    view.setProperty("ro", QyValue("2"));
    KelPropertyValue stored;
    ASSERT_TRUE(view.getProperties().get("ro", stored));
    EXPECT_FALSE(stored.isReadOnly());
    EXPECT_TRUE(stored.isPersistent());

    // An identity is stored as three properties whose names are formed from the prefix: p-id,
    // p-dbid and p-kind.
    view.setIdentityProperty("p", KelUIdent(3, KelLIdent(17, KelObjectKind::PERSON)));
    EXPECT_EQ(view.getProperty("p-id").getText(), "17");
    EXPECT_EQ(view.getProperty("p-dbid").getText(), "3");
    EXPECT_EQ(view.getProperty("p-kind").getText(), "person");
    EXPECT_EQ(view.getIdentityProperty("p"), KelUIdent(3, KelLIdent(17, KelObjectKind::PERSON)));
    // A relation has no word for its kind in this format, so the kind is stored empty and comes
    // back as 0. Such an identity does not survive the round trip.
    view.setIdentityProperty("r", KelUIdent(3, KelLIdent(2, KelObjectKind::RELATION)));
    EXPECT_EQ(view.getProperty("r-kind").getText(), "");
    EXPECT_EQ(view.getIdentityProperty("r").getKind(), 0);

    view.addSkin("<none>", GColor(1, 2, 3));
    view.addSkin("f", GColor(1, 2, 3));
    EXPECT_TRUE(view.hasSkin("f"));
    EXPECT_EQ(view.getObjectSkinsConst().getSkins().size(), 1u);
    EXPECT_NE(streamText(view).find(" WPVIEW ---"), std::string::npos);
    EXPECT_NE(streamText(view).find("name=,vtype=,hidden=0"), std::string::npos);
}

TEST_F(WorkspaceTest, DisplayContext) {
    KelGuiContext* context = KelGuiContext::instance();
    EXPECT_FALSE(context->getFlag("GIS BOUNDS"));
    EXPECT_TRUE(context->getFlag("CENTURIES"));
    EXPECT_FALSE(context->getFlag("never set"));
    // Asking for an unknown flag answers false without adding it to the map.
    EXPECT_EQ(context->getFlags().count("never set"), 0u);

    const GTimeScaleLevel* before = context->getLevel();
    const int sf = context->getScaleFactor();
    // Setting the factor it already has must not make the context pick another level.
    context->setScaleFactor(sf);
    EXPECT_EQ(context->getLevel(), before);
    EXPECT_EQ(context->getScaleFactor(), sf);

    // Both units are shown with the year level instead of a level of their own.
    for (KelTimeUnit unit : {KelTimeUnit::MILLENNIUM, KelTimeUnit::FIFTY}) {
        context->setTimeUnit(unit, false);
        EXPECT_EQ(context->getLevel(), GTimeScaleLevel::yearLevel());
    }
    context->setTimeUnit(KelTimeUnit::DECADE, false);
    EXPECT_EQ(context->getSubDivisionUnit(), KelTimeUnit::DECADE);
    // The context is shared, so the unit goes back to months before anything else uses it.
    context->setTimeUnit(KelTimeUnit::MONTH, false);

    context->prepareWorkspaceViews();
    const auto& views = current().getViews();
    EXPECT_EQ(views.size(), 4u);
    // The map is const here, so at() is used: it throws on a missing entry, where a subscript
    // would create one.
    EXPECT_EQ(views.at("giv").at(0).getProperty("grid").getText(), "true");
    EXPECT_EQ(views.at("giv").at(0).getProperty("bounds").getText(), "false");
    for (const char* type : {"htv", "gev", "main"}) {
        EXPECT_EQ(views.at(type).at(0).getType(), type);
        EXPECT_EQ(views.at(type).at(0).getName(), type);
    }
}

TEST_F(WorkspaceTest, DisplayContextSelectionIsTheApplicationsSelection) {
    KelGuiContext* context = KelGuiContext::instance();
    KelApplication* application = KelApplication::instance();
    // The application is a singleton, so the selection is emptied first and again at the end.
    application->setSelection(KelSelection());
    EXPECT_FALSE(context->hasSelection());
    // Equal addresses mean that the context keeps no selection of its own, which could fall behind
    // that of the application.
    EXPECT_EQ(&context->getSelectedObject(), &application->getSelectedObject());

    const KelUIdent louis(1, KelLIdent(17, KelObjectKind::PERSON));
    application->setSelection(
        KelSelection(louis, KelUIdent(1, KelLIdent(2, KelObjectKind::EVENT))));
    EXPECT_TRUE(context->hasSelection());
    EXPECT_EQ(context->getSelectedObject(), louis);
    application->setSelection(KelSelection());
    EXPECT_FALSE(context->hasSelection());
}

}  // namespace

// The context outlives the application model, which deletes the levels with
// itself; a later model must not meet the old levels through the context.
TEST_F(WorkspaceTest, DisplayContextLevelOutlivesTheModel) {
    KelGuiContext* context = KelGuiContext::instance();
    // Called for its effect alone: a model must exist, so that there are levels to set and then to
    // destroy.
    KelApplication::instance();
    context->setTimeUnit(KelTimeUnit::DECADE, false);
    KelApplication::destroyAll();
    // With its level gone the context must fall back to months instead of reading the deleted
    // decade level.
    EXPECT_EQ(context->getSubDivisionUnit(), KelTimeUnit::MONTH);
    KelApplication::instance();
    EXPECT_EQ(context->getLevel(), GTimeScaleLevel::monthLevel());
    const int sf = context->getScaleFactor();
    // A changed factor makes the context choose a level again, this time among those of the new
    // model. The old factor is put back afterwards.
    context->setScaleFactor(sf + 1);
    EXPECT_NE(context->getLevel(), nullptr);
    context->setScaleFactor(sf);
}
