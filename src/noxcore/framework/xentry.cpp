/*
 * Implements a file entry that keeps ids of its name and directory in a shared text repository and
 * builds names, paths and extensions from them on request. Attributes are reached by name or
 * number through two parallel tables, and types come from the type manager. The update methods
 * compare file times to tell whether the file has changed, and record whether it could be reached
 * in the status that the texts and dumps show.
 */
#include "noxcore/framework/xentry.h"

#include "noxcore/framework/fwtrace.h"
#include "noxcore/framework/pdir.h"
#include "noxcore/framework/typeman.h"
#include "noxcore/framework/xentryrep.h"
#include "noxcore/framework/nox.h"
#include "noxcore/noxenv.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int ATTRIBUTE_COUNT = 13;

// The position is the attribute id, and kValues must keep the same order: "Type" is 11 here and
// typeValue is 11 there. Position 0 stands for an unknown attribute.
const char* const kAttributeNames[ATTRIBUTE_COUNT + 1] = {
    "",      "Name",  "Ext",   "Location", "Size", "CTime",   "MTime",
    "ATime", "Owner", "Group", "Flags",    "Type", "Content", "Status"};

using ValueFunction = std::string (*)(const NoxXEntry&);

std::string emptyValue(const NoxXEntry&) {
    return std::string();
}
std::string nameValue(const NoxXEntry& e) {
    return e.getName();
}
std::string extValue(const NoxXEntry& e) {
    return e.getExtension();
}
std::string pathValue(const NoxXEntry& e) {
    return e.getFullPath();
}
std::string typeValue(const NoxXEntry& e) {
    return e.getType();
}
std::string statusValue(const NoxXEntry& e) {
    return e.getStatusText();
}

// Content yields the full path, just as Location does.
const ValueFunction kValues[ATTRIBUTE_COUNT + 1] = {
    emptyValue, nameValue,  extValue,   pathValue,  emptyValue, emptyValue, emptyValue,
    emptyValue, emptyValue, emptyValue, emptyValue, typeValue,  pathValue,  statusValue};

// The position of the dot that splits name and extension, npos when none.
size_t extensionDot(const std::string& name) {
    // A leading dot does not start an extension: ".profile" has none. "a.tar.gz" splits at
    // position 5, into "a.tar" and "gz".
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string::npos : dot;
}

}  // namespace

NoxXEntry::NoxXEntry(const std::string& name, const NoxPhysicalDirectory* dir,
                     NoxXEntryRepository* repo)
    : m_repository(repo) {
    // Without a repository there is nowhere to keep the texts, and getName gives an empty string.
    if (!repo) return;
    m_nameId = repo->textIdLocked(name);
    if (dir) m_dirId = repo->textIdLocked(dir->getDirName());
}

std::string NoxXEntry::getName() const {
    return m_repository ? m_repository->getText(m_nameId) : std::string();
}

std::string NoxXEntry::getFullPath() const {
    // Directory id 0 means no directory. Then, or when the directory text is empty, the bare name
    // is returned without a separator in front.
    if (!m_repository || m_dirId == 0) return getName();
    const std::string dir = m_repository->getText(m_dirId);
    if (dir.empty()) return getName();
    return dir + NoxEnviron::getSeparator() + getName();
}

std::string NoxXEntry::getExtension() const {
    const std::string name = getName();
    const size_t dot = extensionDot(name);
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string NoxXEntry::getBaseName() const {
    const std::string name = getName();
    const size_t dot = extensionDot(name);
    return dot == std::string::npos ? name : name.substr(0, dot);
}

NoxPath NoxXEntry::getDirPath() const {
    if (!m_repository || m_dirId == 0) return NoxPath();
    return NoxPath(m_repository->getText(m_dirId));
}

std::string NoxXEntry::getStatusText() const {
    switch (m_status) {
        case STATUS_NORMAL:
            return "Normal";
        case STATUS_LOCKED:
            return "Locked";
        case STATUS_IO_ERROR:
            return "I/O Error";
        default:
            return "Unknown";
    }
}

std::string NoxXEntry::getType() const {
    return Nox::getTypeManager()->getType(*this);
}

void NoxXEntry::getTypes(std::list<std::string>& types) const {
    Nox::getTypeManager()->getTypes(*this, types);
}

std::string NoxXEntry::getAttribute(const std::string& name) const {
    return getAttribute(getAttributeId(name));
}

std::string NoxXEntry::getAttribute(int id) const {
    // An id out of range, such as 14 or -1, becomes 0, whose function gives an empty text. Unknown
    // names end there too, since getAttributeId returns 0 for them.
    if (id < 0 || id > ATTRIBUTE_COUNT) id = 0;
    return kValues[id](*this);
}

int NoxXEntry::getAttributeId(const std::string& name) {
    // The map is built once, on the first call, and the language makes that initialisation
    // thread-safe. It starts at 1, so the empty name is not a key.
    static const std::map<std::string, int> ids = [] {
        std::map<std::string, int> m;
        for (int i = 1; i <= ATTRIBUTE_COUNT; ++i)
            m[kAttributeNames[i]] = i;
        return m;
    }();
    const auto it = ids.find(name);
    return it == ids.end() ? 0 : it->second;
}

std::string NoxXEntry::getAttributeName(int id) {
    return id >= 0 && id <= ATTRIBUTE_COUNT ? kAttributeNames[id] : "";
}

void NoxXEntry::getAttributeNames(std::list<std::string>& names) {
    names.clear();
    for (int i = 1; i <= ATTRIBUTE_COUNT; ++i)
        names.emplace_back(kAttributeNames[i]);
}

bool NoxXEntry::stat(struct stat& info) {
    const std::string path = getFullPath();
    // The leading :: is needed to reach the system call, as the member has the same name. On
    // failure info must not be used; success also clears an earlier I/O error status.
    if (::stat(path.c_str(), &info) != 0) {
        NoxErrorLine() << "Cannot open file: " << path;
        m_status = STATUS_IO_ERROR;
        return false;
    }
    m_status = STATUS_NORMAL;
    return true;
}

bool NoxXEntry::update() {
    QyTraceScope scope("NoxXEntry::update", __FILE__, __LINE__, QyLevel::INTERNAL1);
    struct stat info;
    const bool ok = stat(info);
    // A failed stat has already written its error and set the status. False therefore means either
    // failed or unchanged, and the status tells which.
    return ok && update(info, true);
}

bool NoxXEntry::update(const struct stat& info, bool ok) {
    if (!ok) {
        // The error is written only when the status changes to I/O error, so repeated updates of a
        // missing file do not repeat the line.
        if (m_status != STATUS_IO_ERROR) {
            NoxErrorLine() << "Cannot open file: " << getFullPath();
            m_status = STATUS_IO_ERROR;
        }
        return false;
    }
    m_status = STATUS_NORMAL;
    const NoxFileTime t = NoxFileTime::fromTimespec(info.st_mtim);
    // The modification time alone decides: when it is the same, the size is left as it was and
    // false is returned.
    if (t.getValue() == m_mtime) return false;
    m_mtime = t.getValue();
    m_reserved1 = 0;
    m_reserved2 = 0;
    m_size = static_cast<std::uint32_t>(static_cast<unsigned long long>(info.st_size));
    return true;
}

std::ostream& operator<<(std::ostream& os, const NoxXEntry& e) {
    os << "[name=" << e.getName() << ",status=" << e.getStatusText()
       << ",short_name=" << e.getBaseName() << ",full_name=" << e.getFullPath()
       << ",ext=" << e.getExtension() << ",dir=" << e.getDirPath() << ",size=" << e.getSize()
       << ",mtime=";
    // An entry without a valid time prints nothing after "mtime=".
    if (e.getMTime().isValid()) os << e.getMTime();
    os << ",uname=" << e.getAttribute("Owner") << ",gname=" << e.getAttribute("Group")
       << ",type=" << e.getType() << "]\n";
    os << "[id=" << e.getNameId() << ",pid=" << e.getDirId() << "]";
    return os;
}

void NoxXEntry::dump(std::ostream& os) const {
    os << "------------------ entry ---------------------------\n"
       << *this << "\n"
       << std::string(52, '-') << "\n";
}

// Opens the file for reading instead of only asking for its status, so true also means that this
// process could open it. The descriptor is closed on both the good and the fstat error path.
bool statFile(const std::string& path, struct stat& info) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = false;
    if (fd < 0) {
        NoxErrorLine() << "Cannot open: " << path << " permission denied.";
    } else if (::fstat(fd, &info) != 0) {
        NoxErrorLine() << "fstat error: err=" << std::strerror(errno) << ", n=" << path
                       << ", fd=" << fd;
    } else {
        ok = true;
    }
    if (fd >= 0) ::close(fd);
    if (!ok) {
        // A caller that ignores the result finds zeros and times of -1, which cannot be taken for
        // a file dated at the epoch, time 0.
        std::memset(&info, 0, sizeof info);
        info.st_atim.tv_sec = -1;
        info.st_mtim.tv_sec = -1;
        info.st_ctim.tv_sec = -1;
    }
    return ok;
}
