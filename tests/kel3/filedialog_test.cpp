// The window's file dialogs as a person types into them: a folder's name
// and Enter enters the folder, and a name the system refuses is refused
// with its reason.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "kel3/common/filefilter.h"
#include "kel3/common/shellservices.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

// Plays steps on the file dialog while it runs, each once its dialog is up;
// a box of the dialog's own is recorded and closed. A step that opens a box
// runs its loop inside the step, so the boxes have a timer of their own.
class DialogScript {
public:
    explicit DialogScript(std::vector<std::function<void(QFileDialog&)>> steps)
        : steps(std::move(steps)) {
        stepper.setInterval(10);
        QObject::connect(&stepper, &QTimer::timeout, [this] { step(); });
        stepper.start();
        closer.setInterval(10);
        QObject::connect(&closer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes.push_back(box->text());
                box->reject();
            }
        });
        closer.start();
    }
    std::vector<QString> boxes;

private:
    void step() {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        // Never left open whatever the steps leave.
        if (next == steps.size()) {
            dialog->reject();
            return;
        }
        steps[next++](*dialog);
    }

    std::vector<std::function<void(QFileDialog&)>> steps;
    std::size_t next = 0;
    QTimer stepper, closer;
};

QLineEdit* nameEdit(QFileDialog& dialog) {
    return dialog.findChild<QLineEdit*>("fileNameEdit");
}

void typeAndEnter(QFileDialog& dialog, const QString& text) {
    QLineEdit* edit = nameEdit(dialog);
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->setText(text);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(edit, &enter);
}

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(QString::fromStdString(dir.file("in")));
        dir.write("in/inside.ged", "0 HEAD\n0 TRLR\n");
        KelQtShellServices::setStartDirectory(QString::fromStdString(dir.path().string()));
    }

    TempDir dir;
    KelQtShellServices services;
    RecordingMessenger messenger;
};

}  // namespace

TEST_F(FileDialogTest, AFolderNameAndEnterEntersTheFolder) {
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "open");
        QString shown;
        DialogScript script({
            [](QFileDialog& dialog) { typeAndEnter(dialog, "in"); },
            [&](QFileDialog& dialog) {
                shown = dialog.directory().absolutePath();
                EXPECT_TRUE(nameEdit(dialog)->text().isEmpty());
                typeAndEnter(dialog, "inside.ged");
            },
        });
        const QString chosen =
            save ? services.saveFileName(nullptr, QString(), "zrk", KelFilters::DATABASE, 0)
                 : services.openFileName(nullptr, "zrk", KelFilters::DATABASE,
                                         KelShellServices::MUST_EXIST);
        EXPECT_TRUE(script.boxes.empty()) << script.boxes.front().toStdString();
        EXPECT_EQ(shown.toStdString(), dir.file("in"));
        EXPECT_EQ(chosen.toStdString(), dir.file("in/inside.ged"));
        KelQtShellServices::setStartDirectory(QString::fromStdString(dir.path().string()));
    }
}

TEST_F(FileDialogTest, ANameTooLongIsRefusedWithTheSystemsReason) {
    // Names as typed; the extension of the chosen filter is added to one
    // without a dot, and what counts is the bytes of the name on disk.
    struct Case {
        const char* what;
        QString typed;
        bool refused;
    };
    const Case cases[] = {
        {"300 bytes", QString(300, u'a') + ".zrk", true},
        {"252 bytes and the extension", QString(252, u'a'), true},
        {"128 two-byte letters", QString(128, QChar(0xe9)), true},
        {"255 bytes", QString(251, u'a') + ".zrk", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messenger.errors.clear();
        bool enabled = false;
        bool stillOpen = false;
        DialogScript script({
            [&](QFileDialog& dialog) {
                typeAndEnter(dialog, c.typed);
                auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
                ASSERT_NE(buttons, nullptr);
                enabled = buttons->button(QDialogButtonBox::Save)->isEnabled();
            },
            [&](QFileDialog& dialog) { stillOpen = dialog.isVisible(); },
        });
        const QString chosen = services.saveFileName(
            nullptr, QString(), "zrk", KelFilters::DATABASE, KelShellServices::OVERWRITE_PROMPT);
        EXPECT_TRUE(enabled);
        if (!c.refused) {
            EXPECT_TRUE(messenger.errors.empty());
            EXPECT_EQ(QFileInfo(chosen).fileName().toStdString(), c.typed.toStdString());
            continue;
        }
        EXPECT_TRUE(stillOpen);
        EXPECT_TRUE(chosen.isEmpty());
        const std::string reason = std::system_category().message(ENAMETOOLONG);
        ASSERT_EQ(messenger.errors.size(), 1u);
        EXPECT_NE(messenger.errors[0].find(reason), std::string::npos) << messenger.errors[0];
        // The name comes first, shortened in the middle (see below).
        EXPECT_EQ(messenger.errors[0].find(c.typed.left(20).toStdString()), 0u);
    }
}

// A name far too long for a line is shortened in the middle, so that the
// reason after it stays in sight; its start and its extension are kept.
TEST_F(FileDialogTest, TheReasonForANameTooLongStaysInSight) {
    const QString typed(260, u'x');
    DialogScript script({[&](QFileDialog& dialog) { typeAndEnter(dialog, typed); }});
    services.saveFileName(nullptr, QString(), "zrk", KelFilters::DATABASE,
                          KelShellServices::OVERWRITE_PROMPT);
    ASSERT_EQ(messenger.errors.size(), 1u);
    const QString text = QString::fromStdString(messenger.errors[0]);
    const QStringList lines = text.split(u'\n');
    ASSERT_EQ(lines.size(), 2) << messenger.errors[0];
    EXPECT_LE(lines[0].size(), 64) << messenger.errors[0];
    EXPECT_TRUE(lines[0].startsWith(QString(20, u'x'))) << messenger.errors[0];
    EXPECT_TRUE(lines[0].endsWith(QString(20, u'x') + ".zrk")) << messenger.errors[0];
    EXPECT_EQ(lines[1].toStdString(), std::system_category().message(ENAMETOOLONG));
}

// Letters of two UTF-16 units are not cut in half where the name is
// shortened.
TEST_F(FileDialogTest, AShortenedNameKeepsItsLettersWhole) {
    QString wide = QStringLiteral("a");
    for (int i = 0; i < 130; ++i)
        wide += QString::fromUcs4(U"\U0001F600", 1);
    DialogScript script({[&](QFileDialog& dialog) { typeAndEnter(dialog, wide); }});
    services.saveFileName(nullptr, QString(), "zrk", KelFilters::DATABASE,
                          KelShellServices::OVERWRITE_PROMPT);
    ASSERT_EQ(messenger.errors.size(), 1u);
    const QString shown = QString::fromStdString(messenger.errors[0]).split(u'\n').front();
    EXPECT_FALSE(shown.contains(QChar(0xFFFD))) << messenger.errors[0];
    EXPECT_FALSE(shown.contains(u'?')) << messenger.errors[0];
    for (int i = 0; i < shown.size(); ++i) {
        if (shown.at(i).isHighSurrogate()) {
            ASSERT_LT(i + 1, shown.size());
            EXPECT_TRUE(shown.at(++i).isLowSurrogate()) << messenger.errors[0];
        } else {
            EXPECT_FALSE(shown.at(i).isLowSurrogate()) << messenger.errors[0];
        }
    }
}

// File > Open takes a web address typed as the name: it is handed out as
// typed, for the download; other schemes and other dialogs take none.
TEST_F(FileDialogTest, AWebAddressTypedInFileOpenIsTheChoice) {
    struct Case {
        QString typed;
        int flags;
        QString chosen;  // empty: not taken
    };
    const int open = KelShellServices::MUST_EXIST | KelShellServices::WEB_ADDRESS;
    const Case cases[] = {
        {"http://127.0.0.1:8080/db/family.zrk", open, "http://127.0.0.1:8080/db/family.zrk"},
        {" https://example.org/a%20b.ged ", open, "https://example.org/a%20b.ged"},
        {"ftp://example.org/family.zrk", open, QString()},
        {"http://127.0.0.1:8080/db/family.zrk", KelShellServices::MUST_EXIST, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + " flags " + std::to_string(c.flags));
        bool enabled = false;
        DialogScript script({[&](QFileDialog& dialog) {
            nameEdit(dialog)->setText(c.typed);
            auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
            ASSERT_NE(buttons, nullptr);
            enabled = buttons->button(QDialogButtonBox::Open)->isEnabled();
            typeAndEnter(dialog, c.typed);
        }});
        const QString chosen = services.openFileName(nullptr, "zrk", KelFilters::DATABASE, c.flags);
        EXPECT_EQ(chosen.toStdString(), c.chosen.toStdString());
        if (!c.chosen.isEmpty()) {
            EXPECT_TRUE(enabled);
            EXPECT_TRUE(script.boxes.empty()) << script.boxes.front().toStdString();
        }
    }
}
