/*
 * Replaces a file through a temporary one, so that readers find either the old content or all of
 * the new.
 */
#include "noxcore/framework/fwfile.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace noxfw {

bool writeAtomically(const std::string& target, const std::string& content) {
    // mkstemp fills in the X's. Staying in the target's directory lets rename work without
    // crossing file systems.
    std::string tmpl = target + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    ::fchmod(fd, 0644);
    std::size_t done = 0;
    bool ok = true;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        // A write may be partial: after 4 of 10 bytes, the next one offers 6.
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(name.data(), target.c_str()) != 0) ok = false;
    if (!ok) std::remove(name.data());
    return ok;
}

}  // namespace noxfw
