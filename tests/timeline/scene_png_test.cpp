// A whole timeline scene over an event cache of two databases, rendered
// off-screen by resetView, saved as PNG and compared with the reference
// image kept beside this test. Text is drawn in DejaVu Sans (installed with
// the build packages); the comparison allows for the small differences of
// font rendering between machines.
#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "device/gdcdevice.h"
#include "kel/draw/gevmap.h"
#include "kel/draw/gscene.h"
#include "kel/model/kfilter.h"
#include "kel/model/ktree.h"
#include "support/tempdir.h"
#include "timeline/timelinefix.h"

namespace {

const char* const kReference = KEL_TEST_DATA "/timeline-scene.png";

KelOFilterHandle nameFilter(const std::wstring& pattern) {
    auto filter = std::make_shared<KelOFilter>(true, true);
    KelPattern p;
    p.setText(pattern);
    filter->addCriterion(
        KelBasicFilter::create("strict", "event.name", KelOperation::byName("like"), p));
    return filter;
}

// Pixels whose colour differs by more than the tolerance in a channel.
int differingPixels(const QImage& a, const QImage& b, int tolerance) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > tolerance ||
                std::abs(qGreen(p) - qGreen(q)) > tolerance ||
                std::abs(qBlue(p) - qBlue(q)) > tolerance)
                ++count;
        }
    return count;
}

// 4 x 4 blocks whose mean colour differs by more than the tolerance: a
// glyph drawn a pixel apart hardly moves a block's mean, a bar or a band
// in the wrong place moves many.
int differingBlocks(const QImage& a, const QImage& b, int tolerance) {
    int count = 0;
    for (int by = 0; by + 4 <= a.height(); by += 4)
        for (int bx = 0; bx + 4 <= a.width(); bx += 4) {
            int d[3] = {0, 0, 0};
            for (int y = by; y < by + 4; ++y)
                for (int x = bx; x < bx + 4; ++x) {
                    const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                    d[0] += qRed(p) - qRed(q);
                    d[1] += qGreen(p) - qGreen(q);
                    d[2] += qBlue(p) - qBlue(q);
                }
            if (std::abs(d[0]) > 16 * tolerance || std::abs(d[1]) > 16 * tolerance ||
                std::abs(d[2]) > 16 * tolerance)
                ++count;
        }
    return count;
}

class ScenePngTest : public TimelineTest {
protected:
    void SetUp() override {
        TimelineTest::SetUp();
        savedFont = QGuiApplication::font();
        QGuiApplication::setFont(QFont("DejaVu Sans", 8));
    }
    void TearDown() override {
        QGuiApplication::setFont(savedFont);
        TimelineTest::TearDown();
    }
    QFont savedFont;
};

TEST_F(ScenePngTest, WholeSceneMatchesTheReference) {
    // Two databases, a period with the persons of a reign, nesting, a
    // selection, a relation, qualifiers.
    markPeriod(dated(a, 1, "[1900;1914]", L"Belle Epoque"));
    dated(a, 2, "[1914;1918]", L"War");
    dated(a, 3, "[1916;1916]", L"Verdun (battle)");
    refer(a, 2, 3, KelReference::AGG);
    dated(a, 4, "[bef. 1925;aft. 1935]", L"Roaring years");
    dated(b, 1, "[1903;1960]", L"Long life");
    dated(b, 2, "ar. 1950", L"Around");
    dated(b, 3, "1939", L"Open")
        ->setWhen(EventTime(KelTimeInterval(KelTime(1939, KelTimeModifier::NONE),
                                            KelTime(1945, KelTimeModifier::OPEN))));
    refer(a, 1, 4, KelReference::LINK);
    ws().setFilter("war", nameFilter(L"*War*"));
    entry().addSkin("war", GColor(230, 80, 60));
    entry().getObjectSkins().setColor(1, GColor(120, 170, 230));
    entry().getObjectSkins().setColor(2, GColor(90, 160, 90));
    for (const char* name : {"period", "cperiod", "cent", "grid", "label"})
        entry().setProperty(name, QyValue(true));
    entry().setProperty("font-lbe", QyValue("----swiss.DejaVu Sans+11+0"));
    entry().setProperty("font-tl", QyValue("----swiss.DejaVu Sans+10+0"));
    KelOVCache& c = cache();
    yearView(480, 240);
    entry().setProperty("sf", QyValue(8));
    c.remap(group());
    KelEventTree& tree = *c.getTree();
    tree.getItem(tree.findItemId(ev(a, 2))).setExpanded(true);
    c.invalidateRowIndex();
    KelApplication::instance()->setSelection(KelSelection(ev(b, 1)));

    GBitmapDeviceFactory factory;
    GScene* scene = resetView(drawContext(), &c, &factory);
    ASSERT_NE(scene, nullptr);
    scene->paint();
    TempDir dir;
    const std::string path = (dir.path() / "scene.png").string();
    scene->saveImage(path.c_str(), 3);
    scene->deleteChildren();
    GDevice* device = factory.deletePainter(scene->setPainter(nullptr));
    factory.releaseDevice(device, 0);
    delete scene;
    delete device;

    QImage actual(QString::fromStdString(path));
    ASSERT_FALSE(actual.isNull()) << "no PNG written";
    actual = actual.convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(actual.size(), QSize(480, 240));
    if (const char* update = std::getenv("KEL_UPDATE_REFERENCE"); update && *update) {
        std::filesystem::copy_file(path, kReference,
                                   std::filesystem::copy_options::overwrite_existing);
        GTEST_SKIP() << "reference written to " << kReference;
    }
    QImage expected(QString::fromUtf8(kReference));
    ASSERT_FALSE(expected.isNull()) << kReference;
    expected = expected.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(expected.size(), actual.size());
    // Anti-aliasing and hinting differ between machines: pixels may differ
    // where text is, block means hardly do.
    const int pixels = actual.width() * actual.height();
    const int differing = differingPixels(actual, expected, 64);
    const int blocks = differingBlocks(actual, expected, 32);
    EXPECT_LE(differing, pixels / 20) << "pixels differing";
    // 1.5 % of the blocks: this also lets a monospaced label font without
    // anti-aliasing pass, which is more than machines differ by.
    const int allowedBlocks = pixels / 16 * 3 / 200;
    EXPECT_LE(blocks, allowedBlocks) << "4 x 4 blocks differing";
    if (differing > pixels / 20 || blocks > allowedBlocks) {
        const std::string kept = ::testing::TempDir() + "timeline-scene-actual.png";
        actual.save(QString::fromStdString(kept));
        ADD_FAILURE() << "actual image in " << kept;
    }
    // The comparison is not blind: the same scene a row lower is far off.
    QImage shifted = expected.copy(0, -20, expected.width(), expected.height());
    EXPECT_GT(differingBlocks(shifted, expected, 32), 4 * allowedBlocks);
}

}  // namespace
