// The text conversions of QyXml, written out by hand so that they work before
// the XML library is initialised and do not depend on the process locale.
#include "qycore/qyxml.h"

#include "qycore/qystring.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isScalar(char32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Decodes one code point at p, which must be before end, and moves p behind
// it. A malformed sequence gives U+FFFD and p stops at the first byte that
// does not belong to it, so the bytes after it are read again.
inline char32_t decodeUtf8(const unsigned char*& p, const unsigned char* end) {
    const unsigned lead = *p++;
    if (lead < 0x80) return lead;
    int more;
    char32_t cp;
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            lo = 0xA0;  // overlong
        else if (lead == 0xED)
            hi = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        cp = lead & 0x07;
        if (lead == 0xF0)
            lo = 0x90;  // overlong
        else if (lead == 0xF4)
            hi = 0x8F;  // above U+10FFFF
    } else {
        return kReplacement;
    }
    for (int i = 0; i < more; ++i) {
        if (p == end) return kReplacement;
        const unsigned b = *p;
        if (i == 0 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) return kReplacement;
        cp = (cp << 6) | (b & 0x3F);
        ++p;
    }
    return cp;
}

// The bytes of a code point (a scalar value) in UTF-8.
inline std::size_t utf8Size(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Writes the code point (a scalar value) at p; returns the end.
inline char* putUtf8(char* p, char32_t c) {
    if (c < 0x80) {
        *p++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *p++ = static_cast<char>(0xC0 | (c >> 6));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *p++ = static_cast<char>(0xE0 | (c >> 12));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *p++ = static_cast<char>(0xF0 | (c >> 18));
        *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return p;
}

inline void appendUtf8(std::string& out, char32_t c) {
    if (!isScalar(c)) c = kReplacement;
    char bytes[4];
    out.append(bytes, putUtf8(bytes, c));
}

inline void appendUtf16(std::u16string& out, char32_t c) {
    if (!isScalar(c)) c = kReplacement;
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    }
}

// Decodes one code point of UTF-16; an unpaired surrogate gives U+FFFD.
inline char32_t decodeUtf16(const char16_t*& p, const char16_t* end) {
    const char32_t c = *p++;
    if (c < 0xD800 || c > 0xDFFF) return c;
    if (c <= 0xDBFF && p != end && *p >= 0xDC00 && *p <= 0xDFFF)
        return 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
    return kReplacement;
}

template <class Out>
Out decodeUtf8All(std::string_view text) {
    Out out;
    out.reserve(text.size());
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    const auto end = p + text.size();
    while (p != end) {
        if (*p < 0x80) {
            out.push_back(static_cast<typename Out::value_type>(*p++));
            continue;
        }
        const char32_t c = decodeUtf8(p, end);
        if constexpr (sizeof(typename Out::value_type) == 2)
            appendUtf16(out, c);
        else
            out.push_back(static_cast<typename Out::value_type>(c));
    }
    return out;
}

std::string encodeUtf8(std::wstring_view text) {
    std::string out;
    QyXml::appendUtf8(out, text);
    return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    const char16_t* p = text.data();
    const char16_t* end = p + text.size();
    while (p != end) {
        if (*p < 0x80) {
            out.push_back(static_cast<char>(*p++));
            continue;
        }
        appendUtf8(out, decodeUtf16(p, end));
    }
    return out;
}

std::wstring utf16ToWide(std::u16string_view text) {
    std::wstring out;
    out.reserve(text.size());
    const char16_t* p = text.data();
    const char16_t* end = p + text.size();
    while (p != end)
        out.push_back(static_cast<wchar_t>(decodeUtf16(p, end)));
    return out;
}

std::u16string wideToUtf16(std::wstring_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t w : text)
        appendUtf16(out, static_cast<char32_t>(w));
    return out;
}

std::u16string_view xmlView(const XMLCh* text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

}  // namespace

void QyXml::appendUtf8(std::string& out, std::wstring_view text) {
    // Sized first and written in place: no growth while writing.
    std::size_t size = 0;
    for (const wchar_t w : text) {
        const auto c = static_cast<char32_t>(w);
        size += utf8Size(isScalar(c) ? c : kReplacement);
    }
    const std::size_t at = out.size();
    out.resize(at + size);
    char* p = out.data() + at;
    for (const wchar_t w : text) {
        const auto c = static_cast<char32_t>(w);
        p = putUtf8(p, isScalar(c) ? c : kReplacement);
    }
}

std::wstring QyXml::utf8ToWide(std::string_view text) {
    return decodeUtf8All<std::wstring>(text);
}

std::string QyXml::wideToUtf8(std::wstring_view text) {
    return encodeUtf8(text);
}

std::wstring QyXml::toWideString(const std::string& text) {
    return utf8ToWide(std::string_view(text));
}

std::string QyXml::toNarrowString(const std::wstring& text) {
    return encodeUtf8(text);
}

std::wstring& QyXml::utf8ToWide(const char* text, std::wstring& out) {
    if (text) out = utf8ToWide(std::string_view(text));
    return out;
}

std::string& QyXml::wideToUtf8(const wchar_t* text, std::string& out) {
    if (text) out = encodeUtf8(std::wstring_view(text));
    return out;
}

std::u16string QyXml::toXmlText(std::string_view utf8) {
    return decodeUtf8All<std::u16string>(utf8);
}

std::u16string QyXml::toXmlText(std::wstring_view wide) {
    return wideToUtf16(wide);
}

std::string QyXml::fromXmlText(const XMLCh* text) {
    return utf16ToUtf8(xmlView(text));
}

std::wstring QyXml::fromXmlTextW(const XMLCh* text) {
    return utf16ToWide(xmlView(text));
}

std::string QyXml::fromXmlText(std::u16string_view text) {
    return utf16ToUtf8(text);
}

std::wstring QyXml::fromXmlTextW(std::u16string_view text) {
    return utf16ToWide(text);
}

void QyXml::createUtf8Transcoder() {}

void QyXml::deleteUtf8Transcoder() {}

QyXmlString::QyXmlString(const char* text)
    : m_text(text ? QyXml::toXmlText(std::string_view(text)) : std::u16string()) {}

QyXmlString::QyXmlString(const std::string& text)
    : m_text(QyXml::toXmlText(std::string_view(text))) {}

QyXmlString::QyXmlString(const std::wstring& text)
    : m_text(QyXml::toXmlText(std::wstring_view(text))) {}

QyLocalString::QyLocalString(const XMLCh* text) : m_text(QyXml::fromXmlText(text)) {}

namespace {

// The word at start, blanks before it skipped, cut after at most 256 bytes;
// returns where the scan stopped.
const char* scanAt(const char* start, std::string& word) {
    const char* p = start;
    while (*p && isWhiteSpace(*p))
        ++p;
    const char* begin = p;
    while (*p && !isWhiteSpace(*p) && p - begin < 256)
        ++p;
    // A cut word ends on a whole UTF-8 character.
    if (*p && !isWhiteSpace(*p)) {
        const char* q = p;
        while (q > begin && (static_cast<unsigned char>(*q) & 0xC0) == 0x80)
            --q;
        if (q > begin) p = q;
    }
    word.assign(begin, p);
    return word.empty() ? start : p;
}

}  // namespace

const char* scanWord(const char* buffer, std::string& word, std::int32_t offset) {
    if (!buffer || offset < 0) return nullptr;
    return scanAt(buffer + offset, word);
}

const char* scanWordW(const char* buffer, std::wstring& word, std::int32_t offset) {
    if (!buffer || offset < 0) return nullptr;
    std::string narrow;
    const char* next = scanAt(buffer + offset, narrow);
    word = QyXml::utf8ToWide(std::string_view(narrow));
    return next;
}
