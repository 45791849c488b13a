/*
 * Builds the General form and fills it from the object, its parent and its database. The
 * constructor only creates and arranges the controls; OnInitDialog has to follow before they show
 * anything, and it also settles the parent and the window title. For an existing object the name,
 * date and notes start with their modified flags cleared, so a flag set later marks a change. The
 * date edit is disabled, so its flag comes from updateDateText and not from typing.
 */
#include "kel3/editor/generalpage.h"

#include <list>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "kel/lang/kmlstr.h"
#include "kel/model/dbgroup.h"
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/kobject.h"
#include "kel/time/eventtime.h"
#include "kel/time/kduration.h"
#include "kel3/common/kelicon.h"
#include "kel3/common/languagecombobox.h"
#include "kel3/common/modelaccess.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"

using namespace KelEditorUi;

namespace {

// A kind without its own case reads as an event, so the title always has a word for the object.
QString kindWord(std::int32_t kind) {
    switch (kind) {
        case KelObjectKind::PERSON:
            return "Person";
        case KelObjectKind::LOCATION:
            return "Location";
        case KelObjectKind::PICTURE:
            return "Multi-media";
        default:
            return "Event";
    }
}

// Falls back to the event icon just as kindWord falls back to its word, so title and icon agree. A
// new kind needs a case in both.
int kindIcon(std::int32_t kind) {
    switch (kind) {
        case KelObjectKind::PERSON:
            return KelIcon::PERSON;
        case KelObjectKind::LOCATION:
            return KelIcon::LOCATION;
        case KelObjectKind::PICTURE:
            return KelIcon::PICTURE;
        default:
            return KelIcon::EVENT;
    }
}

}  // namespace

// The context is kept by reference and the object by pointer, and the page does not delete either,
// so both must outlive it.
KelGeneralPage::KelGeneralPage(const KelWindowContext& context, const KelUIdent& parent, bool isNew,
                               KelObject* object, QWidget* parentWindow)
    : KelEditorPage(context, parentWindow), isNew(isNew), parent(parent), object(object) {
    setObjectName(QString::number(IDD));
    database = named(new QComboBox(this), IDC_DATABASE);
    database->setEnabled(false);
    parentList = named(new QComboBox(this), IDC_PARENT);
    parentList->setEnabled(false);
    name = named(new QLineEdit(this), IDC_NAME);
    date = named(new QLineEdit(this), IDC_DATE);
    date->setEnabled(false);
    autoAdjust = named(new QCheckBox("Auto-adjust", this), IDC_AUTO_ADJUST);
    adjustLinks = named(new QCheckBox("Adjust links", this), IDC_ADJUST_LINKS);
    duration = named(new QLineEdit(this), IDC_DURATION);
    duration->setEnabled(false);
    location = named(new QComboBox(this), IDC_LOCATION);
    locationLabel = named(new QLabel("Location:", this), IDC_LOCATION_LABEL);
    notes = named(new QPlainTextEdit(this), IDC_NOTES);
    notes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* form = new QFormLayout;
    form->addRow("Database:", database);
    form->addRow("Parent:", parentList);
    form->addRow("Name:", name);
    auto* dateRow = new QVBoxLayout;
    dateRow->addWidget(date);
    dateRow->addWidget(new QLabel("Date format: DD/MM/YYYY HH24:MI:SS", this));
    form->addRow("Date:", dateRow);
    auto* checks = new QHBoxLayout;
    checks->addWidget(autoAdjust);
    checks->addWidget(adjustLinks);
    checks->addStretch();
    form->addRow(checks);
    form->addRow(named(new QLabel("Duration:", this), IDC_DURATION_LABEL), duration);
    form->addRow(locationLabel, location);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    auto* notesLabel = new QLabel("Notes:", this);
    notesLabel->setBuddy(notes);
    layout->addWidget(notesLabel);
    // The stretch factor gives the spare height of the page to the notes.
    layout->addWidget(notes, 1);

    // clicked comes from the user's clicks, not from setChecked, so OnInitDialog has to set the
    // state of the links box itself.
    connect(autoAdjust, &QCheckBox::clicked, this, [this] { OnAutoAdjust(); });
}

void KelGeneralPage::OnAutoAdjust() {
    // Only the enabled state follows; the check mark of the links box is kept while it is greyed.
    adjustLinks->setEnabled(autoAdjust->isChecked());
}

void KelGeneralPage::updateDateText(bool markModified) {
    date->setText(fromNarrow(object->getWhen().toString()));
    // setText clears the modified flag, so the flag has to be set after the text.
    date->setModified(markModified);
}

std::wstring KelGeneralPage::notesText() const {
    return replaceAllW(notes->toPlainText().toStdWString(), L"\r\n", L"\n");
}

// A new object gets the title, the parent and the list of locations, but its other fields stay as
// the constructor left them. Everything read from the object's own data is inside the branch for
// existing objects.
bool KelGeneralPage::OnInitDialog() {
    QyTraceScope trace("KelGeneralPage::OnInitDialog", __FILE__, __LINE__, QyLevel::DEBUG);
    const int language = context.language();
    KelDatabaseGroup& group = context.model().getDatabases();
    const KelUIdent& oid = object->getOid();

    // The language's code where it has no name: never empty brackets.
    std::wstring languageName = kelLanguageName(context, language, KEL_UNDEFINED_LANGUAGE);
    if (languageName.empty()) languageName = kelLanguageCode(language);
    title = "ZO-RAK " + kindWord(oid.getKind()) + " Editor [" + fromWide(languageName) + "]";
    if (oid.isSet()) {
        // Slashes are dropped from the name for the title: "A /B/" shows as "A B".
        title += ": " + fromWide(object->getDisplayName(language)).remove('/');
    } else {
        title += " (New Object)";
    }
    // window() is the top-level widget around the page, so the page must already sit in the editor
    // window; without a parent it would give the title to itself.
    window()->setWindowTitle(title);
    window()->setWindowIcon(kelIcon(kindIcon(oid.getKind())));

    KelDatabaseInstance* db = context.openedDatabase(oid.getDbid());

    // Only the object's database, shown.
    database->clear();
    if (db) database->addItem(fromNarrow(db->getName()));

    // The object's own parent, else the one it is created under.
    KelObject* parentObject = object->hasParent() ? group.getObject(object->getPoid()) : nullptr;
    if (parentObject) {
        // This replaces the parent passed to the constructor, so getParent returns the object's
        // own parent from here on. The passed one remains when the object has no parent or it is
        // not found.
        parent = parentObject->getOid();
    } else {
        parentObject = group.getObject(parent);
    }
    parentList->clear();
    if (parentObject) parentList->addItem(fromWide(parentObject->getName(language)));

    // These kinds show no location row. The hidden list is still filled below, so its index can be
    // read for them too.
    if (oid.getKind() == KelObjectKind::LOCATION || oid.getKind() == KelObjectKind::RELATION) {
        location->hide();
        locationLabel->hide();
    }
    std::vector<std::pair<QString, QVariant>> entries;
    if (db)
        for (const auto& [id, loc] : db->getLocations().getLocations())
            entries.emplace_back(fromWide(loc->getName(language)), QVariant(id));
    fillSortedCombo(location, entries, QString());
    // fillSortedCombo has selected the first entry. Without this reset an object with no location
    // link would seem to have that one.
    location->setCurrentIndex(-1);

    adjustLinks->setEnabled(false);
    if (!isNew) {
        updateDateText(false);
        name->setText(fromWide(object->getName(language)));
        name->setModified(false);
        if (object->isAutoSize()) {
            autoAdjust->setChecked(true);
            date->setEnabled(false);
            adjustLinks->setEnabled(true);
        }
        // The links box shows the stored setting even when automatic sizing is off and the box is
        // greyed.
        adjustLinks->setChecked(object->isAutoSizeWithLinks());
        notes->setPlainText(fromWide(object->getComment(language)));
        notes->document()->setModified(false);
        // The same length as the timeline's tool tip, whatever the zoom.
        const KelTime length = durationOf(object->getShownWhen());
        if (length.isDefined()) duration->setText(fromNarrow(formatDuration(length)));
        if (db) {
            std::list<KelObject*> referenced;
            db->getReferencedLocations(object->getLid(), referenced);
            if (!referenced.empty() && referenced.front()) {
                // Only the first linked location is shown. It is searched by id because sorting
                // has moved the entries: with Lyon and Paris in the list and a link to Paris, the
                // index becomes 1. When there is no link, or its location is not in the list,
                // initialLocationIndex stays -1.
                const std::uint32_t first = referenced.front()->getOid().getId();
                for (int i = 0; i < location->count(); ++i)
                    if (location->itemData(i).toUInt() == first) {
                        location->setCurrentIndex(i);
                        initialLocationIndex = i;
                        break;
                    }
            }
        }
    }
    return true;
}
