// GFont: a font description with the text form that workspaces store,
// for example "*---swiss.Arial+14+6".
#pragma once

#include <cstdint>
#include <string>

class GFont {
public:
    // Families of the text form.
    enum Family : std::int32_t {
        DEFAULT = 0,
        ROMAN = 1,
        SCRIPT = 2,
        SWISS = 3,
        MODERN = 4,
        DECORATIVE = 5
    };

    GFont() = default;
    GFont(bool bold, std::int32_t height, std::int32_t width, const std::string& faceName)
        : m_bold(bold), m_height(height), m_width(width), m_faceName(faceName) {}

    bool isBold() const { return m_bold; }
    bool isItalic() const { return m_italic; }
    bool isUnderline() const { return m_underline; }
    bool isStrikeOut() const { return m_strikeOut; }
    std::int32_t getHeight() const { return m_height; }
    std::int32_t getWidth() const { return m_width; }
    std::int32_t getFamily() const { return m_family; }
    const std::string& getFaceName() const { return m_faceName; }
    void setBold(bool bold) { m_bold = bold; }

    bool operator==(const GFont& o) const {
        return m_bold == o.m_bold && m_italic == o.m_italic && m_underline == o.m_underline &&
               m_strikeOut == o.m_strikeOut && m_height == o.m_height && m_width == o.m_width &&
               m_family == o.m_family && m_faceName == o.m_faceName;
    }
    bool operator!=(const GFont& o) const { return !(*this == o); }

    // Flags ("*" set, "-" clear: bold, italic, underline, strike-out), the
    // family word, ".", the face name, "+", the height, "+", the width.
    std::string toString() const;
    // Reads the text form into this font, starting from the default font.
    void parse(const std::string& text);

private:
    bool m_bold = false;
    bool m_italic = false;
    bool m_underline = false;
    bool m_strikeOut = false;
    std::int32_t m_height = 0;
    std::int32_t m_width = 0;
    std::int32_t m_family = DEFAULT;
    std::string m_faceName;
};
