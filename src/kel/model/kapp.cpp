#include "kel/model/kapp.h"

#include <algorithm>
#include <set>
#include <utility>

#include "kel/gis/gisobj.h"
#include "kel/lang/kdict.h"
#include "kel/lang/klocale.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbinst.h"
#include "kel/model/emptydb.h"
#include "kel/model/guictx.h"
#include "kel/model/inetsession.h"
#include "kel/model/kevent.h"
#include "kel/model/kobject.h"
#include "kel/model/locdb.h"
#include "kel/model/ovcache.h"
#include "kel/model/progresslistener.h"
#include "kel/model/propmgr.h"
#include "kel/model/kref.h"
#include "kel/model/services.h"
#include "kel/model/ktree.h"
#include "kel/model/viewtype.h"
#include "kel/time/kgcal.h"
#include "kel/time/ktime.h"
#include "kel/time/tslevel.h"
#include "qycore/messenger.h"
#include "qycore/qydate.h"
#include "qycore/qyexcept.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

std::map<std::uint32_t, KelApplication*>* KelApplication::registry = nullptr;

namespace {

void logAction(const std::string& action, int language) {
    *QYIO::log() << QyDateTime(false) << ": " << action << getLanguageCode(language) << endl;
}

void logLine(const std::string& line) {
    *QYIO::log() << QyDateTime(false) << ": " << line << endl;
}

// The Gregorian calendar names itself in English and French, which so take
// the first language ids before the application reads them.
int frenchLanguageId() {
    KelGregorianCalendar::getInstance();
    return getFrenchLanguageId();
}

KelUIdent databaseIdentity(std::uint32_t dbid) {
    return KelUIdent(dbid, 0, KelObjectKind::DB);
}

const GColor kPalette[8] = {{0, 0, 0},      {255, 136, 17}, {255, 177, 62}, {255, 111, 62},
                            {153, 255, 62}, {1, 223, 235},  {87, 165, 221}, {181, 176, 255}};

}  // namespace

KelApplication::KelApplication(bool publishes)
    : publishes(publishes),
      currentLanguage(frenchLanguageId()),
      defaultLanguage(getEnglishLanguageId()) {
    publish();
    GTimeScaleLevel::linkLevels();
    addListener(&updateListener, true);
    for (int i = 0; i < 8; ++i)
        palette[1000 + i] = kPalette[i];
    for (int i = 0; i < 8; ++i)
        palette[1050 + i] = kPalette[i];
}

KelApplication::~KelApplication() {
    GTimeScaleLevel::deleteLevels();
    KelGuiContext::forgetLevel();
    dropEventTree();
    databases.clear();
    clearAll();
    if (publishes) KelLocale::reset();
}

void KelApplication::publish() const {
    if (publishes) KelLocale::set(currentLanguage, defaultLanguage, homeDir);
}

KelApplication* KelApplication::instance(const std::uint32_t& id) {
    if (!registry) registry = new std::map<std::uint32_t, KelApplication*>();
    auto it = registry->find(id);
    if (it != registry->end()) return it->second;
    KelApplication* application = new KelApplication(id == 0);
    (*registry)[id] = application;
    return application;
}

void KelApplication::destroyAll() {
    if (kelServices().release) kelServices().release();
    KelPropertyManager::destroyInstance();
    KelOVCacheRepository::deleteInstance();
    if (!registry) return;
    for (auto& [id, application] : *registry)
        delete application;
    delete registry;
    registry = nullptr;
}

void KelApplication::setHomeDir(const std::string& path) {
    homeDir = path;
    publish();
}

void KelApplication::setCurrentLanguage(int language) {
    KelDictionaryRepository* dictionaries = KelDictionaryRepository::getInstance();
    if (currentLanguage != defaultLanguage) dictionaries->unload(currentLanguage);
    currentLanguage = language == KEL_UNDEFINED_LANGUAGE ? defaultLanguage : language;
    publish();
    if (currentLanguage != defaultLanguage) dictionaries->load(currentLanguage);
    logAction("SET CURRENT LANGUAGE ", currentLanguage);
}

void KelApplication::setDefaultLanguage(int language) {
    defaultLanguage = language;
    publish();
    logAction("SET DEFAULT LANGUAGE ", language);
}

namespace {

int navigationKind(int kind) {
    if (kind != 0) return kind;
    KelWorkspace& workspace = KelGuiContext::instance()->getWorkspace();
    return workspace.getViews()[KelViewType::MAIN][0].getProperty("ext-browser").toBool() ? 1 : 2;
}

}  // namespace

AbstractKelHtmlNavigation* KelApplication::getNavigation(int kind) {
    const auto it = navigations.find(navigationKind(kind));
    if (it == navigations.end() || !it->second) {
        KelMessenger::instance()->error("Navigation not initialized.");
        qyThrowInt(0, "no navigation of kind", kind);
    }
    return it->second;
}

bool KelApplication::hasNavigation(int kind) {
    const auto it = navigations.find(navigationKind(kind));
    return it != navigations.end() && it->second;
}

AbstractKelHtmlNavigation* KelApplication::setNavigation(int kind,
                                                         AbstractKelHtmlNavigation* strategy) {
    AbstractKelHtmlNavigation* previous = nullptr;
    const auto it = navigations.find(kind);
    if (it != navigations.end()) previous = it->second;
    if (strategy)
        navigations[kind] = strategy;
    else
        navigations.erase(kind);
    return previous;
}

void KelApplication::dropEventTree() {
    delete eventTree;
    eventTree = nullptr;
}

KelEventTree* KelApplication::getEventTree() {
    if (!eventTree) buildEventTree();
    return eventTree;
}

void KelApplication::buildEventTree() {
    dropEventTree();
    eventTree = new KelEventTree(&databases);
}

void KelApplication::postDatabase(std::int32_t op, std::uint32_t dbid) {
    post(KelNotification(op, databaseIdentity(dbid), KelUIdent(), true));
}

AbstractKelInternetSession* KelApplication::setInternetSession(
    AbstractKelInternetSession* session) {
    AbstractKelInternetSession* previous = internetSession;
    internetSession = session;
    return previous;
}

AbstractKelInternetSession* KelApplication::getInternetSession() {
    if (!internetSession) {
        KelMessenger::instance()->error("Internet session not initialized.");
        qyThrowInt(0, "no internet session");
    }
    return internetSession;
}

std::uint32_t KelApplication::newDatabase() {
    // Kept across calls: a closed "New Database 2" is not reused for a
    // database that is not the same.
    static unsigned counter = 1;
    std::string name;
    for (;;) {
        name = "New Database " + std::to_string(counter);
        if (!databases.hasDatabaseNamed(name)) break;
        ++counter;
    }
    const std::uint32_t dbid = databases.createDatabase(name);
    dropEventTree();
    KelTime now;
    now.setNow(KelDateType::DATE_TIME);
    databases.getDatabase(dbid).getProperties().add(
        "creation date",
        KelPropertyValue(QyValue(QyXml::toNarrowString(now.format("YYYY/MM/DD HH24:MI:SS"))), true,
                         true, false));
    postDatabase(KelNotification::CREATE, dbid);
    setCurrentDatabase(dbid);
    return dbid;
}

std::uint32_t KelApplication::openDatabase(const std::string& path,
                                           AbstractKelProgressListener* progress,
                                           const std::uint32_t& dbid0, bool unload) {
    QyTraceScope trace("KelApplication::openDatabase", __FILE__, __LINE__, QyLevel::APP0);
    *QYIO::out() << "dbpath=\"" << path << "\" dbid0=" << dbid0 << " unload=" << unload << endl;
    logLine((dbid0 == 0 ? "OPEN DATABASE " : "LOAD DATABASE ") + path);
    if (dbid0 == 0 && !path.empty() && databases.findDatabaseByPath(path) != 0) {
        KelMessenger::instance()->error("Database (" + path + ") is already open.");
        return 0;
    }
    // Before the group changes: a missing reader must not leave an empty database.
    if (!unload && !path.empty() && !kelServices().readDatabase)
        kelServiceNotInstalled("readDatabase");
    std::uint32_t dbid = dbid0;
    if (dbid == 0) dbid = databases.createDatabase("");
    KelDatabaseInstance& database = databases.getDatabase(dbid);
    database.setPath(path);
    // The tree holds objects of the databases: rebuilt on the next use.
    dropEventTree();
    if (unload) {
        database.setNew(false);
        database.setUnloaded(true);
        database.clearModified();
        return dbid;
    }
    bool read = false;
    if (!path.empty()) read = kelServices().readDatabase(database, progress);
    endOpen(dbid, path, read);
    return dbid;
}

std::uint32_t KelApplication::openDatabaseBeside(const std::string& path,
                                                 AbstractKelProgressListener* progress,
                                                 const ReadRunner& run) {
    QyTraceScope trace("KelApplication::openDatabaseBeside", __FILE__, __LINE__, QyLevel::APP0);
    *QYIO::out() << "dbpath=\"" << path << "\"" << endl;
    logLine("OPEN DATABASE " + path);
    if (databases.findDatabaseByPath(path) != 0) {
        KelMessenger::instance()->error("Database (" + path + ") is already open.");
        return 0;
    }
    if (!kelServices().readDatabase) kelServiceNotInstalled("readDatabase");
    const std::uint32_t dbid = databases.createDatabase("");
    KelDatabaseInstance& database = databases.getDatabase(dbid);
    database.setPath(path);
    dropEventTree();
    bool read = false;
    const auto& reader = kelServices().readDatabase;
    const auto reading = [&] {
        read = reader(database, progress);
        // Cancelled past the reader's last object: nothing is kept either,
        // and it goes here, beside the window.
        if (read && progress && progress->isCancelled()) {
            database.clear();
            read = false;
        }
    };
    // Cancelled: left as a reading that failed leaves it, empty and not
    // loaded, with nothing said.
    if (!run(reading) || !read) {
        database.clear();
        database.clearModified();
        database.setNew(false);
        database.setUnloaded(true);
        // What a paint may have built from it meanwhile.
        dropEventTree();
        return dbid;
    }
    // The tree may have been built again while the file was read.
    dropEventTree();
    endOpen(dbid, path, read);
    return dbid;
}

void KelApplication::endOpen(std::uint32_t dbid, const std::string& path, bool read) {
    KelDatabaseInstance& database = databases.getDatabase(dbid);
    if (!path.empty()) {
        if (!read) return;
        database.setNew(false);
        database.setUnloaded(false);
        database.autoSize();
        setCurrentDatabase(dbid);
    } else {
        database.setNew(true);
    }
    // A name shared with another open database would send references into
    // the wrong one: count on until the name is free.
    const std::string base = database.getName();
    std::string candidate = base;
    bool changed = false;
    for (int n = 1;; ++n) {
        bool taken = false;
        for (const auto& [id, instance] : databases.getDatabaseMap()) {
            if (id != dbid && databases.getDatabase(id).getName() == candidate) {
                taken = true;
                break;
            }
        }
        if (!taken) break;
        candidate = base + "/" + std::to_string(n);
        changed = true;
    }
    if (changed) {
        // The new name alone does not make the database one to save; what
        // the reading changed (objects renumbered) still does.
        const bool wasModified = database.isModified();
        database.renameDatabaseInReferences(base, candidate);
        database.setName(candidate);
        database.clearModified();
        if (wasModified) database.setModified();
        KelMessenger::instance()->warning(
            "An open database has the same unique name as the one you are loading.\n"
            "Change unique name as " +
            candidate +
            ".\nIf you save the database, then the change will be definitive.\n"
            "You can also set a different unique name in the database properties.");
    }
    // Objects moved between databases find their parents whatever the order
    // the databases were opened in; the tree shows them there.
    if (!path.empty() && databases.linkParentsAcross(dbid) != 0)
        post(KelNotification(KelNotification::REDRAW_TRV, KelUIdent(), KelUIdent(), true));
}

bool KelApplication::closeDatabase(const std::uint32_t& dbid, bool force, bool unload) {
    if (!unload && !force && dbid == currentDbid &&
        !KelMessenger::instance()->ask("Do you really wan't to close the active database?"))
        return false;
    KelDatabaseInstance& database = databases.getDatabase(dbid);
    if (!force && database.isModified() &&
        !KelMessenger::instance()->ask(
            "The database has been modified.\n"
            "Do you really want to close it without saving the modifications?"))
        return false;
    logLine(std::string(unload ? "UNLOAD DATABASE: " : "CLOSE DATABASE: ") + std::to_string(dbid) +
            " " + database.getName() + " " + database.getPath());
    const std::uint32_t id = dbid;  // the reference may name a member of the instance
    dropEventTree();
    const bool released = databases.releaseParentsAcross(id) != 0;
    const std::uint32_t next = databases.removeDatabase(id, unload);
    postDatabase(unload ? KelNotification::RELOAD : KelNotification::DELETE, id);
    // Their objects it held stand in their own databases again.
    if (released)
        post(KelNotification(KelNotification::REDRAW_TRV, KelUIdent(), KelUIdent(), true));
    if (!unload && selection.getOid().getDbid() == id) setSelection(KelSelection());
    if (!unload && id == currentDbid) setCurrentDatabase(next);
    return true;
}

bool KelApplication::reloadDatabase(const std::uint32_t& dbid, bool unloadOnly,
                                    AbstractKelProgressListener* progress) {
    const std::uint32_t id = dbid;
    KelDatabaseInstance& database = databases.getDatabase(id);
    if (database.isNew()) {
        KelMessenger::instance()->warning("Cannot unload instance of newly created database.");
        return false;
    }
    const std::string path = database.getPath();
    logLine("RELOAD DATABASE " + path);
    // Before the database is unloaded, which a missing reader could not undo.
    if (!unloadOnly && !path.empty() && !kelServices().readDatabase)
        kelServiceNotInstalled("readDatabase");
    if (closeDatabase(id, false, true)) {
        if (!unloadOnly) {
            openDatabase(path, progress, id, false);
            // The group's flag also marks its event numbering as stale: the
            // numbering must hold the objects read again, not the freed ones.
            databases.rebuildEventIndex();
            // The database read again is as its file; the others keep their
            // unsaved edits, so the group's flag goes only when none has any.
            if (databases.hasDatabase(id)) databases.getDatabase(id).clearModified();
            if (!databases.isModified(true)) databases.clearModified();
        }
        postAndDispatch(
            KelNotification(KelNotification::RESET_VIEWS, KelUIdent(), KelUIdent(), true));
    }
    return true;
}

KelDatabaseInstance* KelApplication::getCurrentDatabase() {
    if (currentDbid == 0 || !databases.hasDatabase(currentDbid))
        return &KelEmptyDatabase::instance();
    return &databases.getDatabase(currentDbid);
}

void KelApplication::setCurrentDatabase(const std::uint32_t& dbid) {
    const std::uint32_t id = dbid;
    if (id == currentDbid) return;
    logLine("SET CURRENT DATABASE: " + std::to_string(currentDbid) + " -> " + std::to_string(id));
    if (currentDbid != 0) postDatabase(KelNotification::STATE_CHANGED, currentDbid);
    currentDbid = id;
    postDatabase(KelNotification::STATE_CHANGED, id);
}

void KelApplication::reset() {
    if (KelOVCacheRepository::exists()) KelOVCacheRepository::instance()->clear(true);
    dropEventTree();
    databases.clear();
    setCurrentDatabase(0);
    setSelection(KelSelection());
}

QyOstream& KelApplication::dump(QyOstream& out) const {
    const std::string rule(60, '=');
    out << rule << endl
        << "ZO-RAK Razezira 1.1.1.2"
        << ",active dbid=" << currentDbid << endl;
    databases.dump(out);
    out << "Cache repository:" << endl;
    if (KelOVCacheRepository::exists()) out << *KelOVCacheRepository::instance();
    out << rule << endl;
    return out;
}

bool KelApplication::setSelection(const KelSelection& newSelection) {
    if (newSelection == selection) return false;
    selection = newSelection;
    post(KelNotification(KelNotification::SELECT, selection.getOid(), selection.getPoid(), true));
    return true;
}

int KelApplication::getDatabaseColourId(const KelUIdent& identity) {
    return 1000 + static_cast<int>(std::min<std::uint32_t>(identity.getDbid(), 7));
}

int KelApplication::getDatabaseColourId2(const KelUIdent& identity) {
    return 1050 + static_cast<int>(std::min<std::uint32_t>(identity.getDbid(), 7));
}

GColor& KelApplication::getColour(int id) {
    auto it = palette.find(id);
    if (it == palette.end()) it = palette.emplace(id, GColor(-1, -1, -1)).first;
    return it->second;
}

namespace {

// The object leaves its parent: only the parent's references to it go. The
// links of other objects to it stay (a moved event keeps its persons).
void removeFromParent(KelDatabaseGroup& group, const KelUIdent& id, const KelUIdent& pid) {
    if (id.getDbid() == 0 || !group.hasDatabase(id.getDbid()) ||
        refKindOfObjectKind(id.getBaseKind()) == KelReference::NONE)
        return;
    KelDatabaseInstance& database = group.getDatabase(pid.getDbid());
    const KelLIdent source(pid.getLid().getId(), pid.getBaseKind());
    const KelReference reference(id, KelReference::AGG);
    // One reference at a time: the parent may hold it more than once.
    for (;;) {
        const KelReferenceList& list = database.getReferences(source);
        if (std::find(list.begin(), list.end(), reference) == list.end()) break;
        database.dissociate(source, reference);
    }
}

}  // namespace

void KelApplication::update(const std::list<KelNotification>& queue, KelListener*) {
    logLine("UPDATE BEGIN SEQUENCE(" + std::to_string(queue.size()) + ")");
    int i = 0;
    for (const KelNotification& notification : queue) {
        *QYIO::log() << QyDateTime(false) << ": " << i++ << " - UPDATE " << notification << endl;
        const KelUIdent& id = notification.getId();
        const KelUIdent& pid = notification.getPid();
        switch (notification.getOp()) {
            case KelNotification::DELETE:
                if (id.isSet()) {
                    // The tree and the timelines' rows may show the object:
                    // they let go of it before it is freed, since the views
                    // hear of the deletion only after this listener.
                    dropEventTree();
                    // A database closed before its notification went out
                    // has nothing left to delete.
                    if (databases.hasDatabase(id.getDbid())) {
                        if (publishes && KelOVCacheRepository::exists())
                            KelOVCacheRepository::instance()->forgetObject(id);
                        databases.deleteObject(id, true);
                    }
                    if (selection.getOid() == id) setSelection(KelSelection());
                }
                break;
            case KelNotification::ADD:
            case KelNotification::LINK:
                if (pid.isSet() && databases.hasDatabase(pid.getDbid())) {
                    const std::int32_t ckind = notification.getOp() == KelNotification::ADD
                                                   ? KelReference::AGG
                                                   : KelReference::LINK;
                    databases.getDatabase(pid.getDbid())
                        .addReference(pid.getLid(), KelReference(id, ckind));
                }
                break;
            case KelNotification::REMOVE:
                if (pid.isSet() && databases.hasDatabase(pid.getDbid()))
                    removeFromParent(databases, id, pid);
                break;
            case KelNotification::UNLINK:
                if (pid.isSet() && databases.hasDatabase(pid.getDbid()))
                    databases.getDatabase(pid.getDbid())
                        .dissociate(KelLIdent(pid.getLid().getId(), pid.getBaseKind()),
                                    KelReference(id, KelReference::LINK));
                break;
            case KelNotification::AUTOSIZE:
                if (KelObject* object = databases.getObject(id)) object->autoSize(true, false);
                break;
            case KelNotification::SORT:
                if (KelObject* object = databases.getObject(id)) object->sortReferences(5);
                break;
            default:
                break;
        }
    }
    logLine("UPDATE END SEQUENCE");
}

void KelApplication::getManifold2(const KelUIdent& identity, GISBounds& bounds,
                                  GISManifold& manifold, bool clear) {
    QyTraceScope trace("KelApplication::getManifold2", __FILE__, __LINE__, QyLevel::APP0);
    if (clear) manifold.clear();
    if (identity.getDbid() == 0 || (identity.getKind() != KelObjectKind::LOCATION &&
                                    identity.getKind() != KelObjectKind::LOCREF))
        return;
    KelDatabaseInstance& database = databases.getDatabaseChecked(identity.getDbid());
    database.getLocations().find(identity.getLid().getId())->getManifold(bounds, manifold);
    GISBounds box;
    manifold.getBounds(box);
    // Nothing to show: a box made of nothing would replace the caller's.
    if (!box.isDefined()) return;
    if (box.isPoint()) {
        const GISPoint p = box.getMin();
        box = GISBounds(GISPoint(p.latitude() - 0.2, p.longitude() - 0.2),
                        GISPoint(p.latitude() + 0.2, p.longitude() + 0.2));
    }
    if (!bounds.isDefined()) bounds = box;
    for (auto& [dbid, instance] : databases.getDatabaseMap()) {
        for (const auto& [id, location] :
             databases.getDatabase(dbid).getLocations().getLocations()) {
            if (dbid == identity.getDbid() && id == identity.getLid().getId()) continue;
            if (location) location->getManifold(bounds, manifold);
        }
    }
}

namespace {

// Equal keys keep every object, in identity order (the map's order).
template <typename Key, typename KeyOf>
void sortObjects(const std::map<KelUIdent, KelObject*>& objects, std::list<KelObject*>& out,
                 KeyOf keyOf) {
    out.clear();
    std::multimap<Key, KelObject*> sorted;
    for (const auto& [uid, object] : objects)
        if (object) sorted.emplace(keyOf(*object), object);
    for (const auto& [key, object] : sorted)
        out.push_back(object);
}

}  // namespace

void sortObjectsByTime(const std::map<KelUIdent, KelObject*>& objects, std::list<KelObject*>& out) {
    sortObjects<KelTime>(objects, out, [](const KelObject& object) {
        return object.getWhen().getStart(KelTimeUnit::SECOND);
    });
}

void sortObjectsByName(const std::map<KelUIdent, KelObject*>& objects, std::list<KelObject*>& out) {
    const int language = KelApplication::instance()->getCurrentLanguage();
    sortObjects<std::wstring>(
        objects, out, [language](const KelObject& object) { return object.getName(language); });
}
