// The two web-navigation strategies and the internet session that start-up
// hands to the application model. These are their first forms: the
// browser is not looked up yet and the session has no network access, so
// every navigation and every read fails cleanly.
#pragma once

#include <string>

#include "kel/html/htmlnav.h"
#include "kel/model/inetsession.h"

class CKel3App;

// Opens a URL in the user's web browser.
class KelHtmlNavigationDefault : public KelHtmlNavigation {
public:
    KelHtmlNavigationDefault();
    using KelHtmlNavigation::navigate;
    // False when no browser command is known.
    bool navigate(const std::string& url) override;
    const std::string& getCommand() const { return command; }

private:
    std::string command;  // the browser's command line; empty: none found
};

// Opens a URL in the program's HTML view.
class KelHtmlNavigationInternal : public KelHtmlNavigation {
public:
    explicit KelHtmlNavigationInternal(CKel3App& application) : application(application) {}
    using KelHtmlNavigation::navigate;
    // Shows the HTML view; false while the view cannot show pages.
    bool navigate(const std::string& url) override;

private:
    CKel3App& application;
};

class KelInternetSession : public AbstractKelInternetSession {
public:
    std::string readUrl(const std::string& url, std::size_t maxBytes) override;
    std::string downloadUrl(const std::string& url) override;
};
