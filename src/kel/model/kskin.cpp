/*
 * Keeps skins in an ordered list and picks an object's colour by asking the workspace for the
 * filter that each skin names. Filters are looked up by name at each call, so a skin whose filter
 * is not found stays in the table and is passed over.
 */
#include "kel/model/kskin.h"

#include <iterator>

#include "kel/model/workspace.h"

namespace {

// Lives until the program ends, so getSkin and findSkin can return a reference even on a miss.
const KelSkin& emptySkin() {
    static const KelSkin skin;
    return skin;
}

}  // namespace

KelSkinTable::KelSkinTable() {
    colors[1] = GColor(102, 204, 255);
    colors[2] = GColor(179, 155, 72);
}

void KelSkinTable::setSkin(std::size_t index, const KelSkin& skin) {
    if (index >= skins.size()) {
        skins.push_back(skin);
        return;
    }
    *std::next(skins.begin(), static_cast<long>(index)) = skin;
}

void KelSkinTable::removeSkin(std::size_t index) {
    if (index >= skins.size()) return;
    skins.erase(std::next(skins.begin(), static_cast<long>(index)));
}

void KelSkinTable::moveSkin(std::size_t from, std::size_t to) {
    if (from == to || from >= skins.size() || to >= skins.size()) return;
    // Copied first, because removeSkin destroys the list's own skin.
    const KelSkin skin = getSkin(from);
    removeSkin(from);
    // The index counts in the shortened list: moving 0 to 2 in A B C D leaves B C D and gives B C
    // A D.
    skins.insert(std::next(skins.begin(), static_cast<long>(to)), skin);
}

const KelSkin& KelSkinTable::getSkin(std::size_t index) const {
    if (index >= skins.size()) return emptySkin();
    return *std::next(skins.begin(), static_cast<long>(index));
}

const KelSkin& KelSkinTable::findSkin(const KelSkinFilter& key) const {
    for (const KelSkin& skin : skins)
        if (skin.getFilter() == key) return skin;
    return emptySkin();
}

bool KelSkinTable::hasSkin(const KelSkinFilter& key) const {
    for (const KelSkin& skin : skins)
        if (skin.getFilter() == key) return true;
    return false;
}

GColor KelSkinTable::getColor(int key) const {
    const auto it = colors.find(key);
    return it == colors.end() ? GColor() : it->second;
}

bool KelSkinTable::getObjectColor(KelObject* object, GColor& color,
                                  const KelWorkspace& workspace) const {
    bool matched = false;
    for (const KelSkin& skin : skins) {
        const KelOFilterHandle filter = workspace.getFilterConst(skin.getFilter().getFilterName());
        if (!filter) continue;
        if (filter->accept(object, true)) {
            // The walk goes on after a match, so a later skin overwrites this colour.
            color = skin.getColor();
            matched = true;
        }
    }
    if (!matched) color = getColor(1);
    return matched;
}

void KelSkinTable::collectFilters(std::list<KelOFilter*>& filters,
                                  const KelWorkspace& workspace) const {
    filters.clear();
    for (const KelSkin& skin : skins) {
        const KelOFilterHandle filter = workspace.getFilterConst(skin.getFilter().getFilterName());
        if (filter) filters.push_back(filter.get());
    }
}
