// One window entry of a workspace, or one display profile: name, type,
// display properties, window placement and the object skins.
#pragma once

#include <string>

#include "kel/model/kident.h"
#include "kel/model/kskin.h"
#include "kel/model/property.h"
#include "qycore/qyvalue.h"

class QyOstream;

class KelWorkspaceView {
public:
    struct Geometry {
        int x = 0;
        int y = 0;
        int cx = 0;
        int cy = 0;
        bool operator==(const Geometry& o) const {
            return x == o.x && y == o.y && cx == o.cx && cy == o.cy;
        }
    };

    KelWorkspaceView() = default;

    const std::string& getName() const { return name; }
    void setName(const std::string& value) { name = value; }
    const std::string& getType() const { return type; }
    void setType(const std::string& value) { type = value; }

    KelPropertySet& getProperties() { return properties; }
    const KelPropertySet& getProperties() const { return properties; }
    // Stored editable, persistent and not internal, replacing a present value.
    void setProperty(const std::string& name, const QyValue& value);
    QyValue getProperty(const std::string& name) const;
    QyValue getProperty(const std::string& name, const QyValue& defaultValue) const;
    // prefix-id, prefix-dbid and prefix-kind.
    void setIdentityProperty(const std::string& prefix, const KelUIdent& id);
    KelUIdent getIdentityProperty(const std::string& prefix) const;

    const Geometry& getGeometry() const { return geometry; }
    void setGeometry(const Geometry& value) { geometry = value; }
    void setGeometry(int x, int y, int cx, int cy) { geometry = Geometry{x, y, cx, cy}; }
    // 0 normal, 1 minimized, 2 maximized.
    int getWindowState() const { return windowState; }
    void setWindowState(int state) { windowState = state; }
    bool isHidden() const { return hidden; }
    void setHidden(bool flag) { hidden = flag; }

    KelSkinTable& getObjectSkins() { return skins; }
    const KelSkinTable& getObjectSkinsConst() const { return skins; }
    bool hasSkin(const std::string& filterName) const;
    // Appends a skin of the filter (number 0); "<none>" is ignored.
    void addSkin(const std::string& filterName, const GColor& color);

private:
    std::string name;
    std::string type;
    KelPropertySet properties;
    Geometry geometry;
    int windowState = 0;
    bool hidden = false;
    KelSkinTable skins;
};

QyOstream& operator<<(QyOstream& out, const KelWorkspaceView& view);
