// Media objects (pictures and other files) and the store of one database.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "kel/model/kobject.h"
#include "kel/gis/ksubdb.h"

class QyOstream;

// A media object; its URL may be relative to the folder of its database
// file, written with "/" and starting with ".".
class MObject : public KelObject {
public:
    MObject() = default;
    // The path is stored as a file URL.
    MObject(std::uint32_t id, std::uint32_t dbid, const std::string& path);
    MObject(const MObject&) = default;
    MObject& operator=(const MObject&) = default;
    ~MObject() override;

    std::int32_t getClassId() const override { return KelClassId::MOBJECT; }

    void setUrl(const std::string& text) { url = text; }
    void setPath(const std::string& path);
    // With resolve, a relative URL is resolved against the database's folder.
    std::string getUrl(bool resolve = false) const;
    // The file-system path of the object's file.
    std::string path() const;
    bool isImage() const;
    bool isLocal() const;

private:
    // True when the url is relative to the database's folder.
    bool isRelative() const;

    std::string url;
};

QyOstream& operator<<(QyOstream& out, const MObject& object);

// The media objects of one database, owned, by id. Not copyable.
class MObjectDatabase : public KelSubDatabase {
public:
    using MObjectMap = std::map<std::uint32_t, MObject*>;

    MObjectDatabase() = default;
    MObjectDatabase(const MObjectDatabase&) = delete;
    MObjectDatabase& operator=(const MObjectDatabase&) = delete;
    ~MObjectDatabase() override;

    // Takes ownership; an object without id gets the largest id + 1. An
    // object stored before under the same id is deleted.
    std::uint32_t add(MObject* object);
    void remove(std::uint32_t id);
    void modify(std::uint32_t id, const MObject& object);
    // The stored object or, for an absent id, an empty object: the constant
    // form hands out the shared empty object, which cannot be changed; the
    // other form a scratch object that is emptied again at every lookup.
    const MObject* find(std::uint32_t id) const;
    MObject* find(std::uint32_t id);
    MObjectMap& getMObjects() { return mobjects; }
    const MObjectMap& getMObjects() const { return mobjects; }
    void clear();
    void rebase(const std::string& oldBase, const std::string& newBase);

private:
    MObjectMap mobjects;
    MObject absent;
};

QyOstream& operator<<(QyOstream& out, const MObjectDatabase& store);
