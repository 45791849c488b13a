// The main frame offscreen: its bars, status panes and docks, the language
// box, the bar check marks, the side bars' sizes in the workspace, the close
// question and Find over the database tree.
#include "framefixture.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>

#include "kel3/common/commandregistry.h"
#include "kel3/common/languagecombobox.h"
#include "kel3/mainframe/finddialog.h"
#include "kel3/mainframe/picturebar.h"
#include "qycore/qyio.h"
#include "standinhost.h"

namespace {

// Separators become "|", so a comparison covers the grouping of the buttons as well as their
// order. A 0 in the expected command lists stands for the same mark.
QStringList actionIds(const QToolBar* bar) {
    QStringList ids;
    for (QAction* action : bar->actions())
        ids << (action->isSeparator() ? QStringLiteral("|") : action->objectName());
    return ids;
}

QStringList comboTexts(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

}  // namespace

TEST_F(FrameTest, BarsPanesAndDocks) {
    makeFrame();
    // Bars, panes and controls carry their id in decimal as object name, which is how these tests
    // find them without access to the frame's members.
    auto* main = frame->findChild<QToolBar*>(QString::number(CMainFrame::STANDARD_BAR));
    auto* event = frame->findChild<QToolBar*>(QString::number(CMainFrame::EVENT_BAR));
    auto* views = frame->findChild<QToolBar*>(QString::number(CMainFrame::VIEWS_BAR));
    ASSERT_TRUE(main && event && views);
    EXPECT_EQ(actionIds(main),
              (commandNames({KelCmd::FILE_NEW, KelCmd::FILE_OPEN, KelCmd::FILE_SAVE, 0,
                             KelCmd::EDIT_SEARCH_DATABASE, 0, KelCmd::EDIT_CUT, KelCmd::EDIT_COPY,
                             KelCmd::EDIT_PASTE, 0, KelCmd::FILE_PRINT, 0, KelCmd::APP_ABOUT,
                             KelCmd::CONTEXT_HELP})));
    // Just the first three actions are compared, since this bar also holds the language box, which
    // is looked up further down.
    EXPECT_EQ(actionIds(event).mid(0, 3),
              (commandNames({KelCmd::EVENT_NEW, KelCmd::EVENT_PROPERTIES, KelCmd::EVENT_EDIT})));
    EXPECT_EQ(
        actionIds(views),
        (commandNames({KelCmd::REFRESH_ALL, KelCmd::FILTER_EDITOR, KelCmd::NEW_TIMELINE,
                       KelCmd::TOGGLE_HTML, KelCmd::TOGGLE_GENEALOGY, KelCmd::BROWSE_WORLD_MAPS})));
    EXPECT_EQ(frame->getViewsToolBar(), views);
    auto* language = event->findChild<KelLanguageComboBox*>(QString::number(KelCmd::LANGUAGE_BOX));
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(language->width(), 200);
    EXPECT_TRUE(kelIsComboSorted(language));

    auto* status = frame->findChild<QStatusBar*>(QString::number(CMainFrame::STATUS_BAR));
    ASSERT_NE(status, nullptr);
    for (int pane : {CMainFrame::POSITION_PANE, CMainFrame::CAPS_PANE, CMainFrame::NUM_PANE,
                     CMainFrame::SCROLL_PANE})
        EXPECT_NE(status->findChild<QLabel*>(QString::number(pane)), nullptr) << pane;
    auto* position = status->findChild<QLabel*>(QString::number(CMainFrame::POSITION_PANE));
    // The pane must hold a long coordinate text without cutting it. The text is measured in the
    // pane's own font, so the check does not depend on the fonts of the machine.
    EXPECT_GE(position->minimumWidth(),
              position->fontMetrics().horizontalAdvance("S 180,0000°, W 90,0000°"));
    // The message pane, first, keeps most of the bar for the views' texts.
    QApplication::processEvents();
    // The position pane starts right of the middle, which leaves more than half of the bar to what
    // stands before it. Its geometry is valid only after the layout has run in the event loop.
    EXPECT_GT(position->geometry().left(), status->width() / 2);

    ASSERT_NE(frame->findChild<KelTreeBar*>(QString::number(KelTreeBar::IDD)), nullptr);
    ASSERT_NE(frame->findChild<KelPictureBar*>(QString::number(KelPictureBar::IDD)), nullptr);
    EXPECT_EQ(frame->dockWidgetArea(bar()), Qt::LeftDockWidgetArea);
    EXPECT_EQ(frame->dockWidgetArea(frame->getPictureBar()), Qt::LeftDockWidgetArea);
    EXPECT_EQ(tree()->objectName(), QString::number(KelTreeBar::IDC_TREE));
    EXPECT_TRUE(frame->isListening());

    // Printing and the help entries stay disabled.
    app->commands().updateAll();
    EXPECT_FALSE(app->commands().action(KelCmd::FILE_PRINT)->isEnabled());
    EXPECT_FALSE(app->commands().action(KelCmd::CONTEXT_HELP)->isEnabled());
}

TEST_F(FrameTest, LanguageBoxIsFilledOnAllAndChoosingALanguageRefillsIt) {
    KelLanguageRegistry* languages = KelLanguageRegistry::getInstance();
    // The first argument is the language being named, the second the language the name is written
    // in. An entry shows the language's own name, then its name in the current language: with en
    // current, fr gives "Français - French (FR)", while en needs one name and gives "English
    // (EN)".
    languages->setLanguageName(en, en, L"english");
    languages->setLanguageName(fr, en, L"french");
    languages->setLanguageName(fr, fr, L"français");
    languages->setLanguageName(en, fr, L"anglais");
    buildModel();
    makeFrame();
    KelLanguageComboBox* box = frame->getLanguageCombo();
    EXPECT_EQ(box->count(), 0);  // empty until MODIFIED_LG or ALL

    // The box is filled while this call dispatches, so its texts can be read right after it.
    model()->getNotifier()->postAndDispatch(KelNotification(KelNotification::ALL, KelUIdent()));
    const QStringList first = comboTexts(box);
    EXPECT_TRUE(first.contains("English (EN)")) << first.join("|").toStdString();
    EXPECT_TRUE(first.contains("Français - French (FR)"));
    EXPECT_EQ(box->currentText(), "English (EN)");
    // Sorting a copy and comparing tests the order without fixing which languages the registry
    // lists.
    QStringList sorted = first;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(first, sorted);

    // The index is searched by text because the sorting decides where the entry stands. Setting it
    // does not emit activated, so the signal follows by hand.
    box->setCurrentIndex(box->findText("Français - French (FR)"));
    emit box->activated(box->currentIndex());
    EXPECT_EQ(model()->getCurrentLanguage(), fr);
    // The labels are now built for French, so the chosen entry itself changes from "Français -
    // French (FR)" to "Français (FR)". The refill must select it again under its new text.
    const QStringList second = comboTexts(box);
    EXPECT_TRUE(second.contains("English - Anglais (EN)")) << second.join("|").toStdString();
    EXPECT_EQ(box->currentText(), "Français (FR)");
    // The tree was rebuilt in French.
    QTreeWidgetItem* database = node(KelUIdent(alpha, KelLIdent(0, KelObjectKind::DB)));
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(database->child(0)->text(0), QString::fromUtf8("Événement"));
}

TEST_F(FrameTest, BarMenuItemsToggleTheBarsAndCarryTheirChecks) {
    makeFrame();
    const std::pair<int, QWidget*> bars[] = {
        {KelCmd::VIEW_TOOLBARS_VIEWS, frame->getViewsToolBar()},
        {KelCmd::VIEW_TOOLBARS_EVENT, frame->getEventToolBar()},
        {KelCmd::VIEW_TOOLBARS_TREE, bar()},
        {KelCmd::VIEW_TOOLBARS_PICTURE, frame->getPictureBar()}};
    for (const auto& [id, widget] : bars) {
        QAction* action = app->commands().action(id);
        ASSERT_NE(action, nullptr) << id;
        app->commands().updateAll();
        EXPECT_TRUE(action->isChecked()) << id;
        action->trigger();
        EXPECT_FALSE(widget->isVisible()) << id;
        // The refresh takes the check mark from the bar's real state, so it must stay off while
        // the bar is hidden.
        app->commands().updateAll();
        EXPECT_FALSE(action->isChecked()) << id;
        action->trigger();
        EXPECT_TRUE(widget->isVisible()) << id;
        // No refresh comes before this check: the trigger alone has to leave the mark and the bar
        // in agreement.
        EXPECT_TRUE(action->isChecked()) << id;
    }
}

TEST_F(FrameTest, SideBarSizesComeFromTheWorkspaceAndGoBackAtClose) {
    KelWorkspace& workspace = KelGuiContext::instance()->getWorkspace();
    // The sizes have to be in the workspace before makeFrame(), because the frame applies them
    // while it is set up.
    workspace.getViews()["trb"][0].setGeometry(0, 0, 260, 300);
    workspace.getViews()["pcb"][0].setGeometry(0, 0, 0, 300);  // no width: template size
    makeFrame();
    EXPECT_TRUE(bar()->isVisible());
    // The layout may shift a dock's width a little, so 30 pixels either way are accepted.
    EXPECT_NEAR(bar()->width(), 260, 30);

    // A modified database: Cancel keeps the frame, its listener and its tree.
    buildModel();
    dispatch();
    model()->getNotifier()->postAndDispatch(KelNotification(KelNotification::NONE, KelUIdent()));
    // Both counts are taken before the close is tried. A cancelled close must leave them
    // unchanged, so nothing may be torn down before the question is answered.
    const std::size_t listeners = model()->getNotifier()->getListenerCount();
    const int nodes = tree()->topLevelItemCount();
    services.boxAnswers = {KelShellServices::ANSWER_CANCEL};
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(frame->isListening());
    EXPECT_EQ(model()->getNotifier()->getListenerCount(), listeners);
    EXPECT_EQ(tree()->topLevelItemCount(), nodes);

    // No: the frame closes, stops listening and keeps the bars' sizes.
    services.boxAnswers = {KelShellServices::ANSWER_NO};
    EXPECT_TRUE(frame->close());
    EXPECT_FALSE(frame->isListening());
    // Exactly one listener goes, the frame itself; the others stay registered.
    EXPECT_EQ(model()->getNotifier()->getListenerCount(), listeners - 1);
    const auto& trb = workspace.getViews()["trb"][0].getGeometry();
    EXPECT_GT(trb.cx, 0);
    EXPECT_GT(trb.cy, 0);
    // This bar was stored with a width of 0, so a positive one proves that closing writes the
    // measured size and not the value it read.
    EXPECT_GT(workspace.getViews()["pcb"][0].getGeometry().cx, 0);
    // The arrangement of the bars is kept in the settings, apart from the sizes, which go to the
    // workspace.
    EXPECT_FALSE(
        QSettings("Tarnel", "ZO-RAK Razezira").value("Toolbars/state").toByteArray().isEmpty());
    *QYIO::log() << flush;
}

TEST_F(FrameTest, FindWalksTheTreeWrapsOnceAndHonoursCaseAndWholeWords) {
    buildModel();
    makeFrame();
    // Owned by the frame: terminating deletes it later.
    auto* dialog = new KelFindDialog(QString(), frame.get());
    auto* text = dialog->findChild<QLineEdit*>(QString::number(KelFindDialog::FIND_TEXT));
    auto* whole = dialog->findChild<QCheckBox*>(QString::number(KelFindDialog::WHOLE_WORD));
    auto* matchCase = dialog->findChild<QCheckBox*>(QString::number(KelFindDialog::MATCH_CASE));
    auto* up = dialog->findChild<QRadioButton*>(QString::number(KelFindDialog::UP));
    ASSERT_TRUE(text && whole && matchCase && up);
    // Runs one search from the current item and returns the text of the item that is current
    // afterwards, or an empty string if there is none. A search that fails does not move, so the
    // old text comes back; the messages tell a failure from a hit.
    auto find = [&](const char* pattern) {
        text->setText(QString::fromUtf8(pattern));
        dialog->findNext();
        return tree()->currentItem() ? tree()->currentItem()->text(0) : QString();
    };

    // From the top, case folded: the link under the event, then the
    // location, then once more from the top.
    tree()->setCurrentItem(nullptr);
    // The search ignores case and accepts a part of a node's text, so "reims" matches the link
    // "Reims [Reims]" before it reaches the location.
    EXPECT_EQ(find("reims"), "Reims [Reims]");
    // The pattern is stored as a property of the main view, so it lives in the workspace and not
    // just in the dialog.
    EXPECT_EQ(KelGuiContext::instance()
                  ->getWorkspace()
                  .getViews()["main"][0]
                  .getProperty("app.find-pattern")
                  .getText(),
              "reims");
    EXPECT_EQ(find("reims"), "Reims");
    // The location was the last match, so this search runs past the end of the tree and finds the
    // link again from the top, without a message.
    EXPECT_EQ(find("reims"), "Reims [Reims]");
    EXPECT_TRUE(messenger.messages.empty());

    // Match case: nothing found after a full pass, the selection stays.
    QTreeWidgetItem* kept = tree()->currentItem();
    // The node texts hold "Reims", which differs from "REIMS" once case counts. The search must
    // then end after one round instead of wrapping for ever.
    matchCase->setChecked(true);
    find("REIMS");
    EXPECT_EQ(tree()->currentItem(), kept);
    ASSERT_EQ(messenger.messages.size(), 1u);
    EXPECT_EQ(messenger.messages[0], "Cannot find the string \"REIMS\"");
    matchCase->setChecked(false);

    // Whole word: only a node text equal to the pattern.
    whole->setChecked(true);
    tree()->setCurrentItem(nullptr);
    // Case is still ignored here: "reims" equals "Reims" as a whole, while "Reims [Reims]" is
    // longer and is passed over.
    EXPECT_EQ(find("reims"), "Reims");
    // The object id confirms that the node is the location itself and not another node with the
    // same text.
    EXPECT_EQ(bar()->itemKey(tree()->currentItem()).getOid(), l1->getOid());
    // "reim" is just a part of a node text, so under the whole word rule it finds nothing and adds
    // the second message.
    find("reim");
    EXPECT_EQ(messenger.messages.size(), 2u);
    whole->setChecked(false);

    // Up from none starts at the last item; the selection follows the tree.
    up->setChecked(true);
    tree()->setCurrentItem(nullptr);
    EXPECT_EQ(find("Champagne"), "Champagne");
    // A hit must also move the model's selection, so that the rest of the program follows the item
    // Find has reached.
    EXPECT_EQ(model()->getSelection().getOid(), bar()->itemKey(tree()->currentItem()).getOid());
    // This search goes on upwards from Champagne, the item just found, and does not start at the
    // end again.
    EXPECT_EQ(find("Coronation"), "Coronation");

    // The end of the dialog clears the application's reference.
    app->setFindDialog(dialog);
    // The dialog is deleted later, not in this call, so the application has to drop its pointer
    // now or it would be left with a dangling one.
    dialog->terminate();
    EXPECT_EQ(app->getFindDialog(), nullptr);
}

// Sizes from a damaged workspace: nothing at or below zero is applied, and
// nothing larger than the screen.
TEST_F(FrameTest, DamagedSideBarSizesAreRefusedOrBounded) {
    struct Case {
        int cx, cy;
        bool applied;
    };
    // The first five rows have a zero or negative value on at least one side. The last two are
    // positive but far too large: 2000000000 still fits a 32-bit int, so it arrives as a valid
    // number and has to be bounded by the screen.
    const Case cases[] = {{0, 300, false},        {260, 0, false}, {-260, 300, false},
                          {260, -300, false},     {-1, -1, false}, {1000000, 1000000, true},
                          {260, 2000000000, true}};
    for (const Case& c : cases) {
        KelGuiContext::instance()->getWorkspace().getViews()["trb"][0].setGeometry(0, 0, c.cx,
                                                                                   c.cy);
        makeFrame();
        // The available geometry leaves out areas the system reserves, such as a task bar, so it
        // is a tighter limit than the full screen.
        const QSize area = QGuiApplication::primaryScreen()->availableGeometry().size();
        EXPECT_GT(bar()->width(), 0) << c.cx << "x" << c.cy;
        EXPECT_LE(bar()->width(), area.width()) << c.cx << "x" << c.cy;
        EXPECT_LE(bar()->height(), area.height()) << c.cx << "x" << c.cy;
        if (c.applied) {
            EXPECT_TRUE(bar()->isVisible()) << c.cx << "x" << c.cy;
        }
        // The frame goes before the application it belongs to, and both go before the next row, so
        // that a new frame reads that row's sizes.
        frame.reset();
        app.reset();
    }
}

// Find over a tree without items answers "not found" in both directions.
TEST_F(FrameTest, FindWithoutTreeItemsReportsNotFound) {
    makeFrame();
    // No model was built, so the tree is empty: there is no first item to start down from and no
    // last item to start up from.
    ASSERT_EQ(tree()->topLevelItemCount(), 0);
    auto* dialog = new KelFindDialog(QString(), frame.get());
    auto* text = dialog->findChild<QLineEdit*>(QString::number(KelFindDialog::FIND_TEXT));
    auto* up = dialog->findChild<QRadioButton*>(QString::number(KelFindDialog::UP));
    ASSERT_TRUE(text && up);
    text->setText("Reims");
    dialog->findNext();
    up->setChecked(true);
    dialog->findNext();
    ASSERT_EQ(messenger.messages.size(), 2u);
    // Without match case the pattern is folded to lower case, and the message quotes the folded
    // form: "Reims" is typed and "reims" reported. With match case on, "REIMS" was quoted as
    // typed.
    EXPECT_EQ(messenger.messages[0], "Cannot find the string \"reims\"");
    EXPECT_EQ(tree()->currentItem(), nullptr);
}

TEST_F(FrameTest, CutCopyAndPasteActOnTheFocusedTextFieldOrAreGreyed) {
    makeFrame();
    // No user or window manager activates the frame offscreen. Without an active window,
    // setFocus() would not make a widget the application's focus widget.
    QApplication::setActiveWindow(frame.get());
    KelCommandRegistry& r = app->commands();
    const int cut = KelCmd::EDIT_CUT, copy = KelCmd::EDIT_COPY, paste = KelCmd::EDIT_PASTE;
    auto enabled = [&r](int id) { return r.action(id)->isEnabled(); };
    tree()->setFocus();
    QApplication::processEvents();
    r.updateAll();
    for (int id : {cut, copy, paste})
        EXPECT_FALSE(enabled(id)) << "nothing takes " << id;

    auto* field = new QLineEdit(QStringLiteral("Battle of Actium"), frame->statusBar());
    // A hidden widget cannot take the focus, so the field is shown first.
    field->show();
    field->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), field);
    // The focus alone changes them, without a menu or a notification.
    for (int id : {cut, copy, paste})
        EXPECT_TRUE(enabled(id)) << id;
    // The arguments are start and length: 0 and 7 take "Battle " with its space, and 10 and 6
    // below take "Actium". Cutting that leaves "Battle of ", and pasting at position 0 gives
    // "ActiumBattle of ".
    field->setSelection(0, 7);
    r.action(copy)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "Battle ");
    field->setSelection(10, 6);
    r.action(cut)->trigger();
    EXPECT_EQ(field->text(), "Battle of ");
    EXPECT_EQ(QApplication::clipboard()->text(), "Actium");
    field->setCursorPosition(0);
    r.action(paste)->trigger();
    EXPECT_EQ(field->text(), "ActiumBattle of ");

    // A read-only field can only be copied from.
    field->setReadOnly(true);
    // Making the field read-only does not move the focus, so the commands need an explicit refresh
    // here.
    r.updateAll();
    EXPECT_FALSE(enabled(cut));
    // Nothing is selected after the paste, yet copy stays enabled: its state depends on the kind
    // of field, not on a selection.
    EXPECT_TRUE(enabled(copy));
    EXPECT_FALSE(enabled(paste));
    // Triggering a disabled action does nothing in Qt, so the text must stay as it was.
    r.action(paste)->trigger();
    EXPECT_EQ(field->text(), "ActiumBattle of ");

    // An editable combo box keeps the focus itself: its line takes them.
    auto* combo = new QComboBox(frame->statusBar());
    combo->setEditable(true);
    combo->setEditText(QStringLiteral("Rome"));
    combo->show();
    combo->setFocus();
    QApplication::processEvents();
    // This fixes the premise of the case: the focus widget is the box and not its line edit, so
    // the commands have to get from the one to the other.
    ASSERT_EQ(QApplication::focusWidget(), combo);
    for (int id : {cut, copy, paste})
        EXPECT_TRUE(enabled(id)) << "combo box " << id;
    combo->lineEdit()->selectAll();
    r.action(copy)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "Rome");

    tree()->setFocus();
    QApplication::processEvents();
    for (int id : {cut, copy, paste})
        EXPECT_FALSE(enabled(id)) << id;
}

namespace {

// A label whose text marks an access key ("&" before a letter, "&&" is an
// ampersand) shows it underlined only with a buddy, which the key focuses.
void expectAccessKeysWork(const QWidget& dialog, const char* what) {
    // The check covers every label below the dialog at any depth, so labels on nested pages are
    // included.
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        const QString text = label->text();
        bool marked = false;
        // The loop ends one character early, so a lone "&" at the end marks nothing. After each
        // "&" the next character is skipped too: "A && B" has no mark, while "Fi&nd what:" has one
        // on the n.
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            if (text[i] != '&') continue;
            if (text[i + 1] != '&') marked = true;
            ++i;
        }
        if (marked) {
            EXPECT_NE(label->buddy(), nullptr) << what << ": " << text.toStdString();
        }
    }
}

}  // namespace

TEST_F(FrameTest, LabelsShowTheirAccessKeysOverTheirControls) {
    buildModel();
    makeFrame();
    // The command opens the dialog through the application, which keeps the pointer that
    // getFindDialog() returns.
    ASSERT_TRUE(app->commands().execute(KelCmd::EDIT_FIND));
    KelFindDialog* find = app->getFindDialog();
    ASSERT_NE(find, nullptr);
    expectAccessKeysWork(*find, "Find");
    const QLabel* what = nullptr;
    // text() returns the label with its "&" still in it, so the search has to include the mark.
    for (const QLabel* label : find->findChildren<QLabel*>())
        if (label->text() == "Fi&nd what:") what = label;
    ASSERT_NE(what, nullptr);
    // The general check accepts any buddy; this one makes sure the key leads to the field for the
    // search text.
    EXPECT_EQ(what->buddy(),
              find->findChild<QLineEdit*>(QString::number(KelFindDialog::FIND_TEXT)));
    find->terminate();

    // The object editor's pages, each kind of object.
    for (const KelObject* object : {e1, p1, l1, m1}) {
        KelObjectEditorDlg editor(standInContext(), object->getOid(), KelUIdent(), false,
                                  frame.get());
        // The dialog is never run here, so its initialisation is called by hand before the labels
        // are examined. The editor is a local variable and is destroyed at the end of each round,
        // before its parent frame.
        editor.OnInitDialog();
        expectAccessKeysWork(editor, "object editor");
    }
}
