// Object filters: the conditions that read one named value of an object and
// compare it with a stored pattern, the eight shared comparison operations,
// and the named filters that views, caches, trees and skins ask.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "kel/model/kident.h"
#include "kel/time/ktime.h"

class KelObject;

// The interface that views, event caches and trees ask whether an object is
// accepted.
class AbstractKelFilter {
public:
    virtual ~AbstractKelFilter() = default;
    // The accepted object, or null. Out of child mode a filter that looks
    // into aggregated children may answer the first accepted child.
    virtual KelObject* accept(KelObject* object, bool childMode) = 0;
};

// A "like" pattern compiled once: "*" any run (also none), "?" one
// character, every other character itself; the whole text must match.
class KelWildcard {
public:
    KelWildcard(const std::wstring& pattern, bool ignoreCase);
    bool match(const std::wstring& text) const;

private:
    std::wstring m_pattern;
    bool m_ignoreCase;
};

// The comparison value of a condition, or the value read from an object.
class KelPattern {
public:
    enum Kind { NONE = 0, TEXT = 2, DATE = 4, OBJECT = 5 };

    KelPattern() = default;
    explicit KelPattern(const std::string& text);
    KelPattern(const KelPattern& other);
    KelPattern& operator=(const KelPattern& other);

    void setText(const std::string& text);
    void setText(const std::wstring& text);
    void setDate(const KelTime& date);
    void setUIdent(const KelUIdent& uid);

    int getKind() const { return kind; }
    const std::wstring& getText() const { return text; }
    std::wstring& getText() { return text; }
    std::string getTextString() const;
    const KelTime& getDate() const { return date; }
    const KelUIdent& getUIdent() const { return uid; }

    // The text taken as a "like" pattern, compiled on first use and kept
    // until the text changes, so a condition compiles it once.
    const KelWildcard& getWildcard(bool ignoreCase) const;

private:
    int kind = NONE;
    std::wstring text;
    KelTime date;
    KelUIdent uid;
    mutable std::shared_ptr<const KelWildcard> wildcard;
    mutable std::shared_ptr<const KelWildcard> wildcardIc;
};

// One of the eight comparison operations; each exists once for the whole
// run and is never deleted.
class KelOperation {
public:
    virtual bool evaluate(const KelPattern& value, const KelPattern& pattern) const = 0;
    virtual const std::string& getName() const = 0;

    // The operation of that name; any other name gives "equals".
    static KelOperation* byName(const std::string& name);
    // The eight names in table order.
    static const std::vector<std::string>& names();

protected:
    KelOperation() = default;
    ~KelOperation() = default;
};

// One condition of a filter.
class AbstractKelBasicFilter : public AbstractKelFilter {
public:
    virtual void setProperty(const std::string& name) = 0;
    virtual std::string getProperty() const = 0;
    virtual void setOperationName(const std::string& name) = 0;
    virtual std::string getOperationName() const = 0;
    virtual void setAlgorithm(const std::string& name) = 0;
    virtual std::string getAlgorithm() const = 0;
    virtual void setPattern(const KelPattern& pattern) = 0;
    virtual KelPattern getPattern() const = 0;
};

// A condition: the named value of the object compared with the pattern.
// The operation and the algorithm are fixed when the condition is made.
class KelBasicFilter : public AbstractKelBasicFilter {
public:
    // "strict" gives a KelStrictFilter, any other name a KelChildsFilter;
    // the caller owns the result.
    static KelBasicFilter* create(const std::string& algorithm, const std::string& property,
                                  KelOperation* operation, const KelPattern& pattern);

    void setProperty(const std::string& name) override { property = name; }
    std::string getProperty() const override { return property; }
    void setOperationName(const std::string&) override {}
    std::string getOperationName() const override;
    void setAlgorithm(const std::string&) override {}
    void setPattern(const KelPattern& value) override { pattern = value; }
    KelPattern getPattern() const override { return pattern; }
    const KelPattern& getPatternRef() const { return pattern; }
    KelOperation* getOperation() const { return operation; }

protected:
    KelBasicFilter(const std::string& property, KelOperation* operation, const KelPattern& pattern);
    // The object when its own value meets the condition, else null.
    KelObject* test(KelObject* object) const;

    std::string property;
    KelPattern pattern;
    KelOperation* operation;
};

// "childs": the aggregated children (depth first) are tried before the
// object itself, outside child mode.
class KelChildsFilter : public KelBasicFilter {
public:
    KelObject* accept(KelObject* object, bool childMode) override;
    std::string getAlgorithm() const override { return "childs"; }

private:
    friend class KelBasicFilter;
    using KelBasicFilter::KelBasicFilter;
};

// "strict": only the object itself is tested.
class KelStrictFilter : public KelBasicFilter {
public:
    KelObject* accept(KelObject* object, bool childMode) override;
    std::string getAlgorithm() const override { return "strict"; }

private:
    friend class KelBasicFilter;
    using KelBasicFilter::KelBasicFilter;
};

// A named object filter: conditions that all (matchAll) or any must hold.
// The filter owns its conditions.
class KelOFilter : public AbstractKelFilter {
public:
    using Criteria = std::list<AbstractKelBasicFilter*>;

    KelOFilter(bool matchAll, bool strict) : matchAll(matchAll), strict(strict) {}
    KelOFilter(const KelOFilter&) = delete;
    KelOFilter& operator=(const KelOFilter&) = delete;
    ~KelOFilter() override;

    KelObject* accept(KelObject* object, bool childMode) override;

    void setMatchAll(bool flag) { matchAll = flag; }
    void setStrict(bool flag) { strict = flag; }
    bool isMatchAll() const { return matchAll; }
    bool isStrict() const { return strict; }
    Criteria& getCriteria() { return criteria; }
    const Criteria& getCriteria() const { return criteria; }
    // Deletes the conditions.
    void clear();
    // Takes ownership of the condition; null is ignored.
    void addCriterion(AbstractKelBasicFilter* criterion);

private:
    bool matchAll;
    bool strict;
    Criteria criteria;
};

// Shared: the filter is deleted with its last handle.
using KelOFilterHandle = std::shared_ptr<KelOFilter>;

// Fills value with the named value of the object and returns it: the
// "event.*" values, a property as "name::value", or an EXIF tag of a picture.
KelPattern& getFilterValue(KelObject* object, const std::string& name, KelPattern& value);

// "Name (qualifier)" <-> name and qualifier; always true.
bool splitQualifiedName(const std::wstring& text, std::wstring& qualifier, std::wstring& name);
std::wstring makeQualifiedName(const std::wstring& qualifier, const std::wstring& name);
