/*
 * Tests entries against a tree of criteria and writes the tree as text. The leaves fetch a value
 * from the entry and leave the comparison to their subclass; the logical operators join two
 * operands, which they own. Long conditions form chains down the right side, so the destructor,
 * cloneChain, toString and match follow that side in loops and do not recurse once per link. The
 * true and false constants are shared objects, so operands have to be freed through
 * releaseCriterion.
 */
#include "noxcore/framework/criteria.h"

#include "noxcore/framework/xentry.h"
#include "noxcore/framework/nox.h"
#include "noxcore/noxregex.h"
#include "qycore/qystring.h"

#include <list>
#include <typeinfo>
#include <memory>
#include <mutex>
#include <unordered_map>

NoxFilterTrue* NoxFilterTrue::instance() {
    static NoxFilterTrue constant;
    return &constant;
}

NoxFilterFalse* NoxFilterFalse::instance() {
    static NoxFilterFalse constant;
    return &constant;
}

// The constants are static objects that may sit in many trees at once, so deleting one would be
// undefined behaviour. Null is accepted, which the operator's destructor relies on for a right
// side already detached.
void releaseCriterion(NoxCriterion* criterion) {
    if (!criterion || criterion == NoxFilterTrue::instance() ||
        criterion == NoxFilterFalse::instance())
        return;
    delete criterion;
}

namespace {

// An AND below another operator is written in parentheses.
std::string operandText(const NoxCriterion* c) {
    if (const auto* a = dynamic_cast<const NoxFilterAnd*>(c)) return a->toGroupString();
    return c->toString();
}

}  // namespace

std::string NoxFilterNot::toString() const {
    return " not " + operandText(m_operand);
}

NoxFilterLogicalOperator::~NoxFilterLogicalOperator() {
    releaseCriterion(m_left);
    // The right side of a long chain is taken apart node by node.
    while (auto* next = dynamic_cast<NoxFilterLogicalOperator*>(m_right)) {
        // The rest of the chain is taken over before the node is deleted, so that node's
        // destructor finds a null right side and frees only its left operand. Without this, each
        // delete would start the next one and a long chain could exhaust the stack.
        m_right = next->m_right;
        next->m_right = nullptr;
        delete next;
    }
    releaseCriterion(m_right);
}

// Gives the right operand only if it has exactly the same class, so a chain ends where the
// operator changes.
const NoxFilterLogicalOperator* NoxFilterLogicalOperator::sameOnTheRight() const {
    const auto* next = dynamic_cast<const NoxFilterLogicalOperator*>(m_right);
    return next && typeid(*next) == typeid(*this) ? next : nullptr;
}

NoxCriterion* NoxFilterLogicalOperator::cloneChain() const {
    // The copy is built from the front with right sides still null; tail marks the node to be
    // filled next. Only the operand that ends the chain is cloned through its own clone, so both
    // sides of each node must be set.
    NoxFilterLogicalOperator* head = make(m_left->clone(), nullptr);
    NoxFilterLogicalOperator* tail = head;
    const NoxFilterLogicalOperator* node = this;
    while (const NoxFilterLogicalOperator* next = node->sameOnTheRight()) {
        tail->m_right = make(next->m_left->clone(), nullptr);
        tail = static_cast<NoxFilterLogicalOperator*>(tail->m_right);
        node = next;
    }
    tail->m_right = node->m_right->clone();
    return head;
}

std::string NoxFilterLogicalOperator::toString() const {
    std::string text;
    // Counts the parentheses to close at the end: for a or (b or c) the loop writes "(a or (b or "
    // and the last line adds "c))".
    std::size_t open = 0;
    const NoxFilterLogicalOperator* node = this;
    for (;;) {
        text.append("(").append(operandText(node->m_left)) += " " + getOperator() + " ";
        ++open;
        const NoxFilterLogicalOperator* next = node->sameOnTheRight();
        if (!next) break;
        node = next;
    }
    text.append(operandText(node->m_right)).append(open, ')');
    return text;
}

bool NoxFilterLogicalOperator::match(const NoxXEntry& entry) const {
    // Each node's result is combine (left, result of the rest); along the
    // chain that is the rest itself or its negation, unless a left side
    // decides at once.
    bool invert = false;
    // The loop carries only invert, the negation gathered so far. With exclusive or and the
    // operands true, true, false, the first node sets invert, the last one combines true with
    // false to true, and the result is true != true, so false.
    const NoxFilterLogicalOperator* node = this;
    for (;;) {
        const bool left = node->m_left->match(entry);
        bool result = false;
        if (node->shortCircuit(left, result)) return result != invert;
        // Trying both possible results of the rest shows whether this node passes the rest on,
        // negates it or does not depend on it.
        const bool onFalse = node->combine(left, false);
        const bool onTrue = node->combine(left, true);
        const NoxFilterLogicalOperator* next = node->sameOnTheRight();
        if (!next || onFalse == onTrue)
            return node->combine(left, node->m_right->match(entry)) != invert;
        if (onFalse) invert = !invert;
        node = next;
    }
}

// A true left side settles an OR, so the right side is not evaluated; a false one leaves result
// untouched.
bool NoxFilterOr::shortCircuit(bool left, bool& result) const {
    if (!left) return false;
    result = true;
    return true;
}

const std::string& NoxFilterOr::getOperator() const {
    static const std::string text = "or";
    return text;
}

// Writes a and (b and c) as "a and b and c", without outer parentheses, which is why operandText
// asks for the group form elsewhere. An OR operand brings its own: "a and (b or c)".
std::string NoxFilterAnd::toString() const {
    // A side that is itself an AND needs no parentheses: AND is associative.
    const auto side = [](const NoxCriterion* c) {
        return dynamic_cast<const NoxFilterAnd*>(c) ? c->toString() : operandText(c);
    };
    std::string text;
    const NoxFilterLogicalOperator* node = this;
    for (;;) {
        text += side(node->getLeft()) + " and ";
        const NoxFilterLogicalOperator* next = dynamic_cast<const NoxFilterAnd*>(node->getRight());
        if (!next) break;
        node = next;
    }
    return text + side(node->getRight());
}

bool NoxFilterAnd::shortCircuit(bool left, bool& result) const {
    if (left) return false;
    result = false;
    return true;
}

const std::string& NoxFilterAnd::getOperator() const {
    static const std::string text = "and";
    return text;
}

const std::string& NoxFilterXor::getOperator() const {
    static const std::string text = "xor";
    return text;
}

// A "[" before the operator marks a comparison that ignores case, as in name [= \"abc\", where the
// backslashes are part of the text.
std::string NoxAttributeCriterion::toString() const {
    return m_pair.getName() + " " + (m_caseSensitive ? "" : "[") + getOperator() + " \\\"" +
           m_pair.getValue() + "\\\"";
}

// The name selects the source: "$Type" stands for the entry's types, another name with "$" for an
// attribute, and the rest for properties. Without case sensitivity both sides are lowered before
// compare.
bool NoxAttributeCriterion::match(const NoxXEntry& entry) const {
    const std::string& name = m_pair.getName();
    std::string value = m_pair.getValue();
    if (!m_caseSensitive) value = toLower(value);
    if (name == "$Type") {
        std::list<std::string> types;
        entry.getTypes(types);
        // Equality needs one matching type, while the other operators must hold for every type.
        // For an entry with types A and B, "= A" is true and "!= A" is false; with no types,
        // equality fails and the others succeed.
        const bool any = dynamic_cast<const NoxCriterionEqual*>(this) != nullptr;
        for (const std::string& type : types) {
            const bool hit = compare(m_caseSensitive ? type : toLower(type), value);
            if (any && hit) return true;
            if (!any && !hit) return false;
        }
        return !any;
    }
    std::string entryValue;
    if (!name.empty() && name[0] == '$') {
        entryValue = entry.getAttribute(name.substr(1));
        // A missing value fails whatever the operator, so even "!=" does not match; the same goes
        // for a missing property below.
        if (entryValue == "<null>") return false;
    } else {
        NoxPropertyManager* properties =
            Nox::getPropertyManager()->getPropertyManager(entry.getName(), false);
        if (!properties) return false;
        const NoxNameValue* property = properties->get(name);
        if (!property) return false;
        entryValue = property->getValue();
    }
    if (!m_caseSensitive) entryValue = toLower(entryValue);
    return compare(entryValue, value);
}

// The static string lets getOperator return a reference that outlives the call.
#define NOX_OPERATOR_TEXT(Class, Text)              \
    const std::string& Class::getOperator() const { \
        static const std::string text = Text;       \
        return text;                                \
    }

NOX_OPERATOR_TEXT(NoxCriterionEqual, "=")
NOX_OPERATOR_TEXT(NoxCriterionNotEqual, "!=")
NOX_OPERATOR_TEXT(NoxCriterionLess, "<")
NOX_OPERATOR_TEXT(NoxCriterionLessEqual, "<=")
NOX_OPERATOR_TEXT(NoxCriterionGreater, ">")
NOX_OPERATOR_TEXT(NoxCriterionGreaterEqual, ">=")
NOX_OPERATOR_TEXT(NoxCriterionLike, "like")
NOX_OPERATOR_TEXT(NoxCriterionContains, "contains")

#undef NOX_OPERATOR_TEXT

bool NoxCriterionEqual::compare(const std::string& a, const std::string& b) const {
    return a == b;
}
bool NoxCriterionNotEqual::compare(const std::string& a, const std::string& b) const {
    return a != b;
}
// The order is that of the text and not of numbers, so "10" comes before "9".
bool NoxCriterionLess::compare(const std::string& a, const std::string& b) const {
    return a < b;
}
bool NoxCriterionLessEqual::compare(const std::string& a, const std::string& b) const {
    return !(b < a);
}
bool NoxCriterionGreater::compare(const std::string& a, const std::string& b) const {
    return b < a;
}
bool NoxCriterionGreaterEqual::compare(const std::string& a, const std::string& b) const {
    return !(a < b);
}

bool NoxCriterionLike::compare(const std::string& a, const std::string& b) const {
    // A filter tests many entries with few patterns: each is compiled once.
    static std::mutex lock;
    static std::unordered_map<std::string, std::shared_ptr<const NoxPattern>> patterns;
    std::shared_ptr<const NoxPattern> pattern;
    {
        std::lock_guard<std::mutex> g(lock);
        // The lookup inserts an empty slot for a new pattern, so the size tested below already
        // counts it.
        auto& slot = patterns[b];
        if (!slot) {
            if (patterns.size() > 1024) {
                // Clearing destroys the slot that the reference names, so the pattern is built
                // apart and used at once without being stored. This happens at the 1025th
                // different pattern.
                patterns.clear();
                return NoxPattern(b, true).match(a);
            }
            slot = std::make_shared<const NoxPattern>(b, true);
        }
        // The copy shares ownership, so the pattern survives if another thread clears the map
        // while it is matched outside the lock.
        pattern = slot;
    }
    return pattern->match(a);
}

bool NoxCriterionContains::compare(const std::string& a, const std::string& b) const {
    QyFindResult found;
    // Only whether b occurs in a matters; a result of 0 is a match too.
    return findInFile(b, a, found) >= 0;
}
