// The entries of a filter box, shared by the timeline and the filter
// dialogs.
#pragma once

#include <string>

class KelWindowContext;
class QComboBox;

// The first entry of every filter box: no filter.
inline constexpr const wchar_t* kelNoFilterEntry = L"<none>";

// "<none>", the current workspace's filters and each open database's own
// filters ("name (database)"); with oneDatabase and a name only that
// database's filters, unqualified.
void fillFilterCombo(const KelWindowContext& context, QComboBox* box, bool oneDatabase,
                     const std::string& databaseName);
