// The token reader and the value conversions on arbitrary text, and the
// text conversions and word scanner on arbitrary bytes.
#include "qycore/qyvalue.h"
#include "qycore/qyxml.h"
#include "support/fuzzsupport.h"

#include <cstdint>
#include <cstdlib>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string>

namespace {

// A stream buffer that cannot seek, as over a pipe.
class PipeBuf : public std::streambuf {
public:
    explicit PipeBuf(std::string text) : m_text(std::move(text)) {
        setg(m_text.data(), m_text.data(), m_text.data() + m_text.size());
    }

private:
    std::string m_text;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzQuiet();  // the missing-quote reports
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::istringstream in(text);
    PipeBuf buf(text);
    std::istream piped(&buf);
    QyValue token, pipedToken;
    std::size_t count = 0;
    for (;;) {
        const bool more = static_cast<bool>(in >> token);
        // A stream that cannot seek gives the same tokens.
        if (more != static_cast<bool>(piped >> pipedToken) || token != pipedToken) std::abort();
        if (!more) break;
        if (++count > size + 1) std::abort();  // every token consumes input
        // Each conversion on its own: a saturated value is no sum.
        volatile int i = token.toInt();
        volatile long l = token.toLong();
        volatile char c = token.toChar();
        volatile bool b = token.toBool();
        volatile double d = token.toDouble();
        (void)i;
        (void)l;
        (void)c;
        (void)b;
        (void)d;
        const QyKey key = token.toKey();
        (void)key.toFullString();
        (void)token.getUnescaped();
        (void)escapeNewlines(token.getText());
    }

    // Decoding is idempotent after one round: whatever the bytes, the wide
    // text survives UTF-8 and UTF-16 round trips.
    const std::wstring wide = QyXml::utf8ToWide(std::string_view(text));
    if (QyXml::utf8ToWide(std::string_view(QyXml::wideToUtf8(std::wstring_view(wide)))) != wide)
        std::abort();
    if (QyXml::fromXmlTextW(std::u16string_view(QyXml::toXmlText(std::string_view(text)))) != wide)
        std::abort();

    const char* p = text.c_str();
    std::string word;
    while (p && *p) {
        const char* next = scanWord(p, word, 0);
        if (word.empty()) break;
        if (next <= p || next > text.c_str() + text.size()) std::abort();
        p = next;
    }
    std::wstring wword;
    (void)scanWordW(text.c_str(), wword, 0);
    return 0;
}
