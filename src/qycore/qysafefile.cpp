#include "qycore/qysafefile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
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

}  // namespace

QySafeFile::QySafeFile(const std::string& target) : m_path(target) {
    if (const int code = followLinks(m_path)) {
        fail(code);
        return;
    }
    // The temporary name is short whatever the target's: a name of the
    // longest length the folder allows must still be saved.
    const std::string folder = folderOf(m_path);
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        m_tmp =
            folder + "/.kel" + std::to_string(::getpid()) + "_" + std::to_string(serial++) + ".tmp";
        m_fd = ::open(m_tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST) break;
    }
    if (m_fd < 0) {
        m_tmp.clear();
        fail(errno ? errno : EEXIST);
        return;
    }
    struct stat st;
    if (::stat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(m_fd, st.st_mode & 07777);
}

QySafeFile::~QySafeFile() {
    discard();
}

bool QySafeFile::fail(int code) {
    if (!m_errno) m_errno = code ? code : EIO;
    return false;
}

std::string QySafeFile::error() const {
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
