// Nox: the facade of the file-entry framework: initialisation from the
// configuration files, its trace files, the current path map, and the
// process-wide singletons with their shut-down in a fixed order.
#pragma once

#include <iosfwd>
#include <list>
#include <string>

class NoxEnviron;
class NoxEntryProperty;
class NoxLauncher;
class NoxPhysicalDirs;
class NoxTypeManager;
class NoxViewManager;

// Any object kept in the sorter repository.
class NoxSorter {
public:
    virtual ~NoxSorter() = default;
};

class Nox {
public:
    static void init();
    static void openTraceFiles();
    static void closeTraceFiles();
    static void reread();
    // The names of the path maps ("*.lpm") in "conf", in name order.
    static void getAllPathMapFiles(std::list<std::string>& names);
    static std::string getCurrentPathMap();
    // An empty tag updates every directory; another drops that cached view.
    static void update(const std::string& viewTag);
    static void dump();
    // Destroys the singletons in a fixed order, then saves and releases the
    // entry repositories.
    static void shutdown();

    // The process-wide environment, created empty on first call.
    static NoxEnviron* getEnviron();
    // The set made by init, or null.
    static NoxPhysicalDirs* getPhysicalDirs();
    static NoxViewManager* getViewManager();
    static NoxEntryProperty* getPropertyManager();
    static NoxLauncher* getLauncher();
    static NoxTypeManager* getTypeManager();

    // Takes the sorter; a null one is refused with an error line.
    static void registerSorter(const std::string& name, NoxSorter* sorter);
    static NoxSorter* getSorter(const std::string& name);
};

// Preference listeners that init registers.
void onDynamicUpdateChanged(const std::string& value);
void onExtCaseChanged(const std::string& value);
void onNameCaseChanged(const std::string& value);
