// NoxXEntryRepository: the entries of the directories that share one path
// map, in a fixed table, with the texts they refer to by number; saved to
// "<name>.txt" and "<name>.data" so a directory set can be restored unscanned.
#pragma once

#include "noxcore/framework/xentry.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class NoxPhysicalDirectory;
class NoxPhysicalDirs;

class NoxXEntryRepository {
public:
    static constexpr std::uint32_t TABLE_SIZE = 200000;
    static constexpr std::size_t RECORD_SIZE = 32;

    ~NoxXEntryRepository();
    NoxXEntryRepository(const NoxXEntryRepository&) = delete;
    NoxXEntryRepository& operator=(const NoxXEntryRepository&) = delete;

    // The registry by name; a repository is created empty on first use.
    static NoxXEntryRepository* getRepository(const std::string& name);
    // Saves every repository except "0", in name order.
    static void saveAll();
    static void deleteAll();
    static void deleteRepository(const std::string& name);
    // False for a name the text file cannot hold (a line end, or ">").
    static bool isStorableText(const std::string& text);
    // Counts the deletions of repositories: entries taken before a deletion
    // went with their table.
    static std::uint64_t getGeneration();

    const std::string& getName() const { return m_name; }
    // A new entry of the directory, or null when the table is full or the
    // name cannot be stored.
    NoxXEntry* add(const std::string& name, const NoxPhysicalDirectory* dir);
    void remove(NoxXEntry* entry);
    // "<null>" for a number without text.
    std::string getText(std::uint32_t number) const;
    std::uint32_t getTextId(const std::string& text);
    bool isEmpty() const;
    // Frees every slot and forgets texts and flags, as a new repository.
    void clear();
    // The record of a slot (free or not); null at or above the table size.
    NoxXEntry* getEntry(std::uint32_t index);
    std::uint32_t getEndIndex() const;
    std::uint32_t getFirstFree() const;
    std::size_t getTextCount() const;
    std::map<std::uint32_t, bool> getDirectoryFlags() const;
    std::uint32_t getSlot(const NoxXEntry* entry) const;

    // Writes "<name>.txt" and "<name>.data" in the current folder; false,
    // with an error line, when they could not be written whole.
    bool save();
    // Reads them back over what the repository holds.
    void load();
    // The two files' content from streams (data may be null: no records).
    void read(std::istream& text, std::istream* data);
    void write(std::ostream& text, std::ostream& data) const;

    void restore(NoxPhysicalDirs* set);
    void attachEntries(std::uint32_t dirNumber, NoxPhysicalDirectory* dir);

    // For the physical directory's scan, which holds the framework lock.
    std::uint32_t textIdLocked(const std::string& text);
    const std::string* textLocked(std::uint32_t number) const;
    NoxXEntry* addLocked(const std::string& name, const NoxPhysicalDirectory* dir);
    void removeLocked(NoxXEntry* entry);

private:
    explicit NoxXEntryRepository(std::string name);
    void advanceFirstFree();

    std::string m_name;
    std::uint32_t m_firstFree = 0;
    std::uint32_t m_endIndex = 0;
    std::unique_ptr<NoxXEntry[]> m_table;
    std::vector<std::string> m_texts;  // number n at n - 1
    std::unordered_map<std::string, std::uint32_t> m_numbers;
    std::map<std::uint32_t, bool> m_dirFlags;
    // The last directory registered, so a scan does not look its text up per file.
    const NoxPhysicalDirectory* m_lastDir = nullptr;
    std::string m_lastDirName;
    std::uint32_t m_lastDirId = 0;
    bool m_lastDirRecursive = false;
};
