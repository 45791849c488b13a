/*
 * Keeps named text values per entry file name in memory and turns them into text and back. The
 * text has a section for each file, opened by a bare "#" and the file's name, followed by pairs of
 * name and value. write and read share one token format, so a change to the quoting in token()
 * needs its counterpart in readToken(). save and load only put a file around these two. Reading
 * adds to what the registry already holds.
 */
#include "noxcore/framework/propman.h"

#include "noxcore/framework/fwtrace.h"
#include "qycore/qysafefile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The value is dropped together with an invalid name, so isEmpty() tells a caller that the pair
// was refused.
NoxNameValue::NoxNameValue(const std::string& name, const std::string& value) {
    if (!isValidName(name)) return;
    m_name = name;
    m_value = value;
}

std::ostream& operator<<(std::ostream& os, const NoxNameValue& pair) {
    return os << pair.getName() << "=" << pair.getValue();
}

QyOstream& operator<<(QyOstream& os, const NoxNameValue& pair) {
    return os << pair.getName() << "=" << pair.getValue();
}

// Replaces the pair already stored under the name, where add() keeps the first one.
void NoxPropertyManager::set(const std::string& name, const std::string& value) {
    m_values[name] = NoxNameValue(name, value);
}

void NoxPropertyManager::add(const NoxNameValue& pair) {
    const auto it = m_values.find(pair.getName());
    if (it != m_values.end()) {
        NoxErrorLine() << "The given property already exist: [" << pair << "]";
        return;
    }
    m_values.emplace(pair.getName(), pair);
}

void NoxPropertyManager::remove(const std::string& name) {
    m_values.erase(name);
}

// The pointer leads into the map: a later set() of the same name changes the pair behind it, and
// remove() leaves it dangling.
const NoxNameValue* NoxPropertyManager::get(const std::string& name) const {
    const auto it = m_values.find(name);
    return it == m_values.end() ? nullptr : &it->second;
}

void NoxPropertyManager::getAll(std::list<NoxNameValue>& pairs) const {
    pairs.clear();
    for (const auto& [name, pair] : m_values)
        pairs.push_back(pair);
}

// The manager stays owned by the registry. Its address holds while others are added, until
// removePropertyManager() or clear() takes it out.
NoxPropertyManager* NoxEntryProperty::getPropertyManager(const std::string& fileName, bool create) {
    if (fileName.empty()) {
        NoxErrorLine() << "The given file name is empty.";
        return nullptr;
    }
    const auto it = m_managers.find(fileName);
    if (it != m_managers.end()) return &it->second;
    return create ? &m_managers[fileName] : nullptr;
}

void NoxEntryProperty::removePropertyManager(const std::string& fileName) {
    m_managers.erase(fileName);
}

namespace {

// A text that would not read back as one plain word is written as a quoted
// token: empty, holding white space or a quote, or the section mark itself.
bool needsQuotes(const std::string& text) {
    // An empty text written bare would vanish, and the reader would take the next word in its
    // place. Only the whole word "#" is a section mark, so "#x" can stay bare.
    if (text.empty() || text == "#") return true;
    for (const char c : text)
        if (isWhiteSpace(c) || c == '"') return true;
    return false;
}

// A bare word goes out unchanged, backslashes included, because the reader does not unescape bare
// words: a\b stays a\b, while a\b c becomes "a\\b c". Line feeds must be escaped, since a raw one
// ends a quoted token in readToken().
std::string token(const std::string& text) {
    if (!needsQuotes(text)) return text;
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out + "\"";
}

struct Token {
    std::string text;
    bool quoted = false;
};

// One token: a plain word as it stands, or a quoted text in which a
// backslash escapes a quote, a backslash, "n", "r" or "t" (other backslashes
// stay as they are). False at the end of the input.
bool readToken(std::istream& is, Token& t) {
    t.text.clear();
    t.quoted = false;
    is >> std::ws;
    int c = is.peek();
    if (c == std::char_traits<char>::eof()) return false;
    if (c != '"') {
        is >> t.text;
        return true;
    }
    is.get();
    t.quoted = true;
    std::string line = "\"";
    for (;;) {
        c = is.get();
        if (c == std::char_traits<char>::eof() || c == '\n') break;
        line += static_cast<char>(c);
        if (c == '"') return true;
        if (c != '\\') {
            t.text += static_cast<char>(c);
            continue;
        }
        // Only peeked at, so that an unknown escape leaves its second character to the next round:
        // \q yields both the backslash and the q, and a line feed after a backslash still ends the
        // line.
        const int next = is.peek();
        switch (next) {
            case '"':
            case '\\':
                t.text += static_cast<char>(is.get());
                break;
            case 'n':
                is.get();
                t.text += '\n';
                break;
            case 'r':
                is.get();
                t.text += '\r';
                break;
            case 't':
                is.get();
                t.text += '\t';
                break;
            default:
                t.text += '\\';
        }
        if (next == '"' || next == '\\' || next == 'n' || next == 'r' || next == 't')
            line += static_cast<char>(next);
    }
    // Reached when the line or the input ends before the closing quote. The token counts as read
    // but empty, so the caller goes on with the following text instead of stopping.
    NoxErrorLine() << "Missing ending quote in line: " << line;
    t.text.clear();
    is.clear();
    return true;
}

}  // namespace

// Both maps are sorted, so equal contents give equal text. A file without properties still gets
// its section line and reads back as an empty manager.
void NoxEntryProperty::write(std::ostream& os) const {
    for (const auto& [fileName, manager] : m_managers) {
        os << "# " << token(fileName) << "\n";
        for (const auto& [name, pair] : manager.getValues())
            os << token(name) << " " << token(pair.getValue()) << "\n";
    }
}

void NoxEntryProperty::read(std::istream& is) {
    NoxPropertyManager* current = nullptr;
    Token word;
    while (readToken(is, word)) {
        // A quoted "#" is an ordinary property name; only the bare one opens a section. If the
        // section's name is empty, current becomes null and the pairs up to the next section are
        // skipped with an error line.
        if (!word.quoted && word.text == "#") {
            Token name;
            readToken(is, name);
            current = getPropertyManager(name.text, true);
            if (!current)
                NoxErrorLine() << "Cannot create a property manager for file: " << name.text;
            continue;
        }
        Token value;
        readToken(is, value);
        if (!current) {
            NoxErrorLine() << "Skip line: " << word.text << " " << value.text;
            continue;
        }
        if (!word.text.empty()) current->set(word.text, value.text);
    }
}

bool NoxEntryProperty::save(const std::string& baseName) const {
    QyTraceScope scope("NoxEntryProperty::save", __FILE__, __LINE__, QyLevel::APP1);
    const std::string fileName = NoxEnviron::getPropertyFileName(baseName);
    noxfw::traceArgs({{"pfile_name", baseName}});
    std::ostringstream text;
    write(text);
    const std::string content = text.str();
    std::string error;
    const bool ok = QySafeFile::save(fileName, content, error);
    if (!ok) NoxErrorLine() << "Cannot open file: " << fileName << " " << error;
    return ok;
}

// True means only that the file could be opened; skipped pairs and missing quotes show in the
// error lines alone.
bool NoxEntryProperty::load(const std::string& baseName) {
    QyTraceScope scope("NoxEntryProperty::load", __FILE__, __LINE__, QyLevel::APP1);
    noxfw::traceArgs({{"pfile_name", baseName}});
    const std::string fileName = NoxEnviron::getPropertyFileName(baseName);
    std::ifstream in(fileName, std::ios::in | std::ios::binary);
    if (!in) {
        NoxErrorLine() << "Cannot open file: " << fileName;
        return false;
    }
    read(in);
    return true;
}
