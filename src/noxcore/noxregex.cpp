/*
 * Compiles expression text into a list of elements and matches whole texts against that list.
 * regcomp cuts the text into literals, single-character elements and runs; regexec walks the list
 * over a text and, when an element fails, goes back to the last run and lets it take more.
 * NoxPattern sits on top: it turns a wildcard into an expression, compiles it in its constructor
 * and afterwards only runs regexec on the result.
 */
#include "noxcore/noxregex.h"

#include "noxcore/noxerr.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"

#include <cstring>
#include <ostream>

namespace nox {

namespace {

// The backslash is not in this set: regcomp looks for it itself, both inside literals and right
// behind a run.
bool isSpecial(char c) {
    return c == '^' || c == '$' || c == '.' || c == '*';
}

// The default arguments are evaluated at the call, so the logged place is the failing branch of
// regcomp and not this helper.
void badExpression(const std::string& expression, const char* what,
                   const char* file = __builtin_FILE(), long line = __builtin_LINE()) {
    NoxErrorLine(file, line) << "Bad RE " << quote(expression) << ": " << what;
}

}  // namespace

bool RegexLiteral::match(const std::string& text, size_t& position) const {
    // compare cuts the range at the end of the text, so a literal longer than the rest simply
    // fails. The position may equal text.size() but not exceed it, or compare throws.
    if (text.compare(position, m_text.size(), m_text) != 0) return false;
    position += m_text.size();
    return true;
}

void RegexLiteral::dump(std::ostream& os) const {
    os << "=(" << m_text << ")";
}

bool RegexOneAny::match(const std::string& text, size_t& position) const {
    if (position >= text.size()) return false;
    ++position;
    return true;
}

void RegexOneAny::dump(std::ostream& os) const {
    os << "one any";
}

bool RegexManyAnyUntil::match(const std::string& text, size_t& position) const {
    if (m_stop == 0) {
        position = text.size();
        return true;
    }
    const size_t stop = text.find(m_stop, position);
    position = stop == std::string::npos ? text.size() : stop;
    return true;
}

void RegexManyAnyUntil::dump(std::ostream& os) const {
    os << "many any until '" << m_stop << "'";
}

int regcomp(regex_t* expression, const char* text) {
    if (!text) return 1;
    return regcomp(expression, std::string(text));
}

int regcomp(regex_t* expression, const std::string& expr) {
    if (!expression) return 1;
    expression->elements.clear();
    const size_t n = expr.size();
    size_t i = 0;
    // Only a "^" in first place is skipped; regexec anchors at both ends with or without it.
    if (n > 0 && expr[0] == '^') i = 1;
    while (i < n) {
        const char c = expr[i];
        if (c == '^') {
            badExpression(expr, "Bad ^ location.");
            expression->elements.clear();
            return 2;
        }
        if (c == '$') {
            if (i + 1 != n) badExpression(expr, "Bad $ location.");
            ++i;
            continue;
        }
        if (c == '.') {
            if (i + 1 >= n || expr[i + 1] != '*') {
                expression->elements.push_back(std::make_unique<RegexOneAny>());
                ++i;
                continue;
            }
            i += 2;
            // Runs of ".*" (and stray stars) are one run; a lone "." behind
            // it still stands for one character.
            while (i < n) {
                if (expr[i] == '*')
                    ++i;
                else if (expr[i] == '.' && i + 1 < n && expr[i + 1] == '*')
                    i += 2;
                else
                    break;
            }
            char stop = 0;
            if (i < n) {
                // The stop has to be the character as the literal will hold it, so an escape is
                // looked through: in ".*\.txt" the stop is "." and the literal behind the run is
                // ".txt".
                if (expr[i] == '\\') {
                    if (i + 1 < n) {
                        stop = expr[i + 1];
                    } else {
                        NoxErrorLine() << "Lonely \\ character in: " << expr << " expression.";
                    }
                } else if (!isSpecial(expr[i])) {
                    stop = expr[i];
                }
            }
            expression->elements.push_back(std::make_unique<RegexManyAnyUntil>(stop));
            continue;
        }
        // A literal runs to the next special character; a backslash takes
        // the character behind it, special or not, and stands for itself last.
        std::string literal;
        // Makes the loop take at least one character. A "*" that does not follow a "." arrives
        // here and becomes plain text, so "a*" gives the literals "a" and "*"; without the flag
        // the literal would stay empty and i would never advance.
        bool first = true;
        while (i < n && (first || !isSpecial(expr[i]))) {
            first = false;
            if (expr[i] == '\\' && i + 1 < n) {
                literal += expr[i + 1];
                i += 2;
            } else {
                literal += expr[i];
                ++i;
            }
        }
        expression->elements.push_back(std::make_unique<RegexLiteral>(std::move(literal)));
    }
    return 0;
}

// For example "a.*bc" on "abxbc": "a" leaves pos at 1 and the run sets mark to 1. "bc" fails
// there, so mark goes to 2 and on to the next "b" at 3, where "bc" matches up to 5, the end of the
// text.
int regexec(const regex_t* expression, const std::string& text) {
    if (!expression) return 1;
    const auto& elements = expression->elements;
    const size_t count = elements.size();
    const size_t length = text.size();
    size_t p = 0;    // next element
    size_t pos = 0;  // position in the text
    // The last run seen and where its match ends now; a failure behind it
    // lets the run take one more character. Runs before it need no retry.
    size_t star = count;
    size_t mark = 0;
    for (;;) {
        if (p < count && elements[p]->isManyAny()) {
            if (p + 1 == count) return 0;  // a trailing run takes the rest
            star = p;
            mark = pos;
            ++p;
            continue;
        }
        if (p < count) {
            size_t next = pos;
            if (elements[p]->match(text, next)) {
                pos = next;
                ++p;
                continue;
            }
        } else if (pos == length) {
            // With no elements left only the end of the text is a match; leftover text falls
            // through to the retry below.
            return 0;
        }
        // No run to extend, or the run already reaches the end. This check also keeps mark within
        // the text length, as the literal's compare requires.
        if (star == count || mark >= length) return 1;
        ++mark;
        const char stop = static_cast<const RegexManyAnyUntil&>(*elements[star]).getStop();
        if (stop) {
            const size_t at = text.find(stop, mark);
            if (at == std::string::npos) return 1;
            mark = at;
        }
        pos = mark;
        p = star + 1;
    }
}

int regexec(const regex_t* expression, const char* text) {
    if (!expression || !text) return 1;
    return regexec(expression, std::string(text));
}

int regfree(regex_t* expression) {
    if (!expression) return 1;
    expression->elements.clear();
    return 0;
}

}  // namespace nox

// For example the wildcard "a?.t*" becomes "^a.\.t.*$": the "?" turns into a bare ".", while the
// real dot gets a backslash.
NoxPattern::NoxPattern(const std::string& text, bool wildcard) {
    if (wildcard) {
        // Every character but the two wildcards is itself in a file name,
        // the expression's own specials included.
        m_expression = '^';
        for (const char c : text) {
            if (c == '*') {
                m_expression += ".*";
            } else if (c == '?') {
                m_expression += '.';
            } else {
                if (c == '.' || c == '^' || c == '$' || c == '\\') m_expression += '\\';
                m_expression += c;
            }
        }
        m_expression += '$';
    } else {
        m_expression = text;
    }
    // An empty wildcard does not return here: it has become "^$", which matches only the empty
    // text, whereas an empty expression matches everything.
    if (m_expression.empty()) return;
    auto compiled = std::make_shared<nox::regex_t>();
    if (nox::regcomp(compiled.get(), m_expression) == 0) m_compiled = std::move(compiled);
}

bool NoxPattern::match(const std::string& text) const {
    if (m_expression.empty()) return true;
    return m_compiled && nox::regexec(m_compiled.get(), text) == 0;
}
