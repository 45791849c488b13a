// The two web-navigation strategies and the internet session that start-up
// hands to the application model, and the version comparison of the update
// check.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "kel/html/htmlnav.h"
#include "kel/model/inetsession.h"

class CKel3App;

// Opens a URL in the user's web browser: the desktop's default browser
// (the handler of http in mimeapps.list), else xdg-open when it is there.
class KelHtmlNavigationDefault : public KelHtmlNavigation {
public:
    KelHtmlNavigationDefault();
    // With a given command line, for a browser chosen elsewhere.
    explicit KelHtmlNavigationDefault(const std::string& command) : command(command) {}
    using KelHtmlNavigation::navigate;
    // Starts the browser with the URL as one argument, never through a
    // shell; only http, https and file URLs. False when nothing started.
    bool navigate(const std::string& url) override;
    const std::string& getCommand() const { return command; }

    // The default browser's command line ("%1" stands for the URL); empty
    // when none is found. Every desktop entry of a web browser is traced.
    static std::string findBrowserCommand();
    // The words of a command line: split at blanks outside double quotes,
    // quotes removed, backslash escapes inside quotes resolved.
    static std::vector<std::string> splitCommand(const std::string& command);
    // True for an http, https or file URL without control characters.
    static bool isNavigableUrl(const std::string& url);

private:
    std::string command;  // the browser's command line; empty: none found
};

// Opens a URL in the program's HTML view.
class KelHtmlNavigationInternal : public KelHtmlNavigation {
public:
    explicit KelHtmlNavigationInternal(CKel3App& application) : application(application) {}
    using KelHtmlNavigation::navigate;
    // Shows the HTML view and lets it navigate; false when it cannot.
    bool navigate(const std::string& url) override;

private:
    CKel3App& application;
};

// What a transfer has received so far, and the size the server announced
// (0 while unknown); written by the transfer's thread, read by the window.
struct KelTransferProgress {
    std::atomic<std::uint64_t> received{0};
    std::atomic<std::uint64_t> expected{0};
};

// HTTP and HTTPS through libcurl: synchronous, with time-outs, certificates
// and host names checked, redirects only to http and https.
class KelInternetSession : public AbstractKelInternetSession {
public:
    KelInternetSession();
    ~KelInternetSession() override;
    KelInternetSession(const KelInternetSession&) = delete;
    KelInternetSession& operator=(const KelInternetSession&) = delete;

    // At most maxBytes of the body; empty when the URL cannot be read or the
    // server answers with an error status.
    std::string readUrl(const std::string& url, std::size_t maxBytes) override;
    // The same read, given up (within about a second) once stop is set.
    std::string readUrl(const std::string& url, std::size_t maxBytes,
                        const std::atomic<bool>& stop);
    // The download below, run beside the window while a dialog shows its
    // progress and offers Cancel (on any other thread it runs right there);
    // it is given up after the "download-seconds" setting. Empty when it was
    // cancelled or failed.
    std::string downloadUrl(const std::string& url) override;
    bool downloadCancelled() const override;
    std::string downloadFailure() const override;
    // The body copied byte for byte into home/web/tmp under the URL's file
    // name; an existing file there is never replaced (the copy gets " (n)"
    // before its extension). Given up (within about a second) once stop is
    // set, and after totalSeconds (0: no limit). Empty when nothing was
    // downloaded; a broken or given-up transfer leaves no file. Why it
    // failed goes to failure (left empty when stop ended it).
    std::string downloadUrl(const std::string& url, long totalSeconds,
                            const std::atomic<bool>& stop, KelTransferProgress* progress = nullptr,
                            std::string* failure = nullptr);

    // Seconds to connect, and seconds without a byte before a transfer is
    // given up; a read of a short text also ends after readSeconds.
    void setTimeouts(long connectSeconds, long stallSeconds, long readSeconds);
    // Bytes a download may take; a longer (or endless) body is given up.
    void setDownloadLimit(std::uint64_t bytes) { downloadLimit = bytes; }

    struct Transfer;

private:
    // Creates the handle on first use; false when that failed.
    bool open();
    // One GET; the body goes to the transfer's sink. False on failure (the
    // reason is traced). One at a time: the handle serves one thread.
    bool get(const std::string& url, Transfer& transfer, long totalSeconds);
    // Why a GET that ended with the curl code failed, in the user's words.
    std::string failureOf(void* handle, int code, const char* error, long totalSeconds) const;

    void* handle = nullptr;  // the curl easy handle, reused between requests
    bool broken = false;     // the handle could not be made
    long connectSeconds = 15;
    long stallSeconds = 30;
    long readSeconds = 30;
    std::uint64_t downloadLimit = std::uint64_t(1) << 30;
    std::mutex transferring;
};

// Removes what downloads killed before their end left in the folder (the
// ".download-*" files), except those a running download still holds.
void kelRemoveDownloadLeftovers(const std::string& folder);

// The published version text as compared and shown: without surrounding
// blanks and line ends.
std::string kelTrimVersion(const std::string& text);
// Compares two versions by their dot-separated parts, numbers by value
// ("1.10" is greater than "1.2"), missing numeric parts as 0 ("1.2" equals
// "1.2.0"), other parts as text. Negative, 0 or positive.
int kelCompareVersions(const std::string& a, const std::string& b);
// A published version reads as numbers of a few digits between dots
// ("1.10.2"), at most kMaxVersionLength characters in all.
inline constexpr std::size_t kMaxVersionLength = 32;
inline constexpr std::size_t kMaxVersionPartLength = 9;
bool kelIsVersion(const std::string& text);
// Tells the update checks and downloads still running beside the window
// (those cancelled) to stop and waits until they have ended: before the
// session goes.
void kelEndWebTransfers();
