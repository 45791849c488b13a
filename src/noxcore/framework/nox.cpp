/*
 * Owns the framework's process-wide objects and controls their start, reload and end. All but the
 * directory set are built on first request through instance(); the set exists only between init
 * and shutdown. init clears any earlier state, prepares preferences, listeners and configuration,
 * and fills the set last. The preference listeners at the end act on the set and the views while
 * the program runs.
 */
#include "noxcore/framework/nox.h"

#include "noxcore/framework/fwtrace.h"
#include "noxcore/framework/launcher.h"
#include "noxcore/framework/pdir.h"
#include "noxcore/framework/pdirs.h"
#include "noxcore/framework/physview.h"
#include "noxcore/framework/propman.h"
#include "noxcore/framework/typeman.h"
#include "noxcore/framework/viewman.h"
#include "noxcore/framework/xentryrep.h"
#include "noxcore/noxenv.h"
#include "qycore/qyexcept.h"
#include "qycore/qyvalue.h"

#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

namespace {

// The facade's state. The singletons are first touched from one thread, but
// the lock keeps a late call from another thread from building a second one.
std::mutex g_mutex;
// Plain pointers, so no destructor runs by itself at program exit; shutdown deletes the objects in
// its own order.
NoxEnviron* g_environ = nullptr;
NoxPhysicalDirs* g_dirs = nullptr;
NoxViewManager* g_views = nullptr;
NoxEntryProperty* g_properties = nullptr;
NoxLauncher* g_launcher = nullptr;
NoxTypeManager* g_types = nullptr;
bool g_traceFiles = false;
std::map<std::string, std::unique_ptr<NoxSorter>> g_sorters;

// The constructor of T runs with g_mutex held, and that mutex is not recursive, so it must not
// call a getter of Nox.
template <class T>
T* instance(T*& slot) {
    std::lock_guard<std::mutex> g(g_mutex);
    if (!slot) slot = new T;
    return slot;
}

// Empties the slot under the lock but leaves deleting to the caller, outside it, so a destructor
// may call the getters. An empty slot gives null, which delete accepts.
template <class T>
T* take(T*& slot) {
    std::lock_guard<std::mutex> g(g_mutex);
    T* object = slot;
    slot = nullptr;
    return object;
}

// A trace line after the source position.
void traceAt(const char* text, const char* file = __builtin_FILE(), long line = __builtin_LINE()) {
    // The default arguments are evaluated where traceAt is called, so the line shows the caller's
    // position.
    std::lock_guard<std::recursive_mutex> io(QYIO::mutex());
    QyOstream& os = *QYIO::out();
    tracePosition(os, file, line) << text << endl;
}

}  // namespace

NoxEnviron* Nox::getEnviron() {
    return instance(g_environ);
}

// Unlike the other getters this one creates nothing, so callers must test for null.
NoxPhysicalDirs* Nox::getPhysicalDirs() {
    std::lock_guard<std::mutex> g(g_mutex);
    return g_dirs;
}

NoxViewManager* Nox::getViewManager() {
    return instance(g_views);
}

NoxEntryProperty* Nox::getPropertyManager() {
    return instance(g_properties);
}

NoxLauncher* Nox::getLauncher() {
    return instance(g_launcher);
}

NoxTypeManager* Nox::getTypeManager() {
    return instance(g_types);
}

void Nox::openTraceFiles() {
    if (g_traceFiles) return;
    QYIO::init(false, true, toNativePath("trace/nox.dbg"), "", "", true);
    openNoxLog(toNativePath("trace/nox.log"));
    g_traceFiles = true;
}

void Nox::closeTraceFiles() {
    if (!g_traceFiles) return;
    closeNoxLog();
    QYIO::close();
    g_traceFiles = false;
}

void Nox::init() {
    openTraceFiles();
    // Lets init run again on a clean state. The trace files are opened before it because shutdown
    // writes trace lines.
    shutdown();
    NoxPhysicalDirs* dirs = new NoxPhysicalDirs;
    {
        // The set is constructed before the lock is taken, so its constructor may use the getters.
        // It is published before the listeners are added, as onDynamicUpdateChanged does nothing
        // without it.
        std::lock_guard<std::mutex> g(g_mutex);
        g_dirs = dirs;
    }
    NoxEnviron* env = getEnviron();
    // The defaults come before the listeners, so setting them triggers none of the three.
    env->defaultPreferences();
    env->addChangeListener("DynamicUpdate", onDynamicUpdateChanged);
    env->addChangeListener("ExtCase", onExtCaseChanged);
    env->addChangeListener("NameCase", onNameCaseChanged);
    QYIO::out()->setThreshold(levelFromName(env->getPreference("TraceLevel")));
    // A circular file of no lines would rotate at every line.
    const long lines = env->getLongPreference("TraceMaxLineCount");
    if (lines > 0) QYIO::out()->setCircular(static_cast<int>(lines), toNativePath("trace/nox.dbg"));
    reread();
    traceAt("Init factory.");
    registerPhysicalViewFactories(getViewManager());
    // Needs the preferences for the current path map, and runs once the types and view factories
    // are in place.
    dirs->reset(getCurrentPathMap());
}

// Both objects stay and only their content is replaced, so pointers from the getters remain good.
void Nox::reread() {
    QyTraceScope scope("Nox::reread", __FILE__, __LINE__, QyLevel::APP1);
    getLauncher()->reset(toNativePath("conf/app.ini"));
    getTypeManager()->reset(toNativePath("conf/type.ini"));
}

void Nox::getAllPathMapFiles(std::list<std::string>& names) {
    QyTraceScope scope("Nox::getAllPathMapFiles", __FILE__, __LINE__, QyLevel::APP1);
    names.clear();
    // A directory object of its own, independent of the set, because init asks for the path maps
    // before the set is filled.
    NoxStandAlonePhysicalDirectory conf(NoxPath(toNativePath("conf")), false);
    conf.update(true, false);
    std::list<NoxXEntry*> entries;
    conf.findEntries(entries, "*.lpm", true);
    // The names are copied out as strings while conf, the source of the entries, still exists.
    for (NoxXEntry* entry : entries)
        names.push_back(entry->getBaseName());
    noxfw::trace("Returned ", static_cast<unsigned long>(names.size()), " files.");
}

// Without any map, or without a preference, the result is empty. A preference that names a missing
// map falls back to the first one: with maps alpha and beta and the preference gamma it is alpha.
// The preference itself is left unchanged.
std::string Nox::getCurrentPathMap() {
    QyTraceScope scope("Nox::getCurrentPathMap", __FILE__, __LINE__, QyLevel::APP1);
    std::list<std::string> names;
    getAllPathMapFiles(names);
    if (names.empty()) return std::string();
    const std::string current = getEnviron()->getPreference("CurrentPathMap");
    if (current.empty()) return std::string();
    for (const std::string& name : names)
        if (name == current) return current;
    noxfw::log("The current path map: ", current, " no more exist in the repository.");
    NoxErrorLine() << "The current path map: " << current << " no more exist in the repository.";
    return names.front();
}

void Nox::update(const std::string& viewTag) {
    QyTraceScope scope("Nox::update", __FILE__, __LINE__, QyLevel::APP0);
    noxfw::traceArgs({{"view_tag", viewTag}});
    if (viewTag.empty()) {
        noxfw::trace("Update all the physical directories.");
        if (NoxPhysicalDirs* dirs = getPhysicalDirs()) dirs->doUpdate(true, true);
        return;
    }
    getViewManager()->deleteView(viewTag);
}

void Nox::dump() {
    QyTraceScope scope("Nox::dump", __FILE__, __LINE__, QyLevel::APP1);
    const std::string name = toNativePath("trace/noxdump_.trc");
    std::ofstream out(name, std::ios::out | std::ios::trunc);
    if (!out) {
        NoxErrorLine() << "Cannot open the file: " << quote(name);
        return;
    }
    noxfw::trace("Dump into file: ", quote(name));
    // An exception ends the dump but keeps the parts written before it. The directory set is left
    // out when there is none, while the other two are created if needed.
    try {
        getEnviron()->dump(out);
        if (NoxPhysicalDirs* dirs = getPhysicalDirs()) dirs->dump(out);
        getViewManager()->dump(out);
    } catch (...) {
        qyRethrowThreadExit();
        NoxErrorLine() << "Unexpected exception during the dump.";
    }
}

void Nox::shutdown() {
    QyTraceScope scope("Nox::shutdown", __FILE__, __LINE__, QyLevel::APP0);
    noxfw::trace("");
    traceAt("Clearing physical directories repository.");
    // Clearing stops the update loop and the notification threads first.
    if (NoxPhysicalDirs* dirs = take(g_dirs)) {
        dirs->clear();
        delete dirs;
    }
    traceAt("Clearing environment (preferences).");
    delete take(g_environ);
    traceAt("Clearing the view manager.");
    delete take(g_views);
    traceAt("Clearing the property manager.");
    delete take(g_properties);
    traceAt("Clearing the application launcher.");
    delete take(g_launcher);
    traceAt("Clearing the type manager.");
    delete take(g_types);
    traceAt("Clearing the sorter repository.");
    {
        // The sorters are destroyed with the lock held, so their destructors must not call into
        // Nox.
        std::lock_guard<std::mutex> g(g_mutex);
        g_sorters.clear();
    }
    traceAt("Clearing the entry repositories.");
    // Saving has to come before deleteAll, which releases what is to be saved.
    NoxXEntryRepository::saveAll();
    NoxXEntryRepository::deleteAll();
}

void Nox::registerSorter(const std::string& name, NoxSorter* sorter) {
    if (!sorter) {
        NoxErrorLine() << "The sorter is null.";
        return;
    }
    std::lock_guard<std::mutex> g(g_mutex);
    // A sorter already registered under the name is deleted here, under the lock, and pointers to
    // it from getSorter become invalid.
    g_sorters[name].reset(sorter);
}

// The repository keeps ownership; callers must not delete the result.
NoxSorter* Nox::getSorter(const std::string& name) {
    std::lock_guard<std::mutex> g(g_mutex);
    const auto it = g_sorters.find(name);
    return it == g_sorters.end() ? nullptr : it->second.get();
}

// The polling period is read only when the loop is started. Without a directory set there is no
// loop to control.
void onDynamicUpdateChanged(const std::string& value) {
    NoxPhysicalDirs* dirs = Nox::getPhysicalDirs();
    if (!dirs) return;
    if (QyValue(value).toBool())
        dirs->beginUpdateLoop(
            static_cast<int>(Nox::getEnviron()->getLongPreference("DynamicUpdatePollingPeriod")));
    else
        dirs->stopUpdateLoop();
}

// The view is dropped whatever the new value is, so that one built under the old setting is not
// used further.
void onExtCaseChanged(const std::string& /*value*/) {
    Nox::getViewManager()->deleteView("Ext");
}

void onNameCaseChanged(const std::string& /*value*/) {
    Nox::getViewManager()->deleteView("Name");
}
