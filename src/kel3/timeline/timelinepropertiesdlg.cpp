/*
 * Runs the modal dialog that edits the settings of a timeline view, either the view's own or those
 * of a named profile, and a small dialog for choosing a database. The database and profile boxes
 * together decide the target, which is looked up again whenever it is needed, so both must be set
 * before loadSettings fills the other controls from it. Handlers don't write to the target: they
 * keep the user's choices in members and in skins, a working copy of the conditional formats, and
 * set the modified flag that enables Apply. OnApply stores those members in the target, while OnOK
 * also hands them to the view's cache. Notifications posted along the way are dispatched when the
 * dialog closes.
 */
#include "kel3/timeline/timelinepropertiesdlg.h"

#include <exception>
#include <list>
#include <optional>
#include <tuple>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "kel/lang/kdict.h"
#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/kfilter.h"
#include "kel/model/kind.h"
#include "kel/model/knotify.h"
#include "kel/model/ovcache.h"
#include "kel/model/viewtype.h"
#include "kel/model/workspace.h"
#include "kel/time/kcal.h"
#include "kel/time/ktime.h"
#include "kel3/common/colorbutton.h"
#include "kel3/common/filtercombo.h"
#include "kel3/common/kel3messenger.h"
#include "kel3/common/languagecombobox.h"
#include "kel3/common/modelaccess.h"
#include "kel3/common/shellservices.h"
#include "kel3/common/uiguard.h"
#include "kel3/common/uitext.h"
#include "kel3/common/uitrace.h"
#include "kel3/timeline/childframe.h"
#include "qycore/messenger.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"
#include "qycore/qyxml.h"

namespace {

// Compared as text with what the boxes show. A filter or database box showing it means an empty
// name, and typed into the profile box it counts as no profile.
const QString kNone = QStringLiteral("<none>");
// The colour a format button shows while its row holds no skin; loadFormats puts it back before
// filling the rows.
const GColor kEmptyRow(127, 127, 127);

// The entry of exactly that text when there is one, else the first entry
// beginning with it, as a select-string does; -1 for none. The exact match
// keeps "Dark" from picking "dark" or "Darker" listed before it. An empty
// text (a unit word the dictionary lacks) names no entry, not the first.
int findEntry(const QComboBox* box, const QString& text) {
    if (text.isEmpty()) return -1;
    const int exact = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    return exact >= 0 ? exact : kelFindComboPrefix(box, text);
}

// Leaves the box as it was and returns false when no entry fits, so a caller that needs a defined
// selection has to choose its own fallback, as loadSettings does with entry 0.
bool selectEntry(QComboBox* box, const QString& text) {
    const int entry = findEntry(box, text);
    if (entry < 0) return false;
    box->setCurrentIndex(entry);
    return true;
}

QComboBox* makeCombo(QWidget* parent, int id, bool editable) {
    auto* box = new QComboBox(parent);
    // The control id is kept as the object name. OnColorButton finds its button by that name, and
    // buildControls reads the ids of the colour buttons back from it.
    box->setObjectName(QString::number(id));
    box->setEditable(editable);
    // Without this, pressing Enter in the editable profile box would add the typed text to the
    // list, which should hold just the profiles read from the workspaces.
    if (editable) box->setInsertPolicy(QComboBox::NoInsert);
    box->setMaxVisibleItems(12);
    // The width follows the 16 characters set below instead of the longest entry, so a long
    // profile or filter name does not widen the dialog.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(16);
    return box;
}

QPushButton* makeButton(QWidget* parent, int id, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::number(id));
    // Push buttons in a QDialog are auto-default, and Enter could press one of them instead of OK.
    button->setAutoDefault(false);
    return button;
}

KelColorButton* makeColorButton(QWidget* parent, int id) {
    auto* button = new KelColorButton(parent);
    button->setObjectName(QString::number(id));
    button->setAutoDefault(false);
    // The colour shows inside a margin of 10 by 20 pixels.
    button->setFixedSize(64, 50);
    return button;
}

QLabel* makeLabel(QWidget* parent, int id, const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text, parent);
    // An id of 0 marks a label that nothing looks up; it gets no object name.
    if (id != 0) label->setObjectName(QString::number(id));
    if (buddy) label->setBuddy(buddy);
    return label;
}

std::string narrow(const QString& text) {
    return QyXml::toNarrowString(text.toStdWString());
}

// Counterpart of narrow. Skins and properties hold narrow strings while the boxes show QString, so
// a filter name passes through this pair in both directions and can be compared as text.
QString wide(const std::string& text) {
    return QString::fromStdWString(QyXml::toWideString(text));
}

// A database of that name that is open and loaded.
bool isLoadedDatabase(const KelWindowContext& context, const std::string& name) {
    if (name.empty()) return false;
    KelDatabaseGroup& group = context.model().getDatabases();
    const std::uint32_t dbid = group.findDatabaseId(name);
    if (dbid == 0) return false;
    // A known name is not enough: the group can still list a database that is unloaded, and its
    // profiles are not offered by fillProfileBox.
    const auto it = group.getDatabaseMap().find(dbid);
    return it != group.getDatabaseMap().end() && !it->second.isUnloaded();
}

}  // namespace

// The cache may be null; then there are no view settings to edit, and getTargetView finds a target
// only through a profile name. OnInitDialog has to come last because it fills the controls that
// buildControls creates.
KelTimelinePropertiesDlg::KelTimelinePropertiesDlg(const KelWindowContext& context,
                                                   KelOVCache* cache, QWidget* parent)
    : QDialog(parent), context(context), cache(cache) {
    setObjectName(QString::number(IDD));
    setWindowTitle(QStringLiteral("Razezira Properties"));
    setModal(true);
    // These ids must be the same as those in checkTexts of buildControls: loadSettings walks
    // options and uses checks[id] without testing for null. The key is the name of the property
    // the option is stored under.
    for (const auto& [id, key] :
         {std::pair(CENTURIES, "cent"), std::pair(GRID, "grid"), std::pair(LABELS, "label"),
          std::pair(PERIODS, "period"), std::pair(PERIOD_LINKS, "cperiod"),
          std::pair(DB_COLORS, "dbcolor")})
        options[id] = DisplayOption{id, false, key};
    buildControls();
    OnInitDialog();
}

KelTimelinePropertiesDlg::~KelTimelinePropertiesDlg() = default;

// Creates the widgets and connects them, but loads no values. The connections use activated and
// clicked, which Qt does not emit for setCurrentIndex or setChecked, so filling the controls from
// code does not run the editing handlers.
void KelTimelinePropertiesDlg::buildControls() {
    auto* layout = new QVBoxLayout(this);

    auto* top = new QGridLayout;
    profileBox = makeCombo(this, PROFILE, true);
    databaseBox = makeCombo(this, DATABASE, false);
    applyButton = makeButton(this, APPLY, QStringLiteral("&Apply"));
    auto* deleteButton = makeButton(this, DELETE_PROFILE, QStringLiteral("&Delete"));
    top->addWidget(makeLabel(this, 0, QStringLiteral("Profile name:"), profileBox), 0, 0);
    top->addWidget(profileBox, 0, 1);
    top->addWidget(applyButton, 0, 2);
    top->addWidget(makeLabel(this, 0, QStringLiteral("Database:"), databaseBox), 1, 0);
    top->addWidget(databaseBox, 1, 1);
    top->addWidget(deleteButton, 1, 2);
    top->setColumnStretch(1, 1);
    layout->addLayout(top);

    auto* optionsGroup = new QGroupBox(QStringLiteral("Event View Options"), this);
    optionsGroup->setObjectName(QString::number(OPTIONS_GROUP));
    auto* optionsLayout = new QGridLayout(optionsGroup);
    const std::pair<int, const char*> checkTexts[] = {
        {CENTURIES, "Display centuries"},       {GRID, "Display Grid"},
        {LABELS, "Display Label of Events"},    {PERIODS, "Display Periods"},
        {PERIOD_LINKS, "Display Period Links"}, {DB_COLORS, "Use Database Colours"},
    };
    int at = 0;
    for (const auto& [id, text] : checkTexts) {
        auto* check = new QCheckBox(QString::fromUtf8(text), optionsGroup);
        check->setObjectName(QString::number(id));
        checks[id] = check;
        // Two check boxes per grid row: the fourth, with at = 3, goes to row 1, column 1.
        optionsLayout->addWidget(check, at / 2, at % 2);
        // A plain copy for the lambda, as a structured binding cannot be captured before C++20.
        const int control = id;
        connect(check, &QCheckBox::clicked, this, [this, control] { OnDisplayOption(control); });
        ++at;
    }
    timeUnitBox = makeCombo(optionsGroup, TIME_UNIT, false);
    calendarBox = makeCombo(optionsGroup, CALENDAR, false);
    filterBox = makeCombo(optionsGroup, FILTER, false);
    sortBox = makeCombo(optionsGroup, SORT, false);
    const std::tuple<int, const char*, QComboBox*> boxes[] = {
        {1027, "Time Unit:", timeUnitBox},
        {1031, "Calendar:", calendarBox},
        {1032, "Filter:", filterBox},
        {1033, "Sorting Criterion:", sortBox},
    };
    // The six check boxes above take rows 0 to 2; another pair would need this start moved down.
    int row = 3;
    for (const auto& [label, text, combo] : boxes) {
        optionsLayout->addWidget(makeLabel(optionsGroup, label, QString::fromUtf8(text), combo),
                                 row, 0);
        optionsLayout->addWidget(combo, row, 1);
        ++row;
    }
    layout->addWidget(optionsGroup);
    // Only a choice of the user marks the dialog modified, not a refill.
    connect(timeUnitBox, &QComboBox::activated, this, [this](int) { OnTimeUnitChange(); });
    connect(calendarBox, &QComboBox::activated, this, [this](int) { OnCalendarChange(); });
    connect(filterBox, &QComboBox::activated, this, [this](int) { OnFilterChange(); });
    connect(sortBox, &QComboBox::activated, this, [this](int) { OnSortChange(); });
    connect(databaseBox, &QComboBox::activated, this, [this](int) { OnDatabaseChange(); });
    connect(profileBox, &QComboBox::activated, this, [this](int) { OnProfileChange(); });
    connect(applyButton, &QPushButton::clicked, this, [this] { OnApply(); });
    connect(deleteButton, &QPushButton::clicked, this, [this] { OnDelete(); });

    auto* formats = new QGroupBox(QStringLiteral("Conditional Event Format"), this);
    auto* formatLayout = new QGridLayout(formats);
    backgroundColor = makeColorButton(formats, BACKGROUND_COLOR);
    periodBarColor = makeColorButton(formats, PERIOD_BAR_COLOR);
    backgroundText = makeLabel(formats, BACKGROUND_TEXT, QString(), nullptr);
    periodBarText = makeLabel(formats, PERIOD_BAR_TEXT, QString(), nullptr);
    formatLayout->addWidget(backgroundColor, 0, 1);
    formatLayout->addWidget(backgroundText, 0, 0);
    formatLayout->addWidget(periodBarColor, 1, 1);
    formatLayout->addWidget(periodBarText, 1, 0);
    // Format row r sits in grid row r + 2, below the background and period bar colours. Row 0 gets
    // no Up button because nothing stands above it, so upButtons[0] has to be tested before use.
    // The ids of the others start one row later: the button in row 3 is UP_FIRST + 2.
    for (int r = 0; r < FORMAT_ROWS; ++r) {
        formatBoxes[r] = makeCombo(formats, FORMAT_FILTERS[r], false);
        formatColors[r] = makeColorButton(formats, FORMAT_COLORS[r]);
        formatLayout->addWidget(formatBoxes[r], r + 2, 0);
        formatLayout->addWidget(formatColors[r], r + 2, 1);
        const int filterId = FORMAT_FILTERS[r];
        connect(formatBoxes[r], &QComboBox::activated, this,
                [this, filterId](int) { OnFormatFilterChange(filterId); });
        if (r > 0) {
            upButtons[r] = makeButton(formats, UP_FIRST + r - 1, QStringLiteral("Up"));
            formatLayout->addWidget(upButtons[r], r + 2, 2);
            const int upId = UP_FIRST + r - 1;
            connect(upButtons[r], &QPushButton::clicked, this, [this, upId] { OnUp(upId); });
        }
    }
    // The five format colours are listed one by one, so a change of FORMAT_ROWS has to be followed
    // here.
    for (KelColorButton* button :
         {backgroundColor, periodBarColor, formatColors[0], formatColors[1], formatColors[2],
          formatColors[3], formatColors[4]}) {
        const int id = button->objectName().toInt();
        connect(button, &QPushButton::clicked, this, [this, id] { OnColorButton(id); });
    }
    auto* clearAll = makeButton(formats, CLEAR_ALL, QStringLiteral("Clear &All"));
    connect(clearAll, &QPushButton::clicked, this, [this] { OnClearAll(); });
    formatLayout->addWidget(clearAll, FORMAT_ROWS + 2, 0);
    formatLayout->setColumnStretch(0, 1);
    layout->addWidget(formats);

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    layout->addWidget(buttons);
}

// Keeps the flag and the Apply button in step; change modified through this method alone. It needs
// applyButton, so it cannot be called before buildControls has made it.
void KelTimelinePropertiesDlg::setModified(bool flag) {
    modified = flag;
    applyButton->setEnabled(flag);
}

int KelTimelinePropertiesDlg::formatRow(int controlId) const {
    for (int r = 0; r < FORMAT_ROWS; ++r)
        if (FORMAT_FILTERS[r] == controlId) return r;
    return -1;
}

// Gives -1 for an id that belongs to no format row. OnColorButton relies on this to tell the
// background and period bar buttons from the rows.
int KelTimelinePropertiesDlg::colorRow(int controlId) const {
    for (int r = 0; r < FORMAT_ROWS; ++r)
        if (FORMAT_COLORS[r] == controlId) return r;
    return -1;
}

// ---------------------------------------------------------------- targets

std::string KelTimelinePropertiesDlg::getSelectedDatabaseName() const {
    // An empty result stands for the current workspace, not for an error; getTargetWorkspace makes
    // that choice.
    const QString text = databaseBox->currentText();
    return text == kNone ? std::string() : text.toStdString();
}

// Returns 0 both when no database is chosen and when the name is unknown. OnApply and OnDelete
// post a database state change just for a non-zero id.
std::uint32_t KelTimelinePropertiesDlg::getSelectedDatabaseId() const {
    const std::string name = getSelectedDatabaseName();
    return name.empty() ? 0 : context.model().getDatabases().findDatabaseId(name);
}

// With no database chosen this is the current workspace, else that of the database. A name without
// an id, or a lookup that throws, gives null instead of falling back to the current workspace, so
// changes cannot land in the wrong one. Callers must test the result.
KelWorkspace* KelTimelinePropertiesDlg::getTargetWorkspace() const {
    KelWorkspace* workspace = nullptr;
    kelGuarded(
        [&] {
            if (getSelectedDatabaseName().empty()) {
                workspace = &context.currentWorkspace();
                return;
            }
            const std::uint32_t dbid = getSelectedDatabaseId();
            if (dbid != 0)
                workspace = &context.model().getDatabases().getDatabase(dbid).getWorkspace();
        },
        kelQuietly);
    return workspace;
}

std::wstring KelTimelinePropertiesDlg::getProfileName() const {
    // Takes the text and not the selected entry, since the box is editable: a name typed there
    // that no profile has yet is how Apply creates a new one.
    return profileBox->currentText().toStdWString();
}

KelWorkspaceView* KelTimelinePropertiesDlg::getTargetView() const {
    KelWorkspace* workspace = getTargetWorkspace();
    if (!workspace) return nullptr;
    const std::wstring name = getProfileName();
    if (!name.empty() && name != kNone.toStdWString())
        return &workspace->getProfiles()[KelViewType::TIMELINE][name];
    if (!cache) return nullptr;
    const KelViewKey& key = cache->getViewKey();
    return &workspace->getViews()[key.type][key.number];
}

// ---------------------------------------------------------------- loading

void KelTimelinePropertiesDlg::fillProfileBox(bool oneDatabase, const std::string& databaseName) {
    const QSignalBlocker quiet(profileBox);
    profileBox->clear();
    const auto addProfiles = [this](const KelWorkspace& workspace, const std::wstring& qualifier) {
        const auto evv = workspace.getProfilesConst().find(KelViewType::TIMELINE);
        if (evv == workspace.getProfilesConst().end()) return;
        for (const auto& [name, profile] : evv->second)
            profileBox->addItem(QString::fromStdWString(makeQualifiedName(qualifier, name)));
    };
    // Three cases follow. One database with a name lists that database's profiles, unqualified.
    // One database with an empty name lists the current workspace's profiles, since no named
    // database matches in the loop. Otherwise the current workspace's profiles come first,
    // followed by those of each loaded database, qualified with the database name.
    const bool one = oneDatabase && !databaseName.empty();
    if (!one) addProfiles(context.currentWorkspace(), std::wstring());
    for (const auto& [dbid, database] : context.model().getDatabases().getDatabaseMap()) {
        if (database.isUnloaded()) continue;
        if (oneDatabase && database.getName() != databaseName) continue;
        addProfiles(database.getWorkspace(),
                    oneDatabase ? std::wstring() : QyXml::toWideString(database.getName()));
    }
    // Adding the first item to an empty combo box makes Qt select it. This undoes that, and the
    // caller decides which profile to show.
    profileBox->setCurrentIndex(-1);
}

// The order matters: the profile list depends on the database, and loadSettings depends on both.
// For a view whose profile is "Dark (Foo)" with Foo loaded, the database box is set to Foo, the
// profile box lists Foo's profiles and selects "Dark", and loadSettings then reads that profile.
bool KelTimelinePropertiesDlg::OnInitDialog() {
    setModified(false);
    std::wstring databasePart;
    std::wstring profilePart;
    if (cache) splitQualifiedName(cache->getProfile(), databasePart, profilePart);
    // A profile of a database that is no longer open (or unloaded) is
    // looked for among the current workspace's profiles.
    std::string database = QyXml::toNarrowString(databasePart);
    if (!isLoadedDatabase(context, database)) database.clear();
    fillDatabaseCombo(context, databaseBox, database, true);
    {
        // The database itself, not the first one whose name begins the same.
        const QSignalBlocker quiet(databaseBox);
        const int exact = databaseBox->findText(QString::fromStdString(database),
                                                Qt::MatchExactly | Qt::MatchCaseSensitive);
        databaseBox->setCurrentIndex(database.empty() || exact < 0 ? 0 : exact);
    }
    fillProfileBox(true, database);
    {
        const QSignalBlocker quiet(profileBox);
        // A view without a profile shows its own settings: the box starts
        // empty rather than on some profile that OK would then give the view.
        int entry = -1;
        if (!profilePart.empty())
            entry = findEntry(profileBox, QString::fromStdWString(profilePart));
        profileBox->setCurrentIndex(entry);
        if (entry < 0) profileBox->setEditText(QString());
    }

    // A starting value taken from the view, or the year without one. loadSettings replaces it with
    // the target's unit, but returns early when there is no target, and then this value stays.
    timeUnitChoice =
        cache ? static_cast<int>(cache->getSubDivisionUnit()) : static_cast<int>(KelTimeUnit::YEAR);
    // Units other than the five listed below start the box on the year.
    std::string unitKey = "year";
    switch (static_cast<KelTimeUnit>(timeUnitChoice)) {
        case KelTimeUnit::DAY:
        case KelTimeUnit::MONTH:
        case KelTimeUnit::YEAR:
        case KelTimeUnit::DECADE:
        case KelTimeUnit::CENTURY:
            unitKey = timeUnitSettingName(static_cast<KelTimeUnit>(timeUnitChoice));
            break;
        default:
            break;
    }
    fillTimeUnitCombo(context, timeUnitBox, unitKey);

    {
        const QSignalBlocker quiet(calendarBox);
        calendarBox->clear();
        std::list<AbstractKelCalendar*> calendars;
        KelCalendar::list(calendars, true);
        // Each entry carries its position in the calendar list as data. OnCalendarChange passes
        // that number to KelCalendar::byIndex, so both must count the calendars in the same order.
        int index = 0;
        for (const AbstractKelCalendar* calendar : calendars)
            calendarBox->addItem(
                dictionaryWord(context, calendar->getKey() + "-cal", context.language()), index++);
        if (calendarBox->count() > 0) calendarBox->setCurrentIndex(0);
    }

    fillSortCriteriaCombo(context, sortBox, std::string());
    backgroundText->setText(QStringLiteral("Default Background Color"));
    periodBarText->setText(QStringLiteral("Period Bar"));
    // Comes last, as it selects entries in the boxes filled above and takes the target from the
    // database and profile chosen there.
    loadSettings();
    return true;
}

// Makes the controls, the choice members and skins follow the target, replacing edits that were
// not applied. Without a target it returns before changing anything, so controls and members keep
// their former values. It has to run again after each change of the database or profile box.
void KelTimelinePropertiesDlg::loadSettings() {
    KelWorkspace* workspace = getTargetWorkspace();
    KelWorkspaceView* target = workspace ? getTargetView() : nullptr;
    if (!target) return;
    // A working copy: the format handlers change this one, and the target keeps its own formats
    // until OnApply writes the copy back.
    skins = target->getObjectSkinsConst();
    const std::string database = getSelectedDatabaseName();
    // The filters on offer depend on the database, so the format boxes are refilled before
    // loadFormats tries to select each skin's filter in them.
    for (QComboBox* format : formatBoxes) {
        const QSignalBlocker quiet(format);
        fillFilterCombo(context, format, true, database);
    }
    loadFormats();

    {
        const QSignalBlocker quiet(timeUnitBox);
        const auto unit = static_cast<KelTimeUnit>(target->getProperty("tu").toInt());
        selectEntry(timeUnitBox,
                    dictionaryWord(context, timeUnitSettingName(unit), context.language()));
    }
    {
        const QSignalBlocker quiet(filterBox);
        // The choice keeps the stored name even if the box has no such entry and shows its first
        // one. Apply then writes the same name back unless the user picks another filter.
        filterChoice = QyXml::toWideString(target->getProperty("filter").getText());
        fillFilterCombo(context, filterBox, true, database);
        if (!selectEntry(filterBox, QString::fromStdWString(filterChoice)))
            filterBox->setCurrentIndex(0);
    }
    {
        const QSignalBlocker quiet(calendarBox);
        // As with the filter, the stored key stays the choice even when the box can show just its
        // first calendar.
        calendarChoice = target->getProperty("calendar").getText();
        if (!selectEntry(calendarBox,
                         dictionaryWord(context, calendarChoice + "-cal", context.language())) &&
            calendarBox->count() > 0)
            calendarBox->setCurrentIndex(0);
    }
    {
        const QSignalBlocker quiet(sortBox);
        selectSortCriterion(sortBox,
                            sortCriterionCode(target->getProperty("sort-criteria").getText()));
    }
    // Read back from the box and not from the property, so that the choice agrees with what is
    // shown even when no entry matched the stored unit.
    timeUnitChoice = timeUnitBox->currentData().toInt();
    sortChoice = sortCriterionName(CChildFrame::sortCodeFromCombo(sortBox));
    for (auto& [id, option] : options) {
        option.checked = target->getProperty(option.key).toBool();
        checks[id]->setChecked(option.checked);
    }
    setModified(false);
}

// Rebuilds the format rows from skins: it empties them all, then shows the n-th skin in the n-th
// row. The rows in use therefore run from the top without gaps. Handlers that change skins call
// this instead of updating single widgets.
void KelTimelinePropertiesDlg::loadFormats() {
    // Colour 1 is the background and colour 2 the period bar; OnColorButton writes them under the
    // same numbers.
    backgroundColor->setColor(skins.getColor(1));
    backgroundColor->update();
    periodBarColor->setColor(skins.getColor(2));
    periodBarColor->update();
    for (int r = 0; r < FORMAT_ROWS; ++r) {
        const QSignalBlocker quiet(formatBoxes[r]);
        if (formatBoxes[r]->count() > 0) formatBoxes[r]->setCurrentIndex(0);
        formatColors[r]->setColor(kEmptyRow);
        formatColors[r]->update();
        // Up is enabled further down just for rows that receive a skin, as an empty row has
        // nothing to move.
        if (upButtons[r]) upButtons[r]->setEnabled(false);
    }
    // Formats past the rows stay in the list as they are; they are stored
    // again by Apply.
    int r = 0;
    for (const KelSkin& skin : skins.getSkins()) {
        if (r >= FORMAT_ROWS) break;
        {
            const QSignalBlocker quiet(formatBoxes[r]);
            selectEntry(formatBoxes[r], wide(skin.getFilter().getFilterName()));
        }
        formatColors[r]->setColor(skin.getColor());
        formatColors[r]->update();
        if (upButtons[r]) upButtons[r]->setEnabled(true);
        ++r;
    }
}

// ---------------------------------------------------------------- editing

void KelTimelinePropertiesDlg::OnDisplayOption(int controlId) {
    const auto it = options.find(controlId);
    if (it != options.end()) it->second.checked = checks[controlId]->isChecked();
    setModified(true);
}

void KelTimelinePropertiesDlg::OnTimeUnitChange() {
    // The item data is the number of the time unit, the same value that is stored under "tu" and
    // cast to KelTimeUnit in OnOK.
    if (timeUnitBox->currentIndex() >= 0) timeUnitChoice = timeUnitBox->currentData().toInt();
    setModified(true);
}

void KelTimelinePropertiesDlg::OnCalendarChange() {
    if (calendarBox->currentIndex() >= 0) {
        // If no calendar has that index, the previous key remains the choice.
        if (AbstractKelCalendar* calendar =
                KelCalendar::byIndex(calendarBox->currentData().toInt()))
            calendarChoice = calendar->getKey();
    }
    setModified(true);
}

void KelTimelinePropertiesDlg::OnFilterChange() {
    const QString text = filterBox->currentText();
    // No filter is kept as an empty name, which OnApply stores as it is and OnOK passes to the
    // cache as an empty filter name.
    filterChoice = text == kNone ? std::wstring() : text.toStdWString();
    setModified(true);
}

void KelTimelinePropertiesDlg::OnSortChange() {
    sortChoice = sortCriterionName(CChildFrame::sortCodeFromCombo(sortBox));
    setModified(true);
}

void KelTimelinePropertiesDlg::OnFormatFilterChange(int controlId) {
    setModified(true);
    const int r = formatRow(controlId);
    if (r < 0) return;
    QComboBox* format = formatBoxes[r];
    if (format->currentIndex() < 0) return;
    QString text = format->currentText();
    if (text != kNone) {
        // A filter stands in one row at most, also among the formats past
        // the rows: a second skin of the filter would hide this one.
        bool taken = false;
        for (int other = 0; other < FORMAT_ROWS; ++other)
            taken = taken || (other != r && formatBoxes[other]->currentText() == text);
        // Skins shown in the rows are skipped here, as their boxes were compared above; the index
        // counts up to the first one past them. Once taken is true the index stops counting, which
        // no longer matters.
        std::size_t index = 0;
        for (const KelSkin& skin : skins.getSkins())
            taken = taken || (index++ >= static_cast<std::size_t>(FORMAT_ROWS) &&
                              wide(skin.getFilter().getFilterName()) == text);
        if (taken) {
            const QSignalBlocker quiet(format);
            format->setCurrentIndex(0);
            text = kNone;
        }
    }
    const auto index = static_cast<std::size_t>(r);
    if (text == kNone) {
        skins.removeSkin(index);
    } else {
        // Changing the filter of an existing format keeps its colour. A new format starts with the
        // background colour, number 1, until the user picks another.
        const GColor color =
            skins.isValidIndex(index) ? skins.getSkin(index).getColor() : skins.getColor(1);
        skins.setSkin(index, KelSkin(KelSkinFilter(narrow(text), 0), color));
    }
    loadFormats();
}

void KelTimelinePropertiesDlg::OnColorButton(int controlId) {
    const int r = colorRow(controlId);
    QString filter;
    if (r >= 0) {
        filter = formatBoxes[r]->currentIndex() < 0 ? QString() : formatBoxes[r]->currentText();
        // A row without a filter has no skin that could take a colour, so the click does nothing.
        if (filter.isEmpty() || filter == kNone) return;
    } else if (controlId != BACKGROUND_COLOR && controlId != PERIOD_BAR_COLOR) {
        return;
    }
    // The chooser opens on the colour the button shows.
    const auto* button = findChild<KelColorButton*>(QString::number(controlId));
    const QColor shown =
        button ? KelColorButton::drawnColor(button->getColor()) : QColor(Qt::black);
    const std::optional<QColor> chosen = context.dialogs().colour(this, shown);
    if (chosen) {
        const GColor color(chosen->red(), chosen->green(), chosen->blue());
        if (r < 0) {
            skins.setColor(controlId == BACKGROUND_COLOR ? 1 : 2, color);
        } else {
            // The key is built as in OnFormatFilterChange, with 0 as its second argument, so that
            // it compares equal to a skin made there.
            const KelSkinFilter key(narrow(filter), 0);
            for (KelSkin& skin : skins.getSkins()) {
                // The skin is found by its filter and the search ends at the first match, which is
                // enough because OnFormatFilterChange lets a filter stand in one place at most.
                if (skin.getFilter() == key) {
                    skin.setColor(color);
                    break;
                }
            }
        }
        loadFormats();
    }
    setModified(true);
}

// Swaps nothing in the widgets; it moves the skin in the list and redraws. The button in row 3 has
// the id UP_FIRST + 2, so k is 2 and skin 3 moves to position 2. The largest valid k is
// FORMAT_ROWS - 2, since row 0 has no button.
void KelTimelinePropertiesDlg::OnUp(int controlId) {
    const int k = controlId - UP_FIRST;
    if (k < 0 || k >= FORMAT_ROWS - 1) return;
    skins.moveSkin(static_cast<std::size_t>(k) + 1, static_cast<std::size_t>(k));
    loadFormats();
    setModified(true);
}

// Empties the working copy alone; the target keeps its formats until OnApply runs.
void KelTimelinePropertiesDlg::OnClearAll() {
    skins.clear();
    loadFormats();
    setModified(true);
}

void KelTimelinePropertiesDlg::OnDatabaseChange() {
    fillProfileBox(true, getSelectedDatabaseName());
    {
        const QSignalBlocker quiet(profileBox);
        // Unlike the opening of the dialog, a change of database goes straight to the first
        // profile of the new list. With an empty list no profile is selected, and getTargetView
        // turns to the settings held for the view itself.
        profileBox->setCurrentIndex(profileBox->count() > 0 ? 0 : -1);
    }
    loadSettings();
}

void KelTimelinePropertiesDlg::OnProfileChange() {
    loadSettings();
}

// ---------------------------------------------------------------- storing

void KelTimelinePropertiesDlg::OnApply() {
    KelWorkspace* workspace = getTargetWorkspace();
    if (!workspace) return;
    const std::wstring name = getProfileName();
    const bool named = !name.empty() && name != kNone.toStdWString();
    const std::uint32_t dbid = getSelectedDatabaseId();
    // Without a profile the view's own settings take the changes; they are
    // what the dialog shows then, and the view reads them.
    if (!named && dbid != 0) return;
    // The view names a profile as "name (database)": a name of that form
    // would be read back as another database's profile.
    if (named && name.find(L" (") != std::wstring::npos) {
        kelError("A profile name cannot contain \" (\": " + QyXml::toNarrowString(name), this);
        return;
    }
    // Read before anything is stored, because the changes below may mark the workspace as
    // modified. The notification at the end is meant for the step from unmodified to modified; it
    // is just posted here, and OnOK or OnCancel dispatches it.
    const bool wasModified = workspace->isModified();
    // Has to come before getTargetView, which looks the profile up by its name: a newly typed name
    // must exist in the workspace by then.
    if (named) workspace->addProfile(KelViewType::TIMELINE, name);
    KelWorkspaceView* target = getTargetView();
    if (!target) return;
    for (const auto& [id, option] : options)
        target->setProperty(option.key, QyValue(option.checked));
    target->setProperty("tu", QyValue(timeUnitChoice));
    target->setProperty("filter", QyValue(QyXml::toNarrowString(filterChoice)));
    // An empty calendar or sort choice leaves the stored value alone. The filter above is written
    // even when empty, as an empty name is how "no filter" is stored.
    if (!calendarChoice.empty()) target->setProperty("calendar", QyValue(calendarChoice));
    if (!sortChoice.empty()) target->setProperty("sort-criteria", QyValue(sortChoice));
    target->getObjectSkins() = skins;
    // The database shows as modified once its workspace is.
    if (named && !wasModified && dbid != 0)
        context.model().getNotifier()->post(KelNotification(
            KelNotification::STATE_CHANGED, KelUIdent(dbid, dbid, KelObjectKind::DB)));
    setModified(false);
}

void KelTimelinePropertiesDlg::OnDelete() {
    const std::wstring name = getProfileName();
    if (name.empty() || name == kNone.toStdWString()) return;
    KelWorkspace* workspace = getTargetWorkspace();
    if (!workspace) return;
    const bool wasModified = workspace->isModified();
    workspace->removeProfile(KelViewType::TIMELINE, name);
    // The box is refilled before loadSettings runs, because the target is looked up by the name in
    // the box and the deleted name must be gone from it.
    fillProfileBox(true, getSelectedDatabaseName());
    {
        const QSignalBlocker quiet(profileBox);
        profileBox->setCurrentIndex(profileBox->count() > 0 ? 0 : -1);
    }
    loadSettings();
    const std::uint32_t dbid = getSelectedDatabaseId();
    if (!wasModified && dbid != 0)
        context.model().getNotifier()->post(KelNotification(
            KelNotification::STATE_CHANGED, KelUIdent(dbid, dbid, KelObjectKind::DB)));
    // loadSettings clears the flag too, but not when it returns early, as it does with no cache
    // and no profile left.
    setModified(false);
}

// Used by both OnOK and OnCancel. Answering no leaves the target as it is but does not reset the
// choice members, so OnOK still gives them to the view.
void KelTimelinePropertiesDlg::askSaveChanges() {
    if (!modified) return;
    if (kelAsk("Some changes on the profile have not been saved. Do you want to do it now?", this))
        OnApply();
}

// Gives the choices to the view itself, whether or not they were saved to the target. The result
// is Accepted just when the view's profile name changed; the other settings reach the view through
// the cache and the RESET_EVV notification. If a step throws, the dialog still closes, as
// Rejected.
void KelTimelinePropertiesDlg::OnOK() {
    const bool applied = kelGuarded(
        [&] {
            askSaveChanges();
            const std::wstring database = QyXml::toWideString(getSelectedDatabaseName());
            std::wstring profile = getProfileName();
            // "<none>" names no profile here as everywhere in the dialog.
            if (profile == kNone.toStdWString()) profile.clear();
            // The view stores its profile together with the database, such as "Dark (Foo)", which
            // OnInitDialog splits again when the dialog is next opened. An empty name means the
            // view has no profile.
            const std::wstring qualified =
                profile.empty() ? std::wstring() : makeQualifiedName(database, profile);
            KelNotifier* notifier = context.model().getNotifier();
            bool changed = false;
            if (cache) {
                // The setters come before the post, and the post before the dispatch below, so
                // that listeners told to reset find the new values in the cache.
                cache->setTimeUnit(static_cast<KelTimeUnit>(timeUnitChoice));
                cache->setFilterName(filterChoice.empty() ? std::string()
                                                          : QyXml::toNarrowString(makeQualifiedName(
                                                                database, filterChoice)));
                cache->setCalendar(KelCalendar::get(calendarChoice));
                cache->setSortCriterion(sortCriterionCode(sortChoice));
                notifier->post(KelNotification(KelNotification::RESET_EVV, KelUIdent()));
                KelWorkspaceView& own = cache->getViewProperties(false, false);
                // The property is written only if the name differs, so that changed, and with it
                // the dialog's result, reports a real change of profile.
                if (qualified != QyXml::toWideString(own.getProperty("profile").getText())) {
                    own.setProperty("profile", QyValue(QyXml::toNarrowString(qualified)));
                    changed = true;
                }
            }
            // Also delivers what OnApply and OnDelete have posted, so it runs even without a
            // cache.
            notifier->dispatch(nullptr);
            QDialog::done(changed ? QDialog::Accepted : QDialog::Rejected);
        },
        kelWithDetail("Applying the view properties"));
    if (!applied) QDialog::done(QDialog::Rejected);
}

// Offers to save like OnOK but leaves the cache untouched. The dispatch is still needed, because
// Apply or Delete may have posted state changes while the dialog was open. done stands outside the
// guard, so the dialog closes even if saving or dispatching throws.
void KelTimelinePropertiesDlg::OnCancel() {
    kelGuarded(
        [&] {
            askSaveChanges();
            context.model().getNotifier()->dispatch(nullptr);
        },
        kelWithDetail("Closing the view properties"));
    QDialog::done(QDialog::Rejected);
}

// ---------------------------------------------------------------- select database

KelSelectDatabaseDlg::KelSelectDatabaseDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(IDD));
    setWindowTitle(QStringLiteral("Select Database"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(makeCombo(this, DATABASE, false));
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("2"));
    // This dialog has nothing to store or ask on closing, so the buttons go straight to accept and
    // reject and need no handlers like OnOK and OnCancel above.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
