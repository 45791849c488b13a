/*
 * Owns the objects of one class table by id: add files an object under its id and frees the one it
 * displaces, remove and deleteAll free what they take out, and destruction goes through deleteAll.
 */
#include "kel/model/objclass.h"

#include "qycore/qyio.h"
#include "qycore/qyxml.h"

KelObjectClass::~KelObjectClass() {
    deleteAll();
}

std::uint32_t KelObjectClass::add(KelObject* object) {
    if (!object) return 0;
    if (!object->getOid().isSet()) {
        std::uint32_t id = kelNextFreeId(objects);
        const KelUIdent& oid = object->getOid();
        object->setOid(KelUIdent(oid.getDbid(), KelLIdent(id, oid.getKind())));
    }
    std::uint32_t id = object->getOid().getId();
    KelObject*& slot = objects[id];
    // The pointer test lets an object already stored be added again; without it that object would
    // be freed and its slot left dangling.
    if (slot != object) delete slot;
    slot = object;
    return id;
}

KelObject* KelObjectClass::find(const KelLIdent& lid) const {
    // findValue gives the address of the stored pointer, or null for an absent id, hence the
    // double indirection. The kind in lid is not compared.
    KelObject* const* object = objects.findValue(lid.getId());
    return object ? *object : nullptr;
}

bool KelObjectClass::remove(std::uint32_t id) {
    auto it = objects.find(id);
    if (it != objects.end()) {
        delete it->second;
        objects.erase(it);
    }
    return true;
}

void KelObjectClass::deleteAll() {
    for (auto& [id, object] : objects)
        delete object;
    objects.clear();
}

QyOstream& operator<<(QyOstream& out, const KelObjectClass& objectClass) {
    if (!out.isEnabled()) return out;
    const KelClassInfo& info = objectClass.getInfo();
    out << "[code=" << info.getCode() << ",names=" << info.getNames()
        << ",folder=" << info.getFolderKind() << ",image=" << info.getImage()
        << ",selected=" << info.getSelectedImage() << ",sz=" << objectClass.getObjects().size()
        << "]" << endl;
    for (const auto& [id, object] : objectClass.getObjects())
        out << "id=" << id << "," << *object << endl;
    return out;
}
