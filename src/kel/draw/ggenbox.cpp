/*
 * Draws the person frames of a family tree and the lines that join them, and answers clicks on the
 * frames. A link stores no coordinates: when painted it asks its tree node where the boxes lie,
 * has them measure their texts, and derives its lines from the result. A child link takes its
 * starting point from its couple link's geometry, so both agree on where the plus sign is.
 * Measuring a box also stores its frame height, which its bounds and hit test read later, so their
 * answers can change after the first measurement.
 */
#include "kel/draw/ggenbox.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "kel/gfx/gfont.h"
#include "kel/draw/gcontext.h"
#include "kel/draw/ggentree.h"
#include "kel/draw/glabel.h"
#include "kel/draw/gscene.h"
#include "kel/model/kobject.h"
#include "qycore/qystring.h"

namespace {

// Sums of far-off positions and huge zooms are worked out in 64 bits and
// held inside the painter's integers.
int px(long long v) {
    // An overflowing sum stops at the end of the int range; a plain cast could turn a position far
    // to the right into a negative one.
    return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

GPoint at(long long x, long long y) {
    return GPoint(px(x), px(y));
}

GPoint offset(const GPoint& p, long long dx, long long dy) {
    return at(p.x() + dx, p.y() + dy);
}

// One date gives its text alone, two are joined by a dash. An undefined start leaves its side
// blank, so with an open end the result is " - ...".
std::wstring dateText(const KelObject& person) {
    const EventTime& when = person.getWhen();
    std::wstring text;
    const KelTime& start = when.getFirst();
    if (start.isDefined()) text = trimW(start.format("DD SM YYYY"));
    if (when.getCount() == 2) {
        text += L" - ";
        const KelTime& end = when.at(1);
        if (end.getModifier() == KelTimeModifier::OPEN)
            text += L"...";
        else if (end.isDefined())
            text += trimW(end.format("DD SM YYYY"));
        else
            text += L"?";
    }
    return text;
}

// A person box is asked for its drawn frame, because its getBounds reports the maximum width and
// link ends would then miss the visible edge.
void measureObject(GScene& scene, GObject* object, int& width, int& height) {
    if (auto* box = dynamic_cast<GGenPersonBox*>(object)) {
        box->measure(scene, width, height);
        return;
    }
    GPoint tl, br;
    const GPoint size = object->getBounds(tl, br);
    width = size.x();
    height = size.y();
}

// The cast also yields null for a null object, so a missing partner counts as EMPTY and the caller
// needs no check.
int boxKind(GObject* object) {
    auto* box = dynamic_cast<GGenPersonBox*>(object);
    return box ? box->getKind() : GGenPersonBox::EMPTY;
}

}  // namespace

// The font shrinks with the scale by truncation: at 0.5 it is 7 high and 3 wide; at 0.3 the width
// falls to 1 and no labels are made. Both label pointers then stay null, which measure and
// getNameFontId allow for.
GGenPersonBox::GGenPersonBox(const GDrawContext& context, KelObject* person, int kind,
                             const GPoint& minSize, const GPoint& maxSize, double scale)
    : minSize(minSize), maxSize(maxSize), scale(scale), person(person), kind(kind) {
    const int fontHeight = gdetail::truncate(14 * scale);
    const int fontWidth = gdetail::truncate(6 * scale);
    // Too small to read: the frame alone.
    if (fontWidth <= 1 || !person) return;
    GFont font;
    font.parse("----roman.arial+" + std::to_string(fontHeight) + "+" + std::to_string(fontWidth));
    const int width = px(static_cast<long long>(maxSize.x()) - 2 * margin);
    nameLabel = new GLabel(person->getDisplayName(context.language), width, font);
    addChild(nameLabel, GPoint(margin, margin), true);
    dateLabel = new GLabel(dateText(*person), width, font);
    addChild(dateLabel, at(margin, static_cast<long long>(fontHeight) + margin + 1), true);
}

// Both labels are made with the same font, so measure uses this id for the dates as well.
int GGenPersonBox::getNameFontId() const {
    return nameLabel ? nameLabel->getFontId() : -1;
}

// With widths from 80 to 150, a text 60 wide gives 80, one of 100 gives 104 and one of 170 gives
// 150. The height is not held to minSize or maxSize; without labels it is 4 + 2 * 1 = 6.
void GGenPersonBox::measure(GScene& scene, int& width, int& height) {
    const int pad = 2 * margin;
    long long w = minSize.x();
    long long lineHeight = 1;
    GPoint extent;
    if (nameLabel) {
        scene.getTextExtent(nameLabel->getText(), getNameFontId(), extent);
        w = std::max<long long>(w, static_cast<long long>(extent.x()) + pad);
        lineHeight = extent.y();
    }
    if (dateLabel) {
        extent = GPoint();
        scene.getTextExtent(dateLabel->getText(), getNameFontId(), extent);
        w = std::max<long long>(w, static_cast<long long>(extent.x()) + pad);
        // An empty text may measure 0 high: the name's line height stays.
        if (extent.y() != 0) lineHeight = extent.y();
    }
    width = px(std::min<long long>(w, maxSize.x()));
    height = px(pad + 2 * lineHeight);
    // Kept for getBounds and hitTest, which have no scene to measure with.
    measuredHeight = height;
}

GPoint GGenPersonBox::getBounds(GPoint& topLeft, GPoint& bottomRight) {
    topLeft = GPoint();
    bottomRight = maxSize;
    if (bottomRight.y() < measuredHeight) bottomRight.y() = measuredHeight;
    return bottomRight;
}

void GGenPersonBox::paint(GScene& scene, const GPoint& origin, int pass) {
    GComposite::paint(scene, origin, pass);
    // The children get each pass, the frame belongs to pass 0 alone. Measuring again here makes
    // the frame fit the scene being painted on.
    if (pass != 0 || kind == EMPTY) return;
    int w = 0, h = 0;
    measure(scene, w, h);
    scene.selectPen(kind == ADOPTED ? DOTTED_PEN : SOLID_PEN);
    scene.selectBrush(BOX_BRUSH);
    scene.drawRectangle(origin, offset(origin, w, h), true);
}

bool GGenPersonBox::hitTest(const GPoint& point, int action, GHitHandler& handler) {
    // A text line taller than the maximum frame makes the drawn frame
    // higher; a click on that lower part still belongs to the box.
    const int bottom = std::max(maxSize.y(), measuredHeight);
    // The edges do not count: with a maximum width of 150, x from 1 to 149 hits. A box without a
    // person answers too and hands the handler a null person.
    if (point.x() <= 0 || point.x() >= maxSize.x() || point.y() <= 0 || point.y() >= bottom)
        return false;
    handler.onHit(this, action, 0, person);
    return true;
}

// A null origin keeps the earlier one, and the target is appended, so a second call adds an end
// rather than replacing it.
void GGenLink::setEnds(GObject* origin, GObject* target) {
    if (origin) this->origin = origin;
    addTarget(target);
}

void GGenLink::addTarget(GObject* target) {
    if (target) targets.push_back(target);
}

GObject* GGenLink::getSingleTarget() const {
    return targets.size() == 1 ? targets.front() : nullptr;
}

// The position is relative to the tree node, not to the scene. On false, width and height are left
// as they were.
bool GGenLink::place(GScene& scene, GObject* object, GPoint& position, int& width,
                     int& height) const {
    position = GPoint();
    if (!object || !tree || !tree->findPosition(object, position)) return false;
    measureObject(scene, object, width, height);
    return true;
}

// All points are in the tree node's coordinates and share the height of the origin box's middle.
// Example: origin at x 0 and 100 wide, partner at 227, s = 9. Then l = (227 - 100 - 8 - 9) / 2 =
// 55, a.x = 102, b.x = 225 and c.x = 163, which leaves two pixels free between each box, line and
// plus sign.
bool GGenCoupleLink::computeGeometry(GScene& scene, GPoint& a, GPoint& b, GPoint& c, int& l,
                                     int& s) {
    l = 0;
    s = gdetail::truncate(9 * scale);
    if (!origin) return false;
    GPoint p1;
    int w1 = 0, h1 = 0;
    if (!place(scene, origin, p1, w1, h1)) return false;
    long long length = 10;
    if (GObject* target = getSingleTarget()) {
        GPoint p2;
        int w2 = 0, h2 = 0;
        if (!place(scene, target, p2, w2, h2)) return false;
        length = (static_cast<long long>(p2.x()) - p1.x() - w1 - 8 - s) / 2;
    }
    l = px(length);
    const long long half = h1 / 2;
    a = offset(p1, static_cast<long long>(w1) + 2, half);
    b = offset(p1, static_cast<long long>(w1) + 2 * length + s + 6, half);
    // A secondary link has its sign close to the partner box, since its line comes down just
    // before that box; the middle of the stretch may hold earlier partners.
    if (secondary)
        c = offset(b, -12 - s / 2, 0);
    else
        c = offset(p1, static_cast<long long>(w1) + length + 4 + s / 2, half);
    return true;
}

namespace {

// The one place where node coordinates become scene coordinates, so callers must not add the
// origin themselves.
void line(GScene& scene, const GPoint& origin, const GPoint& from, const GPoint& to) {
    scene.drawLine(from + origin, to + origin);
}

void plusSign(GScene& scene, const GPoint& origin, const GPoint& c, int s) {
    line(scene, origin, offset(c, -(s / 2), 0), offset(c, s / 2 + 1, 0));
    line(scene, origin, offset(c, 0, -(s / 2)), offset(c, 0, s / 2 + 1));
}

}  // namespace

void GGenCoupleLink::paint(GScene& scene, const GPoint& origin, int pass) {
    if (pass != 0) return;
    GPoint a, b, c;
    int l = 0, s = 0;
    if (!computeGeometry(scene, a, b, c, l, s)) return;
    auto selectLinePen = [&] {
        if (kind == 0) {
            scene.selectPen(GGenPersonBox::SOLID_PEN);
        } else {
            scene.selectBrush(GGenPersonBox::LINK_BRUSH);
            scene.selectPen(GGenPersonBox::DOTTED_PEN);
        }
    };
    selectLinePen();
    if (!secondary) {
        line(scene, origin, a, offset(a, l, 0));
        line(scene, origin, offset(b, -static_cast<long long>(l), 0), b);
        // The sign is solid even when the couple's line is dotted.
        scene.selectPen(GGenPersonBox::SOLID_PEN);
        plusSign(scene, origin, c, s);
        return;
    }
    // The detour of a secondary couple leaves the origin box, climbs by e, runs across above the
    // row and comes down before the partner box.
    const long long d = gdetail::truncate(10 * scale);
    const long long e = gdetail::truncate(35 * scale);
    const GPoint foot = offset(a, d / 2, 0);
    const GPoint top = offset(a, d / 2, -e);
    line(scene, origin, a, foot);
    line(scene, origin, foot, top);
    if (boxKind(getSingleTarget()) != GGenPersonBox::EMPTY) {
        // At scale 1, d = 10 and s = 9: the line comes down at b.x - 33 and runs to b.x - 23, the
        // sign spans b.x - 20 to b.x - 11, and the last piece starts at b.x - 9.
        const long long across = static_cast<long long>(b.x()) - 2 * d - s - 4;
        const GPoint corner = at(across, static_cast<long long>(b.y()) - e);
        const GPoint down = at(across, b.y());
        line(scene, origin, top, corner);
        line(scene, origin, corner, down);
        line(scene, origin, down, at(static_cast<long long>(b.x()) - d - s - 4, b.y()));
        scene.selectPen(GGenPersonBox::SOLID_PEN);
        plusSign(scene, origin, c, s);
        line(scene, origin, at(static_cast<long long>(b.x()) - d + 1, b.y()), b);
    } else {
        // Without a visible partner there is no sign; the line drops at c.x past the row's middle
        // and so meets the stem that the child link starts at the same x.
        const GPoint corner = at(c.x(), static_cast<long long>(b.y()) - e);
        line(scene, origin, top, corner);
        line(scene, origin, corner, at(c.x(), static_cast<long long>(b.y()) + s + 4));
    }
}

void GGenChildLink::paint(GScene& scene, const GPoint& origin, int pass) {
    if (pass != 0 || !couple || targets.empty()) return;
    GPoint a, b, c;
    int l = 0, s = 0;
    if (!couple->computeGeometry(scene, a, b, c, l, s)) return;
    // The stem starts a little below the lower arm of the plus sign, whose half length is s / 2.
    const GPoint t = offset(c, 0, s / 2 + 4);
    GPoint p0;
    if (!tree || !tree->findPosition(targets.front(), p0)) return;
    // The line across lies halfway between stem top and children. With t.y = 30 and p0.y = 130,
    // half is 50: the stem ends at 81, the children's lines at 79 and the line across is at 80.
    // The extra pixel on each makes them meet even when the halving drops a remainder.
    const long long half = (static_cast<long long>(p0.y()) - t.y()) / 2;
    scene.selectPen(kind == 1 ? GGenPersonBox::DOTTED_PEN : GGenPersonBox::SOLID_PEN);
    line(scene, origin, t, offset(t, 0, half + 1));
    const std::size_t n = targets.size();
    const bool odd = n % 2 == 1;
    const std::size_t mid = n / 2;
    bool centred = false;
    GPoint left, right;
    std::size_t i = 0;
    for (GObject* target : targets) {
        GPoint p;
        int w = 0, h = 0;
        // A child's line off the scene is not drawn; the first, the middle
        // and the last are measured still, the line across depends on them.
        if (i != 0 && i != mid && i + 1 != n && tree && tree->findPosition(target, p)) {
            // The bounds need no text measuring, and their maximum width covers the middle of the
            // narrower drawn frame, where the line hangs.
            GPoint tl, br;
            target->getBounds(tl, br);
            const long long left = static_cast<long long>(origin.x()) + p.x() + tl.x();
            const long long right = static_cast<long long>(origin.x()) + p.x() + br.x();
            const long long foot = static_cast<long long>(origin.y()) + p.y();
            // half is negative when the children lie above the sign, so the ends are sorted before
            // the test.
            const long long top = std::min(foot, foot - half - 1);
            const long long bottom = std::max(foot, foot - half - 1);
            if (right < 0 || left > scene.getWidth() || bottom < 0 || top > scene.getHeight()) {
                ++i;
                continue;
            }
        }
        if (!place(scene, target, p, w, h)) {
            // The index moves on for a skipped child too, as the first, middle and last are told
            // by their place in the list.
            ++i;
            continue;
        }
        long long dx = w / 2;
        if (odd && i == mid) {
            // The middle child hangs straight below the plus sign when the
            // sign lies over its box.
            dx = static_cast<long long>(c.x()) - p.x();
            // For a box 100 wide the sign must lie 10 to 90 pixels from its left edge; at 95 the
            // line hangs from the middle, 50, and centred asks for a line across.
            if (dx < 10 || dx > static_cast<long long>(w) - 10) {
                dx = w / 2;
                centred = true;
            }
        }
        line(scene, origin, offset(p, dx, 0), offset(p, dx, -half - 1));
        if (i == 0) left = offset(p, w / 2, -half);
        if (i == n - 1) right = offset(p, w / 2 + 1, -half);
        ++i;
    }
    // A single child straight below the sign is already joined by the stem.
    if (n == 1 && !centred) return;
    // The line across is stretched to the sign, which may lie beside all the children.
    left.x() = std::min(left.x(), c.x());
    right.x() = std::max(right.x(), c.x());
    line(scene, origin, left, right);
}
