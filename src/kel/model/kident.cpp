/*
 * Converts object identities to text and back, and resolves them to objects through the
 * application's database group. The parsing constructor assigns its members only after both
 * numbers and the kind word have passed, so a refused text leaves the empty identity. The
 * constructor taking three numbers translates an event list number on the spot, so what it stores
 * is a plain event identity. Lookup then branches on the stored kind.
 */
#include "kel/model/kident.h"

#include <limits>

#include "kel/model/dbgroup.h"
#include "kel/model/kapp.h"
#include "qycore/messenger.h"
#include "qycore/qyexcept.h"
#include "qycore/qyio.h"

namespace {

// Reads a decimal number the way the text form stores it. Text without
// digits reads as 0; false when the number does not fit 32 bits or is
// negative, so that such a text is refused instead of wrapped.
bool readNumber(const std::string& text, std::uint32_t& out) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::uint64_t value = 0;
    // Reading stops at the first character that is not a digit and ignores the rest, so "12ab"
    // gives 12.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Checked after each digit, so the 64-bit value cannot overflow: "4294967295" passes,
        // "4294967296" is refused at its last digit.
        if (value > std::numeric_limits<std::uint32_t>::max()) return false;
    }
    // "-0" still reads as 0.
    if (negative && value != 0) return false;
    out = static_cast<std::uint32_t>(value);
    return true;
}

}  // namespace

KelUIdent::KelUIdent(const std::uint32_t& dbid, const std::uint32_t& id, const std::int32_t& kind)
    : dbid(dbid), lid(id, kind) {
    if (kind != KelObjectKind::EVENT_LUID) return;
    if (dbid != 0) {
        KelMessenger::instance()->error("KelUIdent LUID must have a null dbid.");
        qyThrowInt(0, "event list number with a database", dbid);
    }
    KelDatabaseGroup& group = KelApplication::instance()->getDatabases();
    // The parameter hides the member of the same name, hence this->. Both lookups use the same
    // list number, so the database and the event come from one entry.
    this->dbid = group.getLuidDbid(id);
    std::uint32_t eventId = group.getLuidEventId(id);
    lid = KelLIdent(eventId, KelObjectKind::EVENT);
}

KelUIdent::KelUIdent(const std::string& text) {
    std::size_t first = text.find(':');
    if (first == std::string::npos) return;
    std::size_t second = text.find(':', first + 1);
    if (second == std::string::npos) return;
    std::uint32_t candidateDbid = 0;
    std::uint32_t candidateId = 0;
    if (!readNumber(text.substr(0, first), candidateDbid)) return;
    // For "3:event:17" the colons are at 1 and 7, so five characters from position 2 give "event";
    // the result is dbid 3, kind 4, id 17.
    std::int32_t kind = kindFromText(text.substr(first + 1, second - first - 1));
    if (!readNumber(text.substr(second + 1), candidateId)) return;
    if (kind == KelObjectKind::NONE) return;
    dbid = candidateDbid;
    lid = KelLIdent(candidateId, kind);
}

std::string KelUIdent::toString() const {
    // An unset default identity gives "0:none:0", which parses back to the empty identity.
    return std::to_string(dbid) + ":" + kindToText(lid.getKind()) + ":" +
           std::to_string(lid.getId());
}

KelObject* KelUIdent::getObject() const {
    if (!isSet()) return nullptr;
    KelDatabaseGroup& group = KelApplication::instance()->getDatabases();
    switch (lid.getKind()) {
        case KelObjectKind::EVENT:
            return &group.getDatabase(dbid).getEvent(lid.getId());
        // Reached by identities built from a KelLIdent, since that constructor keeps the kind
        // untranslated. The number alone selects the event; dbid is not used.
        case KelObjectKind::EVENT_LUID:
            return group.getEventByLuid(lid.getId());
        case KelObjectKind::LOCATION:
            return group.getDatabase(dbid).getLocations().find(lid.getId());
        case KelObjectKind::PICTURE:
            return group.getDatabase(dbid).getMObjects().find(lid.getId());
        default:
            return group.getDatabase(dbid).getObject(*this);
    }
}

QyOstream& operator<<(QyOstream& out, const KelLIdent& lid) {
    if (!out.isEnabled()) return out;
    out << "[" << lid.getId() << ",kind=" << KelObjectKind::toDisplayText(lid.getKind()) << "]";
    return out;
}

QyOstream& operator<<(QyOstream& out, const KelUIdent& uid) {
    if (!out.isEnabled()) return out;
    out << "[dbid=" << uid.getDbid() << ",lid=" << uid.getLid() << "]";
    return out;
}

QyOstream& operator<<(QyOstream& out, const KelSelection& selection) {
    if (!out.isEnabled()) return out;
    out << "[id=" << selection.getOid().toString() << ",pid=" << selection.getPoid().toString()
        << "]";
    return out;
}
