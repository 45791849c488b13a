/*
 * Shows the feature type and the coordinates of a location, and offers a dialog that finds
 * coordinates by place name in a file of the position folder. OnInitDialog gets the stored point
 * by following the location's references to a shape in the database's GIS data. In the dialog,
 * loading a file lists the labels of the selected letter range, and OK turns the chosen entry's id
 * back into a point, which the page writes into its fields as text. The page remembers its
 * starting state so that isPositionEdited can report a change; nothing here writes to the
 * location.
 */
#include "kel3/editor/locationpage.h"

#include <charconv>
#include <cmath>
#include <cwctype>
#include <algorithm>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringList>
#include <QVBoxLayout>

#include "kel/gis/gisdb.h"
#include "kel/gis/gisxml.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/kevent.h"
#include "kel3/common/modelaccess.h"
#include "kel3/common/shellservices.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"

using namespace KelEditorUi;

namespace {

// fillPositions computes the letters from the index in this list, three for each entry, so the
// order and the step of three must stay.
const char* const kRanges[] = {"A-C", "D-F", "G-I", "J-L", "M-O", "P-R", "S-U", "V-X", "Y-Z"};
const char* const kDefaultDatabase = "France-fr.zrk";
// Labels and patterns alternate between single bars, and a double bar ends the list.
const char* const kDatabaseFilter =
    "ZO-RAK Database Files (ZRK)|*.zrk|GEDCOM 5.5 Files (GED)|*.ged|XML Files(XML)|*.xml|All "
    "Files (*.*)|*.*||";

// The text a French reader orders names by: accents dropped, ligatures
// spelt out, case folded ("Évry" files under e, "Œuilly" under o). It does
// not depend on the locales the machine has.
QString frenchKey(const QString& text) {
    // Decomposition splits an accented letter into the letter and a combining mark, and the loop
    // drops the mark: "Forêt" becomes "foret".
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString key;
    key.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing) continue;
        // These letters have no Unicode decomposition, so they are spelt out by hand, both cases
        // to the same lower-case text.
        switch (c.unicode()) {
            case 0x0152:  // Œ
            case 0x0153:
                key += QStringLiteral("oe");
                break;
            case 0x00C6:  // Æ
            case 0x00E6:
                key += QStringLiteral("ae");
                break;
            case 0x00DF:  // ß
                key += QStringLiteral("ss");
                break;
            default:
                key += c.toCaseFolded();
        }
    }
    return key;
}

// Shows the wait cursor for the length of a scope, early returns included. Qt stacks override
// cursors, so the one in fillPositions can nest inside the one in loadDatabase.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// The location is kept as a plain pointer and used without a null check, so it must be given and
// must outlive the page.
KelLocationPage::KelLocationPage(const KelWindowContext& context, KelLogicalLocation* location,
                                 QWidget* parent)
    : KelEditorPage(context, parent), location(location) {
    setObjectName(QString::number(IDD));
    featureType = named(new QComboBox(this), IDC_FEATURE_TYPE);
    positioned = named(new QCheckBox("Is Positioned", this), IDC_POSITIONED);
    latitude = named(new QLineEdit(this), IDC_LATITUDE);
    longitude = named(new QLineEdit(this), IDC_LONGITUDE);
    browse = named(new QPushButton("&Browse...", this), IDC_BROWSE);
    // As an auto-default button in a dialog it could take the Return key, which is meant for OK.
    browse->setAutoDefault(false);

    auto* form = new QFormLayout;
    form->addRow("Feature type:", featureType);
    auto* group = new QGroupBox("Position", this);
    auto* groupForm = new QFormLayout(group);
    groupForm->addRow(positioned);
    auto* latRow = new QHBoxLayout;
    latRow->addWidget(latitude);
    latRow->addWidget(new QLabel("(Degrees)", group));
    groupForm->addRow("Latitude:", latRow);
    auto* lonRow = new QHBoxLayout;
    lonRow->addWidget(longitude);
    lonRow->addWidget(new QLabel("(Degrees)", group));
    groupForm->addRow("Longitude:", lonRow);
    groupForm->addRow(browse);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(group);
    layout->addStretch();

    // clicked does not fire when OnInitDialog ticks the box, so that method calls
    // enablePositionFields itself.
    connect(positioned, &QCheckBox::clicked, this, [this] { enablePositionFields(); });
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
}

// The type is matched by code, but its text is remembered, because fillSortedCombo selects by text
// after sorting.
void KelLocationPage::addFeatureEntry(const QString& text, int code) {
    featureEntries.emplace_back(text, QVariant(code));
    if (code == location->getFeatureType()) featureToSelect = text;
}

QString KelLocationPage::coordinateText(double degrees) {
    return QString::fromStdString(gisCoordinateText(degrees));
}

// Accepts a number only if it fills the whole trimmed text. The decimal sign is a point whatever
// the locale: "48.85" gives 48.85, while "48,85" stops at the comma and gives nothing.
std::optional<double> KelLocationPage::parseCoordinate(const QString& text) {
    const std::string s = trim(text.toStdString());
    if (s.empty()) return std::nullopt;
    const char* begin = s.data();
    const char* end = s.data() + s.size();
    // from_chars does not take a leading plus, so it is skipped here; a lone "+" then leaves
    // nothing to parse and fails.
    if (*begin == '+') ++begin;
    double value = 0.0;
    const auto r = std::from_chars(begin, end, value, std::chars_format::general);
    // from_chars also reads "inf" and "nan", which are no coordinates, hence the test for a finite
    // value.
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The first GIS reference decides: if its shape is missing or has no bounds, later references are
// not tried. The point is written only when the result is true.
bool KelLocationPage::readPosition(const KelLogicalLocation& location, GISPoint& point) const {
    if (!location.hasPosition()) return false;
    KelDatabaseInstance* db = context.openedDatabase(location.getOid().getDbid());
    if (!db) return false;
    for (const KelReference& ref : db->getReferences(location.getLid())) {
        if (ref.getKind() != KelReference::GIS) continue;
        const auto it = db->getGis().getManifolds().find(ref.getId());
        if (it == db->getGis().getManifolds().end()) return false;
        GISBounds bounds;
        it->second.getBounds(bounds);
        // An empty "[position]" shape has no point to give.
        if (!bounds.isDefined()) return false;
        // For a shape of a single point the minimum of the bounds is that point; for a larger one
        // it is the corner with the lowest coordinates.
        point = bounds.getMin();
        return true;
    }
    return false;
}

bool KelLocationPage::OnInitDialog() {
    QyTraceScope trace("KelLocationPage::OnInitDialog", __FILE__, __LINE__, QyLevel::DEBUG);
    // Emptied first, so that a second call does not list each type twice.
    featureEntries.clear();
    featureToSelect.clear();
    addFeatureEntry("None", 0);
    addFeatureEntry("Political (Boundaries)", 1);
    addFeatureEntry("Hydrographical", 2);
    addFeatureEntry("Hypsographical (Level)", 3);
    addFeatureEntry("Road", 4);
    addFeatureEntry("Railroad", 5);
    addFeatureEntry("Populated Place (City)", 6);
    fillSortedCombo(featureType, featureEntries, featureToSelect);
    // Taken after the fill, because sorting changes the places: "None" is added first but ends up
    // at index 2.
    initialFeatureIndex = featureType->currentIndex();

    GISPoint point;
    // This asks for a readable point and not just for the location's own flag, so a location whose
    // shape cannot be found starts as not positioned.
    wasPositioned = readPosition(*location, point);
    positioned->setChecked(wasPositioned);
    if (wasPositioned) {
        latitude->setText(coordinateText(point.latitude()));
        longitude->setText(coordinateText(point.longitude()));
    }
    // setText has already cleared the flags if there was a point; these lines cover the case
    // without one.
    latitude->setModified(false);
    longitude->setModified(false);
    browsed = false;
    enablePositionFields();
    return true;
}

void KelLocationPage::enablePositionFields() {
    const bool on = positioned->isChecked();
    latitude->setEnabled(on);
    longitude->setEnabled(on);
    browse->setEnabled(on);
}

// A location that started without a point counts as edited even if nothing was typed and the box
// is still unticked, so a caller has to look at the box as well.
bool KelLocationPage::isPositionEdited() const {
    return !wasPositioned || browsed || latitude->isModified() || longitude->isModified();
}

void KelLocationPage::OnBrowse() {
    KelBrowsePositionDlg dialog(context, this);
    if (dialog.exec() != QDialog::Accepted) return;
    // OK without a chosen position leaves the typed coordinates alone.
    if (!dialog.getPoint()) return;
    latitude->setText(coordinateText(dialog.getPoint()->latitude()));
    longitude->setText(coordinateText(dialog.getPoint()->longitude()));
    // setText leaves the edits unmodified, so a browsed position needs its own mark for
    // isPositionEdited.
    browsed = true;
}

KelBrowsePositionDlg::KelBrowsePositionDlg(const KelWindowContext& context, QWidget* parent)
    : QDialog(parent), context(context) {
    setObjectName(QString::number(IDD));
    setWindowTitle("Browse Position Database");
    file = named(new QLineEdit(this), IDC_DATABASE);
    auto* browse = named(new QPushButton("Browse...", this), IDC_BROWSE);
    browse->setAutoDefault(false);
    range = named(new QComboBox(this), IDC_RANGE);
    for (const char* r : kRanges)
        range->addItem(r);
    positions = named(new QComboBox(this), IDC_POSITION);
    // The user can type here, so the text may differ from the selected entry; OnOK checks for
    // that.
    positions->setEditable(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");

    auto* form = new QFormLayout;
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(file);
    fileRow->addWidget(browse);
    form->addRow("Database:", fileRow);
    form->addRow("Position:", range);
    form->addRow(QString(), positions);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // activated reports only a choice by the user. Setting the range in OnInitDialog therefore
    // fills nothing, and loadDatabase does the first fill.
    connect(range, &QComboBox::activated, this, [this] { fillPositions(); });
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Defined here, where the full GISDbInstance type is known, which destroying the database member
// needs.
KelBrowsePositionDlg::~KelBrowsePositionDlg() = default;

int KelBrowsePositionDlg::exec() {
    // A caller may run OnInitDialog before exec; the flag keeps exec from resetting the choices
    // made in between.
    if (!initialised) OnInitDialog();
    return QDialog::exec();
}

std::string KelBrowsePositionDlg::positionFolder() const {
    // The slash at the end is needed, since loadDatabase appends the file name directly.
    return context.model().getHomeDir() + "/data/gis/gns/";
}

bool KelBrowsePositionDlg::OnInitDialog() {
    initialised = true;
    // The range must be set before loadDatabase, whose call of fillPositions returns early while
    // no range is selected.
    range->setCurrentIndex(0);
    file->setText(kDefaultDatabase);
    loadDatabase();
    return true;
}

void KelBrowsePositionDlg::loadDatabase() {
    QyTraceScope trace("KelBrowsePositionDlg::loadDatabase", __FILE__, __LINE__, QyLevel::DEBUG);
    database.reset();
    if (file->text().isEmpty()) return;
    WaitCursor wait;
    // Each load gets a fresh instance, so no labels of an earlier file remain in it.
    database = std::make_unique<GISDbInstance>();
    // A missing or unreadable file leaves the database empty.
    database->read(positionFolder() + file->text().toStdString());
    fillPositions();
}

void KelBrowsePositionDlg::fillPositions() {
    const int s = range->currentIndex();
    if (!database || s < 0) return;
    // Index 2 gives 'a' + 6, which is g, and so the range g to i. Lower case is enough because
    // frenchKey folds case.
    const wchar_t first = static_cast<wchar_t>(L'a' + 3 * s);
    const wchar_t last = static_cast<wchar_t>(first + 2);
    struct Found {
        QString key;
        QString label;
        std::uint32_t id;
    };
    std::vector<Found> found;
    {
        WaitCursor wait;
        for (const GISContainer::Item& item : database->getContainer().getItems()) {
            const GISObject* object = item.object();
            // Only node labels can be chosen, as OnOK looks the id up under this kind again.
            if (!object || object->getKind() != GIS_NODE_LABEL) continue;
            const std::wstring& label = object->getLabel();
            if (label.empty()) continue;
            QString text = fromWide(label);
            QString key = frenchKey(text);
            // An accented initial belongs to the range of its letter.
            const wchar_t c = key.isEmpty() ? 0 : static_cast<wchar_t>(key.at(0).unicode());
            // Both ends belong to the range. The initial was copied into c before the key is moved
            // away.
            if (c >= first && c <= last)
                found.push_back({std::move(key), std::move(text), object->getId()});
        }
        // Name order as a French reader expects; equal names keep the order
        // of the file.
        std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
            // "Sete" and "Sète" share the key "sete"; the label then decides and puts the plain e
            // first.
            if (a.key != b.key) return a.key < b.key;
            return a.label < b.label;
        });
    }
    if (found.empty()) return;
    // Clearing and refilling would otherwise emit a selection change at several steps. The blocker
    // ends with the method.
    const QSignalBlocker quiet(positions);
    positions->clear();
    QStringList labels;
    labels.reserve(static_cast<int>(found.size()));
    for (const Found& f : found)
        labels << f.label;
    positions->addItems(labels);
    // The combo was emptied and does not sort, so entry i is found[i] and gets its id.
    for (int i = 0; i < static_cast<int>(found.size()); ++i)
        positions->setItemData(i, QVariant(found[static_cast<std::size_t>(i)].id));
    positions->setCurrentIndex(0);
}

void KelBrowsePositionDlg::OnBrowse() {
    const QString chosen = context.dialogs().openFileName(this, QString(), kDatabaseFilter,
                                                          KelShellServices::MUST_EXIST);
    if (chosen.isEmpty()) return;
    // Only the name counts: position databases live in the position folder.
    file->setText(QFileInfo(chosen).fileName());
    loadDatabase();
}

// The point is cleared first, so it can only come from this OK. It is set only if the text still
// equals the selected entry's; for other typed text the dialog is accepted without a point, and
// the page keeps its coordinates.
void KelBrowsePositionDlg::OnOK() {
    point.reset();
    const int index = positions->currentIndex();
    if (database && index >= 0 && positions->currentText() == positions->itemText(index)) {
        const GISObject* object =
            database->getContainer().find(positions->itemData(index).toUInt(), GIS_NODE_LABEL);
        // The cast of a null pointer gives null, so an id that is not found needs no test of its
        // own.
        if (const auto* label = dynamic_cast<const GISNodeLabel*>(object))
            point = label->getPosition();
    }
    accept();
}
