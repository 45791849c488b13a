#include "kel/model/guictx.h"

#include "kel/model/kapp.h"
#include "kel/model/viewtype.h"
#include "kel/time/tslevel.h"

KelGuiContext* KelGuiContext::s_instance = nullptr;

KelGuiContext* KelGuiContext::instance() {
    if (!s_instance) s_instance = new KelGuiContext();
    return s_instance;
}

void KelGuiContext::deleteInstance() {
    delete s_instance;
    s_instance = nullptr;
}

void KelGuiContext::forgetLevel() {
    if (s_instance) s_instance->level = nullptr;
}

GTimeScaleLevel* KelGuiContext::getLevel() const {
    if (!level) level = GTimeScaleLevel::monthLevel();
    return level;
}

KelGuiContext::KelGuiContext()
    : firstVisibleDate(0, KelTimeModifier::NONE), level(GTimeScaleLevel::monthLevel()) {
    flags["GRID"] = true;
    flags["CENTURIES"] = true;
    flags["GIS GRID"] = true;
    flags["GIS BOUNDS"] = false;
    flags["DEBUG"] = false;
}

bool KelGuiContext::getFlag(const std::string& name) const {
    const auto it = flags.find(name);
    return it != flags.end() && it->second;
}

void KelGuiContext::prepareWorkspaceViews() {
    auto& views = workspace.getViews();
    KelWorkspaceView& giv = views[KelViewType::LOCATIONS][0];
    giv.setProperty("grid", QyValue(getFlag("GIS GRID")));
    giv.setProperty("bounds", QyValue(getFlag("GIS BOUNDS")));
    // An entry without its type is not written: the browser's hidden state
    // and placement would be lost.
    for (const char* type :
         {KelViewType::LOCATIONS, KelViewType::HTML, KelViewType::GENEALOGY, KelViewType::MAIN}) {
        KelWorkspaceView& view = views[type][0];
        view.setName(type);
        view.setType(type);
    }
}

void KelGuiContext::setFirstVisibleDate(const KelTime& date) {
    firstVisibleDate = date;
}

void KelGuiContext::setScaleFactor(int sf) {
    if (sf == scaleFactor) return;
    const int old = scaleFactor;
    scaleFactor = sf;
    // The level may adjust the factor so that it fits the chosen level.
    GTimeScaleLevel* current = getLevel();
    GTimeScaleLevel* next = sf < old ? current->zoomOut(scaleFactor) : current->zoomIn(scaleFactor);
    if (next) level = next;
}

// The event tree is built by the application model when it is first asked
// for: nothing is recomputed here.
void KelGuiContext::setTimeUnit(const KelTimeUnit& unit, bool /*recompute*/) {
    level = GTimeScaleLevel::ofUnit(unit);
    if (!level) level = GTimeScaleLevel::yearLevel();
}

KelTimeUnit KelGuiContext::getSubDivisionUnit() const {
    return getLevel()->getSubDivisionUnit();
}

bool KelGuiContext::hasSelection() const {
    return KelApplication::instance()->getSelectedObject().isSet();
}

KelUIdent& KelGuiContext::getSelectedObject() {
    return KelApplication::instance()->getSelectedObject();
}
