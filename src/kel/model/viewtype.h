// The view types: the kinds of window a workspace keeps an entry for. They
// key the workspace's views and profiles, the event caches and the windows,
// and are the element names of the views in a workspace file, written as
// they stand here.
#pragma once

namespace KelViewType {

inline constexpr char TIMELINE[] = "evv";
inline constexpr char GENEALOGY[] = "gev";
inline constexpr char HTML[] = "htv";
// The location browser.
inline constexpr char LOCATIONS[] = "giv";
// The main window and its two bars.
inline constexpr char MAIN[] = "main";
inline constexpr char TREE_BAR[] = "trb";
inline constexpr char PICTURE_BAR[] = "pcb";

}  // namespace KelViewType
