// The busy cursor over the window while a long step runs: opening a file
// from the File menu, saving it as another one, and Edit > Find's pass over
// the database tree. It is set while the step runs and gone after it, also
// when the step fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <stdexcept>
#include <vector>

#include <QCursor>
#include <QLineEdit>
#include <QTreeWidget>
#include <QGuiApplication>

#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/knotify.h"
#include "kel/model/services.h"
#include "kel3/common/commandids.h"
#include "kel3/mainframe/finddialog.h"
#include "kel3/mainframe/mainframe.h"
#include "startedapp.h"

namespace {

const char* const kFamily =
    "0 HEAD\n1 SOUR ZORAK\n1 CHAR UTF-8\n"
    "0 @I1@ INDI\n1 NAME Pierre /Martin/\n1 SEX M\n1 BIRT\n2 DATE 1801\n"
    "0 @I2@ INDI\n1 NAME Anne /Dubois/\n1 SEX F\n"
    "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n"
    "0 TRLR\n";

bool busy() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

// Whether the cursor was busy at each report.
class CursorMessenger : public RecordingMessenger {
public:
    void message(const std::string& text) override {
        busyAtMessages.push_back(busy());
        RecordingMessenger::message(text);
    }
    void error(const std::string& text) override {
        busyAt.push_back(busy());
        RecordingMessenger::error(text);
    }
    std::vector<bool> busyAt;
    std::vector<bool> busyAtMessages;
};

// Whether the cursor was busy at each dispatch of notifications.
class CursorListener : public KelListener {
public:
    void update(const std::list<KelNotification>&, KelListener*) override {
        busyAt.push_back(busy());
    }
    std::vector<bool> busyAt;
};

class BusyCursorTest : public StartedAppTest {
protected:
    void SetUp() override {
        StartedAppTest::SetUp();
        KelMessenger::setInstance(&cursors);
        KelApplication::instance(0)->getNotifier()->addListener(&listener);
    }
    void TearDown() override {
        KelApplication::instance(0)->getNotifier()->removeListener(&listener);
        KelMessenger::setInstance(&messenger);
        StartedAppTest::TearDown();
    }
    void open(const std::string& path) {
        services.fileAnswers.push_back(QString::fromStdString(path));
        app->commands().execute(KelCmd::FILE_OPEN);
    }
    CursorMessenger cursors;
    CursorListener listener;
};

TEST_F(BusyCursorTest, OpeningAFileIsBusyUntilItsTreeAndViewsAreBuilt) {
    const std::string path = dir.write("family.ged", kFamily);
    ASSERT_FALSE(busy());
    open(path);
    ASSERT_EQ(KelApplication::instance(0)->getDatabases().getDatabaseCount(), 1u);
    ASSERT_FALSE(listener.busyAt.empty());
    EXPECT_EQ(listener.busyAt, std::vector<bool>(listener.busyAt.size(), true));
    EXPECT_FALSE(busy());

    // Refused: the file is open already.
    open(path);
    ASSERT_EQ(cursors.errors.size(), 1u);
    EXPECT_EQ(cursors.busyAt, std::vector<bool>{true});
    EXPECT_FALSE(busy());

    // A reader that fails by an exception.
    const auto reader = kelServices().readDatabase;
    bool readBusy = false;
    kelServices().readDatabase = [&](KelDatabaseInstance&, AbstractKelProgressListener*) -> bool {
        readBusy = busy();
        throw std::runtime_error("broken file");
    };
    try {
        open(dir.write("other.ged", kFamily));
    } catch (...) {
    }
    kelServices().readDatabase = reader;
    EXPECT_TRUE(readBusy);
    EXPECT_FALSE(busy());
}

TEST_F(BusyCursorTest, SavingAsAnotherFileIsBusyWhileItWrites) {
    open(dir.write("family.ged", kFamily));
    ASSERT_EQ(KelApplication::instance(0)->getDatabases().getDatabaseCount(), 1u);
    // Refused by the writer, reported while it runs; the program's own
    // report comes after the step.
    services.fileAnswers.push_back(QStringLiteral("https://localhost/copy.zrk"));
    app->commands().execute(KelCmd::FILE_SAVE_AS);
    ASSERT_EQ(cursors.errors.size(), 2u);
    EXPECT_EQ(cursors.busyAt, (std::vector<bool>{true, false}));
    EXPECT_FALSE(busy());
    // Written.
    const std::string copy = dir.file("copy.zrk");
    services.fileAnswers.push_back(QString::fromStdString(copy));
    app->commands().execute(KelCmd::FILE_SAVE_AS);
    EXPECT_EQ(cursors.errors.size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(copy));
    EXPECT_FALSE(busy());
}

// The search is busy up to the node it selects; a miss is told after it.
TEST_F(BusyCursorTest, FindIsBusyWhileItSearches) {
    open(dir.write("family.ged", kFamily));
    ASSERT_EQ(KelApplication::instance(0)->getDatabases().getDatabaseCount(), 1u);
    app->commands().execute(KelCmd::EDIT_FIND);
    KelFindDialog* dialog = app->getFindDialog();
    ASSERT_NE(dialog, nullptr);
    auto* text = dialog->findChild<QLineEdit*>(QString::number(KelFindDialog::FIND_TEXT));
    ASSERT_NE(text, nullptr);
    QTreeWidget* tree = app->getMainFrame()->getTreeCtrl();
    tree->setCurrentItem(nullptr);
    std::vector<bool> busyAtSelection;
    QObject::connect(tree, &QTreeWidget::currentItemChanged,
                     [&busyAtSelection] { busyAtSelection.push_back(busy()); });

    // The node found is selected while the cursor is busy.
    text->setText("dubois");
    dialog->findNext();
    ASSERT_NE(tree->currentItem(), nullptr);
    EXPECT_TRUE(tree->currentItem()->text(0).contains("Dubois"));
    EXPECT_EQ(busyAtSelection, std::vector<bool>{true});
    EXPECT_FALSE(busy());

    cursors.messages.clear();
    cursors.busyAtMessages.clear();
    text->setText("nowhere");
    dialog->findNext();
    ASSERT_EQ(cursors.messages.size(), 1u);
    EXPECT_EQ(cursors.messages[0], "Cannot find the string \"nowhere\"");
    EXPECT_EQ(cursors.busyAtMessages, std::vector<bool>{false});
    EXPECT_FALSE(busy());
    dialog->terminate();
}

}  // namespace
