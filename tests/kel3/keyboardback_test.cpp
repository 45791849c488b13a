// The keyboard and the pointer after the window's own boxes and lists:
// a message box or dialog closed with Enter gives the keyboard back to the
// window that opened it, and a quick click on a box holds the pointer
// while its list opens.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include "kel/model/viewtype.h"
#include "kel3/common/commandids.h"
#include "kel3/common/kel3messenger.h"
#include "kel3/mainframe/finddialog.h"
#include "kel3/mainframe/mainframe.h"
#include "kel3/timeline/childframe.h"
#include "startedapp.h"

namespace {

// Real message boxes, each answered with Enter as soon as it shows; the
// file dialogs answered from the script.
class EnterAnswers : public ScriptedServices {
public:
    EnterAnswers() {
        presser.setInterval(5);
        QObject::connect(&presser, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(box, &enter);
        });
        presser.start();
    }
    int messageBox(QWidget* owner, const QString& text, const QString& caption, Buttons buttons,
                   Icon icon) override {
        shown.push_back(text);
        return KelQtShellServices().messageBox(owner, text, caption, buttons, icon);
    }

    std::vector<QString> shown;

private:
    QTimer presser;
};

void settle() {
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
}

void activate(QWidget* window) {
    window->activateWindow();
    for (int i = 0; i < 50 && QApplication::activeWindow() != window; ++i)
        QApplication::processEvents();
}

class KeyboardBackTest : public StartedAppTest {
protected:
    void SetUp() override {
        StartedAppTest::SetUp();
        boxes.setOwnerWindow(app->getMainFrame());
        previous = KelMessenger::setInstance(&boxes);
        activate(app->getMainFrame());
        ASSERT_EQ(QApplication::activeWindow(), app->getMainFrame());
    }
    void TearDown() override {
        KelMessenger::setInstance(previous);
        StartedAppTest::TearDown();
    }
    void open(const std::string& path) {
        answers.fileAnswers = {QString::fromStdString(path)};
        app->commands().action(KelCmd::FILE_OPEN)->trigger();
        settle();
    }
    static std::string name(const QWidget* widget) {
        return widget ? widget->objectName().toStdString() + " (" +
                            widget->metaObject()->className() + ")"
                      : std::string("none");
    }

    EnterAnswers answers;
    CKel3Messenger boxes;
    KelMessenger* previous = nullptr;
};

}  // namespace

TEST_F(KeyboardBackTest, AMessageBoxClosedWithEnterGivesTheKeyboardBackToItsWindow) {
    // Find of a text that is not there: the box is over the main window, the
    // keyboard goes back to the Find dialog's text.
    ASSERT_TRUE(app->commands().execute(KelCmd::EDIT_FIND));
    KelFindDialog* find = app->getFindDialog();
    ASSERT_NE(find, nullptr);
    activate(find);
    ASSERT_EQ(QApplication::activeWindow(), find);
    auto* text = find->findChild<QLineEdit*>(QString::number(KelFindDialog::FIND_TEXT));
    ASSERT_NE(text, nullptr);
    text->setText("nowhere at all");
    text->setFocus();
    find->findChild<QPushButton*>("1")->click();
    settle();
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_TRUE(answers.shown[0].startsWith("Cannot find the string"));
    EXPECT_EQ(QApplication::activeWindow(), find) << name(QApplication::activeWindow());
    EXPECT_EQ(QApplication::focusWidget(), text) << name(QApplication::focusWidget());
    find->terminate();
    settle();

    // The import's summary of a GEDCOM file with a record it skips: back to
    // the main window, where Ctrl+O and the other shortcuts are.
    activate(app->getMainFrame());
    open(dir.write("source.ged", "0 HEAD\n1 CHAR UTF-8\n0 @S1@ SOUR\n1 TITL Register\n0 TRLR\n"));
    ASSERT_EQ(answers.shown.size(), 2u);
    EXPECT_EQ(QApplication::activeWindow(), app->getMainFrame())
        << name(QApplication::activeWindow());
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->window(), app->getMainFrame());
}

TEST_F(KeyboardBackTest, ADialogGivesTheKeyboardBackToTheWindowBelowIt) {
    QWidget* main = app->getMainFrame();
    QDialog dialog(main);
    auto* field = new QLineEdit(&dialog);
    QWidget* duringBox = nullptr;
    QTimer::singleShot(0, &dialog, [&] {
        field->setFocus();
        // A box over the dialog gives the keyboard back to the dialog.
        kelMessage("A report", nullptr);
        settle();
        duringBox = QApplication::focusWidget();
        dialog.reject();
    });
    dialog.exec();
    settle();
    EXPECT_EQ(duringBox, field) << name(duringBox);
    EXPECT_EQ(QApplication::activeWindow(), main) << name(QApplication::activeWindow());
}

TEST_F(KeyboardBackTest, ATapOnABoxHoldsThePointerUntilItsListCloses) {
    open(dir.write("main.ged",
                   "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME A /B/\n1 BIRT\n2 DATE "
                   "1900\n0 TRLR\n"));
    // Wide enough for the tool bars to show every box.
    app->getMainFrame()->resize(1800, 900);
    settle();
    auto* timeline = dynamic_cast<CChildFrame*>(app->getFrame(KelViewType::TIMELINE, 0));
    ASSERT_NE(timeline, nullptr);
    timeline->showMaximized();
    settle();
    struct Case {
        const char* what;
        QComboBox* box;
    };
    const Case cases[] = {
        {"language", app->getMainFrame()->findChild<QComboBox*>("32835")},
        {"time unit", timeline->getTimeUnitBox()},
        {"filter", timeline->getFilterBox()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.box, nullptr);
        ASSERT_TRUE(c.box->isVisible());
        const QPointF at = QRectF(c.box->rect()).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, c.box->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(c.box, &press);
        EXPECT_TRUE(c.box->view()->isVisible());
        // The tap's release comes while the list maps: the box holds it.
        EXPECT_EQ(QWidget::mouseGrabber(), c.box);
        c.box->hidePopup();
        settle();
        EXPECT_FALSE(c.box->view()->isVisible());
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    }

    // A press that opens no list frees the pointer at its release.
    QComboBox editable(app->getMainFrame());
    editable.setEditable(true);
    editable.addItems({"a", "b"});
    editable.show();
    QPointF at(4, 4);
    QMouseEvent press(QEvent::MouseButtonPress, at, editable.mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&editable, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, editable.mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&editable, &release);
    EXPECT_FALSE(editable.view()->isVisible());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(KeyboardBackTest, ADialogThatOpensWhileABoxHoldsThePointerTakesIt) {
    // A box with no list to open holds the pointer from its press; a dialog
    // that opens before the release (a report on a timer) blocks the box's
    // window, so the release never reaches it.
    QWidget* main = app->getMainFrame();
    QComboBox empty(main);
    empty.show();
    settle();
    const QPointF at(4, 4);
    QMouseEvent press(QEvent::MouseButtonPress, at, empty.mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&empty, &press);
    ASSERT_EQ(QWidget::mouseGrabber(), &empty);
    QDialog dialog(main);
    QWidget* grabbedDuring = &dialog;
    QTimer::singleShot(0, &dialog, [&] {
        grabbedDuring = QWidget::mouseGrabber();
        dialog.reject();
    });
    dialog.exec();
    settle();
    EXPECT_EQ(grabbedDuring, nullptr) << name(grabbedDuring);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr) << name(QWidget::mouseGrabber());
}
