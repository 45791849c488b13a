// Window commands of a started application, offscreen, driven through their
// command ids: Goto Date, image saving, durations, the restored views, File
// New and Open, renaming, names in every language.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "kel/html/htmlnav.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbgroup.h"
#include "kel/model/kapp.h"
#include "kel/model/kind.h"
#include "kel/model/knotify.h"
#include "kel/model/kobject.h"
#include "kel/model/ovcache.h"
#include "kel/time/eventtime.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/commandregistry.h"
#include "kel3/dialogs/databasepropertiesdlg.h"
#include "kel3/mainframe/databasetree.h"
#include "kel3/mainframe/mainframe.h"
#include "kel3/timeline/childframe.h"
#include "kel3/timeline/kel3view.h"
#include "startedapp.h"

namespace {

// Feeds a two-person GEDCOM text to a running application, fires commands by id and then reads the
// results back from the model, the view cache, the tree, painted pixels and written pages. The
// fixture's helpers open the text as a database, find objects and timeline frames, and activate a
// frame. Commands carry no arguments, so each test sets up the selection, active window or file
// answer before triggering. Model changes reach the windows through the notifier and the event
// loop, which is why dispatch or processEvents comes before many checks.
const char* const kFamily =
    "0 HEAD\n1 SOUR ZORAK\n1 CHAR UTF-8\n"
    "0 @I1@ INDI\n1 NAME Jean /Dupont/\n1 SEX M\n1 BIRT\n2 DATE 12 MAR 1850\n"
    "0 @I2@ INDI\n1 NAME Marie /Martin/\n1 SEX F\n"
    "0 TRLR\n";

}  // namespace

// Builds on StartedAppTest, whose app, dir and services members the helpers and tests use; the
// model is reached separately, as application instance 0.
class WinCmdsTest : public StartedAppTest {
protected:
    static KelApplication* model() { return KelApplication::instance(0); }
    CMainFrame* main() const { return app->getMainFrame(); }
    // Returns void because ASSERT_NE needs it. An unknown id fails the test but leaves just this
    // helper, so the caller's next lines still run.
    void trigger(int id) {
        QAction* action = app->commands().action(id);
        ASSERT_NE(action, nullptr) << id;
        action->trigger();
    }
    // Writes the GEDCOM text under the given name, opens it and dispatches pending notifications,
    // so callers find the listeners already told. Callers treat a returned id of 0 as a failed
    // open.
    std::uint32_t openFamily(const std::string& name = "family.ged") {
        const std::string path = dir.write(name, kFamily);
        const int dbid = app->openDatabase(path, 0, nullptr, false, true);
        model()->getNotifier()->dispatch(nullptr);
        return static_cast<std::uint32_t>(dbid);
    }
    // Takes the entry with the lowest identifier, since the map is sorted by key, or null if there
    // is no object of that kind. The map holds plain pointers, so the result outlives it.
    static KelObject* firstObject(std::int32_t kind) {
        std::map<KelUIdent, KelObject*> objects;
        model()->getDatabases().collectObjects(objects, kind);
        return objects.empty() ? nullptr : objects.begin()->second;
    }
    // Keeps the sub-windows that really are timeline frames; the cast drops other kinds. The list
    // comes in Qt's default creation order, so indexes don't shift when another frame is
    // activated.
    std::vector<CChildFrame*> timelines() const {
        std::vector<CChildFrame*> out;
        for (QMdiSubWindow* w : main()->getMdiArea()->subWindowList())
            if (auto* frame = dynamic_cast<CChildFrame*>(w)) out.push_back(frame);
        return out;
    }
    // Reads the date from the cache entry under the frame's view key, so a test sees where the
    // timeline starts without examining its pixels.
    static int firstYear(const CChildFrame* frame) {
        KelTime first;
        KelOVCacheRepository::instance()->get(frame->getViewKey()).getFirstDate(first);
        return first.getComponent(KelTimeUnit::YEAR);
    }
    // Activates the main window before the sub-window, then runs the event loop so that the
    // activation is handled before the caller asks which timeline is active.
    void activate(CChildFrame* frame) {
        QApplication::setActiveWindow(main());
        main()->getMdiArea()->setActiveSubWindow(frame);
        QApplication::processEvents();
    }
};

TEST_F(WinCmdsTest, GotoDateMovesTheActiveTimelineToTheSelectedObject) {
    ASSERT_NE(openFamily(), 0u);
    app->OnNewTimelineView();
    QApplication::processEvents();
    const std::vector<CChildFrame*> frames = timelines();
    // Exactly two frames are required, because the loop below finds the other one as 1 - active.
    ASSERT_EQ(frames.size(), 2u);
    KelObject* person = firstObject(KelObjectKind::PERSON);
    ASSERT_NE(person, nullptr);
    // The interval's start is what the test expects to reach: 1850 here, not 1920, and 1600 for
    // the event below.
    person->setWhen(EventTime("[1850;1920]"));
    KelObject* event = model()
                           ->getDatabases()
                           .getDatabase(person->getOid().getDbid())
                           .createObject(KelUIdent(person->getOid().getDbid(),
                                                   KelLIdent(0, KelObjectKind::EVENT)));
    event->setWhen(EventTime("[1600;1610]"));

    struct Case {
        const KelObject* object;
        int year;
    };
    for (std::size_t active = 0; active < frames.size(); ++active) {
        for (const Case& c : {Case{person, 1850}, Case{event, 1600}}) {
            activate(frames[active]);
            ASSERT_EQ(app->getActiveTimelineFrame(), frames[active]);
            // Read again on every pass, before the command. When frame 1 is active, frame 0 still
            // stands where the earlier passes moved it, and that position is the one that must not
            // change.
            const int other = firstYear(frames[1 - active]);
            model()->setSelection(KelSelection(c.object->getOid()));
            trigger(KelCmd::EVENT_GOTO_DATE);
            // The first date is the start of the view's sub-division that holds the date.
            const KelTimeUnit unit = KelOVCacheRepository::instance()
                                         ->get(frames[active]->getViewKey())
                                         .getSubDivisionUnit();
            EXPECT_EQ(firstYear(frames[active]),
                      KelTime(c.year, KelTimeModifier::NONE).getStartOf(unit).getYear())
                << "timeline " << active;
            EXPECT_EQ(firstYear(frames[1 - active]), other) << "the other stays";
        }
    }
}

TEST_F(WinCmdsTest, NamesOfAnotherLanguageShowWhereTheCurrentOneHasNone) {
    ASSERT_NE(openFamily(), 0u);
    std::map<KelUIdent, KelObject*> persons;
    model()->getDatabases().collectObjects(persons, KelObjectKind::PERSON);
    ASSERT_EQ(persons.size(), 2u);
    const int fr = getLanguageId("fr");
    // The list is built once before the loop, so the starting language is tested first even though
    // the body changes the current language.
    for (const int language : {model()->getCurrentLanguage(), fr}) {
        model()->setCurrentLanguage(language);
        // Tells listeners about the language change and delivers it at once, so the tree labels
        // read below reflect the new language.
        model()->getNotifier()->postAndDispatch(
            KelNotification(KelNotification::MODIFIED_LG, KelUIdent()), nullptr);
        QStringList labels;
        for (const auto& [id, person] : persons) {
            QTreeWidgetItem* node = main()->getDatabaseTree().findNode(KelSelection(id));
            ASSERT_NE(node, nullptr);
            labels << node->text(0);
        }
        // The map runs in identifier order, which need not match the order of names, so the labels
        // are sorted before comparing.
        labels.sort();
        EXPECT_EQ(labels, (QStringList{"Jean Dupont", "Marie Martin"})) << language;
    }
}

// Every timeline shows a time scale over the rows it shows.
TEST_F(WinCmdsTest, AfterNewAndOpenNoTimelineIsLeftWithoutItsScale) {
    trigger(KelCmd::FILE_NEW);  // File > New
    const std::string path = dir.write("family.ged", kFamily);
    // The answer must be in place before File Open is triggered, as the command takes its path
    // from there.
    services.fileAnswers = {QString::fromStdString(path)};
    trigger(KelCmd::FILE_OPEN);  // File > Open
    QApplication::processEvents();
    const std::vector<CChildFrame*> frames = timelines();
    ASSERT_GE(frames.size(), 2u);
    for (CChildFrame* frame : frames) {
        frame->show();
        CKel3View* pane = frame->getGraphicPane();
        ASSERT_NE(pane, nullptr);
        QImage image(pane->viewport()->size(), QImage::Format_RGB32);
        // Magenta marks whatever the pane leaves unpainted, so missing painting shows up in the
        // saved picture.
        image.fill(Qt::magenta);
        pane->viewport()->render(&image);
        const KelOVCache& cache = KelOVCacheRepository::instance()->get(frame->getViewKey());
        KelTime first;
        cache.getFirstDate(first);
        EXPECT_TRUE(first.isDefined()) << frame->windowTitle().toStdString();
        EXPECT_NE(cache.getTimeScaleLevel(), nullptr);
        // The scale band holds its labels: more than its background.
        std::set<QRgb> colours;
        // The smaller height keeps pixel reads inside the image when the pane is shorter than its
        // scale. Every second column is sampled.
        for (int y = 0; y < std::min(image.height(), cache.getTimeScaleHeight()); ++y)
            for (int x = 0; x < image.width(); x += 2)
                colours.insert(image.pixel(x, y));
        // A plain band gives one colour, and a background with an unpainted magenta patch gives
        // two; both fail. Drawn labels must bring at least a third.
        EXPECT_GT(colours.size(), 2u) << frame->windowTitle().toStdString();
        image.save(QString::fromStdString(
            dir.file("timeline" + std::to_string(frame->getViewKey().number) + ".png")));
    }
}

// A rename in Database Properties and a Save As reach the pages, the
// window's caption and the recent-file list at once.
TEST_F(WinCmdsTest, ANewNameAndPathAreShownEverywhere) {
    const std::uint32_t dbid = openFamily();
    ASSERT_NE(dbid, 0u);
    // Makes the database's book the current tree item, so that the properties command has
    // something to act on.
    main()->getTreeCtrl()->setCurrentItem(
        main()->getDatabaseTree().findNode(KelSelection(KelUIdent(dbid, KelLIdent(0, 3)))));
    // Queued before the command because a modal dialog keeps trigger from returning; the timer
    // fires inside the dialog's own event loop. It finds the widgets by object name, which is
    // their control id as text. If no dialog is up it does nothing, and the name check below
    // fails.
    QTimer::singleShot(0, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) return;
        if (auto* name =
                dialog->findChild<QLineEdit*>(QString::number(KelDatabasePropertiesDlg::IDC_NAME)))
            name->setText("Family tree");
        if (auto* ok = dialog->findChild<QPushButton*>("1")) ok->click();
    });
    trigger(KelCmd::DATABASE_PROPERTIES);  // Database > Properties...
    ASSERT_EQ(model()->getDatabases().getDatabase(dbid).getName(), "Family tree");
    const KelUIdent book(dbid, KelLIdent(0, 3));
    app->displayHtmlObject(book);
    const std::string page = readFile(getObjectPagePath(book));
    EXPECT_NE(page.find("<h1>Family tree "), std::string::npos) << page;
    // The heading built from the file name must be gone, not merely joined by the new one.
    EXPECT_EQ(page.find("family.ged Book"), std::string::npos) << page;

    const std::string saved = dir.file("saved/family.zrk");
    // The folder is created first so that the save has an existing place to write to.
    std::filesystem::create_directories(dir.file("saved"));
    services.fileAnswers = {QString::fromStdString(saved)};
    trigger(KelCmd::FILE_SAVE_AS);
    ASSERT_EQ(model()->getDatabases().getDatabase(dbid).getPath(), saved);
    // The path just saved must stand at the front of the list, not just somewhere in it.
    EXPECT_EQ(app->recentFiles().getFiles().front(), QString::fromStdString(saved));
    EXPECT_TRUE(main()->windowTitle().contains(QString::fromStdString(saved)))
        << main()->windowTitle().toStdString();
}
