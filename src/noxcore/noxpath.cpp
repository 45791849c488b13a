/*
 * Cuts path and URL texts into components, works on that list and joins it back into text. No flag
 * says whether a path is absolute: it is read from the first component, so a leading "." or ".."
 * has to survive every step on a relative path. Parsing drops empty pieces, and writing puts the
 * leading separator back. The null flag tells an empty text from a root path, since both have no
 * components. The URL class keeps scheme and host beside the path and hands the component work to
 * its base class.
 */
#include "noxcore/noxpath.h"

#include "noxcore/noxenv.h"
#include "noxcore/noxerr.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"
#include "qycore/qyvalue.h"

#include <istream>
#include <ostream>

namespace {

// One shared object, because the component getters return references and need something that
// outlives the call when there is no component.
const std::string& emptyText() {
    static const std::string empty;
    return empty;
}

char environmentSeparator() {
    return NoxEnviron::getSeparator()[0];
}

bool isDrive(const std::string& c) {
    return c.size() == 2 && c[1] == ':';
}

bool isDotComponent(const std::string& c) {
    return c == "." || c == "..";
}

}  // namespace

// ------------------------------------------------------------------ NoxPath

NoxPath::NoxPath() : m_separator(environmentSeparator()) {}

// The separator starts at 0 only as a placeholder; parse() always replaces it.
NoxPath::NoxPath(const std::string& text, char separator) : m_separator(0) {
    parse(text, separator);
}

void NoxPath::parse(const std::string& text, char separator) {
    m_components.clear();
    m_null = true;
    m_separator = separator ? separator : environmentSeparator();
    if (text.empty()) return;

    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t pos = text.find(m_separator, start);
        pieces.push_back(
            text.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos) break;
        start = pos + 1;
    }
    // Only the environment's own form marks relative texts with a ".".
    if (separator == 0) {
        // A leading empty piece means the text began with the separator, so this test must run
        // before empty pieces are dropped. With "/" as the environment's separator, "data/x"
        // becomes ".", "data", "x", while "/data/x" becomes "data", "x". With an explicit
        // separator both give "data", "x" and count as absolute.
        bool dot;
        if (pieces.size() == 1)
            dot = text != ".";
        else
            dot = !pieces[0].empty() && !isDotComponent(pieces[0]) && !isDrive(pieces[0]);
        if (dot) m_components.push_back(".");
    }
    // Leading, doubled and trailing separators leave no component: "a//b/" keeps "a" and "b".
    for (const std::string& p : pieces)
        if (!p.empty()) m_components.push_back(p);
    m_null = false;
}

const std::string& NoxPath::getComponent(unsigned index) const {
    return index < m_components.size() ? m_components[index] : emptyText();
}

const std::string& NoxPath::getLastComponent() const {
    return m_components.empty() ? emptyText() : m_components.back();
}

// With a "?" the search for the dot starts just before it, so dots in the query don't count:
// "a.tar.gz?v=1.2" gives "gz". A "?" in first place is handled apart, because query - 1 would wrap
// round and search the whole text.
std::string NoxPath::getExtension() const {
    const std::string& last = getLastComponent();
    const size_t query = last.find('?');
    size_t dot;
    if (query == std::string::npos)
        dot = last.rfind('.');
    else
        dot = query == 0 ? std::string::npos : last.rfind('.', query - 1);
    if (dot == std::string::npos) return std::string();
    const size_t end = query == std::string::npos ? last.size() : query;
    return last.substr(dot + 1, end - dot - 1);
}

// The extension is passed without its dot: "a.txt" with "ini" becomes "a.ini". A last component
// without a dot stays as it is.
void NoxPath::replaceExtension(const std::string& extension) {
    if (m_components.empty()) return;
    std::string& last = m_components.back();
    const size_t dot = last.rfind('.');
    if (dot != std::string::npos) last = last.substr(0, dot + 1) + extension;
}

bool NoxPath::isAbsolute() const {
    return !m_components.empty() && !isDotComponent(m_components.front());
}

// The component is stored whole, not cut at separators. Empty ones are refused, as in parse(),
// since toString() would write them as doubled separators. Appending "x" to a null path gives an
// absolute path.
void NoxPath::append(const std::string& component) {
    if (component.empty()) return;
    m_components.push_back(component);
    m_null = false;
}

void NoxPath::clear() {
    m_components.clear();
    m_null = true;
}

void NoxPath::normalize() {
    if (m_components.size() < 2) return;
    std::vector<std::string> kept;
    kept.reserve(m_components.size());
    // The first component is kept even when it is ".", because it marks the path as relative. ".."
    // components are left alone; only resolve() cancels them.
    kept.push_back(m_components.front());
    for (size_t i = 1; i < m_components.size(); ++i)
        if (m_components[i] != ".") kept.push_back(m_components[i]);
    m_components.swap(kept);
}

// The result carries the environment's separator, not this path's. A last index past the end is
// cut to the components there are.
NoxPath NoxPath::getSubPath(int first, int last) const {
    if (last == -1) last = static_cast<int>(m_components.size()) - 1;
    if (last < first || first < 0) {
        NoxErrorLine() << "Bad param: pos0=" << first << ",pos1=" << last;
        return NoxPath();
    }
    NoxPath sub;
    sub.m_null = false;
    for (size_t i = static_cast<size_t>(first);
         i <= static_cast<size_t>(last) && i < m_components.size(); ++i)
        sub.m_components.push_back(m_components[i]);
    return sub;
}

// A path of fewer than two components is its own parent, so a loop that climbs must stop on the
// size and not wait for a null path.
NoxPath NoxPath::getParent() const {
    if (m_components.size() < 2) return *this;
    return getSubPath(0, static_cast<int>(m_components.size()) - 2);
}

// Compares whole components, so "/a/b" is no prefix of "/a/bc". The rest must be a different
// object from other, as it is reset before other's components are copied. When the answer is
// false, rest is untouched.
bool NoxPath::isPrefixOf(const NoxPath& other, NoxPath& rest) const {
    const size_t n = m_components.size();
    if (other.m_components.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (m_components[i] != other.m_components[i]) return false;
    rest = NoxPath();
    rest.m_separator = m_separator;
    rest.m_null = false;
    rest.m_components.push_back(".");
    rest.m_components.insert(rest.m_components.end(),
                             other.m_components.begin() + static_cast<long>(n),
                             other.m_components.end());
    return true;
}

// Base counts as a folder: its last component stays unless a ".." removes it. "./../c" against
// "/a/b" pops "b" and gives "/a/c". A ".." with nothing left to remove is dropped.
void NoxPath::resolve(const NoxPath& base) {
    std::vector<std::string> front = base.m_components;
    std::vector<std::string> kept;
    kept.reserve(m_components.size());
    for (const std::string& c : m_components) {
        if (c == ".") continue;
        if (c == "..") {
            // Cancels what this path added before it, then climbs the base.
            if (!kept.empty())
                kept.pop_back();
            else if (!front.empty())
                front.pop_back();
            continue;
        }
        kept.push_back(c);
    }
    front.insert(front.end(), kept.begin(), kept.end());
    m_components.swap(front);
    m_null = m_null && base.m_null;
}

// True means that resolving took place; against a relative base the result can still be relative.
bool NoxPath::makeAbsolute(const NoxPath& base) {
    if (isAbsolute()) return false;
    resolve(base);
    return true;
}

// Example: "./../img/p" with base "/a/b" first becomes "/a/img/p"; with other "/a" it ends as
// "./img/p". Nothing changes unless this path is relative and both others are absolute.
NoxPath& NoxPath::rebase(const NoxPath& base, const NoxPath& other) {
    if (isAbsolute() || !base.isAbsolute() || !other.isAbsolute()) return *this;
    makeAbsolute(base);
    NoxPath rest;
    if (other.isPrefixOf(*this, rest)) {
        // isPrefixOf() gave rest the separator of other; this path keeps its own.
        rest.m_separator = m_separator;
        *this = rest;
    }
    return *this;
}

std::string NoxPath::toString(char separator) const {
    if (m_null) return std::string();
    const char sep = separator ? separator : m_separator;
    if (m_components.empty()) return std::string(1, sep);
    std::string text;
    for (size_t i = 0; i < m_components.size(); ++i) {
        const std::string& c = m_components[i];
        // The leading separator is left out before ".", ".." and a drive, giving "./x" and "C:\x",
        // but "/data/x" for "data", "x".
        if (i > 0 || !(isDotComponent(c) || isDrive(c))) text += sep;
        text += c;
    }
    return text;
}

// Joins without resolving: the "." components of b go, its ".." components stay in the sum.
NoxPath operator+(const NoxPath& a, const NoxPath& b) {
    NoxPath sum(a);
    for (const std::string& c : b.m_components)
        if (c != ".") sum.m_components.push_back(c);
    sum.m_null = a.m_null && b.m_null;
    return sum;
}

std::ostream& operator<<(std::ostream& os, const NoxPath& path) {
    return os << path.toString();
}

QyOstream& operator<<(QyOstream& os, const NoxPath& path) {
    // A disabled stream is spared the building of the text.
    if (os.isEnabled()) os << path.toString();
    return os;
}

std::istream& operator>>(std::istream& is, NoxPath& path) {
    QyValue token;
    is >> token;
    // The separator is passed explicitly, so no "." is added; a relative path must bring its own,
    // as toString() writes it.
    path = NoxPath(token.getText(), path.getSeparator());
    path.normalize();
    return is;
}

// ------------------------------------------------------------ free functions

std::string toNativePath(const std::string& path) {
    std::string native(path);
    const char sep = environmentSeparator();
    const char other = sep == '\\' ? '/' : '\\';
    for (char& c : native)
        if (c == other) c = sep;
    return native;
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percentDecode(std::string_view text, bool decodeNul) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist, so "%2" at the end stays as text. The OR of the two digits is 0
        // only for "%00". Decoded output is not scanned again: "%2541" gives "%41", not "A".
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0 &&
            (decodeNul || (hexValue(text[i + 1]) | hexValue(text[i + 2])) != 0)) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string toFileUrl(const std::string& path, char separator) {
    const NoxPath p(path, separator);
    // With separator 0, a relative text got its "." in parsing and is returned unchanged here.
    if (!p.isAbsolute()) return path;
    // "file:///" and the components: /data/x gives file:///data/x, C:\x file:///C:/x.
    std::string joined;
    for (size_t i = 0; i < p.size(); ++i) {
        if (i > 0) joined += '/';
        joined += p.getComponent(static_cast<unsigned>(i));
    }
    // "%" first, so a name holding "%20" comes back as itself.
    return "file:///" + replaceAll(replaceAll(joined, "%", "%25"), " ", "%20");
}

// Text before the prefix is dropped. The path is cut into components before decoding, so a "%2F"
// inside a name does not split it.
std::string fromFileUrl(const std::string& url, char separator) {
    static const std::string prefix = "file:///";
    const size_t pos = url.find(prefix);
    if (pos == std::string::npos) return url;
    const NoxPath p(url.substr(pos + prefix.size()), '/');
    // "%00" stays: no file name holds a NUL, and one would cut the path short.
    return percentDecode(p.toString(separator ? separator : environmentSeparator()));
}

// Looks at the first character only, so ".x" counts as well as "./x".
bool isDotRelative(const std::string& path) {
    return !path.empty() && path[0] == '.';
}

std::string removeQuery(const std::string& url) {
    return url.substr(0, url.find('?'));
}

// ------------------------------------------------------------------- NoxUrl

NoxUrl::NoxUrl(const std::string& text) : NoxPath(text, '/') {
    // Without a scheme the whole text stays the path, as the base constructor parsed it, and
    // scheme and host remain empty.
    if (isDotRelative(text)) return;
    const size_t mark = text.find("://");
    if (mark == std::string::npos) return;
    m_scheme = text.substr(0, mark);
    const size_t hostStart = mark + 3;
    const size_t slash = text.find('/', hostStart);
    // A port after the host name stays part of the host.
    m_host =
        text.substr(hostStart, slash == std::string::npos ? std::string::npos : slash - hostStart);
    if (!m_host.empty() && m_host[0] == '.') m_host.clear();
    static_cast<NoxPath&>(*this) =
        NoxPath(slash == std::string::npos ? std::string() : text.substr(slash + 1), '/');
}

std::string NoxUrl::toString(bool parent) const {
    std::string text = m_scheme + "://" + m_host;
    if (m_port != -1) {
        text += ':';
        text += std::to_string(m_port);
    }
    const NoxPath path = parent ? getParent() : static_cast<const NoxPath&>(*this);
    if (!path.isAbsolute()) text += '/';
    text += path.toString('/');
    return text;
}

NoxUrl NoxUrl::getParentUrl() const {
    return NoxUrl(toString(true));
}

NoxUrl& NoxUrl::resolve(const std::string& base) {
    if (isAbsolute()) return *this;
    const NoxUrl b(base);
    NoxPath::resolve(b);
    m_scheme = b.m_scheme;
    m_host = b.m_host;
    m_port = b.m_port;
    return *this;
}

bool NoxUrl::rebase(const NoxUrl& base, const NoxUrl& other) {
    if (isAbsolute()) return false;
    // A relative path can only work within one scheme, host and port. If base and other differ in
    // these, the URL is made absolute on the base's side instead. True is returned either way.
    if (base.m_host == other.m_host && base.m_scheme == other.m_scheme &&
        base.m_port == other.m_port) {
        NoxPath::rebase(base, other);
        // Left absolute, it needs the base's scheme to stay a usable URL.
        if (isAbsolute()) {
            m_host = base.m_host;
            m_scheme = base.m_scheme;
            m_port = base.m_port;
        }
    } else {
        m_host = base.m_host;
        m_scheme = base.m_scheme;
        m_port = base.m_port;
        makeAbsolute(base);
    }
    return true;
}

QyOstream& operator<<(QyOstream& os, const NoxUrl& url) {
    if (os.isEnabled()) os << url.toString(false);
    return os;
}
