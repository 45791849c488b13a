// NoxView: a named folder tree over file entries, the root folder of its own
// tree; NoxViewKind tells physical, user and filter views apart.
#pragma once

#include "noxcore/framework/vfolder.h"

#include <iosfwd>
#include <string>

class NoxPhysicalDirs;

class NoxViewKind {
public:
    static constexpr int UNDEFINED = 0;
    static constexpr int PHYSICAL = 1;
    static constexpr int USER = 2;
    static constexpr int FILTER = 3;

    NoxViewKind() = default;
    explicit NoxViewKind(int code);
    // "P", "U" or "F"; any other text is undefined.
    explicit NoxViewKind(const std::string& letter);

    int getCode() const { return m_code; }
    std::string toString() const;
    bool isDefined() const { return m_code != UNDEFINED; }
    // The kinds kept in a view file.
    bool isUserDefined() const { return m_code == USER || m_code == FILTER; }
    bool isPhysical() const { return m_code == PHYSICAL; }
    bool operator==(const NoxViewKind& other) const { return m_code == other.m_code; }

private:
    int m_code = UNDEFINED;
};

std::ostream& operator<<(std::ostream& os, const NoxViewKind& kind);
std::istream& operator>>(std::istream& is, NoxViewKind& kind);

class NoxView : public NoxViewFolder {
public:
    explicit NoxView(const std::string& viewName);
    ~NoxView() override;

    bool isView() const override { return true; }
    const std::string& getViewName() const { return m_viewName; }
    bool isModified() const { return m_modified; }
    void markModified();
    void markNotModified();

    virtual void dump(std::ostream& os) const;
    virtual NoxViewKind getKind() const { return NoxViewKind(); }
    virtual void save();
    virtual void update(NoxPhysicalDirs* /*set*/) {}
    virtual void remapEntry(NoxXEntry* /*entry*/) {}
    virtual void mapEntry(NoxXEntry* /*entry*/) {}

private:
    std::string m_viewName;
    bool m_modified = false;
};

// A name that may tag a user or filter view and name its file.
bool isValidViewTag(const std::string& tag);
