// NoxCriterion and its classes: the tree of tests that says whether a file
// entry belongs to a set (a filter-view folder, an entry type, a search).
#pragma once

#include "noxcore/framework/propman.h"

#include <string>

class NoxXEntry;

class NoxCriterion {
public:
    virtual ~NoxCriterion() = default;
    // The criterion in the filter language.
    virtual std::string toString() const = 0;
    virtual bool match(const NoxXEntry& entry) const = 0;
    // A deep copy; the two constants give themselves.
    virtual NoxCriterion* clone() const = 0;
};

// Deletes the criterion unless it is null or one of the two constants.
void releaseCriterion(NoxCriterion* criterion);

// The one instance is NoxFilterTrue::instance().
class NoxFilterTrue : public NoxCriterion {
public:
    static NoxFilterTrue* instance();
    std::string toString() const override { return "true"; }
    bool match(const NoxXEntry&) const override { return true; }
    NoxCriterion* clone() const override { return const_cast<NoxFilterTrue*>(this); }

private:
    NoxFilterTrue() = default;
};

class NoxFilterFalse : public NoxCriterion {
public:
    static NoxFilterFalse* instance();
    std::string toString() const override { return "false"; }
    bool match(const NoxXEntry&) const override { return false; }
    NoxCriterion* clone() const override { return const_cast<NoxFilterFalse*>(this); }

private:
    NoxFilterFalse() = default;
};

class NoxFilterNot : public NoxCriterion {
public:
    // Takes the operand, which must not be null.
    explicit NoxFilterNot(NoxCriterion* operand) : m_operand(operand) {}
    ~NoxFilterNot() override { releaseCriterion(m_operand); }
    NoxFilterNot(const NoxFilterNot&) = delete;
    NoxFilterNot& operator=(const NoxFilterNot&) = delete;

    std::string toString() const override;
    bool match(const NoxXEntry& entry) const override { return !m_operand->match(entry); }
    NoxCriterion* clone() const override { return new NoxFilterNot(m_operand->clone()); }
    const NoxCriterion* getOperand() const { return m_operand; }

private:
    NoxCriterion* m_operand;
};

class NoxFilterLogicalOperator : public NoxCriterion {
public:
    // Takes both sides, which must not be null.
    NoxFilterLogicalOperator(NoxCriterion* left, NoxCriterion* right)
        : m_left(left), m_right(right) {}
    ~NoxFilterLogicalOperator() override;
    NoxFilterLogicalOperator(const NoxFilterLogicalOperator&) = delete;
    NoxFilterLogicalOperator& operator=(const NoxFilterLogicalOperator&) = delete;

    std::string toString() const override;
    bool match(const NoxXEntry& entry) const override;

    virtual bool combine(bool left, bool right) const = 0;
    // True when the left result alone decides; the result is then stored.
    virtual bool shortCircuit(bool left, bool& result) const = 0;
    virtual const std::string& getOperator() const = 0;

    const NoxCriterion* getLeft() const { return m_left; }
    const NoxCriterion* getRight() const { return m_right; }

protected:
    // A long chain of one operator ("a or b or c ..." reads as a or (b or
    // c)) is walked along its right side in a loop, not by recursion.
    const NoxFilterLogicalOperator* sameOnTheRight() const;
    NoxCriterion* cloneChain() const;
    // A new node of the same class over the two sides.
    virtual NoxFilterLogicalOperator* make(NoxCriterion* left, NoxCriterion* right) const = 0;

    NoxCriterion* m_left;
    NoxCriterion* m_right;
};

class NoxFilterOr : public NoxFilterLogicalOperator {
public:
    using NoxFilterLogicalOperator::NoxFilterLogicalOperator;
    NoxCriterion* clone() const override { return cloneChain(); }
    bool combine(bool left, bool right) const override { return left || right; }
    bool shortCircuit(bool left, bool& result) const override;
    const std::string& getOperator() const override;

protected:
    NoxFilterLogicalOperator* make(NoxCriterion* left, NoxCriterion* right) const override {
        return new NoxFilterOr(left, right);
    }
};

class NoxFilterAnd : public NoxFilterLogicalOperator {
public:
    using NoxFilterLogicalOperator::NoxFilterLogicalOperator;
    // Without parentheses at the top; inside another operator it is put in
    // parentheses so that the text reads back as the same tree.
    std::string toString() const override;
    NoxCriterion* clone() const override { return cloneChain(); }
    bool combine(bool left, bool right) const override { return left && right; }
    bool shortCircuit(bool left, bool& result) const override;
    const std::string& getOperator() const override;
    std::string toGroupString() const { return std::string("(").append(toString()) + ")"; }

protected:
    NoxFilterLogicalOperator* make(NoxCriterion* left, NoxCriterion* right) const override {
        return new NoxFilterAnd(left, right);
    }
};

class NoxFilterXor : public NoxFilterLogicalOperator {
public:
    using NoxFilterLogicalOperator::NoxFilterLogicalOperator;
    NoxCriterion* clone() const override { return cloneChain(); }
    bool combine(bool left, bool right) const override { return left != right; }
    bool shortCircuit(bool, bool&) const override { return false; }
    const std::string& getOperator() const override;

protected:
    NoxFilterLogicalOperator* make(NoxCriterion* left, NoxCriterion* right) const override {
        return new NoxFilterXor(left, right);
    }
};

// A comparison of an entry's attribute ("$" names), its types ("$Type") or
// one of its properties (other names) with a text.
class NoxAttributeCriterion : public NoxCriterion {
public:
    NoxAttributeCriterion(const NoxNameValue& pair, bool caseSensitive)
        : m_pair(pair), m_caseSensitive(caseSensitive) {}

    std::string toString() const override;
    bool match(const NoxXEntry& entry) const override;

    virtual const std::string& getOperator() const = 0;
    virtual bool compare(const std::string& entryValue, const std::string& value) const = 0;

    bool isCaseSensitive() const { return m_caseSensitive; }
    const NoxNameValue& getPair() const { return m_pair; }

protected:
    NoxNameValue m_pair;
    bool m_caseSensitive;
};

#define NOX_ATTRIBUTE_CRITERION(Class)                                                      \
    class Class : public NoxAttributeCriterion {                                            \
    public:                                                                                 \
        using NoxAttributeCriterion::NoxAttributeCriterion;                                 \
        NoxCriterion* clone() const override { return new Class(m_pair, m_caseSensitive); } \
        const std::string& getOperator() const override;                                    \
        bool compare(const std::string& a, const std::string& b) const override;            \
    };

NOX_ATTRIBUTE_CRITERION(NoxCriterionEqual)
NOX_ATTRIBUTE_CRITERION(NoxCriterionNotEqual)
NOX_ATTRIBUTE_CRITERION(NoxCriterionLess)
NOX_ATTRIBUTE_CRITERION(NoxCriterionLessEqual)
NOX_ATTRIBUTE_CRITERION(NoxCriterionGreater)
NOX_ATTRIBUTE_CRITERION(NoxCriterionGreaterEqual)
NOX_ATTRIBUTE_CRITERION(NoxCriterionLike)
NOX_ATTRIBUTE_CRITERION(NoxCriterionContains)

#undef NOX_ATTRIBUTE_CRITERION
