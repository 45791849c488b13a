// Pattern compile and match; wildcards made only of "*", "?" and plain
// characters are checked against a straightforward matcher.
#include "noxcore/noxregex.h"
#include "support/fuzzsupport.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool globMatch(const std::string& p, const std::string& t) {
    // match[i][j]: p[i..] matches t[j..]
    std::vector<std::vector<char>> m(p.size() + 1, std::vector<char>(t.size() + 1, 0));
    // Only the empty pattern rest against the empty text rest matches at the start, so a match
    // must cover the whole text.
    m[p.size()][t.size()] = 1;
    // Rows and columns are filled from the end, as each cell reads row i + 1 or column j + 1. For
    // "a*" and "ab", m[1][2] and then m[1][1] become 1 through the star, and 'a' carries that to
    // m[0][0].
    for (size_t i = p.size(); i-- > 0;) {
        for (size_t j = t.size() + 1; j-- > 0;) {
            if (p[i] == '*')
                m[i][j] = m[i + 1][j] || (j < t.size() && m[i][j + 1]);
            else if (j < t.size() && (p[i] == '?' || p[i] == t[j]))
                m[i][j] = m[i + 1][j + 1];
        }
    }
    return m[0][0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuiet();
    // The cap bounds globMatch's table, whose cells grow with the product of both lengths.
    if (size < 1 || size > 4096) return 0;
    const bool wildcard = data[0] & 1;
    const std::string all(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t cut = all.find('\n');
    const std::string pattern = all.substr(0, cut);
    const std::string text = cut == std::string::npos ? std::string() : all.substr(cut + 1);

    const NoxPattern compiled(pattern, wildcard);
    // Patterns with '^', '$' or a backslash are left out of the comparison, since globMatch takes
    // those as plain characters.
    const bool got = compiled.match(text);
    if (wildcard && pattern.find_first_of("^$\\") == std::string::npos &&
        got != globMatch(pattern, text))
        std::abort();

    nox::regex_t re;
    if (nox::regcomp(&re, pattern.c_str()) == 0) (void)nox::regexec(&re, text);
    nox::regfree(&re);
    return 0;
}
