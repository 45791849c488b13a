// The registry profile of the window application: QSettings of organization
// "Tarnel" and application "ZO-RAK Razezira" (section "Settings"), and the
// recent-file list kept under "Recent File List".
#pragma once

#include <QString>
#include <QStringList>

class KelProfile {
public:
    static constexpr const char* ORGANIZATION = "Tarnel";
    static constexpr const char* APPLICATION = "ZO-RAK Razezira";
    static constexpr const char* SECTION = "Settings";

    static QString getString(const QString& key, const QString& defaultValue = QString(),
                             const QString& section = SECTION);
    static void writeString(const QString& key, const QString& value,
                            const QString& section = SECTION);
    static bool contains(const QString& key, const QString& section = SECTION);
};

// The most recent file first; at most size entries, no duplicates.
class KelRecentFileList {
public:
    explicit KelRecentFileList(int size = 6) : size(size) {}

    void load();
    void save() const;
    // Moves the path to the top (adding it when absent) and saves the list.
    void add(const QString& path);
    void remove(int index);
    const QStringList& getFiles() const { return files; }
    int getSize() const { return size; }
    // The menu text of an entry: "&1 " and the path.
    QString menuText(int index) const;

private:
    int size;
    QStringList files;
};
