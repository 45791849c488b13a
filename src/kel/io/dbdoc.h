// The content handler of database files of versions 1.2 and 1.3.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kel/io/dbread.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/kref.h"
#include "kel/model/property.h"
#include "kel/time/ktime.h"
#include "qycore/qysaxh.h"

class AbstractKelCalendar;
class AbstractKelProgressListener;
class KelDatabaseInstance;
class KelObject;

class KelXmlDatabaseHandler : public QySaxHandler {
public:
    // ukIsEn: in version 1.2 files the language code "uk" means English.
    KelXmlDatabaseHandler(KelDatabaseInstance* database, AbstractKelProgressListener* listener,
                          bool ukIsEn);
    // Deletes an object that was read but not yet handed to the database.
    ~KelXmlDatabaseHandler() override;

    void startElement(const XMLCh* const name, xercesc::AttributeList& attributes) override;
    void endElement(const XMLCh* const name) override;
    void characters(const XMLCh* const chars, const XMLSize_t length) override;
    // The reading routine reports a fatal error and fails the reading; the
    // handler has nothing to add.
    void warning(const xercesc::SAXParseException&) override {}
    void error(const xercesc::SAXParseException&) override {}
    void fatalError(const xercesc::SAXParseException&) override {}

    // Embedded elements ("gis", "property-manager", "workspace") that other
    // readers read are skipped; a reader given for one of them receives its
    // events instead, so those readers need no pass of their own.
    void setDelegates(const KelEmbeddedReaders& readers) { m_delegates = readers; }
    // Told when the reading had to renumber objects of a duplicate id.
    void setFactory(KelDatabaseHandlerFactory* factory) { m_factory = factory; }

    enum State {
        OUTSIDE,
        IN_DATABASE,
        DATABASE_DESC,
        IN_GROUP,
        IN_OBJECT,
        OBJECT_DESC,
        IN_DATING,
        IN_DATETIME,
        IN_REFERENCE,
        IN_PROPERTY_SET,
        IN_PROPERTY,
    };

private:
    [[gnu::noinline]] void startRoot(const XMLCh* name, xercesc::AttributeList& attributes);
    [[gnu::noinline]] void startInDatabase(const XMLCh* name, xercesc::AttributeList& attributes);
    // A "name" or "desc" of the owner; a "desc" without "val" gathers its
    // text until its end tag, in the state given. False for other elements.
    bool startText(const XMLCh* name, xercesc::AttributeList& attributes, KelObject& owner,
                   State descState);
    void startObject(xercesc::AttributeList& attributes);
    // Whether an earlier object of the current group's kind holds the id.
    bool isTaken(std::uint32_t id);
    // A later object of a taken id: held until the document ends, then
    // stored under the next free id.
    void startDuplicate(std::uint32_t id, xercesc::AttributeList& attributes);
    void storeDuplicates();
    // An "id" that is no id (0, negative, past 2^32 - 1): the object is kept
    // aside as a duplicate is and renumbered, and the references that name
    // that text follow it.
    void startRenumbered(const XMLCh* id, xercesc::AttributeList& attributes);
    // id and relation: the texts of "id" and "oid" that are no ids (null
    // when they are).
    void keepRenumberedReference(const KelReference& reference, const XMLCh* id,
                                 const XMLCh* relation);
    void placeRenumberedReferences();
    // A link read without its relation got a new one from the store; the
    // file may still bring a relation of that id.
    void keepLinkRelation(const KelLIdent& source, const KelReference& stored);
    // Moves those relations after every relation id the file uses, where
    // one of the file's could be theirs.
    void placeLinkRelations();
    void endObject();
    void startDateTime(const XMLCh* name, xercesc::AttributeList& attributes);
    void endDateTime();
    [[gnu::noinline]] void endDatabase(const XMLCh* name);
    [[gnu::noinline]] void endDating();
    [[gnu::noinline]] void endPropertySet();
    void addReference(xercesc::AttributeList& attributes);
    void addProperty(xercesc::AttributeList& attributes);
    void flushDescription(KelObject& owner);
    [[gnu::noinline]] void gather(const XMLCh* chars, XMLSize_t length);
    // The language id of an "lg" value (null when absent).
    int lang(const XMLCh* value) const;
    // Has the object share its properties, names and comments with an
    // object read shortly before that holds equal ones (settling first what
    // it shares of one while it was read).
    void shareWithEarlier(KelObject& object);
    // A name and a property of an object. While what the object has read
    // so far is the start of a recent value, the object shares that value
    // instead of building its own copy; the copy is made only when the
    // object then differs (see settle).
    void readName(KelObject& owner, int language, const XMLCh* value);
    void readProperty(const XMLCh* name, const XMLCh* value);
    // Gives the object its own copy of the part of a recent value that it
    // shares, unless that part is the whole value; true when it is.
    bool settleNames(KelObject& object);
    bool settleProperties(KelObject& object);

    AbstractKelProgressListener* m_listener;
    KelDatabaseInstance* m_database;
    int m_state = OUTSIDE;
    int m_ownerState = OUTSIDE;
    KelObject* m_object = nullptr;
    // The current object belongs to the handler until its end tag.
    bool m_ownsObject = false;
    int m_descLanguage = 0;
    std::string m_dateFormat;
    // The layout of the time's format when it is one the writer writes.
    int m_timeLayout = 0;
    // The narrow form of a time's text, kept to reuse its storage.
    std::string m_timeText;
    std::string m_dbUri;
    bool m_dateSeen = false;
    bool m_firstPending = true;
    KelTime m_first;
    KelTime m_second;
    bool m_autoSize = false;
    bool m_autoSizeWithLinks = false;
    AbstractKelCalendar* m_calendar = nullptr;
    int m_groupKind = 0;
    bool m_ukIsEn;
    // The last "lg" values and their language ids: nearly every name and
    // text element carries one of a few codes.
    static constexpr int kLanguageSlots = 4;
    mutable std::u16string m_languages[kLanguageSlots];
    mutable int m_languageIds[kLanguageSlots] = {};
    mutable int m_languageCount = 0;
    mutable int m_nextLanguageSlot = 0;
    // Character data of the element being read, gathered until its end tag:
    // the parser may hand one text over in several pieces.
    std::u16string m_text;
    bool m_haveText = false;

    // Copies of property sets and texts share their storage until one of
    // them changes; objects of a file carry few distinct property sets (an
    // imported database holds each of them once), and a copy that is not
    // shared takes fresh memory for every object.
    static constexpr int kRecent = 8;
    KelPropertySet m_recentProperties[kRecent];
    KelMLString m_recentNames[kRecent];
    KelMLString m_recentComments[kRecent];
    std::uint64_t m_propertyDigests[kRecent] = {};
    std::uint64_t m_nameDigests[kRecent] = {};
    std::uint64_t m_commentDigests[kRecent] = {};
    int m_nextProperties = 0;
    int m_nextNames = 0;
    int m_nextComments = 0;
    // The recent value whose start the current object shares (-1: none),
    // and how far: its first m_sharedNames texts, its entries before
    // m_nextShared.
    int m_namesShare = -1;
    std::size_t m_sharedNames = 0;
    int m_propertiesShare = -1;
    KelPropertyMap::const_iterator m_nextShared;
    // A property's name and value, kept to reuse their storage.
    std::string m_propertyName;
    std::string m_propertyValue;

    KelEmbeddedReaders m_delegates;
    KelDatabaseHandlerFactory* m_factory = nullptr;

    struct Duplicate {
        KelObject* object;  // owned by the handler until stored
        std::uint32_t id;   // the id that the file gives it
        long line;
        std::vector<KelReference> references;
        bool renumbered = false;  // the file's id is no id: badId
        std::u16string badId;
        KelLIdent stored;  // where it was stored; no id when it was not
    };
    std::vector<Duplicate> m_duplicates;
    // (object kind, id text) -> the id a renumbered object was given.
    std::map<std::pair<std::int32_t, std::u16string>, std::uint32_t> m_renumberedIds;
    struct RenumberedReference {
        KelReference reference;
        std::u16string id;
        std::u16string relationId;  // of "oid"
        bool byId;
        bool byRelation;
        long line;
        KelLIdent source;
        std::size_t duplicate;  // of m_duplicates, or npos for source
        bool link;              // the relation's own link
        KelObject* relation;    // that relation, when not a duplicate
    };
    std::vector<RenumberedReference> m_renumberedReferences;
    // The current object is the last of m_duplicates.
    bool m_inDuplicate = false;
    // The relation ids read so far: below kDenseRelationIds one bit each
    // (ids are nearly always dense from 1), any higher one in the set.
    static constexpr std::uint32_t kDenseRelationIds = 1u << 24;
    bool relationSeen(std::uint32_t id);
    std::vector<std::uint64_t> m_relationBits;
    std::unordered_set<std::uint32_t> m_relationIds;
    // The highest relation id of the file: of its relations and its links.
    std::uint32_t m_highestRelationId = 0;
    struct LinkRelation {
        KelLIdent source;
        KelLIdent target;  // the key of the reverse entry
        std::uint32_t id;  // the id the store gave
        // The places of the reference and of its reverse entry in their lists.
        std::uint32_t sourceAt;
        std::uint32_t targetAt;
        // Out of the store, owned here, once the file's relation of the id came.
        KelObject* displaced;
    };
    std::vector<LinkRelation> m_linkRelations;
    std::unordered_map<std::uint32_t, std::size_t> m_linkRelationOf;
};
