/*
 * Runs the program from start to exit and holds the state its windows share: the numbered view
 * frames, the main window, the title and the command registry. Start-up reads the workspace twice,
 * first to place windows and again, with activation, once the main window, messenger and listener
 * exist. Views are created, shown, hidden and closed through one method, which records the hidden
 * state in the workspace so that saving and the next start agree. Changes of the model arrive as
 * queued notifications and refresh the title, tool bar and commands. Shutdown saves first, then
 * takes down windows, model, calendars, XML and trace in that order.
 */
#include "kel3/app/kel3app.h"

#include <algorithm>
#include <iostream>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QUrl>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QStandardPaths>

#include "kel/io/exif.h"
#include "kel/lang/kdict.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/propmgr.h"
#include "kel/model/viewtype.h"
#include "kel/time/eventtime.h"
#include "kel/time/kfrench.h"
#include "kel/time/kgcal.h"
#include "kel/time/kindian.h"
#include "kel3/app/internetsession.h"
#include "kel3/app/restorereport.h"
#include "kel3/common/commandids.h"
#include "kel3/common/filefilter.h"
#include "kel3/common/focuskeeper.h"
#include "kel3/common/kel3messenger.h"
#include "kel3/common/modelaccess.h"
#include "kel3/common/shellservices.h"
#include "kel3/common/strings.h"
#include "kel3/common/uiguard.h"
#include "kel3/common/uitrace.h"
#include "kel3/mainframe/mainframe.h"
#include "kel3/mainframe/treebar.h"
#include "kel3/timeline/childframe.h"
#include "kel3/views/genview.h"
#include "kel3/views/gpview.h"
#include "kel3/views/htmldisplay.h"
#include "kel3/views/viewframe.h"
#include "noxcore/framework/nox.h"
#include "qycore/qydate.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

namespace {

// The op value is the index, so this table must keep the order of the op constants. For example 4
// gives "OPEN", while -1 or 6 gives "?" instead of reading outside the table.
const char* opName(int op) {
    static const char* const names[] = {"NONE", "SHOW", "HIDE", "TOOGLE", "OPEN", "CLOSE"};
    return op >= 0 && op <= 5 ? names[op] : "?";
}

// Copies a folder tree, hidden entries and empty folders included, and goes on after a failure;
// false means at least one entry was not copied. QFile::copy does not overwrite, so a file that
// already exists at the target counts as a failure. With from "/a" and to "/b", "/a/x/y.txt" lands
// at "/b/x/y.txt".
bool copyFolder(const QString& from, const QString& to) {
    bool ok = QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    const QDir source(from);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + '/' + source.relativeFilePath(path);
        // The copy stands left of "&& ok" in both branches: the other way round, one failure would
        // stop all later copies through short-circuit evaluation.
        if (it.fileInfo().isDir())
            ok = QDir().mkpath(target) && ok;
        else
            ok = QFile::copy(path, target) && ok;
    }
    return ok;
}

// The MFC command-line flags; anything else is a file (Linux paths start
// with "/" too).
bool isShellFlag(const QString& arg) {
    // Entries must be lower case, because the argument is lowered before it is looked up.
    static const QStringList flags = {"/p",           "/pt",        "/dde",
                                      "/automation",  "/embedding", "/unregister",
                                      "/unregserver", "/register",  "/regserver"};
    // Any leading dash makes a flag, but a leading slash only counts for the listed words: "/P" is
    // a flag, "/home/p" is a file.
    return arg.startsWith('-') || flags.contains(arg.toLower());
}

// Adapts frame classes built from the application and a number to the common factory signature;
// the type is dropped because such a class serves a single view type.
template <class Frame>
KelViewFrame* makeNumbered(CKel3App& app, const std::string&, int number) {
    return new Frame(app, number);
}

// The map frame is the one that is also told its type, so it needs a factory of its own.
KelViewFrame* makeMapFrame(CKel3App& app, const std::string& type, int number) {
    return new KelGPClientFrm(app, type, number);
}

}  // namespace

// Prefers the folder found relative to the program and falls back to the path fixed at build time.
// The fallback is returned without a check, so kelPrepareHome tests that the folder exists before
// copying from it.
QString kelShippedHome() {
    // An installed program keeps them under share, found from its own
    // folder, so the whole installation may move.
    const QString besideProgram =
        QCoreApplication::applicationDirPath() + QStringLiteral("/" KEL_INSTALLED_HOME);
    if (QFileInfo(besideProgram).isDir()) return QDir::cleanPath(besideProgram);
    return QStringLiteral(KEL_SHIPPED_HOME);
}

// Settles the home directory. A configured one is taken as it is and never filled; only an empty
// setting leads to the per-user folder, which is filled from the shipped files when it is new.
// Messages are collected in notes because the log lies inside this directory and cannot be open
// yet.
std::string kelPrepareHome(const QString& setting, const QString& shipped, QStringList& notes) {
    QString home = setting;
    // The result carries no trailing separator, since homePath appends parts that start with a
    // slash: "/srv/kel//" becomes "/srv/kel". The size test keeps a lone "/" from becoming an
    // empty setting.
    while (home.size() > 1 && (home.endsWith('/') || home.endsWith('\\')))
        home.chop(1);
    if (home.isEmpty()) {
        // Qt builds this path from the organisation and application names, so both must be set
        // before this function is called.
        home = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        const QDir dir(home);
        // Hidden entries count too: a folder holding a single hidden file is already in use and is
        // not filled again.
        const bool fresh =
            !dir.exists() || dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        if (fresh) {
            if (!shipped.isEmpty() && QFileInfo(shipped).isDir()) {
                const bool ok = copyFolder(shipped, home);
                notes << QStringLiteral("HOME DIRECTORY %1 FILLED FROM %2%3")
                             .arg(home, shipped, ok ? QString() : QStringLiteral(" (INCOMPLETE)"));
            } else {
                QDir().mkpath(home);
                notes << QStringLiteral("HOME DIRECTORY %1 MADE; NO SHIPPED FILES AT %2")
                             .arg(home, shipped);
            }
        } else {
            notes << QStringLiteral("HOME DIRECTORY %1 (PER-USER DATA FOLDER)").arg(home);
            // A home filled before the position databases were shipped gets
            // them; one with its own keeps it as it is.
            const QString gns = QStringLiteral("/data/gis/gns");
            // Copies only when the whole databases folder is absent; an existing one, even an
            // empty one, is left alone.
            if (!shipped.isEmpty() && QFileInfo(shipped + gns).isDir() &&
                !QFileInfo::exists(home + gns)) {
                const bool ok = copyFolder(shipped + gns, home + gns);
                notes << QStringLiteral("POSITION DATABASES %1 FILLED FROM %2%3")
                             .arg(home + gns, shipped + gns,
                                  ok ? QString() : QStringLiteral(" (INCOMPLETE)"));
            }
        }
    }
    // Made for a configured home as well. The trace and log files are opened in logs right after
    // this function returns, so the folder has to exist by then.
    QDir().mkpath(home + QStringLiteral("/logs"));
    QDir().mkpath(home + QStringLiteral("/web/tmp"));
    return home.toStdString();
}

// The registry receives a bare pointer to commandOwner, so the owner is made first and, in the
// destructor, released last. No window exists yet; command handlers must cope with a null
// mainFrame.
CKel3App::CKel3App() {
    commandOwner = std::make_unique<QObject>();
    registry = std::make_unique<KelCommandRegistry>(commandOwner.get());
    registerCommands();
}

// Also correct after ExitInstance: closeViews then returns at once and mainFrame is already null.
// Without ExitInstance it still removes the frames before the main window that contains them.
CKel3App::~CKel3App() {
    closeViews();
    delete mainFrame;
    mainFrame = nullptr;
    focusKeeper.reset();
    registry.reset();
    commandOwner.reset();
}

QWidget* CKel3App::mainWindow() const {
    return mainFrame;
}

// Text sent before the main window exists or after it is gone is dropped.
void CKel3App::setStatusText(StatusPane pane, const QString& text) {
    if (mainFrame) mainFrame->setStatusText(pane, text);
}

// The menu belongs to the tree bar, so it only appears when the owner is the main frame itself. A
// null owner or another widget makes the cast give null, and nothing happens.
void CKel3App::showObjectMenu(QWidget* owner, const KelSelection& selection, const QPoint& at,
                              bool classItems) {
    auto* frame = dynamic_cast<CMainFrame*>(owner);
    if (frame && frame->getTreeBar())
        frame->getTreeBar()->showContextMenu(selection, at, frame, classItems);
}

// The parts are joined without a separator, so relative has to start with a slash, as in
// "/web/tmp".
std::string CKel3App::homePath(const char* relative) const {
    return model().getHomeDir() + relative;
}

// Trailing slashes are cut so that callers can append a path that starts with one: "host//"
// becomes "host". A setting made of slashes alone gives an empty string.
std::string CKel3App::getSiteAddress() {
    std::string site =
        KelProfile::getString("site", QStringLiteral("https://www.zo-rak.com")).toStdString();
    while (!site.empty() && site.back() == '/')
        site.pop_back();
    return site;
}

// The result is always positive and at most MAX_DOWNLOAD_SECONDS.
long CKel3App::getDownloadSeconds() {
    bool number = false;
    // Empty text, letters and digits too long for a long all leave number false and give the
    // default. Only a value that parses and exceeds the limit is cut down to the maximum.
    const long seconds = KelProfile::getString("download-seconds").trimmed().toLong(&number);
    // No limit at all is not offered: an endless body would hold the
    // session for ever. Beyond what the transfer takes, its longest.
    if (!number || seconds <= 0) return DEFAULT_DOWNLOAD_SECONDS;
    return std::min(seconds, MAX_DOWNLOAD_SECONDS);
}

// Called from the constructor. The handlers capture this, which holds because the registry is a
// member and is released in the destructor.
void CKel3App::registerCommands() {
    KelCommandRegistry& r = *registry;
    r.add(KelCmd::FILE_NEW, "&New", [this] { OnFileNew(); });
    r.add(KelCmd::FILE_OPEN, "&Open...", [this] { OnFileOpen(); });
    r.add(KelCmd::FILE_CLOSE, "&Close", [this] { OnFileClose(); });
    r.add(KelCmd::FILE_SAVE, "&Save", [this] { OnFileSave(); });
    r.add(KelCmd::FILE_SAVE_AS, "Save &As...", [this] { OnFileSaveAs(); });
    r.add(KelCmd::FILE_NEW_WORKSPACE, "New Workspace", [this] { OnFileNewWorkspace(); });
    r.add(KelCmd::FILE_OPEN_WORKSPACE, "Open Workspace...", [this] { OnFileOpenWorkspace(); });
    r.add(KelCmd::FILE_SAVE_WORKSPACE, "Save Workspace", [this] { OnFileSaveWorkspace(); });
    r.add(KelCmd::FILE_CLEANUP_WORKSPACE_PROPERTIES, "Cleanup Workspace Property Definitions",
          [this] { OnFileCleanupworkspaceproperties(); });
    // One command for each recent file slot. The id is captured by value, so every handler keeps
    // its own: FILE_MRU_FILE1 + 2 opens entry 2, counted from 0.
    for (int id = KelCmd::FILE_MRU_FILE1; id <= KelCmd::FILE_MRU_LAST; ++id)
        r.add(id, QString(), [this, id] { OnFileMruFile(id - KelCmd::FILE_MRU_FILE1); });
    r.add(KelCmd::APP_EXIT, "E&xit", [this] {
        if (mainFrame) mainFrame->close();
    });
    r.add(KelCmd::HELP_CHECK_UPDATES, "Check ZO-RAK &Updates", [this] { OnHelpCheckUpdates(); });
    r.add(KelCmd::HELP_VISIT, "Visit ZO-RAK...", [this] { OnHelpVisit(); });
    r.add(KelCmd::EDIT_SEARCH_DATABASE, "Search &ZO-RAK Database...",
          [this] { OnEditSearchDatabase(); });
    r.add(KelCmd::BROWSE_WORLD_MAPS, "Browse World Maps (googl maps)",
          [this] { OnBrowseWorldMaps(); });
    registerObjectCommands();
}

// The order of the steps matters throughout: names before the home directory, home before the
// trace, trace before the model is loaded, and the main window before views are restored. No path
// returns false; failures are logged and start-up goes on.
bool CKel3App::InitInstance(const QStringList& arguments) {
    std::cout << "Starting initialisation..." << std::endl;
    // Has to be read before setCurrent moves the process to the home directory; a relative file
    // argument is resolved against it near the end.
    startDirectory = QDir::currentPath();
    // The file dialogs open where the user started the program, not in the
    // home directory the process works in.
    KelQtShellServices::setStartDirectory(startDirectory);
    // Common controls need no initialisation here; the profile is QSettings.
    QCoreApplication::setOrganizationName(KelProfile::ORGANIZATION);
    // With the organisation above, this name decides where kelPrepareHome finds the per-user
    // folder.
    QCoreApplication::setApplicationName(KelProfile::APPLICATION);
    recentFileList.load();
    // ExitInstance writes "false" again, so a stored "true" means that a run is active or ended
    // without getting there.
    KelProfile::writeString("lock", "true");

    QStringList homeNotes;
    const std::string home =
        kelPrepareHome(KelProfile::getString("home"),
                       shippedHome.isEmpty() ? kelShippedHome() : shippedHome, homeNotes);
    model().setHomeDir(home);
    std::cout << "Setting home directory: " << home << std::endl;
    // Relative files of the framework ("./conf/...") belong in the home
    // directory, never in the folder the user started from.
    if (!QDir::setCurrent(QString::fromStdString(home)))
        std::cerr << "Cannot work in the home directory " << home << std::endl;

    // Needs the logs folder that kelPrepareHome has just made. Only from here on can the held
    // notes be logged.
    QYIO::init(false, true, homePath("/logs/debug.trc"), "", homePath("/logs/zo-rak.log"), true);
    std::cout << "Starting trace" << std::endl;
    for (const QString& note : homeNotes)
        logAction(note.toStdString());
    kelRemoveDownloadLeftovers(homePath("/web/tmp"));
    // Comes before the first XML file, the default properties, is loaded below.
    QyXml::initialize();

    // The model is handed these three objects, but this class deletes them: ExitInstance takes
    // them back by setting null in their place.
    navigationDefault = new KelHtmlNavigationDefault();
    model().setNavigation(1, navigationDefault);
    navigationInternal = new KelHtmlNavigationInternal(*this);
    model().setNavigation(2, navigationInternal);
    internetSession = new KelInternetSession();
    model().setInternetSession(internetSession);

    KelExifReader::loadTagNames(homePath("/config/exif-tags.cfg"));
    *QYIO::out() << "Loading default properties..." << endl;
    KelPropertyManager::instance()->load(homePath("/config/properties.xml"));
    *QYIO::out() << *KelPropertyManager::instance() << endl;

    const std::string language = KelProfile::getString("lg").toStdString();
    // A first start has no language yet: the empty code's id is no language,
    // its names are written as "default" and read back as another language,
    // and the import's places ("en") never show. Use the default language.
    model().setCurrentLanguage(language.empty() ? KEL_UNDEFINED_LANGUAGE
                                                : getLanguageId(language, false));
    KelDictionaryRepository::getInstance()->load(model().getDefaultLanguage());

    // No OLE on this platform; pictures load through Qt.
    helpFile = homePath("/docs/hlp/kel13.chm");

    const std::string workspace = KelProfile::getString("wp").toStdString();
    // First pass, without activation: it fills the workspace entries that applyPlacement and
    // restoreViews read, while the databases stay closed because there is no window or messenger
    // yet.
    openWorkspace(workspace, false, true);
    currentWorkspace().addView(KelViewType::TREE_BAR, 0);
    currentWorkspace().addView(KelViewType::PICTURE_BAR, 0);
    QyXml::createUtf8Transcoder();
    // The document templates of the class library have no counterpart: no
    // document object is ever made.

    font = QFont(QStringLiteral("Arial"));
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::SansSerif);

    // Before the first window and the first question show.
    focusKeeper = std::make_unique<KelFocusKeeper>();
    mainFrame = new CMainFrame(*this);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Without a stored placement: most of the screen.
        const QRect area = screen->availableGeometry();
        // Multiplied before dividing, as 4 / 5 alone is 0 in whole numbers. A screen area of 1920
        // by 1080 gives 1536 by 864.
        mainFrame->resize(area.width() * 4 / 5, area.height() * 4 / 5);
    }
    // Overrides the default size when the workspace holds a placement, and comes before show so
    // that the window does not jump.
    applyPlacement(KelViewKey(KelViewType::MAIN, 0), mainFrame);
    updateTitle();
    restoreViews();
    mainFrame->show();

    // A messenger supplied from outside is used but not owned; ExitInstance deletes only the one
    // made here. It is installed before the second workspace pass, which may have something to
    // tell.
    ownMessenger = externalMessenger ? externalMessenger : new CKel3Messenger();
    if (auto* window = dynamic_cast<CKel3Messenger*>(ownMessenger))
        window->setOwnerWindow(mainFrame);
    KelMessenger::setInstance(ownMessenger);

    // Registered after the windows exist. The flag lets ExitInstance remove the listener only if
    // this point was reached.
    model().getNotifier()->addListener(this, true);
    listening = true;

    // Second pass, now activating the databases. It replaces the current workspace with a fresh
    // reading of the file, so the two bar entries added after the first pass must be added again.
    openWorkspace(workspace, true, true);
    currentWorkspace().addView(KelViewType::TREE_BAR, 0);
    currentWorkspace().addView(KelViewType::PICTURE_BAR, 0);

    // A file argument is opened; a shell command (print, DDE, ...) is not
    // carried out, and no empty database is made.
    bool shellCommand = false;
    QString file;
    // The first argument that is no flag is the file and later ones are ignored. A flag in any
    // position prevents the opening: "a.dat /p" opens nothing.
    for (const QString& arg : arguments) {
        if (isShellFlag(arg))
            shellCommand = true;
        else if (file.isEmpty())
            file = arg;
    }
    if (!shellCommand && !file.isEmpty()) {
        // A web or file address is opened as it stands; only a file name is
        // taken from where the user started the program.
        const QString scheme = QUrl(file).scheme().toLower();
        // The scheme alone is not enough, since a file name may contain a colon: "http:notes" has
        // the scheme http but lacks "://" and is resolved as a file name.
        const bool address =
            (scheme == QStringLiteral("http") || scheme == QStringLiteral("https") ||
             scheme == QStringLiteral("file")) &&
            file.startsWith(scheme + QStringLiteral("://"), Qt::CaseInsensitive);
        OpenDocumentFile(
            (address ? file : QDir(startDirectory).absoluteFilePath(file)).toStdWString());
    }

    // openWorkspace only queues its notification. Delivering it here brings the windows up to
    // date, and a failing listener is traced without ending the start.
    kelGuarded([&] { model().getNotifier()->dispatch(nullptr); },
               kelTraceLine("Dispatch failed at start-up."));
    updateTitle();
    registry->updateAll();

    // Asked last, with the window visible and the messenger installed; the answer does not affect
    // the return value.
    if (KelMessenger::instance()->ask(
            "Do you allow me to check ZO-RAK website for newer application version?"))
        registry->execute(KelCmd::HELP_CHECK_UPDATES);
    return true;
}

// Brings back the frames of the stored workspace. The location view 0 is always created, even
// without an entry; timelines, genealogies and HTML views come back from their entries, and other
// types are left out.
void CKel3App::restoreViews() {
    const KelWorkspace& workspace = currentWorkspace();
    const auto& views = workspace.getViews();
    bool givHidden = false;
    if (const auto giv = views.find(KelViewType::LOCATIONS); giv != views.end()) {
        if (const auto v = giv->second.find(0); v != giv->second.end())
            givHidden = v->second.isHidden();
    }
    // With op NONE the show argument decides alone: the frame is built in any case and then hidden
    // if it was stored hidden.
    showView(KelViewType::LOCATIONS, 0, nullptr, !givHidden, false, NONE);
    // A copy: showing views adds entries.
    const KelWorkspace::ViewMap snapshot = workspace.getViews();
    for (const auto& [type, numbers] : snapshot) {
        if (type != KelViewType::TIMELINE && type != KelViewType::GENEALOGY &&
            type != KelViewType::HTML)
            continue;
        for (const auto& [number, view] : numbers) {
            // A hidden HTML view is not built at all, whereas a hidden timeline, or a hidden
            // genealogy that was once placed, gets a frame that stays hidden.
            if (type == KelViewType::HTML && view.isHidden()) continue;
            // The settings of these views are kept in entries of their own
            // even when they never were windows: such an entry has no placement.
            if (type != KelViewType::TIMELINE && view.getWindowState() == 0 &&
                view.getGeometry() == KelWorkspaceView::Geometry{})
                continue;
            showView(type, number, nullptr, !view.isHidden(), false, NONE);
        }
    }
}

// Saving comes before anything is deleted, because the save reads the frames, the model and the
// messenger.
int CKel3App::ExitInstance() {
    logAction("EXIT APPLICATION");
    // From here on no notification reaches update, which would use the windows and commands during
    // the teardown.
    if (listening) model().getNotifier()->removeListener(this);
    listening = false;
    KelProfile::writeString("lg",
                            QString::fromStdString(getLanguageCode(model().getCurrentLanguage())));
    closeWorkspace(false);
    // Guarded so that a failed save does not skip the rest of the shutdown. Without a workspace
    // path this still asks for a file name.
    kelGuarded("Saving the workspace", [&] { OnFileSaveWorkspace(); });
    // With no path the stored last workspace stays as it was, so a file that could not be read
    // this time is tried again at the next start.
    if (!currentWorkspace().getPath().empty())
        KelProfile::writeString("wp", QString::fromStdString(currentWorkspace().getPath()));
    KelProfile::writeString("lock", "false");

    // The setter returns the former object, so the model has already let go of it when it is
    // deleted.
    delete model().setNavigation(1, nullptr);
    delete model().setNavigation(2, nullptr);
    // Transfers are ended while their session still exists.
    kelEndWebTransfers();
    delete model().setInternetSession(nullptr);
    navigationDefault = nullptr;
    navigationInternal = nullptr;
    internetSession = nullptr;

    // The frames lie in the main window's area and go before it.
    closeViews();
    kelGuarded(
        [&] {
            // Deletes the messenger only if it is still the installed one and was made by
            // InitInstance; one supplied from outside stays with its owner.
            KelMessenger* installed = KelMessenger::setInstance(nullptr);
            if (installed == ownMessenger && ownMessenger != externalMessenger) delete ownMessenger;
            ownMessenger = nullptr;
        },
        kelQuietly);
    font = QFont();
    delete mainFrame;
    mainFrame = nullptr;
    focusKeeper.reset();

    // The model goes after the windows and the messenger, which work on it.
    KelApplication::destroyAll();
    KelGuiContext::deleteInstance();
    // The caches keep times of the calendars deleted next.
    KelOVCacheRepository::deleteInstance();
    KelNullTimeSource::deleteInstance();
    KelGregorianCalendar::deleteInstance();
    KelJulianCalendar::deleteInstance();
    KelFrenchCalendar::deleteInstance();
    KelIndianCalendar::deleteInstance();
    KelDictionaryRepository::getInstance()->clear();
    KelLanguageRegistry::deleteInstance();
    KelExifReader::freeTagNames();
    // Undoes the start in reverse: the transcoder was made after the XML library was initialised
    // and is deleted before the library ends.
    QyXml::deleteUtf8Transcoder();
    QyXml::terminate();
    Nox::shutdown();
    // Last, so that the steps above can still write to the trace.
    QYIO::close();
    return 0;
}

// ---------------------------------------------------------------- views

QWidget* CKel3App::showView(const std::string& type, int id, int* outId, bool show, bool toogle,
                            int op) {
    // The op is first reduced to NONE where possible: OPEN picks a number and becomes a plain
    // show, SHOW with -1 picks a frame or turns into OPEN, and CLOSE ends early. The rest creates
    // the frame if needed and applies show and toogle. The result is the frame's view, also when
    // it was hidden, or null after CLOSE or a failure.
    QyTraceScope trace("CKel3App::showView", __FILE__, __LINE__, QyLevel::DEBUG);
    *QYIO::out() << "viewtype=\"" << type << "\" id=\"" << id << "\" show=\"" << show
                 << "\" toogle=\"" << toogle << "\" op=\"" << op << "\" " << endl;
    logAction("SHOW VIEW " + type + " " + std::to_string(id) + ": " + opName(op) + "," +
              std::to_string(show) + "," + std::to_string(toogle));
    if (outId) *outId = id;
    // Filled on first use. An empty table also tells closeViews that there is nothing to close, so
    // it must be filled before any frame is registered.
    if (frameClasses.empty()) {
        frameClasses[KelViewType::TIMELINE] = &makeNumbered<CChildFrame>;
        frameClasses[KelViewType::LOCATIONS] = &makeMapFrame;
        frameClasses[KelViewType::HTML] = &makeNumbered<KelHtmlClientFrm>;
        frameClasses[KelViewType::GENEALOGY] = &makeNumbered<KelGenClientFrm>;
    }
    KelWorkspace& workspace = currentWorkspace();
    auto& registered = frames[type];
    // The number -1 stands for any view of the type. The first registered number is taken, even if
    // its frame was closed meanwhile; the frame is then built anew below. With nothing registered
    // this opens number 0.
    if (op == SHOW && id == -1) {
        if (registered.empty()) {
            op = OPEN;
        } else {
            id = registered.begin()->first;
            if (outId) *outId = id;
            show = true;
            toogle = false;
            op = NONE;
        }
    }
    if (op == OPEN) {
        if (id == -1) {
            auto& views = workspace.getViews()[type];
            id = 0;
            // Takes the lowest number that has no living frame or whose entry is hidden. With 0
            // visible and 1 hidden, view 1 is reused; with 0 and 1 both visible, 2 is opened. The
            // loop ends because the registered numbers do.
            for (;; ++id) {
                const auto frame = registered.find(id);
                if (frame == registered.end() || !frame->second) break;
                const auto view = views.find(id);
                if (view != views.end() && view->second.isHidden()) break;
            }
            if (outId) *outId = id;
        }
        logAction("=> VIEW NUMBER " + std::to_string(id));
        workspace.addView(type, id, !(timelineAfterRead && type == KelViewType::TIMELINE));
        show = true;
        toogle = false;
        op = NONE;
    }
    // Erasing the entry keeps the view from coming back at the next start, unlike hiding, which
    // keeps entry and placement.
    if (op == CLOSE) {
        auto views = workspace.getViews().find(type);
        if (views != workspace.getViews().end()) views->second.erase(id);
        const auto frame = registered.find(id);
        if (frame != registered.end() && frame->second) {
            KelViewFrame* closing = frame->second;
            // Cleared at once so that lookups no longer find the frame. The object itself lives
            // until control returns to the event loop, so a frame may close itself from its own
            // handler.
            frame->second = nullptr;
            closing->hide();
            closing->deleteLater();
        }
        return nullptr;
    }
    // What is left here is HIDE, TOOGLE, or SHOW with a given number; these return without
    // touching a frame. Hiding and toggling go through the show and toogle arguments with op NONE.
    if (op != NONE) return nullptr;

    // A QPointer turns null when its frame is deleted elsewhere, so such a number counts as not
    // existing and gets a new frame.
    QPointer<KelViewFrame>& slot = registered[id];
    const bool existed = !slot.isNull();
    if (!existed && type == KelViewType::TIMELINE) {
        // A timeline draws from its event cache and its workspace entry: a
        // number shown without either (File/New on a first start) would
        // stay blank, whatever is created later.
        auto& views = workspace.getViews()[type];
        const KelViewKey key(type, id);
        if (views.find(id) == views.end()) {
            workspace.addView(type, id);
        } else if (!KelOVCacheRepository::instance()->contains(key)) {
            KelOVCacheRepository::instance()->create(key).remap(model().getDatabases());
        }
    }
    if (!existed) {
        // An unknown type, or a call while there is no main window, is traced and gives null.
        const auto factory = frameClasses.find(type);
        if (factory == frameClasses.end() || !mainFrame) {
            failureTrace() << "No frame for the view " << type << " " << id << endl;
            return nullptr;
        }
        KelViewFrame* frame = factory->second(*this, type, id);
        slot = frame;
        frame->setWindowTitle(QString::fromStdString(type));
        // Closing the window only hides it, so the registered frame, its contents and its number
        // remain for the next show.
        frame->setAttribute(Qt::WA_DeleteOnClose, false);
        mainFrame->getMdiArea()->addSubWindow(frame);
        applyPlacement(KelViewKey(type, id), frame);
        // Before it shows, while the workspace still tells whether it was placed.
        frame->initialUpdate();
        frame->show();
    }
    KelViewFrame* frame = slot;
    // The test of existed is needed because a new frame was shown just above: without it, a toggle
    // would hide the view it had created. Repeated toggles thus show, hide and show again.
    const bool hide = !show || (toogle && existed && frame->isVisible());
    if (hide) {
        frame->hide();
    } else {
        frame->show();
        frame->raise();
        mainFrame->getMdiArea()->setActiveSubWindow(frame);
    }
    // Read by restoreViews at the next start and by the number search above; the entry is created
    // if there is none.
    workspace.getViews()[type][id].setHidden(hide);
    return frame->getView();
}

// A second call returns at once, which the destructor relies on after ExitInstance. The slots stay
// in the map but are null.
void CKel3App::closeViews() {
    if (frameClasses.empty()) return;
    for (auto& [type, numbers] : frames) {
        for (auto& [number, frame] : numbers) {
            // Each deletion is guarded on its own, so that one failing frame does not keep the
            // others alive. Deleting an empty slot does nothing.
            kelGuarded([&] { delete frame.data(); }, kelQuietly);
            frame = nullptr;
        }
    }
    frameClasses.clear();
}

// Finds the key by comparing addresses. An empty type means the widget is not a registered frame,
// and savePlacement ignores such a key.
KelViewKey CKel3App::getViewKey(const QWidget* frame) const {
    if (frame) {
        for (const auto& [type, numbers] : frames) {
            for (const auto& [number, registered] : numbers) {
                if (registered.data() == frame) return KelViewKey(type, number);
            }
        }
    }
    return KelViewKey(std::string(), 0);
}

// Null covers an unknown type, an unknown number and a frame that is gone. It uses find, not [],
// so that a question adds no empty slots.
KelViewFrame* CKel3App::getFrame(const std::string& type, int number) const {
    const auto numbers = frames.find(type);
    if (numbers == frames.end()) return nullptr;
    const auto frame = numbers->second.find(number);
    return frame == numbers->second.end() ? nullptr : frame->second.data();
}

CChildFrame* CKel3App::getActiveTimelineFrame() const {
    if (!mainFrame) return nullptr;
    // Null as well when the active window is a view of another kind or no window is active.
    return dynamic_cast<CChildFrame*>(mainFrame->getMdiArea()->activeSubWindow());
}

QWidget* CKel3App::getActiveTimelineWindow() const {
    return getActiveTimelineFrame();
}

// This and the accessors below fetch the shared instance on every call. ExitInstance deletes
// several of them, so a reference must not be kept beyond it.
KelApplication& CKel3App::model() const {
    return *KelApplication::instance(0);
}

KelOVCacheRepository& CKel3App::viewCaches() const {
    return *KelOVCacheRepository::instance();
}

KelPropertyManager& CKel3App::properties() const {
    return *KelPropertyManager::instance();
}

KelGuiContext& CKel3App::display() const {
    return *KelGuiContext::instance();
}

KelMessenger& CKel3App::messenger() const {
    return *KelMessenger::instance();
}

KelShellServices& CKel3App::dialogs() const {
    return *KelShellServices::instance();
}

KelDictionaryRepository& CKel3App::dictionaries() const {
    return *KelDictionaryRepository::getInstance();
}

KelLanguageRegistry& CKel3App::languages() const {
    return *KelLanguageRegistry::getInstance();
}

// The stored x and y count from the parent's outer edge, 2 pixels outside
// the area the window is placed in; the same offset is added when saving.
void CKel3App::applyPlacement(const KelViewKey& key, QWidget* window) {
    // Changes nothing for a view without an entry, and adds none, so the caller's default
    // placement stays.
    if (!window) return;
    const auto& views = currentWorkspace().getViews();
    const auto numbers = views.find(key.type);
    if (numbers == views.end()) return;
    const auto view = numbers->second.find(key.number);
    if (view == numbers->second.end()) return;
    const KelWorkspaceView::Geometry& g = view->second.getGeometry();
    // A size of zero means that no geometry was stored; position and size are then both left
    // alone.
    if (g.cx > 0 && g.cy > 0) {
        int x = g.x - 2;
        int y = g.y - 2;
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        // A window beyond the right or lower edge, perhaps from a larger screen, goes to the
        // corner. On an area 1920 wide, a stored x of 2500 gives 2498, and x and y both become 0.
        if (x > area.width() || y > area.height()) x = y = 0;
        window->move(x, y);
        window->resize(g.cx, g.cy);
    }
    // Set after move and resize, so that the stored geometry is what the window returns to from
    // maximized. The states are 2 for maximized, 1 for minimized and 0 for normal.
    if (view->second.getWindowState() == 2)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
    else if (view->second.getWindowState() == 1)
        window->setWindowState(window->windowState() | Qt::WindowMinimized);
}

// Counterpart of applyPlacement; unlike it, this creates the entry when the view has none.
void CKel3App::savePlacement(const KelViewKey& key, QWidget* window) {
    if (!window || key.type.empty()) return;
    KelWorkspaceView& view = currentWorkspace().getViews()[key.type][key.number];
    // A maximized or minimized window updates the state only. The geometry stored earlier is kept,
    // because the present one is not the size to return to.
    if (window->isMaximized()) {
        view.setWindowState(2);
    } else if (window->isMinimized()) {
        view.setWindowState(1);
    } else {
        view.setWindowState(0);
        const QPoint at = window->pos();
        // A window at 100, 50 is stored as 102, 52, and applyPlacement takes the 2 off again.
        view.setGeometry(at.x() + 2, at.y() + 2, window->width(), window->height());
    }
}

// ------------------------------------------------------------ workspace

bool CKel3App::openWorkspace(const std::string& path, bool activate, bool readProperties) {
    // Replaces properties and workspace while notifications are held back. True means that a path
    // was given and nothing threw; whether the file was readable shows in the workspace path,
    // which is emptied if not.
    QyTraceScope trace("CKel3App::openWorkspace", __FILE__, __LINE__, QyLevel::DEBUG);
    *QYIO::out() << "path=\"" << path << "\", activate=" << activate << endl;
    logAction("OPEN WORKSPACE: " + path + (activate ? " ACTIVATE" : ""));
    KelNotifier* notifier = model().getNotifier();
    notifier->suspend();
    bool result = false;
    // What the restore cannot open or keep is told once, at its end. The
    // first reading at start-up is read again with activation: it only logs.
    KelRestoreReport report(path);
    kelGuarded(
        [&] {
            *QYIO::out() << "Clear property manager..." << endl;
            // Cleared first so that definitions of the previous workspace do not survive; the
            // defaults come next and the workspace file may add its own.
            KelPropertyManager::instance()->clear();
            *QYIO::out() << "Loading default properties..." << endl;
            KelPropertyManager::instance()->load(homePath("/config/properties.xml"));
            *QYIO::out() << *KelPropertyManager::instance() << endl;
            KelWorkspace defaults(homePath("/config/wpdef.zrw"));
            defaults.load(false);
            if (!path.empty()) {
                KelWorkspace workspace(path);
                // An unreadable file is not bound: saving the empty workspace at
                // exit would replace it.
                if (!workspace.load(readProperties)) workspace.setPath(std::string());
                workspace.mergeFilters(defaults);
                *QYIO::out() << "Workspace is good." << endl;
                // The shared workspace is replaced only after the file has been read, and before
                // activation, which works on the shared one.
                currentWorkspace() = workspace;
                *QYIO::out() << "Read workspace: " << currentWorkspace() << endl;
                if (activate) {
                    // One title once every database is open, not one per database.
                    const TitleHold hold(*this);
                    currentWorkspace().activate(*this);
                }
                result = true;
            }
        },
        [&](const char*) {
            failureTrace() << "Opening the workspace " << path << " failed." << endl;
        });
    if (activate) report.tell();
    // The single changes queued during loading are replaced by one ALL. It is posted after the
    // discard, or it would be thrown away with them. It is only queued: callers dispatch it when
    // they are ready.
    notifier->discardPending();
    notifier->resume();
    notifier->post(KelNotification(KelNotification::ALL, KelUIdent()));
    return result;
}

// Without reset nothing is touched. The exit relies on this, since the databases must still be
// open when the workspace is saved after it.
void CKel3App::closeWorkspace(bool reset) {
    if (reset) resetApplication();
}

void CKel3App::OnFileNewWorkspace() {
    // The databases go with the workspace: asked as at exit, Cancel keeps all.
    if (!trySaveModifiedDatabases()) return;
    closeWorkspace(true);
    // The view entries are carried over so that the frames still on screen keep their placement
    // and hidden state; everything else starts afresh.
    KelWorkspace fresh;
    for (const auto& [type, numbers] : currentWorkspace().getViews())
        fresh.getViews()[type] = numbers;
    currentWorkspace() = fresh;
    updateTitle();
}

void CKel3App::OnFileOpenWorkspace() {
    const QString path = KelShellServices::instance()->openFileName(
        mainWindow(), QStringLiteral("zrw"), QString::fromUtf8(KelFilters::WORKSPACE),
        KelShellServices::MUST_EXIST);
    if (path.isEmpty()) return;
    openChosenWorkspace(path.toStdString());
}

void CKel3App::openChosenWorkspace(const std::string& path) {
    // A file that cannot be read is found out before anything is asked or
    // dropped: a truncated file would otherwise close the open databases and
    // activate only what was read before the fault.
    if (KelWorkspace probe(path); !probe.load(false)) return;
    if (!trySaveModifiedDatabases()) return;
    openWorkspace(path, true, true);
    // Delivers the ALL that openWorkspace left in the queue; the windows would otherwise show the
    // old state until the next dispatch.
    model().getNotifier()->dispatch(nullptr);
}

void CKel3App::OnFileSaveWorkspace() {
    // Brings the workspace in line with what is open now, then writes it. It runs from the menu
    // and from ExitInstance, so the file dialog may also appear at exit.
    KelWorkspace& workspace = currentWorkspace();
    logAction("SAVE WORKSPACE: " + workspace.getPath());
    bool chosen = false;
    if (workspace.getPath().empty()) {
        const QString path = KelShellServices::instance()->saveFileName(
            mainWindow(), QString(), QStringLiteral("zrw"),
            QString::fromUtf8(KelFilters::WORKSPACE), KelShellServices::OVERWRITE_PROMPT);
        if (path.isEmpty()) {
            KelShellServices::instance()->messageBox(
                nullptr, QStringLiteral("Invalid file name. Workspace will not be saved."),
                QStringLiteral("Message"), KelShellServices::OK, KelShellServices::EXCLAMATION);
            return;
        }
        workspace.setModified(false);
        workspace.setPath(path.toStdString());
        chosen = true;
    }
    KelGuiContext::instance()->prepareWorkspaceViews();
    // A genealogical or HTML view comes back at the next start only when it
    // is open now.
    for (const char* type : {KelViewType::GENEALOGY, KelViewType::HTML})
        for (auto& [number, view] : workspace.getViews()[type]) {
            // Overrides the flag kept by showView, since the user may have closed the window
            // directly. Timeline entries are not touched by this loop.
            const KelViewFrame* frame = getFrame(type, number);
            view.setHidden(!frame || frame->isHidden());
        }
    // The list is built anew from the open databases, so that ones closed since the last save drop
    // out.
    workspace.clearDatabases();
    for (const auto& [id, instance] : model().getDatabases().getDatabaseMap()) {
        const KelDatabaseInstance& database = model().getDatabases().getDatabase(id);
        workspace.setDatabase(static_cast<int>(id), database.getPath(), database.isUnloaded());
    }
    workspace.setActiveDatabaseId(static_cast<int>(model().getCurrentDbid()));
    if (!workspace.save()) {
        const std::string& reason = workspace.getSaveError();
        // Without a reason the message ends in a full stop; otherwise a colon and the reason
        // follow the path.
        KelMessenger::instance()->error("Cannot save the workspace " + workspace.getPath() +
                                        (reason.empty() ? "." : ": " + reason));
        // A name that holds no workspace must not become the last workspace.
        if (chosen) workspace.setPath(std::string());
    }
    updateTitle();
}

void CKel3App::OnFileCleanupworkspaceproperties() {
    // A copy on purpose: openWorkspace replaces the current workspace while it still uses the path
    // it was given.
    const std::string path = currentWorkspace().getPath();
    if (path.empty()) return;
    if (!KelMessenger::instance()->ask(
            "This operation will erase all the event properties stored in the active "
            "workspace.\nOnly default properties will remain. Do you confirm the operation?"))
        return;
    // The workspace is read and its databases opened again: their changes
    // are asked about first.
    if (!trySaveModifiedDatabases()) return;
    logAction("CLEANUP WORKSPACE PROPERTY DEFINITIONS");
    // The false keeps the file's property definitions from being read, which leaves only the
    // defaults that openWorkspace loads.
    openWorkspace(path, true, false);
    model().getNotifier()->dispatch(nullptr);
}

// A counter and not a flag, so that holds may be nested.
CKel3App::TitleHold::TitleHold(CKel3App& app) : app(app) {
    ++app.titleHolds;
}

// Only the outermost hold updates the title, and only if someone asked meanwhile. With two holds
// the inner one counts 2 down to 1 and returns; the outer one reaches 0 and updates once. The
// guard keeps exceptions from leaving the destructor.
CKel3App::TitleHold::~TitleHold() {
    if (--app.titleHolds > 0 || !app.titlePending) return;
    app.titlePending = false;
    kelGuarded([this] { app.updateTitle(); }, kelTraceLine("The title was not updated."));
}

void CKel3App::updateTitle() {
    if (!mainFrame) return;
    // The request is remembered, not lost: the last TitleHold carries it out.
    if (titleHolds > 0) {
        titlePending = true;
        return;
    }
    const KelDatabaseInstance* database = model().getCurrentDatabase();
    // The mark stands for unsaved work in any open database, not only in
    // the current one: another database's edits must not look saved.
    bool modified = database->isModified();
    for (const auto& [id, instance] : model().getDatabases().getDatabaseMap()) {
        if (modified) break;
        modified = instance.isModified();
    }
    // Gives, after the program title, a form such as "[/a/w.zrw] - [Name, /a/b *]", with the star
    // only for unsaved work.
    QString title = kelLoadString(KelStrings::APP_TITLE) + " [" +
                    QString::fromStdString(currentWorkspace().getPath()) + "] - [" +
                    QString::fromStdString(database->getName()) + ", " +
                    QString::fromStdString(database->getPath()) + (modified ? " *" : "") + "]";
    // "[*]" would be taken for the modified mark of the window.
    title.replace(QStringLiteral("[*]"), QStringLiteral("[**]"));
    mainFrame->setWindowTitle(title);
}

// Both commands act on the selected object, so they are enabled only while there is one.
void CKel3App::updateToolBar() {
    const bool selected = model().getSelectedObject().isSet();
    for (int id : {KelCmd::EVENT_PROPERTIES, KelCmd::EVENT_EDIT}) {
        QAction* action = registry->action(id);
        if (!action) continue;
        action->setEnabled(selected);
        // A checked button without a selection would show an editing state that no longer applies.
        if (!selected && action->isCheckable()) action->setChecked(false);
    }
}

// Called by the notifier with all queued changes at once. The guard keeps a failure here from
// reaching the notifier's caller.
void CKel3App::update(const std::list<KelNotification>& queue, KelListener* /*sender*/) {
    kelGuarded(
        [&] {
            for (const KelNotification& notification : queue) {
                if (notification.getOp() == KelNotification::STATE_CHANGED ||
                    notification.getOp() == KelNotification::ALL)
                    updateTitle();
            }
            // Done once for each queue and whatever it contains, because a change of selection
            // need not be one of the two operations tested above.
            updateToolBar();
            registry->updateAll();
        },
        kelTraceLine("Listener of the application failed."));
}

// ------------------------------------------------------------- callback

void CKel3App::resetApplication() {
    logAction("RESET APPLICATION");
    model().reset();
    // Follows the reset so that changes queued before or during it, which speak of objects now
    // gone, are dropped. One ALL then refreshes every listener at once.
    model().getNotifier()->clearQueue();
    model().getNotifier()->postAndDispatch(KelNotification(KelNotification::ALL, KelUIdent()),
                                           nullptr);
}

void CKel3App::activateDatabase(int dbid) {
    logAction("ACTIVATE DATABASE: " + std::to_string(dbid));
    model().setCurrentDatabase(static_cast<std::uint32_t>(dbid));
}

// Names are compared exactly, and one outside these five changes nothing.
void CKel3App::setViewOption(const std::string& name, const QyValue& value) {
    KelGuiContext* context = KelGuiContext::instance();
    if (name == "sf")
        context->setScaleFactor(value.toInt());
    else if (name == "tu")
        context->setTimeUnit(static_cast<KelTimeUnit>(value.toInt()), true);
    else if (name == "grid")
        context->setFlag("GRID", value.toBool());
    else if (name == "cent")
        context->setFlag("CENTURIES", value.toBool());
    else if (name == "style")
        context->setStyle(value.toInt());
}

// Gives a timeline cache the size of the pane it is drawn in. Caches of other view types, and
// those whose frame does not exist yet, keep their size.
void CKel3App::updateViewCache(KelOVCache& cache) {
    const KelViewKey key = cache.getViewKey();
    if (key.type != KelViewType::TIMELINE) return;
    auto* frame = dynamic_cast<CChildFrame*>(getFrame(key.type, key.number));
    if (!frame) return;
    int width = 0;
    int height = 0;
    frame->getGraphicPaneSize(width, height);
    cache.setWindowSize(width, height);
}
