#include "noxcore/framework/criteria.h"

#include "noxcore/framework/xentry.h"
#include "noxcore/framework/nox.h"
#include "noxcore/noxregex.h"
#include "qycore/qystring.h"

#include <list>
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
    releaseCriterion(m_right);
}

std::string NoxFilterLogicalOperator::toString() const {
    return std::string("(").append(operandText(m_left)) + " " + getOperator() + " " +
           operandText(m_right) + ")";
}

bool NoxFilterLogicalOperator::match(const NoxXEntry& entry) const {
    const bool left = m_left->match(entry);
    bool result = false;
    if (shortCircuit(left, result)) return result;
    return combine(left, m_right->match(entry));
}

bool NoxFilterOr::shortCircuit(bool left, bool& result) const {
    if (!left) return false;
    result = true;
    return true;
}

const std::string& NoxFilterOr::getOperator() const {
    static const std::string text = "or";
    return text;
}

std::string NoxFilterAnd::toString() const {
    // A side that is itself an AND needs no parentheses: AND is associative.
    const auto side = [](const NoxCriterion* c) {
        return dynamic_cast<const NoxFilterAnd*>(c) ? c->toString() : operandText(c);
    };
    return side(m_left) + " and " + side(m_right);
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

std::string NoxAttributeCriterion::toString() const {
    return m_pair.getName() + " " + (m_caseSensitive ? "" : "[") + getOperator() + " \\\"" +
           m_pair.getValue() + "\\\"";
}

bool NoxAttributeCriterion::match(const NoxXEntry& entry) const {
    const std::string& name = m_pair.getName();
    std::string value = m_pair.getValue();
    if (!m_caseSensitive) value = toLower(value);
    if (name == "$Type") {
        std::list<std::string> types;
        entry.getTypes(types);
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

#define NOX_OPERATOR_TEXT(Class, Text)                     \
    const std::string& Class::getOperator() const {        \
        static const std::string text = Text;              \
        return text;                                       \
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
        auto& slot = patterns[b];
        if (!slot) {
            if (patterns.size() > 1024) {
                patterns.clear();
                return NoxPattern(b, true).match(a);
            }
            slot = std::make_shared<const NoxPattern>(b, true);
        }
        pattern = slot;
    }
    return pattern->match(a);
}

bool NoxCriterionContains::compare(const std::string& a, const std::string& b) const {
    QyFindResult found;
    return findInFile(b, a, found) >= 0;
}
