#include "noxcore/framework/filter.h"

#include "noxcore/framework/fwtrace.h"
#include "qycore/qystring.h"

#include <functional>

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
        tracePosition(*QYIO::out(), __FILE__, __LINE__) << "Undefined filter." << endl;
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

void errorLine(const char* file, long line, const std::string& text) {
    std::lock_guard<std::recursive_mutex> io(QYIO::mutex());
    tracePosition(*QYIO::err(), file, line) << text << endl;
}

void traceLine(const char* file, long line, const std::string& text) {
    if (!noxfw::tracing()) return;
    std::lock_guard<std::recursive_mutex> io(QYIO::mutex());
    tracePosition(*QYIO::out(), file, line) << text << endl;
}

NoxCriterion* tooDeep() {
    errorLine(__FILE__, __LINE__, "The expression is nested too deeply.");
    return NoxFilterFalse::instance();
}

NoxCriterion* cannotParse() {
    errorLine(__FILE__, __LINE__, "Cannot parse the expression: Returns None");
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
    {"!=", make<NoxCriterionNotEqual>},   {">=", make<NoxCriterionGreaterEqual>},
    {"<=", make<NoxCriterionLessEqual>},  {">", make<NoxCriterionGreater>},
    {"<", make<NoxCriterionLess>},        {"=", make<NoxCriterionEqual>},
    {"like", make<NoxCriterionLike>},     {"contains", make<NoxCriterionContains>}};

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

// The position of the ")" that closes the "(" at p, npos when none does.
size_t closingParenthesis(const std::string& s, size_t p) {
    int depth = 1;
    for (size_t i = p + 1; i < s.size();) {
        if (opensQuote(s, i)) {
            i = afterQuoted(s, i);
            continue;
        }
        if (s[i] == '(') ++depth;
        if (s[i] == ')' && --depth == 0) return i;
        ++i;
    }
    return std::string::npos;
}

NoxCriterion* parseGroup(const std::string& s, size_t p, size_t q) {
    std::string left = trim(s.substr(0, p));
    const std::string center = trim(s.substr(p + 1, q - p - 1));
    const std::string right = trim(s.substr(q + 1));
    traceLine(__FILE__, __LINE__,
              "left=\"" + left + "\" ,center=\"" + center + "\" ,right=\"" + right + "\"");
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
    std::string leftOp, rightOp;
    NoxCriterion* leftCriterion = nullptr;
    NoxCriterion* rightCriterion = nullptr;
    if (!left.empty()) {
        leftOp = lastWord(left);
        leftCriterion = lastBlank(left) == std::string::npos ? cannotParse()
                                                             : parseOperand(beforeLastWord(left));
    }
    if (!right.empty()) {
        rightOp = firstWord(right);
        rightCriterion = parseOperand(afterFirstWord(right));
    }
    traceLine(__FILE__, __LINE__, "op left=\"" + leftOp + "\" ,op right=\"" + rightOp + "\"");
    if (leftCriterion) result = NoxBuildExpression(leftCriterion, leftOp, result);
    if (rightCriterion) result = NoxBuildExpression(result, rightOp, rightCriterion);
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
    noxfw::traceArgs({{"criterion_ws", text}});
    // Each level of nesting is a level of recursion here and in the tree's
    // own walks; a text nested deeper than any real filter is refused.
    const Deeper level(1);
    if (t_depth > kMaxDepth) return tooDeep();
    const std::string s = trim(text);
    if (s.empty()) {
        traceLine(__FILE__, __LINE__, "Criterion is empty.");
        return NoxFilterTrue::instance();
    }
    if (s == "true") return NoxFilterTrue::instance();

    const size_t p = findOutsideQuotes(s, "(");
    if (p != std::string::npos) {
        const size_t q = closingParenthesis(s, p);
        if (q != std::string::npos) return parseGroup(s, p, q);
        errorLine(__FILE__, __LINE__, "Missing a closing parenthesis.");
    }

    for (const char* word : {"or", "xor", "and"}) {
        const std::string w = word;
        const size_t i = findOutsideQuotes(s, " " + w + " ");
        if (i == std::string::npos) continue;
        NoxCriterion* right = NoxFilterparse(s.substr(i + 2 + w.size()));
        NoxCriterion* left = NoxFilterparse(s.substr(0, i));
        return NoxBuildExpression(left, w, right);
    }

    if (s.compare(0, 4, "not ") == 0) return negate(NoxFilterparse(s.substr(4)));

    for (const AtomOperator& op : kOperators)
        if (NoxCriterion* atom = parseAtom(s, op)) return atom;
    return cannotParse();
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
    errorLine(__FILE__, __LINE__, "NoxBuildExpression: Unknown operator: " + op);
    releaseCriterion(left);
    releaseCriterion(right);
    return F;
}
