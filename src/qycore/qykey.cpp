/*
 * Steps, compares, prints and parses keys, and obtains their unique ids from the key server. Text
 * from toString() reads back through operator>> into the same space and number, while the unique
 * id comes only from generate().
 */
#include "qycore/qykey.h"

#include "qycore/keyserver.h"
#include "qycore/qyio.h"

#include <charconv>
#include <istream>

QyKey& QyKey::operator++() {
    ++m_number;
    return *this;
}

QyKey QyKey::operator++(int) {
    QyKey old(m_number);
    ++m_number;
    return old;
}

void QyKey::generate() {
    m_uniqueId = QyKeyServer::instance().GenerateUniqueId(*this);
}

bool QyKey::operator==(const QyKey& other) const {
    if (isDefined() && other.isDefined())
        return m_number == other.m_number && m_space == other.m_space;
    // One undefined key is enough to get here; number and space are then ignored.
    return m_uniqueId == other.m_uniqueId;
}

bool QyKey::operator<(const QyKey& other) const {
    if (isDefined() && other.isDefined()) {
        if (m_space != other.m_space) return m_space < other.m_space;
        return m_number < other.m_number;
    }
    return m_uniqueId < other.m_uniqueId;
}

std::string QyKey::toString(bool withSpace) const {
    if (!withSpace) return std::to_string(m_number);
    return std::to_string(m_space) + ":" + std::to_string(m_number);
}

std::string QyKey::toFullString() const {
    return toString(true) + "(" + std::to_string(m_uniqueId) + ")";
}

namespace {

// A decimal number at the start of the text, as a stream reads it.
void readNumber(std::string_view text, std::int32_t& field) {
    const char* p = text.data();
    const char* end = p + text.size();
    // from_chars rejects a leading plus, so it is skipped here; "+-5" must not then pass as -5.
    if (p != end && *p == '+') {
        ++p;
        if (p != end && *p == '-') return;
    }
    std::int32_t v;
    // Parsing stops at the first non-digit, so "7(12)" gives 7; on overflow the field keeps its
    // value.
    if (std::from_chars(p, end, v).ec == std::errc()) field = v;
}

}  // namespace

std::istream& operator>>(std::istream& is, QyKey& key) {
    std::string word;
    if (!(is >> word)) return is;
    std::string_view w(word);
    const auto colon = w.find(':');
    if (colon != std::string_view::npos) {
        readNumber(w.substr(0, colon), key.m_space);
        readNumber(w.substr(colon + 1), key.m_number);
    } else {
        // A bare "7" resets the space to 0, even if the number proves unreadable.
        key.m_space = 0;
        readNumber(w, key.m_number);
    }
    return is;
}
