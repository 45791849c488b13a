// The internet access that the window application gives the model.
#pragma once

#include <cstddef>
#include <string>

class AbstractKelInternetSession {
public:
    virtual ~AbstractKelInternetSession() = default;
    // At most maxBytes of the resource at the URL; empty on failure.
    virtual std::string readUrl(const std::string& url, std::size_t maxBytes) = 0;
    // Copies the resource into the home directory's "web/tmp" folder under
    // kelDownloadFileName(url) and returns the local path; empty on failure.
    virtual std::string downloadUrl(const std::string& url) = 0;
    // After a downloadUrl on this thread that gave the empty text: true when
    // the user cancelled it, which is no failure to report.
    virtual bool downloadCancelled() const { return false; }
    // ... otherwise why it failed, in a few words for the report ("the
    // server answered with status 404"); empty when not known.
    virtual std::string downloadFailure() const { return std::string(); }
};

// The local file name of a download: the last path component of the URL
// (query and fragment dropped), percent-decoded, with no "/", "\" or control
// character left in it. Empty when nothing usable is left (".", "..", an
// empty name or a NUL): a crafted URL must not name a file outside the
// download folder.
std::string kelDownloadFileName(const std::string& url);
// The URL as a message may show it: a user name and password written into
// the address ("http://user:secret@host/...") are left out.
std::string kelShownUrl(const std::string& url);
// home/web/tmp/name, or empty when the URL gives no usable name.
std::string kelDownloadPath(const std::string& homeDir, const std::string& url);
