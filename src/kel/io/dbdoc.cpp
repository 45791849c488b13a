/*
 * Turns the SAX events of an XML database file into a KelDatabaseInstance. A state variable says
 * which element is open, and the start and end handlers act by it, except while a delegate or a
 * skipped subtree takes the events. An object is built at its start tag, filled by the elements
 * inside it and completed at its end tag, where its names, properties and comments are shared with
 * those of recent objects. What cannot be settled while the file is still being read (duplicate
 * ids, unusable ids, relations made for links) is put aside in lists. The end tag of the root
 * resolves these lists in a fixed order, because each step relies on the ids the one before has
 * given.
 */
#include "kel/io/dbdoc.h"

#include <algorithm>
#include <set>

#include <xercesc/sax/AttributeList.hpp>
#include <xercesc/sax/Locator.hpp>

#include "kel/io/dbread.h"
#include "kel/io/xmlelem.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbinst.h"
#include "kel/model/kevent.h"
#include "kel/model/kind.h"
#include "kel/model/kobject.h"
#include "kel/model/kref.h"
#include "kel/model/mobject.h"
#include "kel/model/progresslistener.h"
#include "kel/time/eventtime.h"
#include "kel/time/kcal.h"
#include "kel/time/kgcal.h"
#include "noxcore/noxpath.h"
#include "qycore/messenger.h"
#include "qycore/qyexcept.h"
#include "qycore/qysaxh.h"
#include "qycore/qyxml.h"

using namespace xercesc;
using keldb::is;

namespace {

// The words are ASCII, so comparing the XML text itself tells what its UTF-8
// form would.
int modifierOf(const XMLCh* word) {
    // Most times name none.
    if (!word) return 1;
    // The order matters: a word's place plus one is the number cast to KelTimeModifier, so a word
    // inserted in the middle would shift the modifiers after it.
    static constexpr std::u16string_view words[] = {u"at",    u"around", u"begin", u"middle",
                                                    u"end",   u"before", u"after", u"not-ended",
                                                    u"death", u"from",   u"to"};
    // "at" is at index 0 and gives 1, "before" at index 5 gives 6, "to" at index 10 gives 11. The
    // bound 11 is written out and has to follow the length of the table.
    for (int i = 0; i < 11; ++i)
        if (is(word, words[i])) return i + 1;
    // A word that is not in the table counts as 1, the same as "at" or a missing attribute.
    return 1;
}

// A word outside these six gives NONE, on which addReference drops the reference.
int referenceKind(const XMLCh* word) {
    if (is(word, u"location")) return KelReference::LOC;
    if (is(word, u"event")) return KelReference::EVENT;
    if (is(word, u"person")) return KelReference::PERSON;
    if (is(word, u"work")) return KelReference::WORK;
    if (is(word, u"mobject")) return KelReference::MOBJ;
    if (is(word, u"gt")) return KelReference::GIS;
    return KelReference::NONE;
}

// Objects of these three kinds are made by the database itself at the start tag. They are
// therefore not the reader's to add or delete in endObject.
bool isStoredAtStart(int kind) {
    return kind == KelObjectKind::EVENT || kind == KelObjectKind::LOCATION ||
           kind == KelObjectKind::PICTURE;
}

// Whether the text is the narrow form of the XML text (null: the empty
// one); ASCII, nearly every name and value, is compared without converting.
bool sameText(const std::string& text, const XMLCh* units) {
    if (!units) return text.empty();
    for (std::size_t i = 0;; ++i) {
        const char16_t c = units[i];
        // The first unit outside ASCII ends the cheap walk: the whole text is then converted and
        // compared, whatever has matched so far.
        if (c >= 0x80) return text == QyXml::fromXmlText(units);
        // The text is used up: it is equal only if the units end here too. This test stands before
        // text[i] is read, so the index stays within the text.
        if (i == text.size()) return c == 0;
        // A zero unit here means that the XML text is the shorter one: "ab" against the units of
        // "a" stops at i = 1.
        if (c == 0 || static_cast<unsigned char>(text[i]) != c) return false;
    }
}

bool sameEntry(const KelPropertyMap::value_type& entry, const XMLCh* name, const XMLCh* value,
               bool internal) {
    // The flags that an object's property is given.
    return !entry.second.isReadOnly() && entry.second.isPersistent() &&
           entry.second.isInternal() == internal && sameText(entry.first, name) &&
           sameText(entry.second.getConstValue().getText(), value);
}

bool sameValues(const KelPropertySet& a, const KelPropertySet& b) {
    const KelPropertyMap& x = a.getMap();
    const KelPropertyMap& y = b.getMap();
    // An object that took a recent set while it was read holds that set.
    if (&x == &y) return true;
    // Equal sizes let j advance along with i without an end test of its own.
    if (x.size() != y.size()) return false;
    for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
        if (i->first != j->first || i->second.getConstValue() != j->second.getConstValue() ||
            i->second.isReadOnly() != j->second.isReadOnly() ||
            i->second.isPersistent() != j->second.isPersistent() ||
            i->second.isInternal() != j->second.isInternal())
            return false;
    return true;
}

bool sameValues(const KelMLString& a, const KelMLString& b) {
    const KelMLString::Texts& x = a.getTexts();
    const KelMLString::Texts& y = b.getTexts();
    if (&x == &y) return true;
    // Names mostly differ, and then in their length or their last letter.
    if (x.size() != y.size()) return false;
    // A cheap look at the first text alone: a different length or last character settles that the
    // values differ. When both agree nothing is decided yet, and the full comparison below gives
    // the answer.
    if (!x.empty()) {
        const KelText& s = x.front().second;
        const KelText& t = y.front().second;
        if (s.size() != t.size() || (!s.empty() && s.back() != t.back())) return false;
    }
    return x == y;
}

// Whether the text is the wide form of the units; units of a surrogate
// answer false (their wide form is not unit for unit).
bool sameUnits(std::wstring_view text, std::u16string_view units) {
    if (text.size() != units.size()) return false;
    // Without a branch per unit: the equal texts, the common case, are
    // walked to their end anyway.
    std::uint32_t differ = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint32_t c = units[i];
        // The exclusive or leaves a bit wherever the two characters differ. The second term adds a
        // bit for a unit from 0xD800 to 0xDFFF: 0xD83D & 0xF800 is 0xD800, so a surrogate makes
        // the result false even if the numbers agree.
        differ |= (static_cast<std::uint32_t>(text[i]) ^ c) | ((c & 0xF800) == 0xD800);
    }
    return differ == 0;
}

bool isEmpty(const KelPropertySet& set) {
    return set.getMap().empty();
}

bool isEmpty(const KelMLString& text) {
    return text.getTexts().empty();
}

// A digest of a value that equal values share (never 0 for one that is not
// empty): the recent values are compared in full only when it matches, so
// that the values that differ, most of them, are not walked.
std::uint64_t digest(const KelPropertySet& set) {
    const KelPropertyMap& map = set.getMap();
    if (map.empty()) return 0;
    // Built from the number of entries and the lengths of the first and last names, with no walk
    // over the map. Sets with different values can share a digest, which is why shareRecent still
    // calls sameValues after a match.
    return (std::uint64_t(map.size()) << 40) ^ (std::uint64_t(map.begin()->first.size()) << 20) ^
           std::uint64_t(map.rbegin()->first.size()) ^ 1;
}

std::uint64_t digest(const KelMLString& text) {
    const KelMLString::Texts& texts = text.getTexts();
    if (texts.empty()) return 0;
    const KelText& first = texts.front().second;
    // Mixes the number of texts, the length of the first one and its last character, the same
    // things sameValues looks at first. A change to what counts as equal there must keep equal
    // values on one digest here.
    return (std::uint64_t(texts.size()) << 56) ^ (std::uint64_t(first.size()) << 24) ^
           (first.empty() ? 0 : std::uint64_t(static_cast<std::uint32_t>(first.back()))) ^
           (std::uint64_t(1) << 63);
}

// Takes the copy of an equal value among the recent ones (the first one),
// else keeps the value among them in place of the oldest.
template <class T, int N>
void shareRecent(T& value, T (&recent)[N], std::uint64_t (&digests)[N], int& next) {
    // An empty value has nothing to share and would only push a useful one out of the ring.
    if (isEmpty(value)) return;
    const std::uint64_t key = digest(value);
    for (int i = 0; i < N; ++i)
        if (digests[i] == key && sameValues(recent[i], value)) {
            value = recent[i];
            return;
        }
    // The value and its digest go into the same slot, and next moves round the ring: after slot N
    // - 1 comes slot 0. A slot that an unsettled share still points to must not be overwritten
    // here, so the shares are settled before this is called.
    recent[next] = value;
    digests[next] = key;
    next = (next + 1) % N;
}

// The first year of a millennium, so that its text names that millennium.
int firstYearOfMillennium(int m) {
    // Millennium 2 begins with year (2 - 1) * 1000 + 1 = 1001. For zero and below the number is
    // simply multiplied: -1 gives -1000.
    if (m >= 1) return (m - 1) * 1000 + 1;
    return m * 1000;
}

}  // namespace

KelXmlDatabaseHandler::KelXmlDatabaseHandler(KelDatabaseInstance* database,
                                             AbstractKelProgressListener* listener, bool ukIsEn)
    : QySaxHandler(nullptr), m_listener(listener), m_database(database), m_ukIsEn(ukIsEn) {}

// Frees what a read that stopped early leaves behind. After a complete read the current object has
// been handed over and both lists have been emptied.
KelXmlDatabaseHandler::~KelXmlDatabaseHandler() {
    if (m_ownsObject) delete m_object;
    // An entry owns its object until storeDuplicates sets the pointer to null. While such an
    // object is the current one m_ownsObject is false, so it is not deleted twice.
    for (const Duplicate& duplicate : m_duplicates)
        delete duplicate.object;
    // A displaced relation has been taken out of the database's store, so this entry holds the
    // pointer to it until placeLinkRelations puts it back.
    for (const LinkRelation& link : m_linkRelations)
        delete link.displaced;
}

// Finds the id of a language code through a small cache keyed by the XML text, so that a repeated
// code needs no conversion. A missing attribute is looked up as the empty code.
int KelXmlDatabaseHandler::lang(const XMLCh* value) const {
    const std::u16string_view code = value ? std::u16string_view(value) : std::u16string_view();
    for (int i = 0; i < m_languageCount; ++i)
        if (code == m_languages[i]) return m_languageIds[i];
    const int id = getLanguageId(keldb::text(value), m_ukIsEn);
    // Free slots are filled first; once there are none, the slots are overwritten in turn,
    // starting with slot 0. The modulo below brings the index back to 0 after the last slot.
    const int slot = m_languageCount < kLanguageSlots ? m_languageCount++ : m_nextLanguageSlot++;
    m_nextLanguageSlot %= kLanguageSlots;
    m_languages[slot].assign(code);
    m_languageIds[slot] = id;
    return id;
}

// The root and its direct children are met a few times per file: out of
// line, so that startElement, called for every element, stays small.
void KelXmlDatabaseHandler::startRoot(const XMLCh* name, AttributeList& attributes) {
    if (!is(name, u"database")) {
        reportUnexpectedTag(name);
        startSkipping(name);
        return;
    }
    m_database->setName(keldb::text(attributes, u"uname"));
    // The three flags are read-only, persistent and internal, in this order.
    m_database->getProperties().add(
        "zo-rak-version",
        KelPropertyValue(QyValue(keldb::text(attributes, u"zo-rak-version")), true, false, false));
    // The database stands in as the current object until the first object starts. It belongs to
    // the caller, so the owning flag has to be false or the destructor would delete it.
    m_object = m_database;
    m_ownsObject = false;
    m_state = IN_DATABASE;
    m_delegates.startRoot(name, attributes);
}

// Handles the "name" and "desc" elements, which the database and its objects have in common; false
// tells the caller to try its other elements. Only a "desc" without a "val" attribute changes the
// state, since its text comes as characters. In the other cases the state stays as it is, and the
// end tag that follows matches nothing in endElement.
bool KelXmlDatabaseHandler::startText(const XMLCh* name, AttributeList& attributes,
                                      KelObject& owner, State descState) {
    const bool isName = is(name, u"name");
    if (!isName && !is(name, u"desc")) return false;
    const XMLCh* v[2];
    keldb::find(attributes, {u"lg", u"val"}, v);
    // Names of an object go through the sharing in readName, whose progress is kept for the
    // current object. Those of the database are set directly.
    if (isName && descState == OBJECT_DESC) {
        readName(owner, lang(v[0]), v[1]);
    } else if (isName) {
        owner.setName(lang(v[0]), keldb::modelText(v[1]));
    } else if (v[1]) {
        owner.setComment(lang(v[0]), keldb::modelText(v[1]));
    } else {
        // The attributes are gone by the end tag, where flushDescription needs the language, so it
        // is kept here.
        m_descLanguage = lang(v[0]);
        m_text.clear();
        m_state = descState;
    }
    return true;
}

// Guesses that an object whose first name equals that of a recent object has all its names. The
// recent value is taken whole, and the names that follow are merely checked against it. If the
// recent names are A, B, C and the file gives A, X, the object first gets all three; at X
// settleNames cuts them back to A, and X is then added.
void KelXmlDatabaseHandler::readName(KelObject& owner, int language, const XMLCh* value) {
    const std::u16string_view units = value ? std::u16string_view(value) : std::u16string_view();
    if (m_namesShare >= 0) {
        const KelMLString::Texts& texts = m_recentNames[m_namesShare].getTexts();
        if (m_sharedNames < texts.size() && texts[m_sharedNames].first == language &&
            sameUnits(texts[m_sharedNames].second, units)) {
            // The object holds this name already through the value it took; the count records that
            // the file has confirmed it.
            ++m_sharedNames;
            return;
        }
        settleNames(owner);
    } else if (isEmpty(owner.getNames())) {
        // A guess is made at the first name alone, while the object has none. After a failed guess
        // the names are not empty, so the rest are added one by one.
        for (int i = 0; i < kRecent; ++i) {
            const KelMLString::Texts& texts = m_recentNames[i].getTexts();
            if (!texts.empty() && texts.front().first == language &&
                sameUnits(texts.front().second, units)) {
                owner.getNames() = m_recentNames[i];
                m_namesShare = i;
                m_sharedNames = 1;
                return;
            }
        }
    }
    owner.setName(language, keldb::modelText(value));
}

// Ends a guess and leaves the object with just the names the file has confirmed. True means that
// the object holds a recent value whole, so that shareWithEarlier need not search for one; with no
// guess under way the answer is false.
bool KelXmlDatabaseHandler::settleNames(KelObject& object) {
    if (m_namesShare < 0) return false;
    const KelMLString::Texts& texts = m_recentNames[m_namesShare].getTexts();
    const bool whole = m_sharedNames == texts.size();
    if (!whole) {
        // The confirmed names are the first m_sharedNames of the recent value. They are put into a
        // new value, so the recent one, which other objects may match later, keeps its full list.
        KelMLString names;
        for (std::size_t i = 0; i < m_sharedNames; ++i)
            names.setText(std::wstring_view(texts[i].second), texts[i].first);
        object.getNames() = std::move(names);
    }
    m_namesShare = -1;
    m_sharedNames = 0;
    return whole;
}

// Works for properties as readName does for names, with an iterator to the next expected entry in
// place of a count. The guess lasts as long as the file gives the properties in the order of the
// map; the first one out of step settles it and is added in the ordinary way.
void KelXmlDatabaseHandler::readProperty(const XMLCh* name, const XMLCh* value) {
    const bool internal = is(name, u"location.ftype");
    KelPropertySet& set = m_object->getProperties();
    if (m_propertiesShare >= 0) {
        const KelPropertyMap& map = m_recentProperties[m_propertiesShare].getMap();
        if (m_nextShared != map.end() && sameEntry(*m_nextShared, name, value, internal)) {
            ++m_nextShared;
            return;
        }
        settleProperties(*m_object);
    } else if (isEmpty(set)) {
        for (int i = 0; i < kRecent; ++i) {
            const KelPropertyMap& map = m_recentProperties[i].getMap();
            if (!map.empty() && sameEntry(*map.begin(), name, value, internal)) {
                set = m_recentProperties[i];
                m_propertiesShare = i;
                // The first entry has just been matched, so the next property is expected to be
                // the second one.
                m_nextShared = std::next(map.begin());
                return;
            }
        }
    }
    keldb::assign(m_propertyName, name);
    keldb::assign(m_propertyValue, value);
    // Not read-only, and persistent: sameEntry tests for the same flags, and a change here has to
    // be made there too, or properties would be shared with the wrong flags.
    set.add(m_propertyName, KelPropertyValue(QyValue(m_propertyValue), false, true, internal));
}

bool KelXmlDatabaseHandler::settleProperties(KelObject& object) {
    if (m_propertiesShare < 0) return false;
    const KelPropertyMap& map = m_recentProperties[m_propertiesShare].getMap();
    const bool whole = m_nextShared == map.end();
    if (!whole) {
        KelPropertySet set;
        // Entries from m_nextShared on came with the guess but were not in the file for this
        // object, so they are left out.
        for (auto it = map.begin(); it != m_nextShared; ++it)
            set.add(it->first, it->second);
        object.getProperties() = std::move(set);
    }
    // The iterator keeps its old position, but it is read only while this index is not negative,
    // and a new guess sets both.
    m_propertiesShare = -1;
    return whole;
}

void KelXmlDatabaseHandler::startInDatabase(const XMLCh* name, AttributeList& attributes) {
    if (startText(name, attributes, *m_database, DATABASE_DESC)) return;
    if (is(name, u"property-set")) {
        // A property set can belong to the database or to an object. The owner state tells
        // addProperty where the properties go and endPropertySet which state to return to.
        m_ownerState = IN_DATABASE;
        m_state = IN_PROPERTY_SET;
    } else if (is(name, u"group")) {
        // The kind is given once for the group and holds for the objects in it; startObject and
        // isTaken read it from here.
        m_groupKind = kindFromText(keldb::text(attributes, u"object-type-name"));
        m_ownerState = m_state = IN_GROUP;
    } else if (!m_delegates.open(name, attributes)) {
        startSkipping(name);
    }
}

void KelXmlDatabaseHandler::startElement(const XMLCh* const name, AttributeList& attributes) {
    // An active delegate gets the start tags, end tags and characters alike. This test comes first
    // in all three handlers, so m_state does not move until the delegate is done.
    if (m_delegates.isActive()) {
        m_delegates.startElement(name, attributes);
        return;
    }
    if (isSkipping() && skipStartElement(name)) return;
    switch (m_state) {
        case OUTSIDE:
            startRoot(name, attributes);
            return;
        case IN_DATABASE:
            startInDatabase(name, attributes);
            return;
        case IN_GROUP:
            if (!is(name, u"object")) {
                reportUnexpectedTag(name);
            } else if (m_groupKind == KelObjectKind::NONE) {
                // Without a known kind there is no class to create, so the object is passed over
                // with what it contains.
                reportUnexpectedTag(name);
                startSkipping(name);
            } else {
                startObject(attributes);
            }
            return;
        case IN_OBJECT:
            if (startText(name, attributes, *m_object, OBJECT_DESC)) return;
            if (is(name, u"extends")) {
                m_object->setLinkTo(keldb::text(attributes, u"dburi"),
                                    keldb::unsignedId(attributes.getValue(u"rem-id")));
            } else if (is(name, u"dating")) {
                const XMLCh* v[2];
                keldb::find(attributes, {u"auto-size", u"auto-size-link"}, v);
                m_autoSize = keldb::boolean(v[0]);
                m_autoSizeWithLinks = keldb::boolean(v[1]);
                // Both times are reset, because a dating with one time or none would otherwise
                // still show the times of an earlier object. The pending flag says which of the
                // two the next "date-time" fills.
                m_firstPending = true;
                m_dateSeen = false;
                m_first = KelTime();
                m_second = KelTime();
                m_state = IN_DATING;
            } else if (is(name, u"reference")) {
                // The attributes hold the whole reference, so it is dealt with at the start tag.
                // The state that follows only waits for the end tag.
                addReference(attributes);
                m_state = IN_REFERENCE;
            } else if (is(name, u"property-set")) {
                m_ownerState = IN_OBJECT;
                m_state = IN_PROPERTY_SET;
            } else {
                reportUnexpectedTag(name);
            }
            return;
        case IN_DATING:
            if (is(name, u"date-time"))
                startDateTime(name, attributes);
            else
                reportUnexpectedTag(name);
            return;
        case IN_PROPERTY_SET:
            if (is(name, u"property")) {
                addProperty(attributes);
                m_state = IN_PROPERTY;
            } else {
                reportUnexpectedTag(name);
            }
            return;
        default:
            // Inside a text, a time, a reference or a property nothing nests.
            return;
    }
}

// Decides by the id how the object is held while it is read: an unusable id or one already taken
// goes to the list of duplicates, some kinds are stored at once, and the rest stay with the reader
// until endObject.
void KelXmlDatabaseHandler::startObject(AttributeList& attributes) {
    m_namesShare = -1;
    m_propertiesShare = -1;
    const XMLCh* v[1];
    keldb::find(attributes, {u"id"}, v);
    std::uint32_t id = keldb::unsignedId(v[0]);
    const std::uint32_t dbid = m_database->getDbid();
    // The attribute is there but does not read as an id. Its text is kept, since references may
    // use the same text to name this object.
    if (id == 0 && v[0]) {
        startRenumbered(v[0], attributes);
        return;
    }
    // For a relation this call also records the id as seen. It must be made once per object: a
    // second call would report the object as its own duplicate.
    if (id != 0 && isTaken(id)) {
        startDuplicate(id, attributes);
        return;
    }
    if (m_groupKind == KelObjectKind::RELATION && id != 0) {
        m_highestRelationId = std::max(m_highestRelationId, id);
        // Stored, it would delete a link's relation of the same id.
        if (const auto it = m_linkRelationOf.find(id); it != m_linkRelationOf.end()) {
            // The relation made for a link gives way to the one from the file. It is taken out of
            // the store and held in the entry until placeLinkRelations gives it a new id. The test
            // of displaced keeps a relation that is already held from being overwritten and lost.
            LinkRelation& link = m_linkRelations[it->second];
            auto& store = m_database->getObjectClass(KelClassId::RELATION).getObjectMap();
            if (KelObject** slot = store.findValue(id); slot && !link.displaced) {
                link.displaced = *slot;
                store.erase(id);
            }
        }
    }
    if (isStoredAtStart(m_groupKind)) {
        KelObject* object = m_database->createObject(KelUIdent(dbid, KelLIdent(id, m_groupKind)));
        if (!object) {
            startSkipping(u"object");
            return;
        }
        m_object = object;
        // The database has this object from the start, so endObject leaves it alone apart from
        // sharing its values.
        m_ownsObject = false;
        if (m_groupKind == KelObjectKind::PICTURE)
            static_cast<MObject*>(object)->setPath(fromFileUrl(keldb::text(attributes, u"url")));
    } else {
        // An object without id gets its id now, not when it is stored at its
        // end tag: its references are filed under it before that.
        if (id == 0) {
            auto& classes = m_database->getClasses();
            auto it = classes.find(KelObject::classIdOfKind(m_groupKind));
            if (it != classes.end()) {
                const auto& objects = it->second.getObjectMap();
                id = kelNextFreeId(objects);
            }
            // A later relation of that id is a duplicate: it would replace
            // this one in the store.
            if (m_groupKind == KelObjectKind::RELATION && id != 0) relationSeen(id);
        }
        // The object is not in the store yet. Until endObject hands it over it is the reader's,
        // and the destructor deletes it if the read stops before that.
        m_object = KelObject::createObject(KelUIdent(dbid, KelLIdent(id, m_groupKind)));
        m_ownsObject = true;
    }
    if (m_listener) m_listener->progress(dbid, 0);
    m_ownerState = m_state = IN_OBJECT;
}

// Tells whether an earlier object of the group's kind has the id. Events, locations and pictures
// are looked up in their own stores, other kinds in the map of their class; relations are answered
// from the ids noted while reading.
bool KelXmlDatabaseHandler::isTaken(std::uint32_t id) {
    switch (m_groupKind) {
        case KelObjectKind::EVENT:
            return m_database->getEvents().contains(id);
        case KelObjectKind::LOCATION:
            return m_database->getLocations().getLocations().count(id) != 0;
        case KelObjectKind::PICTURE:
            return m_database->getMObjects().getMObjects().count(id) != 0;
        case KelObjectKind::RELATION:
            // The store also holds the relations that links without one got
            // while the file was read.
            return relationSeen(id);
        default: {
            const auto& classes = m_database->getClasses();
            const auto it = classes.find(KelObject::classIdOfKind(m_groupKind));
            return it != classes.end() && it->second.find(KelLIdent(id, m_groupKind)) != nullptr;
        }
    }
}

// Notes the id and tells whether it had been noted before. Ids below kDenseRelationIds take one
// bit each in a growing array, higher ones go into a set, so that one huge id does not enlarge the
// array.
bool KelXmlDatabaseHandler::relationSeen(std::uint32_t id) {
    if (id >= kDenseRelationIds) return !m_relationIds.insert(id).second;
    // Id 130 falls in word 130 / 64 = 2, at bit 130 % 64 = 2. With four words present, id 1000
    // needs word 15 and the array grows to max(16, 8) = 16 words, if the bound allows.
    const std::size_t word = id >> 6;
    // Doubled, but never past the bound's words.
    if (word >= m_relationBits.size())
        m_relationBits.resize(std::min<std::size_t>(kDenseRelationIds / 64,
                                                    std::max(word + 1, 2 * m_relationBits.size())));
    const std::uint64_t bit = std::uint64_t(1) << (id & 63);
    const bool seen = (m_relationBits[word] & bit) != 0;
    m_relationBits[word] |= bit;
    return seen;
}

void KelXmlDatabaseHandler::startDuplicate(std::uint32_t id, AttributeList& attributes) {
    // Stored now, it would take the place of the first object of the id; its
    // own references are kept aside until it has its new id.
    KelObject* object =
        KelObject::createObject(KelUIdent(m_database->getDbid(), KelLIdent(id, m_groupKind)));
    // The line number is taken now, as the report is written at the end of the root, when the
    // locator has moved on.
    m_duplicates.push_back({object,
                            id,
                            getLocator() ? static_cast<long>(getLocator()->getLineNumber()) : 0,
                            {},
                            false,
                            {},
                            KelLIdent()});
    if (m_groupKind == KelObjectKind::PICTURE)
        static_cast<MObject*>(object)->setPath(fromFileUrl(keldb::text(attributes, u"url")));
    m_object = object;
    // The entry in the list owns the object, not m_ownsObject. The flag set next makes
    // addReference collect the references in that entry.
    m_ownsObject = false;
    m_inDuplicate = true;
    m_ownerState = m_state = IN_OBJECT;
}

// Gives the objects put aside their final ids, stores them and files their references. It runs
// after placeLinkRelations, so that the relations of links already have their lasting ids, and it
// fills m_renumberedIds for placeRenumberedReferences.
void KelXmlDatabaseHandler::storeDuplicates() {
    if (m_duplicates.empty()) return;
    const std::uint32_t dbid = m_database->getDbid();
    // The highest id that references name, by kind: a reference to an object
    // that the file lacks must not come to name one stored under a new id.
    std::unordered_map<std::int32_t, std::uint32_t> named;
    const auto name = [&named](std::int32_t kind, std::uint32_t id) {
        std::uint32_t& most = named[kind];
        most = std::max(most, id);
    };
    // The keys of the reverse table are the targets of references, which makes them the ids that
    // are named.
    for (const auto& entry : m_database->getReverseReferenceTable())
        name(entry.first.getKind(), entry.first.getId());
    // Not the number of a text that will name the object renumbered for it.
    std::set<std::pair<std::int32_t, std::u16string>> texts;
    for (const Duplicate& duplicate : m_duplicates)
        if (duplicate.renumbered)
            texts.emplace(duplicate.object->getLid().getKind(), duplicate.badId);
    // A reference whose text names a renumbered object will be pointed at that object's new id, so
    // the number it reads as for now does not count. The others keep their number, and it must
    // stay clear of new objects.
    for (const RenumberedReference& kept : m_renumberedReferences)
        if (!kept.byId || !texts.count({kept.reference.objectKind(true), kept.id}))
            name(kept.reference.objectKind(true), kept.reference.getId());
    // These references are not in the database's tables yet, so the walk of the reverse table
    // above has not met them.
    for (const Duplicate& duplicate : m_duplicates) {
        for (const KelReference& reference : duplicate.references)
            name(reference.objectKind(true), reference.getId());
        const KelReference& link = duplicate.object->getLink();
        name(link.objectKind(true), link.getId());
    }
    const auto& classes = m_database->getClasses();
    // A relation keeps its target as its link and not as an entry that addReference files, so the
    // links are gone through separately.
    if (const auto it = classes.find(KelClassId::RELATION); it != classes.end())
        for (const auto& [id, relation] : it->second.getObjectMap())
            name(relation->getLink().objectKind(true), relation->getLink().getId());
    const auto held = [&](std::int32_t kind, std::uint32_t id) {
        if (kind == KelObjectKind::EVENT) return m_database->getEvents().findValue(id) != nullptr;
        if (kind == KelObjectKind::LOCATION)
            return m_database->getLocations().getLocations().count(id) != 0;
        if (kind == KelObjectKind::PICTURE)
            return m_database->getMObjects().getMObjects().count(id) != 0;
        const auto it = classes.find(KelObject::classIdOfKind(kind));
        return it != classes.end() && it->second.find(KelLIdent(id, kind)) != nullptr;
    };
    for (Duplicate& duplicate : m_duplicates) {
        KelObject* object = duplicate.object;
        const std::int32_t kind = object->getLid().getKind();
        // Past every id that a reference names when that one is free; else,
        // without an id, the store gives the next free one: after every id
        // of the file.
        const auto most = named.find(kind);
        // If the highest named id is 40 and 41 is free, the object gets 41. A second duplicate of
        // that kind finds 41 held and passes 0, which leaves the choice to the store. The test
        // against UINT32_MAX keeps the sum from wrapping to 0.
        const std::uint32_t past =
            most != named.end() && most->second != UINT32_MAX && !held(kind, most->second + 1)
                ? most->second + 1
                : 0;
        object->setOid(KelUIdent(dbid, KelLIdent(past, kind)));
        std::uint32_t id = 0;
        if (kind == KelObjectKind::EVENT) {
            // The pointer in the entry is not cleared here, unlike for the other kinds, so the
            // reader's event is deleted below once it has been added.
            id = m_database->addEvent(*static_cast<KelEvent*>(object));
        } else if (kind == KelObjectKind::LOCATION) {
            // The pointer itself is handed over. Clearing it in the entry keeps the delete below,
            // and the destructor, from touching the stored location.
            id = m_database->getLocations().add(static_cast<KelLogicalLocation*>(object));
            duplicate.object = nullptr;
        } else {
            // Refused with 0 (a geographic object), it stays the reader's.
            id = m_database->addObject(object);
            if (id != 0) duplicate.object = nullptr;
        }
        delete duplicate.object;
        duplicate.object = nullptr;
        // Nothing was stored, so the references collected for the object go with it. Its stored id
        // stays 0, which placeRenumberedReferences tests.
        if (id == 0) continue;
        duplicate.stored = KelLIdent(id, kind);
        // The references can be filed only now, because the table is keyed by the id of the object
        // they start from.
        for (const KelReference& reference : duplicate.references)
            m_database->addReference(KelLIdent(id, kind), reference);
        const std::string word = classIdToText(KelObject::classIdOfKind(kind));
        // Inserting into m_renumberedIds does nothing when the kind and text are already there, so
        // references by that text follow the first such object, and the report says which case
        // applies.
        if (duplicate.renumbered) {
            const std::string bad = QyXml::fromXmlText(duplicate.badId);
            // Of several objects of one such id, the references name the first.
            const bool first =
                m_renumberedIds.emplace(std::make_pair(kind, duplicate.badId), id).second;
            QyReadReport::problem(
                "[object, line " + std::to_string(duplicate.line) + "], invalid id: " + word +
                " \"" + bad + "\" is not an id from 1 to 4294967295; this object is kept as " +
                word + " " + std::to_string(id) + " (references to " + word + " \"" + bad +
                (first ? "\" follow it)" : "\" name the earlier one)"));
            continue;
        }
        QyReadReport::problem("[object, line " + std::to_string(duplicate.line) +
                              "], duplicate id: " + word + " " + std::to_string(duplicate.id) +
                              " is an earlier object's; this one is kept as " + word + " " +
                              std::to_string(id) + " (references to " + word + " " +
                              std::to_string(duplicate.id) + " name the earlier one)");
    }
    if (m_factory) m_factory->setRenumbered();
}

namespace {

// Strips blanks, tabs and line ends at both ends, so that " x1 " on an object and "x1" in a
// reference give the same key. Blanks inside the text stay. The pointer must not be null.
std::u16string trimmedId(const XMLCh* id) {
    std::u16string_view text(id);
    const auto blank = [](char16_t c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
    };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::u16string(text);
}

}  // namespace

void KelXmlDatabaseHandler::startRenumbered(const XMLCh* id, AttributeList& attributes) {
    // The 0 stands for no id; the duplicate is then marked as renumbered, so that its report and
    // its references go by the text instead of a number.
    startDuplicate(0, attributes);
    m_duplicates.back().renumbered = true;
    m_duplicates.back().badId = trimmedId(id);
}

// Puts aside a reference whose target or relation is given by a text that is no id. A null
// argument means that this part is settled already. What is kept besides is where the reference
// starts, in the one of three forms that will still be valid at the end of the root.
void KelXmlDatabaseHandler::keepRenumberedReference(const KelReference& reference, const XMLCh* id,
                                                    const XMLCh* relation) {
    RenumberedReference kept{reference,
                             id ? trimmedId(id) : std::u16string(),
                             relation ? trimmedId(relation) : std::u16string(),
                             id != nullptr,
                             relation != nullptr,
                             getLocator() ? static_cast<long>(getLocator()->getLineNumber()) : 0,
                             KelLIdent(),
                             std::string::npos,
                             false,
                             nullptr};
    kept.link = m_object->getClassId() == KelClassId::RELATION;
    // An index is kept for a duplicate, because its id is not known yet and its pointer is set to
    // null when it is stored.
    if (m_inDuplicate)
        kept.duplicate = m_duplicates.size() - 1;
    else if (kept.link)
        kept.relation = m_object;
    else
        kept.source = m_object->getLid();
    // The link is provisional; placeRenumberedReferences sets it again once the ids are known.
    if (kept.link) m_object->setLink(reference);
    m_renumberedReferences.push_back(std::move(kept));
}

// After every object has its id: the references follow the objects they name.
void KelXmlDatabaseHandler::placeRenumberedReferences() {
    // The id a text names: a renumbered object's, else the one it reads as.
    const auto follow = [&](std::int32_t kind, const std::u16string& text, std::uint32_t read,
                            long line) {
        // A renumbered object of that kind and text comes first. Otherwise the number the text was
        // read as is used, and if that is 0 the reference is reported and keeps 0 as its id.
        const auto it = m_renumberedIds.find(std::make_pair(kind, text));
        if (it != m_renumberedIds.end()) return it->second;
        if (read == 0)
            QyReadReport::problem("[reference, line " + std::to_string(line) + "], invalid id: " +
                                  classIdToText(KelObject::classIdOfKind(kind)) + " \"" +
                                  QyXml::fromXmlText(text) + "\" names no object of the file");
        return read;
    };
    for (const RenumberedReference& kept : m_renumberedReferences) {
        const KelReference& old = kept.reference;
        const std::uint32_t id =
            kept.byId ? follow(old.objectKind(true), kept.id, old.getId(), kept.line) : old.getId();
        KelReference reference(old.getDbName(), old.getKind(), id, old.getCKind());
        // A relation text is kept only when it read as 0, hence the 0 passed here: without a
        // renumbered relation of that text, the problem is reported.
        reference.setRelId(kept.byRelation
                               ? follow(KelObjectKind::RELATION, kept.relationId, 0, kept.line)
                               : old.getRelId());
        KelObject* relation = kept.relation;
        KelLIdent source = kept.source;
        if (kept.duplicate != std::string::npos) {
            // A duplicate that could not be stored has gone with its references.
            source = m_duplicates[kept.duplicate].stored;
            if (source.getId() == 0) continue;
            if (kept.link) {
                // The duplicate's own pointer is null by now, so the stored relation is looked up
                // again by its new id.
                KelObject** slot = m_database->getObjectClass(KelClassId::RELATION)
                                       .getObjectMap()
                                       .findValue(source.getId());
                relation = slot ? *slot : nullptr;
                if (!relation) continue;
            }
        }
        if (kept.link)
            relation->setLink(reference);
        else
            m_database->addReference(source, reference);
    }
    // The duplicates are cleared here and not in storeDuplicates, because the kept references
    // point into that list by index.
    m_renumberedReferences.clear();
    m_renumberedIds.clear();
    m_duplicates.clear();
}

// Remembers the relation that the database made for a link without an "oid", and where its two
// entries stand. It has to be called directly after addReference: the positions are taken as the
// last of both lists.
void KelXmlDatabaseHandler::keepLinkRelation(const KelLIdent& source, const KelReference& stored) {
    const KelLIdent target(stored.getId(), stored.objectKind(true));
    const KelReferenceList* list = m_database->getReferenceTable().findList(source);
    const KelReferenceList* back = m_database->getReverseReferenceTable().findList(target);
    if (!list || !back || list->empty() || back->empty()) return;
    // The index is taken before the entry is appended: with three entries present the new one is
    // number 3.
    m_linkRelationOf[stored.getRelId()] = m_linkRelations.size();
    m_linkRelations.push_back({source, target, stored.getRelId(),
                               static_cast<std::uint32_t>(list->size() - 1),
                               static_cast<std::uint32_t>(back->size() - 1), nullptr});
}

namespace {

// The entry at its place, or else the first of the list that matches.
template <class Match>
KelReference* entryOf(KelReferenceList* list, std::uint32_t at, Match matches) {
    if (!list) return nullptr;
    // The remembered place is tried first, since several entries of the list may match. It is
    // checked all the same, because the list can have changed since.
    if (at < list->size() && matches(*(list->begin() + at))) return list->begin() + at;
    for (KelReference& ref : *list)
        if (matches(ref)) return &ref;
    return nullptr;
}

}  // namespace

// Moves the relations made for links out of the way of ids that the file uses. Suppose links got
// 51 to 55 and the file later names relation 70: then all five are taken out and given ids above
// 70. Without such a clash the ids stay as they are.
void KelXmlDatabaseHandler::placeLinkRelations() {
    if (m_linkRelations.empty()) return;
    // The store gave ever higher ids: the first is the lowest.
    bool clash = m_highestRelationId >= m_linkRelations.front().id;
    for (const LinkRelation& link : m_linkRelations)
        clash = clash || link.displaced;
    if (clash) {
        auto& store = m_database->getObjectClass(KelClassId::RELATION).getObjectMap();
        // All of them leave the store before a new id is chosen, so their old ids have no
        // influence on the next free one. Those that startObject displaced are out already.
        for (LinkRelation& link : m_linkRelations) {
            if (link.displaced) continue;
            if (KelObject** slot = store.findValue(link.id)) {
                link.displaced = *slot;
                store.erase(link.id);
            }
        }
        KelReferenceTable& refs = m_database->getReferenceTable();
        KelReferenceTable& revRefs = m_database->getReverseReferenceTable();
        const std::uint32_t dbid = m_database->getDbid();
        for (LinkRelation& link : m_linkRelations) {
            KelObject* relation = link.displaced;
            // The entry gives up the pointer, so that the destructor does not delete a relation
            // that is in the store again.
            link.displaced = nullptr;
            if (!relation) continue;
            std::uint32_t id = kelNextFreeId(store);
            // The highest id can come from an "oid" that no stored relation has, so the store's
            // next free id may lie below it. With 70 as the highest and 56 offered, the relation
            // gets 71.
            if (id <= m_highestRelationId && m_highestRelationId != UINT32_MAX)
                id = m_highestRelationId + 1;
            // The object's own id and its key in the store must agree, so both are set together.
            relation->setOid(KelUIdent(dbid, KelLIdent(id, KelObjectKind::RELATION)));
            store[id] = relation;
            const std::uint32_t old = link.id;
            // Both tables carry the relation id. The entry in the forward table is found by its
            // old relation id and its target, the one in the reverse table by the old relation id
            // and its source.
            if (KelReference* ref =
                    entryOf(refs.findList(link.source), link.sourceAt, [&](const KelReference& r) {
                        return r.getRelId() == old && r.getId() == link.target.getId() &&
                               r.objectKind(true) == link.target.getKind();
                    }))
                ref->setRelId(id);
            if (KelReference* ref = entryOf(
                    revRefs.findList(link.target), link.targetAt, [&](const KelReference& r) {
                        return r.getRelId() == old && r.getId() == link.source.getId();
                    }))
                ref->setRelId(id);
        }
    }
    m_linkRelations.clear();
    m_linkRelationOf.clear();
}

// Settles the guesses first and searches the recent values after that. The order matters, as
// shareRecent may overwrite the slot that a guess still refers to.
void KelXmlDatabaseHandler::shareWithEarlier(KelObject& object) {
    // A value that is already a recent one whole needs no search.
    if (!settleProperties(object))
        shareRecent(object.getProperties(), m_recentProperties, m_propertyDigests,
                    m_nextProperties);
    if (!settleNames(object))
        shareRecent(object.getNames(), m_recentNames, m_nameDigests, m_nextNames);
    // Comments have no guess to settle: flushDescription takes an earlier text only after
    // comparing it in full.
    shareRecent(object.getComments(), m_recentComments, m_commentDigests, m_nextComments);
}

void KelXmlDatabaseHandler::endObject() {
    KelObject* object = m_object;
    // The members are cleared before the object is handed over. If addObject throws, the handler
    // below deletes the object and the destructor finds nothing left to delete.
    m_object = nullptr;
    m_state = IN_GROUP;
    m_inDuplicate = false;
    // Needed for objects of every kind, stored ones and duplicates included: an unsettled guess
    // would leave an object with names or properties that the file does not give it.
    if (object) shareWithEarlier(*object);
    // What is stored already or listed as a duplicate has its owner, so nothing is left to do.
    if (!m_ownsObject || !object) return;
    m_ownsObject = false;
    std::uint32_t id = 0;
    try {
        id = m_database->addObject(object);
    } catch (...) {
        delete object;
        throw;
    }
    // Once taken, the object is the database's. A geographic object is refused
    // with 0 (the GIS database keeps those) and is still the reader's to delete;
    // events, locations and pictures were stored at their start tag.
    if (id == 0 && object->getClassId() != KelClassId::MOBJECT) delete object;
    if (m_listener) m_listener->progress(m_database->getDbid(), 0);
}

void KelXmlDatabaseHandler::startDateTime(const XMLCh* name, AttributeList& attributes) {
    m_dateSeen = true;
    KelTime& target = m_firstPending ? m_first : m_second;
    const XMLCh* v[3];
    keldb::find(attributes, {u"mod", u"calendar", u"format"}, v);
    const int modifier = modifierOf(v[0]);
    // An open time takes the present moment as its value. endDateTime leaves such a time alone,
    // even if the element has text.
    if (modifier == int(KelTimeModifier::OPEN)) target.setNow(KelDateType::DATE_TIME);
    target.setModifier(KelTimeModifier(modifier));
    std::string key;
    // Most times name no calendar: the Gregorian one.
    if (v[1] && *v[1]) {
        key = keldb::text(v[1]);
        m_calendar = KelCalendar::find(key, nullptr);
    } else {
        key = "gregorian";
        m_calendar = KelGregorianCalendar::getInstance();
    }
    if (!m_calendar) {
        KelMessenger::instance()->error(getLocation(name) + ", Unknown calendar: " + key);
        qyThrowInt(0, "no calendar", key);
    }
    // A time without text ("not-ended", "death") keeps its calendar too.
    target.setCalendar(m_calendar, false);
    // The writer's formats are known by their layout; the text of any other
    // is kept for the general reading.
    m_timeLayout = keldb::timeLayout(v[2]);
    // For a known layout m_dateFormat keeps an older value, so it must not be read before
    // endDateTime has set it from the layout.
    if (!m_timeLayout) keldb::assign(m_dateFormat, v[2]);
    m_text.clear();
    m_haveText = false;
    m_state = IN_DATETIME;
}

void KelXmlDatabaseHandler::endDateTime() {
    KelTime& target = m_firstPending ? m_first : m_second;
    const KelTimeModifier modifier = target.getModifier();
    // The quick reading is tried first when the layout is known. The general one below serves
    // other formats and any text that the quick one turns down.
    if (m_haveText && modifier != KelTimeModifier::OPEN &&
        !(m_timeLayout &&
          keldb::readWrittenTime(m_text, m_timeLayout, modifier, m_calendar, target))) {
        // The general reading needs the format as text, so the layout number is turned back into
        // it.
        if (m_timeLayout)
            m_dateFormat = m_timeLayout == 8   ? "ADYYYY/MM/DD"
                           : m_timeLayout == 5 ? "ADYYYY/MM"
                                               : "ADYYYY";
        keldb::assign(m_timeText, m_text);
        target = KelTime(m_timeText, m_dateFormat, modifier, m_calendar);
        // The text of a millennium reads back as its last century; keep the
        // millennium it names.
        if (m_dateFormat == "MIL" && target.getDateType() == KelDateType::DATE_CENTURY) {
            // A year field of 20 gives m = 2, and the time is set to year 1001 of that calendar.
            const int m = target.getYearField() / 10;
            target = KelTime(firstYearOfMillennium(m), 0, KelDateType(14), modifier, m_calendar);
        }
    }
    m_text.clear();
    m_haveText = false;
    // The flag alternates: false after the first time, true again after the second. endDating
    // tells one time from two by it.
    m_firstPending = !m_firstPending;
    m_state = IN_DATING;
}

// Reads a reference and sends it one of four ways: aside when a part of it is no id, into the link
// of a relation, into the list of a duplicate, or straight into the database's tables.
void KelXmlDatabaseHandler::addReference(AttributeList& attributes) {
    const XMLCh* v[5];
    keldb::find(attributes, {u"id", u"db-uri", u"type", u"oid", u"c-kind"}, v);
    const std::uint32_t id = keldb::referenceId(v[0], u"id", getLocator());
    // Nearly every reference is into the database itself: its name is not
    // copied for each.
    const std::string* dbname = &m_database->getName();
    if (v[1] && *v[1]) {
        keldb::assign(m_dbUri, v[1]);
        dbname = &m_dbUri;
    }
    const int kind = referenceKind(v[2]);
    const std::uint32_t relid = keldb::unsignedId(v[3]);
    const int ckind = is(v[4], u"agg") ? KelReference::AGG : KelReference::LINK;
    if (kind == KelReference::NONE) return;
    KelReference reference(*dbname, kind, id, ckind);
    reference.setRelId(relid);
    // Relation ids that are merely named count as well, so that the relation made for a link does
    // not end up with an id the file uses for another.
    m_highestRelationId = std::max(m_highestRelationId, relid);
    // An "id" or "oid" that is no id may name a renumbered object: such a
    // reference is placed once every object has its id.
    const bool byId =
        v[0] && (id == 0 || keldb::unsignedId(v[0]) != id) && *dbname == m_database->getName();
    // Only text that is more than blanks counts; an empty "oid" is the same as none.
    const bool byRelation = relid == 0 && v[3] && !trimmedId(v[3]).empty();
    if (id == 0 && v[0] && !byId)
        QyReadReport::problem("[reference, line " +
                              std::to_string(getLocator() ? getLocator()->getLineNumber() : 0) +
                              "], invalid id: " +
                              classIdToText(KelObject::classIdOfKind(reference.objectKind(true))) +
                              " \"" + QyXml::fromXmlText(trimmedId(v[0])) + "\" of database \"" +
                              *dbname + "\" names no object");
    if (byId || byRelation) {
        keepRenumberedReference(reference, byId ? v[0] : nullptr, byRelation ? v[3] : nullptr);
    } else if (m_object->getClassId() == KelClassId::RELATION) {
        // This comes before the test for a duplicate: the link is held by the relation itself and
        // needs no id to be filed under.
        m_object->setLink(reference);
    } else if (m_inDuplicate) {
        m_duplicates.back().references.push_back(reference);
    } else {
        const KelReference& stored = m_database->addReference(m_object->getLid(), reference);
        // The file gave no relation id, yet the stored reference has one: the database made a
        // relation for this link, and its id may clash with one read later.
        if (relid == 0 && ckind == KelReference::LINK && !stored.hasNoRelation())
            keepLinkRelation(m_object->getLid(), stored);
    }
}

void KelXmlDatabaseHandler::addProperty(AttributeList& attributes) {
    const XMLCh* v[2];
    keldb::find(attributes, {u"name", u"value"}, v);
    // Properties of objects go through the sharing. The rest of the method is for those of the
    // database, where three names are made read-only.
    if (m_ownerState != IN_DATABASE) {
        readProperty(v[0], v[1]);
        return;
    }
    const std::string name = keldb::text(v[0]);
    const bool ofDatabase = m_ownerState == IN_DATABASE;
    const bool readonly = ofDatabase && (name == "creation date" ||
                                         name == "last modification date" || name == "URL");
    KelPropertySet& set = ofDatabase ? m_database->getProperties() : m_object->getProperties();
    set.add(name,
            KelPropertyValue(QyValue(keldb::text(v[1])), readonly, true, name == "location.ftype"));
}

void KelXmlDatabaseHandler::flushDescription(KelObject& owner) {
    // The text of an earlier object, when equal, is shared without being
    // converted again.
    if (isEmpty(owner.getComments()))
        for (const KelMLString& earlier : m_recentComments) {
            const KelMLString::Texts& texts = earlier.getTexts();
            // An earlier comment is taken over whole, so it must hold this one language and no
            // other text.
            if (texts.size() == 1 && texts.front().first == m_descLanguage &&
                sameUnits(texts.front().second, m_text)) {
                owner.getComments() = earlier;
                m_text.clear();
                return;
            }
        }
    // One allocation for the whole text: the wide form has at most as many
    // characters as the UTF-16 one.
    const std::wstring_view earlier = owner.getComments().getText(m_descLanguage, true);
    KelText text;
    text.reserve(earlier.size() + m_text.size());
    // An object can have several descriptions in one language: "ab" and then "cd" give "abcd". The
    // earlier text is copied before setComment replaces it, as the view looks into the owner's
    // comment.
    text = earlier;
    keldb::appendWide(text, m_text);
    owner.setComment(m_descLanguage, std::move(text));
    m_text.clear();
}

// The rare or heavy end tags are handled out of line: endElement, called for
// every element, stays small.
void KelXmlDatabaseHandler::endDatabase(const XMLCh* name) {
    m_state = m_ownerState = OUTSIDE;
    m_object = nullptr;
    // The order of these three is fixed. The relations of links move first, duplicates then take
    // ids that are free and named by no reference, and only after that can references by text be
    // pointed at the objects they mean.
    placeLinkRelations();
    storeDuplicates();
    placeRenumberedReferences();
    m_delegates.endRoot(name);
}

void KelXmlDatabaseHandler::endDating() {
    // A dating without a "date-time" leaves the object's time as it was.
    if (m_dateSeen) {
        // The flag is true again after the second time, so the two make an interval; after a
        // single time it is false.
        if (m_firstPending)
            m_object->setWhen(EventTime(KelTimeInterval(m_first, m_second)));
        else
            m_object->setWhen(EventTime(m_first));
    }
    if (m_autoSize) m_object->setAutoSize(true, m_autoSizeWithLinks);
    m_state = IN_OBJECT;
}

void KelXmlDatabaseHandler::endPropertySet() {
    if (m_ownerState == IN_DATABASE) {
        KelPropertySet& set = m_database->getProperties();
        for (const char* key : KEL_DATABASE_TEXT_PROPERTIES)
            set.add(key, KelPropertyValue(QyValue(""), false, true, false));
        set.add("format", KelPropertyValue(QyValue("ZRK (1.3)"), true, false, false));
        set.add("charset", KelPropertyValue(QyValue("UTF-8"), true, false, false));
    }
    m_state = m_ownerState;
}

void KelXmlDatabaseHandler::endElement(const XMLCh* const name) {
    if (m_delegates.isActive()) {
        m_delegates.endElement(name);
        return;
    }
    // When skipEndElement answers false, the tag is handled like any other by the state below.
    if (isSkipping() && skipEndElement(name)) return;
    switch (m_state) {
        case IN_DATABASE:
            // End tags of "name", and of a "desc" given by its attribute, arrive in this state too
            // and are ignored; just the root's own tag ends the reading.
            if (is(name, u"database")) endDatabase(name);
            return;
        case DATABASE_DESC:
            // Not the current object: a description may follow the groups.
            flushDescription(*m_database);
            m_state = IN_DATABASE;
            return;
        case OBJECT_DESC:
            // The object is still the current one here, since its end tag comes after that of its
            // description.
            flushDescription(*m_object);
            m_state = IN_OBJECT;
            return;
        case IN_GROUP:
            if (is(name, u"group")) m_state = m_ownerState = IN_DATABASE;
            return;
        case IN_OBJECT:
            if (is(name, u"object")) endObject();
            return;
        case IN_DATING:
            if (is(name, u"dating")) endDating();
            return;
        case IN_DATETIME:
            if (is(name, u"date-time")) endDateTime();
            return;
        case IN_REFERENCE:
            if (is(name, u"reference")) m_state = IN_OBJECT;
            return;
        case IN_PROPERTY:
            if (is(name, u"property")) m_state = IN_PROPERTY_SET;
            return;
        case IN_PROPERTY_SET:
            if (is(name, u"property-set")) endPropertySet();
            return;
        default:
            return;
    }
}

void KelXmlDatabaseHandler::characters(const XMLCh* const chars, const XMLSize_t length) {
    if (m_delegates.isActive()) {
        m_delegates.characters(chars, length);
        return;
    }
    // Most calls bring the blanks between elements, which are ignored: the
    // gathering is out of line, so that they cost no more than the test.
    if (m_state == DATABASE_DESC || m_state == OBJECT_DESC || m_state == IN_DATETIME)
        gather(chars, length);
}

void KelXmlDatabaseHandler::gather(const XMLCh* chars, XMLSize_t length) {
    // A SAX parser may deliver one text in several calls, so the pieces are appended. The start of
    // the element has emptied the buffer.
    m_text.append(chars, length);
    m_haveText = true;
}
