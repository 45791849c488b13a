// Skins: the colours that the objects accepted by named filters take in a
// view, and the skin table that each view entry and profile holds.
#pragma once

#include <list>
#include <map>
#include <string>

#include "kel/gfx/gcolor.h"

class KelObject;
class KelOFilter;
class KelWorkspace;

// The key of a skin: a filter name (possibly "name (database)") and a number.
class KelSkinFilter {
public:
    KelSkinFilter() = default;
    KelSkinFilter(const std::string& filterName, int number)
        : filterName(filterName), number(number) {}

    const std::string& getFilterName() const { return filterName; }
    int getNumber() const { return number; }
    bool operator==(const KelSkinFilter& other) const {
        return number == other.number && filterName == other.filterName;
    }
    bool operator!=(const KelSkinFilter& other) const { return !(*this == other); }

private:
    std::string filterName;
    int number = 0;
};

class KelSkin {
public:
    KelSkin() = default;
    KelSkin(const KelSkinFilter& filter, const GColor& color) : filter(filter), color(color) {}

    const KelSkinFilter& getFilter() const { return filter; }
    const GColor& getColor() const { return color; }
    void setColor(const GColor& value) { color = value; }

private:
    KelSkinFilter filter;
    GColor color;
};

// The skins of a view in precedence order (the last match wins) and its
// colours: key 1 "bg-color" for objects no skin matches, key 2 "pb-color".
class KelSkinTable {
public:
    using SkinList = std::list<KelSkin>;

    KelSkinTable();

    void addSkin(const KelSkin& skin) { skins.push_back(skin); }
    // An index at or past the end appends.
    void setSkin(std::size_t index, const KelSkin& skin);
    void removeSkin(std::size_t index);
    // Leaves the skin at index to, in both directions.
    void moveSkin(std::size_t from, std::size_t to);
    // The shared empty skin for an index out of range.
    const KelSkin& getSkin(std::size_t index) const;
    bool isValidIndex(std::size_t index) const { return index < skins.size(); }
    const KelSkin& findSkin(const KelSkinFilter& key) const;
    bool hasSkin(const KelSkinFilter& key) const;
    SkinList& getSkins() { return skins; }
    const SkinList& getSkins() const { return skins; }
    void clear() { skins.clear(); }

    // An undefined colour for a key never stored.
    GColor getColor(int key) const;
    void setColor(int key, const GColor& color) { colors[key] = color; }
    const std::map<int, GColor>& getColors() const { return colors; }

    // The colour of the last skin whose filter accepts the object itself;
    // without one the colour of key 1 and false.
    bool getObjectColor(KelObject* object, GColor& color, const KelWorkspace& workspace) const;
    // The filters that the skins name and the workspace holds, in skin order.
    void collectFilters(std::list<KelOFilter*>& filters, const KelWorkspace& workspace) const;

private:
    SkinList skins;
    std::map<int, GColor> colors;
};
