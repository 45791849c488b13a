// NoxEnviron: the framework's environment (separator, fixed names) and its
// preferences with their change listeners; the framework log stream.
#pragma once

#include "noxcore/noxpath.h"

#include <iosfwd>
#include <list>
#include <map>
#include <mutex>
#include <string>

// Called after a preference was set, with the new value text.
using NoxChangeListener = void (*)(const std::string& value);

class NoxEnviron {
public:
    NoxEnviron() = default;
    // Clears the preferences and the listeners, with their trace lines.
    ~NoxEnviron();
    NoxEnviron(const NoxEnviron&) = delete;
    NoxEnviron& operator=(const NoxEnviron&) = delete;

    static const std::string& getSeparator();
    // The folder name for entries whose attribute is empty.
    static const std::string& getEmptyName();
    static const NoxPath& getViewsDir();
    static std::string getPropertyFileName(const std::string& baseName);
    // name[subName]
    static std::string makeKey(const std::string& name, const std::string& subName);

    bool hasPreferenceKey(const std::string& key) const;
    bool hasPreference(const std::string& name, const std::string& subName) const;
    std::string getPreference(const std::string& name) const;
    bool getBoolPreference(const std::string& name) const;
    long getLongPreference(const std::string& name) const;
    void setPreference(const std::string& name, const std::string& text);
    void setPreference(const std::string& name, const char* text) {
        setPreference(name, std::string(text ? text : ""));
    }
    void setPreference(const std::string& name, bool value);
    // The items of name[subName], cut at "|"; false when nothing is stored.
    bool getPreferenceSeq(const std::string& name, const std::string& subName,
                          std::list<std::string>& items) const;
    void setPreferenceSeq(const std::string& name, const std::string& subName,
                          const std::list<std::string>& items);
    void clearPreferences();
    // Reads "conf/pref.ini" over the preferences in memory.
    void defaultPreferences();
    // Writes "conf/pref.ini".
    void savePreferences();
    // The preference lines of a stream over the preferences in memory.
    void readPreferences(std::istream& in);
    // The preference lines, one per preference in name order; a preference
    // that would not read back is left out with an error line.
    void writePreferences(std::ostream& out) const;

    void addChangeListener(const std::string& name, NoxChangeListener listener);
    void removeChangeListener(const std::string& name, NoxChangeListener listener);
    void clearAllChangeListener();
    void fireChange(const std::string& name, const std::string& text);
    void dump(std::ostream& os) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_preferences;
    std::map<std::string, std::list<NoxChangeListener>> m_listeners;
};

// The framework log stream: the standard output until openNoxLog switches it
// to a file. Switch it only while no other thread writes to it.
// A file log holds its lines until flushNoxLog, the end of a batch, the
// exit or a fatal signal.
std::ostream& noxLog();
// Why the path cannot be read as a file: "a named pipe", "a device", "a
// folder", ... when something other than a regular file stands there;
// empty for a regular file and for a path where nothing is. A reader checks
// first, so that a pipe or a device never blocks it.
std::string NoxNotARegularFile(const std::string& path);

void openNoxLog(const std::string& fileName);
void closeNoxLog();
void flushNoxLog();
bool inNoxLogBatch();

// Marks the lines logged while it lives as one batch (the records of one
// scanned folder): they are written at its end, not line by line.
class NoxLogBatch {
public:
    NoxLogBatch();
    ~NoxLogBatch();
    NoxLogBatch(const NoxLogBatch&) = delete;
    NoxLogBatch& operator=(const NoxLogBatch&) = delete;
};
