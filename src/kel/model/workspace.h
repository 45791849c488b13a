// The display settings of a workspace, here the least that a database's
// own workspace needs: its file path and its modified flag.
#pragma once

#include <string>

class QyOstream;

class KelWorkspace {
public:
    KelWorkspace() = default;

    bool isModified() const { return modified; }
    void setModified(bool flag) { modified = flag; }
    const std::string& getPath() const { return path; }
    void setPath(const std::string& value) { path = value; }

    void dump(QyOstream& out) const;

private:
    std::string path;
    bool modified = false;
};
