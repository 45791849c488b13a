// The application object: start-up and exit, the view frames registered by
// view key, the workspace and File commands, the application callback of
// workspace activation and the application's change listener.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <QFont>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "kel/model/kident.h"
#include "kel/model/ovcache.h"
#include "kel/model/workspace.h"
#include "kel3/common/commandregistry.h"
#include "kel3/common/profile.h"
#include "kel3/common/shellhost.h"

class AbstractKelBasicFilter;
class CChildFrame;
class CMainFrame;
class KelFindDialog;
class KelFocusKeeper;
class KelHtmlNavigationDefault;
class KelHtmlNavigationInternal;
class KelInternetSession;
class KelMessenger;
class KelViewFrame;
class QWidget;

class CKel3App : public KelShellHost, public AbstractKelApplicationCallback, public KelListener {
public:
    CKel3App();
    virtual ~CKel3App();
    CKel3App(const CKel3App&) = delete;
    CKel3App& operator=(const CKel3App&) = delete;

    // Before InitInstance: the folder whose content fills an empty per-user
    // home on its first start (by default the shipped data/home).
    void setShippedHome(const QString& folder) { shippedHome = folder; }
    // Before InitInstance: a messenger that start-up installs in place of
    // the message boxes (not owned).
    void setMessenger(KelMessenger* messenger) { externalMessenger = messenger; }

    // Start-up; the arguments without the program name. False when the main
    // window cannot be made.
    bool InitInstance(const QStringList& arguments);
    int ExitInstance();
    const QFont& getFont() const override { return font; }

    // The window context: the process's own model, view caches, property
    // definitions and display context, which this object builds and holds.
    KelApplication& model() const override;
    KelOVCacheRepository& viewCaches() const override;
    KelPropertyManager& properties() const override;
    KelGuiContext& display() const override;
    KelMessenger& messenger() const override;
    KelShellServices& dialogs() const override;
    KelDictionaryRepository& dictionaries() const override;
    KelLanguageRegistry& languages() const override;

    KelCommandRegistry& commands() override { return *registry; }
    KelRecentFileList& recentFiles() override { return recentFileList; }
    CMainFrame* getMainFrame() const { return mainFrame; }
    QWidget* mainWindow() const override;
    const std::string& getHelpFile() const override { return helpFile; }
    void setHelpFile(const std::string& path) { helpFile = path; }

    // View management.
    QWidget* showView(const std::string& type, int id, int* outId, bool show, bool toogle,
                      int op) override;
    void closeViews();
    // The type is empty when the frame is not registered.
    KelViewKey getViewKey(const QWidget* frame) const;
    KelViewFrame* getFrame(const std::string& type, int number) const;
    void applyPlacement(const KelViewKey& key, QWidget* window);
    void savePlacement(const KelViewKey& key, QWidget* window) override;
    CChildFrame* getActiveTimelineFrame() const;
    QWidget* getActiveTimelineWindow() const override;
    // The main frame's status bar.
    void setStatusText(StatusPane pane, const QString& text) override;
    void showObjectMenu(QWidget* owner, const KelSelection& selection, const QPoint& at,
                        bool classItems) override;

    bool openWorkspace(const std::string& path, bool activate, bool readProperties);
    // A workspace the user names: one that cannot be read in full is
    // reported and leaves the open workspace and its databases as they are.
    void openChosenWorkspace(const std::string& path);
    void closeWorkspace(bool reset);
    void updateTitle() override;
    void updateToolBar();

    // Application callback.
    void resetApplication() override;
    int openDatabase(const std::string& path, std::uint32_t ignored, int* dbid0, bool unload,
                     bool newView) override;
    void activateDatabase(int dbid) override;
    void setViewOption(const std::string& name, const QyValue& value) override;
    void updateViewCache(KelOVCache& cache) override;

    // Listener.
    void update(const std::list<KelNotification>& queue, KelListener* sender) override;

    // File menu (kel3appfiles.cpp).
    void OnFileNew();
    void OnFileOpen();
    void OnFileClose() override;
    void OnFileSave();
    void OnFileSaveAs();
    void OnFileMruFile(int index);
    void OpenDocumentFile(const std::wstring& path) override;
    // False when the main window must stay open.
    bool trySaveModifiedDatabases() override;

    // Workspace commands.
    void OnFileNewWorkspace();
    void OnFileOpenWorkspace();
    void OnFileSaveWorkspace();
    void OnFileCleanupworkspaceproperties();

    void OnHelpCheckUpdates();
    // The maker's product, database search and world maps pages.
    void OnHelpVisit();
    void OnEditSearchDatabase();
    void OnBrowseWorldMaps();

    // Commands on objects and views (kel3appobjects.cpp).
    bool editObject(const KelUIdent& id, const KelUIdent& parent) override;
    bool deleteEvent(const KelUIdent& evid, const KelUIdent& pevid) override;
    // A location, a geographic object or an event's first location in the
    // location browser.
    void displayLocation(const KelUIdent& id) override;
    // The object's page in the HTML view; a filter given goes to the view
    // (owned there) before the page is written.
    void displayHtmlObject(const KelUIdent& id, AbstractKelBasicFilter* filter = nullptr) override;
    void OnEventDelete() override;
    // Import Pictures into the current database.
    void OnFileImport();
    void OnEditFind();
    void OnNewTimelineView();
    // The Filter Editor for the active timeline's filter; the timelines are
    // reset however it ends.
    void OnFilterEditor();
    // Shows a hidden view of the type (number 0), hides a shown one.
    void toggleView(const std::string& type);
    KelFindDialog* getFindDialog() const;
    void setFindDialog(QWidget* dialog) override;
    // The maker's web site, the "site" setting (https).
    static std::string getSiteAddress();
    // Seconds a download of a database may take in all, the
    // "download-seconds" setting; a download that still trickles then ends.
    static long getDownloadSeconds();
    static constexpr long DEFAULT_DOWNLOAD_SECONDS = 600;
    // libcurl refuses a longer total time and then runs without any.
    static constexpr long MAX_DOWNLOAD_SECONDS = 2147483;

private:
    using FrameFactory = KelViewFrame* (*)(CKel3App&, const std::string&, int);

    // While one lives, updateTitle only notes that the title is due; the
    // last one to go updates it once.
    class TitleHold {
    public:
        explicit TitleHold(CKel3App& app);
        ~TitleHold();
        TitleHold(const TitleHold&) = delete;
        TitleHold& operator=(const TitleHold&) = delete;

    private:
        CKel3App& app;
    };

    void registerCommands();
    void registerObjectCommands();
    void restoreViews();
    std::string homePath(const char* relative) const;
    // Writes the database to path (format "" keeps its own); on failure the
    // database keeps its path, its flags and is reported.
    bool writeDatabase(std::uint32_t dbid, const std::string& path, const std::string& format);

    std::map<std::string, std::map<int, QPointer<KelViewFrame>>> frames;
    std::map<std::string, FrameFactory> frameClasses;
    QFont font;
    std::unique_ptr<QObject> commandOwner;
    std::unique_ptr<KelCommandRegistry> registry;
    KelRecentFileList recentFileList{6};
    CMainFrame* mainFrame = nullptr;  // owned
    KelHtmlNavigationDefault* navigationDefault = nullptr;
    KelHtmlNavigationInternal* navigationInternal = nullptr;
    KelInternetSession* internetSession = nullptr;
    KelMessenger* ownMessenger = nullptr;  // the one installed at start
    KelMessenger* externalMessenger = nullptr;
    std::unique_ptr<KelFocusKeeper> focusKeeper;
    QString shippedHome;
    QString startDirectory;
    std::string helpFile;
    bool listening = false;
    // Set while a file is opened for a new timeline: the timeline is built
    // when the file is in, not before over the databases open already.
    bool timelineAfterRead = false;
    int titleHolds = 0;
    bool titlePending = false;
    QPointer<QObject> findDialog;
};

// The home directory of a start: the "home" setting, or, when that is
// empty, the per-user data folder, filled from the shipped folder when it
// does not exist yet or is empty. Its "logs" and "web/tmp" folders are made.
// What was done is appended to notes for the log.
std::string kelPrepareHome(const QString& setting, const QString& shipped, QStringList& notes);
// The shipped home folder next to the program, else the one of the build.
QString kelShippedHome();
