// Every test program puts back, after each case, what the case changed of
// the process's global state (the working folder, the environment, the
// messenger, the core streams and, by the layers the program builds on, the
// framework's log, trace files and entry repositories, the application
// models, the property manager, the languages, the dictionaries, the
// calendars, the window services and settings), so that the program
// passes run whole and in any order as each case passes in a process of its
// own. A case needs no tear-down of its own for any of these.
#pragma once

#include <functional>

namespace kel_test_support {

// Runs before every case of the program, on the state put back after the
// case before: what all its cases start from (a dictionary read, the
// shipped definitions loaded). True, so that a program can register it in
// the initializer of a constant.
bool everyCaseStartsWith(std::function<void()> setUp);

}  // namespace kel_test_support
