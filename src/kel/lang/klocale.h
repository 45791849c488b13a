// The current and default language and the home folder, as the layers below
// the application model read them.
#pragma once

#include <string>

// The application (the model of id 0) sets it whenever its languages or home
// folder change; until it does, the current language is French, the default
// English (the ids they have once registered) and there is no home folder.
class KelLocale {
public:
    static int getCurrentLanguage();
    static int getDefaultLanguage();
    static std::string getHomeDir();

    static void set(int currentLanguage, int defaultLanguage, const std::string& homeDir);
    // Back to the defaults, when the application goes.
    static void reset();
};
