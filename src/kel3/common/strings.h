// The string table of the window application: the texts that the resources
// hold by id (application title, idle message, command prompts).
#pragma once

#include <QString>

namespace KelStrings {
constexpr int APP_TITLE = 57344;     // "ZO-RAK Razezira"
constexpr int IDLE_MESSAGE = 57345;  // "Ready"
}  // namespace KelStrings

// The text of the id; the empty text for an id without one.
QString kelLoadString(int id);
// The status-bar prompt of a command: the text before the first line break.
QString kelCommandPrompt(int id);
// The tool tip of a command: the text after the line break; empty without one.
QString kelCommandToolTip(int id);
