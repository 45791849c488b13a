// A temporary file in the folder of the file it is to replace, renamed over
// it once written in full and removed otherwise. Used by the database
// writers and the HTML pages.
#pragma once

#include <cstddef>
#include <string>

class KelTempFile {
public:
    // Opens the temporary file; on failure fd() is negative and
    // openError() holds the error number.
    explicit KelTempFile(const std::string& target);
    KelTempFile(const KelTempFile&) = delete;
    KelTempFile& operator=(const KelTempFile&) = delete;
    ~KelTempFile();

    int fd() const { return m_fd; }
    int openError() const { return m_openError; }

    // 0 when all bytes are written, else the error number.
    int write(const char* data, std::size_t size);

    // Flushes, closes and renames over the target: 0 when the file is in
    // place, else the error number (the target is untouched then). Without
    // sync the data is not forced to disk first: for files that are written
    // again whenever they are needed, such as the generated pages.
    int commit(bool sync = true);

private:
    std::string m_path;
    std::string m_tmp;
    int m_fd = -1;
    int m_openError = 0;
    bool m_committed = false;
};
