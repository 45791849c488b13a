// Shared fixture of the timeline tests: two open databases "A" and "B", the
// English dictionary, the event cache of the timeline view 0 and a scene
// over a recording painter.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kel/draw/gcontext.h"
#include "kel/draw/gscene.h"
#include "kel/lang/kdict.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/kevent.h"
#include "kel/model/ovcache.h"
#include "kel/model/workspace.h"
#include "kel/time/eventtime.h"
#include "kel/time/tslevel.h"
#include "model/modelfix.h"
#include "support/recpainter.h"
#include "support/shippedlanguage.h"

// Gives every test two fresh database ids, a scene of 1000 by 600 and short helpers for filling
// and showing a timeline. SetUp runs the base fixture first, because group() is used right after
// it. Tests then add events with dated() and link them with refer(), passing a or b as the
// database id. yearView() sets up the view through both the workspace entry and the cache.
class TimelineTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        kel_test_support::useShippedLanguage([] { return getLanguageId("en", false); });
        a = group().createDatabase("A");
        b = group().createDatabase("B");
        // The scene gets this same pointer, so a test can look through painter at what the scene
        // was given to draw with.
        painter = new RecordingPainter;
        scene = std::make_unique<GScene>(nullptr, GPoint(0, 0), GPoint(1000, 600), painter);
    }
    void TearDown() override { scene.reset(); }
    static KelWorkspace& ws() { return KelGuiContext::instance()->getWorkspace(); }
    // What a drawing reads of the application, as a view hands it over.
    static GDrawContext drawContext() { return GDrawContext::of(*KelApplication::instance(0)); }
    static GDrawContext unselectedContext() {
        // Only the local copy loses its selection; the application's own stays as it was.
        GDrawContext context = drawContext();
        context.selection = nullptr;
        return context;
    }
    static KelOVCache& cache() {
        return KelOVCacheRepository::instance()->create(KelViewKey("evv", 0));
    }
    // The key and index match those in cache(), so both helpers address one view.
    static KelWorkspaceView& entry() { return ws().getViews()["evv"][0]; }
    static KelUIdent ev(std::uint32_t dbid, std::uint32_t id) {
        return KelUIdent(dbid, KelLIdent(id, KelObjectKind::EVENT));
    }

    KelEvent* dated(std::uint32_t dbid, std::uint32_t id, const char* when,
                    const wchar_t* name = L"") {
        KelEvent* e = addEvent(dbid, id);
        e->setWhen(EventTime(when));
        e->setName(KEL_UNDEFINED_LANGUAGE, name);
        return e;
    }
    static void markPeriod(KelObject* object) {
        object->getPropertySet().set("period",
                                     KelPropertyValue(QyValue("true"), false, true, false), true);
    }
    void refer(std::uint32_t dbid, std::uint32_t from, std::uint32_t to, std::int32_t ckind) {
        // The reference is stored at from only and names to by this database's name, so both
        // events belong to dbid. A link back needs a second call with the ids swapped.
        db(dbid).addReference(KelLIdent(from, KelObjectKind::EVENT),
                              KelReference(db(dbid).getName(), KelReference::EVENT, to, ckind));
    }
    // A year-level view from 1900, 20 px rows, 12 px per year.
    void yearView(int width = 1000, int height = 600) {
        KelOVCache& c = cache();
        // Scale and row height go to the workspace entry, the rest to the cache.
        entry().setProperty("sf", QyValue(12));
        entry().setProperty("rh", QyValue(20));
        c.setTimeUnit(KelTimeUnit::YEAR);
        c.updateFirstDate(KelTime(1900, KelTimeModifier::NONE));
        // With the defaults, 1000 / 12 spans about 83 years, 1900 to 1983, and 600 / 20 gives 30
        // rows.
        c.setWindowSize(width, height);
    }

    // Both ids are 0 until SetUp has created the databases.
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    RecordingPainter* painter = nullptr;
    std::unique_ptr<GScene> scene;
};
