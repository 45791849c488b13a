/*
 * Maps numeric ids to fixed texts and splits command texts into a status-bar prompt and a tool
 * tip. Both command functions first fold the range of recent-file ids onto its first id, then go
 * through kelLoadString, which does the one lookup in the table. An id without an entry gives an
 * empty text throughout.
 */
#include "kel3/common/strings.h"

#include <map>

#include "kel3/common/commandregistry.h"

namespace {

// A prompt holds the status-bar text, a line break and the tool tip.
const std::map<int, const char*>& table() {
    // Built on the first call and then shared. Each id may stand here once, since a map keeps a
    // single entry per key and reports no error for a second.
    static const std::map<int, const char*> strings = {
        {KelStrings::APP_TITLE, "ZO-RAK Razezira"},
        {KelStrings::IDLE_MESSAGE, "Ready"},
        {KelCmd::FILE_NEW, "Create a new database\nNew"},
        {KelCmd::FILE_OPEN, "Open a database file\nOpen"},
        {KelCmd::FILE_CLOSE, "Close the active database\nClose"},
        {KelCmd::FILE_SAVE, "Save the modified databases\nSave"},
        {KelCmd::FILE_SAVE_AS, "Save the active database under a new name\nSave As"},
        {KelCmd::FILE_NEW_WORKSPACE, "Start a new workspace with the same windows\nNew Workspace"},
        {KelCmd::FILE_OPEN_WORKSPACE, "Open a workspace file\nOpen Workspace"},
        {KelCmd::FILE_SAVE_WORKSPACE, "Save the workspace\nSave Workspace"},
        {KelCmd::FILE_CLEANUP_WORKSPACE_PROPERTIES,
         "Keep only the default property definitions in the workspace\nCleanup"},
        {KelCmd::FILE_MRU_FILE1, "Open this database\nRecent File"},
        {KelCmd::APP_EXIT, "Quit the application; prompts to save databases\nExit"},
        {KelCmd::HELP_CHECK_UPDATES, "Look for a newer version on the ZO-RAK website\nUpdates"},
        {KelCmd::EVENT_NEW, "Create new event\nCreate event"},
        {KelCmd::EVENT_PROPERTIES, "Display event properties\nDisplay event properties"},
        {KelCmd::OBJECT_DELETE, "Delete Event\nDelete Event"},
        {KelCmd::EVENT_GOTO_DATE, "Move browser to event date."},
        {KelCmd::EVENT_CREATE_CHILD, "Create new child event\nCreate child event"},
    };
    return strings;
}

}  // namespace

QString kelLoadString(int id) {
    const auto it = table().find(id);
    return it == table().end() ? QString() : QString::fromUtf8(it->second);
}

// A text without a line break is returned whole: EVENT_GOTO_DATE gives "Move browser to event
// date." here and no tool tip.
QString kelCommandPrompt(int id) {
    if (id >= KelCmd::FILE_MRU_FILE1 && id <= KelCmd::FILE_MRU_LAST) id = KelCmd::FILE_MRU_FILE1;
    return kelLoadString(id).section('\n', 0, 0);
}

// The test for a line break separates the two kinds of text; for FILE_NEW, section from field 1 to
// the end gives "New".
QString kelCommandToolTip(int id) {
    if (id >= KelCmd::FILE_MRU_FILE1 && id <= KelCmd::FILE_MRU_LAST) id = KelCmd::FILE_MRU_FILE1;
    const QString text = kelLoadString(id);
    return text.contains('\n') ? text.section('\n', 1) : QString();
}
