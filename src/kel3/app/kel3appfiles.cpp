// The File menu of the application object: opening, creating, saving and
// closing databases, and the question when the main window closes.
#include <functional>
#include <map>

#include <QFileInfo>
#include <QScopeGuard>

#include "kel/io/repository.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/inetsession.h"
#include "kel/model/kapp.h"
#include "kel/model/kfilter.h"
#include "kel/model/viewtype.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/besidewindow.h"
#include "kel3/common/busycursor.h"
#include "kel3/common/filefilter.h"
#include "kel3/common/modelaccess.h"
#include "kel3/common/shellservices.h"
#include "kel3/common/uitrace.h"
#include "kel3/mainframe/finddialog.h"
#include "kel3/mainframe/mainframe.h"
#include "kel3/timeline/childframe.h"
#include "kel3/views/viewframe.h"
#include "noxcore/noxpath.h"
#include "qycore/messenger.h"
#include "qycore/qydate.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

namespace {

KelUIdent databaseIdentity(std::uint32_t dbid) {
    return KelUIdent(dbid, 0, KelObjectKind::DB);
}

bool isLocalPath(const std::string& path) {
    return !path.empty() && NoxUrl(path).isFile();
}

// "GEDCOM" for a chosen file named ".ged" (any case), else "ZRK".
std::string formatOfChosenFile(const QString& path) {
    return QFileInfo(path).suffix().toLower() == QStringLiteral("ged") ? "GEDCOM" : "ZRK";
}

// "family.zrk" for "/data/family.ged": the name proposed for a database
// file beside the file that the database was read from.
QString databaseFileName(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).completeBaseName() + QStringLiteral(".zrk");
}

}  // namespace

void CKel3App::OnFileOpen() {
    if (KelFindDialog* find = getFindDialog()) {
        setFindDialog(nullptr);
        find->terminate();
    }
    const QString path = KelShellServices::instance()->openFileName(
        mainWindow(), QStringLiteral("zrk"), QString::fromUtf8(KelFilters::DATABASE),
        KelShellServices::MUST_EXIST | KelShellServices::WEB_ADDRESS);
    if (path.isEmpty()) return;
    OpenDocumentFile(path.toStdWString());
}

void CKel3App::OpenDocumentFile(const std::wstring& path) {
    const QString file = QString::fromStdWString(path);
    // The desktop hands workspaces to the program too (its desktop entry
    // names their file type): one opens as File > Open Workspace opens it.
    if (QFileInfo(file).suffix().toLower() == QStringLiteral("zrw")) {
        openChosenWorkspace(file.toStdString());
        return;
    }
    int dbid0 = 0;
    openDatabase(file.toStdString(), 0, &dbid0, false, true);
}

void CKel3App::OnFileMruFile(int index) {
    const QStringList& files = recentFileList.getFiles();
    if (index < 0 || index >= files.size()) return;
    OpenDocumentFile(files[index].toStdWString());
}

int CKel3App::openDatabase(const std::string& path, std::uint32_t, int* dbid0, bool unload,
                           bool newView) {
    QyTraceScope trace("CKel3App::openDatabase", __FILE__, __LINE__, QyLevel::DEBUG);
    *QYIO::out() << "db_path=\"" << kelShownUrl(path) << "\" dbid0=\"" << (dbid0 ? *dbid0 : 0)
                 << "\" unload=\"" << unload << "\" " << endl;
    logAction("OPEN DATABASE: " + kelShownUrl(path));
    // Reading the file and building the tree and the views for it.
    const KelBusyCursor busy;
    int view = -1;
    // The timeline frames that were there already, and which were shown.
    std::map<int, bool> before;
    for (const auto& [number, frame] : frames[KelViewType::TIMELINE])
        if (frame) before[number] = frame->isVisible();
    // The notification of the new database builds a new view's rows.
    timelineAfterRead = newView;
    {
        const auto built = qScopeGuard([this] { timelineAfterRead = false; });
        showView(KelViewType::TIMELINE, -1, &view, true, false, newView ? OPEN : SHOW);
    }

    std::uint32_t dbid = 0;
    if (unload || !isLocalPath(path)) {
        // A web file: its download runs beside the window with its own Cancel.
        dbid = model().openDatabase(path, nullptr, 0, unload);
    } else {
        KelBesideWindowWork work;
        KelBesideWindowListener listener(work);
        const QString text = QStringLiteral("Opening %1...").arg(QString::fromStdString(path));
        dbid =
            model().openDatabaseBeside(path, &listener, [&](const std::function<void()>& reading) {
                return kelRunBesideWindow(mainWindow(), text, work, true, reading);
            });
        // Cancelled, it is left as a file that could not be read: gone from
        // a File > Open, kept not loaded in a workspace.
        if (work.cancelled) *QYIO::out() << "The reading of " << path << " was cancelled." << endl;
    }
    const KelDatabaseInstance* present = openedDatabase(dbid);
    const bool opened = present && (unload || !present->isUnloaded());
    if (!opened && newView && present) {
        // The user's open of a file that cannot be read leaves nothing: no
        // node, no workspace entry. A database of a workspace stays, shown
        // as not loaded, so that it can be reloaded.
        model().getDatabases().removeDatabase(dbid, false);
        dbid = 0;
        // The removal emptied the rows of every timeline: they are built
        // again from what stays open.
        for (const auto& [number, frame] : frames[KelViewType::TIMELINE])
            if (number != view)
                KelOVCacheRepository::instance()
                    ->create(KelViewKey(KelViewType::TIMELINE, number))
                    .remap(model().getDatabases());
    }
    // Without a notification to come, the new view is built now, as before.
    if (newView && view >= 0 && !openedDatabase(dbid))
        KelOVCacheRepository::instance()
            ->create(KelViewKey(KelViewType::TIMELINE, view))
            .remap(model().getDatabases());
    if (!opened && newView && view >= 0) {
        // Nothing was read: the timeline opened for it would stay blank.
        const auto was = before.find(view);
        if (was == before.end())
            showView(KelViewType::TIMELINE, view, nullptr, false, false, CLOSE);
        else if (!was->second)
            showView(KelViewType::TIMELINE, view, nullptr, false, false, NONE);
    }
    if (KelDatabaseInstance* found = openedDatabase(dbid)) {
        *QYIO::out() << "End read database" << endl;
        KelDatabaseInstance& database = *found;
        const bool read = !database.isUnloaded();
        if (read && isLocalPath(path)) recentFileList.add(QString::fromStdString(path));
        // The timelines take their part before they hear of the database.
        if (read)
            for (const auto& [number, frame] : frames[KelViewType::TIMELINE])
                if (auto* timeline = dynamic_cast<CChildFrame*>(frame.data()))
                    timeline->databaseOpened(dbid, newView && number == view);
        model().getNotifier()->post(
            KelNotification(KelNotification::ADD, databaseIdentity(dbid), KelUIdent()));
        model().getNotifier()->dispatch(nullptr);
        *QYIO::out() << "End update application" << endl;
    }
    logAction("END OPEN DATABASE: " + kelShownUrl(path));
    updateTitle();
    return static_cast<int>(model().getCurrentDbid());
}

void CKel3App::OnFileNew() {
    logAction("NEW DATABASE");
    showView(KelViewType::TIMELINE, 0, nullptr, true, false, NONE);
    model().newDatabase();
    model().getNotifier()->dispatch(nullptr);
    updateTitle();
}

bool CKel3App::writeDatabase(std::uint32_t dbid, const std::string& path,
                             const std::string& format) {
    KelDatabaseGroup& group = model().getDatabases();
    KelDatabaseInstance& database = group.getDatabase(dbid);
    const std::string previous = database.getPath();
    // A database named after its file (a GEDCOM file names its database so)
    // is named after the file it is saved as: the references of the other
    // databases into it name the file that holds it now. Never a GEDCOM
    // file: its export numbers the objects anew, so no reference into it
    // would find its object.
    const std::string previousName = database.getName();
    const bool renamed = !previous.empty() && path != previous && previousName == previous &&
                         format != "GEDCOM" && !group.hasDatabaseNamed(path);
    std::vector<KelDatabaseInstance*> referring;
    if (renamed) {
        for (auto& [id, other] : group.getDatabaseMap())
            if (id != dbid && other.namesDatabase(previousName)) referring.push_back(&other);
        group.renameDatabaseReferences(previousName, path);
        database.setName(path);
    }
    const bool wasModified = database.isModified();
    database.setPath(path);
    bool written = false;
    {
        const KelBusyCursor busy;
        // Written whole or not at all, so no Cancel: a half write would only
        // be thrown away.
        KelBesideWindowWork work;
        KelBesideWindowListener listener(work);
        kelRunBesideWindow(mainWindow(),
                           QStringLiteral("Saving %1...").arg(QString::fromStdString(path)), work,
                           false, [&] {
                               const KelCurrentProgressListener current(&listener);
                               written = KelRepository::instance()->write(database, format);
                           });
    }
    if (!written && renamed) {
        group.renameDatabaseReferences(path, previousName);
        database.setName(previousName);
    }
    // Their files name it: they are to be saved too.
    if (written)
        for (KelDatabaseInstance* other : referring)
            other->setModified();
    if (written) {
        database.clearModified();
        database.setNew(false);
        // A file saved under a new name, also by the first Save of a new
        // database, is one the user may want to open again.
        if (path != previous && isLocalPath(path)) recentFileList.add(QString::fromStdString(path));
        return true;
    }
    // Nothing was saved: the database stays as it was, modified.
    database.setPath(previous);
    // The user chose not to write what the file would leave out: nothing
    // was tried, so the database is as unmodified as it was.
    if (KelRepository::instance()->declined()) {
        if (!wasModified) database.clearModified();
        return false;
    }
    database.setModified();
    KelMessenger::instance()->error("The database " + database.getLabel() +
                                    " could not be saved to " + path +
                                    ".\nIts modifications are kept.");
    return false;
}

void CKel3App::OnFileSave() {
    KelDatabaseGroup& group = model().getDatabases();
    std::vector<std::uint32_t> ids;
    for (const auto& [id, instance] : group.getDatabaseMap())
        ids.push_back(id);
    bool saved = false;
    for (const std::uint32_t id : ids) {
        KelDatabaseInstance* found = openedDatabase(id);
        if (!found) continue;
        KelDatabaseInstance& database = *found;
        if (!database.isModified() && !database.isNew()) continue;
        std::string path = database.getPath();
        std::string format;
        if (!isLocalPath(path)) {
            QString proposed = QStringLiteral("New Database");
            if (!path.empty()) {
                const std::string last = NoxUrl(path).getLastComponent();
                if (!last.empty()) proposed = QString::fromStdString(last);
            }
            const QString chosen = KelShellServices::instance()->saveFileName(
                mainWindow(), proposed, QStringLiteral("zrk"),
                QString::fromUtf8(KelFilters::DATABASE), KelShellServices::OVERWRITE_PROMPT);
            if (!chosen.isEmpty()) {
                path = chosen.toStdString();
                format = formatOfChosenFile(chosen);
            }
        }
        // Cancelled: a new database stays unsaved, a remote one is never
        // written to its URL.
        if (!isLocalPath(path)) continue;
        if (writeDatabase(id, path, format)) {
            saved = true;
        } else if (KelRepository::instance()->declined()) {
            // The file it was read from stays as it is: what the database
            // holds may still go to a database file of its own.
            const QString chosen = KelShellServices::instance()->saveFileName(
                mainWindow(), databaseFileName(path), QStringLiteral("zrk"),
                QString::fromUtf8(KelFilters::DATABASE), KelShellServices::OVERWRITE_PROMPT);
            if (!chosen.isEmpty() && chosen.toStdString() != path &&
                writeDatabase(id, chosen.toStdString(), formatOfChosenFile(chosen)))
                saved = true;
        }
    }
    if (!saved) return;
    // The group's own flag only; databases that were not saved stay modified.
    if (!group.isModified(true)) group.clearModified();
    model().getNotifier()->post(KelNotification(KelNotification::SAVE, KelUIdent()));
    model().getNotifier()->post(KelNotification(KelNotification::STATE_CHANGED,
                                                databaseIdentity(model().getCurrentDbid())));
    model().getNotifier()->dispatch(nullptr);
}

void CKel3App::OnFileSaveAs() {
    const std::uint32_t dbid = model().getCurrentDbid();
    KelDatabaseInstance* found = openedDatabase(dbid);
    if (!found) return;
    KelDatabaseInstance& database = *found;
    // An unloaded database holds nothing: writing it would make an empty
    // file and point the database (and the workspace) at it.
    if (database.isUnloaded()) {
        KelMessenger::instance()->warning("The database " + database.getLabel() +
                                          " is not loaded.\nLoad it before saving it as "
                                          "another file.");
        return;
    }
    const std::string path = database.getPath();
    const bool gedcom = database.getFormat().rfind("GEDCOM", 0) == 0;
    const QString chosen = KelShellServices::instance()->saveFileName(
        mainWindow(), QString::fromStdString(NoxUrl(path).getLastComponent()),
        gedcom ? QStringLiteral("ged") : QStringLiteral("zrk"),
        QString::fromUtf8(gedcom ? KelFilters::DATABASE_GEDCOM : KelFilters::DATABASE),
        KelShellServices::OVERWRITE_PROMPT);
    if (chosen.isEmpty() || chosen.toStdString() == path) return;
    const std::string format = formatOfChosenFile(chosen);
    // A database kept in a file of its own format stays there: a GEDCOM
    // file holds less of it, so the one written is a copy beside it.
    if (format == "GEDCOM" && !path.empty() && database.getFormat().rfind("ZRK", 0) == 0) {
        bool written = false;
        {
            const KelBusyCursor busy;
            KelBesideWindowWork work;
            kelRunBesideWindow(
                mainWindow(), QStringLiteral("Exporting %1...").arg(chosen), work, false, [&] {
                    written = KelRepository::instance()->writeCopy(database, chosen.toStdString());
                });
        }
        if (written)
            KelMessenger::instance()->message(
                "A GEDCOM copy of the database " + database.getLabel() + " was written to " +
                chosen.toStdString() + ".\nThe database stays in " + path + ".");
        return;
    }
    if (!writeDatabase(dbid, chosen.toStdString(), format)) {
        updateTitle();
        return;
    }
    model().getNotifier()->post(
        KelNotification(KelNotification::STATE_CHANGED, databaseIdentity(dbid), KelUIdent()));
    model().getNotifier()->dispatch(nullptr);
}

void CKel3App::OnFileClose() {
    const std::uint32_t dbid = model().getCurrentDbid();
    if (!openedDatabase(dbid)) return;
    model().closeDatabase(dbid, false, false);
    model().getNotifier()->dispatch(nullptr);
    updateTitle();
}

bool CKel3App::trySaveModifiedDatabases() {
    logAction("TRY SAVE MODIFIED DATABASE(S)");
    KelDatabaseGroup& group = model().getDatabases();
    if (!group.isModified(true)) return true;
    const int answer = KelShellServices::instance()->messageBox(
        mainWindow(),
        QStringLiteral("Some database(s) have been modified.\nDo you want to save modifications?"),
        QStringLiteral("ZO-RAK"), KelShellServices::YES_NO_CANCEL, KelShellServices::EXCLAMATION);
    if (answer == KelShellServices::ANSWER_NO) return true;
    if (answer != KelShellServices::ANSWER_YES) return false;
    OnFileSave();
    // A database that could not be saved keeps the window open.
    return !group.isModified(true);
}
