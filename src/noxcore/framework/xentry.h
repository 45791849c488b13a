// NoxXEntry: one file of a scanned directory, a fixed record in the table of
// its entry repository; its texts live in the repository by number.
#pragma once

#include "noxcore/filetime.h"
#include "noxcore/noxpath.h"

#include <cstdint>
#include <iosfwd>
#include <list>
#include <string>

struct stat;
class NoxPhysicalDirectory;
class NoxXEntryRepository;

class NoxXEntry {
public:
    static constexpr std::int32_t STATUS_NORMAL = 0;
    static constexpr std::int32_t STATUS_LOCKED = 1;
    static constexpr std::int32_t STATUS_IO_ERROR = 2;

    NoxXEntry() = default;
    // Registers the name (and the directory's name) as texts of the repository.
    NoxXEntry(const std::string& name, const NoxPhysicalDirectory* dir, NoxXEntryRepository* repo);

    std::string getName() const;
    std::string getFullPath() const;
    std::string getExtension() const;
    std::string getBaseName() const;
    NoxPath getDirPath() const;
    std::uint32_t getSize() const { return m_size; }
    NoxFileTime getMTime() const { return NoxFileTime(m_mtime); }
    std::int32_t getStatus() const { return m_status; }
    std::string getStatusText() const;
    std::string getType() const;
    void getTypes(std::list<std::string>& types) const;

    std::string getAttribute(const std::string& name) const;
    std::string getAttribute(int id) const;
    static int getAttributeId(const std::string& name);
    static std::string getAttributeName(int id);
    static void getAttributeNames(std::list<std::string>& names);

    // Refreshes time and size from the file system; true when the time changed.
    bool update();
    // The same from information read already (the scan's stat of the item);
    // ok false stands for a file whose information could not be read.
    bool update(const struct stat& info, bool ok);
    // Reads the file's information; false when it cannot be read.
    bool stat(struct stat& info);

    void dump(std::ostream& os) const;

    std::uint32_t getNameId() const { return m_nameId; }
    std::uint32_t getDirId() const { return m_dirId; }
    NoxXEntryRepository* getRepository() const { return m_repository; }
    bool isFree() const { return m_nameId == 0; }

private:
    friend class NoxXEntryRepository;

    std::uint32_t m_nameId = 0;
    std::uint32_t m_dirId = 0;
    std::uint32_t m_reserved1 = 0;
    std::uint32_t m_mtime = 0;
    std::uint32_t m_size = 0;
    std::uint32_t m_reserved2 = 0;
    std::int32_t m_status = STATUS_NORMAL;
    NoxXEntryRepository* m_repository = nullptr;
};

std::ostream& operator<<(std::ostream& os, const NoxXEntry& entry);

// Fills a C-library file status for a path by opening it; false, with the
// status zeroed and its times -1, when it cannot.
bool statFile(const std::string& path, struct stat& info);
