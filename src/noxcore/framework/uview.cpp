#include "noxcore/framework/uview.h"

#include "noxcore/framework/filter.h"
#include "noxcore/framework/fwtrace.h"
#include "noxcore/framework/pdirs.h"
#include "noxcore/framework/xentry.h"
#include "noxcore/noxenv.h"
#include "qycore/qysafefile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Folder levels a view file may build: the tree is walked recursively when it
// is written and destroyed, so a crafted file must not nest without bound.
constexpr std::size_t MAX_FOLDER_DEPTH = 1000;

bool isBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Reads the next token of a record line from pos. A quoted token runs to the
// closing quote; with unescape a backslash escapes a quote and the
// backslashes before one (the writer's form), otherwise, as for every value
// token, it runs to the next quote that no backslash precedes and keeps the
// escapes. A quote that is not closed gives an empty value and ends the line.
// False when the line holds no further token.
bool readToken(const std::string& line, std::size_t& pos, std::string& out, bool unescape) {
    out.clear();
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    if (pos == line.size()) return false;
    if (line[pos] != '"') {
        const std::size_t start = pos;
        while (pos < line.size() && !isBlank(line[pos]))
            ++pos;
        out.assign(line, start, pos - start);
        return true;
    }
    ++pos;
    if (unescape) {
        while (pos < line.size()) {
            // The plain run up to the next quote or backslash in one piece.
            std::size_t run = pos;
            while (run < line.size() && line[run] != '"' && line[run] != '\\')
                ++run;
            out.append(line, pos, run - pos);
            pos = run;
            if (pos == line.size()) break;
            std::size_t slashes = 0;
            while (pos < line.size() && line[pos] == '\\') {
                ++slashes;
                ++pos;
            }
            if (pos == line.size()) {
                out.append(slashes, '\\');
                break;
            }
            if (line[pos] == '"') {
                out.append(slashes / 2, '\\');
                ++pos;
                if (slashes % 2 == 0) return true;
                out.push_back('"');
                continue;
            }
            out.append(slashes, '\\');
            out.push_back(line[pos++]);
        }
    } else {
        char previous = '"';
        while (pos < line.size()) {
            const char c = line[pos++];
            if (c == '"' && previous != '\\') return true;
            out.push_back(c);
            previous = c;
        }
    }
    NoxErrorLine() << "Missing ending quote in line: " << line;
    out.clear();
    return true;
}

std::string join(const std::vector<std::string>& components) {
    std::string text = ".";
    for (const std::string& c : components)
        text.append(NoxEnviron::getSeparator()).append(c);
    return text;
}

// A folder name that a path field can carry and the reader gives back.
bool isWritableName(const std::string& name) {
    return name != "." && name.find(NoxEnviron::getSeparator()) == std::string::npos &&
           name.find_first_of("\r\n") == std::string::npos;
}

// A criterion or sorter field. Files have always held the text between plain
// quotes, which a reader ends at the first quote no backslash precedes; that
// form is kept wherever it reads back as the same criterion, and the escaped
// form of the other quoted fields is written for the rest (a quote inside a
// value, a value ending in a backslash).
std::string criterionToken(const std::string& text) {
    const std::string plain = quote(text);
    std::size_t pos = 0;
    std::string unescaped, kept;
    readToken(plain, pos, unescaped, true);
    const bool wholeWhenUnescaped = pos == plain.size();
    pos = 0;
    readToken(plain, pos, kept, false);
    if (wholeWhenUnescaped && kept == text &&
        (unescaped == text || NoxFilter(unescaped).toString() == NoxFilter(text).toString()))
        return plain;
    return viewFileToken(text, true);
}

void writeFolder(std::ostream& out, const NoxViewKind& kind, NoxViewFolder* folder,
                 std::vector<std::string>& components) {
    out << "F ";
    if (folder->isView())
        out << NoxEnviron::getSeparator();
    else
        out << viewFileToken(join(components), false);
    out << " " << criterionToken(folder->getCriterion()) << " "
        << criterionToken(folder->getSorter()) << "\n";
    if (kind.getCode() == NoxViewKind::USER) {
        std::list<NoxXEntry*> entries;
        folder->getEntries(entries);
        const std::string path =
            folder->isView() ? NoxEnviron::getSeparator() : viewFileToken(join(components), false);
        for (NoxXEntry* entry : entries)
            out << "E " << path << " " << viewFileToken(entry->getFullPath(), true) << "\n";
    }
    std::list<NoxViewFolder*> folders;
    folder->getFolders(folders, false, true);
    for (NoxViewFolder* sub : folders) {
        if (!isWritableName(sub->getName())) {
            NoxErrorLine() << "Cannot keep the folder in the view file: " << quote(join(components))
                           << " " << quote(sub->getName());
            continue;
        }
        components.push_back(sub->getName());
        writeFolder(out, kind, sub, components);
        components.pop_back();
    }
}

}  // namespace

std::string viewFileToken(const std::string& text, bool alwaysQuoted) {
    bool quoted = alwaysQuoted || text.empty() || text.front() == '"';
    for (std::size_t i = 0; !quoted && i < text.size(); ++i)
        quoted = isBlank(text[i]);
    if (!quoted) return text;
    std::string out = "\"";
    std::size_t slashes = 0;
    for (const char c : text) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        if (c == '"') {
            out.append(2 * slashes + 1, '\\');
        } else {
            out.append(slashes, '\\');
        }
        slashes = 0;
        out.push_back(c);
    }
    out.append(2 * slashes, '\\');
    out.push_back('"');
    return out;
}

std::string getViewFilePathOf(const std::string& tag) {
    NoxPath path = NoxEnviron::getViewsDir() + NoxPath(tag + ".qy");
    path.normalize();
    return path.toString();
}

NoxUserView::NoxUserView(const std::string& viewName) : NoxView(viewName) {
    QyTraceScope scope("NoxUserView::NoxUserView", __FILE__, __LINE__, QyLevel::INTERNAL2);
    if (viewName.empty()) NoxErrorLine() << "NoxUserView: Given view name is empty.";
}

NoxUserView::~NoxUserView() = default;

std::string NoxUserView::getFilePath() const {
    return getViewFilePathOf(getViewName());
}

void NoxUserView::readFromFile(NoxPhysicalDirs* set) {
    QyTraceScope scope("NoxUserView::readFromFile", __FILE__, __LINE__, QyLevel::APP1);
    const std::string path = getFilePath();
    noxfw::traceArgs({{"path", path}});
    // Nothing but a file is read, and what stands there is left alone.
    const std::string what = NoxNotARegularFile(path);
    if (!what.empty()) {
        NoxErrorLine() << "Cannot read the view file " << path << ": it is " << what << ".";
        return;
    }
    std::ifstream in(path);
    if (!in) {
        NoxErrorLine() << "Cannot open file: " << path;
        markModified();
        return;
    }
    read(in, set);
}

void NoxUserView::read(std::istream& in, NoxPhysicalDirs* set) {
    const char separator = NoxEnviron::getSeparator()[0];
    std::string line;
    bool header = false;
    long count = 0;
    std::string kind, pathText, criterion, sorter, entryText;
    // The records of a folder's entries follow each other and name files of
    // few directories: the folder path last parsed and looked up, and the
    // directory text of the last entry path found, serve the next records.
    NoxPath path;
    std::string parsedText;
    bool parsed = false;
    NoxViewFolder* entryFolder = nullptr;
    bool entryFolderKnown = false;
    std::string entryPrefix, entryDirText;
    bool entryDirKnown = false;
    // One record per line, so a bad record never takes the next one along.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t pos = 0;
        if (!readToken(line, pos, kind, false)) continue;
        if (!header) {
            // "# " and the kind letter.
            header = true;
            continue;
        }
        ++count;
        readToken(line, pos, pathText, true);
        if (!parsed || pathText != parsedText) {
            path = NoxPath(pathText, separator);
            path.normalize();
            parsedText = pathText;
            parsed = true;
            entryFolderKnown = false;
        }
        if (kind == "F") {
            // A folder record may change the tree the entry records look up.
            entryFolderKnown = false;
            const std::size_t fields = pos;
            readToken(line, pos, criterion, true);
            readToken(line, pos, sorter, true);
            // The writer's fields always end the line. A line they do not
            // end was written before quotes were escaped, with the text
            // between plain quotes (a value that ends in a backslash puts two
            // before its closing quote): it is read as it was then.
            while (pos < line.size() && isBlank(line[pos]))
                ++pos;
            if (pos < line.size()) {
                pos = fields;
                readToken(line, pos, criterion, false);
                readToken(line, pos, sorter, false);
            }
            noxfw::trace("Read ", kind, " ", path, " ", criterion, " ", sorter);
            if (path.size() == 0) {
                setSorter(sorter);
                // A view written without a criterion is read without one,
                // not with the one that "<undef>" parses to.
                if (criterion != "<undef>") setCriterion(criterion);
                markNotModified();
                continue;
            }
            const std::size_t depth = path.size() - (path.getComponent(0) == "." ? 1 : 0);
            if (depth > MAX_FOLDER_DEPTH) {
                NoxErrorLine() << "Folder path deeper than " << MAX_FOLDER_DEPTH
                               << " folders at line " << count << ".";
                continue;
            }
            NoxViewFolder* parent =
                path.size() == 1 ? this
                                 : getFolder(path.getSubPath(0, static_cast<int>(path.size()) - 2));
            if (!parent) {
                NoxErrorLine() << "Invalid entry kind: " << kind << " for entry: " << path
                               << " at line " << count << ".";
                continue;
            }
            noxfw::trace("Create the folder: ", path.getLastComponent());
            NoxViewFolder* folder = createFolder(path.getLastComponent());
            if (!folder) continue;
            if (criterion != "<undef>") folder->setCriterion(criterion);
            folder->setSorter(sorter);
            if (!parent->addFolder(folder)) delete folder;
            noxfw::trace("Done");
        } else if (kind == "E") {
            if (!entryFolderKnown) {
                entryFolder = path.size() == 0 ? this : getFolder(path);
                entryFolderKnown = true;
            }
            NoxViewFolder* folder = entryFolder;
            readToken(line, pos, entryText, true);
            if (!folder) {
                NoxErrorLine() << "Invalid entry kind: " << kind << " for entry: " << path
                               << " at line " << count << ".";
                continue;
            }
            NoxXEntry* entry = nullptr;
            if (set && !entryText.empty()) {
                // Paths that agree up to their last separator name the same
                // directory; the set's own look-up, with its trace and its
                // messages, runs for the first of them and for what is not
                // found.
                const std::size_t last = entryText.rfind(separator);
                const bool quick =
                    !noxfw::tracing() && last != std::string::npos && last + 1 < entryText.size();
                if (quick && entryDirKnown && entryPrefix.size() == last + 1 &&
                    entryText.compare(0, last + 1, entryPrefix) == 0)
                    entry = set->findEntry(entryDirText, entryText.substr(last + 1));
                if (!entry) {
                    const NoxPath entryPath(entryText);
                    entry = set->getEntry(entryPath);
                    entryDirKnown = quick && entry;
                    if (entryDirKnown) {
                        entryPrefix.assign(entryText, 0, last + 1);
                        entryDirText =
                            entryPath.getSubPath(0, static_cast<int>(entryPath.size()) - 2)
                                .toString();
                    }
                }
            }
            if (!entry) {
                NoxErrorLine() << "Bad entry: " << path;
                continue;
            }
            folder->addEntry(entry);
        } else {
            NoxErrorLine() << "Invalid entry kind: " << kind << " for entry: " << path
                           << " at line " << count << ".";
        }
    }
}

void NoxUserView::write(std::ostream& out) {
    const NoxViewKind kind = getKind();
    out << "# " << kind << "\n";
    std::vector<std::string> components;
    writeFolder(out, kind, this, components);
}

void NoxUserView::updateFile() {
    QyTraceScope scope("NoxUserView::updateFile", __FILE__, __LINE__, QyLevel::APP1);
    const std::string path = getFilePath();
    noxfw::traceArgs({{"path", path}});
    std::ostringstream text;
    write(text);
    std::string error;
    if (!QySafeFile::save(path, text.str(), error))
        NoxErrorLine() << "Cannot open file: " << path << " " << error;
}

void NoxUserView::save() {
    QyTraceScope scope("NoxUserView::save", __FILE__, __LINE__, QyLevel::APP1);
    markNotModified();
    updateFile();
}

void NoxUserView::createFile() {
    const std::string path = getFilePath();
    std::string error;
    if (!QySafeFile::save(path, std::string(), error))
        NoxErrorLine() << "Cannot open file: " << path << " " << error;
}
