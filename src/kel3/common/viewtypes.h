// The view types of the window application: the keys of its windows in the
// workspace, the settings and the caches, written to the files as they are.
#pragma once

namespace KelViewType {

inline constexpr char TIMELINE[] = "evv";
inline constexpr char GENEALOGY[] = "gev";
inline constexpr char HTML[] = "htv";
// The location browser.
inline constexpr char LOCATIONS[] = "giv";
inline constexpr char MAIN[] = "main";
inline constexpr char TREE_BAR[] = "trb";
inline constexpr char PICTURE_BAR[] = "pcb";

}  // namespace KelViewType
