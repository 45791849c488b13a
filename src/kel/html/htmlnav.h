// Page names of the exported objects and the folders they lie in, the base
// of the two navigation strategies with its table of named URLs, and the
// texts an object gives such a URL.
#pragma once

#include <list>
#include <map>
#include <string>

#include "kel/model/navig.h"

class KelObject;
class KelUIdent;

// "ev_db2id17.htm" for event 17 of database 2; "db_", "ev_", "pr_", "lc_",
// "wk_" for databases, events, persons, locations and works; "" for any
// other kind.
std::string getObjectPageName(const KelUIdent& identity);
// The home directory's "web" folder and its "tmp" folder, where the pages
// are written (and downloads go).
std::string getHtmlFolder();
std::string getHtmlTempFolder();
// The page folder, "/" and the page name (the folder and "/" alone for a
// kind without page).
std::string getObjectPagePath(const KelUIdent& identity);

// Named URL patterns in which "$1", "$2", ... stand for the arguments.
class KelHtmlNavigation : public AbstractKelHtmlNavigation {
public:
    using UrlMap = std::map<std::string, std::string>;

    // A short name keeps its first pattern.
    void addUrl(const std::string& shortName, const std::string& pattern) override;
    // Builds the URL of the short name and opens it; true in every case.
    bool navigate(const std::string& shortName, const std::list<std::string>& args) override;
    // The strategies open the URL; the base opens nothing.
    bool navigate(const std::string& /*url*/) override { return false; }
    UrlMap& getUrls() override { return urls; }

    // The pattern with each "$n" replaced by argument n, percent-encoded.
    // One pass from left to right: a placeholder takes the longest number
    // that names an argument ("$12" is argument 12 when there are twelve,
    // else argument 1 followed by "2"), and inserted text is never scanned
    // again, so a name holding "$2", "&" or "#" cannot change the URL
    // around it. A "$" without such a number stays.
    static std::string buildUrl(const std::string& pattern, const std::list<std::string>& args);

private:
    UrlMap urls;
};

// Appends the five texts of an object for a navigation pattern: its name
// with the names of the locations around it (a location, or a relation to
// one), its name, the current language's code, its "class" and its
// "sub-class". Names lose bracketed parts and surrounding blanks. True.
bool collectObjectClassTexts(const KelObject* object, std::list<std::string>& texts);
