#include "kel/io/tempfile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

KelTempFile::KelTempFile(const std::string& target) : m_path(target) {
    // A file reached through a symbolic link is replaced where it lies; the
    // link stays.
    if (char* real = ::realpath(target.c_str(), nullptr)) {
        m_path = real;
        std::free(real);
    }
    // The temporary name is short: a long file name plus a suffix could
    // exceed the longest name the folder allows.
    const std::size_t slash = m_path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : m_path.substr(0, slash);
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        m_tmp =
            folder + "/.kel" + std::to_string(::getpid()) + "_" + std::to_string(serial++) + ".tmp";
        m_fd = ::open(m_tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST) break;
    }
    if (m_fd < 0) {
        m_openError = errno ? errno : EEXIST;
        m_tmp.clear();
        return;
    }
    // A replaced file keeps its mode.
    struct stat st;
    if (::stat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(m_fd, st.st_mode & 07777);
}

KelTempFile::~KelTempFile() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_committed && !m_tmp.empty()) ::unlink(m_tmp.c_str());
}

int KelTempFile::write(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int KelTempFile::commit(bool sync) {
    if (m_fd < 0) return m_openError ? m_openError : EBADF;
    if (sync && ::fsync(m_fd) != 0) return errno;
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) return errno;
    if (std::rename(m_tmp.c_str(), m_path.c_str()) != 0) return errno;
    m_committed = true;
    return 0;
}
