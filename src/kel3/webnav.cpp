/*
 * Answers requests to open a web address and checks for a newer program version. Both navigation
 * classes print the address and return false, the internal one after asking the application to
 * show the HTML view. The session's reads return an empty string, which OnHelpCheckUpdates takes
 * as a failed read, so with this session the check ends at its error message.
 */
#include "kel3/webnav.h"

#include "kel/model/kapp.h"
#include "kel3/kel3app.h"
#include "qycore/messenger.h"
#include "qycore/qydate.h"
#include "qycore/qyio.h"

// Leaves command empty, so getCommand reports that no browser was found.
KelHtmlNavigationDefault::KelHtmlNavigationDefault() {
    QyTraceScope trace("KelHtmlNavigationDefault::KelHtmlNavigationDefault", __FILE__, __LINE__,
                       QyLevel::DEBUG);
}

bool KelHtmlNavigationDefault::navigate(const std::string& url) {
    QyTraceScope trace("KelHtmlNavigationDefault::navigate", __FILE__, __LINE__, QyLevel::DEBUG);
    *QYIO::out() << "url=\"" << url << "\" " << endl;
    *QYIO::log() << QyDateTime(false) << ": NAVIGATE: " << url << endl;
    // Starting a browser comes with the browser lookup.
    return false;
}

bool KelHtmlNavigationInternal::navigate(const std::string& url) {
    QyTraceScope trace("KelHtmlNavigationInternal::navigate", __FILE__, __LINE__, QyLevel::DEBUG);
    *QYIO::out() << "url=\"" << url << "\" " << endl;
    application.showView("htv", 0, nullptr, true, false, CKel3App::NONE);
    return false;
}

std::string KelInternetSession::readUrl(const std::string& url, std::size_t maxBytes) {
    *QYIO::out() << "No internet access for " << url << endl;
    return std::string();
}

std::string KelInternetSession::downloadUrl(const std::string& url) {
    *QYIO::out() << "No internet access for " << url << endl;
    return std::string();
}

// The update check: the published version text against the installed one.
void CKel3App::OnHelpCheckUpdates() {
    KelApplication* model = KelApplication::instance(0);
    const std::string site = getSiteAddress();
    const std::string latest =
        model->getInternetSession()->readUrl(site + "/zo-rak/download/timeline_version.txt", 63);
    if (latest.empty()) {
        KelMessenger::instance()->error("Cannot access ZO-RAK website: " + site +
                                        "/zo-rak\nTry latter on.");
        return;
    }
    // Converted from QString so that both versions compare as std::string; an equal one falls
    // through to the last message.
    const std::string installed = KelProfile::getString("version").toStdString();
    if (latest > installed) {
        // The return below is reached whether or not the user agrees, so declining shows no
        // further message.
        if (KelMessenger::instance()->ask("A newer version is available on ZO-RAK website: " +
                                          latest + ".\nDo you want to download latest version now?"))
            model->getNavigation(0)->navigate(site + "/zo-rak/uk/timeline/zorak.html");
        return;
    }
    KelMessenger::instance()->message("No newer version available.");
}
