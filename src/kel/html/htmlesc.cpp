/*
 * Turns texts into forms that can stand in a page, a URL argument or a script literal, and tests
 * URLs for linking and markup for script elements. The narrow htmlEscape returns a text as it is
 * when isPlain finds nothing to replace; otherwise it widens the text and hands it to the wide
 * overload, which replaces characters and encodes back to UTF-8 through putUtf8. jsStringEscape
 * widens its text in the same way, while percentEncode and the two tests work on bytes.
 */
#include "kel/html/htmlesc.h"

#include <cctype>

#include "qycore/qyxml.h"

namespace {

bool isXmlChar(char32_t c) {
    if (c < 0x20) return c == U'\t' || c == U'\n' || c == U'\r';
    // Surrogate values are no characters of their own, so one that stands in the text is refused
    // and htmlEscape writes U+FFFD in its place.
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

// Expects a value up to U+10FFFF, which htmlEscape ensures through isXmlChar. U+20AC takes the
// three-byte branch and gives E2 82 AC: 0xE0 | 2, 0x80 | 2, 0x80 | 0x2C.
void putUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Plain ASCII without anything to replace is by far the most common text.
bool isPlain(std::string_view text, bool attribute) {
    // Must report every byte that the wide htmlEscape could change, since a plain text is returned
    // unchanged. Bytes from 0x80 up take the long way because only decoding shows whether the
    // UTF-8 is broken.
    for (unsigned char c : text) {
        if (c >= 0x80 || c == '&' || c == '<' || c == '>' || (attribute && c == '"')) return false;
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    }
    return true;
}

const char kHex[] = "0123456789ABCDEF";

}  // namespace

std::string htmlEscape(const std::wstring& text, bool attribute) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (wchar_t w : text) {
        char32_t c = static_cast<char32_t>(w);
        switch (c) {
            case U'&':
                out += "&amp;";
                continue;
            case U'<':
                out += "&lt;";
                continue;
            case U'>':
                out += "&gt;";
                continue;
            case U'"':
                if (attribute) {
                    out += "&quot;";
                    continue;
                }
                // In running text the quote leaves the switch and is written as itself.
                break;
            default:
                break;
        }
        putUtf8(out, isXmlChar(c) ? c : 0xFFFD);
    }
    return out;
}

std::string htmlEscape(std::string_view utf8, bool attribute) {
    if (isPlain(utf8, attribute)) return std::string(utf8);
    return htmlEscape(QyXml::utf8ToWide(utf8), attribute);
}

std::string percentEncode(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (unsigned char c : utf8) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string jsStringEscape(std::string_view utf8) {
    std::string out;
    auto unit = [&out](unsigned u) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += kHex[(u >> shift) & 0x0F];
    };
    for (wchar_t w : QyXml::utf8ToWide(utf8)) {
        const char32_t c = static_cast<char32_t>(w);
        const bool plain = (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
                           (c >= U'0' && c <= U'9') || c == U' ' || c == U'.' || c == U',' ||
                           c == U':' || c == U'/' || c == U'_';
        if (plain) {
            out += static_cast<char>(c);
        } else if (c > 0xFFFF && c <= 0x10FFFF) {
            // U+1F600 leaves v = 0xF600, so the pair is 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 =
            // DE00.
            const char32_t v = c - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        } else {
            unit(c <= 0xFFFF ? static_cast<unsigned>(c) : 0xFFFD);
        }
    }
    return out;
}

bool isLinkableUrl(std::string_view url) {
    // The first delimiter decides: in "a/b:c" the slash precedes the colon, so the URL is
    // relative.
    const std::size_t end = url.find_first_of(":/?#");
    if (end == std::string_view::npos || url[end] != ':') return true;
    const std::string_view scheme = url.substr(0, end);
    if (scheme.empty()) return false;
    std::string lower;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = scheme[i];
        const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!alpha && (i == 0 || !other)) return false;
        lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return lower == "http" || lower == "https" || lower == "ftp" || lower == "file" ||
           lower == "mailto";
}

bool htmlHasScriptElement(std::string_view markup) {
    static constexpr std::string_view name = "script";
    for (std::size_t at = markup.find('<'); at != std::string_view::npos;
         at = markup.find('<', at + 1)) {
        if (markup.substr(at, 4) == "<!--") {
            const std::size_t end = markup.find("-->", at + 4);
            if (end == std::string_view::npos) return false;
            // The loop goes on at at + 1, so this resumes right behind the "-->".
            at = end + 2;
            continue;
        }
        // A later "<" would have even fewer characters behind it, so the search can end here.
        if (markup.size() - at - 1 < name.size()) return false;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(markup[at + 1 + i])) == name[i];
        if (!same) continue;
        const std::size_t after = at + 1 + name.size();
        // Markup that breaks off right after the name counts as a script element.
        if (after == markup.size()) return true;
        const char c = markup[after];
        if (c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f')
            return true;
    }
    return false;
}
