#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>

#include "kel/gfx/gcolor.h"
#include "kel/model/dbgroup.h"
#include "kel/model/kident.h"
#include "kel/model/knotify.h"

class AbstractKelHtmlNavigation;
class GISBounds;
class GISManifold;
class AbstractKelInternetSession;
class AbstractKelProgressListener;
class KelDatabaseInstance;
class KelEventTree;
class KelObject;
class QyOstream;

// The application model, kept in a process-wide registry by id (the window
// application and the model use 0): the notification bus and the listener
// that applies the structural changes it carries, the group of open
// databases, the current database, the selection, the colours of the
// databases, the languages, the home directory, the navigation strategies
// and the internet session.
class KelApplication : public KelNotifier {
public:
    static KelApplication* instance(const std::uint32_t& id = 0);
    static void destroyAll();

    std::string getHomeDir() const { return homeDir; }
    void setHomeDir(const std::string& path);

    int getCurrentLanguage() const { return currentLanguage; }
    int getDefaultLanguage() const { return defaultLanguage; }
    void setCurrentLanguage(int language);
    void setDefaultLanguage(int language);

    // Kind 1 the installed browser, 2 the program's HTML view; kind 0 the one
    // that the "ext-browser" setting of the current workspace's main window
    // entry chooses. Shows "Navigation not initialized." and throws an
    // integer for a kind without strategy.
    AbstractKelHtmlNavigation* getNavigation(int kind);
    bool hasNavigation(int kind);
    // Returns the strategy registered before (not owned).
    AbstractKelHtmlNavigation* setNavigation(int kind, AbstractKelHtmlNavigation* strategy);
    KelDatabaseGroup& getDatabases() { return databases; }
    const KelDatabaseGroup& getDatabases() const { return databases; }
    const KelDatabaseGroup& getDatabasesConst() const { return databases; }
    KelNotifier* getNotifier() { return this; }

    // A new empty database "New Database n", made current.
    std::uint32_t newDatabase();
    // Reads the file at path into a new database (dbid0 0) or into the
    // unloaded database dbid0. 0 when the path is already open. A failed
    // read keeps the (empty, unloaded) database and does not make it
    // current. With unload the database is only registered, not read.
    std::uint32_t openDatabase(const std::string& path,
                               AbstractKelProgressListener* progress = nullptr,
                               const std::uint32_t& dbid0 = 0, bool unload = false);
    // Runs the reading handed to it, maybe on a thread of its own while the
    // window goes on; false when the user cancelled it.
    using ReadRunner = std::function<bool(const std::function<void()>& reading)>;
    // openDatabase of a new database whose file run reads. A cancelled
    // reading leaves the database as a failed one does (empty, not loaded)
    // and says nothing.
    std::uint32_t openDatabaseBeside(const std::string& path, AbstractKelProgressListener* progress,
                                     const ReadRunner& run);
    // False when the user kept the database. Unload keeps it in the group,
    // empty and unloaded.
    bool closeDatabase(const std::uint32_t& dbid, bool force = false, bool unload = false);
    bool reloadDatabase(const std::uint32_t& dbid, bool unloadOnly = false,
                        AbstractKelProgressListener* progress = nullptr);

    // The empty database when none is current.
    KelDatabaseInstance* getCurrentDatabase();
    void setCurrentDatabase(const std::uint32_t& dbid);
    const std::uint32_t& getCurrentDbid() const { return currentDbid; }
    // Closes every database and drops the event caches, the selection and
    // the event tree.
    void reset();
    // The current dbid, the open databases and the event caches, for
    // debugging.
    QyOstream& dump(QyOstream& out) const;

    // False, posting nothing, for the selection already held.
    bool setSelection(const KelSelection& selection);
    KelSelection& getSelection() { return selection; }
    KelUIdent& getSelectedObject() { return selection.getOid(); }

    static int getDatabaseColourId(const KelUIdent& identity);
    static int getDatabaseColourId2(const KelUIdent& identity);
    GColor& getColour(int id);
    const std::map<int, GColor>& getPalette() const { return palette; }

    // Built on first use; dropped whenever the set of open databases changes
    // and when an object is deleted, so that it never points into a database
    // that is gone.
    KelEventTree* getEventTree();
    void buildEventTree();

    // Returns the previous session (not owned).
    AbstractKelInternetSession* setInternetSession(AbstractKelInternetSession* session);
    // Shows "Internet session not initialized." and throws an integer when
    // none is set.
    AbstractKelInternetSession* getInternetSession();

    // The geographic area of a location (LOCATION or LOCREF identity) and the
    // objects of every other location within bounds; undefined bounds become
    // the location's box. An empty area leaves the bounds as they are.
    void getManifold2(const KelUIdent& identity, GISBounds& bounds, GISManifold& manifold,
                      bool clear);

    // Applies the structural changes of a dispatched queue.
    void update(const std::list<KelNotification>& queue, KelListener* sender);

    KelApplication(const KelApplication&) = delete;
    KelApplication& operator=(const KelApplication&) = delete;

private:
    class UpdateListener : public KelListener {
    public:
        explicit UpdateListener(KelApplication* application) : application(application) {}
        virtual ~UpdateListener() = default;
        void update(const std::list<KelNotification>& queue, KelListener* sender) override {
            application->update(queue, sender);
        }

    private:
        KelApplication* application;
    };

    // The model of id 0 publishes its languages and home folder to the
    // layers below (KelLocale).
    explicit KelApplication(bool publishes);
    ~KelApplication() override;
    void publish() const;
    void dropEventTree();
    void postDatabase(std::int32_t op, std::uint32_t dbid);

    const bool publishes;
    UpdateListener updateListener{this};
    // What openDatabase does once the file was read (read: it was).
    void endOpen(std::uint32_t dbid, const std::string& path, bool read);
    std::string homeDir;
    KelDatabaseGroup databases;
    std::uint32_t currentDbid = 0;
    KelSelection selection;
    std::map<int, GColor> palette;
    int currentLanguage;
    int defaultLanguage;
    KelEventTree* eventTree = nullptr;
    std::map<int, AbstractKelHtmlNavigation*> navigations;
    AbstractKelInternetSession* internetSession = nullptr;

    static std::map<std::uint32_t, KelApplication*>* registry;
};

// The objects in ascending order of their start (to the second), then of
// their identity; objects of equal start are all kept.
void sortObjectsByTime(const std::map<KelUIdent, KelObject*>& objects, std::list<KelObject*>& out);
// The same by name in the current language.
void sortObjectsByName(const std::map<KelUIdent, KelObject*>& objects, std::list<KelObject*>& out);
