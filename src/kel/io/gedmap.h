// The mapping between GEDCOM records and model objects: the handler that
// fills a database from the reader's callbacks, and the export that walks a
// database's persons into the GEDCOM writer.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kel/io/gedread.h"
#include "kel/io/gedreport.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/kident.h"
#include "kel/model/progresslistener.h"
#include "qycore/qyregion.h"

class EventTime;
class KelDatabaseInstance;
class KelGedcomLoss;
class KelObject;
class KelTime;

// What an ADOP record said of one child in one family.
struct KelGedcomAdoption {
    int side = 0;  // 1 husband, 2 wife, 3 both; 0 none
    KelGedcomFields record;
};

// Objects by record identifier. Identifiers of the usual form "@I<n>@"
// (n without leading zero) index a vector while their numbers stay dense;
// every other one, and a number far past the others, is hashed. The object
// stored last under an identifier is the one found.
class KelGedcomXrefIndex {
public:
    // object: not null.
    void set(std::string_view xref, KelObject* object);
    // Null for an identifier never set.
    KelObject* find(std::string_view xref) const;
    // Asks the memory for the slot of xref. Changes nothing.
    void prefetch(std::string_view xref) const;

private:
    // The number of an identifier of the usual form.
    static bool numberOf(std::string_view xref, std::size_t& number);

    QyLargeVector<KelObject*> dense;
    std::size_t denseCount = 0;
    std::unordered_map<std::string, KelObject*> others;
};

// A standard allocator whose blocks of 64 KB or more are mapped each by
// itself: what the import keeps while it reads goes back to the system when
// it is freed, before the model takes its largest share at the end.
void* kelGedcomMapBlock(std::size_t bytes);
void kelGedcomUnmapBlock(void* block, std::size_t bytes) noexcept;
template <class T>
class KelGedcomMappedAllocator {
public:
    using value_type = T;
    static constexpr std::size_t kMapped = std::size_t{1} << 16;

    KelGedcomMappedAllocator() noexcept = default;
    template <class U>
    KelGedcomMappedAllocator(const KelGedcomMappedAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        // The bytes of a count this large would wrap around.
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        if (n * sizeof(T) < kMapped) return std::allocator<T>().allocate(n);
        return static_cast<T*>(kelGedcomMapBlock(n * sizeof(T)));
    }
    void deallocate(T* block, std::size_t n) noexcept {
        if (n * sizeof(T) < kMapped)
            std::allocator<T>().deallocate(block, n);
        else
            kelGedcomUnmapBlock(block, n * sizeof(T));
    }
    template <class U>
    bool operator==(const KelGedcomMappedAllocator<U>&) const noexcept {
        return true;
    }
};
template <class T>
using KelGedcomMappedVector = std::vector<T, KelGedcomMappedAllocator<T>>;

// The names of the persons read so far, one set of texts per distinct name
// and language: a file names thousands of persons alike, and persons of one
// name share their texts until one of them changes.
class KelGedcomNameCache {
public:
    // The names holding text alone in the language.
    const KelMLString& get(int language, std::wstring_view text);

private:
    // The slot keeps where the characters of its text lie, so that a look-up
    // reads them alone and not the shared texts they hang from.
    struct Slot {
        std::size_t hash = 0;
        const wchar_t* chars = nullptr;  // null: a free slot
        std::uint32_t length = 0;
        int language = 0;
        KelMLString names;
    };
    void grow();

    std::vector<Slot> slots;
    std::size_t used = 0;
};

// A number for each record identifier, the same for the same text: one of
// the usual form "@<letter><n>@" (A to Z, n below 2^27 without leading
// zero) is its letter and number, any other is numbered as it is first met.
class KelGedcomXrefCodes {
public:
    KelGedcomXrefCodes() = default;
    // names points into others: a copy would point into the original.
    KelGedcomXrefCodes(const KelGedcomXrefCodes&) = delete;
    KelGedcomXrefCodes& operator=(const KelGedcomXrefCodes&) = delete;
    KelGedcomXrefCodes(KelGedcomXrefCodes&&) = default;
    KelGedcomXrefCodes& operator=(KelGedcomXrefCodes&&) = default;
    // Throws std::length_error past 2^27 identifiers of other forms.
    std::uint32_t code(const std::string& xref);
    // False for an identifier of another form not numbered yet.
    bool find(const std::string& xref, std::uint32_t& code) const;
    // The identifier of a code given out.
    std::string xref(std::uint32_t code) const;
    // A family and a person as one key, ordered by the family first.
    static std::uint64_t link(std::uint32_t family, std::uint32_t person) {
        return std::uint64_t{family} << 32 | person;
    }

private:
    static bool usual(const std::string& xref, std::uint32_t& code);

    std::unordered_map<std::string, std::uint32_t> others;
    std::vector<const std::string*> names;  // of others, by code
};

class KelGedcomIndividualMapper : public KelGedcomIndividualHandler {
public:
    KelGedcomIndividualMapper(KelDatabaseInstance* database, bool keepSurnameSlashes,
                              KelGedcomReport* report = nullptr, KelGedcomNotes* notes = nullptr);

    void event(const std::string& tag, const KelGedcomFields& fields) override;
    void fields(const KelGedcomFields& fields) override;
    void property(const std::string& name, const std::wstring& value) override;

    // xref: the person's record, named in what the import tells.
    void setPerson(KelObject* value, const std::string& xref = {});

private:
    // The location of a PLAC value: one location per part, each contained
    // in the location of the part after it.
    KelObject* placeLocation(const std::wstring& place);

    KelDatabaseInstance* database;
    KelGedcomReport* report;  // not owned; may be null
    KelGedcomNotes* notes;    // not owned; may be null
    KelObject* person = nullptr;
    std::string xref;
    // The person's named properties (UTF-8), set with its fields.
    std::vector<std::pair<std::string, std::string>> held;
    // Location by its container (0 for none) and the text of its part, so
    // that "Paris, Texas" and "Paris, France" stay two places.
    std::map<std::pair<std::uint32_t, std::wstring>, std::uint32_t> places;
    // The nearest location of a whole PLAC text met before.
    std::map<std::wstring, std::uint32_t> wholePlaces;
    KelMLString birthLabel;
    KelMLString deathLabel;
    KelGedcomNameCache names;
    std::wstring scratch;  // a name without its slashes
    bool keepSurnameSlashes;
};

class KelGedcomMapper : public KelGedcomHandler {
public:
    // path: the file, named in what the import tells at its end.
    KelGedcomMapper(KelDatabaseInstance* database, bool keepSurnameSlashes,
                    const std::string& path = {});

    void begin() override;
    void end() override;
    void submitter(const std::string& identifier, const KelGedcomFields& fields) override;
    KelGedcomIndividualHandler* newIndividual(const std::string& identifier) override;
    void header(const KelGedcomFields& fields) override;
    void familyEvent(const std::string& husband, const std::string& wife, const std::string& tag,
                     const KelGedcomFields& fields) override;
    void child(const std::string& family, const std::string& husband, const std::string& wife,
               const std::string& child, const KelGedcomFields& fields) override;
    void adoption(const std::string& individual, const std::string& family,
                  const std::string& adopter, const KelGedcomFields& fields) override;
    void pedigree(const std::string& individual, const std::string& family,
                  const std::string& pedigree) override;
    void childOf(const std::string& individual, const std::string& family) override;
    // The opener may end the reading from its listener.
    bool isCancelled() override {
        kelReadProgress();
        return false;
    }
    void familyPersons(const std::vector<std::string_view>& xrefs) override;
    void familyEnd(const std::string& family, const std::string& husband, const std::string& wife,
                   std::size_t children, std::size_t events,
                   const KelGedcomFields& fields) override;
    void noteRecord(const std::string& identifier, const std::wstring& text, bool pointer) override;
    void skipped(std::size_t line, int level, std::string_view tag, std::string_view value,
                 std::string_view record) override;
    void endedEarly(const std::string& lastRecord) override;
    void invalidText(std::size_t count, const std::vector<std::size_t>& lines, bool more) override;
    void charsetNotKnown(const std::string& declared, const std::string& readAs) override;
    void undefinedBytes(const KelUndefinedBytes& bytes) override;

private:
    // A family line whose persons were not all read yet: FAM records may
    // come before the INDI records they name.
    struct Pending {
        bool isChild;
        std::string family, husband, wife, child;  // child: the tag of an event
        KelGedcomFields fields;
    };

    // Null for an empty or unknown identifier.
    KelObject* findPerson(const std::string& xref) const;
    // Names the place of a marriage or an engagement that the model cannot keep.
    void tellFamilyPlace(const std::string& family, const std::string& tag,
                         const std::wstring& place);
    void applyFamilyEvent(const std::string& husband, const std::string& wife,
                          const std::string& tag, const KelGedcomFields& fields);
    void applyFamilyEvent(KelObject* husband, KelObject* wife, const std::string& tag,
                          const KelGedcomFields& fields);
    void applyChild(const std::string& family, const std::string& husband, const std::string& wife,
                    const std::string& child);
    void applyChild(const std::string& family, KelObject* husband, KelObject* wife,
                    const std::string& child, KelObject* childPerson);
    // The children that only their own FAMC links to a family.
    void linkOwnChildren();

    KelDatabaseInstance* database;
    std::string path;
    // Before the individual mapper, which points to them.
    KelGedcomReport report;
    KelGedcomNotes notes;
    std::size_t individualCount = 0, familyCount = 0;
    bool early = false;
    std::string lastRecord;
    KelGedcomIndividualMapper individualMapper;
    // Looked up for every family line, to the person itself (the import
    // deletes no person).
    KelGedcomXrefIndex individuals;
    std::map<std::string, std::map<std::string, KelGedcomAdoption>> adoptions;
    // The PEDI word of a child's FAMC link: child -> family -> word.
    std::map<std::string, std::map<std::string, std::string>> pedigrees;
    // A bit per hash of the codes of the children in either, a sixteenth
    // of them set at most: most children are in neither, and one read of
    // the bits tells it without walking the trees.
    void markTied(const std::string& child);
    bool mayBeTied(const std::string& child);
    std::vector<std::uint64_t> tiedBits;
    std::vector<std::uint32_t> tiedCodes;
    int tiedShift = 64;
    std::vector<Pending> pending;
    std::vector<KelObject*> prepared;  // persons of familyPersons
    // Families with events whose husband or wife was not read yet:
    // uncoupled when the file names no such person.
    std::vector<std::array<std::string, 3>> unresolved;
    // The places of the current family's marriages and engagements: tag, place.
    std::vector<std::pair<std::string, std::wstring>> familyPlaces;
    // Those of families whose husband or wife was not read yet: told when
    // the file holds both.
    struct CouplePlace {
        std::string family, husband, wife, tag;
        std::wstring place;
    };
    std::vector<CouplePlace> waitingPlaces;
    // Families with children whose husband and wife were not read yet:
    // family, husband, wife, number of children.
    struct Parents {
        std::string family, husband, wife;
        std::size_t children;
    };
    std::vector<Parents> unknownParents;
    // The SUBM record that the header points to, whether it was read, and
    // the name of the first other one.
    std::string headerSubmitter;
    bool authorFound = false;
    std::optional<std::string> otherSubmitter;
    // The children's own FAMC links and the CHIL lines read, as family and
    // child (KelGedcomXrefCodes::link), in the order of the file; the ones
    // that no CHIL line names are found at the end. Integers rather than
    // strings: a file has a link per child.
    KelGedcomXrefCodes codes;
    KelGedcomMappedVector<std::uint64_t> childLinks;
    KelGedcomMappedVector<std::uint64_t> childLines;
    // The husband and wife of each FAM record, in the order of the file.
    struct Spouses {
        std::uint32_t family, husband, wife;
    };
    KelGedcomMappedVector<Spouses> spouses;
    // Families of one spouse without CHIL lines or events.
    std::vector<std::string> loneSpouses;
};

// The time of the DATE fields of a record (codes 5 to 9). False when a DATE
// was there whose text gave no time, or gave only its first date (then
// when holds that one): a calendar the system does not have, a text that
// does not read, half a range.
bool gedcomTime(const KelGedcomFields& record, EventTime& when);
// The object's time from the DATE fields of a record; false as gedcomTime
// is. The object keeps its time when the record gives none.
bool setTimeFromGedcom(KelObject* object, const KelGedcomFields& record);

// A LINK from parent to child whose relation is of "genealogy" with the
// sub-class, timed by the record.
void linkParentChild(KelDatabaseInstance* database, KelObject* parent, KelObject* child,
                     const std::string& subClass, const KelGedcomFields& record);

// The GEDCOM date and time texts of one time, and of an object's time.
void gedcomDateText(const KelTime& time, std::wstring& date, std::wstring& timeText,
                    bool qualifier = true);
void gedcomObjectDate(const KelObject* object, std::wstring& date, std::wstring& time);
// The names of the event's location and of the locations that contain it,
// from the nearest to the widest, without blanks around them, joined by ", ".
void gedcomPlaceText(KelDatabaseInstance* database, const KelObject* object, std::wstring& place);

// Reads a GEDCOM file into the database (which the caller has emptied).
// False when the file could not be read; the caller then empties the
// database again.
bool importGedcom(KelDatabaseInstance& database, const std::string& path,
                  bool keepSurnameSlashes = true);
// Writes the database as a GEDCOM 5.5 file at path, whole or not at all.
// False, after a message through the messenger, when the file could not be
// written; the database is not changed in either case. With loss, the file
// is put in place only once loss accepts what it leaves out (false too,
// without a message, when it does not).
bool exportGedcom(KelDatabaseInstance& database, const std::string& path,
                  KelGedcomLoss* loss = nullptr);
