// Events and locations, the two kinds of model object with a map position,
// and the positions that the location browser collects and picks from.
#pragma once

#include <cstdint>
#include <list>

#include "kel/gis/gisobj.h"
#include "kel/model/kobject.h"

class GISPainter;

class KelEvent : public KelObject {
public:
    KelEvent() = default;
    KelEvent(std::uint32_t id, std::uint32_t dbid)
        : KelObject(id, KelUIdent(dbid, KelLIdent(id, KelObjectKind::EVENT))) {}
    KelEvent(const KelEvent&) = default;
    KelEvent& operator=(const KelEvent&) = default;
    ~KelEvent() override;

    std::int32_t getClassId() const override { return KelClassId::EVENT; }
    // Through the event's only LOC reference; false with none or several.
    bool hasPosition() const override;
    bool getPosition(GISPoint& point) const override;
};

class KelLogicalLocation : public KelObject {
public:
    KelLogicalLocation() = default;
    KelLogicalLocation(std::uint32_t id, std::uint32_t dbid)
        : KelObject(id, KelUIdent(dbid, KelLIdent(id, KelObjectKind::LOCATION))) {}
    KelLogicalLocation(const KelLogicalLocation&) = default;
    KelLogicalLocation& operator=(const KelLogicalLocation&) = default;
    ~KelLogicalLocation() override;

    std::int32_t getClassId() const override { return KelClassId::LOCATION; }
    // True when the location's only GIS reference names a manifold labelled
    // "[position]".
    bool hasPosition() const override;
    bool getPosition(GISPoint& point) const override;

    // The integer property "location.ftype", 0 when absent.
    int getFeatureType() const;
    void setFeatureType(int code);

    // Adds the manifolds of the location's GIS references to the container
    // (not owned). References into a database that is not open and to
    // missing manifolds are passed over.
    void getManifold(const GISBounds& bounds, GISContainer& container) const;
    // Places the location at the point; returns the id of its "[position]"
    // manifold (new when it had none, for the caller to reference) or 0.
    std::uint32_t setPosition(const GISPoint& point);

private:
    // The manifold of the only GIS reference when it is the location's
    // "[position]" manifold; null otherwise.
    GISManifold* positionManifold(std::uint32_t* id) const;
};

// A map position of an object (not owned).
class KelPosition {
public:
    explicit KelPosition(KelObject* location = nullptr) : location(location) {}
    KelPosition(const KelPosition&) = default;
    KelPosition& operator=(const KelPosition&) = default;
    virtual ~KelPosition();

    virtual double squaredDistance(const GISPoint& point) const = 0;

    // Both throw the integer 0 when no location is set.
    KelObject* getLocation() const;
    KelUIdent getLocationOid() const;

private:
    KelObject* location;
};

class KelPointPosition : public KelPosition {
public:
    KelPointPosition(KelObject* location, const GISPoint& point)
        : KelPosition(location), point(point) {}

    double squaredDistance(const GISPoint& p) const override;
    const GISPoint& getPoint() const { return point; }
    void setPoint(const GISPoint& value) { point = value; }

private:
    GISPoint point;
};

// A position over a box: every point is at distance 0.
class KelBoxPosition : public KelPosition {
public:
    KelBoxPosition(KelObject* location, const GISPoint& first, const GISPoint& second)
        : KelPosition(location), first(first), second(second) {}

    double squaredDistance(const GISPoint&) const override { return 0.0; }

private:
    GISPoint first;
    GISPoint second;
};

class KelPositionIndex {
public:
    using PositionList = std::list<KelPointPosition>;

    void add(const KelPointPosition& position) { points.push_back(position); }
    const PositionList& getPositions() const { return points; }
    PositionList& getPositions() { return points; }
    // Turns every point into screen coordinates (y, x) of the painter.
    void project(GISPainter& painter);
    // The first of the nearest positions strictly inside the radius. Throws
    // the integer 0 when there is none; callers catch it.
    const KelPointPosition& findNearest(const GISPoint& point, double radius) const;

private:
    PositionList points;
};
