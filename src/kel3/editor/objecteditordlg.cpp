/*
 * Edits one object through a set of tab pages that share a single working copy, and brings the
 * result to the model only when OK succeeds. The tab control makes the copy, builds the pages the
 * object's class needs and fills them in createPages before they become tabs. OK first reads the
 * pages into the copy and an Edit record, and stops with the dialog open when a value is refused.
 * After that writeBack stores a new object, places a location, writes the changes and adds
 * pictures, in that order, because later steps need the identity that storing gives.
 */
#include "kel3/editor/objecteditordlg.h"

#include <optional>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include "kel/gis/gisobj.h"
#include "kel/io/exif.h"
#include "kel/model/dbgroup.h"
#include "kel/model/kapp.h"
#include "kel/model/kevent.h"
#include "kel/model/knotify.h"
#include "kel/model/mobject.h"
#include "kel/time/ktime.h"
#include "kel3/common/kel3messenger.h"
#include "kel3/common/modelaccess.h"
#include "kel3/common/uiguard.h"
#include "kel3/editor/datingpage.h"
#include "kel3/editor/generalpage.h"
#include "kel3/editor/locationpage.h"
#include "kel3/editor/mediapage.h"
#include "kel3/editor/propertiespage.h"
#include "noxcore/noxpath.h"
#include "qycore/messenger.h"
#include "qycore/qyexcept.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"

namespace {

// createPages casts each page by its id, so an id passed to addPage must belong to the class of
// the page passed with it.
constexpr int kGeneralIdd = 130;
constexpr int kDatingIdd = 143;
constexpr int kLocationIdd = 137;
constexpr int kUrlIdd = 170;
constexpr int kMediaIdd = 194;
constexpr int kPropertiesIdd = 195;

void post(const KelWindowContext& context, std::int32_t op, const KelUIdent& id,
          const KelUIdent& pid, bool ref) {
    context.model().post(KelNotification(op, id, pid, ref));
}

// The working copy: a new object of the identity's kind, filled from the
// stored object for an existing one.
KelObject* makeWorkingCopy(const KelWindowContext& context, const KelUIdent& oid, bool isNew) {
    if (isNew && oid.getDbid() == 0)
        qyThrowInt(0, "new object in no database, kind", oid.getKind());
    KelObject* copy = KelObject::createObject(oid);
    if (!copy) qyThrowInt(0, "no object of kind", oid.getKind());
    copy->setOid(oid);
    if (isNew) return copy;
    KelObject* stored = nullptr;
    kelGuarded([&] { stored = context.model().getDatabases().getObject(oid); }, kelQuietly);
    if (!stored) {
        // No tab control owns the copy yet, so it has to be freed before the throw.
        delete copy;
        qyThrowInt(0, "no stored object, database", oid.getDbid(), "id", oid.getId());
    }
    // Assigning through the concrete type copies that class's own fields too; the last branch
    // copies only what KelObject's assignment covers. Kind and both types must agree before the
    // static_cast.
    auto* event = dynamic_cast<KelEvent*>(copy);
    auto* location = dynamic_cast<KelLogicalLocation*>(copy);
    auto* media = dynamic_cast<MObject*>(copy);
    if (oid.getKind() == KelObjectKind::EVENT && event && dynamic_cast<KelEvent*>(stored))
        *event = *static_cast<KelEvent*>(stored);
    else if (oid.getKind() == KelObjectKind::LOCATION && location &&
             dynamic_cast<KelLogicalLocation*>(stored))
        *location = *static_cast<KelLogicalLocation*>(stored);
    else if (oid.getKind() == KelObjectKind::PICTURE && media && dynamic_cast<MObject*>(stored))
        *media = *static_cast<MObject*>(stored);
    else
        *copy = *stored;
    return copy;
}

// The EXIF date of a picture file; undefined without one.
EventTime exifTime(const std::string& path) {
    // The year sits at offset 0, the month at 5 and the day at 8: "2009:00:14 10:00:00" has month
    // "00" and gives an undefined time, while "2009:07:14 18:30:05" goes on to the parser.
    const std::string text = KelExifReader(path).getTag("DateTime").getText();
    if (text.empty()) return EventTime();
    // Cameras without a set clock write "0000:00:00 00:00:00"; the parser
    // would turn the zero fields into 1 January 1 BC.
    if (text.size() >= 10 && (text.compare(0, 4, "0000") == 0 || text.compare(5, 2, "00") == 0 ||
                              text.compare(8, 2, "00") == 0))
        return EventTime();
    return EventTime(KelTime(text, "YYYY:MM:DD HH24:MI:SS", KelTimeModifier::NONE,
                             KelCalendarSlots::at(KelCalendarSlots::gregorian)));
}

}  // namespace

KelObjectEditorTabCtrl::KelObjectEditorTabCtrl(const KelWindowContext& context,
                                               const KelUIdent& oid, const KelUIdent& poid,
                                               bool isNew, QWidget* parent)
    : QTabWidget(parent), context(context) {
    setObjectName(QString::number(IDC_TAB));
    object = makeWorkingCopy(context, oid, isNew);

    // The order of these calls is the order of the tabs, and createPages opens the one at index 0,
    // the General page.
    addPage(GENERAL, new KelGeneralPage(context, poid, isNew, object, this), kGeneralIdd);
    addPage(DATING, new KelDatingPage(context, object->getWhen(), this), kDatingIdd);
    const int classId = object->getClassId();
    // Both kinds of page take the MEDIA role, so exactly one of mediaPage and urlPage returns a
    // page.
    if (classId == KelClassId::MOBJECT) {
        addPage(MEDIA, new KelUrlPage(context, static_cast<MObject*>(object), this), kUrlIdd);
    } else {
        addPage(MEDIA, new KelMediaPage(context, object, this), kMediaIdd);
    }
    if (classId == KelClassId::LOCATION)
        addPage(LOCATION,
                new KelLocationPage(context, static_cast<KelLogicalLocation*>(object), this),
                kLocationIdd);
    if (classId >= KelClassId::EVENT && classId <= KelClassId::RELATION)
        addPage(PROPERTIES, new KelPropertiesPage(context, object, this), kPropertiesIdd);
    connect(this, &QTabWidget::currentChanged, this, [this](int index) { OnSelChange(index); });
}

KelObjectEditorTabCtrl::~KelObjectEditorTabCtrl() {
    // Removing the pages changes the current tab: no page may react then.
    blockSignals(true);
    // The pages are children and go with the widget; they only point to
    // the copy.
    for (int i = 0; i < pageCount; ++i) {
        delete page[i];
        page[i] = nullptr;
    }
    // A copy handed over to the database in storeNew is no longer the tab's to delete.
    if (ownsObject) delete object;
}

void KelObjectEditorTabCtrl::addPage(Role role, QWidget* widget, int resource) {
    // The texts are indexed by Role, so they must stay in the enum's order.
    static const char* const texts[] = {"General", "Dating", "Multi-Media", "Location",
                                        "Properties"};
    // Until createPages adds it as a tab, the page is a plain child and would show over the tab
    // widget along with its parent.
    widget->hide();
    page[pageCount] = widget;
    idd[pageCount] = resource;
    pageTexts[pageCount] = texts[role];
    roleIndex[role] = pageCount;
    ++pageCount;
}

QWidget* KelObjectEditorTabCtrl::getPage(int index) const {
    if (index < 0 || index >= pageCount) qyThrowInt(0, "no editor page", index);
    return page[index];
}

QWidget* KelObjectEditorTabCtrl::rolePage(Role role) const {
    return roleIndex[role] < 0 ? nullptr : page[roleIndex[role]];
}

KelGeneralPage* KelObjectEditorTabCtrl::generalPage() const {
    return static_cast<KelGeneralPage*>(rolePage(GENERAL));
}

KelDatingPage* KelObjectEditorTabCtrl::datingPage() const {
    return static_cast<KelDatingPage*>(rolePage(DATING));
}

KelLocationPage* KelObjectEditorTabCtrl::locationPage() const {
    return static_cast<KelLocationPage*>(rolePage(LOCATION));
}

KelMediaPage* KelObjectEditorTabCtrl::mediaPage() const {
    const int index = roleIndex[MEDIA];
    return index >= 0 && idd[index] == kMediaIdd ? static_cast<KelMediaPage*>(page[index])
                                                 : nullptr;
}

KelUrlPage* KelObjectEditorTabCtrl::urlPage() const {
    const int index = roleIndex[MEDIA];
    return index >= 0 && idd[index] == kUrlIdd ? static_cast<KelUrlPage*>(page[index]) : nullptr;
}

KelPropertiesPage* KelObjectEditorTabCtrl::propertiesPage() const {
    return static_cast<KelPropertiesPage*>(rolePage(PROPERTIES));
}

void KelObjectEditorTabCtrl::createPages() {
    for (int i = 0; i < pageCount; ++i) {
        switch (idd[i]) {
            case kGeneralIdd:
                static_cast<KelGeneralPage*>(page[i])->OnInitDialog();
                break;
            case kLocationIdd:
                static_cast<KelLocationPage*>(page[i])->OnInitDialog();
                break;
            case kMediaIdd:
                static_cast<KelMediaPage*>(page[i])->OnInitDialog();
                break;
            case kUrlIdd:
                static_cast<KelUrlPage*>(page[i])->OnInitDialog();
                break;
            // The Dating and Properties pages fill themselves when built.
            default:
                break;
        }
    }
    // The first addTab makes its page current and would emit currentChanged, so signals are
    // blocked to keep OnSelChange from reading the dating controls and rewriting the object's time
    // during setup.
    const QSignalBlocker blocker(this);
    for (int i = 0; i < pageCount; ++i) {
        page[i]->show();
        addTab(page[i], pageTexts[i]);
    }
    setCurrentIndex(0);
}

// Keeps the copy's time and the two pages that show it in step. Entering General takes the time
// from the dating controls; entering Dating loads the copy's time into them. Other tabs do
// nothing, and a date left unread that way is picked up by readTime at OK.
void KelObjectEditorTabCtrl::OnSelChange(int index) {
    if (index < 0) return;
    KelDatingPage* dating = datingPage();
    if (!dating) return;
    if (index == roleIndex[GENERAL]) {
        dating->readControls();
        object->setWhen(dating->getTime());
        generalPage()->updateDateText(true);
    } else if (index == roleIndex[DATING]) {
        dating->setTime(object->getWhen());
    }
}

KelObjectEditorDlg::KelObjectEditorDlg(const KelWindowContext& context, const KelUIdent& oid,
                                       const KelUIdent& poid, bool isNew, QWidget* parent)
    : QDialog(parent), context(context), objectId(oid) {
    setObjectName(QString::number(IDD));
    setWindowTitle("ZO-RAK Object Editor");
    tab = new KelObjectEditorTabCtrl(context, oid, poid, isNew, this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setObjectName("1");
    // Return anywhere in the editor is OK, Escape is Cancel.
    ok->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tab, 1);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
}

int KelObjectEditorDlg::exec() {
    // Filling happens once: a second run would add the stored pictures to the list again.
    if (!initialised) OnInitDialog();
    return QDialog::exec();
}

bool KelObjectEditorDlg::OnInitDialog() {
    QyTraceScope trace("KelObjectEditorDlg::OnInitDialog", __FILE__, __LINE__, QyLevel::DEBUG);
    initialised = true;
    tab->createPages();
    // The editor opens on the name.
    if (KelGeneralPage* general = tab->generalPage()) general->nameEdit()->setFocus();
    return true;
}

// Returns false only when the user declines, which makes OnOK stop with the editor open. There is
// nothing to ask without Auto-adjust or when the date was not changed.
bool KelObjectEditorDlg::keepTypedTime() {
    KelGeneralPage* general = tab->generalPage();
    KelDatingPage* dating = tab->datingPage();
    if (!general || !dating || !general->autoAdjustBox()->isChecked()) return true;
    dating->readControls();
    const EventTime& time = dating->getTime();
    // The comparison uses the stored object because the copy may already hold the typed date:
    // switching from Dating to General writes it there. A new object has no stored one, so its
    // copy serves.
    const KelObject* stored = context.model().getDatabases().getObject(objectId);
    const EventTime& held = stored ? stored->getWhen() : tab->getObject()->getWhen();
    // The modifiers of both ends are compared as well, so a change of modifier alone also counts
    // as a typed date.
    if (time == held && time.startPoint().getModifier() == held.startPoint().getModifier() &&
        time.endPoint().getModifier() == held.endPoint().getModifier())
        return true;
    // An auto-adjusted time is made again from the contents after OK: the
    // date typed would be replaced without a word.
    if (!kelAsk("The time of this object is adjusted automatically to the objects it holds, "
                "which would replace the date typed.\nTurn Auto-adjust off and keep the date "
                "typed?",
                this))
        return false;
    // With the box cleared, readAutoSize then switches the copy's auto-size off, so the typed date
    // stays.
    general->autoAdjustBox()->setChecked(false);
    general->adjustLinksBox()->setEnabled(false);
    return true;
}

// What OK read from the pages before anything reaches the model.
struct KelObjectEditorDlg::Edit {
    int language = 0;
    std::uint32_t dbid = 0;
    std::int32_t classId = 0;
    bool ok = true;
    bool changed = false;
    // An unset identity means no location on that side, and both stay unset when the link is
    // unchanged.
    KelUIdent newLocation, oldLocation;
    // The position is only read; it is written once OK is sure, since
    // placing a location changes the database's geographic store at once.
    std::optional<GISPoint> newPosition;
};

void KelObjectEditorDlg::OnOK() {
    QyTraceScope trace("KelObjectEditorDlg::OnOK", __FILE__, __LINE__, QyLevel::DEBUG);
    Edit edit;
    edit.language = context.language();
    edit.classId = tab->getObject()->getClassId();
    readTexts(edit);
    // keepTypedTime has to come before readTime, which writes the date into the copy, and before
    // readAutoSize, which reads the box it may clear.
    if (!keepTypedTime()) return;
    readTime(edit);
    readAutoSize(edit);
    edit.dbid = tab->getObject()->getOid().getDbid();
    readLocationLink(edit);
    readUrl(edit);
    readPosition(edit);
    if (!edit.ok) return;

    // Up to here only the working copy has changed, so leaving now touches nothing in the model.
    if (!context.openedDatabase(edit.dbid)) {
        kelError("Invalid database identifier (" + std::to_string(edit.dbid) + ").", this);
        return;
    }
    writeBack(edit, context.model().getDatabases());
    accept();
}

void KelObjectEditorDlg::readTexts(Edit& edit) {
    KelObject* copy = tab->getObject();
    KelGeneralPage* general = tab->generalPage();
    // Added or removed pictures count as a change of the object itself, so its record is written
    // along with them.
    if (KelMediaPage* media = tab->mediaPage()) edit.changed = media->isModified();
    if (KelPropertiesPage* properties = tab->propertiesPage())
        edit.changed = properties->isModified() || edit.changed;
    if (general->nameEdit()->isModified()) {
        copy->setName(edit.language, general->nameEdit()->text().toStdWString());
        edit.changed = true;
    }
    if (general->notesEdit()->document()->isModified()) {
        copy->setComment(edit.language, general->notesText());
        edit.changed = true;
    }
}

void KelObjectEditorDlg::readTime(Edit& edit) {
    KelObject* copy = tab->getObject();
    KelGeneralPage* general = tab->generalPage();
    if (KelDatingPage* dating = tab->datingPage()) {
        dating->readControls();
        const EventTime& time = dating->getTime();
        const EventTime& held = copy->getWhen();
        if (time != held || time.startPoint().getModifier() != held.startPoint().getModifier() ||
            time.endPoint().getModifier() != held.endPoint().getModifier()) {
            copy->setWhen(time);
            general->updateDateText(true);
        }
    }
    // A modified date field only triggers the check and the change; the time comes from the Dating
    // page, not from the field's text.
    if (general->dateEdit()->isModified()) {
        const EventTime time = tab->datingPage() ? tab->datingPage()->getTime() : copy->getWhen();
        int reason = 0;
        if (!time.isValid(reason)) {
            std::string message = "Invalid date-time range:\n";
            message += reason == 2   ? "First date is lower than last date."
                       : reason == 3 ? "First date must be defined."
                                     : "Undefined.";
            kelError(message, this);
            edit.ok = false;
        } else {
            copy->setWhen(time);
            edit.changed = true;
        }
    }
}

void KelObjectEditorDlg::readAutoSize(Edit& edit) {
    KelObject* copy = tab->getObject();
    KelGeneralPage* general = tab->generalPage();
    if (general->autoAdjustBox()->isChecked()) {
        // Ticking the links option on an object already auto-sized gives true != false and counts
        // as a change; leaving both boxes alone does not.
        const bool withLinks = general->adjustLinksBox()->isChecked();
        edit.changed =
            edit.changed || !copy->isAutoSize() || withLinks != copy->isAutoSizeWithLinks();
        copy->setAutoSize(true, withLinks);
    } else if (copy->isAutoSize()) {
        copy->setAutoSize(false, false);
        edit.changed = true;
    }
}

void KelObjectEditorDlg::readLocationLink(Edit& edit) {
    KelGeneralPage* general = tab->generalPage();
    QComboBox* locations = general->locationList();
    // The index stands for the link. Going from 2 to 5 sets both identities, from -1 to 5 only the
    // new one, and from 2 to -1 only the old one; writeChanges posts LINK and UNLINK accordingly.
    if (locations->currentIndex() == general->getInitialLocationIndex()) return;
    if (locations->currentIndex() >= 0)
        edit.newLocation =
            KelUIdent(edit.dbid, locations->currentData().toUInt(), KelObjectKind::LOCATION);
    if (general->getInitialLocationIndex() >= 0)
        edit.oldLocation =
            KelUIdent(edit.dbid, locations->itemData(general->getInitialLocationIndex()).toUInt(),
                      KelObjectKind::LOCATION);
    edit.changed = true;
}

void KelObjectEditorDlg::readUrl(Edit& edit) {
    if (edit.classId != KelClassId::MOBJECT) return;
    // A path chosen with Browse passes here as well, since showUrl flags the field as modified.
    if (KelUrlPage* url = tab->urlPage(); url && url->urlEdit()->isModified()) {
        static_cast<MObject*>(tab->getObject())->setUrl(url->urlEdit()->text().toStdString());
        edit.changed = true;
    }
}

void KelObjectEditorDlg::readPosition(Edit& edit) {
    KelLocationPage* locationPage =
        edit.classId == KelClassId::LOCATION ? tab->locationPage() : nullptr;
    if (!locationPage) return;
    auto* location = static_cast<KelLogicalLocation*>(tab->getObject());
    QComboBox* types = locationPage->featureTypeList();
    if (types->currentIndex() >= 0 &&
        types->currentIndex() != locationPage->getInitialFeatureIndex() &&
        types->currentData().toInt() != location->getFeatureType()) {
        location->setFeatureType(types->currentData().toInt());
        edit.changed = true;
    }
    if (!locationPage->positionedBox()->isChecked() || !locationPage->isPositionEdited()) return;
    const auto latitude = KelLocationPage::parseCoordinate(locationPage->latitudeEdit()->text());
    const auto longitude = KelLocationPage::parseCoordinate(locationPage->longitudeEdit()->text());
    // Limits are inclusive: 90 passes, 90.5 is refused, and so is a text that is no number. The
    // longitude is examined only after the latitude passes, so one error shows at a time.
    if (!latitude || *latitude < -90.0 || *latitude > 90.0) {
        kelError("Invalid latitude: " + locationPage->latitudeEdit()->text().toStdString() +
                     "\nA latitude lies between -90 and 90 degrees.",
                 this);
        edit.ok = false;
    } else if (!longitude || *longitude < -180.0 || *longitude > 180.0) {
        kelError("Invalid longitude: " + locationPage->longitudeEdit()->text().toStdString() +
                     "\nA longitude lies between -180 and 180 degrees.",
                 this);
        edit.ok = false;
    } else {
        edit.newPosition = GISPoint(*latitude, *longitude);
        edit.changed = true;
    }
}

void KelObjectEditorDlg::writeBack(const Edit& edit, KelDatabaseGroup& group) {
    KelObject* copy = tab->getObject();
    KelGeneralPage* general = tab->generalPage();
    KelDatabaseInstance& db = group.getDatabase(edit.dbid);
    const bool isNew = general->isNewObject();
    const KelUIdent parent = general->getParent();

    // Placing a new location needs its identity first; an existing one is
    // placed before it is written back, so the copy keeps its references.
    if (isNew) storeNew(db, parent);
    bool hadPosition = false;
    KelUIdent gisId;
    if (edit.newPosition) {
        auto* location = static_cast<KelLogicalLocation*>(copy);
        // This has to be asked before setPosition, after which the location has a position in
        // either case. It decides below between announcing a new map object and a modified one.
        hadPosition = location->hasPosition();
        gisId = KelUIdent(edit.dbid, location->setPosition(*edit.newPosition), KelObjectKind::GIS);
    }
    // Read only now, because storeNew may have just given the copy its id.
    const KelUIdent self = copy->getOid();
    objectId = self;

    if (edit.changed) writeChanges(edit, group, self, isNew);
    KelMediaPage* media = tab->mediaPage();
    if (media && media->isModified() && media->list()) addPictures(edit, db, self, isNew);

    // A first position is announced by CREATE and then ADD to the location, a moved one by
    // MODIFIED alone. gisId is unset when no position was written.
    if (gisId.isSet()) {
        if (!hadPosition) {
            post(context, KelNotification::CREATE, gisId, KelUIdent(), true);
            post(context, KelNotification::ADD, gisId, self, false);
        } else {
            post(context, KelNotification::MODIFIED, gisId, self, true);
        }
    }
    // Auto-sizing is requested last, after the links, pictures and position it may depend on have
    // been posted. A parent is asked too, since its contents may have changed.
    if (copy->isAutoSize()) post(context, KelNotification::AUTOSIZE, self, KelUIdent(), true);
    if (parent.isSet()) post(context, KelNotification::AUTOSIZE, parent, KelUIdent(), true);
}

// addEvent and addLocation are given a reference, and the tab stays the copy's owner; addObject is
// given the pointer and takes the object over. The tab therefore lets go first, yet getObject must
// go on returning it, as writeChanges asks for it again.
void KelObjectEditorDlg::storeNew(KelDatabaseInstance& db, const KelUIdent& parent) {
    KelObject* copy = tab->getObject();
    const std::uint32_t dbid = copy->getOid().getDbid();
    if (copy->getOid().getKind() == KelObjectKind::EVENT) {
        db.addEvent(*static_cast<KelEvent*>(copy));
    } else if (copy->getOid().getKind() == KelObjectKind::LOCATION) {
        const std::uint32_t id = db.addLocation(*static_cast<KelLogicalLocation*>(copy));
        // The copy needs the new id for the notifications and for setPosition; an id of 0 is not
        // taken over.
        if (id != 0 && !copy->getOid().isSet())
            copy->setOid(KelUIdent(dbid, KelLIdent(id, KelObjectKind::LOCATION)));
    } else {
        tab->releaseObject();
        db.addObject(copy);
    }
    post(context, KelNotification::CREATE, copy->getOid(), parent, true);
    if (parent.isSet() && parent.getDbid() == dbid) {
        post(context, KelNotification::REMOVE, copy->getOid(), parent, true);
        post(context, KelNotification::ADD, copy->getOid(), parent, true);
    }
}

void KelObjectEditorDlg::writeChanges(const Edit& edit, KelDatabaseGroup& group,
                                      const KelUIdent& self, bool isNew) {
    KelObject* copy = tab->getObject();
    // For a new media object the database may hold the copy itself, since addObject received its
    // pointer; the test stored != copy then spares setting the URL from itself.
    group.modifyObject(self, *copy);
    // The group writes the common record; a media object's URL too.
    if (edit.classId == KelClassId::MOBJECT)
        if (auto* stored = dynamic_cast<MObject*>(group.getObject(self)); stored && stored != copy)
            stored->setUrl(static_cast<MObject*>(copy)->getUrl(false));
    // The old link is released before the new one is made. It is named by the location's id under
    // the kind LOCREF, while LINK uses the location's own identity.
    if (edit.oldLocation.isSet())
        post(context, KelNotification::UNLINK,
             KelUIdent(edit.oldLocation.getDbid(), edit.oldLocation.getId(), KelObjectKind::LOCREF),
             self, true);
    if (edit.newLocation.isSet())
        post(context, KelNotification::LINK, edit.newLocation, self, !isNew);
}

void KelObjectEditorDlg::addPictures(const Edit& edit, KelDatabaseInstance& db,
                                     const KelUIdent& self, bool isNew) {
    KelMediaPage* media = tab->mediaPage();
    // Each picture is detached from the object before it is deleted.
    for (const KelUIdent& picture : media->getRemoved()) {
        post(context, KelNotification::REMOVE, picture, self, true);
        post(context, KelNotification::DELETE, picture, self, true);
    }
    // A relative text is completed from the database's folder, the one addFiles shortened it
    // against: pics/a.jpg with the database in /data/fam gives /data/fam/pics/a.jpg.
    const NoxPath dbFolder = NoxPath(db.getPath()).getParent();
    QListWidget* list = media->list();
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* item = list->item(i);
        if (KelMediaPage::itemKey(item) != 0) continue;
        const std::string text = item->text().toStdString();
        NoxPath path(fromFileUrl(text), '/');
        if (!path.isAbsolute()) path.makeAbsolute(dbFolder);
        const std::string file = path.toString('/');
        auto* picture = new MObject(0, edit.dbid, file);
        // The URL keeps the listed text, so a picture below the database's folder stays relative,
        // while the absolute path is used to read the file.
        picture->setUrl(text);
        picture->setName(edit.language,
                         KelEditorUi::fromNarrow(path.getLastComponent()).toStdWString());
        picture->setWhen(exifTime(file));
        // The id is known only after adding, so the object starts with 0 and gets its identity
        // here, before the notifications name it.
        const std::uint32_t id = db.getMObjects().add(picture);
        const KelUIdent pictureId(edit.dbid, KelLIdent(id, KelObjectKind::PICTURE));
        picture->setOid(pictureId);
        post(context, KelNotification::CREATE, pictureId, KelUIdent(), true);
        post(context, KelNotification::ADD, pictureId, self, !isNew);
    }
}
