// NoxPathMap: the directories a physical directory set watches, each with
// its recursive flag, kept in "./conf/<name>.lpm".
#pragma once

#include "noxcore/noxpath.h"

#include <iosfwd>
#include <map>
#include <string>

class NoxPathMap {
public:
    NoxPathMap() = default;
    explicit NoxPathMap(const std::string& name);
    NoxPathMap(const NoxPathMap&) = default;
    NoxPathMap& operator=(const NoxPathMap&) = default;

    static std::string getPathMapFile(const std::string& name);
    static std::string getPathMapName(const std::string& fileName);

    const std::string& getFileName() const { return m_fileName; }
    void reset();
    // False, with an error line, when the file could not be written whole.
    bool save() const;
    bool isRecursive(const std::string& path) const;
    void add(const std::string& path, bool recursive);
    void remove(const std::string& path);
    bool hasFile() const { return !m_fileName.empty(); }
    bool getPaths(std::map<NoxPath, bool>& paths) const;
    const std::map<NoxPath, bool>& paths() const { return m_paths; }
    void clear() { m_paths.clear(); }
    void dump(std::ostream& os) const;

    // The lines of a path map file over the paths in memory.
    void read(std::istream& in);
    // The lines of the file; a path that would not read back is left out
    // with an error line.
    void write(std::ostream& out) const;

private:
    std::string m_fileName;
    std::map<NoxPath, bool> m_paths;
};
