#include "kel3/common/windowcontext.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel3/common/languagecombobox.h"
#include "kel3/dialogs/databasepropertiesdlg.h"
#include "standinhost.h"

namespace {

// A context whose model is not the process's own: a window that reached past
// it for the global model would show the global model's database instead.
class OtherModelContext : public StandInContext {
public:
    static constexpr std::uint32_t OTHER = 7;
    KelApplication& model() const override { return *KelApplication::instance(OTHER); }
};

class WindowContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        KelApplication::destroyAll();
        global = KelApplication::instance(0)->getDatabases().createDatabase("Global");
        handed = context.model().getDatabases().createDatabase("Handed");
    }
    void TearDown() override { KelApplication::destroyAll(); }

    OtherModelContext context;
    std::uint32_t global = 0;
    std::uint32_t handed = 0;
};

}  // namespace

TEST_F(WindowContextTest, WindowsReadTheModelOfTheContextTheyAreHanded) {
    // Both models number their first database alike.
    ASSERT_EQ(handed, global);

    const KelDatabaseInstance* opened = context.openedDatabase(handed);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->getName(), "Handed");
    EXPECT_EQ(context.openedDatabase(0), nullptr);
    EXPECT_EQ(context.openedDatabase(handed + 100), nullptr);

    QComboBox box;
    fillDatabaseCombo(context, &box, "", false);
    ASSERT_EQ(box.count(), 1);
    EXPECT_EQ(box.itemText(0), "Handed");

    KelDatabasePropertiesDlg dialog(context, handed);
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_EQ(dialog.nameEdit()->text(), "Handed");
}
