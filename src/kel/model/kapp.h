#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "kel/model/dbgroup.h"
#include "kel/model/knotify.h"

class AbstractKelHtmlNavigation;

// The application model, kept in a process-wide registry by id (the window
// application and the model use 0). For now it holds the home directory and
// the current and default languages, the notification bus and the group of
// open databases.
class KelApplication : public KelNotifier {
public:
    static KelApplication* instance(const std::uint32_t& id = 0);
    static void destroyAll();

    std::string getHomeDir() const { return homeDir; }
    void setHomeDir(const std::string& path) { homeDir = path; }

    int getCurrentLanguage() const { return currentLanguage; }
    int getDefaultLanguage() const { return defaultLanguage; }
    void setCurrentLanguage(int language);
    void setDefaultLanguage(int language);

    // Kind 1 the installed browser, 2 the program's HTML view; kind 0 the one
    // that the "ext-browser" setting of the current workspace's ("main", 0)
    // entry chooses. Shows "Navigation not initialized." and throws an
    // integer for a kind without strategy.
    AbstractKelHtmlNavigation* getNavigation(int kind);
    bool hasNavigation(int kind);
    // Returns the strategy registered before (not owned).
    AbstractKelHtmlNavigation* setNavigation(int kind, AbstractKelHtmlNavigation* strategy);

    KelDatabaseGroup& getDatabases() { return databases; }
    const KelDatabaseGroup& getDatabases() const { return databases; }

    KelApplication(const KelApplication&) = delete;
    KelApplication& operator=(const KelApplication&) = delete;

private:
    KelApplication();
    ~KelApplication() override;

    std::string homeDir;
    int currentLanguage;
    int defaultLanguage;
    KelDatabaseGroup databases;
    std::map<int, AbstractKelHtmlNavigation*> navigations;

    static std::map<std::uint32_t, KelApplication*>* registry;
};
