#include "kel/model/inetsession.h"

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string kelDownloadFileName(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    // The last component of the raw path; an encoded separator is removed
    // after decoding rather than taken as a folder.
    const std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos) path = path.substr(slash + 1);
    std::string name;
    for (std::size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        if (c == '%' && i + 2 < path.size() && hexValue(path[i + 1]) >= 0 &&
            hexValue(path[i + 2]) >= 0) {
            c = static_cast<char>(hexValue(path[i + 1]) * 16 + hexValue(path[i + 2]));
            i += 2;
        }
        if (c == '\0') return std::string();
        // Separators and control characters never reach the file name.
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
        name += c;
    }
    if (name.empty() || name == "." || name == "..") return std::string();
    return name;
}

std::string kelDownloadPath(const std::string& homeDir, const std::string& url) {
    const std::string name = kelDownloadFileName(url);
    if (name.empty()) return std::string();
    std::string folder = homeDir;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + "web/tmp/" + name;
}
