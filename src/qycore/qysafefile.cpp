#include "qycore/qysafefile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The last file of a chain of symbolic links starting at path; it need not
// exist yet (a link to a file still to be made). ELOOP for a chain too long.
int followLinks(std::string& path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
        std::string link(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 256, '\0');
        for (;;) {
            const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
            if (n < 0) return errno;
            if (static_cast<std::size_t>(n) < link.size()) {
                link.resize(static_cast<std::size_t>(n));
                break;
            }
            link.resize(link.size() * 2);
        }
        if (link.empty()) return ENOENT;
        path = link[0] == '/' ? link : folderOf(path) + "/" + link;
    }
    return ELOOP;
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Eight hex digits of the target's file name (FNV-1a): the temporary files
// of one target are told from those of its neighbours.
std::string tagOf(const std::string& path) {
    std::uint32_t h = 2166136261u;
    for (const char c : nameOf(path)) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    static const char digits[] = "0123456789abcdef";
    std::string tag(8, '0');
    for (int i = 7; i >= 0; --i, h >>= 4)
        tag[static_cast<std::size_t>(i)] = digits[h & 15];
    return tag;
}

// The process id of a temporary name ".kel<tag>_<pid>_<n>.tmp" of the tag;
// 0 when the name is not one.
long tempOwner(const std::string& name, const std::string& tag) {
    const std::string head = ".kel" + tag + "_";
    if (name.compare(0, head.size(), head) != 0 || !name.ends_with(".tmp")) return 0;
    std::size_t i = head.size();
    long pid = 0;
    const std::size_t pidStart = i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && pid < 100000000)
        pid = pid * 10 + (name[i++] - '0');
    if (i == pidStart || i >= name.size() || name[i] != '_') return 0;
    const std::size_t serialStart = ++i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9')
        ++i;
    if (i == serialStart || name.size() - i != 4) return 0;
    return pid;
}

bool processAlive(long pid) {
    return pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// A file the user may not write is not replaced, even where the rename
// would go through (root, or a folder open to writing): the owner made it
// read-only on purpose.
int writable(const std::string& path, std::string& reason) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return 0;
    // Only a regular file is replaced: a pipe, a device or a folder in its
    // place stays what it is.
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (S_ISFIFO(st.st_mode)) {
        reason = "it is a named pipe";
        return EINVAL;
    }
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        reason = "it is a device";
        return EINVAL;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = "it is not a regular file";
        return EINVAL;
    }
    if ((st.st_mode & 0222) == 0) return EACCES;
    if (::geteuid() != 0 && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return errno == EROFS ? EROFS : EACCES;
    return 0;
}

}  // namespace

int QySafeFile::removeLeftovers(const std::string& target) {
    std::string path = target;
    if (followLinks(path)) return 0;
    const std::string folder = folderOf(path);
    const std::string tag = tagOf(path);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const long pid = tempOwner(name, tag);
        if (pid > 0 && !processAlive(pid)) names.push_back(name);
    }
    ::closedir(dir);
    int removed = 0;
    for (const std::string& name : names)
        removed += removeUnlocked(folder + "/" + name);
    return removed;
}

bool QySafeFile::removeUnlocked(const std::string& file) {
    // A writer holds a lock on its temporary file while it writes; one that
    // can be locked belongs to no running writer, on this machine or any
    // other that shares the folder.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    const bool removed = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                         ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(file.c_str()) == 0;
    ::close(fd);
    return removed;
}

QySafeFile::QySafeFile(const std::string& target) : m_path(target) {
    if (const int code = followLinks(m_path)) {
        fail(code);
        return;
    }
    if (const int code = writable(m_path, m_reason)) {
        fail(code);
        return;
    }
    // What killed saves of this file left goes before the new content is
    // written: the space is free for it, and no writer has to remember.
    removeLeftovers(m_path);
    // The temporary name is short whatever the target's: a name of the
    // longest length the folder allows must still be saved. It names the
    // target by a tag and the saving process, so a later save of the same
    // file finds what a killed one left.
    const std::string folder = folderOf(m_path);
    const std::string stem =
        folder + "/.kel" + tagOf(m_path) + "_" + std::to_string(::getpid()) + "_";
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        m_tmp = stem + std::to_string(serial++) + ".tmp";
        m_fd = ::open(m_tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST) break;
    }
    if (m_fd < 0) {
        m_tmp.clear();
        fail(errno ? errno : EEXIST);
        return;
    }
    ::flock(m_fd, LOCK_EX | LOCK_NB);
    struct stat st;
    if (::stat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // The replaced file keeps its owner where the system lets us (root
        // saving another user's file); otherwise the new one is ours.
        struct stat mine;
        if (::fstat(m_fd, &mine) == 0 && (mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) &&
            ::fchown(m_fd, st.st_uid, st.st_gid) != 0 && mine.st_gid != st.st_gid)
            (void)!::fchown(m_fd, static_cast<uid_t>(-1), st.st_gid);
        ::fchmod(m_fd, st.st_mode & 07777);
    }
}

QySafeFile::~QySafeFile() {
    discard();
}

bool QySafeFile::fail(int code) {
    if (!m_errno) m_errno = code ? code : EIO;
    return false;
}

std::string QySafeFile::error() const {
    if (!m_reason.empty()) return m_reason;
    return m_errno ? std::string(std::strerror(m_errno)) : std::string();
}

bool QySafeFile::write(const char* data, std::size_t size) {
    if (m_errno) return false;
    if (m_fd < 0) return fail(EBADF);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(n < 0 ? errno : EIO);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool QySafeFile::commit(bool sync) {
    if (m_fd < 0 && !m_errno) fail(EBADF);
    if (!m_errno && sync && ::fsync(m_fd) != 0) fail(errno);
    if (m_fd >= 0) {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) fail(errno);
    }
    if (!m_errno && std::rename(m_tmp.c_str(), m_path.c_str()) != 0) fail(errno);
    if (m_errno) {
        discard();
        return false;
    }
    m_tmp.clear();
    if (sync) {
        // The rename itself lasts once the folder is on disk; the new content
        // is in place either way, so a folder that cannot be synced is no
        // failure of the save.
        const int dir = ::open(folderOf(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return true;
}

void QySafeFile::discard() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (!m_tmp.empty()) ::unlink(m_tmp.c_str());
    m_tmp.clear();
}

bool QySafeFile::save(const std::string& target, std::string_view content, std::string& error,
                      bool sync) {
    QySafeFile file(target);
    if (file.write(content) && file.commit(sync)) return true;
    error = file.error();
    return false;
}
