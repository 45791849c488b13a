// A file that cannot be opened leaves no trace: File > Open of it adds
// nothing to the tree or the workspace, and a database of the workspace that
// cannot be read at start shows as not loaded, with commands that work on
// what is there, say why they cannot, or are greyed.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QAction>
#include <QMenu>
#include <QTreeWidget>

#include "kel/io/repository.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/commandids.h"
#include "kel3/mainframe/databasetree.h"
#include "kel3/mainframe/mainframe.h"
#include "kel3/mainframe/treebar.h"
#include "restartedapp.h"
#include "support/tempdir.h"

namespace {

using K = KelObjectKind;

class NotLoadedTest : public RestartedAppTest {
protected:
    static KelApplication* model() { return KelApplication::instance(0); }
    static KelDatabaseGroup& group() { return model()->getDatabases(); }
    static void dispatch() { model()->getNotifier()->dispatch(nullptr); }
    QTreeWidget* tree() const { return app->getMainFrame()->getTreeCtrl(); }

    std::string writeGood() {
        KelDatabaseInstance db("Good", 1);
        db.createObject(KelUIdent(1, KelLIdent(0, K::EVENT)))
            ->setName(model()->getCurrentLanguage(), L"Coronation");
        db.setPath(dir.file("good.zrk"));
        EXPECT_TRUE(KelRepository::instance()->write(db, "ZRK"));
        return db.getPath();
    }
    std::string writeBroken() {
        return dir.write("broken.zrk",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<database version=\"1.3\">"
                         "<events><event id=\"1\"><name lg=\"en\">Cut");
    }
    QStringList topTexts() const {
        QStringList out;
        for (int i = 0; i < tree()->topLevelItemCount(); ++i)
            out << tree()->topLevelItem(i)->text(0);
        return out;
    }
    bool enabled(int id) {
        app->commands().updateAll();
        QAction* action = app->commands().action(id);
        return action && action->isEnabled();
    }
    void selectDatabaseNode(std::uint32_t dbid) {
        QTreeWidgetItem* item = app->getMainFrame()->getDatabaseTree().findNode(
            KelSelection(KelUIdent(dbid, KelLIdent(0, K::DB))));
        ASSERT_NE(item, nullptr);
        tree()->setCurrentItem(item);
        dispatch();
    }
    static bool said(const std::vector<std::string>& texts, const std::string& part) {
        for (const std::string& text : texts)
            if (text.find(part) != std::string::npos) return true;
        return false;
    }
};

}  // namespace

TEST_F(NotLoadedTest, AFailedOpenAddsNothingToTheTreeOrTheWorkspace) {
    app->OpenDocumentFile(QString::fromStdString(writeGood()).toStdWString());
    const std::uint32_t good = model()->getCurrentDbid();
    ASSERT_NE(good, 0u);
    const QStringList shown = topTexts();
    ASSERT_EQ(shown, QStringList{"Good"});

    const struct {
        const char* what;
        std::string path;
    } files[] = {
        {"a database file cut short", writeBroken()},
        {"a file that is not a database", dir.write("notes.zrk", "not a database at all\n")},
        {"a file that is not there", dir.file("missing.zrk")},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        const std::size_t errors = messenger.errors.size();
        services.fileAnswers.push_back(QString::fromStdString(file.path));
        app->commands().execute(KelCmd::FILE_OPEN);
        EXPECT_GT(messenger.errors.size(), errors);  // the user is told
        EXPECT_EQ(group().getDatabaseCount(), 1u);
        EXPECT_EQ(group().findDatabaseByPath(file.path), 0u);
        EXPECT_EQ(topTexts(), shown);
        EXPECT_EQ(model()->getCurrentDbid(), good);
    }
    services.fileAnswers.push_back(QString::fromStdString(dir.file("work.zrw")));
    app->commands().execute(KelCmd::FILE_SAVE_WORKSPACE);
    const std::string saved = readFile(dir.file("work.zrw"));
    EXPECT_NE(saved.find("good.zrk"), std::string::npos) << saved;
    for (const auto& file : files)
        EXPECT_EQ(saved.find(file.path), std::string::npos) << saved;
}

TEST_F(NotLoadedTest, AWorkspaceDatabaseThatCannotBeReadShowsAsNotLoaded) {
    const std::string good = writeGood();
    const std::string broken = writeBroken();
    const std::string workspace =
        dir.write("work.zrw",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<workspace "
                  "version=\"1.0\"><databases><db id=\"1\" path=\"" +
                      good + "\" active=\"true\"/><db id=\"2\" path=\"" + broken +
                      "\"/></databases><views/><profiles/><filters/></workspace>\n");
    restart(workspace);
    const std::uint32_t dbid = group().findDatabaseByPath(broken);
    ASSERT_NE(dbid, 0u);
    EXPECT_TRUE(group().getDatabase(dbid).isUnloaded());
    EXPECT_TRUE(said(messenger.errors, broken));
    // Its node says it is not loaded and shows nothing of the file.
    EXPECT_EQ(topTexts(), (QStringList{"Good", QString::fromStdString(broken) + " (unloaded)"}));
    QTreeWidgetItem* item = tree()->topLevelItem(1);
    EXPECT_EQ(item->data(0, KelTreeRole::IMAGE).toInt(), 2);
    EXPECT_EQ(item->childCount(), 0);

    // Its popup menu offers what can be done with it.
    selectDatabaseNode(dbid);
    const KelSelection key(KelUIdent(dbid, KelLIdent(0, K::DB)));
    std::unique_ptr<QMenu> menu = app->getMainFrame()->getTreeBar()->buildContextMenu(key, true);
    ASSERT_NE(menu, nullptr);
    auto offered = [&](int id) {
        QAction* action = menu->findChild<QAction*>(QString::number(id));
        return action && action->isEnabled();
    };
    for (int id : {KelCmd::DB_CLOSE, KelCmd::DB_RELOAD, KelCmd::DB_SET_ACTIVE})
        EXPECT_TRUE(offered(id)) << id;
    for (int id : {KelCmd::DATABASE_PROPERTIES, KelCmd::DB_UNLOAD, KelCmd::FILE_IMPORT,
                   KelCmd::DB_EXPAND_ALL, KelCmd::DB_COLLAPSE_ALL, KelCmd::DB_DISPLAY_CONTENT})
        EXPECT_FALSE(offered(id)) << id;

    // Database > Properties of the menu bar is greyed for it; reached all
    // the same, it says why it does nothing.
    EXPECT_FALSE(enabled(KelCmd::DATABASE_PROPERTIES));
    std::size_t told = messenger.errors.size() + messenger.warnings.size();
    app->commands().execute(KelCmd::DATABASE_PROPERTIES);
    EXPECT_FALSE(said(messenger.errors, "No selected database."));
    EXPECT_TRUE(said(messenger.warnings, "is not loaded"));
    EXPECT_EQ(messenger.errors.size() + messenger.warnings.size(), told + 1);

    // Made the active database, the commands on its contents are greyed and
    // say why when reached.
    app->commands().execute(KelCmd::DB_SET_ACTIVE);
    ASSERT_EQ(model()->getCurrentDbid(), dbid);
    for (int id : {KelCmd::DATABASE_PROPERTIES, KelCmd::EVENT_NEW, KelCmd::FILE_SAVE_AS,
                   KelCmd::FILE_IMPORT})
        EXPECT_FALSE(enabled(id)) << id;
    told = messenger.warnings.size();
    app->commands().execute(KelCmd::EVENT_NEW);
    EXPECT_EQ(messenger.warnings.size(), told + 1);
    EXPECT_TRUE(said(messenger.warnings, "is not loaded"));
    EXPECT_TRUE(group().getDatabase(dbid).getEvents().empty());

    // Reload tries the file again: it still cannot be read, and says so.
    selectDatabaseNode(dbid);
    told = messenger.errors.size();
    app->commands().execute(KelCmd::DB_RELOAD);
    EXPECT_GT(messenger.errors.size(), told);
    ASSERT_TRUE(group().hasDatabase(dbid));
    EXPECT_TRUE(group().getDatabase(dbid).isUnloaded());
    EXPECT_EQ(topTexts(), (QStringList{"Good", QString::fromStdString(broken) + " (unloaded)"}));

    // Close takes it away (the active database: the user agrees).
    messenger.answer = true;
    selectDatabaseNode(dbid);
    app->commands().execute(KelCmd::DB_CLOSE);
    EXPECT_FALSE(group().hasDatabase(dbid));
    EXPECT_EQ(topTexts(), QStringList{"Good"});
}
