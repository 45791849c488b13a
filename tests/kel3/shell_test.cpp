// The shell's building blocks: file filters, the command registry, menus
// and tool bars from tables, the recent-file list and the messenger.
#include <gtest/gtest.h>

#include <cerrno>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QSettings>
#include <QToolBar>

#include "kel3/common/commandregistry.h"
#include "kel3/common/filefilter.h"
#include "kel3/common/kel3messenger.h"
#include "kel3/common/menuitem.h"
#include "kel3/common/profile.h"
#include "kel3/common/shellservices.h"
#include "kel3/common/strings.h"
#include "kel3/common/uitrace.h"
#include "kel3/views/viewcanvas.h"
#include "qycore/qyio.h"
#include "scripted.h"
#include "support/tempdir.h"

// Checks the parts the main window is built from, each without that window: dialog filters,
// commands kept by number, the menus and tool bars that share their actions, stored settings, and
// messages sent to a box and a log. The settings tests first point QSettings at a temporary
// directory, so they start empty. The messenger tests answer boxes from a script, whereas the
// tests of real Qt dialogs queue their answer on a timer before the call, because a modal call
// returns only once its dialog is closed. Log and trace go through process-wide QYIO streams,
// which are closed and reopened for each test and flushed before a file is read.
TEST(FileFilter, ResourceFiltersBecomeQtNameFilters) {
    EXPECT_EQ(kelQtFilters(KelFilters::DATABASE),
              (QStringList{"ZO-RAK Database Files (ZRK) (*.zrk)", "GEDCOM 5.5 Files (GED) (*.ged)",
                           "XML Files(XML) (*.xml)", "All Files (*.*)"}));
    EXPECT_EQ(kelQtFilters(KelFilters::WORKSPACE),
              (QStringList{"ZO-RAK Workspace Files (ZRW) (*.zrw)", "All Files (*.*)"}));
    EXPECT_EQ(kelQtFilters("Pictures|*.jpg;*.png||"), QStringList{"Pictures (*.jpg *.png)"});
    // A filter with an empty label shows its pattern as the label, hence the doubled text.
    EXPECT_EQ(kelQtFilters("|*.txt||"), QStringList{"*.txt (*.txt)"});
    EXPECT_TRUE(kelQtFilters("").isEmpty());
    // A label with no pattern after it makes no filter at all.
    EXPECT_TRUE(kelQtFilters("Text only").isEmpty());
}

// The extension comes from the pattern list and not from the first brackets, as "(ZRK) (*.zrk)"
// shows. With several patterns the first one counts, and a wildcard extension or a missing pattern
// gives an empty string.
TEST(FileFilter, ExtensionOfAFilter) {
    const struct {
        const char* filter;
        const char* ext;
    } cases[] = {{"ZO-RAK Database Files (ZRK) (*.zrk)", "zrk"},
                 {"Pictures (*.jpg *.png)", "jpg"},
                 {"All Files (*.*)", ""},
                 {"Anything (*)", ""},
                 {"No patterns", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(kelFilterExtension(c.filter), QString(c.ext)) << c.filter;
}

// A name typed without an extension gets the one the caller asked for when
// the chosen filter lists it, else the filter's own.
TEST(FileDialog, ANameWithoutExtensionTakesTheDefaultExtension) {
    // The bare name typed below is resolved against the start directory. In a fresh one no "view"
    // file exists, so no question about overwriting can hold the dialog open.
    TempDir dir;
    KelQtShellServices::setStartDirectory(QString::fromStdString(dir.str()));
    KelQtShellServices shell;
    const QString pictures = QStringLiteral(
        "Picture Files (JPEG;GIF;PNG)|*.jpg;*.jpeg;*.gif;*.png|JPEG (*.JPG;*.JPEG)|*.jpg;*.jpeg|"
        "GIF (*.GIF)|*.gif|PNG (*.PNG)|*.png|All Files (*.*)|*.*||");
    // The first row tells the two rules apart: the filter for all pictures begins with *.jpg, so
    // taking its first pattern would give view.jpg, but it also lists the requested png. With the
    // JPEG filter chosen png is not listed, and the first pattern gives view.jpg.
    const struct {
        const char* defaultExt;
        const char* filter;  // null: the pictures
        int chosen;          // the filter picked in the dialog, -1 the first
        const char* file;
    } cases[] = {
        {"png", nullptr, -1, "view.png"},
        {"png", nullptr, 1, "view.jpg"},
        {"png", nullptr, 2, "view.gif"},
        {"zrk", KelFilters::DATABASE, -1, "view.zrk"},
        {"zrk", KelFilters::DATABASE, 1, "view.ged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString filter = c.filter ? QString::fromUtf8(c.filter) : pictures;
        // Has to be queued before saveFileName, which blocks in the dialog's own event loop. The
        // timer fires inside that loop, when the dialog is already the active modal widget.
        QTimer::singleShot(0, [&c] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            if (c.chosen >= 0) {
                auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
                ASSERT_NE(types, nullptr);
                types->setCurrentIndex(c.chosen);
                // setCurrentIndex alone does not emit these signals, which Qt keeps for a choice
                // made by the user. They are emitted by hand so that the dialog really switches
                // its filter.
                emit types->activated(c.chosen);
                emit types->textActivated(types->currentText());
            }
            // The name field and the type box are found by the object names of Qt's own dialog; a
            // native dialog of the platform has no such children.
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->setText("view");
            // Invoked by name because accept is protected in QFileDialog.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        const QString path =
            shell.saveFileName(nullptr, QString(), QString::fromUtf8(c.defaultExt), filter, 0);
        EXPECT_EQ(QFileInfo(path).fileName().toStdString(), c.file);
    }
}

// A command is one shared action per number, with an optional handler to run it and an optional
// update handler to set its state. The test goes through a repeated number, an unknown one,
// handlers that throw, and a command without a handler.
TEST(CommandRegistry, ActionsHandlersAndUpdateHandlers) {
    QObject owner;
    KelCommandRegistry registry(&owner);
    int runs = 0;
    QAction* action = registry.add(KelCmd::FILE_NEW, "&New", [&] { ++runs; });
    EXPECT_EQ(action->objectName(), QString::number(KelCmd::FILE_NEW));
    EXPECT_EQ(action->statusTip(), kelCommandPrompt(KelCmd::FILE_NEW));
    // Adding a known number returns the existing action. The handler from the first call stays in
    // force, as the two runs counted below show.
    EXPECT_EQ(registry.add(KelCmd::FILE_NEW, "again"), action);
    action->trigger();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(registry.execute(KelCmd::FILE_NEW));
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(registry.execute(4711));
    EXPECT_EQ(registry.action(4711), nullptr);

    // Nothing thrown by a handler or an update handler gets out.
    registry.add(
        1, "throws", [] { throw 3; }, [](KelCmdUI&) { throw std::runtime_error("x"); });
    EXPECT_NO_THROW(registry.execute(1));
    EXPECT_NO_THROW(registry.updateAll());

    // Captured by reference, so each updateAll asks for the current state again; the action does
    // not follow the variable by itself.
    bool enabled = false;
    registry.add(2, "state", {}, [&](KelCmdUI& ui) { ui.enable(enabled); });
    registry.updateAll();
    EXPECT_FALSE(registry.action(2)->isEnabled());
    enabled = true;
    registry.updateAll();
    EXPECT_TRUE(registry.action(2)->isEnabled());
    // The action exists and is enabled, yet execute reports false because there is nothing to run.
    EXPECT_FALSE(registry.execute(2));  // no handler
}

// Menu and tool bar entries are the registry's own actions and not copies, so a change of state or
// icon shows up wherever the command appears.
TEST(Menus, BuiltFromTablesWithShortcutsSeparatorsAndUpdates) {
    QObject owner;
    KelCommandRegistry registry(&owner);
    int updates = 0;
    registry.add(
        10, "x", [] {}, [&](KelCmdUI&) { ++updates; });
    QMenuBar bar;
    // The slashes in a path name the nested menus, and the text after the tab becomes the
    // shortcut. Number 0 with a path ending in a slash makes a separator. Only 10 was registered
    // beforehand; the builder adds 11 and 12 itself.
    kelBuildMenus(
        &bar, registry,
        {{10, "&File/&New\tCtrl+N"}, {0, "&File/"}, {11, "&File/Sub/&Deep"}, {12, "&Help/&About"}});
    ASSERT_EQ(bar.actions().size(), 2);
    QMenu* file = kelFindMenu(&bar, "&File");
    ASSERT_NE(file, nullptr);
    // The three are New, the separator and the entry for Sub, which counts as one action however
    // much it holds.
    ASSERT_EQ(file->actions().size(), 3);
    EXPECT_EQ(file->actions()[0]->objectName(), "10");
    EXPECT_EQ(file->actions()[0]->text(), "&New");
    EXPECT_EQ(file->actions()[0]->shortcut(), QKeySequence("Ctrl+N"));
    EXPECT_TRUE(file->actions()[1]->isSeparator());
    ASSERT_NE(kelFindMenu(&bar, "&File/Sub"), nullptr);
    EXPECT_EQ(kelFindMenu(&bar, "&File/Sub")->actions()[0], registry.action(11));
    EXPECT_EQ(kelFindMenu(&bar, "&Edit"), nullptr);
    // A menu about to show brings its commands up to date.
    emit file->aboutToShow();
    EXPECT_EQ(updates, 1);

    QToolBar tools;
    kelBuildToolBar(&tools, registry, {{10, "document-new", 0}, {0, "", 0}, {99, "", 0}});
    ASSERT_EQ(tools.actions().size(), 2);  // an unknown command gives no button
    EXPECT_EQ(tools.actions()[0], registry.action(10));
    // The icon named in the tool bar table is set on the shared action, so it can be read back
    // from the registry.
    EXPECT_FALSE(registry.action(10)->icon().isNull());
}

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The path applies to the whole process and to QSettings objects created afterwards, so it
        // must be set before a test touches a profile or a recent-file list.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.str().c_str());
    }
    TempDir dir;
};

// The list writes itself to the settings on each change: no save is called anywhere, yet a second
// list loads the same files.
TEST_F(ProfileTest, RecentFilesKeepSixMostRecentFirst) {
    KelRecentFileList list;
    // Eight files go into a list that holds six: 8 down to 3 remain, and the two oldest, 1 and 2,
    // drop out.
    for (int i = 1; i <= 8; ++i)
        list.add(QString("/data/%1.zrk").arg(i));
    ASSERT_EQ(list.getFiles().size(), 6);
    EXPECT_EQ(list.getFiles().front(), "/data/8.zrk");
    EXPECT_EQ(list.getFiles().back(), "/data/3.zrk");
    list.add("/data/5.zrk");  // moves to the top, no duplicate
    EXPECT_EQ(list.getFiles().front(), "/data/5.zrk");
    EXPECT_EQ(list.getFiles().size(), 6);
    EXPECT_EQ(list.menuText(0), "&1 /data/5.zrk");
    list.add("/data/a&b.ged");
    // Qt reads a single ampersand in a menu text as a shortcut mark, so one in a path is doubled.
    // The number shown is the index plus one.
    EXPECT_EQ(list.menuText(0), "&1 /data/a&&b.ged");
    EXPECT_EQ(list.menuText(9), "");

    KelRecentFileList again;
    again.load();
    EXPECT_EQ(again.getFiles(), list.getFiles());
    again.remove(0);
    // An index outside the list is ignored, so only the first removal counts and the third list
    // finds 6 - 1 = 5 files.
    again.remove(42);
    KelRecentFileList third;
    third.load();
    EXPECT_EQ(third.getFiles().size(), 5);
    EXPECT_TRUE(QFile::exists(dir.file("Tarnel/ZO-RAK Razezira.conf").c_str()));
}

TEST_F(ProfileTest, SettingsSection) {
    EXPECT_EQ(KelProfile::getString("home", "none"), "none");
    KelProfile::writeString("home", "/srv/zorak");
    EXPECT_TRUE(KelProfile::contains("home"));
    EXPECT_EQ(KelProfile::getString("home"), "/srv/zorak");
    // Read through plain QSettings to pin down where the value is kept. Other code that uses the
    // same file depends on the "Settings" group and these two names.
    QSettings raw(QSettings::NativeFormat, QSettings::UserScope, "Tarnel", "ZO-RAK Razezira");
    EXPECT_EQ(raw.value("Settings/home").toString(), "/srv/zorak");
}

// The messenger's boxes and its log lines.
class MessengerTest : public ::testing::Test {
protected:
    void SetUp() override {
        QYIO::close();  // streams a previous test brought up on the console
        QYIO::init(false, true, dir.file("debug.trc"), "", dir.file("zo-rak.log"), true);
    }
    // The flush has to come first, or lines still in the stream's buffer would be missing from the
    // file.
    std::string log() {
        *QYIO::log() << flush;
        return readFile(dir.file("zo-rak.log"));
    }
    TempDir dir;
    // Installs itself as the shell services when constructed and puts the previous ones back when
    // destroyed, so no real box can open and block a test.
    ScriptedServices services;
    CKel3Messenger messenger;
};

// A message and a warning end up alike: same tag in the log and same kind of box. The owner set on
// the messenger is passed on to each box.
TEST_F(MessengerTest, ReportsShowAnExclamationBoxAndAreLogged) {
    QWidget owner;
    messenger.setOwnerWindow(&owner);
    messenger.message("Hello Grégorien");
    messenger.warning("Careful", nullptr);
    ASSERT_EQ(services.boxes.size(), 2u);
    EXPECT_EQ(services.boxes[0].text, QString::fromUtf8("Hello Grégorien"));
    EXPECT_EQ(services.boxes[0].caption, "ZO-RAK Message");
    EXPECT_EQ(services.boxes[0].buttons, KelShellServices::OK);
    EXPECT_EQ(services.boxes[0].icon, KelShellServices::EXCLAMATION);
    EXPECT_TRUE(services.boxes[0].owned);
    const std::string text = log();
    EXPECT_NE(text.find(": MESSAGE: Hello Grégorien\n"), std::string::npos) << text;
    EXPECT_NE(text.find(": MESSAGE: Careful\n"), std::string::npos);

    messenger.setOwnerWindow(nullptr);
    messenger.message("no owner");
    EXPECT_FALSE(services.boxes.back().owned);
}

TEST_F(MessengerTest, ErrorsCarryNoLeftoverSystemCode) {
    // errno is whatever an earlier call left: not part of the report.
    errno = ENOENT;
    messenger.error("Database (/data/g300.zrk) is already open.");
    EXPECT_EQ(services.boxes.back().text, "Database (/data/g300.zrk) is already open.");
    // A code of 0 must not add a text either, such as the system's wording for success.
    errno = 0;
    messenger.error("After success");
    EXPECT_EQ(services.boxes.back().text, "After success");
}

// The scripted answers are used up in order, one per question. The narrow and the wide call write
// slightly different log lines, with "=>" before the answer only for the narrow one, and both
// forms are pinned here.
TEST_F(MessengerTest, QuestionsAreOkCancelAndLoggedWithTheAnswer) {
    services.boxAnswers = {KelShellServices::ANSWER_OK, KelShellServices::ANSWER_CANCEL,
                           KelShellServices::ANSWER_OK, KelShellServices::ANSWER_CANCEL};
    EXPECT_TRUE(messenger.ask("Go on?"));
    EXPECT_FALSE(messenger.ask("Really?"));
    EXPECT_TRUE(messenger.askW(L"Février ß?"));
    EXPECT_FALSE(messenger.askW(L"Wide no?"));
    ASSERT_EQ(services.boxes.size(), 4u);
    EXPECT_EQ(services.boxes[0].caption, "Message");
    EXPECT_EQ(services.boxes[0].buttons, KelShellServices::OK_CANCEL);
    EXPECT_EQ(services.boxes[0].icon, KelShellServices::QUESTION);
    EXPECT_EQ(services.boxes[2].text, QString::fromUtf8("Février ß?"));
    const std::string text = log();
    EXPECT_NE(text.find(": QUESTION: Go on?: => OK\n"), std::string::npos) << text;
    EXPECT_NE(text.find(": QUESTION: Really?: => CANCEL\n"), std::string::npos);
    EXPECT_NE(text.find(": QUESTION: Février ß?: OK\n"), std::string::npos);
    EXPECT_NE(text.find(": QUESTION: Wide no?: CANCEL\n"), std::string::npos);
}

// Failure lines name the place that reported them, not a helper's line.
class FailureTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        QYIO::close();
        QYIO::init(false, true, dir.file("debug.trc"), "", dir.file("zo-rak.log"), true);
    }
    // The "file,line" of the first line that holds the message.
    std::string positionOf(const std::string& message) {
        *QYIO::err() << flush;
        // Searches backwards from the message for the nearest "] " and the "[" before it, so
        // "[a.cpp,12] Text" gives "a.cpp,12". The texts returned on failure hold no source file
        // name, so the checks that look for one fail and print them.
        const std::string text = readFile(dir.file("debug.trc"));
        const std::size_t at = text.find(message);
        if (at == std::string::npos) return "missing: " + message;
        const std::size_t close = text.rfind("] ", at);
        const std::size_t open = text.rfind('[', close);
        if (close == std::string::npos || open == std::string::npos) return "no position";
        return text.substr(open + 1, close - open - 1);
    }
    TempDir dir;
};

TEST_F(FailureTraceTest, EachReportCarriesThePositionOfItsCall) {
    QObject owner;
    KelCommandRegistry registry(&owner);
    registry.add(
        1, "throws", [] { throw 3; }, [](KelCmdUI&) { throw 4; });
    registry.execute(1);
    registry.updateAll();

    // Each override throws, so the canvas has to catch the exception and report it under the name
    // of the event it was handling.
    struct Throwing : KelCanvasClient {
        void canvasPaint(QPainter&, const QSize&) override { throw 1; }
        void canvasMousePress(QMouseEvent*) override { throw 2; }
        void canvasResized() override { throw 3; }
    } client;
    QWidget parent;
    KelViewCanvas canvas(client, &parent);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &press);
    QResizeEvent resize(QSize(80, 60), QSize(60, 40));
    QApplication::sendEvent(&canvas, &resize);

    // __LINE__ is taken one line early, so the report must stay directly below this line.
    const int line = __LINE__ + 1;
    reportFailure("The check");

    const std::string handler = positionOf("Handler of command 1 failed: unknown exception");
    const std::string updater = positionOf("Update handler of command 1 failed: unknown exception");
    EXPECT_NE(handler.find("commandregistry.cpp,"), std::string::npos) << handler;
    EXPECT_NE(updater.find("commandregistry.cpp,"), std::string::npos) << updater;
    // Both reports come from the same source file, so only differing line numbers show that each
    // was made at its own place and not inside a common helper.
    EXPECT_NE(handler, updater);
    const std::string pressed = positionOf("Mouse press failed.");
    const std::string resized = positionOf("Resizing failed.");
    EXPECT_NE(pressed.find("viewcanvas.cpp,"), std::string::npos) << pressed;
    EXPECT_NE(resized.find("viewcanvas.cpp,"), std::string::npos) << resized;
    EXPECT_NE(pressed, resized);
    EXPECT_EQ(positionOf("The check failed."), std::string(__FILE__) + "," + std::to_string(line));
}

// The text holds markup on purpose. With Qt's automatic format it could be shown as rich text,
// which would swallow the tags and try to load the image.
TEST(QtServices, MessageBoxTextIsShownAsPlainText) {
    KelQtShellServices qt;
    const QString text = QStringLiteral("Cannot read <b>x</b>.zrk\n<img src=\"/tmp/a.png\">");
    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    // Answers the box once it shows.
    QTimer answer;
    // The timer repeats, because the first ticks may come before the box is the active modal
    // widget. It stops itself as soon as the box is found.
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        answer.stop();
        shown = box->text();
        format = box->textFormat();
        // The click ends the modal call, so the text and the format are copied out before it.
        box->button(QMessageBox::Ok)->click();
    });
    answer.start();
    EXPECT_EQ(qt.messageBox(nullptr, text, "ZO-RAK Message", KelShellServices::OK,
                            KelShellServices::EXCLAMATION),
              KelShellServices::ANSWER_OK);
    EXPECT_EQ(shown, text);
    EXPECT_EQ(format, Qt::PlainText);
}
