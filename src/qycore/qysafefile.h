// A file replaced whole or not at all: the content goes to a temporary file
// beside the target, which is renamed over the target once every byte is
// written. Every writer of the program saves through it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class QySafeFile {
public:
    // Opens the temporary file. A target reached through a symbolic link is
    // replaced where the link ends, so the link stays a link. A replaced
    // file keeps its mode and, where the system allows, its owner; a new
    // one gets the mode the umask allows. A target without write
    // permission is refused (EACCES), and so is one that is not a regular
    // file (a pipe, a device, a folder). What saves of the same target left
    // when their process died is removed first (removeLeftovers). On failure
    // isOpen() is false and error() says why.
    explicit QySafeFile(const std::string& target);
    QySafeFile(const QySafeFile&) = delete;
    QySafeFile& operator=(const QySafeFile&) = delete;
    // Removes the temporary file unless commit succeeded.
    ~QySafeFile();

    bool isOpen() const { return m_fd >= 0; }
    // The temporary file, for writers that hand it to a library; negative
    // when not open.
    int fd() const { return m_fd; }
    // The file that is replaced: the target with its links followed.
    const std::string& path() const { return m_path; }

    // Appends the bytes; false (and nothing more is written) once a write
    // failed. Large outputs are written piece by piece.
    bool write(const char* data, std::size_t size);
    bool write(std::string_view text) { return write(text.data(), text.size()); }

    // Renames the temporary file over the target: true when the new content
    // is in place, else the target is untouched and the temporary file gone.
    // With sync the data (and then the folder) is forced to disk first;
    // without, for files that are written again whenever they are needed.
    bool commit(bool sync = true);

    // Drops what was written; the target stays as it was.
    void discard();

    // The error number of the first failure, 0 when none.
    int errorCode() const { return m_errno; }
    // The system's reason for the first failure, empty when none.
    std::string error() const;

    // Writes the content as the whole new file; on failure error says why.
    static bool save(const std::string& target, std::string_view content, std::string& error,
                     bool sync = true);

    // Removes the temporary files that saves of the target left when their
    // process died; those of running saves and of other files stay.
    // Returns how many were removed.
    static int removeLeftovers(const std::string& target);

    // Removes a regular file that no writer holds locked (not through a
    // link); true when it was removed.
    static bool removeUnlocked(const std::string& file);

private:
    bool fail(int code);

    std::string m_path;
    std::string m_tmp;
    int m_fd = -1;
    int m_errno = 0;
    // Said instead of the system's text where that would mislead.
    std::string m_reason;
};
