#include "kel/model/kref.h"

#include "kel/model/dbgroup.h"
#include "kel/model/kapp.h"
#include "qycore/messenger.h"
#include "qycore/qyio.h"

namespace {

KelDatabaseGroup& group() {
    return KelApplication::instance()->getDatabases();
}

const char* kindName(std::int32_t kind) {
    static const char* names[] = {"NONE", "GIS", "LOC", "MOBJ", "EVENT", "PERSON", "WORK"};
    return kind >= 0 && kind <= 6 ? names[kind] : "";
}

}  // namespace

std::int32_t refKindOfObjectKind(std::int32_t kind) {
    switch (kind) {
        case KelObjectKind::EVENT:
            return KelReference::EVENT;
        case KelObjectKind::PERSON:
            return KelReference::PERSON;
        case KelObjectKind::LOCATION:
            return KelReference::LOC;
        case KelObjectKind::GIS:
            return KelReference::GIS;
        case KelObjectKind::PICTURE:
            return KelReference::MOBJ;
        case KelObjectKind::WORK:
            return KelReference::WORK;
        default:
            return KelReference::NONE;
    }
}

KelReference::KelReference(const KelUIdent& uid, std::int32_t ckind)
    : ckind(ckind), id(uid.getId()) {
    if (uid.getDbid() != 0) dbname = group().getDatabase(uid.getDbid()).getName();
    kind = refKindOfObjectKind(uid.getBaseKind());
    if (kind == NONE) {
        KelMessenger::instance()->error(
            "KelReference::KelReference(const KelUIdent& uid): not supported kind.");
        throw 0;
    }
}

void KelReference::replaceDatabaseName(const std::string& oldName, const std::string& newName) {
    if (dbname == oldName) dbname = newName;
}

bool KelReference::isDatabaseOpen() const {
    return group().hasDatabaseNamed(dbname);
}

std::uint32_t KelReference::getDbid() const {
    if (dbname.empty()) return 0;
    return group().findDatabaseId(dbname);
}

std::int32_t KelReference::objectKind(bool base) const {
    static const std::int32_t bases[] = {KelObjectKind::NONE,     KelObjectKind::GIS,
                                         KelObjectKind::LOCATION, KelObjectKind::PICTURE,
                                         KelObjectKind::EVENT,    KelObjectKind::PERSON,
                                         KelObjectKind::WORK};
    static const std::int32_t refs[] = {
        KelObjectKind::NONE,  KelObjectKind::GISREF, KelObjectKind::LOCREF, KelObjectKind::PICREF,
        KelObjectKind::EVREF, KelObjectKind::PRSREF, KelObjectKind::WRKREF};
    if (kind < 0 || kind > 6) return KelObjectKind::NONE;
    return base ? bases[kind] : refs[kind];
}

KelUIdent& KelReference::toUIdent(KelUIdent& out, bool base) const {
    out = KelUIdent(getDbid(), KelLIdent(id, objectKind(base)));
    return out;
}

KelObject* KelReference::resolve() const {
    // Run at every paint and filter test: the application is looked up once.
    if (dbname.empty()) return nullptr;
    KelDatabaseGroup& databases = group();
    std::uint32_t dbid = databases.findDatabaseId(dbname);
    if (dbid == 0) return nullptr;
    return databases.getObject(KelUIdent(dbid, KelLIdent(id, objectKind(true))));
}

KelObject* KelReference::getRelation() const {
    std::uint32_t dbid = getDbid();
    if (dbid == 0) return nullptr;
    return group().getObject(KelUIdent(dbid, KelLIdent(relid, KelObjectKind::RELATION)));
}

QyOstream& operator<<(QyOstream& out, const KelReference& ref) {
    if (!out.isEnabled()) return out;
    const char* ckind = ref.getCKind() == KelReference::AGG    ? "AGG"
                        : ref.getCKind() == KelReference::LINK ? "LINK"
                                                               : "";
    out << "[dbname=\"" << ref.getDbName() << "\",id=" << ref.getId() << ",relid=" << ref.getRelId()
        << ",kind=" << kindName(ref.getKind()) << ",ckind=" << ckind << "]";
    return out;
}
