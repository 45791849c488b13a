// A main frame over a model built in the test: the application object
// without its start-up, two databases with every kind of node, the English
// dictionary, a recording messenger and scripted dialogs.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QTreeWidget>

#include "kel/lang/kdict.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/knotify.h"
#include "kel3/app/kel3app.h"
#include "kel3/common/commandids.h"
#include "kel3/editor/generalpage.h"
#include "kel3/editor/objecteditordlg.h"
#include "kel3/mainframe/mainframe.h"
#include "kel3/mainframe/treebar.h"
#include "scripted.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

// The object names of the commands' actions, in the order a menu or a bar
// shows them; 0 stands for a bar's separator ("|").
inline QStringList commandNames(std::initializer_list<int> ids) {
    QStringList names;
    // Each id becomes its decimal text, so {101, 0, 102} gives "101", "|", "102".
    for (int id : ids)
        names << (id == 0 ? QStringLiteral("|") : QString::number(id));
    return names;
}

// SetUp leaves a model with its languages but no frame. A test then calls buildModel and
// makeFrame, in that order if the expanded tree is to show the model's nodes; before makeFrame,
// app and frame are null.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both calls keep the settings inside the test's own directory. QSettings works out its
        // default paths once per process, so the variable alone would not move a later test in the
        // same run.
        qputenv("XDG_CONFIG_HOME", dir.file("config").c_str());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           dir.file("config").c_str());
        model()->setHomeDir(KEL_DATA_HOME);
        en = getLanguageId("en");
        fr = getLanguageId("fr");
        model()->setDefaultLanguage(en);
        model()->setCurrentLanguage(en);
        KelDictionaryRepository::getInstance()->load(en);
        KelDictionaryRepository::getInstance()->load(fr);
    }
    void TearDown() override {
        // The frame was built with a reference to the application, so it has to go first.
        frame.reset();
        app.reset();
    }

    static KelApplication* model() { return KelApplication::instance(0); }
    static KelDatabaseGroup& group() { return model()->getDatabases(); }
    static void dispatch() { model()->getNotifier()->dispatch(nullptr); }
    static void post(std::int32_t op, const KelUIdent& id, const KelUIdent& pid = KelUIdent()) {
        model()->getNotifier()->post(KelNotification(op, id, pid, true));
    }

    KelObject* make(std::uint32_t dbid, std::int32_t kind, const wchar_t* name) {
        // Number 0 leaves the numbering to the database: e1, e2 and e3 are all made with it and
        // told apart by getOid() afterwards. The name is set in English, so SetUp must have filled
        // in en.
        KelObject* object =
            group().getDatabase(dbid).createObject(KelUIdent(dbid, KelLIdent(0, kind)));
        object->setName(en, name);
        return object;
    }
    // The reference is kept on the parent, in the parent's database, and holds the child's full
    // id. The child is the first argument: aggregate(e2, e1) puts e2 under e1.
    void aggregate(KelObject* child, KelObject* parent) {
        group()
            .getDatabase(parent->getOid().getDbid())
            .addReference(parent->getLid(), KelReference(child->getOid(), KelReference::AGG));
    }
    // As in aggregate, the object pointed to comes first and the one that holds the reference
    // second.
    void link(KelObject* target, KelObject* from) {
        group()
            .getDatabase(from->getOid().getDbid())
            .addReference(from->getLid(), KelReference(target->getOid(), KelReference::LINK));
    }

    // Alpha: E1 aggregating E2 and linking P1 and L1, E3, P1, L1, L2, a
    // media object under E1, two geographic objects (one a position);
    // Beta: its own event and location.
    void buildModel() {
        alpha = group().createDatabase("Alpha");
        beta = group().createDatabase("Beta");
        model()->setCurrentDatabase(alpha);
        e1 = make(alpha, KelObjectKind::EVENT, L"Coronation");
        e2 = make(alpha, KelObjectKind::EVENT, L"Banquet");
        e3 = make(alpha, KelObjectKind::EVENT, L"Treaty");
        p1 = make(alpha, KelObjectKind::PERSON, L"Jean /Dupont/");
        l1 = make(alpha, KelObjectKind::LOCATION, L"Reims");
        l2 = make(alpha, KelObjectKind::LOCATION, L"Paris");
        m1 = make(alpha, KelObjectKind::PICTURE, L"");
        // The cast is unchecked and relies on the object having been made as a PICTURE.
        static_cast<MObject*>(m1)->setUrl("file:///pictures/crown.jpg");
        aggregate(e2, e1);
        aggregate(m1, e1);
        link(p1, e1);
        link(l1, e1);
        group().getDatabase(alpha).getGis().getManifold(1).setLabel(L"Champagne");
        group().getDatabase(alpha).getGis().getManifold(2).setLabel(L"[position]");
        b1 = make(beta, KelObjectKind::EVENT, L"Harvest");
        bl = make(beta, KelObjectKind::LOCATION, L"Lyon");
    }
    void makeFrame() {
        app = std::make_unique<CKel3App>();
        frame = std::make_unique<CMainFrame>(*app);
        frame->resize(1000, 800);
        frame->show();
        // This expands only the items present now; an item added later starts collapsed.
        tree()->expandAll();
    }

    QTreeWidget* tree() const { return frame->getTreeCtrl(); }
    KelTreeBar* bar() const { return frame->getTreeBar(); }
    QTreeWidgetItem* node(const KelUIdent& id) const {
        return frame->getDatabaseTree().findNode(KelSelection(id));
    }
    QTreeWidgetItem* node(const KelObject* object) const { return node(object->getOid()); }
    // Takes the direct children only, in tree order; the item must not be null.
    static QStringList childTexts(const QTreeWidgetItem* item) {
        QStringList out;
        for (int i = 0; i < item->childCount(); ++i)
            out << item->child(i)->text(0);
        return out;
    }
    // An item without this role also gives 0, as an empty QVariant converts to 0.
    static int image(const QTreeWidgetItem* item) {
        return item->data(0, KelTreeRole::IMAGE).toInt();
    }
    // Answers the next modal dialog: the editor gets the name and OK.
    static void answerEditor(const QString& name, bool ok = true) {
        // Call this before the command that opens the editor: the timer fires once, in the
        // dialog's own event loop. The name and flag are captured by value because this function
        // has returned by then.
        QTimer::singleShot(0, [name, ok] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* editor = dynamic_cast<KelObjectEditorDlg*>(modal);
            if (!editor) return;
            // The name as typed: the editor takes only a modified name.
            if (KelGeneralPage* general = editor->tabs()->generalPage()) {
                // setText clears the modified flag, so setModified has to follow it.
                general->nameEdit()->setText(name);
                general->nameEdit()->setModified(true);
            }
            // The buttons are found by object name, "1" to accept and "2" to reject.
            auto* button = editor->findChild<QPushButton*>(ok ? "1" : "2");
            if (button)
                button->click();
            else
                ok ? editor->accept() : editor->reject();
        });
    }

    TempDir dir;
    RecordingMessenger messenger;
    ScriptedServices services;
    int en = 0, fr = 0;
    std::uint32_t alpha = 0, beta = 0;
    // Set by buildModel and owned by the databases; the fixture never deletes them.
    KelObject *e1 = nullptr, *e2 = nullptr, *e3 = nullptr, *p1 = nullptr, *l1 = nullptr,
              *l2 = nullptr, *m1 = nullptr, *b1 = nullptr, *bl = nullptr;
    // Declared before frame, so that it is also destroyed after it.
    std::unique_ptr<CKel3App> app;
    std::unique_ptr<CMainFrame> frame;
};
