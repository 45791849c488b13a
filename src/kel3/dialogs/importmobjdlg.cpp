/*
 * Turns a list of picture files into picture objects of one open database and files them under a
 * chosen event, a newly named one, or child events by day, month or year. OnInitDialog fills the
 * controls before the dialog runs. OnOK gathers the choices in an Import record, has checkTarget
 * refuse an unusable target, and then importFiles takes the list row by row through importFile,
 * which asks childEventOf for the event when grouping is on. The Import record carries the choices
 * down and the results back up. Objects are created in the database directly, while their places
 * under events are announced through notifications, so the order of the posts matters.
 */
#include "kel3/dialogs/importmobjdlg.h"

#include <cstring>
#include <exception>
#include <filesystem>
#include <list>
#include <map>
#include <optional>
#include <utility>

#include <unistd.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "kel/io/exif.h"
#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/kevent.h"
#include "kel/model/knotify.h"
#include "kel/model/mobject.h"
#include "kel/time/eventtime.h"
#include "kel/time/ktime.h"
#include "kel3/common/busycursor.h"
#include "kel3/common/kel3messenger.h"
#include "kel3/common/languagecombobox.h"
#include "kel3/common/modelaccess.h"
#include "kel3/common/shellservices.h"
#include "kel3/common/treeimage.h"
#include "kel3/common/uiguard.h"
#include "kel3/common/uitrace.h"
#include "noxcore/framework/nox.h"
#include "noxcore/framework/pdir.h"
#include "noxcore/framework/pdirs.h"
#include "noxcore/framework/xentry.h"
#include "noxcore/framework/xentryrep.h"
#include "noxcore/noxpath.h"
#include "qycore/messenger.h"
#include "qycore/qydate.h"
#include "qycore/qyio.h"

namespace {

constexpr int kPictureImage = 38;

// Labels and their patterns alternate between single bars, semicolons part the patterns of one
// label, and a double bar closes the list.
const char* const kPictureFilter =
    "Picture Files (JPEG;GIF;PNG)|*.jpg;*.jpeg;*.gif;*.png|JPEG (*.JPG;*.JPEG)|*.jpg;*.jpeg|"
    "GIF (*.GIF)|*.gif|PNG (*.PNG)|*.png|All Files (*.*)|*.*||";

// Here id is the object the notification is about and pid the event it goes under; callers pass an
// empty KelUIdent as pid where no parent is involved.
void post(const KelWindowContext& context, std::int32_t op, const KelUIdent& id,
          const KelUIdent& pid, bool ref) {
    context.model().getNotifier()->post(KelNotification(op, id, pid, ref));
}

// The picture's EXIF date; undefined for a missing or unusable text.
KelTime pictureTime(const std::string& text) {
    if (text.empty()) return KelTime();
    // Cameras whose clock was never set write zero fields, which the parser
    // would read as 1 January 1 BC.
    if (text.size() >= 10 && (text.compare(0, 4, "0000") == 0 || text.compare(5, 2, "00") == 0 ||
                              text.compare(8, 2, "00") == 0))
        return KelTime();
    // The date fields are parted by colons too, as in 2021:05:03 14:07:09, so year, month and day
    // start at offsets 0, 5 and 8, where the test above looks. A text of fewer than ten characters
    // skips that test and goes to the parser as it is.
    return KelTime(text, "YYYY:MM:DD HH24:MI:SS", KelTimeModifier::NONE,
                   KelCalendarSlots::at(KelCalendarSlots::gregorian));
}

// The moment of the shot: the capture date cameras write in the EXIF
// directory, then the date of digitising, then the date the file was last
// changed; the first that is a date.
KelTime captureTime(const KelExifReader& tags) {
    // The order of the names is the order of preference. A file whose first tag holds 0000:00:00
    // 00:00:00 and whose second holds a real date gets the second, because pictureTime makes the
    // zero date undefined and the loop goes on.
    for (const std::string& name : {KelExifReader::getTagName(36867),
                                    KelExifReader::getTagName(36868), std::string("DateTime")}) {
        const KelTime t = pictureTime(tags.getTag(name).getText());
        if (t.isDefined()) return t;
    }
    return KelTime();
}

// Without opening it: a named pipe in the list would block the import.
bool readable(const std::string& path) {
    // With an error code the check returns false for a missing path or a failed lookup; the form
    // without one would throw and end the whole import.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), R_OK) == 0;
}

// The words bring their own leading space: 1 with " file" and " files" gives "1 file", while 0 and
// 2 take the plural.
std::string countText(int n, const char* one, const char* many) {
    return std::to_string(n) + (n == 1 ? one : many);
}

// What the import left out, and why.
std::string skippedText(int count, int unreadable, int undated) {
    const int skipped = unreadable + undated;
    // With 5 files, 1 unreadable and 2 undated, the text starts "2 of 5 files imported, 3
    // skipped:", followed by a line for the 1 and a line for the 2. A reason with a count of zero
    // gets no line.
    std::string text = std::to_string(count - skipped) + " of " +
                       countText(count, " file", " files") + " imported, " +
                       std::to_string(skipped) + " skipped:";
    if (unreadable > 0)
        text.append("\n").append(
            countText(unreadable, " file cannot be read", " files cannot be read"));
    if (undated > 0)
        text.append("\n").append(
            countText(undated, " file has no capture date", " files have no capture date"));
    return text;
}

// List items in ascending order of their paths, case ignored, as the
// list view's own sort style keeps them.
class PathItem : public QListWidgetItem {
public:
    using QListWidgetItem::QListWidgetItem;
    // The list widget calls this when it places an item. Paths that differ only in case count as
    // equal, neither being less than the other.
    bool operator<(const QListWidgetItem& other) const override {
        return QString::compare(text(), other.text(), Qt::CaseInsensitive) < 0;
    }
};

}  // namespace

// Builds and connects the controls but reads nothing from the model; filling them is left to
// OnInitDialog. Control ids become object names, so a control can be found by its number.
KelImportMobjDlg::KelImportMobjDlg(const KelWindowContext& context, const KelUIdent& target,
                                   QWidget* parent)
    : QDialog(parent), context(context), target(target) {
    setObjectName(QString::number(IDD));
    setWindowTitle(QStringLiteral("ZO-RAK - Import Pictures"));
    auto named = [](QWidget* widget, int id) {
        widget->setObjectName(QString::number(id));
        return widget;
    };

    databases = new QComboBox(this);
    named(databases, IDC_DATABASE);
    kelSetComboSorted(databases, true);
    events = new QComboBox(this);
    named(events, IDC_EVENT);
    kelSetComboSorted(events, true);
    events->setEditable(true);
    events->setInsertPolicy(QComboBox::NoInsert);
    // A typed name is a new event: no completion may turn it into another.
    events->setCompleter(nullptr);
    // Sized by the layout, not by measuring every event's name: a database
    // holds hundreds of thousands.
    events->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    events->setMinimumContentsLength(20);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Database:"), databases);
    form->addRow(QStringLiteral("Event:"), events);

    const char* modeTexts[5] = {"No child-event", "One child-event per file",
                                "One child-event per day", "One child-event per month",
                                "One child-event per year, month and day"};
    auto* modeGroup = new QButtonGroup(this);
    auto* modeBox = new QVBoxLayout;
    // Button i gets the id IDC_NO_CHILD + i, and other methods index modes by the difference of
    // two ids. The texts, the ids and this array must therefore keep one common order.
    for (int i = 0; i < 5; ++i) {
        modes[i] = new QRadioButton(QString::fromUtf8(modeTexts[i]), this);
        named(modes[i], IDC_NO_CHILD + i);
        modeGroup->addButton(modes[i]);
        modeBox->addWidget(modes[i]);
    }
    // There is no mode of one child per file.
    modes[1]->setEnabled(false);
    modes[0]->setChecked(true);
    autoAdjust = new QCheckBox(QStringLiteral("Auto-adjust parent event's date"), this);
    named(autoAdjust, IDC_AUTO_ADJUST);
    skipUndefined = new QCheckBox(QStringLiteral("Skip undefined dates"), this);
    named(skipUndefined, IDC_SKIP_UNDEFINED);
    modeBox->addWidget(autoAdjust);
    modeBox->addWidget(skipUndefined);

    auto* group = new QGroupBox(QStringLiteral("MObjects"), this);
    files = new QListWidget(group);
    named(files, IDC_LIST);
    files->setViewMode(QListView::ListMode);
    files->setSelectionMode(QAbstractItemView::ExtendedSelection);
    files->setSortingEnabled(true);
    files->sortItems(Qt::AscendingOrder);
    auto* add = new QPushButton(QStringLiteral("Add..."), group);
    named(add, IDC_ADD);
    // Push buttons in a Qt dialog are auto-default, so Return would press the one that has the
    // focus. The three list buttons opt out to leave Return to OK.
    add->setAutoDefault(false);
    auto* addFolder = new QPushButton(QStringLiteral("Add &Folder Recursive..."), group);
    named(addFolder, IDC_ADD_FOLDER);
    addFolder->setAutoDefault(false);
    auto* remove = new QPushButton(QStringLiteral("Remove"), group);
    named(remove, IDC_REMOVE);
    remove->setAutoDefault(false);
    fileCount = new QLabel(QStringLiteral("Files: 0"), group);
    named(fileCount, IDC_FILE_COUNT);
    auto* fileButtons = new QHBoxLayout;
    fileButtons->addWidget(add);
    fileButtons->addWidget(addFolder);
    fileButtons->addWidget(remove);
    fileButtons->addStretch(1);
    fileButtons->addWidget(fileCount);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(files, 1);
    groupLayout->addLayout(fileButtons);

    progress = new QProgressBar(this);
    named(progress, IDC_PROGRESS);
    // A placeholder range; importFiles replaces it with the number of files.
    progress->setRange(0, 100);
    progress->setValue(0);
    progress->setTextVisible(false);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // eventFilter finds the OK button by this name, so the two must change together.
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(modeBox);
    layout->addWidget(group, 1);
    layout->addWidget(progress);
    layout->addWidget(buttons);
    resize(520, 520);

    connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(addFolder, &QPushButton::clicked, this, [this] { OnAddFolder(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnRemove(); });
    // OK runs OnOK and not accept directly, because a refused choice may have to leave the dialog
    // open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    // This signal also fires when code changes the index, which is why OnInitDialog blocks it
    // while it selects the database itself.
    connect(databases, &QComboBox::currentIndexChanged, this,
            [this](int) { OnSelChangeDatabase(); });
    // Both signals come from the user's actions only: activated from picking an entry, textEdited
    // from typing. Text or an index set by code leaves eventTyped alone, which OnSelChangeDatabase
    // depends on when it puts a typed name back.
    connect(events, &QComboBox::activated, this, [this](int) { eventTyped = false; });
    connect(events->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString&) { eventTyped = true; });
    events->lineEdit()->installEventFilter(this);
}

bool KelImportMobjDlg::eventFilter(QObject* watched, QEvent* event) {
    // Return in the box would make the entry of the typed name current, so
    // a typed name that equals an event's would file into that event.
    if (eventTyped && watched == events->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (QPushButton* ok = findChild<QPushButton*>(QStringLiteral("1"))) ok->click();
            // The key press is consumed here, so neither the combo box nor the dialog's own
            // handling of Return acts on it a second time.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

int KelImportMobjDlg::exec() {
    // A caller may run OnInitDialog itself and change the controls before exec; the flag keeps
    // those changes from being overwritten.
    if (!initialised) OnInitDialog();
    return QDialog::exec();
}

// The database is settled first, since the event list depends on it. The option defaults set at
// the end replace the mode the constructor checked.
bool KelImportMobjDlg::OnInitDialog() {
    QyTraceScope trace("KelImportMobjDlg::OnInitDialog", __FILE__, __LINE__, QyLevel::DEBUG);
    logAction("BEGIN IMPORT DIALOG");
    initialised = true;
    std::string name;
    // The name stays empty when the target's database is not open, and the search for its own
    // entry below is then skipped.
    if (const KelDatabaseInstance* database = context.openedDatabase(target.getDbid()))
        name = database->getName();
    fillDatabaseCombo(context, databases, name, false);
    // Of two databases of one name, the target's own.
    if (const int own = databases->findData(static_cast<int>(target.getDbid()));
        !name.empty() && own >= 0) {
        // The events are filled further down for whichever database ends up selected; without the
        // blocker OnSelChangeDatabase would fill them here as well.
        const QSignalBlocker quiet(databases);
        databases->setCurrentIndex(own);
    }
    // An empty name selects the first database; the events must be its own.
    KelUIdent shown = target;
    const std::uint32_t chosen =
        databases->currentIndex() >= 0 ? databases->currentData().toUInt() : std::uint32_t{0};
    // The target's event belongs to the target's database. For another database only the database
    // id is handed on, with an empty local id.
    if (chosen != target.getDbid()) shown = KelUIdent(chosen, KelLIdent());
    {
        const QSignalBlocker quiet(events);
        events->clear();
        fillEventCombo(context, this, IDC_EVENT, shown);
    }
    eventTyped = false;
    modes[IDC_CHILD_PER_YMD - IDC_NO_CHILD]->setChecked(true);
    autoAdjust->setChecked(true);
    skipUndefined->setChecked(true);
    return true;
}

// The flag is tested as well as the text: a typed "Summer" stands for a new event even while an
// existing "Summer" is the current entry. The comparison of texts also refuses an edit text that
// differs from the current entry although the flag is clear.
bool KelImportMobjDlg::isEventSelected() const {
    return !eventTyped && events->currentIndex() >= 0 &&
           events->itemText(events->currentIndex()) == events->currentText();
}

void KelImportMobjDlg::OnSelChangeDatabase() {
    const int index = databases->currentIndex();
    // No selected entry gives the id 0.
    const std::uint32_t dbid = index >= 0 ? databases->itemData(index).toUInt() : 0;
    // A name the user typed stays: it names the new event in any database.
    const QString typed = eventTyped ? events->currentText() : QString();
    const QSignalBlocker quiet(events);
    events->clear();
    fillEventCombo(context, this, IDC_EVENT,
                   dbid == target.getDbid() ? target : KelUIdent(dbid, KelLIdent()));
    if (eventTyped) {
        // The index goes first, because changing it replaces the edit text; in the other order the
        // typed name would be lost. eventTyped stays true throughout.
        events->setCurrentIndex(-1);
        events->setEditText(typed);
    }
}

// Callers run updateFileCount once after a batch of these. Paths are not compared with those
// already listed, so a path added twice gives two rows and two pictures.
void KelImportMobjDlg::addFile(const std::string& path) {
    const QString text = QString::fromUtf8(path);
    auto* item = new PathItem(kelTreeImage(kPictureImage), text);
    item->setData(Qt::UserRole, 0);
    item->setToolTip(text);
    // The list takes ownership of the item. As sorting is enabled, the item goes to its sorted
    // place and the row 0 has no effect.
    files->insertItem(0, item);
}

void KelImportMobjDlg::updateFileCount() {
    fileCount->setText(QStringLiteral("Files: ") + QString::number(files->count()));
}

void KelImportMobjDlg::OnAdd() {
    const QStringList chosen = context.dialogs().openFileNames(this, QStringLiteral("jpg"),
                                                               QString::fromUtf8(kPictureFilter));
    for (const QString& path : chosen)
        addFile(path.toStdString());
    updateFileCount();
}

// Collects the full paths of matching files through a temporary directory scan. Both output
// pointers may be null. An empty result with listed true means that nothing matched; listed false
// means that the folder could not be added, with the system's error number in listingError if
// there is one.
std::vector<std::string> KelImportMobjDlg::scanFolder(const std::string& folder, bool* listed,
                                                      int* listingError) {
    std::vector<std::string> paths;
    if (listed) *listed = true;
    if (listingError) *listingError = 0;
    NoxPhysicalDirs dirs;
    const std::string repositoryName = dirs.getRepositoryName();
    // A failure does not return early: the search then runs on what there is, and the cleanup at
    // the end still takes place. Telling the user is left to the caller.
    if (!kelGuarded([&] { dirs.addPhysicalDirectory(folder, true, false); }, kelQuietly)) {
        // Its error line is written; a folder that cannot be listed has no pictures.
        if (listed) *listed = false;
        if (listingError) *listingError = NoxPhysicalDirectory::lastListingError();
    }
    std::list<NoxXEntry*> entries;
    for (const char* pattern : {"*.jpg", "*.JPG", "*.gif", "*.GIF"})
        dirs.findEntries(entries, false, pattern, true);
    *QYIO::out() << "Read " << static_cast<long>(entries.size())
                 << " entries for filter (*.jpg | *.gif)." << endl;
    // The paths are copied into strings before dirs is cleared; the entry pointers must not be
    // used after that.
    for (const NoxXEntry* entry : entries)
        paths.push_back(entry->getFullPath());
    entries.clear();
    // The scan is only for this list: nothing of it may stay in the
    // repository, which the framework would write out at exit.
    dirs.clear();
    // The repository is looked up by the name read at the start and deleted only if it is empty
    // and the framework has no physical directories of its own, so a repository in use elsewhere
    // survives.
    NoxXEntryRepository* repository = NoxXEntryRepository::getRepository(repositoryName);
    if (repository->isEmpty() && !Nox::getPhysicalDirs())
        NoxXEntryRepository::deleteRepository(repositoryName);
    return paths;
}

void KelImportMobjDlg::OnAddFolder() {
    QyTraceScope trace("KelImportMobjDlg::OnAddFolder", __FILE__, __LINE__, QyLevel::DEBUG);
    const QString chosen =
        context.dialogs().folderName(this, QStringLiteral("Select Folder"), QString());
    // An empty name means that no folder was chosen; the count is then refreshed without change.
    if (!chosen.isEmpty()) {
        const std::string folder = NoxPath(chosen.toStdString()).toString();
        logAction("ADD FOLDER REC: " + folder);
        bool listed = true;
        int error = 0;
        for (const std::string& path : scanFolder(folder, &listed, &error))
            addFile(path);
        // The scan is complete before the loop's first pass, so listed and error are final here.
        // An error number adds its system text after a colon; 0 just ends the sentence with a full
        // stop.
        if (!listed)
            kelError("Cannot read the folder " + folder +
                         (error ? ": " + std::string(std::strerror(error)) : std::string(".")),
                     this);
    }
    updateFileCount();
}

void KelImportMobjDlg::OnRemove() {
    for (;;) {
        // The selection is fetched anew on each pass, since deleting an item takes it out of the
        // list and the selection. The loop ends when nothing is selected, at once if nothing was.
        const QList<QListWidgetItem*> selected = files->selectedItems();
        if (selected.isEmpty()) break;
        delete selected.front();
    }
    updateFileCount();
}

// What OK chose, and what the import made so far.
struct KelImportMobjDlg::Import {
    int language = 0;
    // Pictures go under child events instead of directly under the parent.
    bool grouping = false;
    // Child events are nested from year through month to day; without it there is a single level
    // of them.
    bool hierarchy = false;
    // The unit of the first level of child events; it has no effect unless grouping is set.
    KelTimeUnit startUnit = KelTimeUnit::YEAR;
    bool adjust = false;
    bool skip = false;
    std::uint32_t dbid = 0;
    std::wstring eventName;
    bool selected = false;
    // Meaningful only when selected is true, and 0 otherwise.
    std::uint32_t selectedId = 0;

    // Set as soon as the run makes an event, be it the parent or a child. Pictures alone do not
    // set it.
    bool created = false;
    KelUIdent parentId;
    // Fixed once the parent is known. Unlike created, it does not change when child events are
    // made later.
    bool parentExisted = false;
    // The child events made in this run, by rounded time and date type. All levels of a hierarchy
    // share the map, and the type keeps apart keys whose times are equal, as those of the year
    // 2021 and of January 2021 can be.
    std::map<std::pair<KelTime, KelDateType>, KelLIdent> children;
    // A skipped file is counted either here or in undated, never in both, so their sum is the
    // number skipped.
    int unreadable = 0;
    int undated = 0;
};

void KelImportMobjDlg::OnOK() {
    QyTraceScope trace("KelImportMobjDlg::OnOK", __FILE__, __LINE__, QyLevel::DEBUG);
    Import import;
    import.language = context.model().getCurrentLanguage();
    readOptions(import);
    KelDatabaseInstance* db = checkTarget(import);
    // checkTarget has told the user already, and has closed the dialog where no other choice in it
    // could help.
    if (!db) return;
    // An exception ends the import at the file where it occurs, and nothing made before it is
    // taken back. The detail may be null, hence the second text.
    const bool ran = kelGuarded([&] { importFiles(import, *db); },
                                [this](const char* detail) {
                                    kelError(detail ? std::string("The import stopped: ") + detail
                                                    : std::string("The import stopped."),
                                             this);
                                });
    if (!ran) {
        logAction("END IMPORT DIALOG - FAILED");
        // What was made stays in the database: its notifications must go out.
        accept();
        return;
    }
    logAction("END IMPORT DIALOG - OK");
    accept();
}

// Turns the radio buttons into a start unit and two flags. One child per day gives DAY with no
// hierarchy; the nested mode starts at YEAR and leaves the way down to the day to childEventOf.
void KelImportMobjDlg::readOptions(Import& import) const {
    import.grouping = !modes[0]->isChecked();
    if (modes[IDC_CHILD_PER_MONTH - IDC_NO_CHILD]->isChecked()) {
        import.startUnit = KelTimeUnit::MONTH;
    } else if (modes[IDC_CHILD_PER_DAY - IDC_NO_CHILD]->isChecked()) {
        import.startUnit = KelTimeUnit::DAY;
    } else if (modes[IDC_CHILD_PER_YMD - IDC_NO_CHILD]->isChecked()) {
        import.startUnit = KelTimeUnit::YEAR;
        import.hierarchy = true;
    } else if (import.grouping) {
        // The disabled mode of one child per file has no unit of its own.
        import.grouping = false;
    }
    import.adjust = autoAdjust->isChecked();
    import.skip = skipUndefined->isChecked();
}

// Fills in the target part of the record and returns the database, or null after an error message.
// Without a usable database the dialog is rejected; a missing name or an event that is not found
// leaves it open for another try.
KelDatabaseInstance* KelImportMobjDlg::checkTarget(Import& import) {
    if (databases->currentIndex() < 0) {
        kelError("No selected database.", this);
        logAction("END IMPORT DIALOG - FAILED");
        reject();
        return nullptr;
    }
    import.dbid = databases->currentData().toUInt();
    KelDatabaseInstance* found = context.openedDatabase(import.dbid);
    // An unloaded database is emptied: what it got now would go at its reload.
    if (!found || found->isUnloaded()) {
        kelError("Selected database does not exist.", this);
        logAction("END IMPORT DIALOG - FAILED");
        reject();
        return nullptr;
    }
    KelDatabaseInstance& db = *found;

    import.eventName = events->currentText().toStdWString();
    if (import.eventName.empty()) {
        kelError(
            "You must select an event (or give new event a name) which will contain the "
            "imported pictures.",
            this);
        return nullptr;
    }
    import.selected = isEventSelected();
    import.selectedId = import.selected ? events->currentData().toUInt() : 0;
    // The list shows the events as they were when it was filled. The id is checked against the
    // database now, before importFiles fetches the event by it.
    if (import.selected && db.getEvents().count(import.selectedId) == 0) {
        kelError("The selected event is not an event of the database " + db.getName() + ".", this);
        return nullptr;
    }
    return &db;
}

// Settles the parent event first, as every picture or child event is placed under it, then imports
// the files. Adjusting, sorting and the report follow once for the whole run; an exception on the
// way skips them.
void KelImportMobjDlg::importFiles(Import& import, KelDatabaseInstance& db) {
    KelEvent* parent = nullptr;
    if (!import.selected) {
        KelEvent fresh;
        // The name and the identity are handled on the event fetched back by its new id, not on
        // the local one.
        const std::uint32_t id = db.addEvent(fresh);
        parent = &db.getEvent(id);
        parent->setName(import.language, import.eventName);
        import.created = true;
        post(context, KelNotification::CREATE, parent->getOid(), KelUIdent(), true);
    } else {
        parent = &db.getEvent(import.selectedId);
    }
    import.parentId = parent->getOid();
    import.parentExisted = !import.created;

    const int count = files->count();
    progress->setRange(0, count);
    int counter = 0;
    std::optional<KelBusyCursor> busy(std::in_place);
    // One pass more than there are files lets the bar reach its end: with 3 files it shows 0, 1, 2
    // and 3, and the last pass breaks before touching a row. With no files the first pass breaks,
    // though a newly named event has been made by then.
    for (int row = 0;; ++row) {
        progress->setValue(counter++);
        if (row >= count) break;
        importFile(import, db, files->item(row)->text().toStdString());
    }
    // The busy cursor ends before the message below can appear. If a file throws, the optional's
    // destructor ends it instead.
    busy.reset();

    // Child events had their spans widened picture by picture; the parent is switched to automatic
    // size once, after the last picture.
    if (import.adjust) {
        parent->setAutoSize(true, false);
        post(context, KelNotification::AUTOSIZE, import.parentId, KelUIdent(), true);
    }
    // One sort for each child event of this run, posted after the pictures that went into it.
    for (const auto& [key, lid] : import.children)
        post(context, KelNotification::SORT, KelUIdent(import.dbid, lid), KelUIdent(), true);
    if (import.unreadable + import.undated > 0)
        kelMessage(skippedText(count, import.unreadable, import.undated), this);
    // This one names the database itself as the changed object, and goes out only if the run made
    // an event.
    if (import.created)
        post(context, KelNotification::STATE_CHANGED,
             KelUIdent(import.dbid, KelLIdent(import.dbid, KelObjectKind::DB)), KelUIdent(), true);
}

void KelImportMobjDlg::importFile(Import& import, KelDatabaseInstance& db,
                                  const std::string& path) {
    const KelTime t = captureTime(KelExifReader(path));
    // A text that is no date (cameras write blanks for an unknown one)
    // leaves the date as undefined as a missing text.
    if (import.skip && !t.isDefined()) {
        // Access is tested only now, to tell a file that cannot be read from one that merely lacks
        // a date. With skip off, this point is not reached and the picture is made with an
        // undefined date.
        ++(readable(path) ? import.undated : import.unreadable);
        return;
    }

    // The picture starts with the number 0. Its real number is known only once add returns it, so
    // setOid must come before the first notification that names the picture.
    auto* picture = new MObject(0, import.dbid, path);
    // The name is the last part of the path: /photos/may/a.jpg becomes a.jpg.
    picture->setName(import.language,
                     QString::fromStdString(NoxPath(path).getLastComponent()).toStdWString());
    picture->setWhen(EventTime(t));
    const std::uint32_t pictureNumber = db.getMObjects().add(picture);
    const KelUIdent pictureId(import.dbid, KelLIdent(pictureNumber, KelObjectKind::PICTURE));
    picture->setOid(pictureId);
    post(context, KelNotification::CREATE, pictureId, KelUIdent(), true);

    if (!import.grouping) {
        post(context, KelNotification::ADD, pictureId, import.parentId, import.parentExisted);
        return;
    }
    // The event is one that this run made, so the last argument is false, as parentExisted is for
    // a new parent.
    post(context, KelNotification::ADD, pictureId, childEventOf(import, db, t), false);
}

// Finds or makes the child event for a time and returns the innermost one. In a hierarchy, a
// picture of 3 May 2021 makes a year, a month and a day event, each under the one before; one of
// 20 May 2021 then finds the year and the month and makes only its day. Without a hierarchy the
// loop runs once, with the start unit.
KelUIdent KelImportMobjDlg::childEventOf(Import& import, KelDatabaseInstance& db,
                                         const KelTime& t) {
    KelTimeUnit unit = import.startUnit;
    KelUIdent current = import.parentId;
    KelUIdent child;
    do {
        // Only the copy is rounded for the key; the exact time is still needed for the name and
        // the span.
        KelTime keyTime = t;
        keyTime.round(unit, true, true);
        const auto key = std::make_pair(keyTime, keyTime.getDateType());
        const auto found = import.children.find(key);
        KelEvent* childEvent = nullptr;
        if (found == import.children.end()) {
            childEvent = newChildEvent(import, db, t, unit, current);
            import.children.emplace(key, childEvent->getOid().getLid());
        } else {
            childEvent = &db.getEvent(found->second.getId());
        }
        // This runs at each level of the walk, for found and new events alike, so year, month and
        // day events all come to cover the picture's time.
        if (import.adjust) {
            EventTime span = childEvent->getWhen();
            span.merge(EventTime(t), KelTimeUnit::SECOND);
            childEvent->setWhen(span);
        }
        // NONE ends the loop after the day, and after the only level when there is no hierarchy.
        if (import.hierarchy && unit == KelTimeUnit::YEAR)
            unit = KelTimeUnit::MONTH;
        else if (import.hierarchy && unit == KelTimeUnit::MONTH)
            unit = KelTimeUnit::DAY;
        else
            unit = KelTimeUnit::NONE;
        child = childEvent->getOid();
        // The next level is made under this event.
        current = child;
    } while (import.hierarchy && unit != KelTimeUnit::NONE);
    return child;
}

// Makes one child event below under, which is the parent event or, deeper in a hierarchy, the
// year's or month's child event. The caller must enter the result in children, or the next picture
// of the same period would get another event.
KelEvent* KelImportMobjDlg::newChildEvent(Import& import, KelDatabaseInstance& db, const KelTime& t,
                                          KelTimeUnit unit, const KelUIdent& under) {
    KelEvent fresh;
    const std::uint32_t id = db.addEvent(fresh);
    KelEvent* childEvent = &db.getEvent(id);
    // Names at all levels start with the parent's name, not with that of the enclosing child
    // event. A day adds day and month before the year, a month adds the month, and a year the year
    // alone.
    std::wstring name = import.eventName + L" - ";
    if (t.isDefined()) {
        if (unit == KelTimeUnit::DAY)
            name += t.format("DD SM ");
        else if (unit == KelTimeUnit::MONTH)
            name += t.format("SM ");
        name += t.format("ADYYYY");
    } else {
        // Reached only when undefined dates are not skipped.
        name += L"undefined date";
    }
    childEvent->setName(import.language, name);
    import.created = true;
    const KelUIdent childId = childEvent->getOid();
    post(context, KelNotification::CREATE, childId, under, import.parentExisted);
    post(context, KelNotification::REMOVE, childId, under, import.parentExisted);
    post(context, KelNotification::ADD, childId, under, import.parentExisted);
    return childEvent;
}
