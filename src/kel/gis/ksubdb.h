// The common base of a database's stores that carry their own modified flag.
#pragma once

class KelSubDatabase {
public:
    KelSubDatabase() = default;
    KelSubDatabase(const KelSubDatabase&) = default;
    KelSubDatabase& operator=(const KelSubDatabase&) = default;
    virtual ~KelSubDatabase();

    bool isModified() const { return m_modified; }
    void setModified() { m_modified = true; }
    void clearModified() { m_modified = false; }

private:
    bool m_modified = false;
};
