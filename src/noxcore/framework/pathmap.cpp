/*
 * Holds a table of directory paths with a yes-or-no recursive flag and keeps it as text lines in a
 * file under ./conf. Paths are stored and looked up through parsePath, so that add, remove,
 * isRecursive and read agree on one spelling per key. Changes stay in memory until save writes
 * them; reset drops them and loads the file again. A map without a file name lives in memory
 * alone: reset leaves it empty, save reports success and getPaths returns false.
 */
#include "noxcore/framework/pathmap.h"

#include "noxcore/framework/fwtrace.h"
#include "qycore/qysafefile.h"
#include "qycore/qyvalue.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

NoxPath parseOnce(const std::string& text) {
    NoxPath path(text);
    path.normalize();
    return path;
}

// Parsed twice: a text such as "../" reads as ".." the first time and as
// "./.." from then on, so a saved path map would not read back the same.
NoxPath parsePath(const std::string& text) {
    const NoxPath once = parseOnce(text);
    return once.size() == 0 ? once : parseOnce(once.toString());
}

}  // namespace

NoxPathMap::NoxPathMap(const std::string& name) : m_fileName(getPathMapFile(name)) {
    reset();
}

std::string NoxPathMap::getPathMapFile(const std::string& name) {
    if (name.empty()) return std::string();
    return toNativePath("./conf/" + name + ".lpm");
}

// Undoes getPathMapFile: "./conf/main.lpm" has its last separator at 6, so the name starts at 7,
// ends before the ".lpm" at 11 and comes out as "main". The extension is looked for after the
// separator, so a ".lpm" in a directory name does not count. An empty file name gives an empty
// name.
std::string NoxPathMap::getPathMapName(const std::string& fileName) {
    const size_t sep = fileName.find_last_of("/\\");
    const size_t start = sep == std::string::npos ? 0 : sep + 1;
    const size_t ext = fileName.find(".lpm", start);
    return fileName.substr(start, ext == std::string::npos ? std::string::npos : ext - start);
}

void NoxPathMap::reset() {
    QyTraceScope scope("NoxPathMap::reset", __FILE__, __LINE__, QyLevel::APP0);
    noxfw::traceArgs({{"file_name", m_fileName}});
    // Dropped before the file is opened, so a missing file leaves an empty map and not the old
    // paths.
    m_paths.clear();
    if (m_fileName.empty()) return;
    std::ifstream in(m_fileName, std::ios::in | std::ios::binary);
    if (!in) {
        NoxErrorLine() << "Cannot open file: " << m_fileName;
        return;
    }
    read(in);
}

// Adds to the map without clearing it, so reset empties it first; when a path occurs twice, the
// later line wins.
void NoxPathMap::read(std::istream& in) {
    long counter = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        QyValue token;
        words >> token;
        // Fresh for each line: a line that holds a path alone leaves it empty and is skipped as
        // malformed.
        std::string flag;
        words >> flag;
        const NoxPath path = parsePath(token.getText());
        if (path.size() == 0) {
            // An empty line.
        } else if (flag != "Yes" && flag != "No") {
            NoxErrorLine() << "Problem in file at line: " << counter
                           << ". Skip the line. path=" << path.toString() << ",rec=" << flag;
            noxfw::log("ERROR: ", "in file: ", m_fileName, " at line ", counter,
                       ". Skip the line.");
        } else {
            noxfw::trace("Read path: ", path.toString());
            m_paths[path] = flag == "Yes";
        }
        ++counter;
    }
}

void NoxPathMap::write(std::ostream& out) const {
    for (const auto& [path, recursive] : m_paths) {
        const std::string text = path.toString();
        // Such a path would not read back as one token on its line: a
        // backslash before the closing quote escapes it.
        if (text.find_first_of("\"\r\n") != std::string::npos ||
            (!text.empty() && text.back() == '\\')) {
            NoxErrorLine()
                << "Cannot save a path holding a quote, a line end or a final backslash: " << text;
            continue;
        }
        out << '"' << text << "\" " << (recursive ? "Yes" : "No") << '\n';
    }
}

bool NoxPathMap::save() const {
    if (m_fileName.empty()) return true;
    std::ostringstream text;
    write(text);
    const std::string content = text.str();
    std::string error;
    const bool ok = QySafeFile::save(m_fileName, content, error);
    if (!ok) NoxErrorLine() << "Cannot write the file: " << m_fileName << " " << error;
    return ok;
}

bool NoxPathMap::isRecursive(const std::string& path) const {
    QyTraceScope scope("NoxPathMap::isRecursive", __FILE__, __LINE__, QyLevel::INTERNAL3);
    // A path that is not in the map gives false, the same as one stored as not recursive.
    const auto it = m_paths.find(parsePath(path));
    return it != m_paths.end() && it->second;
}

void NoxPathMap::add(const std::string& path, bool recursive) {
    QyTraceScope scope("NoxPathMap::add", __FILE__, __LINE__, QyLevel::INTERNAL1);
    noxfw::traceArgs({{"path", path}, {"recursive", noxfw::boolText(recursive)}});
    const NoxPath p = parsePath(path);
    if (p.size() == 0) return;
    m_paths[p] = recursive;
}

void NoxPathMap::remove(const std::string& path) {
    m_paths.erase(parsePath(path));
}

// Without a file the caller's map is left as it was; otherwise its contents are replaced.
bool NoxPathMap::getPaths(std::map<NoxPath, bool>& paths) const {
    if (m_fileName.empty()) return false;
    paths = m_paths;
    return true;
}

void NoxPathMap::dump(std::ostream& os) const {
    os << "------------------ path map ------------------------\n"
       << "file: " << quote(m_fileName) << "\n";
    for (const auto& [path, recursive] : m_paths)
        os << "path: " << quote(path.toString()) << ", rec: " << noxfw::boolText(recursive) << "\n";
    os << std::string(52, '-') << "\n";
}
