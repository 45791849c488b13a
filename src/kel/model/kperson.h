// The family ties of persons, read from their PERSON references and the
// "sub-class" of the relation objects that qualify them.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kel/model/kident.h"

class KelObject;
class KelReference;

// What the lookups below have read of the links persons hold, kept over
// many lookups in a row while the model does not change: the tree of a
// person with thousands of children then reads each parent's links once.
struct KelHeldLinks {
    // By the holder, then by relation id, in the holder's order.
    std::map<KelUIdent, std::map<std::uint32_t, std::vector<const KelReference*>>> byHolder;
};

// "child" 1, "adopted" 2, "foster" 3, "sealing" 4, any other text 0.
std::int32_t childRelationCode(const std::string& subClass);
bool isChildRelation(const std::string& subClass);

// The operations work on person objects and read the references through the
// database of the person; a person whose database is not open has no ties.
class KelPerson {
public:
    // A pair of persons: the parents, or the other parent and the child.
    using Couple = std::pair<KelObject*, KelPersonLink>;
    using CoupleList = std::list<Couple>;

    static void getCouples(const KelObject* person, std::list<KelObject*>& partners,
                           KelHeldLinks* held = nullptr);
    static void getChildren(const KelObject* person, std::list<KelPersonLink>& children);
    static void getParentRelations(const KelObject* child, CoupleList& couples,
                                   KelHeldLinks* held = nullptr);
    // Groups of the children by the other parent: the children without
    // another parent first, then by the identity of the other parent.
    static void getChildRelations(const KelObject* person, const KelObject* partner,
                                  CoupleList& entries, const std::list<KelObject*>& leaveOut,
                                  std::list<std::int32_t>& counts, KelHeldLinks* held = nullptr);
    static void addCoupleByGender(KelObject* person1, KelObject* person2, std::int32_t kind,
                                  CoupleList& couples);
    // Generations of ancestors, 0 without parents. A person met again on its
    // own line of ancestors (a loop in the data) adds nothing.
    static std::int32_t getAncestorDepth(const KelObject* person);

    explicit KelPerson(const KelObject* person) : person(person) {}
    std::int32_t getAncestorDepth() const { return getAncestorDepth(person); }

private:
    const KelObject* person;
};
