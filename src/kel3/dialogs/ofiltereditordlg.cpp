/*
 * Edits the named object filters of a database, or of the window's current workspace, as rows of
 * property, operation and value. Choosing a database or a filter name runs loadFilter, which
 * spreads the stored conditions over the rows and keeps the surplus in a hidden list. User edits
 * only mark a row as touched and the dialog as modified; the model changes in OnApply and
 * OnDelete. Rows and hidden list hold plain pointers into the loaded filter, so the handle to it
 * has to live as long as they are used. Notifications are posted at each change to a database and
 * dispatched when the dialog ends with OK.
 */
#include "kel3/dialogs/ofiltereditordlg.h"

#include <memory>
#include <set>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "kel/model/dbgroup.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/kind.h"
#include "kel/model/knotify.h"
#include "kel/model/kobject.h"
#include "kel/model/propmgr.h"
#include "kel/model/workspace.h"
#include "kel/time/kformat.h"
#include "kel/time/ktime.h"
#include "kel3/common/filtercombo.h"
#include "kel3/common/kel3messenger.h"
#include "kel3/common/languagecombobox.h"
#include "kel3/common/modelaccess.h"
#include "kel3/common/propertyedit.h"
#include "kel3/common/uiguard.h"
#include "qycore/messenger.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"
#include "qycore/qyxml.h"

// One line per row, in the order property, operation, value; build turns the numbers into the
// object names of the controls.
const int KelOFilterEditorDlg::ROW_IDS[ROWS][3] = {
    {1093, 1094, 1095}, {1096, 1098, 1099}, {1100, 1101, 1102}};

namespace {

// The same text has three meanings here: in the database box it stands for the current workspace,
// in the name box for no filter, in a property box for a row without a condition.
const wchar_t* const kNone = L"<none>";

// Callers take a null result as a property unknown here and leave the row or the condition alone.
const KelPropertyDefinition* definitionOf(const KelPropertyManager& properties,
                                          const std::string& name) {
    return properties.getPropertyTable().find(name);
}

QString noneText() {
    return QString::fromWCharArray(kNone);
}

// An equal text first, so that "Base" is not taken for "Base2"; else the
// first entry that begins with the text, as the select-string search does.
int findEntry(const QComboBox* box, const QString& text) {
    const int exact = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    return exact >= 0 ? exact : kelFindComboPrefix(box, text);
}

// Makes an independent condition from the four parts of the old one. OnApply deletes conditions it
// drops from a filter, so two filters must not share one.
AbstractKelBasicFilter* copyOf(const AbstractKelBasicFilter* condition) {
    return KelBasicFilter::create(condition->getAlgorithm(), condition->getProperty(),
                                  KelOperation::byName(condition->getOperationName()),
                                  condition->getPattern());
}

QComboBox* makeCombo(QWidget* parent, int id, bool editable) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::number(id));
    box->setEditable(editable);
    // Without this, Enter in an editable box would add the typed text to its list, and the lookups
    // would then take it for a known filter or value.
    if (editable) box->setInsertPolicy(QComboBox::NoInsert);
    // The width follows the minimum length set below and not the longest entry, so that long
    // labels do not stretch the dialog.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(12);
    return box;
}

}  // namespace

// Only creates the controls; the lists are filled by OnInitDialog. The filter name may be
// qualified as "name (database)".
KelOFilterEditorDlg::KelOFilterEditorDlg(const KelWindowContext& context,
                                         const std::string& filterName, QWidget* parent)
    : QDialog(parent), context(context), filterName(filterName) {
    setObjectName(QString::number(IDD));
    setWindowTitle("Filter Editor");
    build();
}

KelOFilterEditorDlg::~KelOFilterEditorDlg() = default;

void KelOFilterEditorDlg::build() {
    auto* layout = new QVBoxLayout(this);
    auto* top = new QGridLayout;
    nameCombo = makeCombo(this, IDC_FILTER_NAME, true);
    databaseCombo = makeCombo(this, IDC_DATABASE, false);
    auto* nameLabel = new QLabel("Filter name:", this);
    nameLabel->setBuddy(nameCombo);
    top->addWidget(nameLabel, 0, 0);
    top->addWidget(nameCombo, 0, 1);
    auto* databaseLabel = new QLabel("Database:", this);
    databaseLabel->setBuddy(databaseCombo);
    top->addWidget(databaseLabel, 1, 0);
    top->addWidget(databaseCombo, 1, 1);
    layout->addLayout(top);

    auto* grid = new QGridLayout;
    for (int r = 0; r < ROWS; ++r) {
        Row& row = rows[r];
        row.property = new KelObjectPropertyComboCtrl(this);
        row.property->setObjectName(QString::number(ROW_IDS[r][0]));
        row.operation = makeCombo(this, ROW_IDS[r][1], false);
        row.value = makeCombo(this, ROW_IDS[r][2], true);
        grid->addWidget(row.property, r, 0);
        grid->addWidget(row.operation, r, 1);
        grid->addWidget(row.value, r, 2);
        // Only what the user does is a change; refills stay quiet.
        connect(row.property, &QComboBox::activated, this,
                [this, r](int) { OnPropertySelected(r); });
        connect(row.operation, &QComboBox::activated, this, [this, r](int) {
            touch(r);
            OnChange();
        });
        // The value box needs two connections: picking an entry fires activated, typing fires
        // textEdited.
        connect(row.value, &QComboBox::activated, this, [this, r](int) {
            touch(r);
            OnChange();
        });
        connect(row.value->lineEdit(), &QLineEdit::textEdited, this, [this, r](const QString&) {
            touch(r);
            OnChange();
        });
    }
    layout->addLayout(grid);

    matchAll = new QRadioButton("Match all conditions (AND)", this);
    matchAll->setObjectName(QString::number(IDC_MATCH_ALL));
    matchAny = new QRadioButton("Match at least one condition (OR)", this);
    matchAny->setObjectName(QString::number(IDC_MATCH_ANY));
    childs = new QCheckBox("Check event and childs", this);
    childs->setObjectName(QString::number(IDC_CHILDS));
    kindCombo = makeCombo(this, IDC_OBJECT_KINDS, false);
    auto* mode = new QGridLayout;
    mode->addWidget(matchAll, 0, 0);
    mode->addWidget(matchAny, 1, 0);
    mode->addWidget(childs, 2, 0);
    mode->addWidget(kindCombo, 0, 1);
    auto* note = new QLabel("Note:\nDate format:ADYYYY/MM/DD HH24:MI:SS", this);
    mode->addWidget(note, 1, 1, 2, 1);
    layout->addLayout(mode);

    apply = new QPushButton("&Apply", this);
    apply->setObjectName(QString::number(IDC_APPLY));
    remove = new QPushButton("&Delete", this);
    remove->setObjectName(QString::number(IDC_DELETE));
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* close = new QPushButton("Close", this);
    close->setObjectName("2");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(apply);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(nameCombo, &QComboBox::activated, this, [this](int) { OnFilterSelected(); });
    // Typing a name marks a change but does not itself load anything, so the conditions on show
    // can be stored under another name: load "A", type "B", and Apply gives "B" the conditions of
    // the rows.
    connect(nameCombo->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString&) { OnChange(); });
    connect(databaseCombo, &QComboBox::activated, this, [this](int) { OnDatabaseSelected(); });
    // clicked comes from the user alone; setChecked in loadFilter does not fire it and so does not
    // mark the dialog as modified.
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(matchAll), static_cast<QAbstractButton*>(matchAny),
          static_cast<QAbstractButton*>(childs)})
        connect(button, &QAbstractButton::clicked, this, [this] { OnChange(); });
    connect(apply, &QPushButton::clicked, this, [this] { OnApply(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(ok, &QPushButton::clicked, this, [this] { OnOKButton(); });
    connect(close, &QPushButton::clicked, this, [this] { OnClose(); });
}

// The flag keeps a dialog already initialised by a direct call of OnInitDialog from being filled a
// second time.
int KelOFilterEditorDlg::exec() {
    if (!initialised) OnInitDialog();
    return QDialog::exec();
}

// The order matters: the filter names depend on the chosen database, and loadFilter must come last
// because showCondition looks up its property among the entries of the row's property box.
bool KelOFilterEditorDlg::OnInitDialog() {
    QyTraceScope trace("KelOFilterEditorDlg::OnInitDialog", __FILE__, __LINE__, QyLevel::DEBUG);
    initialised = true;
    const int language = context.model().getCurrentLanguage();

    std::wstring database, name;
    // "Births (Base)" gives the name "Births" and the database "Base"; a plain name leaves the
    // database empty.
    splitQualifiedName(QyXml::toWideString(filterName), database, name);
    fillDatabaseCombo(context, databaseCombo, QyXml::toNarrowString(database), true);
    if (!database.empty()) {
        // Only that very database: a closed "B" must not open "Base".
        const int entry = databaseCombo->findText(QString::fromStdWString(database),
                                                  Qt::MatchExactly | Qt::MatchCaseSensitive);
        databaseCombo->setCurrentIndex(entry >= 0 ? entry : 0);
    }
    fillFilterNames();
    selectFilterName(name, true);

    KelPropertyManager::LabelList kinds;
    KelPropertyManager::IdList kindIds;
    context.properties().listObjectKinds(kinds, language, kindIds);
    fillCombo(kindCombo, kinds, kindIds, std::wstring(), true);

    std::vector<std::wstring> labels{kNone};
    std::vector<int> ids{0};
    std::vector<int> marks{0};
    for (int group = 0; group <= 2; ++group) {
        KelPropertyManager::LabelList groupLabels;
        KelPropertyManager::IdList groupIds;
        context.properties().listProperties(group, language, groupLabels, groupIds, true);
        for (std::size_t i = 0; i < groupLabels.size(); ++i) {
            labels.push_back(toUpperFirstW(groupLabels[i]));
            ids.push_back(groupIds[i]);
        }
        marks.push_back(static_cast<int>(labels.size()) - 1);
    }
    for (Row& row : rows) {
        fillCombo(row.property, labels, ids, std::wstring(), true);
        // The list draws the line under a marked item: under "<none>",
        // under the last property of each group.
        for (int mark : marks)
            row.property->addSeparator(mark);
        row.property->setCurrentIndex(0);
    }
    // The default for a dialog that opens without a filter, since loadFilter then returns before
    // it sets the match buttons.
    matchAll->setChecked(true);
    loadFilter();
    return true;
}

void KelOFilterEditorDlg::fillFilterNames() {
    const QString database = databaseCombo->currentText();
    const std::string name = database == noneText() ? std::string() : database.toStdString();
    fillFilterCombo(context, nameCombo, true, name);
}

// An empty name picks entry 1 if asked to and if the list has at least two entries. In the other
// cases, and for a name that findEntry does not find, nothing is selected and the text is blank.
void KelOFilterEditorDlg::selectFilterName(const std::wstring& name, bool firstWhenEmpty) {
    const QSignalBlocker quiet(nameCombo);
    int entry = -1;
    if (name.empty()) {
        if (firstWhenEmpty && nameCombo->count() > 1) entry = 1;
    } else {
        entry = findEntry(nameCombo, QString::fromStdWString(name));
    }
    nameCombo->setCurrentIndex(entry);
    if (entry < 0) nameCombo->setEditText(QString());
}

// Null when no database is selected, its name is not found, or it is unloaded. Callers must test
// for it: getFilter then reports no filter, and OnApply and OnDelete do nothing.
KelWorkspace* KelOFilterEditorDlg::getWorkspace() const {
    const QString database = databaseCombo->currentText();
    if (databaseCombo->currentIndex() < 0) return nullptr;
    if (database == noneText()) return &context.currentWorkspace();
    KelWorkspace* workspace = nullptr;
    kelGuarded(
        [&] {
            KelDatabaseGroup& group = context.model().getDatabases();
            const std::uint32_t dbid = group.findDatabaseId(database.toStdString());
            if (dbid == 0) return;
            KelDatabaseInstance& instance = group.getDatabase(dbid);
            // Unloaded, it is empty: a change would mark it modified and a save
            // would write the empty database over its file.
            if (!instance.isUnloaded()) workspace = &instance.getWorkspace();
        },
        kelQuietly);
    return workspace;
}

KelOFilterHandle KelOFilterEditorDlg::getFilter() const {
    const QString name = nameCombo->currentText();
    if (name.isEmpty() || name == noneText()) return {};
    const KelWorkspace* workspace = getWorkspace();
    return workspace ? workspace->getFilterConst(name.toStdString()) : KelOFilterHandle();
}

int KelOFilterEditorDlg::propertyId(int row) const {
    const QComboBox* box = rows[row].property;
    return box->currentIndex() < 0 ? 0 : box->currentData().toInt();
}

void KelOFilterEditorDlg::fillOperators(int row) {
    QComboBox* box = rows[row].operation;
    box->clear();
    const int id = propertyId(row);
    if (id == 0) return;
    const KelPropertyDefinition* definition =
        definitionOf(context.properties(), context.properties().getName(id));
    if (!definition) return;
    KelPropertyManager::IdList keys;
    const KelPropertyManager::LabelList labels = context.properties().listFolders(
        definition->getClass(), context.model().getCurrentLanguage(), keys);
    fillCombo(box, labels, keys, std::wstring(), true);
}

// Enumerations and locations get a list of values; for the other kinds the box stays empty and the
// user types. The old value is cleared in every case, because it belonged to the previous
// property.
void KelOFilterEditorDlg::fillValues(int row) {
    QComboBox* box = rows[row].value;
    {
        const QSignalBlocker quiet(box);
        box->clear();
        box->setEditText(QString());
    }
    const int id = propertyId(row);
    if (id == 0) return;
    const KelPropertyDefinition* definition =
        definitionOf(context.properties(), context.properties().getName(id));
    if (!definition) return;
    const int language = context.model().getCurrentLanguage();
    std::vector<std::wstring> labels;
    std::vector<int> ids;
    if (definition->getKind() == KelPropertyDefinition::ENUMERATION) {
        labels = definition->listValues(0, language, ids);
        for (std::wstring& label : labels)
            label = toUpperFirstW(label);
    } else if (definition->getKind() == KelPropertyDefinition::LOCATION) {
        // Combo entries carry an int, so locations are numbered from 1 and this table leads back
        // to their identifiers. All rows share it: a refill for one row gives the same numbers to
        // the others only because the map's sorted order is the same for the same set of
        // locations.
        locationIds.clear();
        std::map<KelUIdent, KelObject*> locations;
        context.model().getDatabases().collectObjects(locations, KelObjectKind::LOCATION);
        int number = 0;
        for (const auto& [uid, location] : locations) {
            locationIds[++number] = uid;
            labels.push_back(location ? location->getName(language) : std::wstring());
            ids.push_back(number);
        }
    } else {
        return;
    }
    fillCombo(box, labels, ids, std::wstring(), true);
}

// Puts each row back to its first entry and lets go of its condition. It has to run before the
// loaded filter is released, since the source pointers lead into that filter.
void KelOFilterEditorDlg::resetRows() {
    for (int r = 0; r < ROWS; ++r) {
        {
            const QSignalBlocker quiet(rows[r].property);
            rows[r].property->setCurrentIndex(rows[r].property->count() > 0 ? 0 : -1);
        }
        fillOperators(r);
        fillValues(r);
        rows[r].source = nullptr;
        rows[r].touched = false;
    }
}

// Discards the state of the rows, edits not yet applied included, and shows the filter named in
// the boxes. Without such a filter the rows stay empty and the match buttons and the childs box
// keep their setting.
void KelOFilterEditorDlg::loadFilter() {
    modified = false;
    resetRows();
    apply->setEnabled(false);
    loaded.reset();
    hidden.clear();
    const KelOFilterHandle filter = getFilter();
    if (!filter) return;
    // The handle keeps the filter alive while the rows and the hidden list point to its
    // conditions.
    loaded = filter;
    matchAll->setChecked(filter->isMatchAll());
    matchAny->setChecked(!filter->isMatchAll());
    // The box is the opposite of strict; OnApply reverses it in the same way when storing.
    childs->setChecked(!filter->isStrict());
    int row = 0;
    // The first ROWS conditions get a row and the rest are kept aside for OnApply: with three rows
    // and five conditions, two are hidden. Null entries take up no row.
    for (AbstractKelBasicFilter* condition : filter->getCriteria()) {
        if (!condition) continue;
        if (row < ROWS)
            showCondition(row++, condition);
        else
            hidden.push_back(condition);
    }
}

void KelOFilterEditorDlg::showCondition(int row, AbstractKelBasicFilter* condition) {
    Row& r = rows[row];
    r.source = condition;
    const KelPropertyDefinition* definition =
        definitionOf(context.properties(), condition->getProperty());
    if (!definition) return;
    const int entry = r.property->findData(definition->getId());
    if (entry < 0) return;
    // Setting the index does not fire activated, so the two lists that depend on the property are
    // refilled by hand, and the row stays untouched.
    r.property->setCurrentIndex(entry);
    fillOperators(row);
    fillValues(row);

    // Both algorithms may offer an operation under the same label: the key
    // tells them apart.
    const int key =
        context.properties().getFolderKey(condition->getAlgorithm(), condition->getOperationName());
    int operation = key != 0 ? r.operation->findData(key) : -1;
    if (operation < 0 && key != 0) {
        std::wstring label;
        context.properties().getFolderLabel(label, key, context.model().getCurrentLanguage());
        operation = r.operation->findText(QString::fromStdWString(label));
    }
    r.operation->setCurrentIndex(operation);

    const KelPattern pattern = condition->getPattern();
    QComboBox* value = r.value;
    const QSignalBlocker quiet(value);
    switch (definition->getKind()) {
        case KelPropertyDefinition::ENUMERATION: {
            const std::string text = pattern.getTextString();
            // Outside the object group the pattern text is read as a qualified key; in the object
            // group it is first tried as a plain value. An id of 0 means not found.
            int id = definition->getGroup() != KelPropertyDefinition::GROUP_OBJECT
                         ? definition->findValueByKey(text)
                         : definition->findValue(text);
            // What this editor stores is always the qualified key.
            if (id == 0) id = definition->findValueByKey(text);
            value->setCurrentIndex(id != 0 ? value->findData(id) : -1);
            break;
        }
        case KelPropertyDefinition::DATE: {
            const KelTime& date = pattern.getDate();
            value->setEditText(date.isDefined()
                                   ? QString::fromStdWString(date.format(date.getDefaultFormat()))
                                   : QString());
            break;
        }
        case KelPropertyDefinition::LOCATION: {
            int entry = -1;
            // The table runs from number to identifier, so the identifier is searched for. A
            // location that is not listed leaves the value blank, while the untouched row still
            // keeps its condition.
            for (const auto& [number, uid] : locationIds)
                if (uid == pattern.getUIdent()) entry = value->findData(number);
            value->setCurrentIndex(entry);
            if (entry < 0) value->setEditText(QString());
            break;
        }
        default:
            value->setEditText(QString::fromStdWString(pattern.getText()));
            break;
    }
}

// An editable box can keep its current index while the user types something else, so the index
// counts only if its text still matches. It goes before the text search because labels can repeat:
// with "Paris" at 2 and 5 and 5 chosen, a search would give 2. Text that equals no entry gives -1.
int KelOFilterEditorDlg::valueEntry(int row) const {
    const QComboBox* box = rows[row].value;
    const QString text = box->currentText();
    const int current = box->currentIndex();
    if (current >= 0 && box->itemText(current) == text) return current;
    return box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

AbstractKelBasicFilter* KelOFilterEditorDlg::makeCondition(int row) const {
    const int id = propertyId(row);
    if (id == 0) return nullptr;
    const std::string name = context.properties().getName(id);
    const KelPropertyDefinition* definition = definitionOf(context.properties(), name);
    if (!definition) return nullptr;
    const QComboBox* value = rows[row].value;
    KelPattern pattern;
    switch (definition->getKind()) {
        case KelPropertyDefinition::ENUMERATION: {
            // Text that is no entry of the list leaves the key empty.
            std::string key;
            const int entry = valueEntry(row);
            if (entry >= 0) definition->getValueKey(key, value->itemData(entry).toInt());
            pattern.setText(key);
            break;
        }
        case KelPropertyDefinition::STRING:
            pattern.setText(value->currentText().toStdWString());
            break;
        case KelPropertyDefinition::DATE: {
            const std::string text = value->currentText().trimmed().toStdString();
            // Year first: a date of three parts reads as year, month, day.
            const std::string format = guessDateFormat(text, true, '/', ':');
            pattern.setDate(KelTime(text, format, KelTimeModifier::NONE,
                                    KelCalendarSlots::at(KelCalendarSlots::gregorian)));
            break;
        }
        case KelPropertyDefinition::LOCATION: {
            const int entry = valueEntry(row);
            // Stays at its default when the text names no listed location.
            KelUIdent uid;
            if (entry >= 0) {
                const auto found = locationIds.find(value->itemData(entry).toInt());
                if (found != locationIds.end()) uid = found->second;
            }
            pattern.setUIdent(uid);
            break;
        }
        default:
            pattern.setText(value->currentText().toStdWString());
            break;
    }
    const QComboBox* operation = rows[row].operation;
    // The reverse of the key lookup in showCondition: the second id names the algorithm, the first
    // the operation. Without a chosen operation both ids stay 0.
    KelPropertyManager::FolderPair pair(0, 0);
    if (operation->currentIndex() >= 0)
        context.properties().getFolderPair(operation->currentData().toInt(), pair);
    return KelBasicFilter::create(context.properties().getName(pair.second), name,
                                  KelOperation::byName(context.properties().getName(pair.first)),
                                  pattern);
}

void KelOFilterEditorDlg::touch(int row) {
    // The operator and value of a "<none>" row make no condition; they must
    // not drop the one the row stands for (a property unknown here).
    if (propertyId(row) != 0) rows[row].touched = true;
}

void KelOFilterEditorDlg::OnPropertySelected(int row) {
    fillOperators(row);
    fillValues(row);
    rows[row].touched = true;
    // Choosing a property is a change like any other: OK must store it.
    OnChange();
}

void KelOFilterEditorDlg::OnFilterSelected() {
    loadFilter();
}

// The names must be refilled and one of them selected before loading, because loadFilter reads
// both boxes.
void KelOFilterEditorDlg::OnDatabaseSelected() {
    fillFilterNames();
    selectFilterName(std::wstring(), true);
    loadFilter();
}

void KelOFilterEditorDlg::OnChange() {
    modified = true;
    apply->setEnabled(true);
}

void KelOFilterEditorDlg::announce(bool wasModified) {
    const QString database = databaseCombo->currentText();
    if (wasModified || databaseCombo->currentIndex() < 0 || database == noneText()) return;
    const std::uint32_t dbid =
        context.model().getDatabases().findDatabaseId(database.toStdString());
    if (dbid == 0) return;
    context.model().getNotifier()->post(KelNotification(KelNotification::STATE_CHANGED,
                                                        KelUIdent(dbid, dbid, KelObjectKind::DB),
                                                        KelUIdent(), true));
}

// True, after a message, when splitting the text takes something off it: "Births (old)" splits
// into "Births" and "old", so the name differs from the text and is refused.
bool KelOFilterEditorDlg::refusesName() {
    const std::wstring text = nameCombo->currentText().toStdWString();
    std::wstring database, name;
    splitQualifiedName(text, database, name);
    if (name == text) return false;
    kelError("The filter name \"" + QyXml::toNarrowString(text) +
                 "\" cannot end with a text between parentheses: the views would take it "
                 "for a filter of a database.",
             this);
    return true;
}

// Stores the rows under the name in the box, changing the filter of that name or creating it. The
// steps that can refuse come first, before anything in the workspace is changed.
void KelOFilterEditorDlg::OnApply() {
    QyTraceScope trace("KelOFilterEditorDlg::OnApply", __FILE__, __LINE__, QyLevel::DEBUG);
    const QString text = nameCombo->currentText();
    // "<none>" stands for no filter; a filter of that name could never be chosen.
    if (text.isEmpty() || text == noneText()) return;
    KelWorkspace* workspace = getWorkspace();
    if (!workspace) return;
    // Views name a database's filter "name (database)"; such a name of its
    // own could never be chosen.
    if (refusesName()) return;
    const std::string name = text.toStdString();
    // Read before setModified below, as announce needs the state from before the change.
    const bool wasModified = workspace->isModified();
    KelOFilterHandle target = workspace->getFilterConst(name);
    const bool existed = static_cast<bool>(target);
    if (!existed) target = std::make_shared<KelOFilter>(true, false);
    target->setMatchAll(matchAll->isChecked());
    target->setStrict(!childs->isChecked());

    // The conditions the rows stand for: an untouched row keeps its own,
    // the others are made from the controls. The conditions no row shows
    // follow unchanged. Into the loaded filter itself they go back as they
    // are; another filter gets copies.
    const bool same = target == loaded;
    std::vector<AbstractKelBasicFilter*> shown(ROWS, nullptr);
    std::vector<AbstractKelBasicFilter*> kept;
    for (int r = 0; r < ROWS; ++r) {
        if (!rows[r].touched && rows[r].source)
            shown[r] = same ? rows[r].source : copyOf(rows[r].source);
        else
            shown[r] = makeCondition(r);
    }
    for (AbstractKelBasicFilter* condition : hidden)
        kept.push_back(same ? condition : copyOf(condition));
    if (same) {
        // Conditions going back into the same filter must survive, so only those that were
        // replaced are deleted. The list is then emptied and filled again, which puts the
        // conditions in row order.
        std::set<AbstractKelBasicFilter*> stay(kept.begin(), kept.end());
        stay.insert(shown.begin(), shown.end());
        KelOFilter::Criteria& criteria = target->getCriteria();
        for (AbstractKelBasicFilter* condition : criteria)
            if (!stay.count(condition)) delete condition;
        criteria.clear();
    } else {
        target->clear();
    }
    for (AbstractKelBasicFilter* condition : shown)
        target->addCriterion(condition);
    for (AbstractKelBasicFilter* condition : kept)
        target->addCriterion(condition);

    workspace->setModified(true);
    // An existing filter was changed in place through its handle; only a new one has to be
    // registered.
    if (!existed) workspace->setFilter(name, target);
    announce(wasModified);

    // The dialog now shows the stored filter.
    loaded = target;
    hidden = kept;
    // The rows now stand for the conditions inside the stored filter, copies and new ones
    // included, so another Apply keeps them as they are.
    for (int r = 0; r < ROWS; ++r) {
        rows[r].source = shown[r];
        rows[r].touched = false;
    }
    // The modified flag stays set, so OK straight after Apply stores once more and ends through
    // endWithOk, which dispatches the notifications.
    apply->setEnabled(false);
    applied = true;
}

// Removes the filter named in the box and loads the first one left. A name the workspace does not
// have changes nothing.
void KelOFilterEditorDlg::OnDelete() {
    QyTraceScope trace("KelOFilterEditorDlg::OnDelete", __FILE__, __LINE__, QyLevel::DEBUG);
    KelWorkspace* workspace = getWorkspace();
    const std::string name = nameCombo->currentText().toStdString();
    if (!workspace || !workspace->hasFilter(name)) return;
    const bool wasModified = workspace->isModified();
    const QString database = databaseCombo->currentText();
    // The rows point into the filter; they let go before it goes.
    loaded.reset();
    hidden.clear();
    for (Row& row : rows)
        row.source = nullptr;
    workspace->removeFilter(name, database == noneText() ? std::string() : database.toStdString());
    fillFilterNames();
    selectFilterName(std::wstring(), true);
    loadFilter();
    // Makes OnClose end with OK, so that the removal is dispatched to the views.
    applied = true;
    announce(wasModified);
}

// Sends out the notifications that announce has queued, then closes as accepted.
void KelOFilterEditorDlg::OnOK() {
    context.model().getNotifier()->dispatch(nullptr);
    QDialog::accept();
}

void KelOFilterEditorDlg::endWithOk() {
    OnOK();
}

// Without changes since the last load this only closes the dialog as rejected. Otherwise it stores
// the filter and ends with OK.
void KelOFilterEditorDlg::OnOKButton() {
    if (!modified) {
        QDialog::reject();
        return;
    }
    // A refused name keeps the dialog open, so that the changes are not lost.
    if (getWorkspace() && refusesName()) return;
    OnApply();
    endWithOk();
}

// Applied changes are already in the model, so closing after them counts as OK and dispatches
// their notifications. Edits not applied are dropped.
void KelOFilterEditorDlg::OnClose() {
    if (applied)
        endWithOk();
    else
        QDialog::reject();
}

// Escape and the window's close button arrive here and so follow the Close button. The other
// methods call QDialog::reject by its full name, as a plain reject in OnClose would come back here
// without end.
void KelOFilterEditorDlg::reject() {
    OnClose();
}
