#include "kel/model/inetsession.h"

#include <algorithm>

#include "noxcore/noxpath.h"

std::string kelDownloadFileName(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    // The last component of the raw path; an encoded separator is removed
    // after decoding rather than taken as a folder.
    const std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos) path = path.substr(slash + 1);
    std::string name;
    for (const char c : percentDecode(path, true)) {
        if (c == '\0') return std::string();
        // Separators and control characters never reach the file name.
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
        name += c;
    }
    if (name.empty() || name == "." || name == "..") return std::string();
    return name;
}

std::string kelShownUrl(const std::string& url) {
    const std::size_t mark = url.find("://");
    if (mark == std::string::npos) return url;
    const std::size_t host = mark + 3;
    const std::size_t end = std::min(url.find_first_of("/?#", host), url.size());
    const std::size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < host) return url;
    return url.substr(0, host) + url.substr(at + 1);
}

std::string kelDownloadPath(const std::string& homeDir, const std::string& url) {
    const std::string name = kelDownloadFileName(url);
    if (name.empty()) return std::string();
    std::string folder = homeDir;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + "web/tmp/" + name;
}
