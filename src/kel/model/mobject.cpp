/*
 * Stores the URL of a media file and turns it, on demand, into a resolved URL or a file-system
 * path; a second class owns such objects by id. A relative URL is kept as written and resolved at
 * each request against the database named by the object's dbid, which must be open at that moment.
 * When it is not, an error goes to the messenger and the unresolved text serves instead. The store
 * frees objects when they are replaced by add, removed or cleared.
 */
#include "kel/model/mobject.h"

#include "kel/model/dbgroup.h"
#include "kel/model/kapp.h"
#include "noxcore/noxpath.h"
#include "qycore/messenger.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"

namespace {

const char* const kNoDatabase = "MObject::path: Database not defined for multi-media object.";

const MObject& emptyMObject() {
    static const MObject empty;
    return empty;
}

// The open database of a dbid, null when it is not open.
const KelDatabaseInstance* openDatabase(std::uint32_t dbid) {
    KelDatabaseGroup& group = KelApplication::instance()->getDatabases();
    // Zero is ruled out and hasDatabase is asked before getDatabase, so a dbid that is not open
    // gives null without reaching that call.
    return dbid != 0 && group.hasDatabase(dbid) ? &group.getDatabase(dbid) : nullptr;
}

}  // namespace

MObject::MObject(std::uint32_t id, std::uint32_t dbid, const std::string& path)
    : KelObject(id, KelUIdent(dbid, KelLIdent(id, KelObjectKind::PICTURE))), url(toFileUrl(path)) {}

MObject::~MObject() = default;

void MObject::setPath(const std::string& path) {
    url = toFileUrl(path);
}

bool MObject::isRelative() const {
    return isDotRelative(url) && !NoxPath(url, '/').isAbsolute();
}

std::string MObject::getUrl(bool resolve) const {
    if (!resolve || !isRelative()) return url;
    const KelDatabaseInstance* db = openDatabase(getOid().getDbid());
    if (!db) {
        KelMessenger::instance()->error(kNoDatabase);
        return url;
    }
    NoxUrl resolved(url);
    resolved.resolve(db->getFolderUrl());
    return resolved.toString();
}

std::string MObject::path() const {
    if (isRelative()) {
        if (const KelDatabaseInstance* db = openDatabase(getOid().getDbid())) {
            // For a database file /data/x.db the folder is /data, its parent. Without an open
            // database, control falls through to fromFileUrl, and the caller gets a path made from
            // the still relative text.
            NoxPath folder = NoxPath(db->getPath()).getParent();
            NoxPath file(url, '/');
            file.resolve(folder);
            return file.toString('/');
        }
        KelMessenger::instance()->error(kNoDatabase);
    }
    return fromFileUrl(url);
}

bool MObject::isImage() const {
    // Lower case comes first, so photo.JPG gives jpg and counts as an image. The name alone
    // decides; the file is not opened.
    std::string extension = toLower(NoxPath(url, '/').getExtension());
    return extension == "gif" || extension == "jpg" || extension == "jpeg" || extension == "bmp" ||
           extension == "png";
}

bool MObject::isLocal() const {
    return NoxUrl(url).isFile();
}

QyOstream& operator<<(QyOstream& out, const MObject& object) {
    if (!out.isEnabled()) return out;
    // The stored text is printed, because resolving it could send an error to the messenger while
    // the database is closed.
    out << "[id=" << object.getOid().getId() << ",url=" << object.getUrl(false) << "]";
    return out;
}

MObjectDatabase::~MObjectDatabase() {
    for (auto& [id, object] : mobjects)
        delete object;
}

std::uint32_t MObjectDatabase::add(MObject* object) {
    if (!object) return 0;
    if (!object->getOid().isSet()) {
        std::uint32_t id = kelNextFreeId(mobjects);
        // This store has no dbid of its own, so the one the object already carries goes into the
        // new identity.
        object->setOid(
            KelUIdent(object->getOid().getDbid(), KelLIdent(id, KelObjectKind::PICTURE)));
    }
    std::uint32_t id = object->getOid().getId();
    MObject*& slot = mobjects[id];
    if (slot != object) delete slot;
    slot = object;
    setModified();
    return id;
}

void MObjectDatabase::remove(std::uint32_t id) {
    auto it = mobjects.find(id);
    if (it != mobjects.end()) {
        delete it->second;
        mobjects.erase(it);
    }
    setModified();
}

void MObjectDatabase::modify(std::uint32_t id, const MObject& object) {
    auto it = mobjects.find(id);
    if (it == mobjects.end()) return;
    *it->second = object;
    setModified();
}

const MObject* MObjectDatabase::find(std::uint32_t id) const {
    auto it = mobjects.find(id);
    return it != mobjects.end() ? it->second : &emptyMObject();
}

MObject* MObjectDatabase::find(std::uint32_t id) {
    auto it = mobjects.find(id);
    if (it != mobjects.end()) return it->second;
    absent = emptyMObject();
    return &absent;
}

void MObjectDatabase::clear() {
    for (auto& [id, object] : mobjects)
        delete object;
    mobjects.clear();
    setModified();
}

void MObjectDatabase::rebase(const std::string& oldBase, const std::string& newBase) {
    NoxUrl from(oldBase);
    NoxUrl to(newBase);
    for (auto& [id, object] : mobjects) {
        // The stored text is read, not the resolved form, since the result is written back over
        // it. Where rebase returns false, the object and the modified mark stay as they are.
        NoxUrl url(object->getUrl(false));
        if (!url.rebase(from, to)) continue;
        object->setUrl(url.toString());
        setModified();
    }
}

QyOstream& operator<<(QyOstream& out, const MObjectDatabase& store) {
    if (!out.isEnabled()) return out;
    out << "MObject database sz=" << store.getMObjects().size() << endl;
    for (const auto& [id, object] : store.getMObjects())
        out << "id=" << id << "," << *object << endl;
    return out;
}
