/*
 * Works out what a GEDCOM file leaves out of a database and asks the user before such a file is
 * written. The wrote... methods mark what goes into the file; survey then walks the database and
 * sorts whatever carries no mark into kinds with totals, sorts and examples, and accept turns
 * these into a question and log lines. So the marks must be complete before accept runs. Apart
 * from this, a list shared by the whole process and guarded by a mutex keeps what imports could
 * not take in, so that accept can also warn when such a file is about to be replaced.
 */
#include "kel/io/gedloss.h"

#include <algorithm>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>

#include "kel/io/gedcommon.h"
#include "kel/io/gedreport.h"
#include "kel/model/dbinst.h"
#include "kel/model/kind.h"
#include "kel/time/kcal.h"
#include "kel/time/kgcal.h"
#include "qycore/messenger.h"
#include "qycore/qydate.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

namespace {

// Ids below this take a bit each; a database of far larger ids is rare.
constexpr std::uint32_t kDenseIds = 1u << 24;

// An object without a name in the GEDCOM language is shown by its id, such as #12, so that no line
// of the question or the log names nothing.
std::string nameOf(const KelObject* object) {
    std::string name = QyXml::wideToUtf8(object->getName(kelgedcom::language()));
    // Appended, not added to a literal: GCC 12 warns falsely (-Wrestrict)
    // on a literal added to a temporary string.
    if (name.empty()) name.assign(1, '#').append(std::to_string(object->getOid().getId()));
    return KelGedcomReport::quoted(name);
}

// A missing property and one with empty text look the same to the callers. The static string gives
// the returned reference something that outlives the call.
const std::string& textOf(const KelObject* object, const std::string& property) {
    static const std::string none;
    const KelPropertyMap& map = object->getProperties().getMap();
    auto it = map.find(property);
    return it == map.end() ? none : it->second.getConstValue().getText();
}

// "war/battle": the class and sub-class of an event or a link.
std::string sortOf(const KelObject* object) {
    const std::string& cls = textOf(object, "class");
    const std::string& sub = textOf(object, "sub-class");
    if (cls.empty() && sub.empty()) return "of no class";
    if (sub.empty()) return cls;
    // A sub-class without a class still shows, as in "?/battle".
    return (cls.empty() ? std::string("?") : cls) + "/" + sub;
}

// A calendar whose dates the file writes without an escape: they go out
// in the Gregorian calendar.
bool convertedCalendar(const AbstractKelCalendar* calendar) {
    // Without a calendar, or with the Gregorian one itself, nothing is converted. survey's callers
    // rely on the null case: calendarsOf uses the calendar's name once this has returned true.
    if (!calendar || calendar == KelGregorianCalendar::getInstance()) return false;
    const std::string key = calendar->getKey();
    return key != "julian" && key != "french" && !calendar->isGregorian();
}

// "Anne" and "Bob": the persons of a link, found through the reverse list
// of its target.
std::string linkName(const KelDatabaseInstance& db, std::uint32_t relid,
                     const KelObject* relation) {
    // The relation stores its target but not the person it starts from. That person is the entry
    // in the target's reverse list that carries the same relid and is of kind PERSON.
    const KelReference& link = relation->getLink();
    std::string from;
    if (const KelReferenceList* backs =
            db.getReverseReferenceTable().findList(KelLIdent(link.getId(), link.objectKind(true))))
        for (const KelReference& back : *backs)
            if (back.getRelId() == relid && back.getKind() == KelReference::PERSON) {
                const KelObjectClass& persons = db.getObjectClass(KelClassId::PERSON);
                if (const KelObject* source =
                        persons.find(KelLIdent(back.getId(), KelObjectKind::PERSON)))
                    from = nameOf(source);
                // One entry matches the relid, so the search ends here even when the person was
                // not found; the text then begins with "?".
                break;
            }
    return (from.empty() ? std::string("?") : from) + " and " + nameOf(relation);
}

// "2 war/battle, 1 politics": the ten most frequent sorts, and how many
// sorts more there are, so that a database of many sorts is still asked
// in a few lines.
std::string sortsOf(const std::map<std::string, std::size_t>& counts) {
    constexpr std::size_t kNamed = 10;
    // This return also guarantees the partial sort below more than kNamed elements to work on.
    if (counts.size() <= kNamed) return KelGedcomReport::byCount(counts);
    std::vector<std::pair<std::size_t, std::string>> sorted;
    for (const auto& [sort, n] : counts)
        sorted.emplace_back(n, sort);
    // Equal counts are ordered by name, so the same database gives the same ten sorts each time.
    std::partial_sort(sorted.begin(), sorted.begin() + kNamed, sorted.end(),
                      [](const auto& a, const auto& b) {
                          return a.first != b.first ? a.first > b.first : a.second < b.second;
                      });
    // byCount takes a map, so the chosen ten go back into one. With 12 sorts, ten are named and
    // the text ends in "and 2 sorts more".
    std::map<std::string, std::size_t> named;
    for (std::size_t i = 0; i < kNamed; ++i)
        named.emplace(sorted[i].second, sorted[i].first);
    std::string text = KelGedcomReport::byCount(named);
    text.append(" and ").append(std::to_string(counts.size() - kNamed)).append(" sorts more");
    return text;
}

// The question uses one or many, depending on the total, and puts sorts and examples after the
// colon; each log line uses each.
struct KindText {
    const char *one, *many, *each;
};
// accept reads items and kTexts with the same index, so the entries must stand in the order of the
// Kind values.
constexpr KindText kTexts[KelGedcomLoss::kKinds] = {
    {"event that is no birth, death or title of a person:",
     "events that are no births, deaths or titles of persons:",
     "an event that the file has no record for"},
    {"link between persons other than a marriage, an engagement, a couple or a parent's:",
     "links between persons other than marriages, engagements, couples and parents':",
     "a link between persons that the file has no record for"},
    {"work:", "works:", "a work"},
    {"picture:", "pictures:", "a picture"},
    {"location that no written place names:", "locations that no written place names:",
     "a location that no written place names"},
    {"geographic shape or position of a location:", "geographic shapes and positions of locations:",
     "the shape or position of a location"},
    {"person's own dating, which no birth or death holds:",
     "persons' own datings, which no birth or death holds:",
     "a person's own dating, which no birth or death holds"},
    {"property:", "properties:", "a property"},
    {"date of a calendar that GEDCOM cannot name, converted to the Gregorian calendar:",
     "dates of calendars that GEDCOM cannot name, converted to the Gregorian calendar:",
     "a date converted to the Gregorian calendar"},
};

}  // namespace

void KelGedcomLoss::Marks::mark(std::uint32_t id) {
    if (id < kDenseIds) {
        // Grows at least to double, so that marking rising ids one by one does not resize each
        // time: id 100 on an empty set gives 101 entries, id 101 then gives 202.
        if (id >= dense.size()) dense.resize(std::max<std::size_t>(id + 1, 2 * dense.size()));
        dense[id] = true;
    } else {
        sparse.insert(id);
    }
}

bool KelGedcomLoss::Marks::has(std::uint32_t id) const {
    // An id beyond the grown part was never marked, which is an ordinary answer and no error.
    if (id < kDenseIds) return id < dense.size() && dense[id];
    return sparse.count(id) != 0;
}

// Events are marked by id, objects of another base kind by pointer, because their id could equal
// that of an event. The pointers are kept and followed again in survey, so the objects must live
// until then.
void KelGedcomLoss::wroteEvent(const KelObject* person, const KelObject* event, bool birthOrDeath) {
    if (event->getOid().getBaseKind() == KelObjectKind::EVENT)
        events.mark(event->getOid().getId());
    else
        others.insert(event);
    writtenEvents.push_back(event);
    // datingHeld asks for this mark first; a person without it has no written birth or death that
    // could hold a dating.
    if (birthOrDeath && person) born.mark(person->getOid().getId());
}

void KelGedcomLoss::wroteRelation(std::uint32_t relid) {
    relations.mark(relid);
}

void KelGedcomLoss::wroteLocation(const KelObject* location) {
    locations.mark(location->getOid().getId());
}

// The total counts everything, while the examples stop at kLogged; the difference is what accept
// reports as not listed. An empty sort leaves the counts alone, for kinds that are not broken
// down.
void KelGedcomLoss::add(Kind kind, const std::string& sort, std::string example) {
    Items& item = items[kind];
    if (!sort.empty()) ++item.counts[sort];
    if (item.examples.size() < KelGedcomReport::kLogged)
        item.examples.push_back(std::move(example));
    ++item.total;
}

void KelGedcomLoss::propertiesOf(const KelObject* object, const std::string& owner,
                                 std::initializer_list<const char*> written) {
    for (const auto& [name, value] : object->getProperties().getMap()) {
        // What is not persistent, is internal or has no text is no loss, and neither are the names
        // in written, which the file holds in another form.
        if (!value.isPersistent() || value.isInternal()) continue;
        if (value.getConstValue().getText().empty()) continue;
        bool kept = false;
        for (const char* w : written)
            kept = kept || name == w;
        if (kept) continue;
        // The property's name serves as the sort, so the question counts by property, while the
        // example also tells whose it was.
        add(kProperties, KelGedcomReport::quoted(name),
            KelGedcomReport::quoted(name) + " of " + owner);
    }
}

void KelGedcomLoss::calendarsOf(const KelObject* object, const std::string& owner) {
    const EventTime& when = object->getWhen();
    // A time span has at most a start and an end to look at.
    for (int i = 0; i < when.getCount() && i < 2; ++i) {
        const KelTime& t = when.at(i);
        if (t.getDateType() == KelDateType::NONE || !convertedCalendar(t.getCalendar())) continue;
        add(kCalendars, QyXml::wideToUtf8(t.getCalendar()->getName(kelgedcom::language())), owner);
        // One entry for each object, even when both its start and its end are converted.
        break;
    }
}

// The file gives a person the time that its written births and deaths
// span: an own dating outlives the file only when they begin and end it.
bool KelGedcomLoss::datingHeld(const KelDatabaseInstance& db, const KelObject* person) const {
    if (!born.has(person->getOid().getId())) return false;
    const EventTime& dating = person->getWhen();
    // Needs a dating with at least one time; survey checks the count before it calls.
    const KelTime& first = dating.at(0);
    // A dating of a single time must be matched as both start and end.
    const KelTime& last = dating.getCount() > 1 ? dating.at(1) : first;
    bool begins = false, ends = false;
    for (const KelReference& ref : db.getReferences(person->getLid())) {
        // An event of another database with the same number is not its.
        if (ref.getKind() != KelReference::EVENT || ref.getCKind() != KelReference::AGG ||
            ref.getDbName() != db.getName() || !events.has(ref.getId()))
            continue;
        // The table yields a pointer to the stored pointer, null when it has no event of that id.
        const KelEvent* const* event = db.getEvents().findValue(ref.getId());
        if (!event) continue;
        const std::string& sub = textOf(*event, "sub-class");
        if (sub != "birth" && sub != "death") continue;
        const EventTime& when = (*event)->getWhen();
        if (when.getCount() == 0) continue;
        const KelTime& start = when.at(0);
        const KelTime& end = when.getCount() > 1 ? when.at(1) : start;
        // Start and end may come from different events: for a dating from 1900 to 1950, a birth in
        // 1900 gives the start and a death in 1950 the end. With the birth alone the dating counts
        // as lost.
        begins = begins || start == first;
        ends = ends || end == last;
    }
    return begins && ends;
}

void KelGedcomLoss::survey(const KelDatabaseInstance& db) {
    // Starting from empty items lets survey run again without counting twice; the marks are left
    // as they are.
    for (Items& item : items)
        item = Items();
    const auto isOther = [this](const KelObject* o) { return others.count(o) != 0; };
    for (const auto& [id, event] : db.getEvents()) {
        if (events.has(id)) continue;
        add(kEvents, sortOf(event), nameOf(event));
    }
    // A written event is not lost itself, but its further properties and the calendar of its dates
    // may be.
    for (const KelObject* event : writtenEvents) {
        propertiesOf(event, "the event " + nameOf(event), {"class", "sub-class"});
        calendarsOf(event, "the event " + nameOf(event));
    }
    // Looks the class up without requiring it: a database that lacks one gives null, and its loop
    // is skipped.
    const auto classOf = [&db](std::int32_t id) -> const KelObjectClass* {
        auto it = db.getClasses().find(id);
        return it == db.getClasses().end() ? nullptr : &it->second;
    };
    if (const KelObjectClass* persons = classOf(KelClassId::PERSON))
        for (const auto& [id, person] : persons->getObjectMap()) {
            const std::string owner = "the person " + nameOf(person);
            propertiesOf(person, owner, {"gender", "occupation"});
            // The count comes first because datingHeld reads the first time. A dating flagged as
            // automatically sized is not reported.
            if (person->getWhen().getCount() > 0 && !person->isAutoSize() &&
                !datingHeld(db, person))
                add(kDatings, std::string(), nameOf(person));
        }
    if (const KelObjectClass* links = classOf(KelClassId::RELATION))
        for (const auto& [id, relation] : links->getObjectMap()) {
            // A relation whose target is no person is not a link between persons and is passed
            // over.
            if (relation->getLink().getKind() != KelReference::PERSON) continue;
            if (relations.has(id)) {
                propertiesOf(relation, "the link " + nameOf(relation), {"class", "sub-class"});
                calendarsOf(relation, "the link " + nameOf(relation));
                continue;
            }
            add(kLinks, sortOf(relation), linkName(db, id, relation));
        }
    if (const KelObjectClass* works = classOf(KelClassId::WORK))
        for (const auto& [id, work] : works->getObjectMap())
            if (!isOther(work)) add(kWorks, std::string(), nameOf(work));
    for (const auto& [id, picture] : db.getMObjects().getMObjects()) {
        if (isOther(picture)) continue;
        std::string name = QyXml::wideToUtf8(picture->getName(kelgedcom::language()));
        // A picture without a name is shown by its URL.
        add(kPictures, std::string(),
            KelGedcomReport::quoted(name.empty() ? picture->getUrl() : name));
    }
    for (const auto& [id, location] : db.getLocations().getLocations()) {
        bool shaped = false;
        for (const KelReference& ref : db.getReferences(location->getLid()))
            shaped = shaped || ref.getKind() == KelReference::GIS;
        // The shape is reported whether or not the location's name was written, so one location
        // can appear under both kinds.
        if (shaped) add(kShapes, std::string(), nameOf(location));
        if (!locations.has(id))
            add(kLocations, std::string(), nameOf(location));
        else
            propertiesOf(location, "the location " + nameOf(location), {});
    }
    // Shapes that no location of the database names.
    const std::size_t shapes = db.getGis().getManifolds().size();
    // Raises the total but adds no examples: with 3 shaped locations and 5 shapes the total
    // becomes 5, and accept writes "and 2 more" after the three names.
    if (shapes > items[kShapes].total) items[kShapes].total = shapes;
    // The header holds these: its submitter, date (read back as the
    // creation date) and destination.
    propertiesOf(&db, "the database",
                 {"author", "last modification date", "creation date", "dest"});
}

// Tells about the last survey, so it has a meaning only after one.
bool KelGedcomLoss::empty() const {
    for (const Items& item : items)
        if (item.total > 0) return false;
    return true;
}

namespace {

// What the imports told, by file: the file as it was read, and the items
// of its report.
struct Imported {
    std::string file;
    std::uintmax_t size = 0;
    // Together with the size, this tells whether the file was changed after the import; the
    // contents are not compared.
    std::filesystem::file_time_type time;
    dev_t device = 0;  // the file itself, wherever it has been moved
    // Zero means that the file's identity could not be read, and heldOnlyBy then goes by path
    // alone.
    ino_t inode = 0;
    std::string told;
};
// Guards the list below. The helpers here take no lock themselves, so imported, heldOnlyBy and
// replaced hold it while they use them.
std::mutex importedLock;
std::vector<Imported>& importedFiles() {
    static std::vector<Imported> files;
    return files;
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    // Equal paths match even when the file is gone. Otherwise both must exist and be one file, as
    // with a relative path or a symbolic link; an error counts as no match.
    return a == b || (std::filesystem::equivalent(a, b, ec) && !ec);
}

// Whether the file at path is still as it was when it was read.
bool unchanged(const Imported& entry, const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // A file whose size or time cannot be read counts as changed.
    if (ec || size != entry.size) return false;
    const auto time = std::filesystem::last_write_time(path, ec);
    return !ec && time == entry.time;
}

void forget(std::vector<Imported>& files, const std::string& path) {
    std::erase_if(files, [&](const Imported& entry) { return sameFile(entry.file, path); });
}

}  // namespace

void KelGedcomLoss::imported(const std::string& file, const std::string& told) {
    const std::lock_guard<std::mutex> lock(importedLock);
    auto& files = importedFiles();
    // Comes before the early returns, so that an import with nothing to report also clears what an
    // earlier one of the same file left.
    forget(files, file);
    // The items, without the report's first line, which names the file.
    const std::size_t items = told.find('\n');
    // A report of one line has no items, so there is nothing to remember.
    if (items == std::string::npos) return;
    Imported entry;
    entry.file = file;
    // Keeps the leading line break, so accept can append the items straight after its own
    // sentence.
    entry.told = told.substr(items);
    std::error_code ec;
    entry.size = std::filesystem::file_size(file, ec);
    // Without size and time no later change could be noticed, so the file is not remembered.
    if (ec) return;
    entry.time = std::filesystem::last_write_time(file, ec);
    if (ec) return;
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0) {
        entry.device = info.st_dev;
        entry.inode = info.st_ino;
    }
    files.push_back(std::move(entry));
}

// Sets changed only when an entry matches by path; on the other returns it stays as the caller set
// it, so it must start out false.
std::string KelGedcomLoss::heldOnlyBy(const std::string& path, bool* changed) {
    const std::lock_guard<std::mutex> lock(importedLock);
    // Nothing there, nothing replaced.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) || ec) return std::string();
    struct stat info {};
    const bool known = ::stat(path.c_str(), &info) == 0;
    for (const Imported& entry : importedFiles()) {
        if (sameFile(entry.file, path)) {
            // Changed by another program since, it may hold more still.
            if (changed) *changed = !unchanged(entry, path);
            return entry.told;
        }
        // The file read, moved or linked there by another program.
        if (known && entry.inode != 0 && info.st_ino == entry.inode &&
            info.st_dev == entry.device && unchanged(entry, path))
            return entry.told;
    }
    return std::string();
}

// Once the file has been overwritten, its old items are gone too; without this call the next
// export to that path would warn of them again.
void KelGedcomLoss::replaced(const std::string& path) {
    const std::lock_guard<std::mutex> lock(importedLock);
    forget(importedFiles(), path);
}

// Returns true when the file may be written, without asking when neither side loses anything.
bool KelGedcomLoss::accept(const KelDatabaseInstance& database, const std::string& path) {
    // Must come before empty(), which reads what it collects.
    survey(database);
    refused = false;
    // What the file being replaced holds that the database never had.
    bool changed = false;
    const std::string kept = heldOnlyBy(path, &changed);
    if (empty() && kept.empty()) return true;
    std::string text;
    if (!kept.empty())
        text = "The GEDCOM file " + path + " holds what the database " + database.getLabel() +
               " does not: its import could not keep all of it." +
               (changed ? " It has changed since it was read." : "") + kept;
    if (!empty())
        text += kept.empty() ? "The GEDCOM file " + path + " will not hold all of the database " +
                                   database.getLabel() + ":"
                             : std::string("\nNor will the file hold all of the database:");
    bool cut = false;
    for (int k = 0; k < kKinds; ++k) {
        const Items& item = items[k];
        if (item.total == 0) continue;
        text += "\n- " + std::to_string(item.total) + " " +
                (item.total == 1 ? kTexts[k].one : kTexts[k].many);
        if (!item.counts.empty()) text += sortsOf(item.counts) + ";";
        text += KelGedcomReport::firstOf(item.examples, item.total);
        // More than named, fewer than the ten that firstOf names.
        if (item.total <= 10 && item.examples.size() < item.total)
            text += (item.examples.empty() ? " " : " and ") +
                    std::to_string(item.total - item.examples.size()) +
                    (item.examples.empty() ? "" : " more");
        text += ".";
        for (const std::string& example : item.examples)
            *QYIO::log() << QyDateTime(false) << ": The GEDCOM file " << path << " leaves out "
                         << kTexts[k].each << ": " << example << endl;
        // Totals beyond the examples get one closing log line, and cut changes the question's
        // remark about the log to match.
        if (item.total > item.examples.size()) {
            cut = true;
            *QYIO::log() << QyDateTime(false) << ": The GEDCOM file " << path << " leaves out "
                         << (item.total - item.examples.size()) << " more of this kind, not listed"
                         << endl;
        }
    }
    if (!empty())
        text += cut ? "\nThe log lists the first " + std::to_string(KelGedcomReport::kLogged) +
                          " of each kind."
                    : "\nThe log lists each of them.";
    if (kept.empty())
        text += "\nWrite the GEDCOM file without them?";
    else
        text +=
            "\nReplace the GEDCOM file, losing what only it holds? Cancel leaves it as it is; "
            "the database can then be saved as a ZO-RAK database file (.zrk), which keeps "
            "all the database holds.";
    // refused keeps the answer after the call, and it stays false when no question was needed.
    refused = !KelMessenger::instance()->ask(text);
    return !refused;
}
