// NoxPath and NoxUrl: path and URL values of the framework, and the helpers
// that turn paths into "file:///" URLs and back.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

class QyOstream;

// A path as a list of components with a null flag and a separator. Relative
// paths carry a leading "." or ".." component.
class NoxPath {
public:
    NoxPath();
    // Parses the text; a separator of 0 means the environment's, and then a
    // relative text gets a leading "." component.
    explicit NoxPath(const std::string& text, char separator = 0);
    NoxPath(const NoxPath&) = default;
    NoxPath& operator=(const NoxPath&) = default;
    ~NoxPath() = default;

    bool isNull() const { return m_null; }
    size_t size() const { return m_components.size(); }
    // The component, or a shared empty text when the index is out of range.
    const std::string& getComponent(unsigned index) const;
    const std::string& getLastComponent() const;
    // The text after the last "." of the last component, up to a "?".
    std::string getExtension() const;
    void replaceExtension(const std::string& extension);
    bool isAbsolute() const;
    void append(const std::string& component);
    void clear();
    // Drops every "." component after the first component.
    void normalize();
    // Components first to last inclusive (-1: the last); null on a bad range.
    NoxPath getSubPath(int first, int last) const;
    NoxPath getParent() const;
    // True when this path's components begin other's; rest gets the remaining
    // components behind a ".".
    bool isPrefixOf(const NoxPath& other, NoxPath& rest) const;
    // Resolves this relative path against base, in place.
    void resolve(const NoxPath& base);
    // False when already absolute; otherwise resolves against base.
    bool makeAbsolute(const NoxPath& base);
    // Re-expresses this relative path, taken against base, relative to other
    // when other contains it; otherwise leaves it absolute.
    NoxPath& rebase(const NoxPath& base, const NoxPath& other);
    char getSeparator() const { return m_separator; }
    // Written with the separator (0: the path's own).
    std::string toString(char separator = 0) const;

    bool operator<(const NoxPath& other) const { return m_components < other.m_components; }

    friend NoxPath operator+(const NoxPath& a, const NoxPath& b);

private:
    void parse(const std::string& text, char separator);

    std::vector<std::string> m_components;
    bool m_null = true;
    char m_separator;
};

NoxPath operator+(const NoxPath& a, const NoxPath& b);
std::ostream& operator<<(std::ostream& os, const NoxPath& path);
QyOstream& operator<<(QyOstream& os, const NoxPath& path);
// Reads one token and parses it with the path's own separator, then normalises.
std::istream& operator>>(std::istream& is, NoxPath& path);

// The text with the other separator replaced by the environment's.
std::string toNativePath(const std::string& path);
// "file:///" and the absolute path with "/", "%" as "%25" and blanks as "%20";
// other texts unchanged.
std::string toFileUrl(const std::string& path, char separator = 0);
// "%XX" sequences become their bytes; a "%" that starts none stays itself,
// and so does "%00" unless decodeNul is set.
std::string percentDecode(std::string_view text, bool decodeNul = false);
// The native path of a "file:///" URL, "%XX" decoded; other texts unchanged.
std::string fromFileUrl(const std::string& url, char separator = 0);
bool isDotRelative(const std::string& path);
// The part before the first "?".
std::string removeQuery(const std::string& url);

// A URL: scheme "://" host "/" path; the path part uses "/".
class NoxUrl : public NoxPath {
public:
    NoxUrl() = default;
    explicit NoxUrl(const std::string& text);
    NoxUrl(const NoxUrl&) = default;
    NoxUrl& operator=(const NoxUrl&) = default;

    bool isFile() const { return m_scheme.empty() || m_scheme == "file"; }
    const std::string& getScheme() const { return m_scheme; }
    const std::string& getHost() const { return m_host; }
    int getPort() const { return m_port; }
    // With parent set, the parent path is written instead of the path.
    std::string toString(bool parent = false) const;
    NoxUrl getParentUrl() const;
    // Resolves a relative URL against the base URL text, in place.
    NoxUrl& resolve(const std::string& base);
    // False for an absolute URL; otherwise moves it from base to other.
    bool rebase(const NoxUrl& base, const NoxUrl& other);

private:
    std::string m_host;
    std::string m_scheme;
    int m_port = -1;
};

QyOstream& operator<<(QyOstream& os, const NoxUrl& url);
