// Geographic objects: coordinates, boxes and the shapes of a database's
// geographic data (labelled points, line strings, chains, named areas).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class GISPainter;

// A point in decimal degrees: latitude (north) first, then longitude (east).
class GISPoint {
public:
    GISPoint() = default;
    GISPoint(double lat, double lon) : m_latitude(lat), m_longitude(lon) {}

    double& latitude() { return m_latitude; }
    double latitude() const { return m_latitude; }
    double& longitude() { return m_longitude; }
    double longitude() const { return m_longitude; }

    bool operator==(const GISPoint& other) const {
        return m_latitude == other.m_latitude && m_longitude == other.m_longitude;
    }
    bool operator!=(const GISPoint& other) const { return !(*this == other); }

    friend GISPoint operator-(const GISPoint& a, const GISPoint& b) {
        return GISPoint(a.m_latitude - b.m_latitude, a.m_longitude - b.m_longitude);
    }
    static GISPoint absDifference(const GISPoint& a, const GISPoint& b);
    // Component-wise: latitude and longitude are chosen separately.
    static GISPoint minimum(const GISPoint& a, const GISPoint& b);
    static GISPoint maximum(const GISPoint& a, const GISPoint& b);

private:
    double m_latitude = 0.0;
    double m_longitude = 0.0;
};

using GISPointList = std::vector<GISPoint>;

// The straight line between two points, as a line string hands it to the painter.
class GISSegment {
public:
    GISSegment() = default;
    GISSegment(const GISPoint& first, const GISPoint& second) : m_first(first), m_second(second) {}

    GISPoint& getFirst() { return m_first; }
    const GISPoint& getFirst() const { return m_first; }
    GISPoint& getSecond() { return m_second; }
    const GISPoint& getSecond() const { return m_second; }

protected:
    GISPoint m_first;
    GISPoint m_second;
};

// A latitude and longitude box: min is the south-west corner, max the
// north-east one. The default box is empty (undefined).
class GISBounds : public GISSegment {
public:
    GISBounds() = default;
    GISBounds(const GISPoint& p1, const GISPoint& p2);

    bool isDefined() const { return !m_empty; }
    GISPoint& getMin() { return m_first; }
    const GISPoint& getMin() const { return m_first; }
    GISPoint& getMax() { return m_second; }
    const GISPoint& getMax() const { return m_second; }

    double getLatitudeSpan() const { return m_second.latitude() - m_first.latitude(); }
    double getLongitudeSpan() const { return m_second.longitude() - m_first.longitude(); }
    // These look at the corners only, not at the empty flag.
    bool isPoint() const { return getLatitudeSpan() == 0.0 && getLongitudeSpan() == 0.0; }
    bool contains(const GISPoint& p) const;
    bool intersects(const GISBounds& other) const;

    void extend(const GISBounds& other);
    // "Enlarge view": twice the spans about the same centre.
    void doubleSize();

private:
    bool m_empty = true;
};

// Kind codes of the geographic objects.
enum GISObjectKind : int {
    GIS_NONE = 0,
    GIS_TEXT = 1,
    GIS_CHAIN = 2,
    GIS_RING = 3,
    GIS_STRING = 4,
    GIS_NODE = 5,
    GIS_NODE_LABEL = 6,
    GIS_MANIFOLD = 7,
};

// The base of every geographic shape.
class GISObject {
public:
    GISObject() = default;
    GISObject(const GISObject&) = default;
    GISObject& operator=(const GISObject&) = default;
    virtual ~GISObject();

    virtual GISObject* clone() const = 0;
    virtual int getKind() const { return GIS_NONE; }
    virtual void setLevel(int /*level*/) {}
    virtual int getLevel() const { return 0; }
    // One level pass of the map drawing; the view box is only passed on. A
    // shape that holds line strings and draws at some levels only tells the
    // painter (GISPainter::beginLevelBound), as a container with a layer does.
    virtual void draw(GISPainter& painter, int level, const GISBounds* view) const = 0;
    virtual void getBounds(GISBounds& out) const = 0;
    virtual bool isSinglePoint() const { return false; }
    virtual const std::wstring& getLabel() const;
    virtual void setLabel(const std::wstring& /*label*/) {}
    virtual std::ostream& print(std::ostream& out, const std::string& indent) const;

    std::uint32_t getId() const { return m_id; }
    void setId(std::uint32_t id) { m_id = id; }

protected:
    std::ostream& printBase(std::ostream& out, const std::string& indent) const;

private:
    std::uint32_t m_id = 0;
};

// A holder of other objects, owned or referenced. A layer of -1 is drawn at
// every level. A copy refers to the same objects and owns none of them.
class GISContainer : public GISObject {
public:
    class Item {
    public:
        Item(GISObject* object, bool owned) : m_owned(owned), m_object(object) {}
        bool isOwned() const { return m_owned; }
        GISObject* object() const { return m_object; }
        // Throws the integer 0 when the item holds no object.
        GISObject* checkedObject() const;
        std::uint32_t getId() const { return checkedObject()->getId(); }
        int getKind() const { return checkedObject()->getKind(); }
        // Gives up ownership; returns whether the item owned its object.
        bool release();
        std::ostream& print(std::ostream& out, const std::string& indent) const;

    private:
        bool m_owned;
        GISObject* m_object;
    };
    using ItemList = std::vector<Item>;

    GISContainer() = default;
    GISContainer(const GISContainer& other);
    GISContainer& operator=(const GISContainer& other);
    ~GISContainer() override;

    GISObject* clone() const override { return new GISContainer(*this); }
    void setLevel(int level) override { m_layer = level; }
    int getLevel() const override { return m_layer; }
    void draw(GISPainter& painter, int level, const GISBounds* view) const override;
    void getBounds(GISBounds& out) const override;
    bool isSinglePoint() const override;
    std::ostream& print(std::ostream& out, const std::string& indent) const override;
    // Deletes the owned objects, then empties the list.
    virtual void clear();

    void add(GISObject* object, bool owned);
    ItemList& getItems() { return m_items; }
    const ItemList& getItems() const { return m_items; }
    std::size_t getCount() const { return m_items.size(); }
    // The first object of that id and kind, in list order; null when none.
    GISObject* find(std::uint32_t id, int kind) const;

private:
    // Guards the walks of draw, bounds and print against a container that
    // was made to hold itself.
    struct WalkGuard {
        explicit WalkGuard(const GISContainer& c) : busy(c.m_walking), entered(!busy) {
            if (entered) busy = true;
        }
        ~WalkGuard() {
            if (entered) busy = false;
        }
        bool& busy;
        bool entered;
    };

    ItemList m_items;
    int m_layer = -1;
    mutable bool m_walking = false;
};

// A named area: the shapes of one location.
class GISManifold : public GISContainer {
public:
    GISManifold() = default;
    GISManifold(const GISManifold&) = default;
    GISManifold& operator=(const GISManifold&) = default;

    GISObject* clone() const override { return new GISManifold(*this); }
    int getKind() const override { return GIS_MANIFOLD; }
    const std::wstring& getLabel() const override { return m_name; }
    void setLabel(const std::wstring& label) override { m_name = label; }

private:
    std::wstring m_name;
};

// Line strings joined end to end into one line, or into a ring when it closes.
class GISChain : public GISContainer {
public:
    GISChain() = default;
    GISChain(const GISChain&) = default;
    GISChain& operator=(const GISChain&) = default;

    GISObject* clone() const override { return new GISChain(*this); }
    int getKind() const override { return GIS_CHAIN; }
    void draw(GISPainter& painter, int level, const GISBounds* view) const override;
};

// A line through its points, in order.
class GISString : public GISObject {
public:
    GISString() = default;

    GISObject* clone() const override { return new GISString(*this); }
    int getKind() const override { return GIS_STRING; }
    void draw(GISPainter& painter, int level, const GISBounds* view) const override;
    void getBounds(GISBounds& out) const override;
    bool isSinglePoint() const override { return m_points.size() == 1; }

    void addPoint(const GISPoint& p) { m_points.push_back(p); }
    GISPointList& getPoints() { return m_points; }
    const GISPointList& getPoints() const { return m_points; }
    std::size_t getPointCount() const { return m_points.size(); }
    void copyPoints(GISPointList& out, bool clearFirst) const;
    // (0, 0) for a line string without points.
    const GISPoint& firstPoint() const;
    const GISPoint& lastPoint() const;

private:
    GISPointList m_points;
};

// A text at a position; its text is not its label, and it draws nothing.
class GISText : public GISObject {
public:
    GISText() = default;
    GISText(const GISPoint& position, const std::wstring& text)
        : m_position(position), m_text(text) {}

    GISObject* clone() const override { return new GISText(*this); }
    int getKind() const override { return GIS_TEXT; }
    void draw(GISPainter& /*painter*/, int /*level*/, const GISBounds* /*view*/) const override {}
    void getBounds(GISBounds& out) const override;

    const GISPoint& getPosition() const { return m_position; }
    const std::wstring& getText() const { return m_text; }

private:
    GISPoint m_position;
    std::wstring m_text;
};

// A named point (a place), drawn only in the pass of its own level.
class GISNodeLabel : public GISObject {
public:
    GISNodeLabel(const GISPoint& position, int level) : m_position(position), m_level(level) {}

    GISObject* clone() const override { return new GISNodeLabel(*this); }
    int getKind() const override { return GIS_NODE_LABEL; }
    void setLevel(int level) override { m_level = level; }
    int getLevel() const override { return m_level; }
    void draw(GISPainter& painter, int level, const GISBounds* view) const override;
    void getBounds(GISBounds& out) const override;
    bool isSinglePoint() const override { return true; }
    const std::wstring& getLabel() const override { return m_label; }
    void setLabel(const std::wstring& label) override { m_label = label; }

    const GISPoint& getPosition() const { return m_position; }
    void setPosition(const GISPoint& p) { m_position = p; }

private:
    GISPoint m_position;
    int m_level;
    std::wstring m_label;
};

// Coverage codes ("fc"): 0 "PO", 1 "HS", 2 "HY", 3 "RD", 4 "RR", 5 "PP".
// Any other text gives 0; any other code the empty text.
int gisCoverageCode(const std::string& text);
std::string gisCoverageText(int code);
// Feature types of a location: 2 "HY", 3 "HS", 4 "RD", 5 "RR", 6 "PP".
std::string gisFeatureTypeText(int featureType);
// The kinds text at the head of a database dump.
std::ostream& printGisKinds(std::ostream& out);
