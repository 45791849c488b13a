// Identities in a workspace file: object patterns of filter conditions and
// the identities a view keeps in its settings.
#include <gtest/gtest.h>

#include <string>

#include "kel/model/kfilter.h"
#include "kel/model/kident.h"
#include "kel/model/propmgr.h"
#include "kel/model/workspace.h"
#include "kel/model/wsview.h"
#include "qycore/qyxml.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

class WorkspaceIdentities : public ::testing::Test {
protected:
    void SetUp() override { QyXml::initialize(); }

    KelWorkspace read(const std::string& body) {
        KelWorkspace ws(
            dir.write("w.zrw", "<?xml version=\"1.0\"?><workspace>" + body + "</workspace>"));
        ws.load(false);
        return ws;
    }

    TempDir dir;
    RecordingMessenger messenger;
};

// An enumerated property ("gender") of a group other than 0, whose local
// value names the text patterns replace by qualified ones.
TEST_F(WorkspaceIdentities, AnObjectPatternOnAnEnumeratedPropertyKeepsItsIdentity) {
    ASSERT_TRUE(KelPropertyManager::instance()->load(std::string(KEL_DATA_HOME) +
                                                     "/config/properties.xml"));
    const KelWorkspace ws = read(R"xml(<filters><filter name="who" operator="and">
        <basic-filter operation="equals" algorithm="strict" property="gender"
                      pattern-kind="object" pattern="2:person:17"/>
        <basic-filter operation="equals" algorithm="strict" property="gender" pattern="male"/>
        </filter></filters>)xml");
    const KelOFilterHandle filter = ws.getFilterConst("who");
    ASSERT_TRUE(filter);
    ASSERT_EQ(filter->getCriteria().size(), 2u);
    auto it = filter->getCriteria().begin();
    EXPECT_EQ((*it)->getPattern().getUIdent(), KelUIdent(2, KelLIdent(17, KelObjectKind::PERSON)));
    // A text pattern still becomes the value's qualified name.
    const std::string male = (*++it)->getPattern().getTextString();
    EXPECT_NE(male.find("::male"), std::string::npos) << male;
}

// Ids over the whole unsigned range, as the database reader takes them.
TEST_F(WorkspaceIdentities, ViewSettingsKeepIdsOfTheWholeUnsignedRange) {
    const std::uint32_t cases[][2] = {
        {1, 17}, {2147483647u, 2147483647u}, {2147483648u, 3}, {5, 4294967295u}};
    for (const auto& c : cases) {
        KelWorkspaceView view;
        const KelUIdent person(c[0], KelLIdent(c[1], KelObjectKind::PERSON));
        view.setIdentityProperty("id", person);
        EXPECT_EQ(view.getIdentityProperty("id"), person) << c[0] << ":" << c[1];
    }
    // Read from a file, as a genealogical view finds its root person; a
    // number outside the range names no object rather than another one.
    const KelWorkspace ws = read(R"xml(<views>
        <gev num="0"><property-set><property name="id-id" value="4294967295"/>
          <property name="id-dbid" value="2147483648"/><property name="id-kind" value="person"/>
        </property-set></gev>
        <gev num="1"><property-set><property name="id-id" value="4294967296"/>
          <property name="id-dbid" value="-1"/><property name="id-kind" value="person"/>
        </property-set></gev></views>)xml");
    EXPECT_EQ(ws.getViews().at("gev").at(0).getIdentityProperty("id"),
              KelUIdent(2147483648u, KelLIdent(4294967295u, KelObjectKind::PERSON)));
    const KelUIdent outside = ws.getViews().at("gev").at(1).getIdentityProperty("id");
    EXPECT_EQ(outside.getId(), 0u);
    EXPECT_EQ(outside.getDbid(), 0u);
}

}  // namespace
