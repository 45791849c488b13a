// NoxFilter: a criterion tree built from one line of the filter language,
// with the parser NoxFilterparse and NoxBuildExpression, which joins two
// trees and folds the constants away.
#pragma once

#include "noxcore/framework/criteria.h"

#include <string>

class NoxFilter {
public:
    NoxFilter() = default;
    explicit NoxFilter(const std::string& text) { reset(text); }
    NoxFilter(const NoxFilter& other);
    NoxFilter& operator=(const NoxFilter& other);
    ~NoxFilter() { clear(); }

    void clear();
    // Replaces the tree by the one parsed from the text; a text holding
    // "<undef>" gives FALSE.
    void reset(const std::string& text);
    // "<undef>" without a criterion.
    std::string toString() const;
    // False without a criterion.
    bool match(const NoxXEntry& entry) const;
    const NoxCriterion* getCriterion() const { return m_criterion; }

private:
    NoxCriterion* m_criterion = nullptr;
};

// Never null; a text that does not parse gives FALSE with an error line.
NoxCriterion* NoxFilterparse(const std::string& text);
// Takes both sides; "or", "xor" or "and".
NoxCriterion* NoxBuildExpression(NoxCriterion* left, const std::string& op, NoxCriterion* right);

// The text before its first blank or tab (all of it when there is none).
std::string firstWord(const std::string& t);
// The text from its first blank or tab on (empty when there is none).
std::string afterFirstWord(const std::string& t);
// The text after its last blank or tab (all of it when there is none).
std::string lastWord(const std::string& t);
// The text before its last blank or tab (all of it when there is none).
std::string beforeLastWord(const std::string& t);
