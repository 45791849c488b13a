/*
 * Stores a view's settings as named properties and reads them back, with an object's identity
 * spread over three of them. The setters and getters of an identity must agree on the suffixes and
 * on the text forms, since nothing else ties the three parts together.
 */
#include "kel/model/wsview.h"

#include <cstdint>
#include <mutex>

#include "kel/model/kind.h"
#include "qycore/qyio.h"

void KelWorkspaceView::setProperty(const std::string& propertyName, const QyValue& value) {
    properties.set(propertyName, KelPropertyValue(value, false, true, false), true);
}

QyValue KelWorkspaceView::getProperty(const std::string& propertyName) const {
    return getProperty(propertyName, QyValue());
}

// The default stands in only for an absent property; one stored with an empty text is returned as
// it is.
QyValue KelWorkspaceView::getProperty(const std::string& propertyName,
                                      const QyValue& defaultValue) const {
    KelPropertyValue value;
    if (!properties.get(propertyName, value)) return defaultValue;
    return value.getConstValue();
}

// The numbers are written as decimal text because an unsigned 32-bit id such as 3000000000 does
// not fit a signed int.
void KelWorkspaceView::setIdentityProperty(const std::string& prefix, const KelUIdent& id) {
    setProperty(prefix + "-id", QyValue(std::to_string(id.getId())));
    setProperty(prefix + "-dbid", QyValue(std::to_string(id.getDbid())));
    setProperty(prefix + "-kind", QyValue(kindToText(id.getKind())));
}

namespace {

// Ids are unsigned 32-bit numbers; one outside that range names no object
// rather than another one.
std::uint32_t idOf(const QyValue& value) {
    const long number = value.toLong();
    return number < 0 || number > long(UINT32_MAX) ? 0u : static_cast<std::uint32_t>(number);
}

}  // namespace

KelUIdent KelWorkspaceView::getIdentityProperty(const std::string& prefix) const {
    const std::int32_t kind = kindFromText(getProperty(prefix + "-kind").getText());
    const std::uint32_t id = idOf(getProperty(prefix + "-id"));
    const std::uint32_t dbid = idOf(getProperty(prefix + "-dbid"));
    // The database id goes first and the object id into the inner identity; both are plain 32-bit
    // numbers, so the compiler would not notice a swap.
    return KelUIdent(dbid, KelLIdent(id, kind));
}

// Looks for the name with number 0, the same key that addSkin stores.
bool KelWorkspaceView::hasSkin(const std::string& filterName) const {
    return skins.hasSkin(KelSkinFilter(filterName, 0));
}

void KelWorkspaceView::addSkin(const std::string& filterName, const GColor& color) {
    // Every other skin is kept, in file order, so that a table reads back as
    // it was written.
    if (filterName == "<none>") return;
    skins.addSkin(KelSkin(KelSkinFilter(filterName, 0), color));
}

QyOstream& operator<<(QyOstream& out, const KelWorkspaceView& view) {
    if (!out.isEnabled()) return out;
    // Already held by this thread when a whole workspace is being printed, which works because the
    // mutex is recursive.
    std::lock_guard<std::recursive_mutex> lock(QYIO::mutex());
    out << " WPVIEW --------------------------" << endl;
    out << "name=" << view.getName() << ",vtype=" << view.getType()
        << ",hidden=" << static_cast<int>(view.isHidden()) << endl;
    out << view.getProperties();
    out << " ---------------------------------";
    return out;
}
