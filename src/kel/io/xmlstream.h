// Writes an XML file element by element, laid out byte for byte as the XML
// library's pretty printer lays out the same document, without building the
// document first: the writers of large files stream through it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "qycore/qysafefile.h"
#include "qycore/qyxml.h"

// Thrown when a text holds something whose serialisation the document
// writer decides by rules of its own (control characters, texts of white
// space only, text that is not valid UTF-8); the caller then writes the
// file through the document model.
struct KelXmlUnmodelled {};

// The first failure of a write to the file.
struct KelXmlWriteFailed {
    int code;
};

inline constexpr std::size_t kKelXmlFlushAt = 1 << 18;

// Emits elements as the library's pretty printer does: each start tag on
// a line of its own, two spaces per level, an empty line before each child
// of the root and before its end tag, an element without children as an
// empty-element tag, the end tag of an element whose last child is an
// element on a line of its own and right after a text otherwise.
class KelXmlStream {
public:
    explicit KelXmlStream(QySafeFile& file) : m_file(file) {
        m_out.reserve(kKelXmlFlushAt + 4096);
        m_out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";
    }

    void open(const char* name) {
        closeStartTag();
        m_lastWasElement[m_depth] = true;
        // The children of the root stand after an empty line.
        breakLine(m_depth == 1 ? "\n\n" : "\n", m_depth, true);
        m_out += '<';
        m_out += name;
        m_names[m_depth] = name;
        ++m_depth;
        m_startOpen = true;
        m_lastWasElement[m_depth] = false;
    }

    // Attributes must come in ascending order of their names.
    void attr(const char* name, std::string_view utf8) {
        beginAttr(name);
        const std::size_t start = m_out.size();
        if (!appendNarrow(utf8, true)) {
            // Read again as the document writer converts it.
            m_out.resize(start);
            appendWide(QyXml::utf8ToWide(utf8), true);
        }
        m_out += '"';
    }
    void attr(const char* name, std::wstring_view wide) {
        beginAttr(name);
        appendWide(wide, true);
        m_out += '"';
    }
    void attr(const char* name, long long value) {
        beginAttr(name);
        char digits[24];
        const int n = std::snprintf(digits, sizeof digits, "%lld", value);
        m_out.append(digits, static_cast<std::size_t>(n));
        m_out += '"';
    }

    // Texts made by the program itself (dates): anything unusual is left
    // to the document writer.
    void text(std::string_view utf8) {
        if (layoutShift(utf8) >= 0) throw KelXmlUnmodelled{};
        startText();
        if (!appendNarrow(utf8, false, true)) throw KelXmlUnmodelled{};
    }
    void text(std::wstring_view wide) {
        startText();
        appendWide(wide, false);
        m_shift = layoutShift(wide);
    }

    void close() {
        --m_depth;
        if (m_startOpen) {
            m_out += "/>";
            m_startOpen = false;
        } else {
            if (m_lastWasElement[m_depth + 1])
                breakLine(m_depth == 0 ? "\n\n" : "\n", m_depth, false);
            m_out += "</";
            m_out += m_names[m_depth];
            m_out += '>';
        }
        if (m_out.size() >= kKelXmlFlushAt) flush();
    }

    // Bytes already serialised as children of the element open now, each
    // starting with its line break.
    void raw(std::string_view bytes) {
        if (bytes.empty()) return;
        closeStartTag();
        m_lastWasElement[m_depth] = true;
        if (m_shift >= 0) {
            // The first line break and indent are the library's own: laid
            // out again after the text that ended in white space.
            std::size_t at = bytes.find_first_not_of('\n');
            const std::size_t blanks = bytes.find_first_not_of(' ', at);
            if (at == std::string_view::npos || blanks == std::string_view::npos)
                throw KelXmlUnmodelled{};
            const int level = static_cast<int>((blanks - at) / 2);
            bytes.remove_prefix(at);
            breakLine("", level, true);
            bytes.remove_prefix(blanks - at);
        }
        m_out.append(bytes);
        if (m_out.size() >= kKelXmlFlushAt) flush();
    }

    void finish() {
        m_out += '\n';
        flush();
    }

private:
    static constexpr int kMaxDepth = 16;

    void closeStartTag() {
        if (m_startOpen) {
            m_out += '>';
            m_startOpen = false;
        }
    }
    void beginAttr(const char* name) {
        m_out += ' ';
        m_out += name;
        m_out += "=\"";
    }
    void startText() {
        closeStartTag();
        m_lastWasElement[m_depth] = false;
    }
    void flush() {
        if (!m_file.write(m_out.data(), m_out.size())) throw KelXmlWriteFailed{m_file.errorCode()};
        m_out.clear();
    }

    // The line break and indent before a tag. After a text of white space
    // only that holds a line break, the library writes no line break before
    // the next tag (but one before the end tag of the root) and shortens its
    // indent by a level for every two characters after the text's last
    // line break.
    void breakLine(const char* lines, int level, bool start) {
        if (m_shift >= 0) {
            if (!start && level == 0) m_out += '\n';
            level = level > m_shift ? level - m_shift : 0;
            m_shift = -1;
        } else {
            m_out += lines;
        }
        m_out.append(2 * static_cast<std::size_t>(level), ' ');
    }

    // The levels that a text of white space only with a line break takes
    // off the next indent; -1 for any other text. The characters counted
    // are those after the last line feed, or after the last carriage
    // return when there is no line feed (a carriage return after a line
    // feed counts as one of them).
    template <typename S>
    static int layoutShift(const S& text) {
        bool feed = false, ret = false;
        int afterFeed = 0, afterReturn = 0;
        for (auto c : text) {
            if (c == '\n') {
                feed = true;
                afterFeed = 0;
            } else if (c == '\r') {
                ret = true;
                afterReturn = 0;
                ++afterFeed;
            } else if (c == ' ' || c == '\t') {
                ++afterFeed;
                ++afterReturn;
            } else {
                return -1;
            }
        }
        if (!feed && !ret) return -1;
        return ((feed ? afterFeed : afterReturn) + 1) / 2;
    }

    // Characters that XML can hold: no other C0 control than tab, line
    // feed and carriage return, no non-character U+FFFE/U+FFFF, surrogate
    // or value beyond Unicode. The document writer writes the others as
    // U+FFFD, as it does a malformed UTF-8 sequence.
    static constexpr const char* kReplacement = "\xEF\xBF\xBD";
    static bool plain(char32_t c) {
        if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
        if (c >= 0xD800 && c <= 0xDFFF) return false;
        if (c == 0xFFFE || c == 0xFFFF) return false;
        return c <= 0x10FFFF;
    }

    // The library's escapes: in attribute values '&', '<', '"' and the
    // white space other than blanks; in texts '&', '<', '>' and the
    // carriage return.
    void appendAscii(char c, bool attribute) {
        switch (c) {
            case '&':
                m_out += "&amp;";
                return;
            case '<':
                m_out += "&lt;";
                return;
            case '\r':
                m_out += "&#xD;";
                return;
            case '>':
                if (attribute) break;
                m_out += "&gt;";
                return;
            case '"':
                if (!attribute) break;
                m_out += "&quot;";
                return;
            case '\t':
                if (!attribute) break;
                m_out += "&#x9;";
                return;
            case '\n':
                if (!attribute) break;
                m_out += "&#xA;";
                return;
            default:
                break;
        }
        m_out += c;
    }

    // False when the text is not strict UTF-8 (or, if strict, holds a
    // character that XML cannot hold); what was appended is then to be
    // dropped.
    bool appendNarrow(std::string_view text, bool attribute, bool strict = false) {
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const auto* end = p + text.size();
        while (p != end) {
            const unsigned lead = *p;
            if (lead < 0x80) {
                if (plain(lead))
                    appendAscii(static_cast<char>(lead), attribute);
                else if (strict)
                    return false;
                else
                    m_out += kReplacement;
                ++p;
                continue;
            }
            // Strict UTF-8; anything else is left to the document writer.
            int more;
            char32_t c;
            if (lead >= 0xC2 && lead <= 0xDF) {
                more = 1;
                c = lead & 0x1F;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                more = 2;
                c = lead & 0x0F;
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                more = 3;
                c = lead & 0x07;
            } else {
                return false;
            }
            if (end - p < more + 1) return false;
            for (int i = 1; i <= more; ++i) {
                if ((p[i] & 0xC0) != 0x80) return false;
                c = (c << 6) | (p[i] & 0x3F);
            }
            const char32_t least = more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
            if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
            if (plain(c))
                m_out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(more + 1));
            else if (strict)
                return false;
            else
                m_out += kReplacement;
            p += more + 1;
        }
        return true;
    }

    void appendWide(std::wstring_view text, bool attribute) {
        for (wchar_t w : text) {
            const auto c = static_cast<char32_t>(w);
            if (!plain(c)) {
                m_out += kReplacement;
                continue;
            }
            if (c < 0x80) {
                appendAscii(static_cast<char>(c), attribute);
            } else if (c < 0x800) {
                m_out += static_cast<char>(0xC0 | (c >> 6));
                m_out += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                m_out += static_cast<char>(0xE0 | (c >> 12));
                m_out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                m_out += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                m_out += static_cast<char>(0xF0 | (c >> 18));
                m_out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                m_out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                m_out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
    }

    QySafeFile& m_file;
    std::string m_out;
    int m_depth = 0;
    int m_shift = -1;  // see breakLine
    bool m_startOpen = false;
    const char* m_names[kMaxDepth] = {};
    bool m_lastWasElement[kMaxDepth + 1] = {};
};
