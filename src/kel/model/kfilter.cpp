/*
 * Decides whether a model object, or something it aggregates, meets a set of conditions. For each
 * condition getFilterValue turns one named aspect of the object into a pattern, and an operation
 * compares that value with the condition's own pattern. The combined filter owns its conditions
 * and joins them by "all" or "any". Outside child mode the search goes through the descendants
 * before the object itself, and the answer is the object that matched, or null. Operations are
 * shared static objects found by name, so conditions only point to them.
 */
#include "kel/model/kfilter.h"

#include <set>

#include "kel/model/dbgroup.h"
#include "kel/model/kapp.h"
#include "kel/model/kind.h"
#include "kel/model/mobject.h"
#include "kel/model/propmgr.h"
#include "kel/model/services.h"
#include "qycore/qyxml.h"

namespace {

// Folds A to Z only and leaves other letters as they are, so ignoring case does not make "É" equal
// to "é". The result does not depend on the locale.
wchar_t lowerAscii(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

}  // namespace

KelWildcard::KelWildcard(const std::wstring& pattern, bool ignoreCase)
    : m_pattern(pattern), m_ignoreCase(ignoreCase) {
    // The pattern is folded once here; match folds the text character by character as it reads it.
    if (m_ignoreCase)
        for (wchar_t& c : m_pattern)
            c = lowerAscii(c);
}

// The pattern must cover the whole text, not a part of it, except that an empty pattern matches
// every text. For "a*c" and "abcbc" the star first takes "b", "c" matches at index 2, and the
// leftover "b" sends the walk back until the star covers "bcb" and the last "c" ends both.
bool KelWildcard::match(const std::wstring& text) const {
    if (m_pattern.empty()) return true;
    // Greedy walk that goes back to the last "*" on a mismatch; every run
    // before it needs no second try, so the walk stays linear per star.
    const std::size_t n = text.size();
    const std::size_t m = m_pattern.size();
    std::size_t t = 0, p = 0;
    std::size_t star = std::wstring::npos, mark = 0;
    while (t < n) {
        const wchar_t c = m_ignoreCase ? lowerAscii(text[t]) : text[t];
        // Tested before the literal comparison, so a "*" in the pattern is a wildcard even where
        // the text has a "*" at that place.
        if (p < m && m_pattern[p] == L'*') {
            star = p++;
            mark = t;
        } else if (p < m && (m_pattern[p] == L'?' || m_pattern[p] == c)) {
            ++p;
            ++t;
        } else if (star != std::wstring::npos) {
            // Lets the last star take one character more and tries the rest of the pattern again
            // from there.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Stars left at the end match the empty rest of the text; anything else left over means the
    // text was too short.
    while (p < m && m_pattern[p] == L'*')
        ++p;
    return p == m;
}

// ---------------------------------------------------------------------------

KelPattern::KelPattern(const std::string& narrow) : kind(TEXT), text(QyXml::toWideString(narrow)) {}

// The copy shares the compiled wildcards with the original. They are constant, and setText only
// drops the pattern's own pointers, so changing one copy leaves the other intact.
KelPattern::KelPattern(const KelPattern& other)
    : kind(other.kind),
      text(other.text),
      date(other.date),
      uid(other.uid),
      wildcard(other.wildcard),
      wildcardIc(other.wildcardIc) {}

KelPattern& KelPattern::operator=(const KelPattern& other) {
    if (this == &other) return *this;
    kind = other.kind;
    text = other.text;
    date = other.date;
    uid = other.uid;
    wildcard = other.wildcard;
    wildcardIc = other.wildcardIc;
    return *this;
}

void KelPattern::setText(const std::string& narrow) {
    setText(QyXml::toWideString(narrow));
}

void KelPattern::setText(const std::wstring& wide) {
    kind = TEXT;
    text = wide;
    // Both wildcards were built from the old text and would go on matching it if they were kept.
    wildcard.reset();
    wildcardIc.reset();
}

// The text and its wildcards stay as they were, since only setText changes what they are built
// from.
void KelPattern::setDate(const KelTime& value) {
    kind = DATE;
    date = value;
}

void KelPattern::setUIdent(const KelUIdent& value) {
    kind = OBJECT;
    uid = value;
}

std::string KelPattern::getTextString() const {
    return QyXml::toNarrowString(text);
}

// Built on first use and then kept, so that a filter run over many objects prepares its pattern
// once. There are two slots because the case folding is part of the compiled pattern. The
// reference holds until the next setText or assignment.
const KelWildcard& KelPattern::getWildcard(bool ignoreCase) const {
    auto& slot = ignoreCase ? wildcardIc : wildcard;
    if (!slot) slot = std::make_shared<const KelWildcard>(text, ignoreCase);
    return *slot;
}

// ---------------------------------------------------------------------------

namespace {

class NamedOperation : public KelOperation {
public:
    explicit NamedOperation(const char* name) : name(name) {}
    virtual ~NamedOperation() = default;
    const std::string& getName() const override { return name; }

private:
    std::string name;
};

// Narrow texts are the UTF-8 form of the wide ones, so comparing the wide
// texts gives the same answer without converting per object.
class KelOperationEquals : public NamedOperation {
public:
    KelOperationEquals() : NamedOperation("equals") {}
    bool evaluate(const KelPattern& value, const KelPattern& pattern) const override {
        return value.getText() == pattern.getText();
    }
};

class KelOperationNotEquals : public NamedOperation {
public:
    KelOperationNotEquals() : NamedOperation("not equals") {}
    bool evaluate(const KelPattern& value, const KelPattern& pattern) const override {
        return value.getText() != pattern.getText();
    }
};

class KelOperationLike : public NamedOperation {
public:
    KelOperationLike() : NamedOperation("like") {}
    // The wildcard comes from the second argument, so value and pattern cannot be exchanged here
    // as they can for equality.
    bool evaluate(const KelPattern& value, const KelPattern& pattern) const override {
        return pattern.getWildcard(false).match(value.getText());
    }
};

class KelOperationLikeIc : public NamedOperation {
public:
    KelOperationLikeIc() : NamedOperation("like-ic") {}
    bool evaluate(const KelPattern& value, const KelPattern& pattern) const override {
        return pattern.getWildcard(true).match(value.getText());
    }
};

class KelOperationBefore : public NamedOperation {
public:
    KelOperationBefore() : NamedOperation("before") {}
    bool evaluate(const KelPattern& value, const KelPattern& pattern) const override {
        // An object without a defined date is never "before", whatever the pattern's date. The
        // comparison is strict, so a date equal to the pattern's meets neither "before" nor
        // "after".
        return value.getDate().isDefined() && value.getDate() < pattern.getDate();
    }
};

class KelOperationAfter : public NamedOperation {
public:
    KelOperationAfter() : NamedOperation("after") {}
    bool evaluate(const KelPattern& value, const KelPattern& pattern) const override {
        return value.getDate().isDefined() && value.getDate() > pattern.getDate();
    }
};

class KelOperationLocated : public NamedOperation {
public:
    KelOperationLocated() : NamedOperation("located") {}
    bool evaluate(const KelPattern& value, const KelPattern& pattern) const override {
        return value.getUIdent() == pattern.getUIdent();
    }
};

class KelOperationExifEquals : public NamedOperation {
public:
    KelOperationExifEquals() : NamedOperation("exif-equals") {}
    bool evaluate(const KelPattern&, const KelPattern&) const override { return false; }
};

KelOperationEquals s_equals;
KelOperationNotEquals s_notEquals;
KelOperationLike s_like;
KelOperationLikeIc s_likeIc;
KelOperationBefore s_before;
KelOperationAfter s_after;
KelOperationLocated s_located;
KelOperationExifEquals s_exifEquals;

KelOperation* const s_operations[] = {&s_equals, &s_notEquals, &s_like,    &s_likeIc,
                                      &s_before, &s_after,     &s_located, &s_exifEquals};

}  // namespace

// Never returns null: an unknown name gives "equals". The objects are static and shared, so
// callers must not delete them.
KelOperation* KelOperation::byName(const std::string& name) {
    for (KelOperation* op : s_operations)
        if (op->getName() == name) return op;
    return &s_equals;
}

const std::vector<std::string>& KelOperation::names() {
    // Repeats the names of the operations in the order of s_operations. Change both together,
    // because a name found only here would silently run as "equals".
    static const std::vector<std::string> list = {"equals", "not equals", "like",    "like-ic",
                                                  "before", "after",      "located", "exif-equals"};
    return list;
}

// ---------------------------------------------------------------------------

namespace {

// The objects that the object aggregates and the relations it holds (a
// person's marriage), in reference order; objects whose database is not
// open or that do not resolve are left out.
std::vector<KelObject*> aggregatedChildren(const KelObject& object) {
    std::vector<KelObject*> children;
    KelDatabaseGroup& group = KelApplication::instance()->getDatabases();
    const KelUIdent& oid = object.getOid();
    if (!group.hasDatabase(oid.getDbid())) return children;
    KelDatabaseInstance& db = group.getDatabase(oid.getDbid());
    for (const KelReference& ref : db.getReferences(oid.getLid())) {
        if (ref.getCKind() == KelReference::AGG) {
            if (KelObject* child = ref.resolve()) children.push_back(child);
        } else if (ref.getKind() == KelReference::PERSON && ref.getRelId() != 0) {
            if (KelObject* relation = db.findRelation(ref)) children.push_back(relation);
        }
    }
    return children;
}

// Tries the aggregated descendants depth first; each object once, because a
// file can hold a loop of aggregations.
template <class Accept>
KelObject* acceptDescendants(KelObject* object, std::set<KelUIdent>& visited, Accept accept) {
    for (KelObject* child : aggregatedChildren(*object)) {
        if (!visited.insert(child->getOid()).second) continue;
        if (KelObject* found = acceptDescendants(child, visited, accept)) return found;
        if (KelObject* found = accept(child)) return found;
    }
    return nullptr;
}

}  // namespace

// A null operation is replaced through byName, which always returns one, so the other methods use
// the pointer unchecked.
KelBasicFilter::KelBasicFilter(const std::string& property, KelOperation* operation,
                               const KelPattern& pattern)
    : property(property),
      pattern(pattern),
      operation(operation ? operation : KelOperation::byName("")) {}

// Any algorithm name other than "strict" gives the filter that also searches descendants. The
// caller owns the result until it hands it to a KelOFilter.
KelBasicFilter* KelBasicFilter::create(const std::string& algorithm, const std::string& property,
                                       KelOperation* operation, const KelPattern& pattern) {
    if (algorithm == "strict") return new KelStrictFilter(property, operation, pattern);
    return new KelChildsFilter(property, operation, pattern);
}

std::string KelBasicFilter::getOperationName() const {
    return operation->getName();
}

// The object's value goes first and the condition's pattern second, as the operations that are not
// symmetric expect.
KelObject* KelBasicFilter::test(KelObject* object) const {
    KelPattern value;
    getFilterValue(object, property, value);
    return operation->evaluate(value, pattern) ? object : nullptr;
}

// Outside child mode a matching descendant wins over the object, so the result may be a different
// object from the one passed in. The walk calls test rather than accept, otherwise each descendant
// would start a walk of its own.
KelObject* KelChildsFilter::accept(KelObject* object, bool childMode) {
    if (!object) return nullptr;
    if (!childMode) {
        std::set<KelUIdent> visited{object->getOid()};
        if (KelObject* found =
                acceptDescendants(object, visited, [this](KelObject* o) { return test(o); }))
            return found;
    }
    return test(object);
}

// Ignores the mode: the answer is the object passed in or null, never a descendant.
KelObject* KelStrictFilter::accept(KelObject* object, bool) {
    if (!object) return nullptr;
    return test(object);
}

// ---------------------------------------------------------------------------

KelOFilter::~KelOFilter() {
    clear();
}

void KelOFilter::clear() {
    for (AbstractKelBasicFilter* criterion : criteria)
        delete criterion;
    criteria.clear();
}

// Takes ownership, as clear deletes the criteria; hand each one over only once. Null is dropped
// here so that accept can call every entry unchecked.
void KelOFilter::addCriterion(AbstractKelBasicFilter* criterion) {
    if (criterion) criteria.push_back(criterion);
}

KelObject* KelOFilter::accept(KelObject* object, bool childMode) {
    // A filter without criteria accepts nothing, rather than everything.
    if (criteria.empty() || !object) return nullptr;
    // The conditions of one object, each asked out of child mode only for
    // the object itself: the descendants are walked here, once.
    auto acceptOwn = [this, childMode](KelObject* o) -> KelObject* {
        KelObject* found = nullptr;
        for (AbstractKelBasicFilter* criterion : criteria) {
            KelObject* r = criterion->accept(o, childMode);
            if (matchAll) {
                // Under matchAll the first refusal decides, and the remaining criteria are not
                // asked.
                if (!r) return nullptr;
                // When all criteria agree, the result is what the first one returned, even if
                // later ones returned other objects.
                if (!found) found = r;
            } else if (r) {
                return r;
            }
        }
        // Without matchAll this point is reached only when no criterion accepted.
        return matchAll ? found : nullptr;
    };
    if (!childMode && !strict) {
        std::set<KelUIdent> visited{object->getOid()};
        // The descendants are tried with the whole filter, as the object is.
        auto acceptChild = [&](KelObject* child) -> KelObject* { return acceptOwn(child); };
        if (KelObject* found = acceptDescendants(object, visited, acceptChild)) return found;
    }
    return acceptOwn(object);
}

// ---------------------------------------------------------------------------

KelPattern& getFilterValue(KelObject* object, const std::string& name, KelPattern& value) {
    if (!object) return value;
    if (name == "event.name") {
        value.setText(object->getName(KelApplication::instance()->getCurrentLanguage(), false));
    } else if (name == "event.kind") {
        value.setText(classIdToText(object->getClassId()));
    } else if (name == "event.date.first") {
        value.setDate(object->getWhen().getStart(KelTimeUnit::SECOND));
    } else if (name == "event.date.last") {
        // The end of the object's time, so "last before" means what it says.
        // A range held to the death ends as it is shown.
        value.setDate(object->getShownWhen().getEnd(KelTimeUnit::SECOND));
    } else if (name == "event.location") {
        KelDatabaseGroup& group = KelApplication::instance()->getDatabases();
        const KelUIdent& oid = object->getOid();
        if (!group.hasDatabase(oid.getDbid())) return value;
        for (const KelReference& ref :
             group.getDatabase(oid.getDbid()).getReferences(oid.getLid())) {
            if (ref.getKind() != KelReference::LOC) continue;
            KelUIdent location;
            value.setUIdent(ref.toUIdent(location, true));
            // Only the first LOC reference counts; an event with several locations is compared by
            // that one.
            break;
        }
    } else {
        // Any other name is taken as a property name, and its definition decides whether the value
        // is stored with the object or read from a picture.
        const KelPropertyDefinition& def =
            KelPropertyManager::instance()->getPropertyTable().getProperty(name);
        if (def.getKind() != KelPropertyDefinition::EXIF) {
            KelPropertyValue property;
            if (!object->getPropertySet().get(name, property)) {
                // A missing property counts as empty text, so "not equals" with a non-empty
                // pattern accepts objects that lack the property.
                value.setText(std::wstring());
            } else if (name == "sub-class") {
                // A sub-class is qualified by its class: class "a" with sub-class "b" gives
                // "class::a::b". The pattern must be written in the same form to be equal.
                KelPropertyValue classValue;
                object->getPropertySet().get("class", classValue);
                value.setText("class::" + classValue.getConstValue().getText() +
                              "::" + property.getConstValue().getText());
            } else {
                // The property's name is part of the text: property "p" with value "x" is compared
                // as "p::x".
                value.setText(name + "::" + property.getConstValue().getText());
            }
        } else if (object->getClassId() == KelClassId::MOBJECT) {
            const auto* picture = dynamic_cast<const MObject*>(object);
            if (picture) {
                const auto& exifTag = kelServices().exifTag;
                if (!exifTag) kelServiceNotInstalled("exifTag");
                // The tag is asked for by file path each time an object is tested; nothing is kept
                // between calls.
                value.setText(exifTag(picture->path(), name));
            } else {
                value.setText(std::wstring());
            }
        }
    }
    return value;
}

// Splits at the first " (" if the text ends in ")": "Paris (France)" gives the name "Paris" and
// the qualifier "France". For "a (b) (c)" the qualifier is "b) (c", which makeQualifiedName joins
// to the same text again. Without that form the whole text is the name. The result is true in
// either case. Neither output may be the text object itself, as text is still read after the first
// of them is written.
bool splitQualifiedName(const std::wstring& text, std::wstring& qualifier, std::wstring& name) {
    const std::size_t at = text.find(L" (");
    if (!text.empty() && text.back() == L')' && at != std::wstring::npos) {
        name = text.substr(0, at);
        // The 3 counts the space and both brackets: for "Paris (France)" the length is 14 - 5 - 3
        // = 6. It cannot go below zero, because the closing bracket comes after the " (" that was
        // found.
        qualifier = text.substr(at + 2, text.size() - at - 3);
    } else {
        qualifier.clear();
        name = text;
    }
    return true;
}

std::wstring makeQualifiedName(const std::wstring& qualifier, const std::wstring& name) {
    // Without a qualifier no empty brackets are added, so a plain name passes through unchanged.
    if (qualifier.empty()) return name;
    return name + L" (" + qualifier + L")";
}
