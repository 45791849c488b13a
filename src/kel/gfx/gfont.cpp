/*
 * Writes a font as one line of text and reads it back: four style flags, a family word, a dot, the
 * face name, then height and width, each behind a plus, as in "*---swiss.Sans+12+0" for a bold
 * font. toString and parse share this layout and have to change together.
 */
#include "kel/gfx/gfont.h"

#include "qycore/qystring.h"

#include <algorithm>
#include <climits>

namespace {

// Indexed by the family number, so the order has to follow the constants from ROMAN to DECORATIVE.
const char* const kFamilies[] = {"-", "roman", "script", "swiss", "modern", "decorative"};

std::int32_t toInt32(const std::string& text) {
    // Limited before the cast, so a number too large for 32 bits ends at the limit and does not
    // wrap.
    const long v = toLong(text);
    return static_cast<std::int32_t>(std::min<long>(INT32_MAX, std::max<long>(INT32_MIN, v)));
}

}  // namespace

std::string GFont::toString() const {
    std::string text;
    text += m_bold ? '*' : '-';
    text += m_italic ? '*' : '-';
    text += m_underline ? '*' : '-';
    text += m_strikeOut ? '*' : '-';
    text += m_family >= ROMAN && m_family <= DECORATIVE ? kFamilies[m_family] : "-";
    text += '.';
    text += m_faceName;
    text += '+';
    text += std::to_string(m_height);
    text += '+';
    text += std::to_string(m_width);
    return text;
}

void GFont::parse(const std::string& text) {
    *this = GFont();
    // Too short a text leaves the default font; toString writes at least 10 characters.
    if (text.size() < 8) return;
    m_bold = text[0] == '*';
    m_italic = text[1] == '*';
    m_underline = text[2] == '*';
    m_strikeOut = text[3] == '*';
    size_t faceStart = 4;
    const size_t dot = text.find('.', 4);
    if (dot != std::string::npos) {
        const std::string word = text.substr(4, dot - 4);
        // A word that matches none, such as "-", leaves the default family.
        for (std::int32_t f = ROMAN; f <= DECORATIVE; ++f)
            if (word == kFamilies[f]) m_family = f;
        faceStart = dot + 1;
    }
    const size_t plus = text.find('+', faceStart);
    m_faceName =
        text.substr(faceStart, plus == std::string::npos ? std::string::npos : plus - faceStart);
    // Without both plus signs, height and width keep their defaults.
    if (plus == std::string::npos) return;
    const size_t plus2 = text.find('+', plus + 1);
    if (plus2 == std::string::npos) return;
    m_height = toInt32(text.substr(plus + 1, plus2 - plus - 1));
    m_width = toInt32(text.substr(plus2 + 1));
}
