// The command ids of the window application, grouped by the menu or bar
// that offers them. Actions and tool-bar controls carry their id as object
// name, so each number is kept as the resources gave it.
#pragma once

namespace KelCmd {

// File
constexpr int FILE_NEW = 57600;
constexpr int FILE_OPEN = 57601;
constexpr int FILE_CLOSE = 57602;
constexpr int FILE_SAVE = 57603;
constexpr int FILE_SAVE_AS = 57604;
constexpr int FILE_PRINT_SETUP = 57606;
constexpr int FILE_PRINT = 57607;
constexpr int FILE_MRU_FILE1 = 57616;
constexpr int FILE_MRU_LAST = 57621;  // six entries
constexpr int FILE_IMPORT = 32815;
// Also the timeline's and the genealogical view's picture button.
constexpr int FILE_SAVE_VIEW_IMAGE = 32876;
constexpr int FILE_OPEN_WORKSPACE = 32807;
constexpr int FILE_NEW_WORKSPACE = 32810;
constexpr int FILE_SAVE_WORKSPACE = 32812;
constexpr int FILE_CLEANUP_WORKSPACE_PROPERTIES = 32914;
constexpr int APP_EXIT = 57665;

// Edit
constexpr int EDIT_COPY = 57634;
constexpr int EDIT_CUT = 57635;
constexpr int EDIT_FIND = 57636;
constexpr int EDIT_PASTE = 57637;
constexpr int EDIT_SEARCH_DATABASE = 32908;

// View
constexpr int VIEW_TOOLBARS_VIEWS = 32849;
constexpr int VIEW_TOOLBARS_EVENT = 32850;
constexpr int VIEW_TOOLBARS_TREE = 32858;
constexpr int VIEW_TOOLBARS_PICTURE = 32861;
constexpr int VIEW_PROPERTIES = 32784;
// View > Sort
constexpr int SORT_BY_NAME = 32775;
constexpr int SORT_BY_DATE = 32780;
constexpr int SORT_BY_DATABASE_ORDER = 32781;
constexpr int SORT_BY_DURATION = 32785;
constexpr int SORT_BY_DATABASE_AND_NAME = 32786;
constexpr int SORT_BY_DATABASE_AND_DATE = 32787;
constexpr int SORT_BY_DATABASE_AND_DURATION = 32788;

// Database
constexpr int DATABASE_UNLOAD = 32772;
constexpr int DATABASE_UNLOAD_ALL = 32774;
constexpr int DATABASE_PROPERTIES = 32776;
constexpr int DATABASE_SAVE_ALL_IN_NEW = 32777;
constexpr int DATABASE_SELECT = 32778;

// Event
constexpr int EVENT_NEW = 32773;
constexpr int EVENT_PROPERTIES = 32782;
constexpr int EVENT_DELETE = 32783;
// The event bar's Edit button; a timeline view takes the same number for
// deleting the selected event.
constexpr int EVENT_EDIT = 32800;
constexpr int VIEW_DELETE_EVENT = 32800;

// Window
constexpr int WINDOW_NEW = 57648;
constexpr int WINDOW_CASCADE = 57650;
constexpr int WINDOW_TILE = 57651;
// The entries of the open view windows, as the desktop's child list.
constexpr int WINDOW_FIRST_CHILD = 65280;

// Help
constexpr int APP_ABOUT = 57664;
constexpr int HELP_FINDER = 57667;
constexpr int CONTEXT_HELP = 57669;
constexpr int HELP = 57670;
constexpr int DEFAULT_HELP = 57671;
constexpr int HELP_VISIT = 32878;
constexpr int HELP_CHECK_UPDATES = 32907;

// Views bar and event bar
constexpr int NEW_TIMELINE = 32833;
constexpr int TOGGLE_LOCATION_BROWSER = 32834;
constexpr int TOGGLE_DATABASE_BROWSER = 32838;
constexpr int REFRESH_ALL = 32862;
constexpr int FILTER_EDITOR = 32873;
constexpr int TOGGLE_HTML = 32882;
constexpr int TOGGLE_GENEALOGY = 32895;
constexpr int BROWSE_WORLD_MAPS = 32915;
constexpr int LANGUAGE_BOX = 32835;

// Database tree: a database
constexpr int DB_CLOSE = 32801;
constexpr int DB_SET_ACTIVE = 32816;
constexpr int DB_RELOAD = 32817;
constexpr int DB_COLLAPSE_ALL = 32892;
constexpr int DB_EXPAND_ALL = 32893;
constexpr int DB_DISPLAY_CONTENT = 32912;
constexpr int DB_UNLOAD = 32918;
// An event, a person, a location or another object
constexpr int OBJECT_DISPLAY = 32827;
constexpr int OBJECT_DELETE = 32809;
constexpr int BOOKMARK_URL = 32890;
constexpr int EVENT_SHOW_LOCATION = 32802;
constexpr int EVENT_IMPORT = 32822;
// Also the timeline bar's date field.
constexpr int EVENT_GOTO_DATE = 32825;
constexpr int EVENT_CREATE_CHILD = 32826;
constexpr int EVENT_SORT_CHILDS = 32851;
constexpr int EVENT_CREATE_WORK = 32886;
constexpr int PERSON_DELETE = 32857;
constexpr int PERSON_DISPLAY_GENEALOGICAL_TREE = 32897;
constexpr int LOCATION_PROPERTIES = 32798;
constexpr int LOCATION_DELETE = 32799;
constexpr int LOCATION_CREATE_LOCATION = 32837;
// A picture
constexpr int MOBJECT_PROPERTIES = 32830;
constexpr int MOBJECT_DELETE = 32831;
constexpr int MOBJECT_SHOW_IMAGE = 32860;
constexpr int MOBJECT_DISPLAY = 32874;
// A reference
constexpr int PICREF_SHOW = 32796;
constexpr int LINK_DELETE = 32805;
constexpr int PICREF_PROPERTIES = 32808;
constexpr int LINK_FOLLOW = 32904;
// A folder
constexpr int LOCFOLDER_CREATE_LOCATION = 32803;
constexpr int EVFOLDER_CREATE_EVENT = 32814;
constexpr int PRSFOLDER_CREATE_PERSON = 32854;
// The popup menus' own items: the values a property may take.
constexpr int FIRST_DYNAMIC_COMMAND = 50000;
constexpr int LAST_DYNAMIC_COMMAND = 53000;

// Timeline bar
constexpr int ZOOM_IN = 32842;  // also the genealogical view's
constexpr int ZOOM_OUT = 32843;
constexpr int TIME_UNIT = 32844;
constexpr int TIMELINE_PROPERTIES = 32845;
constexpr int CALENDAR = 32852;
constexpr int FILTER = 32871;
constexpr int SIMILE_EXPORT = 32879;
constexpr int VZOOM = 32880;
constexpr int HZOOM = 32881;
constexpr int SORT = 32913;

// Location browser bar
constexpr int GP_BACK = 32818;
constexpr int GP_FORWARD = 32820;
constexpr int GP_PROPERTIES = 32821;
constexpr int GP_PROJECTION = 32836;
constexpr int GP_ENLARGE = 32839;

// HTML view bar
constexpr int HTML_BACK = 32828;
constexpr int HTML_FORWARD = 32829;
constexpr int HTML_ADDRESS = 32883;
constexpr int HTML_REFRESH = 32884;
constexpr int HTML_STOP = 32885;

}  // namespace KelCmd
