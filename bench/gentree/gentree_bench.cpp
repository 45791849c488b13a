// Laying out and painting the genealogical tree of a person with twelve
// generations of ancestors (every ancestor known) and twelve generations of
// descendants (every descendant married, two children a couple), on a
// full-HD bitmap through the Qt painter and through a painter that draws
// nothing.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <memory>
#include <string>

#include "device/gdcdevice.h"
#include "device/gdcpainter.h"
#include "kel/draw/gcontext.h"
#include "kel/draw/ggentree.h"
#include "kel/draw/gscene.h"
#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/kobject.h"
#include "../support/guiapp.h"
#include "../support/nullpainter.h"

namespace {

// The cost doubles with each step: g generations make 2^(g+1) - 2 ancestors and 3 * (2^g - 1)
// descendants and partners. For 12 that is 8190 + 12285, with the root 20476 persons.
constexpr int kGenerations = 12;

// Holds plain pointers and deletes none of the persons it makes. nextId and persons advance
// together in person(), so ids run from 1 without gaps.
struct Family {
    KelDatabaseInstance* db = nullptr;
    KelObject* root = nullptr;
    std::uint32_t nextId = 1;
    std::size_t persons = 0;

    KelObject* person(const std::string& gender) {
        const std::uint32_t id = nextId++;
        auto* p = new KelObject(id, KelUIdent(db->getDbid(), KelLIdent(id, KelObjectKind::PERSON)));
        p->setName(KEL_UNDEFINED_LANGUAGE, L"Person number " + std::to_wstring(id));
        p->setWhen(EventTime("[1800;1870]"));
        p->getProperties().set("gender", KelPropertyValue(QyValue(gender), false, true, false),
                               true);
        db->addObject(p);
        ++persons;
        return p;
    }
    // Adds the reference first, then takes the last entry of from's list to find the relation
    // object. This relies on the new entry being the last; otherwise the sub-class would land on
    // another relation.
    void tie(KelObject* from, KelObject* to, const char* subClass) {
        db->addReference(from->getLid(), KelReference(db->getName(), KelReference::PERSON,
                                                      to->getOid().getId(), 1));
        KelObject* relation = db->findRelation(db->getReferences(from->getLid()).back());
        relation->getProperties().set(
            "sub-class", KelPropertyValue(QyValue(std::string(subClass)), false, true, false),
            true);
    }
    // Goes depth first, so the father's whole line gets its ids before the mother's parents: the
    // root is 1, his parents 2 and 3, the father's parents 4 and 5.
    void ancestors(KelObject* child, int generations) {
        if (generations == 0) return;
        KelObject* father = person("male");
        KelObject* mother = person("female");
        tie(father, mother, "mariage");
        tie(father, child, "child");
        tie(mother, child, "child");
        ancestors(father, generations - 1);
        ancestors(mother, generations - 1);
    }
    // Adds a partner and two children a call, so the count is D(g) = 3 + 2 * D(g - 1) with D(0) =
    // 0: 3, 9, 21 and so on. The first child's whole line is made before the second child.
    void descendants(KelObject* parent, int generations) {
        if (generations == 0) return;
        KelObject* partner = person(parent->getOid().getId() % 2 ? "female" : "male");
        tie(parent, partner, "mariage");
        for (int i = 0; i < 2; ++i) {
            KelObject* child = person(i ? "female" : "male");
            tie(parent, child, "child");
            tie(partner, child, "child");
            descendants(child, generations - 1);
        }
    }

    Family() {
        KelDatabaseGroup& group = KelApplication::instance()->getDatabases();
        db = &group.getDatabase(group.createDatabase("Family"));
        root = person("male");
        ancestors(root, kGenerations);
        descendants(root, kGenerations);
    }
};

// Built on the first call, which BM_GenTree makes before its timed loop, and kept for all six
// runs.
Family& family() {
    static Family f;
    return f;
}

GGenTree* buildTree(Family& f) {
    return new GGenTree(GDrawContext::of(*KelApplication::instance()), KelPersonLink(f.root, 1),
                        GPoint(150, 32), GPoint(150, 32), 80, kGenerations, kGenerations, 1.0);
}

// range(0): 0 lays the tree out (build and make its resources), 1 paints
// a tree laid out before, 2 does both as the view does at every paint.
// range(1): 1 through the Qt painter on a 1920 x 1080 bitmap, 0 through a
// painter that draws nothing.
void BM_GenTree(benchmark::State& state) {
    ensureApp();
    Family& f = family();
    const int what = static_cast<int>(state.range(0));
    const bool qt = state.range(1) != 0;
    GBitmapDeviceFactory factory;
    GDeviceParams params;
    params.width = 1920;
    params.height = 1080;
    GDevice* device = factory.createDevice(params);
    GPainter* painter = qt ? factory.createPainter(device) : new NullPainter(7, 14);
    auto scene = std::make_unique<GScene>(device, GPoint(), GPoint(1920, 1080), painter);
    scene->setFillBackground(true);
    // Half of the 150 x 32 given to the tree, taken off the middle of the bitmap: 960 - 75 = 885
    // and 540 - 16 = 524.
    const GPoint at(885, 524);
    GGenTree* kept = nullptr;
    if (what == 1) {
        kept = buildTree(f);
        scene->addChild(kept, at, true);
    }
    std::size_t nodes = 0;
    for (auto _ : state) {
        if (what == 1) {
            scene->paint();
            continue;
        }
        GGenTree* tree = buildTree(f);
        scene->addChild(tree, at, true);
        if (what == 2) scene->paint();
        GPoint tl, br;
        nodes += tree->getBounds(tl, br).x();
        scene->removeChild(tree);
    }
    benchmark::DoNotOptimize(nodes);
    state.counters["persons"] = static_cast<double>(f.persons);
    // The children go while device and painter still exist. The Qt painter is then taken from the
    // scene before the factory deletes it, so the scene's destructor cannot reach a dead painter,
    // and the device goes last. A NullPainter stays with the scene and is not deleted here.
    scene->deleteChildren();
    if (qt) {
        scene->setPainter(nullptr);
        factory.releaseDevice(factory.deletePainter(painter), 0);
    }
    scene.reset();
    delete device;
}
BENCHMARK(BM_GenTree)
    ->ArgNames({"what", "qt"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
