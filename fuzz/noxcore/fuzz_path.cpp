// NoxPath and NoxUrl parsing and the operations on what was parsed.
#include "noxcore/noxpath.h"
#include "support/fuzzsupport.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuiet();
    if (size < 1) return 0;
    const char seps[] = {0, '/', '\\', ':'};
    // The first byte picks the separator by its remainder, so 5 gives index 1, '/'. Index 0 gives
    // the zero character.
    const char sep = seps[data[0] % 4];
    const std::string all(reinterpret_cast<const char*>(data + 1), size - 1);
    // The first newline splits the input into two texts. Without one, cut is npos, so text takes
    // everything and other stays empty.
    const size_t cut = all.find('\n');
    const std::string text = all.substr(0, cut);
    const std::string other = cut == std::string::npos ? std::string() : all.substr(cut + 1);

    NoxPath p(text, sep);
    // A zero separator can't be written between components, so '/' stands in for it, both in
    // writing and in the reading back below.
    const char writeSep = sep ? sep : '/';
    const std::string written = p.toString(writeSep);
    // What is written parses back to the same components.
    if (!p.isNull()) {
        const NoxPath again(written, writeSep);
        // Equal sizes are required first, so the loop's index is in range for both paths.
        if (again.size() != p.size()) std::abort();
        for (unsigned i = 0; i < p.size(); ++i)
            if (again.getComponent(i) != p.getComponent(i)) std::abort();
    }
    (void)p.getExtension();
    (void)p.getParent();
    (void)p.getSubPath(static_cast<int>(size % 5) - 1, static_cast<int>(size % 7) - 2);
    NoxPath q(other, sep);
    NoxPath rest;
    (void)p.isPrefixOf(q, rest);
    // resolve and normalize work on a copy, because p is still needed unchanged by the steps up to
    // replaceExtension.
    NoxPath r = p;
    r.resolve(q);
    r.normalize();
    NoxPath s = p;
    s.rebase(q, NoxPath(text + "/" + other));
    (void)(p + q);
    (void)(p < q);
    p.replaceExtension(other);
    std::istringstream in(all);
    NoxPath read;
    in >> read;

    (void)fromFileUrl(toFileUrl(text, sep), sep);
    (void)toNativePath(text);
    (void)removeQuery(text);

    NoxUrl u(text);
    (void)u.toString();
    (void)u.getParentUrl().toString(true);
    NoxUrl v(text);
    v.resolve(other);
    NoxUrl w(text);
    (void)w.rebase(NoxUrl(other), NoxUrl(text));
    return 0;
}
