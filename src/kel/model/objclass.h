// One class table of a database (persons, works or relations): its objects,
// owned, by id, and its description.
#pragma once

#include <cstdint>
#include <string>

#include "kel/model/classinfo.h"
#include "kel/model/idstore.h"
#include "kel/model/kobject.h"

class QyOstream;

// Not copyable: it owns its objects.
class KelObjectClass {
public:
    using ObjectMap = KelIdStore<KelObject*>;

    KelObjectClass() = default;
    KelObjectClass(const std::string& code, std::int32_t folderKind, std::int32_t image,
                   std::int32_t selectedImage)
        : info(code, folderKind, image, selectedImage) {}
    KelObjectClass(const KelObjectClass&) = delete;
    KelObjectClass& operator=(const KelObjectClass&) = delete;
    ~KelObjectClass();

    ObjectMap& getObjects() { return objects; }
    const ObjectMap& getObjects() const { return objects; }
    ObjectMap& getObjectMap() { return objects; }
    const ObjectMap& getObjectMap() const { return objects; }
    KelClassInfo& getInfo() { return info; }
    const KelClassInfo& getInfo() const { return info; }

    // Takes ownership; an object without id gets the largest id + 1 (1 for
    // an empty class), its dbid and kind kept. An object stored before under
    // the same id is deleted. 0 for null.
    std::uint32_t add(KelObject* object);
    KelObject* find(const KelLIdent& lid) const;
    // True, also when the id is absent.
    bool remove(std::uint32_t id);
    void deleteAll();
    void clear() { deleteAll(); }

private:
    ObjectMap objects;
    KelClassInfo info;
};

QyOstream& operator<<(QyOstream& out, const KelObjectClass& objectClass);
