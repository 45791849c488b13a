// The program's own icons: every frame and every kind of object editor
// shows the picture of its resource number, and no two numbers share one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "kel/lang/kmlstr.h"
#include "kel/model/dbinst.h"
#include "kel/model/kind.h"
#include "kel3/common/kelicon.h"
#include "kel3/editor/objecteditordlg.h"
#include "kel3/mainframe/mainframe.h"
#include "kel3/views/viewframe.h"
#include "startedapp.h"
#include "standinhost.h"

namespace {

// resourceOf tries these in order and can only recognise numbers listed here; the picture of a
// number left out would come back as 0.
const int kResources[] = {KelIcon::MAINFRAME, KelIcon::EVENT, KelIcon::LOCATION,
                          KelIcon::PICTURE,   KelIcon::HTML,  KelIcon::PERSON};

// One fixed pixel format for every picture, so that comparing two images compares their pixels and
// not the way each happens to be stored.
QImage picture(const QIcon& icon, int size = 32) {
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The resource whose picture the icon shows; 0 for none of them.
int resourceOf(const QIcon& icon) {
    // A window with no icon set gives a null icon, which has no picture to compare.
    if (icon.isNull()) return 0;
    const QImage shown = picture(icon);
    for (int resource : kResources)
        if (shown == picture(kelIcon(resource))) return resource;
    return 0;
}

TEST(KelIcon, EveryResourceHasAPictureOfItsOwnInEverySize) {
    for (int resource : kResources) {
        SCOPED_TRACE(resource);
        const QIcon icon = kelIcon(resource);
        ASSERT_FALSE(icon.isNull());
        for (int size : {16, 32, 48, 256}) {
            const QImage image = picture(icon, size);
            // QIcon may hand back a pixmap smaller than the size asked for, so the size is checked
            // before the pixel loops rely on it.
            EXPECT_EQ(image.size(), QSize(size, size));
            // Drawn, not blank: a good part of it is opaque.
            int opaque = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    if (qAlpha(image.pixel(x, y)) == 255) ++opaque;
            // The division is in whole numbers: at 16 the limit is 256 / 10 = 25, so at least 26
            // pixels must be fully opaque.
            EXPECT_GT(opaque, size * size / 10) << size;
        }
        // resourceOf depends on this: if two numbers shared a picture, it would return the earlier
        // one in kResources for both.
        for (int other : kResources) {
            if (other != resource) {
                EXPECT_NE(picture(icon), picture(kelIcon(other))) << other;
            }
        }
    }
    // 0 is also what resourceOf returns for no match, so it must not have a picture of its own.
    EXPECT_TRUE(kelIcon(0).isNull());
    EXPECT_TRUE(kelIcon(129).isNull());
}

class KelIconWindowTest : public StartedAppTest {};

TEST_F(KelIconWindowTest, FramesShowTheIconsOfTheirResources) {
    EXPECT_EQ(resourceOf(app->getMainFrame()->windowIcon()), KelIcon::MAINFRAME);
    const struct {
        const char* type;
        int resource;
    } frames[] = {{"evv", KelIcon::EVENT},
                  {"giv", KelIcon::LOCATION},
                  {"htv", KelIcon::HTML},
                  {"gev", KelIcon::PERSON}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.type);
        // The view has to be opened first; getFrame then looks its frame up by the same type and
        // number 0.
        app->showView(f.type, 0, nullptr, true, false, CKel3App::NONE);
        KelViewFrame* frame = app->getFrame(f.type, 0);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(resourceOf(frame->windowIcon()), f.resource);
    }
}

TEST_F(KelIconWindowTest, TheObjectEditorShowsTheIconOfTheKind) {
    KelApplication* model = KelApplication::instance(0);
    const std::uint32_t dbid = model->getDatabases().createDatabase("Icons");
    KelDatabaseInstance& db = model->getDatabases().getDatabase(dbid);
    // Works and relations have no picture of their own here: both expect the one for events.
    const struct {
        std::int32_t kind;
        int resource;
    } kinds[] = {
        {KelObjectKind::EVENT, KelIcon::EVENT},       {KelObjectKind::PERSON, KelIcon::PERSON},
        {KelObjectKind::LOCATION, KelIcon::LOCATION}, {KelObjectKind::PICTURE, KelIcon::PICTURE},
        {KelObjectKind::WORK, KelIcon::EVENT},        {KelObjectKind::RELATION, KelIcon::EVENT}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        KelObject* object = db.createObject(KelUIdent(dbid, KelLIdent(0, k.kind)));
        object->setName(model->getCurrentLanguage(), L"Named");
        for (bool isNew : {false, true}) {
            // A new object is named only by its kind, with local number 0; an existing one by the
            // id createObject gave it.
            const KelUIdent oid = isNew ? KelUIdent(dbid, KelLIdent(0, k.kind)) : object->getOid();
            KelObjectEditorDlg editor(standInContext(), oid, KelUIdent(), isNew);
            // Called directly instead of through exec, so no modal loop waits for an answer before
            // the icon is read.
            editor.OnInitDialog();
            EXPECT_EQ(resourceOf(editor.windowIcon()), k.resource) << isNew;
        }
    }
}

}  // namespace
