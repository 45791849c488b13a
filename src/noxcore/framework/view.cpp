/*
 * Turns view kinds into one-letter text and back, and gives views their base behaviour. The base
 * view keeps a modified flag; its save writes nothing and just clears that flag, so a view that
 * has something to store must override it.
 */
#include "noxcore/framework/view.h"

#include "noxcore/framework/fwtrace.h"
#include "qycore/qystring.h"

#include <istream>
#include <ostream>

NoxViewKind::NoxViewKind(int code)
    : m_code(code == PHYSICAL || code == USER || code == FILTER ? code : UNDEFINED) {}

NoxViewKind::NoxViewKind(const std::string& letter) {
    if (letter == "P")
        m_code = PHYSICAL;
    else if (letter == "U")
        m_code = USER;
    else if (letter == "F")
        m_code = FILTER;
}

std::string NoxViewKind::toString() const {
    switch (m_code) {
        case PHYSICAL:
            return "P";
        case USER:
            return "U";
        case FILTER:
            return "F";
        default:
            return "<unknown>";
    }
}

std::ostream& operator<<(std::ostream& os, const NoxViewKind& kind) {
    return os << kind.toString();
}

std::istream& operator>>(std::istream& is, NoxViewKind& kind) {
    std::string word;
    is >> word;
    // An unknown word does not fail the stream; it gives the undefined kind, so a caller must test
    // isDefined. The "<unknown>" written for an undefined kind reads back as undefined too.
    kind = NoxViewKind(word);
    return is;
}

// The root folder gets an empty name; the view's own name is kept apart from it.
NoxView::NoxView(const std::string& viewName) : NoxViewFolder(""), m_viewName(viewName) {}

NoxView::~NoxView() = default;

void NoxView::markModified() {
    QyTraceScope scope("NoxView::markModified", __FILE__, __LINE__, QyLevel::INTERNAL1);
    m_modified = true;
}

void NoxView::markNotModified() {
    QyTraceScope scope("NoxView::markNotModified", __FILE__, __LINE__, QyLevel::INTERNAL1);
    m_modified = false;
}

void NoxView::dump(std::ostream& os) const {
    os << "name: " << quote(m_viewName) << ", kind: " << getKind()
       << ", rt: " << noxfw::boolText(isView()) << ", mod: " << noxfw::boolText(m_modified) << "\n";
}

void NoxView::save() {
    markNotModified();
}

bool isValidViewTag(const std::string& tag) {
    return isValidName(tag);
}
