// The program's own icons, drawn as SVG and built in as resources: one
// picture per icon resource of the frames and the object editor.
#pragma once

#include <QIcon>

namespace KelIcon {
constexpr int MAINFRAME = 128;  // the application and its main window
constexpr int EVENT = 152;      // events and the timeline
constexpr int LOCATION = 173;   // locations and the location browser
constexpr int PICTURE = 174;    // pictures
constexpr int HTML = 187;       // the HTML view
constexpr int PERSON = 188;     // persons and the genealogical view
}  // namespace KelIcon

// The icon of the resource number, in the sizes a desktop asks for; a null
// icon for a number that has no picture.
QIcon kelIcon(int resource);
