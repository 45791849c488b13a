/*
 * Turns a tree image number into an icon, taken from the desktop's icon theme by name or, when the
 * theme has none, from the standard pixmaps of the application's style. The number is a position
 * in a fixed table, and each icon found is kept in a map, so that later calls for the same number
 * skip the search. A number outside the table gives an empty icon.
 */
#include "kel3/common/treeimage.h"

#include <iterator>
#include <map>

#include <QApplication>
#include <QStyle>

// The even index of a pair is the normal image and the next odd one the selected image: 6 and 7
// are the two for an event. Only 0 and 1 differ in looks; the other pairs repeat the same row.
QIcon kelTreeImage(int index) {
    // Pairs of images (normal, selected) by what the node stands for.
    struct Image {
        // Name looked up in the current icon theme.
        const char* theme;
        // Used only when the theme lookup gives a null icon.
        QStyle::StandardPixmap fallback;
    };
    // The row's position is its index, so a row put in or taken out in the middle shifts the
    // meaning of all later numbers; new images go at the end, two rows at a time.
    static const Image images[] = {
        {"folder", QStyle::SP_DirClosedIcon},                            // 0 database, folders
        {"folder-open", QStyle::SP_DirOpenIcon},                         // 1
        {"folder-grey", QStyle::SP_DirIcon},                             // 2 unloaded
        {"folder-grey", QStyle::SP_DirIcon},                             // 3
        {"folder-remote", QStyle::SP_DriveNetIcon},                      // 4 remote
        {"folder-remote", QStyle::SP_DriveNetIcon},                      // 5
        {"x-office-calendar", QStyle::SP_FileIcon},                      // 6 event
        {"x-office-calendar", QStyle::SP_FileIcon},                      // 7
        {"mark-location", QStyle::SP_DriveHDIcon},                       // 8 location
        {"mark-location", QStyle::SP_DriveHDIcon},                       // 9
        {"text-x-generic", QStyle::SP_FileIcon},                         // 10
        {"text-x-generic", QStyle::SP_FileIcon},                         // 11
        {"applications-science", QStyle::SP_DriveCDIcon},                // 12 geographic object
        {"applications-science", QStyle::SP_DriveCDIcon},                // 13
        {"text-x-generic", QStyle::SP_FileIcon},                         // 14
        {"text-x-generic", QStyle::SP_FileIcon},                         // 15
        {"network-offline", QStyle::SP_MessageBoxWarning},               // 16 database not open
        {"network-offline", QStyle::SP_MessageBoxWarning},               // 17
        {"emblem-symbolic-link", QStyle::SP_FileLinkIcon},               // 18 event link
        {"emblem-symbolic-link", QStyle::SP_FileLinkIcon},               // 19
        {"mark-location", QStyle::SP_FileLinkIcon},                      // 20 location link
        {"mark-location", QStyle::SP_FileLinkIcon},                      // 21
        {"x-office-calendar", QStyle::SP_DirLinkIcon},                   // 22 parent event
        {"x-office-calendar", QStyle::SP_DirLinkIcon},                   // 23
        {"x-office-calendar", QStyle::SP_FileDialogDetailedView},        // 24 event with links
        {"x-office-calendar", QStyle::SP_FileDialogDetailedView},        // 25
        {"avatar-default", QStyle::SP_DialogHelpButton},                 // 26 person
        {"avatar-default", QStyle::SP_DialogHelpButton},                 // 27
        {"emblem-shared", QStyle::SP_FileLinkIcon},                      // 28 person link
        {"emblem-shared", QStyle::SP_FileLinkIcon},                      // 29
        {"accessories-text-editor", QStyle::SP_FileDialogContentsView},  // 30 work
        {"accessories-text-editor", QStyle::SP_FileDialogContentsView},  // 31
        {"applications-science", QStyle::SP_FileLinkIcon},               // 32 geographic link
        {"applications-science", QStyle::SP_FileLinkIcon},               // 33
        {"text-x-generic", QStyle::SP_FileIcon},                         // 34 local media
        {"text-x-generic", QStyle::SP_FileIcon},                         // 35
        {"text-html", QStyle::SP_DriveNetIcon},                          // 36 remote media
        {"text-html", QStyle::SP_DriveNetIcon},                          // 37
        {"image-x-generic", QStyle::SP_DesktopIcon},                     // 38 local image
        {"image-x-generic", QStyle::SP_DesktopIcon},                     // 39
        {"image-x-generic", QStyle::SP_DriveNetIcon},  // 40 remote image, picture link
        {"image-x-generic", QStyle::SP_DriveNetIcon},  // 41
    };
    // The limit follows the table's length: with 42 rows, 41 is the last index taken and 42 gives
    // an empty icon. The check comes before the cache, so the map holds only valid indexes.
    if (index < 0 || index >= static_cast<int>(std::size(images))) return QIcon();
    static std::map<int, QIcon> cache;
    const auto found = cache.find(index);
    if (found != cache.end()) return found->second;
    QIcon icon = QIcon::fromTheme(QString::fromUtf8(images[index].theme));
    // The style belongs to the application object, so it is asked only when one exists; without it
    // the icon stays null.
    if (icon.isNull() && qApp) icon = QApplication::style()->standardIcon(images[index].fallback);
    // Stored whichever way it was found, so the first result for an index stands for the rest of
    // the run.
    cache[index] = icon;
    return icon;
}
