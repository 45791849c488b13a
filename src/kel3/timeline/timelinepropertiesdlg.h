// The "Razezira Properties" dialog of a timeline view: time unit, calendar,
// filter, sort criterion, the display switches and the conditional event
// formats, kept in named display profiles of the current workspace or of
// an open database's own workspace. The timeline frame opens it for its
// view's event cache.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include <QDialog>

#include "kel/model/kskin.h"

class KelWindowContext;
class KelColorButton;
class KelOVCache;
class KelWorkspace;
class KelWorkspaceView;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class KelTimelinePropertiesDlg : public QDialog {
public:
    // Control ids, kept as the controls' object names.
    enum {
        IDD = 135,
        PROFILE = 1119,
        DATABASE = 1010,
        APPLY = 1104,
        DELETE_PROFILE = 1105,
        OPTIONS_GROUP = 1008,
        CENTURIES = 1006,
        GRID = 1007,
        LABELS = 1070,
        PERIODS = 1116,
        PERIOD_LINKS = 1117,
        DB_COLORS = 1118,
        TIME_UNIT = 1026,
        CALENDAR = 1028,
        FILTER = 1029,
        SORT = 1030,
        BACKGROUND_COLOR = 1091,
        BACKGROUND_TEXT = 1114,
        PERIOD_BAR_COLOR = 1092,
        PERIOD_BAR_TEXT = 1115,
        CLEAR_ALL = 1083,
        UP_FIRST = 1120,
    };
    static constexpr int FORMAT_ROWS = 5;
    static constexpr std::array<int, FORMAT_ROWS> FORMAT_FILTERS{1080, 1081, 1085, 1087, 1089};
    static constexpr std::array<int, FORMAT_ROWS> FORMAT_COLORS{1082, 1084, 1086, 1088, 1090};

    struct DisplayOption {
        int controlId = 0;
        bool checked = false;
        std::string key;
    };

    // The dialog is ready when made: its boxes show the view's settings.
    KelTimelinePropertiesDlg(const KelWindowContext& context, KelOVCache* cache,
                             QWidget* parent = nullptr);
    ~KelTimelinePropertiesDlg() override;

    std::string getSelectedDatabaseName() const;
    std::uint32_t getSelectedDatabaseId() const;
    // Null when the selected database is no longer open.
    KelWorkspace* getTargetWorkspace() const;
    std::wstring getProfileName() const;
    // The named profile of the target workspace, else the view's own entry
    // there; created when absent. Null without a target workspace.
    KelWorkspaceView* getTargetView() const;

    void fillProfileBox(bool oneDatabase, const std::string& databaseName);
    bool OnInitDialog();
    void loadSettings();
    void loadFormats();

    void OnDisplayOption(int controlId);
    void OnTimeUnitChange();
    void OnCalendarChange();
    void OnFilterChange();
    void OnSortChange();
    void OnFormatFilterChange(int controlId);
    void OnColorButton(int controlId);
    void OnUp(int controlId);
    void OnClearAll();
    void OnDatabaseChange();
    void OnProfileChange();
    void OnApply();
    void OnDelete();
    void askSaveChanges();
    void OnOK();
    void OnCancel();

    bool isModified() const { return modified; }
    const KelSkinTable& getSkins() const { return skins; }
    int getTimeUnitChoice() const { return timeUnitChoice; }

    // OK and Cancel, also through Return, Escape and the close box.
    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

private:
    const KelWindowContext& context;
    void buildControls();
    void setModified(bool flag);
    int formatRow(int controlId) const;
    int colorRow(int controlId) const;

    KelOVCache* cache;
    std::map<int, DisplayOption> options;
    std::map<int, QCheckBox*> checks;
    KelSkinTable skins;
    std::wstring filterChoice;
    std::string calendarChoice;
    std::string sortChoice;
    int timeUnitChoice = 0;
    bool modified = false;

    QComboBox* profileBox = nullptr;
    QComboBox* databaseBox = nullptr;
    QComboBox* timeUnitBox = nullptr;
    QComboBox* calendarBox = nullptr;
    QComboBox* filterBox = nullptr;
    QComboBox* sortBox = nullptr;
    QPushButton* applyButton = nullptr;
    std::array<QComboBox*, FORMAT_ROWS> formatBoxes{};
    std::array<KelColorButton*, FORMAT_ROWS> formatColors{};
    std::array<QPushButton*, FORMAT_ROWS> upButtons{};
    KelColorButton* backgroundColor = nullptr;
    KelColorButton* periodBarColor = nullptr;
    QLabel* backgroundText = nullptr;
    QLabel* periodBarText = nullptr;
};

// Database > Select: a box of databases and OK / Cancel, nothing more.
class KelSelectDatabaseDlg : public QDialog {
public:
    enum { IDD = 134, DATABASE = 1009 };
    explicit KelSelectDatabaseDlg(QWidget* parent = nullptr);
};
