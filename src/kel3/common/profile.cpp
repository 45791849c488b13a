/*
 * Reads and writes the user's settings as "section/key" values in the platform's native store and
 * keeps the recent-file list there too. Each access opens its own QSettings, and writes end with
 * sync so that they reach the store at once. The list is changed in memory first and then saved
 * whole.
 */
#include "kel3/common/profile.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

constexpr const char* RECENT_SECTION = "Recent File List";

QSettings settings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, KelProfile::ORGANIZATION,
                     KelProfile::APPLICATION);
}

}  // namespace

QString KelProfile::getString(const QString& key, const QString& defaultValue,
                              const QString& section) {
    return settings().value(section + '/' + key, defaultValue).toString();
}

void KelProfile::writeString(const QString& key, const QString& value, const QString& section) {
    QSettings s = settings();
    s.setValue(section + '/' + key, value);
    s.sync();
}

bool KelProfile::contains(const QString& key, const QString& section) {
    return settings().contains(section + '/' + key);
}

void KelRecentFileList::load() {
    files.clear();
    QSettings s = settings();
    for (int i = 1; i <= size; ++i) {
        const QString path = s.value(QString("%1/File%2").arg(RECENT_SECTION).arg(i)).toString();
        // Gaps and repeated paths are passed over and the rest closes up: File1 and File3 become
        // entries 0 and 1.
        if (!path.isEmpty() && !files.contains(path)) files << path;
    }
}

void KelRecentFileList::save() const {
    QSettings s = settings();
    // The old section goes first; otherwise a list shrunk from 4 to 3 would leave File4 behind.
    s.remove(RECENT_SECTION);
    for (int i = 0; i < files.size(); ++i)
        s.setValue(QString("%1/File%2").arg(RECENT_SECTION).arg(i + 1), files[i]);
    s.sync();
}

void KelRecentFileList::add(const QString& path) {
    if (path.isEmpty()) return;
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > size)
        files.removeLast();
    save();
}

void KelRecentFileList::remove(int index) {
    if (index < 0 || index >= files.size()) return;
    files.removeAt(index);
    save();
}

QString KelRecentFileList::menuText(int index) const {
    if (index < 0 || index >= files.size()) return QString();
    // "&" in a file name is shown as itself.
    QString path = QDir::toNativeSeparators(files[index]);
    path.replace('&', QStringLiteral("&&"));
    // Index 0 gives "&1 ", with the digit as mnemonic. The path goes in last, so a "%1" in it
    // stays as it is.
    return QString("&%1 %2").arg(index + 1).arg(path);
}
