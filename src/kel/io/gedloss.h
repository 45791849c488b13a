// What a GEDCOM file leaves out of the database it is written from. The
// export tells it each thing it writes as it writes it; whatever of the
// database it was not told of, the file does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

class KelDatabaseInstance;
class KelObject;

class KelGedcomLoss {
public:
    // Told by the export. person: the one whose record holds the event.
    void wroteEvent(const KelObject* person, const KelObject* event, bool birthOrDeath);
    // A link between persons written as a couple or a child's family.
    void wroteRelation(std::uint32_t relid);
    // A location named in a written place.
    void wroteLocation(const KelObject* location);

    // Once the export has run: what of the database the file does not hold.
    void survey(const KelDatabaseInstance& database);
    bool empty() const;
    // The question before the file takes the place of path: what it leaves
    // out, by kind with counts and first examples; the log lists the items.
    // True when nothing is left out or the user agrees.
    bool accept(const KelDatabaseInstance& database, const std::string& path);
    // The user did not agree.
    bool declined() const { return refused; }

    // What the import of file could not keep, as its report told it (empty:
    // it kept all). Writing a GEDCOM over that file, while it is still the
    // file that was read, asks first. Kept by file, not by database: any
    // database written there loses it, however the one read was moved.
    static void imported(const std::string& file, const std::string& told);
    // The items of the report of what the file at path holds beyond the
    // database read from it, and whether it has changed since; empty when
    // the import kept all or no file is there.
    static std::string heldOnlyBy(const std::string& path, bool* changed = nullptr);
    // A GEDCOM has replaced the file at path.
    static void replaced(const std::string& path);

    enum Kind {
        kEvents,      // other than the births, deaths and titles of persons
        kLinks,       // between persons, other than couples and parents
        kWorks,       //
        kPictures,    //
        kLocations,   // named by no written place
        kShapes,      // positions and shapes of locations
        kDatings,     // a person's own time, which no birth or death holds
        kProperties,  //
        kCalendars,   // dates converted to the Gregorian calendar
        kKinds
    };
    std::size_t count(Kind kind) const { return items[kind].total; }

private:
    // Ids of one kind of object; dense ids in a bit vector.
    class Marks {
    public:
        void mark(std::uint32_t id);
        bool has(std::uint32_t id) const;

    private:
        std::vector<bool> dense;
        std::unordered_set<std::uint32_t> sparse;
    };
    struct Items {
        std::map<std::string, std::size_t> counts;  // by sort, for kinds that have sorts
        std::vector<std::string> examples;          // the first kLogged
        std::size_t total = 0;
    };
    void add(Kind kind, const std::string& sort, std::string example);
    void propertiesOf(const KelObject* object, const std::string& owner,
                      std::initializer_list<const char*> written);
    void calendarsOf(const KelObject* object, const std::string& owner);
    // Whether the births and deaths written for the person give its dating.
    bool datingHeld(const KelDatabaseInstance& db, const KelObject* person) const;

    Marks events, relations, locations, born;
    // What the export wrote of other kinds than events of the event store.
    std::unordered_set<const KelObject*> others;
    std::vector<const KelObject*> writtenEvents;
    Items items[kKinds];
    bool refused = false;
};
