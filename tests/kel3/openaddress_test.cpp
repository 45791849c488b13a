// File > Open takes a web address typed into the file dialog's name box and
// downloads it as an address on the command line is downloaded.
#include <gtest/gtest.h>

#include <filesystem>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include "kel/io/repository.h"
#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel3/common/commandids.h"
#include "kel3/common/commandregistry.h"
#include "kel3/common/shellservices.h"
#include "startedapp.h"
#include "support/httpserver.h"

namespace {

// Types the text into the name box of the first file dialog that shows and
// presses Enter. A box of the dialog's own is recorded and closed, and a
// dialog still up after that is cancelled: a refused address fails the
// test instead of holding it. Past the bound any window still waiting (a
// download that never ends, a question of another kind) is closed too, and
// the test fails on it.
class TypedName {
public:
    explicit TypedName(const QString& text) {
        started.start();
        QObject::connect(&timer, &QTimer::timeout, [this, text] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && started.elapsed() > kBoundMs) {
                held.push_back(modal->objectName() + u' ' + modal->windowTitle());
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
                return;
            }
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes.push_back(box->text());
                box->reject();
                return;
            }
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog || !dialog->isVisible()) return;
            if (typed) {
                dialog->reject();
                return;
            }
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (!edit) return;
            typed = true;
            edit->setFocus();
            edit->setText(text);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(edit, &enter);
        });
        timer.start(20);
    }
    bool typed = false;
    QStringList boxes;
    QStringList held;  // closed at the bound

private:
    static constexpr qint64 kBoundMs = 60000;
    QElapsedTimer started;
    QTimer timer;
};

class OpenAddressTest : public StartedAppTest {
protected:
    void SetUp() override {
        StartedAppTest::SetUp();
        // The program's own file dialog, not the test's answers.
        KelShellServices::setInstance(nullptr);
    }
    void TearDown() override {
        KelShellServices::setInstance(&services);
        StartedAppTest::TearDown();
    }
    static KelApplication* model() { return KelApplication::instance(0); }

    LoopbackHttpServer server;
};

}  // namespace

TEST_F(OpenAddressTest, AnAddressTypedInFileOpenIsDownloadedAndOpened) {
    KelDatabaseInstance db;
    db.setName("Remote");
    db.setPath(dir.file("remote.zrk"));
    ASSERT_TRUE(KelRepository::instance()->write(db, "ZRK"));
    server.set("/db/remote.zrk", {200, readFile(dir.file("remote.zrk"))});
    const std::string url = server.url() + "/db/remote.zrk";
    TypedName name(QString::fromStdString(url));
    app->commands().action(KelCmd::FILE_OPEN)->trigger();
    EXPECT_TRUE(name.typed);
    EXPECT_TRUE(name.boxes.isEmpty()) << name.boxes.join(u'|').toStdString();
    EXPECT_TRUE(name.held.isEmpty()) << name.held.join(u'|').toStdString();
    EXPECT_EQ(messenger.errors, std::vector<std::string>{});
    ASSERT_EQ(model()->getDatabases().getDatabaseCount(), 1u);
    EXPECT_EQ(model()->getCurrentDatabase()->getName(), "Remote");
    EXPECT_TRUE(std::filesystem::exists(model()->getHomeDir() + "/web/tmp/remote.zrk"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/db/remote.zrk");
}
