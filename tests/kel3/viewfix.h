// Shared set-up of the view tests: a home folder for the pages, databases
// opened from files written in the test, and the mouse and wheel events a
// user would send to a widget.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include "kel/model/dbgroup.h"
#include "kel/model/kapp.h"
#include "kel/model/kind.h"
#include "kel/model/kobject.h"
#include "support/tempdir.h"

// Four generations: the grandparents GF and GM, their son F with M, their
// son R with W, and R's son C.
inline const char* const kFourGenerations =
    "0 HEAD\n1 SOUR ZORAK\n1 CHAR UTF-8\n"
    "0 @I1@ INDI\n1 NAME Pierre /GF/\n1 SEX M\n1 BIRT\n2 DATE 1801\n"
    "0 @I2@ INDI\n1 NAME Anne /GM/\n1 SEX F\n"
    "0 @I3@ INDI\n1 NAME Paul /F/\n1 SEX M\n1 BIRT\n2 DATE 1830\n"
    "0 @I4@ INDI\n1 NAME Marie /M/\n1 SEX F\n"
    "0 @I5@ INDI\n1 NAME Louis /R/\n1 SEX M\n1 BIRT\n2 DATE 1860\n"
    "0 @I6@ INDI\n1 NAME Jeanne /W/\n1 SEX F\n"
    "0 @I7@ INDI\n1 NAME Henri /C/\n1 SEX M\n1 BIRT\n2 DATE 1890\n"
    "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n"
    "0 @F2@ FAM\n1 HUSB @I3@\n1 WIFE @I4@\n1 CHIL @I5@\n"
    "0 @F3@ FAM\n1 HUSB @I5@\n1 WIFE @I6@\n1 CHIL @I7@\n"
    "0 TRLR\n";

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.file("home/web/tmp"));
        std::filesystem::create_directories(dir.file("home/logs"));
        model()->setHomeDir(dir.file("home"));
    }
    static KelApplication* model() { return KelApplication::instance(0); }
    std::uint32_t openFile(const std::string& name, const std::string& content) {
        const std::string path = dir.write(name, content);
        const std::uint32_t dbid = model()->openDatabase(path);
        EXPECT_NE(dbid, 0u) << path;
        model()->getNotifier()->dispatch(nullptr);
        return dbid;
    }
    // The person whose name holds the text.
    static KelObject* person(const std::wstring& text) {
        std::map<KelUIdent, KelObject*> persons;
        model()->getDatabases().collectObjects(persons, KelObjectKind::PERSON);
        for (const auto& [id, object] : persons)
            if (object->getName().find(text) != std::wstring::npos) return object;
        ADD_FAILURE() << "no person";
        return nullptr;
    }

public:
    static void mouse(QWidget* widget, QEvent::Type type, const QPoint& at, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {}) {
        QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons,
                          modifiers);
        QApplication::sendEvent(widget, &event);
    }
    static void click(QWidget* widget, const QPoint& at, Qt::MouseButton button = Qt::LeftButton) {
        mouse(widget, QEvent::MouseButtonPress, at, button, button);
        mouse(widget, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
    }
    static void move(QWidget* widget, const QPoint& at, Qt::MouseButtons buttons = Qt::NoButton) {
        mouse(widget, QEvent::MouseMove, at, Qt::NoButton, buttons);
    }
    static void wheel(QWidget* widget, const QPoint& at, int delta,
                      Qt::KeyboardModifiers modifiers = {}) {
        QWheelEvent event(QPointF(at), QPointF(widget->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &event);
    }

protected:
    TempDir dir;
};
