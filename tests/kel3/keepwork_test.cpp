// The running application keeps the user's work and does what its commands
// say: Save As of an unloaded database, a reload beside modified databases,
// a new event in the timeline of a new database, the page of a database in
// the HTML view and a failed open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>

#include "kel/html/htmlnav.h"
#include "kel/io/repository.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/ktree.h"
#include "kel/model/ovcache.h"
#include "kel/time/kgcal.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/commandids.h"
#include "kel3/editor/datingpage.h"
#include "kel3/editor/generalpage.h"
#include "kel3/editor/objecteditordlg.h"
#include "kel3/mainframe/mainframe.h"
#include "kel3/mainframe/treebar.h"
#include "kel3/timeline/childframe.h"
#include "kel3/timeline/kel3view.h"
#include "kel3/views/htmldisplay.h"
#include "kel3/views/viewframe.h"
#include "noxcore/noxpath.h"
#include "startedapp.h"

namespace {

using K = KelObjectKind;

class KeepWorkTest : public StartedAppTest {
protected:
    static KelApplication* model() { return KelApplication::instance(0); }
    static KelDatabaseGroup& group() { return model()->getDatabases(); }
    static void dispatch() { model()->getNotifier()->dispatch(nullptr); }

    // A database file with one dated event.
    std::string writeDatabase(const std::string& name) {
        KelDatabaseInstance db(name, 1);
        KelObject* event = db.createObject(KelUIdent(1, KelLIdent(1, K::EVENT)));
        event->setName(model()->getCurrentLanguage(), L"Coronation");
        event->setWhen(EventTime(KelTime(1429, 0, KelDateType::DATE_YEAR, KelTimeModifier::NONE,
                                         KelGregorianCalendar::getInstance())));
        db.setPath(dir.file(name + ".zrk"));
        EXPECT_TRUE(KelRepository::instance()->write(db, "ZRK"));
        return db.getPath();
    }
    // A database file with events dated a year apart from the first year.
    std::string writeEvents(const std::string& name, int count, int firstYear) {
        KelDatabaseInstance db(name, 1);
        for (int i = 1; i <= count; ++i) {
            KelObject* event =
                db.createObject(KelUIdent(1, KelLIdent(static_cast<std::uint32_t>(i), K::EVENT)));
            event->setName(model()->getCurrentLanguage(),
                           QString("%1 %2").arg(name.c_str()).arg(i).toStdWString());
            event->setWhen(
                EventTime(KelTime(firstYear + i, 0, KelDateType::DATE_YEAR, KelTimeModifier::NONE,
                                  KelGregorianCalendar::getInstance())));
        }
        db.setPath(dir.file(name + ".zrk"));
        EXPECT_TRUE(KelRepository::instance()->write(db, "ZRK"));
        return db.getPath();
    }
    // The databases of the rows the active timeline shows.
    std::set<std::uint32_t> shownDatabases() {
        std::set<std::uint32_t> shown;
        CChildFrame* frame = app->getActiveTimelineFrame();
        if (!frame) return shown;
        KelOVCache& cache = KelOVCacheRepository::instance()->create(frame->getViewKey());
        std::vector<int> items;
        cache.getVisibleItems(cache.getFirstRow(), cache.getVisibleRowCount(), items);
        for (int item : items)
            if (const KelObject* object = cache.getTree()->getItem(item).getData())
                shown.insert(object->getOid().getDbid());
        return shown;
    }
    bool enabled(int id) {
        app->commands().updateAll();
        QAction* action = app->commands().action(id);
        return action && action->isEnabled();
    }
    void selectNode(const KelSelection& key) {
        QTreeWidgetItem* item = app->getMainFrame()->getDatabaseTree().findNode(key);
        ASSERT_NE(item, nullptr);
        app->getMainFrame()->getTreeCtrl()->setCurrentItem(item);
    }
    // The timeline's rows in view hold the object.
    static bool inView(const KelOVCache& cache, const KelUIdent& id) {
        std::vector<int> items;
        cache.getVisibleItems(cache.getFirstRow(), cache.getVisibleRowCount(), items);
        for (int item : items)
            if (const KelObject* object = cache.getTree()->getItem(item).getData())
                if (object->getOid() == id) return true;
        return false;
    }
    // The event of a database that has the name, or an unset identity.
    static KelUIdent eventNamed(std::uint32_t dbid, const char* name) {
        for (const auto& [id, object] : group().getDatabase(dbid).getEvents())
            if (object && object->getDisplayName(model()->getCurrentLanguage()) ==
                              QString(name).toStdWString())
                return object->getOid();
        return KelUIdent();
    }
    // Answers the object editor that the next command opens: the name, and
    // on the Dating page a start year at a precision (an index of its list),
    // before the epoch or not, and a month and a day where they are given.
    static void answerEditor(const char* name, int year, bool beforeEpoch, int precision,
                             int month = -1, int day = -1) {
        QTimer::singleShot(0, [=] {
            auto* editor = dynamic_cast<KelObjectEditorDlg*>(QApplication::activeModalWidget());
            if (!editor) return;
            KelGeneralPage* general = editor->tabs()->generalPage();
            general->nameEdit()->setText(name);
            general->nameEdit()->setModified(true);
            KelDatingPage* dating = editor->tabs()->datingPage();
            if (!dating) return;
            auto combo = [dating](int id) { return static_cast<QComboBox*>(dating->control(id)); };
            combo(KelDatingPage::IDC_BEGIN_PRECISION)->setCurrentIndex(precision);
            static_cast<QLineEdit*>(dating->control(KelDatingPage::IDC_BEGIN_YEAR))
                ->setText(QString::number(year));
            auto* before =
                static_cast<QCheckBox*>(dating->control(KelDatingPage::IDC_BEGIN_BEFORE_EPOCH));
            if (before->isChecked() != beforeEpoch) before->click();
            if (month >= 0) combo(KelDatingPage::IDC_BEGIN_MONTH)->setCurrentIndex(month);
            if (day >= 0) combo(KelDatingPage::IDC_BEGIN_DAY)->setCurrentIndex(day);
            editor->findChild<QPushButton*>("1")->click();
        });
    }
    // The timeline frames shown in the MDI area.
    int shownTimelines() {
        int n = 0;
        for (QMdiSubWindow* w : app->getMainFrame()->getMdiArea()->subWindowList())
            if (app->getViewKey(w).type == "evv" && w->isVisible()) ++n;
        return n;
    }
};

}  // namespace

TEST_F(KeepWorkTest, SaveAsOfAnUnloadedDatabaseIsRefused) {
    const std::string path = writeDatabase("Kept");
    const auto before = std::filesystem::file_size(path);
    const std::uint32_t dbid = model()->openDatabase(path, nullptr, 0, true);
    ASSERT_NE(dbid, 0u);
    ASSERT_TRUE(group().getDatabase(dbid).isUnloaded());
    model()->setCurrentDatabase(dbid);
    dispatch();
    EXPECT_FALSE(enabled(KelCmd::FILE_SAVE_AS));

    // Reached all the same: nothing is written and the database keeps its file.
    const std::string other = dir.file("other.zrk");
    services.fileAnswers.push_back(QString::fromStdString(other));
    app->commands().execute(KelCmd::FILE_SAVE_AS);
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_EQ(group().getDatabase(dbid).getPath(), path);
    EXPECT_EQ(std::filesystem::file_size(path), before);
    ASSERT_EQ(messenger.warnings.size(), 1u);
    EXPECT_NE(messenger.warnings[0].find("is not loaded"), std::string::npos);

    // Once loaded, Save As is offered again.
    model()->reloadDatabase(dbid);
    dispatch();
    EXPECT_TRUE(enabled(KelCmd::FILE_SAVE_AS));
}

TEST_F(KeepWorkTest, ReloadingOneDatabaseKeepsTheOthersUnsavedEdits) {
    app->OpenDocumentFile(QString::fromStdString(writeDatabase("Edited")).toStdWString());
    const std::uint32_t edited = model()->getCurrentDbid();
    app->OpenDocumentFile(QString::fromStdString(writeDatabase("Reloaded")).toStdWString());
    const std::uint32_t reloaded = model()->getCurrentDbid();
    ASSERT_NE(edited, 0u);
    ASSERT_NE(reloaded, edited);
    dispatch();
    group().getDatabase(edited).setModified();
    group().getDatabase(reloaded).setModified();
    dispatch();
    messenger.answer = true;

    selectNode(KelSelection(KelUIdent(reloaded, KelLIdent(0, K::DB))));
    app->commands().execute(KelCmd::DB_RELOAD);  // Reload
    EXPECT_FALSE(group().getDatabase(reloaded).isModified());
    EXPECT_FALSE(group().getDatabase(reloaded).isUnloaded());
    EXPECT_TRUE(group().getDatabase(edited).isModified());
    EXPECT_TRUE(group().isModified(true));
    // Closing the window still asks about the edits.
    services.boxAnswers.push_back(KelShellServices::ANSWER_CANCEL);
    EXPECT_FALSE(app->trySaveModifiedDatabases());
    EXPECT_EQ(services.boxes.size(), 1u);

    // Unloading one keeps them too.
    selectNode(KelSelection(KelUIdent(reloaded, KelLIdent(0, K::DB))));
    app->commands().execute(KelCmd::DB_UNLOAD);
    EXPECT_TRUE(group().getDatabase(edited).isModified());
}

TEST_F(KeepWorkTest, ANewEventOfANewDatabaseShowsInTheTimeline) {
    app->commands().execute(KelCmd::FILE_NEW);
    const std::uint32_t dbid = model()->getCurrentDbid();
    ASSERT_NE(dbid, 0u);
    const KelViewKey key("evv", 0);
    ASSERT_NE(app->getFrame("evv", 0), nullptr);

    QTimer::singleShot(0, [] {
        auto* editor = dynamic_cast<KelObjectEditorDlg*>(QApplication::activeModalWidget());
        if (!editor) return;
        KelGeneralPage* general = editor->tabs()->generalPage();
        general->nameEdit()->setText("Harvest");
        general->nameEdit()->setModified(true);
        if (KelDatingPage* dating = editor->tabs()->datingPage())
            dating->setTime(
                EventTime(KelTime(1900, 0, KelDateType::DATE_YEAR, KelTimeModifier::NONE,
                                  KelGregorianCalendar::getInstance())));
        editor->findChild<QPushButton*>("1")->click();
    });
    app->commands().execute(KelCmd::EVENT_NEW);  // Event/New
    QApplication::processEvents();

    std::map<KelUIdent, KelObject*> events;
    group().collectObjects(events, K::EVENT);
    ASSERT_EQ(events.size(), 1u);
    const KelUIdent harvest = events.begin()->first;
    ASSERT_TRUE(KelOVCacheRepository::instance()->contains(key));
    const KelOVCache& cache = KelOVCacheRepository::instance()->get(key);
    EXPECT_EQ(cache.getRows().count(harvest), 1u);
    EXPECT_NE(cache.getTree(), nullptr);
    // The view has its settings: a time unit for its scale, and a first
    // date, without which neither the scale nor the bar is drawn.
    EXPECT_FALSE(cache.getViewEntry().getProperty("tu").isEmpty());
    KelTime first;
    EXPECT_TRUE(cache.getFirstDate(first).isDefined());
}

TEST_F(KeepWorkTest, ThePageOfADatabaseIsWrittenBeforeItIsShown) {
    const std::uint32_t dbid = model()->openDatabase(writeDatabase("Paged"));
    ASSERT_NE(dbid, 0u);
    dispatch();
    const KelUIdent book(dbid, KelLIdent(0, K::DB));
    const std::string page = getObjectPagePath(book);
    std::filesystem::remove(page);

    // Display Content of the database node's popup.
    model()->setSelection(KelSelection(book));
    dispatch();
    app->commands().execute(KelCmd::DB_DISPLAY_CONTENT);
    auto* html = dynamic_cast<KelHtmlClientFrm*>(app->getFrame("htv", 0));
    ASSERT_NE(html, nullptr);
    KelHtmlDisplay* display = html->getDisplay();
    EXPECT_TRUE(std::filesystem::exists(page));
    EXPECT_EQ(display->getLocation(), toFileUrl(page, '/'));
    EXPECT_NE(display->getBrowser()->toPlainText().indexOf("Coronation"), -1);

    // The "[Book]" link of an object's page leads to it too.
    display->navigateToObject(KelUIdent(dbid, KelLIdent(1, K::EVENT)));
    std::filesystem::remove(page);
    display->navigate(toFileUrl(page, '/'));
    EXPECT_TRUE(std::filesystem::exists(page));
    EXPECT_EQ(display->getLocation(), toFileUrl(page, '/'));
}

TEST_F(KeepWorkTest, AFailedOpenLeavesNoBlankTimeline) {
    const std::uint32_t kept = model()->openDatabase(writeDatabase("Kept"));
    ASSERT_NE(kept, 0u);
    dispatch();
    std::string truncated;
    {
        std::ifstream in(group().getDatabase(kept).getPath(), std::ios::binary);
        truncated.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    truncated.resize(truncated.size() / 2);
    struct Bad {
        const char* name;
        std::string bytes;
    };
    const Bad cases[] = {
        {"binary.ged", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18)},
        {"truncated.zrk", truncated},
    };
    for (const Bad& bad : cases) {
        const std::string path = dir.write(bad.name, bad.bytes);
        const int shown = shownTimelines();
        const std::size_t count = group().getDatabaseCount();
        const std::size_t errors = messenger.errors.size() + messenger.warnings.size();
        app->OpenDocumentFile(QString::fromStdString(path).toStdWString());
        QApplication::processEvents();
        EXPECT_EQ(shownTimelines(), shown) << bad.name;
        EXPECT_GT(messenger.errors.size() + messenger.warnings.size(), errors) << bad.name;
        // The database that was open stays as it was.
        EXPECT_TRUE(group().hasDatabase(kept)) << bad.name;
        EXPECT_LE(group().getDatabaseCount(), count + 1) << bad.name;
    }
}

// A database written by hand: events dated before the epoch, without parents.
const char* const kHandMade = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<database uname="Rome" version="1.3" xmlns="urn:zo-rak:database">
  <name lg="en" val="Rome"/>
  <group object-type-name="event">
    <object id="1"><name lg="en" val="Battle of Actium"/><dating><date-time format="ADYYYY/MM/DD">-0031/09/02</date-time></dating></object>
    <object id="2"><name lg="en" val="Ides of March"/><dating><date-time format="ADYYYY">-44</date-time></dating></object>
  </group>
</database>
)xml";

TEST_F(KeepWorkTest, ATimelineOpenedForADatabaseBesideAnotherShowsThatDatabasesRows) {
    const std::string first = writeEvents("First", 300, 1500);
    const std::string second = writeEvents("Second", 3, 1900);
    const std::string handMade = dir.write("rome.zrk", kHandMade);
    for (const std::string& path : {first, second, handMade}) {
        services.fileAnswers.push_back(QString::fromStdString(path));
        app->commands().execute(KelCmd::FILE_OPEN);
        QApplication::processEvents();
        const std::uint32_t opened = model()->getCurrentDbid();
        // Its rows come after those of the others: the view opens on them.
        EXPECT_EQ(shownDatabases().count(opened), 1u) << path;
    }
    ASSERT_EQ(group().getDatabaseCount(), 3u);
    EXPECT_EQ(shownTimelines(), 3);
    // Every event without a parent is a row.
    const KelOVCache& cache =
        KelOVCacheRepository::instance()->get(app->getActiveTimelineFrame()->getViewKey());
    const std::uint32_t rome = model()->getCurrentDbid();
    for (std::uint32_t id : {1u, 2u})
        EXPECT_EQ(cache.getRows().count(KelUIdent(rome, KelLIdent(id, K::EVENT))), 1u) << id;
}

// Events made by hand in a new database beside another: the events folder's
// Create command, a name and a date (before the epoch too) typed on the
// Dating page, OK; then saved and opened again.
TEST_F(KeepWorkTest, AnEventCreatedInANewDatabaseIsARowOfItsTimeline) {
    struct Case {
        const char* name;
        int year;
        bool beforeEpoch;
        int month;  // index in the month list
        int day;    // index in the day list
    };
    const Case cases[] = {
        {"Battle of Actium", 31, true, 8, 1},
        {"Ides of March", 44, true, 2, 14},
        {"Harvest", 1900, false, 5, 0},
    };
    services.fileAnswers.push_back(QString::fromStdString(writeEvents("Other", 3, 1900)));
    app->commands().execute(KelCmd::FILE_OPEN);
    QApplication::processEvents();
    app->commands().execute(KelCmd::FILE_NEW);
    QApplication::processEvents();
    const std::uint32_t dbid = model()->getCurrentDbid();
    ASSERT_NE(dbid, 0u);
    ASSERT_NE(app->getActiveTimelineFrame(), nullptr);
    const KelViewKey key = app->getActiveTimelineFrame()->getViewKey();
    for (const Case& c : cases) {
        selectNode(KelSelection(KelUIdent(dbid, KelLIdent(0, K::EVFOLDER))));
        answerEditor(c.name, c.year, c.beforeEpoch, 4, c.month, c.day);
        // Create Event... of the events folder
        app->commands().execute(KelCmd::EVFOLDER_CREATE_EVENT);
        QApplication::processEvents();
        const KelUIdent made = eventNamed(dbid, c.name);
        ASSERT_TRUE(made.isSet()) << c.name;
        ASSERT_TRUE(group().getObject(made)->getWhen().isDefined()) << c.name;
        EXPECT_EQ(group().getObject(made)->getWhen().at(0).getYear() < 0, c.beforeEpoch) << c.name;
        ASSERT_TRUE(KelOVCacheRepository::instance()->contains(key));
        const KelOVCache& cache = KelOVCacheRepository::instance()->get(key);
        EXPECT_EQ(cache.getRows().count(made), 1u) << c.name;
        ASSERT_NE(cache.getTree(), nullptr);
        EXPECT_NE(cache.getTree()->findItemId(made), 0) << c.name;
        // And the pane shows it.
        EXPECT_TRUE(inView(cache, made)) << c.name;
    }
    // Saved and opened again, the events are rows still.
    const std::string saved = dir.file("made.zrk");
    services.fileAnswers.push_back(QString::fromStdString(saved));
    app->commands().execute(KelCmd::FILE_SAVE);
    ASSERT_TRUE(std::filesystem::exists(saved));
    app->commands().execute(KelCmd::FILE_CLOSE);
    QApplication::processEvents();
    services.fileAnswers.push_back(QString::fromStdString(saved));
    app->commands().execute(KelCmd::FILE_OPEN);
    QApplication::processEvents();
    const std::uint32_t reopened = model()->getCurrentDbid();
    ASSERT_TRUE(group().hasDatabase(reopened));
    ASSERT_NE(app->getActiveTimelineFrame(), nullptr);
    const KelOVCache& cache =
        KelOVCacheRepository::instance()->get(app->getActiveTimelineFrame()->getViewKey());
    std::size_t rows = 0;
    for (const auto& [id, event] : group().getDatabase(reopened).getEvents())
        if (event) {
            rows += cache.getRows().count(event->getOid());
            EXPECT_EQ(cache.getRows().count(event->getOid()), 1u)
                << QString::fromStdWString(event->getDisplayName(model()->getCurrentLanguage()))
                       .toStdString();
        }
    EXPECT_EQ(rows, std::size(cases));
}

// A database made with File/New beside one of many rows shares its
// timeline, whose rows come first: an event made in it by any of the
// user's ways, the new database current or not, is a row that the timeline
// then shows, not row 301 below the rows in view; a child event made under
// one of them is shown below its parent's row.
TEST_F(KeepWorkTest, AnEventMadeBesideADatabaseOfManyRowsIsShown) {
    services.fileAnswers.push_back(QString::fromStdString(writeEvents("Many", 300, 1500)));
    app->commands().execute(KelCmd::FILE_OPEN);
    QApplication::processEvents();
    const std::uint32_t many = model()->getCurrentDbid();
    app->commands().execute(KelCmd::FILE_NEW);
    QApplication::processEvents();
    const std::uint32_t made = model()->getCurrentDbid();
    ASSERT_NE(made, many);
    CChildFrame* timeline = app->getActiveTimelineFrame();
    ASSERT_NE(timeline, nullptr);
    const KelViewKey key = timeline->getViewKey();

    enum Way { EVENT_NEW, FOLDER_CREATE, TREE_POPUP, CHILD_OF_FIRST };
    struct Case {
        const char* name;
        Way way;
        bool madeCurrent;  // else the database of many rows is current
    };
    const Case cases[] = {
        {"Battle of Actium", EVENT_NEW, true},        {"Ides of March", FOLDER_CREATE, true},
        {"Founding of Rome", TREE_POPUP, false},      {"Fall of Carthage", FOLDER_CREATE, false},
        {"Death of Cleopatra", CHILD_OF_FIRST, true},
    };
    KelUIdent first;
    KelTreeBar* bar = app->getMainFrame()->getTreeBar();
    int year = -31;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model()->setCurrentDatabase(c.madeCurrent ? made : many);
        dispatch();
        // The rows in view are those of the other database again.
        timeline->getGraphicPane()->verticalScrollBar()->setSliderPosition(0);
        ASSERT_EQ(KelOVCacheRepository::instance()->get(key).getFirstRow(), 0);
        selectNode(KelSelection(KelUIdent(made, KelLIdent(0, K::EVFOLDER))));
        const int when = year--;
        answerEditor(c.name, -when, true, 2);
        switch (c.way) {
            case EVENT_NEW:
                app->commands().execute(KelCmd::EVENT_NEW);
                break;
            case FOLDER_CREATE:
                app->commands().execute(KelCmd::EVFOLDER_CREATE_EVENT);
                break;
            case CHILD_OF_FIRST:
                model()->setSelection(KelSelection(first));
                dispatch();
                timeline->getGraphicPane()->verticalScrollBar()->setSliderPosition(0);
                app->commands().execute(KelCmd::EVENT_CREATE_CHILD);
                break;
            case TREE_POPUP: {
                bar->menuRunner = [](QMenu& menu, const QPoint&) {
                    return menu.findChild<QAction*>(QString::number(KelCmd::EVFOLDER_CREATE_EVENT));
                };
                const KelSelection folder(KelUIdent(made, KelLIdent(0, K::EVFOLDER)));
                bar->showContextMenu(folder, QPoint(), bar, true);
                break;
            }
        }
        QApplication::processEvents();
        const KelUIdent event = eventNamed(made, c.name);
        ASSERT_TRUE(event.isSet());
        ASSERT_EQ(group().getObject(event)->getWhen().at(0).getYear(), when);
        EXPECT_EQ(app->getActiveTimelineFrame(), timeline);
        const KelOVCache& cache = KelOVCacheRepository::instance()->get(key);
        if (c.way == CHILD_OF_FIRST)
            EXPECT_EQ(group().getObject(event)->getPoid(), first);
        else
            EXPECT_EQ(cache.getRows().count(event), 1u);
        if (!first.isSet()) first = event;
        EXPECT_TRUE(inView(cache, event))
            << "first row " << cache.getFirstRow() << " of " << cache.getTreeRowCount();
        // The pane's scroll bar is where the rows are.
        EXPECT_EQ(timeline->getGraphicPane()->verticalScrollBar()->value(), cache.getFirstRow());
    }
}
