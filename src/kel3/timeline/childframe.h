// CChildFrame: the frame of one timeline window (KelViewType::TIMELINE). Its client area is
// a splitter with the list pane on the left and the graphic pane on the
// right; its tool bar ("190") carries the view's commands and four boxes
// (time unit, calendar, filter, sort criterion) that read and change the
// event cache of the frame's view key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QComboBox>

#include "kel/model/ovcache.h"
#include "kel3/views/viewframe.h"

class CKel3View;
class KelWindowContext;
class QAction;
class QSplitter;
class QToolBar;

// Control id of the frame's tool bar; its commands are in KelCmd.
namespace KelEvvCmd {
constexpr int TOOLBAR = 190;
}  // namespace KelEvvCmd

// A box that knows the view it serves; a selection by the user changes the
// view's cache and redraws the view.
class KelViewComboBox : public QComboBox {
public:
    explicit KelViewComboBox(const KelWindowContext& context, QWidget* parent = nullptr);
    void setViewKey(const KelViewKey& key) { viewKey = key; }
    const KelViewKey& getViewKey() const { return viewKey; }
    virtual void OnSelChange() = 0;

protected:
    // Null when the repository holds no cache for the key.
    KelOVCache* ownCache() const;

    const KelWindowContext& context;
    KelViewKey viewKey;
};

class KelTimeUnitComboBox : public KelViewComboBox {
public:
    using KelViewComboBox::KelViewComboBox;
    void OnSelChange() override;
};

class KelCalendarComboBox : public KelViewComboBox {
public:
    using KelViewComboBox::KelViewComboBox;
    void OnSelChange() override;
};

class CChildFrame : public KelViewFrame {
public:
    CChildFrame(KelShellHost& application, int number);
    ~CChildFrame() override;

    const KelViewKey& getViewKey() const { return viewKey; }
    void setPeriodBandHeight(int height) { periodBandHeight = height; }
    int getPeriodBandHeight() const { return periodBandHeight; }
    // The client size of the graphic pane; 0 before the panes exist.
    void getGraphicPaneSize(int& width, int& height) const;
    CKel3View* getListPane() const { return listPane; }
    CKel3View* getGraphicPane() const { return graphicPane; }
    // The pane that had the focus last (the graphic pane at first).
    CKel3View* getActivePane() const;
    // The host's active window when it is a timeline window, else null.
    static CChildFrame* activeIn(const KelShellHost& host);
    QToolBar* getToolBar() const { return toolBar; }
    QComboBox* getTimeUnitBox() const { return timeUnitBox; }
    QComboBox* getCalendarBox() const { return calendarBox; }
    QComboBox* getFilterBox() const { return filterBox; }
    QComboBox* getSortBox() const { return sortBox; }
    // Repaints both panes.
    void invalidate();
    // The timeline's part of a database open, told before the database's
    // notification: the timeline opened for the file takes the file's first
    // profile, starts where the file starts and, when the notification has
    // built its rows, scrolls to the file's; another one without a date yet
    // starts where the file starts.
    void databaseOpened(std::uint32_t dbid, bool openedForIt);

    void initialUpdate() override;
    QString defaultTitle() const override;

    void selectCurrentTimeUnit();
    void refreshTimeUnitCombo();
    void fillCalendarCombo();
    void selectCurrentCalendar();
    void refreshFilterCombo();
    void refreshSortCombo();
    void selectCurrentSortCriterion();
    void updateZoomButtons();
    // The SIMILE button's state, as the graphic pane decides it.
    void updateSimileButton();

    // The tool-bar commands; false for one the frame does not carry out.
    bool OnCommand(int id);
    void OnFilterSelChange();
    void OnSortSelChange();
    void OnViewProperties();
    void OnGotoDate();

    static int sortCodeFromCombo(const QComboBox* box);
    // The initial widths of the two panes in a frame of that client width.
    static void initialPaneWidths(int width, int& left, int& right);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void createToolBar();
    KelOVCache* ownCache() const;

    KelViewKey viewKey;
    QWidget* client = nullptr;
    QSplitter* splitter = nullptr;
    QToolBar* toolBar = nullptr;
    KelTimeUnitComboBox* timeUnitBox = nullptr;
    KelCalendarComboBox* calendarBox = nullptr;
    QComboBox* filterBox = nullptr;
    QComboBox* sortBox = nullptr;
    CKel3View* listPane = nullptr;
    CKel3View* graphicPane = nullptr;
    CKel3View* activePane = nullptr;
    int periodBandHeight = 0;
    bool panesSized = false;
};

// Fillers of the timeline boxes, shared with the view's properties dialog
// (the filter box's in common/filtercombo.h).
void fillTimeUnitCombo(const KelWindowContext& context, QComboBox* box,
                       const std::string& selectedKey);
void fillSortCriteriaCombo(const KelWindowContext& context, QComboBox* box,
                           const std::string& selectedKey);
void selectSortCriterion(QComboBox* box, int sortCode);
