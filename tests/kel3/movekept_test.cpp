// Objects moved by a drop in the database tree are kept: within one database
// and into another, every database whose file the move changes is marked
// modified and saved, a reference into another database names that
// database's current file, and after a restart the tree shows every moved
// object where it was.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include <QRegularExpression>
#include <QTreeWidget>

#include "kel/io/repository.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/mobject.h"
#include "kel/time/kgcal.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/commandids.h"
#include "kel3/mainframe/databasetree.h"
#include "kel3/mainframe/mainframe.h"
#include "kel3/mainframe/treebar.h"
#include "restartedapp.h"
#include "support/tempdir.h"

namespace {

using K = KelObjectKind;

// Test fixture that writes small databases to files, opens them through the application, and drags
// objects about in the real tree. The ids that `named` looks up stay usable after a drop: a moved
// object still belongs to the database it was created in, and only the parent that refers to it
// changes. File and message box questions are answered from queues in `services`, so an answer has
// to be pushed before the command that asks for it.
class MoveKeptTest : public RestartedAppTest {
protected:
    static KelApplication* model() { return KelApplication::instance(0); }
    static KelDatabaseGroup& group() { return model()->getDatabases(); }
    CMainFrame* frame() const { return app->getMainFrame(); }
    KelTreeBar* bar() const { return frame()->getTreeBar(); }
    QTreeWidget* tree() const { return frame()->getTreeCtrl(); }

    // Alpha: events Coronation (holding Banquet and a picture) and Treaty;
    // locations France (holding Reims) and Paris. Beta: the event Harvest
    // and the location Lyon.
    std::string writeAlpha() {
        // This instance is local and never joins the application's group. Only the file it writes
        // outlives the method, so a test sees the objects once it has passed the returned path to
        // `open`.
        KelDatabaseInstance db("Alpha", 1);
        const int lg = model()->getCurrentLanguage();
        auto make = [&](std::int32_t kind, const wchar_t* name) {
            // The object is asked for with id 0 and its real id is read back later through
            // `getOid()`, so the aggregations below don't rely on particular numbers.
            KelObject* object = db.createObject(KelUIdent(1, KelLIdent(0, kind)));
            object->setName(lg, name);
            return object;
        };
        // The parent gets a reference made of database name, kind and child id. Even a child in
        // the same file is referred to by the name "Alpha", the same form a reference into another
        // database takes.
        auto aggregate = [&](KelObject* parent, KelObject* child, std::int32_t kind) {
            db.addReference(parent->getLid(), KelReference("Alpha", kind, child->getOid().getId(),
                                                           KelReference::AGG));
        };
        KelObject* coronation = make(K::EVENT, L"Coronation");
        aggregate(coronation, make(K::EVENT, L"Banquet"), KelReference::EVENT);
        make(K::EVENT, L"Treaty");
        auto* crown = static_cast<MObject*>(make(K::PICTURE, L""));
        // The picture has an empty name, so its URL is the only thing `named` can find it by.
        crown->setUrl("file:///pictures/crown.jpg");
        aggregate(coronation, crown, KelReference::MOBJ);
        KelObject* france = make(K::LOCATION, L"France");
        aggregate(france, make(K::LOCATION, L"Reims"), KelReference::LOC);
        make(K::LOCATION, L"Paris");
        db.setPath(dir.file("alpha.zrk"));
        // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a
        // function returning void, and this one returns the path.
        EXPECT_TRUE(KelRepository::instance()->write(db, "ZRK"));
        return db.getPath();
    }
    std::string writeBeta() {
        KelDatabaseInstance db("Beta", 1);
        const int lg = model()->getCurrentLanguage();
        db.createObject(KelUIdent(1, KelLIdent(0, K::EVENT)))->setName(lg, L"Harvest");
        db.createObject(KelUIdent(1, KelLIdent(0, K::LOCATION)))->setName(lg, L"Lyon");
        db.setPath(dir.file("beta.zrk"));
        EXPECT_TRUE(KelRepository::instance()->write(db, "ZRK"));
        return db.getPath();
    }
    void open(const std::string& path) {
        app->OpenDocumentFile(QString::fromStdString(path).toStdWString());
    }
    // Answers 0 when no open database has the name. `named` and the tests rely on that to tell a
    // missing database from an open one.
    static std::uint32_t dbNamed(const std::string& name) { return group().findDatabaseId(name); }
    // The object of the database with that name; a picture by the end of
    // its URL.
    static KelUIdent named(const std::string& dbname, std::int32_t kind, const std::string& name) {
        // An unknown database, or an object that isn't found, gives a default id. Callers check it
        // with `isSet()` before they use it.
        const std::uint32_t dbid = dbNamed(dbname);
        if (dbid == 0) return KelUIdent();
        if (kind == K::PICTURE) {
            for (const auto& [id, media] : group().getDatabase(dbid).getMObjects().getMObjects())
                if (media &&
                    QString::fromStdString(media->getUrl()).endsWith(QString::fromStdString(name)))
                    return KelUIdent(dbid, KelLIdent(id, K::PICTURE));
            return KelUIdent();
        }
        std::map<KelUIdent, KelObject*> objects;
        // This collects from every open database in the group, so the loop has to compare the
        // database id as well. Otherwise an object of the same name elsewhere could be returned.
        group().collectObjects(objects, kind);
        for (const auto& [id, object] : objects)
            if (object && id.getDbid() == dbid &&
                object->getDisplayName(model()->getCurrentLanguage()) ==
                    QString::fromStdString(name).toStdWString())
                return id;
        return KelUIdent();
    }
    QTreeWidgetItem* node(const KelUIdent& id) {
        return frame()->getDatabaseTree().findNode(KelSelection(id));
    }
    QPoint at(QTreeWidgetItem* item) {
        // Scrolling comes first because the rectangle is in viewport coordinates: measured before
        // the scroll, the centre could lie outside the visible part or on another item.
        tree()->scrollToItem(item);
        return tree()->visualItemRect(item).center();
    }
    // Drags the object onto the other with Alt held, drops it and answers
    // the effect the tree offered.
    int dropWithAlt(const KelUIdent& from, const KelUIdent& onto) {
        QTreeWidgetItem* source = node(from);
        QTreeWidgetItem* target = node(onto);
        // With either node missing from the tree, the method gives up before a drag has begun, so
        // no half-finished drag is left for the next call.
        if (!source || !target) return -1;
        tree()->scrollToItem(source);
        bar()->OnTvnBegindragTree1(source);
        // The point is taken only after the drag has started at the source, since scrolling to the
        // target may move the source out of view. Both the effect and the drop then use this same
        // point.
        const QPoint point = at(target);
        const int effect = bar()->getDropEffect(KelTreeBar::ALT_KEY, point);
        // The drop is carried out whatever effect was offered, NONE included. That lets the
        // refused moves in the table show that such a drop changes nothing.
        bar()->drop(effect, point);
        // The button is released at a point outside the tree, after the drop has already been
        // handed over explicitly.
        bar()->OnLButtonUp(QPoint(-1, -1));
        return effect;
    }
    // The texts from the database node down to the object's node.
    QString placeOf(const KelUIdent& id) {
        QString place;
        // Walks from the node up to the root and puts each text in front, giving for example
        // "/Alpha/Location/Paris". An object without a node gives an empty string. The loop
        // variable hides the method `at` here.
        for (QTreeWidgetItem* at = node(id); at; at = at->parent())
            place = "/" + at->text(0) + place;
        return place;
    }
    // Every node of the tree, opened all the way, as its path of texts.
    QStringList shownTree() {
        for (int i = 0; i < tree()->topLevelItemCount(); ++i) {
            // The expand command takes no argument, so each top-level node is made current before
            // it runs. As a side effect the last database node is left as the current item.
            tree()->setCurrentItem(tree()->topLevelItem(i));
            app->commands().execute(KelCmd::DB_EXPAND_ALL);
        }
        QStringList out;
        // A `std::function` is used because the lambda has to call itself. It lists a parent
        // before its children, in the order shown, so comparing two of these lists also compares
        // the order of the nodes.
        std::function<void(QTreeWidgetItem*, const QString&)> walk = [&](QTreeWidgetItem* item,
                                                                         const QString& path) {
            const QString here = path + "/" + item->text(0);
            out << here;
            for (int i = 0; i < item->childCount(); ++i)
                walk(item->child(i), here);
        };
        for (int i = 0; i < tree()->topLevelItemCount(); ++i)
            walk(tree()->topLevelItem(i), QString());
        return out;
    }
    std::set<std::string> modifiedDatabases() {
        std::set<std::string> out;
        for (auto& [id, database] : group().getDatabaseMap())
            if (database.isModified()) out.insert(database.getName());
        return out;
    }
    void saveWorkspace() {
        // The queued file name answers the question the command asks. It has to be queued first,
        // as the command runs to its end within `execute`.
        services.fileAnswers.push_back(QString::fromStdString(dir.file("work.zrw")));
        app->commands().execute(KelCmd::FILE_SAVE_WORKSPACE);
    }
};

}  // namespace

TEST_F(MoveKeptTest, EveryKindOfMoveIsSavedAndShownWhereItWasAfterARestart) {
    open(writeAlpha());
    open(writeBeta());
    ASSERT_NE(dbNamed("Alpha"), 0u);
    ASSERT_NE(dbNamed("Beta"), 0u);
    saveWorkspace();

    // One drop and what it should lead to. `object` is always looked up in Alpha, even while it
    // stands under a parent in Beta, because a move doesn't change the database it belongs to.
    struct Move {
        const char* what;
        std::int32_t kind;
        const char* object;
        const char* ontoDb;
        std::int32_t ontoKind;
        const char* onto;
        int effect;
        std::set<std::string> modified;  // the databases whose files change
    };
    // The moves build on each other, so their order matters. Reims leaves France for Lyon: Alpha
    // loses a reference and Beta gains one, so both change. Paris starts at the top, where no
    // reference holds it, so its move to Lyon changes Beta alone. Later Paris goes from France to
    // Reims; Reims stands under Lyon by then but its own references are kept in Alpha, so only
    // Alpha changes. Reims dropped on Alpha's folder just removes Lyon's reference, which changes
    // Beta only.
    const Move moves[] = {
        {"a location onto a location of another database",
         K::LOCATION,
         "Reims",
         "Beta",
         K::LOCATION,
         "Lyon",
         KelTreeBar::MOVE,
         {"Alpha", "Beta"}},
        {"a top-level location onto a location of another database",
         K::LOCATION,
         "Paris",
         "Beta",
         K::LOCATION,
         "Lyon",
         KelTreeBar::MOVE,
         {"Beta"}},
        {"a location of another database onto a location",
         K::LOCATION,
         "Paris",
         "Alpha",
         K::LOCATION,
         "France",
         KelTreeBar::MOVE,
         {"Alpha", "Beta"}},
        {"a location onto a location",
         K::LOCATION,
         "Paris",
         "Alpha",
         K::LOCATION,
         "Reims",
         KelTreeBar::MOVE,
         {"Alpha"}},
        {"an event onto an event",
         K::EVENT,
         "Treaty",
         "Alpha",
         K::EVENT,
         "Banquet",
         KelTreeBar::MOVE,
         {"Alpha"}},
        {"a picture onto an object",
         K::PICTURE,
         "crown.jpg",
         "Alpha",
         K::LOCATION,
         "France",
         KelTreeBar::MOVE,
         {"Alpha"}},
        {"a location of another database onto its folder",
         K::LOCATION,
         "Reims",
         "Alpha",
         K::LOCFOLDER,
         "",
         KelTreeBar::MOVE,
         {"Beta"}},
        {"an event onto its folder",
         K::EVENT,
         "Treaty",
         "Alpha",
         K::EVFOLDER,
         "",
         KelTreeBar::MOVE,
         {"Alpha"}},
        {"an event onto an event of another database",
         K::EVENT,
         "Banquet",
         "Beta",
         K::EVENT,
         "Harvest",
         KelTreeBar::NONE,
         {}},
        {"a picture onto an object of another database",
         K::PICTURE,
         "crown.jpg",
         "Beta",
         K::LOCATION,
         "Lyon",
         KelTreeBar::NONE,
         {}},
    };
    std::map<std::string, QString> places;
    for (const Move& move : moves) {
        SCOPED_TRACE(move.what);
        const KelUIdent object = named("Alpha", move.kind, move.object);
        // No name: the folder of that kind.
        const KelUIdent onto = *move.onto
                                   ? named(move.ontoDb, move.ontoKind, move.onto)
                                   : KelUIdent(dbNamed(move.ontoDb), KelLIdent(0, move.ontoKind));
        ASSERT_TRUE(object.isSet());
        ASSERT_NE(node(onto), nullptr);
        const QString before = placeOf(object);
        // An empty path would mean the object isn't in the tree at all, and the later comparisons
        // of places would prove nothing.
        ASSERT_FALSE(before.isEmpty());
        EXPECT_EQ(dropWithAlt(object, onto), move.effect);
        EXPECT_EQ(modifiedDatabases(), move.modified);
        if (move.effect == KelTreeBar::MOVE) {
            // The same id is looked up again after the drop. The expected path is the target's
            // path plus the object's own text, whichever database the target is in.
            EXPECT_EQ(placeOf(object), placeOf(onto) + "/" + node(object)->text(0));
            // The exit question covers every database the move changed.
            services.boxAnswers.push_back(KelShellServices::ANSWER_CANCEL);
            // Cancelling the question makes the call return false. The databases are then written
            // by the Save command below.
            EXPECT_FALSE(app->trySaveModifiedDatabases());
            // Save writes them all.
            app->commands().execute(KelCmd::FILE_SAVE);
            // The modified marks must be gone before the next round, or its expected set would
            // also contain databases changed by this move.
            EXPECT_EQ(modifiedDatabases(), std::set<std::string>());
        } else {
            EXPECT_EQ(placeOf(object), before);
        }
    }
    // The places are recorded only after the last move, because several objects move more than
    // once. Paris goes to Lyon, to France and then to Reims, and only the final place can be
    // expected after the restart.
    for (const Move& move : moves)
        places[move.object] = placeOf(named("Alpha", move.kind, move.object));
    const QStringList before = shownTree();
    // Each moved location stands at one place only.
    EXPECT_EQ(before.filter(QRegularExpression("/Reims$")).size(), 1)
        << before.join("\n").toStdString();
    EXPECT_EQ(before.filter(QRegularExpression("/Paris$")).size(), 1);

    restart();
    ASSERT_NE(dbNamed("Alpha"), 0u);
    ASSERT_NE(dbNamed("Beta"), 0u);
    EXPECT_EQ(shownTree(), before);
    for (const Move& move : moves) {
        SCOPED_TRACE(move.what);
        // The object is looked up by name again instead of reusing an id from before the restart,
        // since the database id in it belongs to the earlier session.
        EXPECT_EQ(placeOf(named("Alpha", move.kind, move.object)), places[move.object]);
    }
    EXPECT_EQ(modifiedDatabases(), std::set<std::string>());
}

// A database imported from a GEDCOM file is named after that file; saved as
// a database file, references into it name the new file, and the restart
// that opens the other database first still finds them.
TEST_F(MoveKeptTest, AReferenceIntoAnotherDatabaseNamesTheFileItWasSavedAs) {
    const std::string ged = dir.write("alpha.ged",
                                      "0 HEAD\n1 SOUR ZORAK\n1 CHAR UTF-8\n"
                                      "0 @I1@ INDI\n1 NAME Jean /Dupont/\n1 BIRT\n2 DATE 1850\n"
                                      "2 PLAC Reims, France\n0 TRLR\n");
    // Beta is opened before the imported file, so it also comes first in the workspace and is read
    // before the database it will refer to.
    open(writeBeta());
    open(ged);
    const std::uint32_t alpha = group().findDatabaseByPath(ged);
    ASSERT_NE(alpha, 0u);
    // The name is the full path of the imported file. That is why the Save As below has to change
    // the name along with the path.
    ASSERT_EQ(group().getDatabase(alpha).getName(), ged);
    const std::string zrk = dir.file("alpha-saved.zrk");
    services.fileAnswers.push_back(QString::fromStdString(zrk));
    app->commands().execute(KelCmd::FILE_SAVE_AS);
    ASSERT_EQ(group().getDatabase(alpha).getPath(), zrk);
    EXPECT_EQ(group().getDatabase(alpha).getName(), zrk);
    saveWorkspace();

    const KelUIdent reims = named(zrk, K::LOCATION, "Reims");
    const KelUIdent lyon = named("Beta", K::LOCATION, "Lyon");
    ASSERT_TRUE(reims.isSet());
    ASSERT_EQ(dropWithAlt(reims, lyon), KelTreeBar::MOVE);
    // The saved-as database is expected here too, as with Reims in the table above: the location
    // leaves a parent in its own database as well as gaining one in Beta.
    EXPECT_EQ(modifiedDatabases(), (std::set<std::string>{zrk, "Beta"}));
    app->commands().execute(KelCmd::FILE_SAVE);
    EXPECT_EQ(modifiedDatabases(), std::set<std::string>());
    // Beta is read back from disk, so this checks what was really written and not just the state
    // in memory. Neither path is contained in the other, so the two searches can't be confused.
    const std::string beta = readFile(dir.file("beta.zrk"));
    EXPECT_NE(beta.find("db-uri=\"" + zrk + "\""), std::string::npos) << beta;
    EXPECT_EQ(beta.find(ged), std::string::npos) << beta;
    const QString place = placeOf(reims);
    EXPECT_TRUE(place.startsWith("/Beta/")) << place.toStdString();
    const QStringList before = shownTree();

    restart();
    EXPECT_EQ(placeOf(named(zrk, K::LOCATION, "Reims")), place);
    EXPECT_EQ(shownTree(), before);
}

// A database file that breaks off after its aggregations into another open
// database is not read: the objects it took as children keep no parent in
// the database that went, and the next database opened does not inherit
// them.
TEST_F(MoveKeptTest, AFileThatBreaksOffLeavesNoParentsInTheOthers) {
    open(writeAlpha());
    const KelUIdent paris = named("Alpha", K::LOCATION, "Paris");
    ASSERT_TRUE(paris.isSet());
    std::string broken;
    {
        KelDatabaseInstance db("Gamma", 1);
        KelObject* city = db.createObject(KelUIdent(1, KelLIdent(0, K::LOCATION)));
        city->setName(model()->getCurrentLanguage(), L"Ile-de-France");
        // Gamma refers to Paris by the id it has in the open Alpha, so reading this file would
        // make Paris a child of the Gamma city.
        db.addReference(city->getLid(),
                        KelReference("Alpha", KelReference::LOC, paris.getId(), KelReference::AGG));
        db.setPath(dir.file("gamma.zrk"));
        ASSERT_TRUE(KelRepository::instance()->write(db, "ZRK"));
        const std::string whole = readFile(db.getPath());
        // The cut is made just before the last closing tag. With `<a><b/></a>` that leaves
        // `<a><b/>`: the reference is still there to be read, but the document never ends
        // properly.
        const std::size_t end = whole.rfind("</");
        ASSERT_NE(end, std::string::npos);
        broken = dir.write("gamma-cut.zrk", whole.substr(0, end));
    }
    open(broken);
    // First make sure the file was really turned down; otherwise a missing parent would say
    // nothing about cleaning up after a failed read.
    ASSERT_EQ(group().findDatabaseByPath(broken), 0u);
    EXPECT_FALSE(group().getObject(paris)->hasParent());
    open(writeBeta());
    EXPECT_FALSE(group().getObject(paris)->hasParent());
    EXPECT_TRUE(placeOf(paris).startsWith("/Alpha/")) << placeOf(paris).toStdString();
}

// A Save As that cannot write leaves the name of a database named after its
// file, and the references of the others into it, as they were.
TEST_F(MoveKeptTest, ASaveAsThatFailsKeepsTheNameAndTheReferencesIntoIt) {
    const std::string ged = dir.write("alpha.ged",
                                      "0 HEAD\n1 SOUR ZORAK\n1 CHAR UTF-8\n"
                                      "0 @I1@ INDI\n1 NAME Jean /Dupont/\n1 BIRT\n2 DATE 1850\n"
                                      "2 PLAC Reims, France\n0 TRLR\n");
    open(writeBeta());
    open(ged);
    const std::uint32_t alpha = group().findDatabaseByPath(ged);
    ASSERT_NE(alpha, 0u);
    const std::uint32_t beta = dbNamed("Beta");
    ASSERT_EQ(dropWithAlt(named(ged, K::LOCATION, "Reims"), named("Beta", K::LOCATION, "Lyon")),
              KelTreeBar::MOVE);
    // Beta has to name the imported file before the failing save, or the same check afterwards
    // would have nothing to preserve.
    ASSERT_TRUE(group().getDatabase(beta).namesDatabase(ged));
    // Taken as a snapshot, because the failed save must neither clear a mark nor add one.
    const std::set<std::string> modified = modifiedDatabases();
    const QString place = placeOf(named(ged, K::LOCATION, "Reims"));
    ASSERT_TRUE(place.startsWith("/Beta")) << place.toStdString();

    // A plain file stands where the folder should be.
    const std::string nowhere = dir.write("plain", "") + "/alpha.zrk";
    // Save As works on the current database, and after the drop that needn't be the imported one,
    // so it is chosen explicitly.
    model()->setCurrentDatabase(alpha);
    services.fileAnswers.push_back(QString::fromStdString(nowhere));
    // Only errors added by the save should count, so the number reported so far is kept for
    // comparison.
    const std::size_t errors = messenger.errors.size();
    app->commands().execute(KelCmd::FILE_SAVE_AS);
    EXPECT_GT(messenger.errors.size(), errors);
    EXPECT_EQ(group().getDatabase(alpha).getPath(), ged);
    EXPECT_EQ(group().getDatabase(alpha).getName(), ged);
    EXPECT_EQ(group().findDatabaseId(ged), alpha);
    EXPECT_TRUE(group().getDatabase(beta).namesDatabase(ged));
    EXPECT_FALSE(group().getDatabase(beta).namesDatabase(nowhere));
    EXPECT_EQ(modifiedDatabases(), modified);
    EXPECT_EQ(placeOf(named(ged, K::LOCATION, "Reims")), place);
}

// Two files that each hold the other's event as a child (one of them an old
// copy): both open, the tree and the timeline show them without hanging.
TEST_F(MoveKeptTest, EventsThatAreEachOthersParentAcrossTwoFilesStillShow) {
    auto write = [&](const std::string& name, const std::string& other, const wchar_t* title) {
        KelDatabaseInstance db(name, 1);
        // Both events get the fixed id 1, unlike in the other writers, because each file must
        // refer to an event in a file that may not have been written yet.
        KelObject* event = db.createObject(KelUIdent(1, KelLIdent(1, K::EVENT)));
        event->setName(model()->getCurrentLanguage(), title);
        event->setWhen(EventTime(KelTime(1429, 0, KelDateType::DATE_YEAR, KelTimeModifier::NONE,
                                         KelGregorianCalendar::getInstance())));
        db.addReference(event->getLid(),
                        KelReference(other, KelReference::EVENT, 1, KelReference::AGG));
        db.setPath(dir.file(name + ".zrk"));
        EXPECT_TRUE(KelRepository::instance()->write(db, "ZRK"));
        return db.getPath();
    };
    // While Alpha is open alone, its reference to Beta has nothing to point at. The circle closes
    // when Beta opens: Alpha's event holds Beta's, which holds Alpha's again.
    open(write("Alpha", "Beta", L"Coronation"));
    open(write("Beta", "Alpha", L"Harvest"));
    ASSERT_EQ(group().getDatabaseCount(), 2u);
    const QStringList shown = shownTree();
    // Only their presence is checked, not their place, since in a circle neither event is clearly
    // the top one. Getting this far also shows the tree is finite, as `shownTree` walks it to the
    // end.
    EXPECT_TRUE(shown.filter("Coronation").size() > 0) << shown.join("\n").toStdString();
    EXPECT_TRUE(shown.filter("Harvest").size() > 0) << shown.join("\n").toStdString();
}

// The database that holds moved-in objects goes: they stand at the top of
// their own database again, and come back under their parent when it opens.
TEST_F(MoveKeptTest, ClosingTheDatabaseAMovedObjectIsInPutsItBackAtTheTop) {
    open(writeAlpha());
    const std::string betaPath = writeBeta();
    open(betaPath);
    const KelUIdent paris = named("Alpha", K::LOCATION, "Paris");
    ASSERT_EQ(dropWithAlt(paris, named("Beta", K::LOCATION, "Lyon")), KelTreeBar::MOVE);
    // Saving puts the reference from Lyon to Paris into Beta's file. Opening that file again at
    // the end is what brings the parent back.
    app->commands().execute(KelCmd::FILE_SAVE);
    ASSERT_EQ(modifiedDatabases(), std::set<std::string>());
    ASSERT_TRUE(placeOf(paris).startsWith("/Beta/")) << placeOf(paris).toStdString();

    ASSERT_TRUE(model()->closeDatabase(dbNamed("Beta"), true, false));
    // The database was closed directly on the model, so the notifications are dispatched by hand
    // before the tree is read.
    model()->getNotifier()->dispatch(nullptr);
    EXPECT_FALSE(group().getObject(paris)->hasParent());
    EXPECT_EQ(placeOf(paris), "/Alpha/Location/Paris");
    // Losing the parent doesn't count as a change to Alpha, because the reference was kept in
    // Beta's file and Alpha's file stays as it was.
    EXPECT_EQ(modifiedDatabases(), std::set<std::string>());

    open(betaPath);
    EXPECT_TRUE(group().getObject(paris)->hasParent());
    EXPECT_EQ(placeOf(paris), "/Beta/Location/Lyon/Paris");
    // This looks for an entry equal to the whole path, so it fails only if Paris is still shown at
    // the top of Alpha as well as under Lyon.
    EXPECT_FALSE(shownTree().contains("/Alpha/Location/Paris"));
}
