#include "noxcore/framework/filter.h"

#include "noxcore/framework/fwtrace.h"
#include "qycore/qystring.h"

#include "qycore/messenger.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

NoxFilter::NoxFilter(const NoxFilter& other)
    : m_criterion(other.m_criterion ? other.m_criterion->clone() : nullptr) {}

NoxFilter& NoxFilter::operator=(const NoxFilter& other) {
    if (this == &other) return *this;
    clear();
    m_criterion = other.m_criterion ? other.m_criterion->clone() : nullptr;
    return *this;
}

void NoxFilter::clear() {
    releaseCriterion(m_criterion);
    m_criterion = nullptr;
}

void NoxFilter::reset(const std::string& text) {
    QyTraceScope scope("NoxFilter::reset", __FILE__, __LINE__, QyLevel::INTERNAL1);
    noxfw::traceArgs({{"criterion", text}});
    clear();
    if (text.find("<undef>") != std::string::npos) {
        std::lock_guard<std::recursive_mutex> io(QYIO::mutex());
        tracePosition(*QYIO::out()) << "Undefined filter." << endl;
        m_criterion = NoxFilterFalse::instance();
        return;
    }
    m_criterion = NoxFilterparse(text);
}

std::string NoxFilter::toString() const {
    return m_criterion ? m_criterion->toString() : "<undef>";
}

bool NoxFilter::match(const NoxXEntry& entry) const {
    return m_criterion && m_criterion->match(entry);
}

namespace {

constexpr int kMaxDepth = 256;

// Levels of the tree being parsed on this thread: nested groups and the
// negations in front of them, so that the tree's own walks stay shallow.
thread_local int t_depth = 0;
// Set when a part of the text being parsed was nested too deeply.
thread_local bool t_tooDeep = false;

struct Deeper {
    explicit Deeper(int levels) : m_levels(levels) { t_depth += levels; }
    ~Deeper() { t_depth -= m_levels; }
    Deeper(const Deeper&) = delete;
    Deeper& operator=(const Deeper&) = delete;

private:
    int m_levels;
};

size_t firstBlank(const std::string& t) {
    return t.find_first_of(" \t");
}

size_t lastBlank(const std::string& t) {
    return t.find_last_of(" \t");
}

// The position just behind the quoted value that starts at i: a value opened
// by \" runs to the next \", so that it may hold plain quotes (as in the text
// forms); one opened by " runs to the next ". An open value runs to the end.
size_t afterQuoted(const std::string& s, size_t i) {
    if (s[i] == '\\') {
        const size_t end = s.find("\\\"", i + 2);
        return end == std::string::npos ? s.size() : end + 2;
    }
    const size_t end = s.find('"', i + 1);
    return end == std::string::npos ? s.size() : end + 1;
}

bool opensQuote(const std::string& s, size_t i) {
    return s[i] == '"' || (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '"');
}

// The position of the first occurrence of what at or after from that is not
// inside a quoted value ("..." or \"...\"), so that values may hold
// parentheses, brackets, operators and the logical words.
size_t findOutsideQuotes(const std::string& s, const std::string& what, size_t from = 0) {
    for (size_t i = 0; i < s.size();) {
        if (opensQuote(s, i)) {
            i = afterQuoted(s, i);
            continue;
        }
        if (i >= from && s.compare(i, what.size(), what) == 0) return i;
        ++i;
    }
    return std::string::npos;
}

void errorLine(const std::string& text, const char* file = __builtin_FILE(),
               long line = __builtin_LINE()) {
    std::lock_guard<std::recursive_mutex> io(QYIO::mutex());
    tracePosition(*QYIO::err(), file, line) << text << endl;
}

// A text as a trace line shows it: the start of a long one, so that a long
// filter is not written out again for each of its groups.
std::string shown(const std::string& text) {
    return text.size() > 120 ? text.substr(0, 120) + "..." : text;
}

void traceLine(const std::string& text, const char* file = __builtin_FILE(),
               long line = __builtin_LINE()) {
    if (!noxfw::tracing()) return;
    std::lock_guard<std::recursive_mutex> io(QYIO::mutex());
    tracePosition(*QYIO::out(), file, line) << text << endl;
}

NoxCriterion* tooDeep() {
    t_tooDeep = true;
    errorLine("The expression is nested too deeply.");
    return NoxFilterFalse::instance();
}

NoxCriterion* cannotParse() {
    errorLine("Cannot parse the expression: Returns None");
    return NoxFilterFalse::instance();
}

// An operand that is missing altogether, as after a trailing operator.
NoxCriterion* parseOperand(const std::string& text) {
    if (trim(text).empty()) return cannotParse();
    return NoxFilterparse(text);
}

NoxCriterion* negate(NoxCriterion* c) {
    if (c == NoxFilterTrue::instance()) return NoxFilterFalse::instance();
    if (c == NoxFilterFalse::instance()) return NoxFilterTrue::instance();
    return new NoxFilterNot(c);
}

template <class Criterion>
NoxCriterion* make(const NoxNameValue& pair, bool caseSensitive) {
    return new Criterion(pair, caseSensitive);
}

struct AtomOperator {
    const char* text;
    NoxCriterion* (*make)(const NoxNameValue&, bool);
};

const AtomOperator kOperators[] = {
    {"!=", make<NoxCriterionNotEqual>},  {">=", make<NoxCriterionGreaterEqual>},
    {"<=", make<NoxCriterionLessEqual>}, {">", make<NoxCriterionGreater>},
    {"<", make<NoxCriterionLess>},       {"=", make<NoxCriterionEqual>},
    {"like", make<NoxCriterionLike>},    {"contains", make<NoxCriterionContains>}};

NoxCriterion* parseAtom(const std::string& s, const AtomOperator& op) {
    const size_t b = findOutsideQuotes(s, "[");
    const bool caseSensitive = b == std::string::npos;
    const std::string opText = op.text;
    const size_t o = findOutsideQuotes(s, opText);
    if (o == std::string::npos || o == 0) return nullptr;
    if (!caseSensitive && o != b + 1) return nullptr;
    const std::string name = trim(s.substr(0, caseSensitive ? o : b));
    const std::string value = unquote(trim(s.substr(o + opText.size())));
    const NoxNameValue pair(name, value);
    if (pair.isEmpty()) return nullptr;
    return op.make(pair, caseSensitive);
}

// One step of a chain: a criterion already read or the text of one still to
// read (a left operand, read after everything right of it, as the grammar
// reads the right side first), and the operator that joins it to the rest.
struct Link {
    NoxCriterion* criterion;
    size_t begin;
    size_t end;
    std::string op;
    // An operator word with nothing before it.
    bool noOperand;
};

// The text s as the parser walks it from its start: which positions are
// outside quoted values, and which "(" each ")" closes. Every remainder of
// a chain is a suffix of s, so one walk serves the whole chain.
class Layout {
public:
    explicit Layout(const std::string& s) : m_s(s), m_outside(s.size() + 1, 0) {
        std::vector<size_t> open;
        for (size_t i = 0; i < s.size();) {
            m_outside[i] = 1;
            if (opensQuote(s, i)) {
                i = afterQuoted(s, i);
                continue;
            }
            if (s[i] == '(') {
                open.push_back(i);
                m_parens.push_back(i);
            } else if (s[i] == ')' && !open.empty()) {
                m_close[open.back()] = i;
                open.pop_back();
            }
            ++i;
        }
        m_outside[s.size()] = 1;
    }

    // A remainder starting at k is read as the walk from the start reads it.
    bool inStep(size_t k) const { return m_outside[k] != 0; }

    // The first "(" at or after k (k in step), npos when none.
    size_t firstParen(size_t k) {
        while (m_nextParen < m_parens.size() && m_parens[m_nextParen] < k)
            ++m_nextParen;
        return m_nextParen < m_parens.size() ? m_parens[m_nextParen] : std::string::npos;
    }

    // The ")" that closes the "(" at p, npos when none does.
    size_t closing(size_t p) const {
        const auto it = m_close.find(p);
        return it == m_close.end() ? std::string::npos : it->second;
    }

    // The first occurrence of the word w (0 "or", 1 "xor", 2 "and") between
    // blanks at or after k (k in step); each search goes on from the last.
    size_t firstWord(int w, size_t k) {
        static const std::string words[] = {" or ", " xor ", " and "};
        size_t& found = m_found[w];
        size_t& from = m_from[w];
        if (found != kUnknown && (found == std::string::npos || found >= k)) return found;
        const std::string& what = words[w];
        for (size_t i = std::max(k, from); i < m_s.size(); ++i) {
            if (!m_outside[i] || opensQuote(m_s, i)) continue;
            if (m_s.compare(i, what.size(), what) == 0) {
                from = i + 1;
                return found = i;
            }
        }
        from = m_s.size();
        return found = std::string::npos;
    }

private:
    static constexpr size_t kUnknown = static_cast<size_t>(-2);
    const std::string& m_s;
    std::vector<char> m_outside;
    std::vector<size_t> m_parens;
    size_t m_nextParen = 0;
    std::unordered_map<size_t, size_t> m_close;
    size_t m_found[3] = {kUnknown, kUnknown, kUnknown};
    size_t m_from[3] = {0, 0, 0};
};

size_t skipBlanks(const std::string& s, size_t k) {
    while (k < s.size() && (s[k] == ' ' || s[k] == '\t'))
        ++k;
    return k;
}

// A text without a group and without a logical operator.
NoxCriterion* parseSimple(const std::string& s) {
    if (s.empty()) {
        traceLine("Criterion is empty.");
        return NoxFilterTrue::instance();
    }
    if (s == "true") return NoxFilterTrue::instance();
    if (s.compare(0, 4, "not ") == 0) return negate(NoxFilterparse(s.substr(4)));
    for (const AtomOperator& op : kOperators)
        if (NoxCriterion* atom = parseAtom(s, op)) return atom;
    return cannotParse();
}

// The group between p and q with what stands left of it in s[k, p): the
// negations in front of it and a left operand with its operator.
NoxCriterion* parseGroup(const std::string& s, size_t k, size_t p, size_t q, size_t end) {
    std::string left = trim(s.substr(k, p - k));
    const std::string center = trim(s.substr(p + 1, q - p - 1));
    if (noxfw::tracing())
        traceLine("left=\"" + shown(left) + "\" ,center=\"" + shown(center) + "\" ,right=\"" +
                  shown(trim(s.substr(q + 1, std::min<size_t>(end - q - 1, 200)))) + "\"");
    // "not" in front of a group negates the group, as the text form of a
    // negated OR, XOR or AND is written.
    int nots = 0;
    while (!left.empty() && lastWord(left) == "not") {
        if (t_depth + ++nots > kMaxDepth) return tooDeep();
        left = lastBlank(left) == std::string::npos ? std::string() : trim(beforeLastWord(left));
    }
    NoxCriterion* result;
    {
        const Deeper negations(nots);
        result = NoxFilterparse(center);
    }
    while (nots-- > 0)
        result = negate(result);
    if (!left.empty()) {
        const std::string leftOp = lastWord(left);
        NoxCriterion* leftCriterion = lastBlank(left) == std::string::npos
                                          ? cannotParse()
                                          : parseOperand(beforeLastWord(left));
        result = NoxBuildExpression(leftCriterion, leftOp, result);
    }
    return result;
}

size_t trimEnd(const std::string& s, size_t begin, size_t end) {
    while (end > begin && (s[end - 1] == ' ' || s[end - 1] == '\t'))
        --end;
    return end;
}

// Reads s (trimmed) as a chain of operands joined by operators, each
// joined to all that follows it: "a or b or c" is a or (b or c), and so is
// its text form "(a or (b or c))". The chain is walked in a loop, so its
// length costs no depth; only the operands of its links are read by
// recursion, and a group that stands alone in its place counts as a level.
NoxCriterion* parseChain(const std::string& s) {
    Layout layout(s);
    std::vector<Link> chain;
    NoxCriterion* last = nullptr;
    size_t k = 0;
    size_t end = s.size();
    struct Levels {
        int n = 0;
        ~Levels() { t_depth -= n; }
    } levels;
    while (!last) {
        if (k > 0 && !layout.inStep(k)) {
            // A right operator word that opened a quoted value: the rest is
            // read on its own.
            last = NoxFilterparse(s.substr(k, end - k));
            break;
        }
        const std::string_view rest(s.data() + k, end - k);
        if (rest.empty() || rest == "true") {
            last = parseSimple(std::string(rest));
            break;
        }
        size_t p = layout.firstParen(k);
        if (p >= end) p = std::string::npos;
        if (p != std::string::npos) {
            size_t q = layout.closing(p);
            if (q >= end) q = std::string::npos;
            if (q != std::string::npos) {
                const size_t r = skipBlanks(s, q + 1);
                const size_t leftEnd = trimEnd(s, k, p);
                const std::string left = s.substr(k, leftEnd - k);
                if (r == end && (left.empty() || lastWord(left) != "not")) {
                    // The group ends the text: its content is read in its place.
                    if (noxfw::tracing())
                        traceLine("left=\"" + shown(left) + "\" ,center=\"" +
                                  shown(trim(s.substr(p + 1, std::min<size_t>(q - p - 1, 200)))) +
                                  "\" ,right=\"\"");
                    if (left.empty()) {
                        ++levels.n;
                        if (++t_depth > kMaxDepth) {
                            last = tooDeep();
                            break;
                        }
                    } else {
                        const size_t blank = lastBlank(left);
                        Link link{nullptr, k, k, lastWord(left), blank == std::string::npos};
                        if (blank != std::string::npos) link.end = k + blank;
                        // Only a chain of one operator is flat: a group of
                        // another one is nesting and counts as a level.
                        if (!chain.empty() && chain.back().op != link.op) {
                            ++levels.n;
                            if (++t_depth > kMaxDepth) {
                                last = tooDeep();
                                break;
                            }
                        }
                        chain.push_back(std::move(link));
                    }
                    k = skipBlanks(s, p + 1);
                    end = trimEnd(s, k, q);
                    continue;
                }
                NoxCriterion* group = parseGroup(s, k, p, q, end);
                if (r == end) {
                    last = group;
                    break;
                }
                size_t blank = s.find_first_of(" \t", r);
                if (blank >= end) blank = std::string::npos;
                const std::string op =
                    s.substr(r, blank == std::string::npos ? end - r : blank - r);
                if (noxfw::tracing()) traceLine("op right=\"" + op + "\"");
                chain.push_back({group, 0, 0, op, false});
                k = blank == std::string::npos ? end : skipBlanks(s, blank);
                if (k == end) last = cannotParse();
                continue;
            }
            errorLine("Missing a closing parenthesis.");
        }
        bool split = false;
        for (int w = 0; w < 3 && !split; ++w) {
            static const char* const words[] = {"or", "xor", "and"};
            const std::string word = words[w];
            const size_t i = layout.firstWord(w, k);
            if (i == std::string::npos || i + word.size() + 2 > end) continue;
            chain.push_back({nullptr, k, i, word, false});
            k = skipBlanks(s, i + 2 + word.size());
            split = true;
        }
        if (!split) last = parseSimple(std::string(rest));
    }
    NoxCriterion* result = last;
    while (!chain.empty()) {
        Link& link = chain.back();
        NoxCriterion* left = link.criterion;
        if (!left && link.noOperand) left = cannotParse();
        if (!left) left = parseOperand(s.substr(link.begin, link.end - link.begin));
        result = NoxBuildExpression(left, link.op, result);
        chain.pop_back();
    }
    return result;
}

}  // namespace

std::string firstWord(const std::string& t) {
    const size_t i = firstBlank(t);
    return i == std::string::npos ? t : t.substr(0, i);
}

std::string afterFirstWord(const std::string& t) {
    const size_t i = firstBlank(t);
    return i == std::string::npos ? std::string() : t.substr(i);
}

std::string lastWord(const std::string& t) {
    const size_t i = lastBlank(t);
    return i == std::string::npos ? t : t.substr(i + 1);
}

std::string beforeLastWord(const std::string& t) {
    const size_t i = lastBlank(t);
    return i == std::string::npos ? t : t.substr(0, i);
}

NoxCriterion* NoxFilterparse(const std::string& text) {
    QyTraceScope scope("NoxFilterparse", __FILE__, __LINE__, QyLevel::INTERNAL2);
    if (noxfw::tracing()) noxfw::traceArgs({{"criterion_ws", shown(text)}});
    // Each level of nesting is a level of recursion here and in the tree's
    // own walks; a text nested deeper than any real filter is refused, and
    // the user told, once for the whole text.
    const bool outermost = t_depth == 0;
    if (outermost) t_tooDeep = false;
    const Deeper level(1);
    if (t_depth > kMaxDepth) return tooDeep();
    NoxCriterion* result = parseChain(trim(text));
    if (outermost && t_tooDeep) {
        releaseCriterion(result);
        KelMessenger::instance()->error("The filter is nested more than " +
                                        std::to_string(kMaxDepth) +
                                        " levels deep and cannot be used; it selects nothing: " +
                                        (text.size() > 80 ? text.substr(0, 80) + "..." : text));
        return NoxFilterFalse::instance();
    }
    return result;
}

NoxCriterion* NoxBuildExpression(NoxCriterion* left, const std::string& op, NoxCriterion* right) {
    QyTraceScope scope("NoxBuildExpression", __FILE__, __LINE__, QyLevel::INTERNAL2);
    noxfw::traceArgs({{"op", op}});
    NoxCriterion* const T = NoxFilterTrue::instance();
    NoxCriterion* const F = NoxFilterFalse::instance();
    if (op == "or") {
        if (left == T || right == T) {
            releaseCriterion(left);
            releaseCriterion(right);
            return T;
        }
        if (left == F) return right;
        if (right == F) return left;
        return new NoxFilterOr(left, right);
    }
    if (op == "xor") return new NoxFilterXor(left, right);
    if (op == "and") {
        if (left == F || right == F) {
            releaseCriterion(left);
            releaseCriterion(right);
            return F;
        }
        if (right == T) return left;
        if (left == T) return right;
        return new NoxFilterAnd(left, right);
    }
    errorLine("NoxBuildExpression: Unknown operator: " + op);
    releaseCriterion(left);
    releaseCriterion(right);
    return F;
}
