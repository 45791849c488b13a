/*
 * Reads and writes the XML form of a GISDbInstance. Reading takes two passes: GISVersionHandler
 * checks the version on the gis element, then GISReadHandler10 builds the objects as a state
 * machine and links references by id. Writing streams text through GISTextWriter into a
 * QySafeFile, and GISWriteFile falls back to a DOM document when a text cannot be written that
 * way. Both writers must produce the same elements, because the reader tells references, owned
 * items and absent values apart by which attributes and children are there.
 */
#include "kel/gis/gisxml.h"

#include "qycore/qyexcept.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <string_view>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/sax/AttributeList.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include "kel/gis/gisdb.h"
#include "qycore/messenger.h"
#include "qycore/qyio.h"
#include "qycore/qysafefile.h"
#include "qycore/qystring.h"
#include "qycore/qyxml.h"

using namespace xercesc;

namespace {

// A null name matches nothing, and it has to be tested first because a string view cannot be built
// from a null pointer.
bool isName(const XMLCh* name, std::u16string_view expected) {
    return name && std::u16string_view(name) == expected;
}

const XMLCh* attribute(AttributeList& attributes, const char16_t* name) {
    return attributes.getValue(name);
}

std::string attributeText(AttributeList& attributes, const char16_t* name) {
    return QyXml::fromXmlText(attribute(attributes, name));
}

std::wstring attributeWide(AttributeList& attributes, const char16_t* name) {
    return QyXml::fromXmlTextW(attribute(attributes, name));
}

// Read as the C library reads an integer: blanks, a sign, then digits up to
// the first other character; no digits give 0. Ids wrap to 32 bits.
std::int64_t parseInteger(const XMLCh* text) {
    // A missing attribute counts as 0, so a caller that must tell the two apart has to look at the
    // pointer itself, as idAttribute does for present.
    if (!text) return 0;
    const XMLCh* p = text;
    while (*p == u' ' || *p == u'\t' || *p == u'\n' || *p == u'\r' || *p == u'\f' || *p == u'\v')
        ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
    std::int64_t v = 0;
    // Digits are taken in only while the value is below 2^40, which keeps it far from the 64-bit
    // limit. Of twenty nines the first thirteen are kept, giving 9999999999999, and the others are
    // stepped over.
    for (; *p >= u'0' && *p <= u'9'; ++p)
        if (v < (std::int64_t(1) << 40)) v = v * 10 + (*p - u'0');
    return negative ? -v : v;
}

// The cast keeps the low 32 bits, so "-1" gives 4294967295 and "4294967297" gives 1. The present
// flag tells a missing id from an id of 0.
std::uint32_t idAttribute(AttributeList& attributes, const char16_t* name,
                          bool* present = nullptr) {
    const XMLCh* text = attribute(attributes, name);
    if (present) *present = text != nullptr;
    return static_cast<std::uint32_t>(parseInteger(text));
}

int intAttribute(AttributeList& attributes, const char16_t* name) {
    const std::int64_t v = parseInteger(attribute(attributes, name));
    // Levels are held to the int range and do not wrap as ids do: "9999999999" gives 2147483647.
    return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Reports the attribute and then throws, so control does not come back to coordinateAttribute. The
// inner braces release the output lock before the throw.
void badCoordinate(const char16_t* name, const XMLCh* text) {
    {
        QyOstream& err = *QYIO::err();
        std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
        errorPrefix(err) << "GISReadHandler10: " << (text ? "invalid" : "missing") << " coordinate "
                         << QyXml::fromXmlText(name) << "=\"" << QyXml::fromXmlText(text) << "\""
                         << endl;
    }
    qyThrowInt(0, "no valid coordinate", QyXml::fromXmlText(name));
}

// Written on the items that a chain or a manifold owns, so that an owned item
// without content is not taken for a reference.
bool ownedAttribute(AttributeList& attributes) {
    return attributeText(attributes, u"owned") == "true";
}

// A missing coordinate fails just like an unreadable one. It must not pass as 0, since (0, 0) is a
// real position on the map.
double coordinateAttribute(AttributeList& attributes, const char16_t* name) {
    const XMLCh* text = attribute(attributes, name);
    double v = 0;
    if (!text || !gisParseCoordinate(text, v)) badCoordinate(name, text);
    return v;
}

GISPoint pointAttributes(AttributeList& attributes) {
    const double la = coordinateAttribute(attributes, u"la");
    const double lo = coordinateAttribute(attributes, u"lo");
    return GISPoint(la, lo);
}

// Made on first use and kept for the rest of the program. The conversion of out-of-range texts
// needs it, so that "." stays the decimal sign whatever locale the program has set.
locale_t cLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

}  // namespace

// ---- coordinates ----

std::string gisCoordinateText(double value) {
    // The special values are spelled as XML Schema spells them, which are the spellings
    // gisParseCoordinate accepts; to_chars would give "nan" and "inf".
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    char buf[64];
    // This form of to_chars gives the shortest digits that read back as the same double, so 48.85
    // is written "48.85" and saving does not shift a point. It adds no closing zero, hence the
    // string ends at r.ptr.
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

namespace {

// The form the writer gives, [-]digits[.digits][e[-]digits] without blanks,
// read in one pass: a file of a million vertices holds two million of them.
// Anything else (blanks, signs, special values, long or out-of-range texts)
// is left to the full reading.
bool parsePlainCoordinate(const XMLCh* p, double& value) {
    // A text that does not fit here stops the loops early with a character left over. The end test
    // then returns false, and value is still untouched for the full reading.
    char ascii[32];
    std::size_t n = 0;
    const bool negative = *p == u'-';
    if (negative) ascii[n++] = static_cast<char>(*p++);
    // The digits as an integer and the power of ten that scales it, while
    // they fit; the text is kept for the general conversion.
    std::uint64_t digits = 0;
    // For "-48.8566" digits becomes 488566 and scale -4, and the result is 488566 / 10^4 with the
    // sign put back at the end.
    int significant = 0, scale = 0;
    std::size_t mantissa = 0;
    auto digit = [&](char16_t c, bool fraction) {
        ascii[n++] = static_cast<char>(c);
        ++mantissa;
        // Leading zeros are not counted, so "0.005" ends with digits 5 and scale -3. Nineteen
        // digits still fit 64 bits; later ones are left out of the integer, a whole one raising
        // scale instead, but ascii keeps them for from_chars.
        if (significant < 19) {
            digits = digits * 10 + static_cast<std::uint64_t>(c - u'0');
            if (digits) ++significant;
            if (fraction) --scale;
        } else if (!fraction) {
            ++scale;
        }
    };
    for (; *p >= u'0' && *p <= u'9' && n < sizeof ascii; ++p)
        digit(*p, false);
    if (*p == u'.' && n < sizeof ascii) {
        ascii[n++] = '.';
        for (++p; *p >= u'0' && *p <= u'9' && n < sizeof ascii; ++p)
            digit(*p, true);
    }
    if (mantissa == 0) return false;
    int exponent = 0;
    if ((*p == u'e' || *p == u'E') && n < sizeof ascii) {
        ascii[n++] = 'e';
        ++p;
        const bool down = *p == u'-';
        if (down && n < sizeof ascii) ascii[n++] = static_cast<char>(*p++);
        // A "+" here or a missing digit leaves the count at 0, so "1e+23", as to_chars writes it,
        // goes to the full reading.
        std::size_t count = 0;
        for (; *p >= u'0' && *p <= u'9' && n < sizeof ascii; ++p, ++count) {
            ascii[n++] = static_cast<char>(*p);
            // Growth stops once 10000 is reached, so a long run of exponent digits cannot overflow
            // the int. Such a power misses the table below, and from_chars decides.
            if (exponent < 10000) exponent = exponent * 10 + (*p - u'0');
        }
        if (count == 0) return false;
        if (down) exponent = -exponent;
    }
    if (*p != 0) return false;
    // An integer below 2^53 and a power of ten up to 10^22 are both exact
    // doubles, so one multiplication or division rounds as the full
    // conversion does.
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const int power = scale + exponent;
    // With nineteen digits counted some may have been left out, so the integer no longer stands
    // for the whole text. The bounds on power also keep the table index within 0 to 22.
    if (significant < 19 && digits <= (std::uint64_t(1) << 53) && power >= -22 && power <= 22) {
        double v = static_cast<double>(digits);
        v = power < 0 ? v / kPowers[-power] : v * kPowers[power];
        value = negative ? -v : v;
        return true;
    }
    double v = 0;
    // The copied text carries its own minus sign, so v is not negated here. An out-of-range text
    // such as "1e999" returns false, which leaves the infinity to the full reading.
    const auto r = std::from_chars(ascii, ascii + n, v);
    if (r.ec != std::errc() || r.ptr != ascii + n) return false;
    value = v;
    return true;
}

}  // namespace

// Tries the plain form first and then everything else an XML Schema double allows, with blanks
// around it. ".5" and "5." are read; an empty text, "e5" and "12.5x" return false and leave value
// as it was.
bool gisParseCoordinate(const XMLCh* text, double& value) {
    if (!text) return false;
    if (parsePlainCoordinate(text, value)) return true;
    std::u16string_view s(text);
    auto isSpace = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    if (s == u"INF" || s == u"+INF") {
        value = HUGE_VAL;
        return true;
    }
    if (s == u"-INF") {
        value = -HUGE_VAL;
        return true;
    }
    if (s == u"NaN") {
        value = std::nan("");
        return true;
    }
    // The decimal and exponent forms of an XML Schema double, in ASCII; a
    // coordinate's text fits the buffer on the stack (a file of a million
    // vertices would otherwise allocate twice per vertex).
    char small[64];
    std::string large;
    char* ascii = small;
    // The copy is never longer than s, and one more byte is needed for the closing zero that
    // strtod_l wants. So 63 characters still fit on the stack, and 64 take the string.
    if (s.size() >= sizeof small) {
        large.resize(s.size() + 1);
        ascii = large.data();
    }
    std::size_t length = 0;
    std::size_t i = 0;
    auto digits = [&] {
        std::size_t n = 0;
        while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
            ascii[length++] = static_cast<char>(s[i++]);
            ++n;
        }
        return n;
    };
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        // from_chars refuses a plus sign before the number, so it is dropped here. In the exponent
        // a plus is allowed and is copied below.
        if (s[i] == u'-') ascii[length++] = '-';
        ++i;
    }
    std::size_t mantissa = digits();
    if (i < s.size() && s[i] == u'.') {
        ascii[length++] = '.';
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        ascii[length++] = 'e';
        ++i;
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
            ascii[length++] = static_cast<char>(s[i++]);
        if (digits() == 0) return false;
    }
    if (i != s.size()) return false;
    const char* first = ascii;
    const char* last = first + length;
    const auto r = std::from_chars(first, last, value);
    if (r.ec == std::errc() && r.ptr == last) return true;
    // Out of range: the C library gives the infinity or the zero of the sign.
    ascii[length] = '\0';
    // "1e999" becomes infinity and "-1e-999" minus zero, and both count as read. The syntax was
    // checked above, so range is what is left to go wrong.
    value = strtod_l(ascii, nullptr, cLocale());
    return true;
}

// ---- first pass ----

void GISVersionHandler::startElement(const XMLCh* const name, AttributeList& attributes) {
    // Acts on the first gis element and ignores later ones. A missing or empty version passes as
    // 1.0; for another one the done mark is taken back before the throw, and no second handler is
    // set.
    if (isDone() || !isName(name, u"gis")) return;
    setDone();
    const std::string version = attributeText(attributes, u"version");
    if (!version.empty() && version != "1.0") {
        KelMessenger::instance()->error("Invalid database version: " + version);
        setDone(false);
        qyThrowInt(0, "no reader of GIS version", version);
    }
    setNextHandler(new GISReadHandler10(m_gis, getParser()));
}

// ---- second pass ----

GISReadHandler10::GISReadHandler10(GISDbInstance& gis, SAXParser* parser)
    : QySaxHandler(parser), m_gis(gis) {}

// The waiting places point into chains that m_gis owns, so the handler has to be destroyed while
// that instance still exists. GISDbInstance::read declares its fresh instance outside the parse
// for this.
GISReadHandler10::~GISReadHandler10() {
    // A reading that ended early leaves no empty item behind.
    dropPendingStrings();
}

// Fills the first place that waits for this id with a reference to the string, which the database
// itself owns. A string is referenced once per reading, so further places with the same id stay
// empty until dropPendingStrings removes them.
void GISReadHandler10::resolvePendingStrings(GISString& string) {
    const std::uint32_t id = string.getId();
    if (m_usedStrings.count(id)) return;
    for (auto it = m_pendingStrings.begin(); it != m_pendingStrings.end(); ++it) {
        if (it->id != id) continue;
        it->target->getItems()[it->index] = GISContainer::Item(&string, false);
        m_usedStrings.insert(id);
        m_pendingStrings.erase(it);
        return;
    }
}

// With empty places at 1 and 3 of one chain, 3 is erased first and then 1; the other way round,
// index 3 would by then name the item that had been at 4. This relies on places being recorded in
// rising order and on items being only appended in between.
void GISReadHandler10::dropPendingStrings() {
    // Later places first, so the earlier indexes stay right.
    for (auto it = m_pendingStrings.rbegin(); it != m_pendingStrings.rend(); ++it) {
        auto& items = it->target->getItems();
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(it->index));
    }
    m_pendingStrings.clear();
}

// The position is read before the allocation, so a bad coordinate leaks nothing. A label without
// an id keeps 0, and the caller has to hand the label to a container as owned.
GISNodeLabel* GISReadHandler10::readNodeLabel(AttributeList& attributes) {
    bool hasId = false;
    const std::uint32_t id = idAttribute(attributes, u"id", &hasId);
    const GISPoint p = pointAttributes(attributes);
    const std::string fc = attributeText(attributes, u"fc");
    auto* label = new GISNodeLabel(p, gisCoverageCode(fc));
    if (hasId) label->setId(id);
    return label;
}

// A string already read and not yet used is added as a reference. An unknown one gets an empty
// place, but only in the current top-level chain, since its string may follow later in the file.
// In a manifold or a chain inside one, an unknown id is dropped, and so is an id used before.
void GISReadHandler10::attachStringReference(std::uint32_t id, GISContainer& target) {
    auto it = m_strings.find(id);
    if (it == m_strings.end() && &target == m_chain && !m_usedStrings.count(id)) {
        // The count is taken before the add, so it is the index of the empty item that follows.
        // That item keeps the string's place in the chain, and GISChain::draw joins in list order.
        m_pendingStrings.push_back({&target, target.getCount(), id});
        target.add(nullptr, false);
        return;
    }
    if (it == m_strings.end() || m_usedStrings.count(id)) return;
    target.add(it->second, false);
    m_usedStrings.insert(id);
}

// At the start tag it is not yet known whether the element is a reference or brings its own
// points, so the string is built apart and judged in endNestedString. The state is saved because
// such an element can start in states 5, 6 and 8.
void GISReadHandler10::beginNestedString(AttributeList& attributes, GISContainer* target) {
    m_nestedStringId = idAttribute(attributes, u"id");
    m_nestedString = std::make_unique<GISString>();
    m_nestedString->setId(m_nestedStringId);
    m_nestedStringHasVertices = false;
    m_nestedStringOwned = ownedAttribute(attributes);
    m_nestedStringTarget = target;
    m_nestedStringReturn = m_state;
    m_state = 7;
}

void GISReadHandler10::endNestedString() {
    // Points or the owned mark make it content, which the target then owns; the mark alone covers
    // an owned string without points. Otherwise only the id is used, and the reset below deletes
    // the helper string.
    if (m_nestedStringHasVertices || m_nestedStringOwned)
        m_nestedStringTarget->add(m_nestedString.release(), true);
    else
        attachStringReference(m_nestedStringId, *m_nestedStringTarget);
    m_nestedString.reset();
    m_nestedStringTarget = nullptr;
    m_state = m_nestedStringReturn;
}

// The states are 0 outside, 1 in database, 2 in gis, 3 in a label, 4 in a top-level string, 5 in a
// top-level chain, 6 in a manifold, 7 in a string within a chain or manifold, and 8 in a chain
// within a manifold. An element that a state does not name changes nothing, so its children are
// judged in the same state.
void GISReadHandler10::startElement(const XMLCh* const name, AttributeList& attributes) {
    switch (m_state) {
        case 0:
            if (isName(name, u"database")) m_state = 1;
            break;
        case 1:
            if (isName(name, u"gis")) {
                m_gis.setLastId(idAttribute(attributes, u"id"));
                m_state = 2;
            }
            break;
        case 2:
            if (isName(name, u"nl")) {
                GISNodeLabel* label = readNodeLabel(attributes);
                // The database owns the label from here on, and the map below only finds it for
                // manifolds. If two labels share an id, a manifold's reference gets the later one.
                m_gis.addObject(label);
                m_nodeLabel = label;
                m_nodeLabels[label->getId()] = label;
                m_returnState = 2;
                m_state = 3;
            } else if (isName(name, u"ls")) {
                auto* s = new GISString();
                // The database takes the string before its attributes and points are read, so a
                // throw further on leaves it owned.
                m_gis.addObject(s);
                s->setId(idAttribute(attributes, u"id"));
                m_string = s;
                m_strings[s->getId()] = s;
                // A chain may stand before its strings in the file, so each new string first fills
                // a place that waits for its id.
                resolvePendingStrings(*s);
                m_state = 4;
            } else if (isName(name, u"ru")) {
                auto* c = new GISChain();
                m_gis.addObject(c);
                c->setId(idAttribute(attributes, u"id"));
                // Without the attribute the chain keeps its default level of -1, and the writers
                // leave the attribute out for just that value.
                if (attribute(attributes, u"level"))
                    c->setLevel(intAttribute(attributes, u"level"));
                m_chain = c;
                m_chains[c->getId()] = c;
                m_state = 5;
            } else if (isName(name, u"gt")) {
                const std::uint32_t id = idAttribute(attributes, u"id");
                // A second gt element with the same id adds to the same manifold, and its label
                // and level replace the earlier ones.
                m_manifold = &m_gis.getManifold(id);
                m_manifold->setId(id);
                m_manifold->setLabel(attributeWide(attributes, u"label"));
                // The layer -1 is written as an empty code; an absent one is 0.
                const XMLCh* fc = attribute(attributes, u"fc");
                m_manifold->setLevel(fc && !*fc ? -1 : gisCoverageCode(QyXml::fromXmlText(fc)));
                m_state = 6;
            }
            break;
        case 3:
            if (isName(name, u"name") && m_nodeLabel)
                m_nodeLabel->setLabel(attributeWide(attributes, u"val"));
            break;
        case 4:
            // Both names count as a vertex here, and only the position is read. The end tag of a
            // vertex needs no step, as state 4 waits for the end of the string.
            if (isName(name, u"ne") || isName(name, u"nl"))
                m_string->addPoint(pointAttributes(attributes));
            break;
        case 5:
            if (isName(name, u"ls")) beginNestedString(attributes, m_chain);
            break;
        case 6:
            if (isName(name, u"nl")) {
                bool hasId = false;
                const std::uint32_t id = idAttribute(attributes, u"id", &hasId);
                // An id without the owned mark is first tried as a reference to a label of the
                // database. On a match the state stays 6, so children of the reference are
                // ignored.
                if (hasId && !ownedAttribute(attributes)) {
                    auto it = m_nodeLabels.find(id);
                    if (it != m_nodeLabels.end()) {
                        m_manifold->add(it->second, false);
                        break;
                    }
                    // A pure reference to an unknown label is dropped; one that
                    // brings its position is the manifold's own label.
                    if (!attribute(attributes, u"la") && !attribute(attributes, u"lo")) break;
                }
                GISNodeLabel* label = readNodeLabel(attributes);
                m_manifold->add(label, true);
                m_nodeLabel = label;
                m_returnState = 6;
                m_state = 3;
            } else if (isName(name, u"ls")) {
                beginNestedString(attributes, m_manifold);
            } else if (isName(name, u"ru")) {
                // Built apart like a nested string, because only the end tag shows whether it is a
                // reference or the manifold's own chain.
                m_nestedChain = std::make_unique<GISChain>();
                m_nestedChain->setId(idAttribute(attributes, u"id"));
                if (attribute(attributes, u"level"))
                    m_nestedChain->setLevel(intAttribute(attributes, u"level"));
                m_nestedChainHasStrings = false;
                m_nestedChainOwned = ownedAttribute(attributes);
                m_state = 8;
            } else if (isName(name, u"txt")) {
                // The position is read into a local first, so a bad coordinate throws before the
                // text object is allocated.
                const GISPoint p = pointAttributes(attributes);
                m_manifold->add(new GISText(p, attributeWide(attributes, u"txt")), true);
            }
            break;
        case 7:
            if (isName(name, u"ne") || isName(name, u"nl")) {
                m_nestedString->addPoint(pointAttributes(attributes));
                m_nestedStringHasVertices = true;
            }
            break;
        case 8:
            if (isName(name, u"ls")) {
                // The mark is set by the child element itself, even when the string turns out to
                // be a dropped reference. The chain then counts as content and is added, perhaps
                // empty.
                m_nestedChainHasStrings = true;
                beginNestedString(attributes, m_nestedChain.get());
            }
            break;
        default:
            break;
    }
}

// Each state is left only by the end tag of the element that opened it, so end tags of vertices,
// names and unknown elements pass without effect. States 3 and 7 return to the state saved at
// their start.
void GISReadHandler10::endElement(const XMLCh* const name) {
    switch (m_state) {
        case 1:
            if (isName(name, u"database")) m_state = 0;
            break;
        case 2:
            if (isName(name, u"gis")) {
                // Strings may come anywhere inside gis, so only its end shows which places stay
                // unfilled. They are removed because a null item makes drawing throw.
                dropPendingStrings();
                m_state = 1;
            }
            break;
        case 3:
            if (isName(name, u"nl")) {
                m_nodeLabel = nullptr;
                m_state = m_returnState;
            }
            break;
        case 4:
            if (isName(name, u"ls")) {
                m_string = nullptr;
                m_state = 2;
            }
            break;
        case 5:
            if (isName(name, u"ru")) {
                m_chain = nullptr;
                m_state = 2;
            }
            break;
        case 6:
            if (isName(name, u"gt")) m_state = 2;
            break;
        case 7:
            if (isName(name, u"ls")) endNestedString();
            break;
        case 8:
            if (isName(name, u"ru")) {
                // The chain goes to the manifold as its own if it had string children or the owned
                // mark. Otherwise it stands for a top-level chain read earlier, and the reset
                // below deletes the helper.
                if (m_nestedChainHasStrings || m_nestedChainOwned) {
                    m_manifold->add(m_nestedChain.release(), true);
                } else {
                    const std::uint32_t id = m_nestedChain->getId();
                    auto it = m_chains.find(id);
                    // Like a string, a chain is referenced once per reading: an unknown id or a
                    // second use adds nothing.
                    if (it != m_chains.end() && !m_usedChains.count(id)) {
                        m_manifold->add(it->second, false);
                        m_usedChains.insert(id);
                    }
                }
                m_nestedChain.reset();
                m_state = 6;
            }
            break;
        default:
            break;
    }
}

// Shared by the three callbacks below, which only write a trace line and do not throw. The lock
// keeps the parts of that line together when other threads write.
void GISReadHandler10::traceProblem(const char* what, const SAXParseException& exc) {
    QyOstream& out = *QYIO::out();
    std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
    tracePosition(out) << what << static_cast<long>(exc.getLineNumber()) << " - "
                       << QyLocalString(exc.getMessage()).str() << endl;
}

void GISReadHandler10::warning(const SAXParseException& exc) {
    traceProblem("GISReadHandler10::warning: ", exc);
}

void GISReadHandler10::error(const SAXParseException& exc) {
    traceProblem("GISReadHandler10::error: ", exc);
}

void GISReadHandler10::fatalError(const SAXParseException& exc) {
    traceProblem("GISReadHandler10::fatalError: ", exc);
}

// The user pointer comes through parseFile as void, so it has to have been a GISDbInstance pointer
// itself; one to a base class would not survive this cast.
QySaxHandler* GISHandlerFactory::createHandler(void* user, SAXParser* parser,
                                               std::int32_t /*extra*/) {
    return new GISVersionHandler(*static_cast<GISDbInstance*>(user), parser);
}

// ---- writing ----

namespace {

void setAttribute(DOMElement* e, const char* name, const std::string& value) {
    e->setAttribute(QyXmlString(name).xmlForm(), QyXmlString(value).xmlForm());
}

void setAttribute(DOMElement* e, const char* name, const std::wstring& value) {
    e->setAttribute(QyXmlString(name).xmlForm(), QyXmlString(value).xmlForm());
}

DOMElement* createElement(DOMDocument* doc, const char* name) {
    return doc->createElement(QyXmlString(name).xmlForm());
}

void setPosition(DOMElement* e, const GISPoint& p) {
    setAttribute(e, "la", gisCoordinateText(p.latitude()));
    setAttribute(e, "lo", gisCoordinateText(p.longitude()));
}

}  // namespace

bool GISWriteObjectElements(const GISContainer& container, DOMElement* parent, DOMDocument* doc) {
    // Inside a chain or a manifold an item is a reference, written by its id
    // alone (0 too), or owned, which is marked: its content may be empty.
    const bool nested = container.getKind() == GIS_CHAIN || container.getKind() == GIS_MANIFOLD;
    for (const GISContainer::Item& item : container.getItems()) {
        const GISObject* o = item.object();
        if (!o) continue;
        const int kind = o->getKind();
        // An object that is only referenced shrinks to its id, because its full form stands at the
        // top level. A referenced text is not included and is written in full, since the reader
        // has no text references.
        if (nested && !item.isOwned() &&
            (kind == GIS_CHAIN || kind == GIS_STRING || kind == GIS_NODE_LABEL)) {
            DOMElement* ref = createElement(doc, kind == GIS_CHAIN    ? "ru"
                                                 : kind == GIS_STRING ? "ls"
                                                                      : "nl");
            setAttribute(ref, "id", longToString(static_cast<long>(o->getId())));
            parent->appendChild(ref);
            continue;
        }
        DOMElement* e = nullptr;
        // In this switch, continue goes on with the next item, so kinds without an element, such
        // as a plain container, are left out along with everything in them.
        switch (o->getKind()) {
            case GIS_CHAIN:
                e = createElement(doc, "ru");
                if (o->getLevel() != -1) setAttribute(e, "level", std::to_string(o->getLevel()));
                break;
            case GIS_STRING:
                e = createElement(doc, "ls");
                if (item.isOwned()) {
                    for (const GISPoint& p : static_cast<const GISString*>(o)->getPoints()) {
                        DOMElement* ne = createElement(doc, "ne");
                        setPosition(ne, p);
                        e->appendChild(ne);
                    }
                }
                break;
            case GIS_NODE_LABEL:
                e = createElement(doc, "nl");
                setPosition(e, static_cast<const GISNodeLabel*>(o)->getPosition());
                break;
            case GIS_TEXT: {
                // A manifold's text is written as the reader takes it, so that
                // it survives a save; elsewhere the format has no text.
                if (container.getKind() != GIS_MANIFOLD) continue;
                const auto* t = static_cast<const GISText*>(o);
                e = createElement(doc, "txt");
                setPosition(e, t->getPosition());
                setAttribute(e, "txt", t->getText());
                break;
            }
            default:
                continue;
        }
        if (!o->getLabel().empty()) {
            DOMElement* n = createElement(doc, "name");
            setAttribute(n, "lg", std::string("fr"));
            setAttribute(n, "val", o->getLabel());
            e->appendChild(n);
        }
        const int level = o->getLevel();
        // Level 0 can be left out because a missing code reads as 0, and -1 has no code text.
        if (level != 0 && level != -1) setAttribute(e, "fc", gisCoverageText(level));
        // The recursion sees a chain as its container, so strings the chain only refers to come
        // out as ids and its own strings with their points.
        if (o->getKind() == GIS_CHAIN && item.isOwned())
            GISWriteObjectElements(*static_cast<const GISContainer*>(o), e, doc);
        if (o->getId() != 0) setAttribute(e, "id", longToString(static_cast<long>(o->getId())));
        if (nested && kind != GIS_TEXT) setAttribute(e, "owned", std::string("true"));
        parent->appendChild(e);
    }
    return true;
}

// The container has to come before the manifolds: the reader resolves a manifold's references only
// against objects it has already read, and drops the others.
bool GISWriteGisElement(const GISDbInstance& gis, DOMElement* parent, DOMDocument* doc) {
    DOMElement* g = createElement(doc, "gis");
    setAttribute(g, "id", longToString(static_cast<long>(gis.getLastId())));
    setAttribute(g, "version", std::string("1.0"));
    parent->appendChild(g);
    GISWriteObjectElements(gis.getContainer(), g, doc);
    for (const auto& [id, manifold] : gis.getManifolds()) {
        DOMElement* gt = createElement(doc, "gt");
        setAttribute(gt, "id", longToString(static_cast<long>(id)));
        setAttribute(gt, "label", manifold.getLabel());
        setAttribute(gt, "accuracy", std::string());
        // Unlike on an object, the code is written here in every case. A level of -1 gives the
        // empty text, which the reader turns back into -1, while leaving it out would read as 0.
        setAttribute(gt, "fc", gisCoverageText(manifold.getLevel()));
        g->appendChild(gt);
        GISWriteObjectElements(manifold, gt, doc);
    }
    return true;
}

namespace {

// The stand-alone file written as text in one pass, in the very bytes that
// the document writer gives: a document of a million vertices costs
// gigabytes and seconds as nodes. The serializer's form: the declaration,
// the root's one child between blank lines, two blanks of indent a level,
// attributes in name order, empty elements closed at once.
class GISTextWriter {
public:
    // Room beyond the flush limit lets the element that crosses it fit as a rule, so the buffer
    // seldom has to grow.
    explicit GISTextWriter(QySafeFile& file) : m_file(file) { m_out.reserve(kFlushAt + 4096); }

    // False when a text holds a character that the document writer refuses
    // or renders otherwise; nothing is then worth keeping.
    bool write(const GISDbInstance& gis) {
        // Earlier parts may already be in the file when a text is refused further on. The caller
        // therefore must not commit unless this returns true and error gives 0.
        m_out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<database>\n";
        Element g(*this, "gis", 1);
        g.attribute("id", longToString(static_cast<long>(gis.getLastId())));
        g.attribute("version", "1.0");
        g.open();
        const bool any = writeObjects(gis.getContainer(), 2);
        bool content = any;
        for (const auto& [id, manifold] : gis.getManifolds()) {
            Element gt(*this, "gt", 2);
            gt.attribute("accuracy", "");
            gt.attribute("fc", gisCoverageText(manifold.getLevel()));
            gt.attribute("id", longToString(static_cast<long>(id)));
            if (!gt.wideAttribute("label", manifold.getLabel())) return false;
            gt.open();
            // The children are written while the argument is evaluated, so they stand between the
            // start tag and the end tag.
            gt.close(writeObjects(manifold, 3));
            content = true;
        }
        g.close(content);
        m_out += "\n\n</database>\n";
        flush();
        return m_plain;
    }

    // The first write error (errno), 0 when none.
    int error() const { return m_errno; }

private:
    static constexpr std::size_t kFlushAt = 1 << 16;

    // One element: its attributes are gathered, then written sorted by name
    // as the document's attribute map holds them.
    class Element {
    public:
        Element(GISTextWriter& w, const char* name, int depth)
            : m_w(w), m_name(name), m_depth(depth) {}

        // The value is escaped later, and only for "&", "<" and the quote. It is meant for ASCII
        // text made here, such as numbers and codes; free text has to go through wideAttribute.
        void attribute(const char* name, std::string value) {
            m_attributes.emplace_back(name, std::move(value));
        }
        bool wideAttribute(const char* name, const std::wstring& value) {
            std::string escaped;
            if (!escapeWide(value, escaped)) return m_w.refuse();
            m_attributes.emplace_back(name, std::move(escaped));
            m_escaped.push_back(name);
            return true;
        }
        // Writes the start tag up to its closing bracket, left open.
        void open() {
            // Callers may add attributes in any order: la, lo, fc, id come out as fc, id, la, lo.
            std::sort(m_attributes.begin(), m_attributes.end(), [](const auto& a, const auto& b) {
                return std::strcmp(a.first, b.first) < 0;
            });
            std::string& out = m_w.m_out;
            out += '\n';
            out.append(2 * static_cast<std::size_t>(m_depth), ' ');
            out += '<';
            out += m_name;
            for (const auto& [name, value] : m_attributes) {
                out += ' ';
                out += name;
                out += "=\"";
                // This compares pointers and not letters, which works because wideAttribute puts
                // the same pointer in both lists. Escaping such a value again would turn "&amp;"
                // into "&amp;amp;".
                if (std::find(m_escaped.begin(), m_escaped.end(), name) != m_escaped.end())
                    out += value;
                else
                    escapeAscii(value, out);
                out += '"';
            }
            // Remembers where the bracket stands, so that close can put a "/" before it once it is
            // known that the element has no children.
            m_mark = out.size();
            out += '>';
        }
        // Closes the element: an empty one as "/>" (when nothing was
        // written since its start tag), else with its end tag on a line.
        void close(bool hadChildren) {
            // The mark is a position in the buffer and holds only while nothing has been flushed
            // since open. Passing false after a child was written would put the "/" in the wrong
            // place.
            std::string& out = m_w.m_out;
            if (!hadChildren) {
                out.insert(m_mark, 1, '/');
                return;
            }
            out += '\n';
            out.append(2 * static_cast<std::size_t>(m_depth), ' ');
            out += "</";
            out += m_name;
            out += '>';
            m_w.maybeFlush();
        }

    private:
        GISTextWriter& m_w;
        const char* m_name;
        int m_depth;
        std::vector<std::pair<const char*, std::string>> m_attributes;
        std::vector<const char*> m_escaped;
        std::size_t m_mark = 0;
    };

    // Returns false so that a caller can refuse and leave in one statement. The flag stays down
    // for good, which stops the loops further out.
    bool refuse() {
        m_plain = false;
        return false;
    }

    // Called only after a whole element: an element whose start tag is
    // still in the buffer has a child written by then and needs no "/".
    void maybeFlush() {
        if (m_out.size() >= kFlushAt) flush();
    }

    void flush() {
        // After the first failed write nothing more is sent, and the first error code is kept. The
        // buffer is still emptied, so memory does not grow with the rest of the data.
        if (!m_errno && !m_out.empty() && !m_file.write(m_out.data(), m_out.size()))
            m_errno = m_file.errorCode();
        m_out.clear();
    }

    static void escapeAscii(const std::string& value, std::string& out) {
        for (const char c : value) {
            switch (c) {
                case '&':
                    out += "&amp;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '"':
                    out += "&quot;";
                    break;
                default:
                    out += c;
            }
        }
    }

    // The XML form of the UTF-16 text the document would hold; false for a
    // character the document writer refuses (controls, U+FFFE, U+FFFF and
    // unpaired surrogates).
    static bool escapeWide(const std::wstring& value, std::string& out) {
        // Works on the UTF-16 units, so that characters are refused by the same measure as in the
        // document. On false, out may hold a part of the text, which wideAttribute throws away.
        const std::u16string units = QyXml::toXmlText(std::wstring_view(value));
        for (std::size_t i = 0; i < units.size(); ++i) {
            std::uint32_t c = units[i];
            switch (c) {
                case '&':
                    out += "&amp;";
                    continue;
                case '<':
                    out += "&lt;";
                    continue;
                case '"':
                    out += "&quot;";
                    continue;
                case '\t':
                    // Tab, line feed and carriage return need character references, because an XML
                    // parser turns the raw characters in an attribute into blanks.
                    out += "&#x9;";
                    continue;
                case '\n':
                    out += "&#xA;";
                    continue;
                case '\r':
                    out += "&#xD;";
                    continue;
                default:
                    break;
            }
            if (c < 0x20 || c == 0xFFFE || c == 0xFFFF || (c >= 0xDC00 && c <= 0xDFFF))
                return false;
            if (c >= 0xD800 && c <= 0xDBFF) {
                if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                    return false;
                // D83D followed by DE00 gives 10000 + F400 + 200 = 1F600 in hex. The increment
                // steps over the second half, so the loop does not meet it as an unpaired one.
                c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
            }
            // The code point has to fit one wchar_t here, which holds for the 32-bit type of
            // Linux.
            const wchar_t letter = static_cast<wchar_t>(c);
            QyXml::appendUtf8(out, std::wstring_view(&letter, 1));
        }
        return true;
    }

    // Follows the rules of gisCoordinateText but appends straight to the buffer, which spares a
    // string per number. The two have to change together, as labels use the other one.
    void appendCoordinate(double value) {
        if (std::isnan(value)) {
            m_out += "NaN";
        } else if (std::isinf(value)) {
            m_out += value < 0 ? "-INF" : "INF";
        } else {
            char buf[64];
            const auto r = std::to_chars(buf, buf + sizeof buf, value);
            m_out.append(buf, r.ptr);
        }
    }

    // A vertex: the bulk of a large file, written without an element.
    void writeVertex(const GISPoint& p, int depth) {
        // The attributes are in name order by hand, la before lo, since no Element sorts them. The
        // flush at the end is allowed because the string around the vertex now has a child.
        m_out += '\n';
        m_out.append(2 * static_cast<std::size_t>(depth), ' ');
        m_out += "<ne la=\"";
        appendCoordinate(p.latitude());
        m_out += "\" lo=\"";
        appendCoordinate(p.longitude());
        m_out += "\"/>";
        maybeFlush();
    }

    void position(Element& e, const GISPoint& p) {
        e.attribute("la", gisCoordinateText(p.latitude()));
        e.attribute("lo", gisCoordinateText(p.longitude()));
    }

    // The elements of GISWriteObjectElements, each on its own line at the
    // depth; whether any was written.
    bool writeObjects(const GISContainer& container, int depth) {
        // Choices of element, attributes and order follow GISWriteObjectElements and have to stay
        // in step with it, or the same data would be stored differently depending on which writer
        // ran.
        const bool nested = container.getKind() == GIS_CHAIN || container.getKind() == GIS_MANIFOLD;
        bool any = false;
        for (const GISContainer::Item& item : container.getItems()) {
            // Once a text is refused the output will be dropped, so the outer levels of the
            // recursion stop at their next item.
            if (!m_plain) return any;
            const GISObject* o = item.object();
            if (!o) continue;
            const int kind = o->getKind();
            if (nested && !item.isOwned() &&
                (kind == GIS_CHAIN || kind == GIS_STRING || kind == GIS_NODE_LABEL)) {
                Element ref(*this,
                            kind == GIS_CHAIN    ? "ru"
                            : kind == GIS_STRING ? "ls"
                                                 : "nl",
                            depth);
                ref.attribute("id", longToString(static_cast<long>(o->getId())));
                ref.open();
                ref.close(false);
                // An empty element's close does not flush, so it is done here. By now the element
                // around it has a child and no longer needs its mark.
                maybeFlush();
                any = true;
                continue;
            }
            const char* name = nullptr;
            switch (kind) {
                case GIS_CHAIN:
                    name = "ru";
                    break;
                case GIS_STRING:
                    name = "ls";
                    break;
                case GIS_NODE_LABEL:
                    name = "nl";
                    break;
                case GIS_TEXT:
                    if (container.getKind() != GIS_MANIFOLD) continue;
                    name = "txt";
                    break;
                default:
                    continue;
            }
            Element e(*this, name, depth);
            if (kind == GIS_CHAIN && o->getLevel() != -1)
                e.attribute("level", std::to_string(o->getLevel()));
            if (kind == GIS_NODE_LABEL)
                position(e, static_cast<const GISNodeLabel*>(o)->getPosition());
            if (kind == GIS_TEXT) {
                const auto* t = static_cast<const GISText*>(o);
                position(e, t->getPosition());
                if (!e.wideAttribute("txt", t->getText())) return any;
            }
            const int level = o->getLevel();
            if (level != 0 && level != -1) e.attribute("fc", gisCoverageText(level));
            if (o->getId() != 0) e.attribute("id", longToString(static_cast<long>(o->getId())));
            if (nested && kind != GIS_TEXT) e.attribute("owned", "true");
            e.open();
            bool children = false;
            if (kind == GIS_STRING && item.isOwned()) {
                for (const GISPoint& p : static_cast<const GISString*>(o)->getPoints()) {
                    writeVertex(p, depth + 1);
                    children = true;
                }
            }
            // The name comes after the vertices and before the strings of a chain, the order in
            // which the document writer appends them.
            if (!o->getLabel().empty()) {
                Element n(*this, "name", depth + 1);
                n.attribute("lg", "fr");
                if (!n.wideAttribute("val", o->getLabel())) return any;
                n.open();
                n.close(false);
                children = true;
            }
            // The call stands left of the "||" so that it runs even when children is already true;
            // the other way round, a chain with a name would lose its strings.
            if (kind == GIS_CHAIN && item.isOwned())
                children =
                    writeObjects(*static_cast<const GISContainer*>(o), depth + 1) || children;
            e.close(children);
            maybeFlush();
            any = true;
        }
        return any;
    }

    QySafeFile& m_file;
    std::string m_out;
    int m_errno = 0;
    bool m_plain = true;
};

}  // namespace

namespace {

// 1 when the file is written as text, 0 when that failed (error says why),
// -1 when a text needs the document writer.
int writeAsText(const GISDbInstance& gis, const std::string& path, std::string& error) {
    // Until commit the new content is not in place, so each early return leaves without it. The
    // catch turns a lack of memory into the ordinary failure result.
    try {
        QySafeFile file(path);
        if (!file.isOpen()) {
            error = file.error();
            return 0;
        }
        GISTextWriter writer(file);
        // A refused text is not an error: -1 sends the caller to the document writer, and error
        // stays empty.
        if (!writer.write(gis)) return -1;  // the file is discarded
        if (writer.error()) {
            error = std::strerror(writer.error());
            return 0;
        }
        if (!file.commit()) {
            error = file.error();
            return 0;
        }
        return 1;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return 0;
    }
}

}  // namespace

// Tries the text writer and builds a document only for the result -1. A real failure such as a
// full disk is not tried again. Either way a failure is reported here once, with the reason left
// in error.
bool GISWriteFile(const GISDbInstance& gis, const std::string& path) {
    QyTraceScope trace("GISWriteFile", __FILE__, __LINE__, QyLevel::INTERNAL0);
    std::string error;
    const int asText = writeAsText(gis, path, error);
    bool ok = asText == 1;
    // The try block is the whole body of the if. Its last handler also takes the integer that
    // qyThrowInt throws for a missing implementation, so ok stays false and the message below
    // still appears.
    if (asText < 0) try {
            QyXml::initialize();
            DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"LS");
            if (!impl) qyThrowInt(0, "no DOM implementation");
            // A DOM document is given back with release and not with delete, hence the deleter,
            // which also runs when building or saving throws.
            std::unique_ptr<DOMDocument, void (*)(DOMDocument*)> doc(
                impl->createDocument(nullptr, u"database", nullptr),
                [](DOMDocument* d) { d->release(); });
            GISWriteGisElement(gis, doc->getDocumentElement(), doc.get());

            ok = QyXml::saveDocument(doc.get(), path, error);
        } catch (const XMLException& e) {
            error = QyXml::fromXmlText(e.getMessage());
        } catch (const DOMException& e) {
            error = QyXml::fromXmlText(e.getMessage());
        } catch (const std::bad_alloc&) {
            error = "out of memory";
        } catch (...) {
            qyRethrowThreadExit();
            error = "the XML library is not available";
        }
    if (!ok)
        KelMessenger::instance()->error("Cannot write the geographic database " + path + ": " +
                                        error);
    return ok;
}
