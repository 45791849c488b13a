// The common record of every model object: identity, parent, multilingual
// name and comment, time, link and properties.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <utility>

#include "kel/lang/kmlstr.h"
#include "kel/model/kident.h"
#include "kel/model/kref.h"
#include "kel/model/property.h"
#include "kel/time/eventtime.h"
#include "qycore/qypool.h"

class GISPoint;
class MObject;
class QyOstream;

class KelObject {
public:
    KelObject() = default;
    KelObject(std::uint32_t id, const KelUIdent& oid) : id(id), oid(oid) {}
    KelObject(const KelObject&) = default;
    KelObject& operator=(const KelObject&) = default;
    virtual ~KelObject();

    // Objects come from the pool: a database holds millions of them.
    static void* operator new(std::size_t size) { return QyPool::allocate(size); }
    static void operator delete(void* pointer, std::size_t size) noexcept {
        QyPool::deallocate(pointer, size);
    }

    virtual std::int32_t getClassId() const { return classIdOfKind(oid.getKind()); }
    // A reference object stands for its linked object; relations never do.
    virtual bool isReference() const;
    virtual bool hasPosition() const { return false; }
    virtual bool getPosition(GISPoint& /*point*/) const { return false; }
    // The media objects that the object's MOBJ references name.
    virtual void getPictures(std::list<MObject*>& pictures) const;

    std::uint32_t getNumber() const { return id; }
    KelUIdent& getOid() { return oid; }
    const KelUIdent& getOid() const { return oid; }
    void setOid(const KelUIdent& value) { oid = value; }
    KelLIdent getLid() const { return oid.getLid(); }
    const KelUIdent& getPoid() const { return poid; }
    void setPoid(const KelUIdent& value) { poid = value; }
    bool hasParent() const { return poid.isSet(); }
    bool isTopLevel() const { return !poid.isSet(); }
    KelObject* getParent() const;

    void setName(int language, std::wstring_view text) { name.setText(text, language); }
    void setName(int language, const wchar_t* text) { name.setText(text, language); }
    void setName(int language, KelText&& text) { name.setText(std::move(text), language); }
    void setComment(int language, std::wstring_view text) { comment.setText(text, language); }
    void setComment(int language, const wchar_t* text) { comment.setText(text, language); }
    void setComment(int language, KelText&& text) { comment.setText(std::move(text), language); }
    void setNames(const KelMLString& names) { name = names; }
    KelMLString& getNames() { return name; }
    const KelMLString& getNames() const { return name; }
    KelMLString& getComments() { return comment; }
    const KelMLString& getComments() const { return comment; }
    std::wstring getComment(int language = KEL_UNDEFINED_LANGUAGE, bool exact = false) const;
    // A reference object answers with the name of the object it stands for,
    // along a chain of references; on a loop, its own name.
    std::wstring getName(int language = KEL_UNDEFINED_LANGUAGE, bool exact = false) const;
    // The same without a copy, for readers of many names; it holds while
    // the object at the end of the chain keeps its names.
    std::wstring_view getNameView(int language = KEL_UNDEFINED_LANGUAGE, bool exact = false) const;
    // The name without the "/" that mark a surname.
    std::wstring getDisplayName(int language = KEL_UNDEFINED_LANGUAGE, bool exact = false) const;
    // Appends the name as getDisplayName gives it.
    static void appendDisplayName(std::wstring& out, std::wstring_view name);

    EventTime& getWhen() { return when; }
    const EventTime& getWhen() const { return when; }
    void setWhen(const EventTime& time) { when = time; }
    // The time as drawn: a range that ends at "death" ends at the parent's
    // end when the parent has a dated end not before the start. The stored
    // time keeps its open end.
    EventTime getShownWhen() const;
    bool isAutoSize() const { return autoSizeFlag; }
    bool isAutoSizeWithLinks() const { return autoSizeWithLinksFlag; }
    void setAutoSize(bool autoSize, bool withLinks) {
        autoSizeFlag = autoSize;
        autoSizeWithLinksFlag = withLinks;
    }
    // Recomputes the time from the referenced objects and, with parentToo,
    // up the chain of parents (each parent once, a file can hold a loop).
    // Throws the integer 0, after a message, when the object's database is
    // not open and the autoSize flag is set.
    void autoSize(bool parentToo, bool withLinks);

    KelReference& getLink() { return link; }
    const KelReference& getLink() const { return link; }
    std::uint32_t getLinkId() const { return link.getId(); }
    const std::string& getLinkDbName() const { return link.getDbName(); }
    void setLink(const KelReference& reference) { link = reference; }
    // A LINK reference of the reference kind of the object's own kind.
    void setLink(const std::string& dbname, std::uint32_t objectId);
    void setLinkTo(const std::string& dbname, std::uint32_t objectId) { setLink(dbname, objectId); }
    KelObject* getLinkTarget() const;
    KelObject* getLinkedObject() const { return getLinkTarget(); }

    // These throw the integer 0, after a message, when the object's
    // database is not open.
    std::size_t countReferences() const;
    std::size_t countEventReferences() const;
    bool hasEventReferences() const { return countEventReferences() != 0; }
    KelObject* getLocation() const;
    // Logs the request and has the database sort the object's references;
    // throws the integer 0 when the database is not open.
    void sortReferences(std::int32_t criterion) const;

    KelPropertySet& getProperties() { return props; }
    const KelPropertySet& getProperties() const { return props; }
    KelPropertySet& getPropertySet() { return props; }
    const KelPropertySet& getPropertySet() const { return props; }

    // A new object of the identity's kind, owned by the caller.
    static KelObject* createObject(const KelUIdent& identity);
    static std::int32_t classIdOfKind(std::int32_t kind);

private:
    // The flags fill the gap after the identities: a database holds
    // millions of objects.
    std::uint32_t id = 0;
    KelUIdent oid;
    KelUIdent poid;
    bool autoSizeFlag = false;
    bool autoSizeWithLinksFlag = false;
    // Where the database's sizing of all objects stands with this one; 0
    // outside that sizing. Fills the padding after the flags.
    friend class KelDatabaseInstance;
    std::uint8_t sizingState = 0;
    KelMLString name;
    KelMLString comment;
    EventTime when;
    KelReference link;
    KelPropertySet props;
};

QyOstream& operator<<(QyOstream& out, const KelObject& object);
