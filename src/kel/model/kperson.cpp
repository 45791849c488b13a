/*
 * Derives couples, children, parents and ancestor depth from PERSON references and the "sub-class"
 * text of the relation objects behind them. Links are read in two directions: children come from
 * those a person holds, parents from those that others hold towards it, and couples from both.
 * Parent links are then paired into couples, and getChildRelations uses these couples to group a
 * person's children by their other parent. Results are worked out anew on each call; only a
 * KelHeldLinks passed in by the caller carries lookups from one call to the next.
 */
#include "kel/model/kperson.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "kel/model/dbgroup.h"
#include "kel/model/kapp.h"
#include "qycore/qyio.h"

namespace {

struct Tie {
    KelObject* person;  // the person at the other end
    std::string subClass;
};

KelDatabaseInstance* databaseOf(const KelObject* person) {
    KelDatabaseGroup& group = KelApplication::instance()->getDatabases();
    std::uint32_t dbid = person->getOid().getDbid();
    return group.hasDatabase(dbid) ? &group.getDatabase(dbid) : nullptr;
}

std::string propertyText(const KelObject* object, const std::string& name) {
    KelPropertyValue value;
    return object->getProperties().get(name, value) ? value.getConstValue().getText()
                                                    : std::string();
}

bool isCouple(const std::string& subClass) {
    return subClass == "mariage" || subClass == "concubinage";
}

// The PERSON links that the person holds, with the sub-class of their
// relation objects. The relation objects live with the referring person, so
// they are looked up in its database, also for a link into another one.
std::vector<Tie> heldTies(const KelObject* person) {
    std::vector<Tie> ties;
    if (!person) return ties;
    KelDatabaseInstance* db = databaseOf(person);
    if (!db) return ties;
    for (const KelReference& ref :
         db->collectReferences(person->getLid(), KelReference::PERSON, false, false)) {
        const KelObject* relation = db->findRelation(ref);
        KelObject* other = relation ? ref.resolve() : nullptr;
        // A person in a database that is not open has no place in a family.
        if (!other) continue;
        ties.push_back({other, propertyText(relation, "sub-class")});
    }
    return ties;
}

// The PERSON links that other persons of its database hold towards the
// person. Reverse entries are filed by local identifier alone, so an entry
// counts only when its referring person really holds the link to this one
// and not to the person of the same number in another database.
std::vector<Tie> tiesToward(const KelObject* person, KelHeldLinks* heldLinks = nullptr) {
    std::vector<Tie> ties;
    if (!person) return ties;
    KelDatabaseInstance* db = databaseOf(person);
    if (!db) return ties;
    const KelReference self(db->getName(), KelReference::PERSON, person->getOid().getId(),
                            KelReference::LINK);
    KelReferenceList backs;
    db->getReverseReferencesOfKind(backs, person->getOid(), KelReference::PERSON, true);
    for (const KelReference& back : backs) {
        if (back.hasNoRelation()) continue;
        KelLIdent source(back.getId(), back.objectKind(true));
        const KelReference* held = nullptr;
        if (heldLinks) {
            // Indexes a holder's links by relation id the first time the holder is met, and reuses
            // the index afterwards. It keeps pointers into the database's reference lists, so a
            // cache must not be used again once those lists change.
            auto [filed, added] = heldLinks->byHolder.try_emplace(KelUIdent(db->getDbid(), source));
            if (added)
                for (const KelReference& ref : db->getReferences(source))
                    filed->second[ref.getRelId()].push_back(&ref);
            const auto byRelation = filed->second.find(back.getRelId());
            if (byRelation != filed->second.end())
                for (const KelReference* ref : byRelation->second)
                    if (*ref == self && ref->getCKind() == back.getCKind()) {
                        held = ref;
                        break;
                    }
        } else {
            // The relation id and ckind must agree as well: a holder can have two links to this
            // person, say a marriage and a child link, and each reverse entry has to find its own.
            for (const KelReference& ref : db->getReferences(source))
                if (ref == self && ref.getRelId() == back.getRelId() &&
                    ref.getCKind() == back.getCKind()) {
                    held = &ref;
                    break;
                }
        }
        if (!held) continue;
        const KelObject* relation = db->findRelation(*held);
        KelObject* other = relation ? db->getObject(KelUIdent(db->getDbid(), source)) : nullptr;
        if (!other) continue;
        ties.push_back({other, propertyText(relation, "sub-class")});
    }
    return ties;
}

bool contains(const std::list<KelObject*>& list, const KelObject* person) {
    return std::find(list.begin(), list.end(), person) != list.end();
}

// Depth first with an explicit stack, since a crafted file can hold a line
// of many thousand generations. Each ancestor is computed once; a person met
// again on its own line (a loop in the data) adds nothing.
std::int32_t ancestorDepth(const KelObject* person) {
    // One person on the line being walked: next is the first tie not yet looked at, depth the
    // greatest depth found over the ties already done.
    struct Frame {
        const KelObject* person;
        std::vector<Tie> parents;
        std::size_t next = 0;
        std::int32_t depth = 0;
    };
    std::map<const KelObject*, std::int32_t> known;
    std::set<const KelObject*> path;
    std::vector<Frame> stack;
    auto enter = [&](const KelObject* who) {
        path.insert(who);
        stack.push_back({who, tiesToward(who)});
    };
    enter(person);
    std::int32_t result = 0;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.parents.size()) {
            const Tie& tie = top.parents[top.next++];
            if (!tie.person || !isChildRelation(tie.subClass) || path.count(tie.person)) continue;
            auto it = known.find(tie.person);
            if (it != known.end())
                top.depth = std::max(top.depth, it->second + 1);
            else
                enter(tie.person);
            // enter may have moved the stack's storage, so top must not be used after it; the loop
            // fetches it again.
            continue;
        }
        // Copied out before pop_back destroys the frame. A grandparent without parents leaves with
        // 0 and lifts the parent's frame to 1, which in turn lifts the child's to 2.
        const std::int32_t depth = top.depth;
        path.erase(top.person);
        known[top.person] = depth;
        stack.pop_back();
        if (stack.empty())
            result = depth;
        else
            stack.back().depth = std::max(stack.back().depth, depth + 1);
    }
    return result;
}

}  // namespace

// parentRelations uses this number as the kind of a parent link and treats 1 apart from the rest;
// 0 means that the tie is not one to a child.
std::int32_t childRelationCode(const std::string& subClass) {
    if (subClass == "child") return 1;
    if (subClass == "adopted") return 2;
    if (subClass == "foster") return 3;
    if (subClass == "sealing") return 4;
    return 0;
}

bool isChildRelation(const std::string& subClass) {
    return childRelationCode(subClass) != 0;
}

// Either partner may hold the link, so both directions are read. Partners who hold links to each
// other, or are joined by two relations, appear twice in the list.
void KelPerson::getCouples(const KelObject* person, std::list<KelObject*>& partners,
                           KelHeldLinks* held) {
    partners.clear();
    for (const Tie& tie : heldTies(person))
        if (isCouple(tie.subClass)) partners.push_back(tie.person);
    for (const Tie& tie : tiesToward(person, held))
        if (isCouple(tie.subClass)) partners.push_back(tie.person);
}

// The parent is the holder of the link, so the held ties are enough. The kind is 2 for "adopted"
// and 1 for the other child sub-classes, which is coarser than childRelationCode.
void KelPerson::getChildren(const KelObject* person, std::list<KelPersonLink>& children) {
    children.clear();
    for (const Tie& tie : heldTies(person))
        if (isChildRelation(tie.subClass))
            children.emplace_back(tie.person, tie.subClass == "adopted" ? 2 : 1);
}

void KelPerson::addCoupleByGender(KelObject* person1, KelObject* person2, std::int32_t kind,
                                  CoupleList& couples) {
    if (!person1) return;
    std::string gender1 = propertyText(person1, "gender");
    std::string gender2 = person2 ? propertyText(person2, "gender") : std::string();
    // Puts a male person1 first, or an undetermined one beside a person2 who is not male.
    // Otherwise the two swap, so a woman without a partner gives a couple whose first is null and
    // whose second is herself: readers must test both ends.
    bool firstGoesFirst = gender1 == "male" || (gender1 == "undetermined" && gender2 != "male");
    if (firstGoesFirst)
        couples.emplace_back(person1, KelPersonLink(person2, kind));
    else
        couples.emplace_back(person2, KelPersonLink(person1, kind));
}

namespace {

void parentRelations(const KelObject* child, KelPerson::CoupleList& couples,
                     KelHeldLinks* heldLinks) {
    couples.clear();
    std::list<KelPersonLink> links;
    for (const Tie& tie : tiesToward(child, heldLinks))
        if (isChildRelation(tie.subClass))
            links.emplace_back(tie.person, childRelationCode(tie.subClass));
    KelObject* parentA = nullptr;
    KelObject* parentB = nullptr;
    bool biological = false;
    // Takes the kind 1 links out of the list and joins their persons into one couple, without
    // asking whether they are partners. The other kinds stay for the pairing below.
    for (auto it = links.begin(); it != links.end();) {
        if (it->getKind() != 1) {
            ++it;
            continue;
        }
        if (!biological)
            parentA = it->getPerson();
        else
            parentB = it->getPerson();
        biological = true;
        it = links.erase(it);
    }
    if (biological) KelPerson::addCoupleByGender(parentA, parentB, 1, couples);
    // Each pass removes one link, and its partner's if found, so the loop ends and no link is used
    // twice. With A and B as adoptive parents who are a couple and C as a foster parent, the
    // result is A with B as kind 2, then C alone as kind 3. A pair takes the kind of its first
    // link.
    while (!links.empty()) {
        KelPersonLink link = links.front();
        links.pop_front();
        std::list<KelObject*> partners;
        KelPerson::getCouples(link.getPerson(), partners, heldLinks);
        bool paired = false;
        for (KelObject* partner : partners) {
            auto match = std::find_if(links.begin(), links.end(), [&](const KelPersonLink& m) {
                return m.getPerson() == partner;
            });
            if (match == links.end()) continue;
            KelPerson::addCoupleByGender(link.getPerson(), match->getPerson(), link.getKind(),
                                         couples);
            links.erase(match);
            paired = true;
            break;
        }
        if (!paired)
            KelPerson::addCoupleByGender(link.getPerson(), nullptr, link.getKind(), couples);
    }
}

}  // namespace

void KelPerson::getParentRelations(const KelObject* child, CoupleList& couples,
                                   KelHeldLinks* held) {
    parentRelations(child, couples, held);
}

// entries starts afresh, but counts is only appended to, so a caller who wants the groups of this
// call alone must empty it first. With a partner, the children of both are listed under one count,
// even when it is 0, and leaveOut is not read. Without one, the children are grouped by their
// other parent.
void KelPerson::getChildRelations(const KelObject* person, const KelObject* partner,
                                  CoupleList& entries, const std::list<KelObject*>& leaveOut,
                                  std::list<std::int32_t>& counts, KelHeldLinks* held) {
    QyTraceScope trace("KelPerson::getChildRelations", __FILE__, __LINE__, QyLevel::APP0);
    entries.clear();
    std::list<KelPersonLink> children;
    getChildren(person, children);
    *QYIO::out() << "child(s): " << static_cast<std::int64_t>(children.size()) << endl;
    if (partner) {
        std::list<KelPersonLink> partnerChildren;
        getChildren(partner, partnerChildren);
        // Keyed by child and kind together: a child of kind 1 for the person and kind 2 for the
        // partner does not count as shared.
        std::set<std::pair<const KelObject*, std::int32_t>> shared;
        for (const KelPersonLink& other : partnerChildren)
            shared.emplace(other.getPerson(), other.getKind());
        std::int32_t added = 0;
        for (const KelPersonLink& child : children) {
            if (!shared.count({child.getPerson(), child.getKind()})) continue;
            entries.emplace_back(const_cast<KelObject*>(partner), child);
            ++added;
        }
        counts.push_back(added);
        return;
    }
    CoupleList alone;
    // Ordered by the other parent's identity, so the order means something.
    std::map<KelUIdent, CoupleList> byParent;
    KelHeldLinks ownLinks;
    for (const KelPersonLink& child : children) {
        CoupleList parents;
        parentRelations(child.getPerson(), parents, held ? held : &ownLinks);
        KelObject* other = nullptr;
        bool take = true;
        bool decided = false;
        // Looks for the first couple that joins the person to another parent. A couple where the
        // person stands alone decides nothing and the search goes on. Another parent found in
        // leaveOut drops the child from the result altogether; a child with no other parent goes
        // to alone.
        for (const Couple& entry : parents) {
            if (entry.first != person && entry.second.getPerson() != person) continue;
            for (KelObject* parent : {entry.first, entry.second.getPerson()}) {
                if (!parent || parent == person) continue;
                if (contains(leaveOut, parent))
                    take = false;
                else
                    other = parent;
                decided = true;
                break;
            }
            if (decided) break;
        }
        if (!take) continue;
        if (other)
            byParent[other->getOid()].emplace_back(other, child);
        else
            alone.emplace_back(nullptr, child);
    }
    // Keeps counts in step with entries. With c1 and c3 shared with X and c2 without another
    // parent, entries becomes c2, c1, c3 and counts gains 1 and 2.
    auto append = [&](const CoupleList& group) {
        entries.insert(entries.end(), group.begin(), group.end());
        counts.push_back(static_cast<std::int32_t>(group.size()));
    };
    if (!alone.empty()) append(alone);
    for (const auto& [id, group] : byParent)
        append(group);
}

// The answer is 0 both for null and for a person without known parents. Adopted, foster and
// sealing ties make a generation just as "child" does.
std::int32_t KelPerson::getAncestorDepth(const KelObject* person) {
    if (!person) return 0;
    return ancestorDepth(person);
}
