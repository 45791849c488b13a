// GDrawContext: what a drawing reads of the application model, handed in by
// whoever draws (a view, a saved picture, a test) as the painter is: the
// language of the names, the selection, the open databases and the palette
// of the database colours. A part left null reads as nothing selected, no
// database open and no colour.
#pragma once

#include <map>

#include "kel/gfx/gcolor.h"

class KelApplication;
class KelDatabaseGroup;
class KelObject;
class KelSelection;
class KelUIdent;

struct GDrawContext {
    int language = 0;
    const KelSelection* selection = nullptr;
    KelDatabaseGroup* databases = nullptr;
    const std::map<int, GColor>* palette = nullptr;

    // The parts of an application model, as they are now (the language) and
    // as they change (the others).
    static GDrawContext of(KelApplication& application);

    // The object of an identity; null when unset or not open.
    KelObject* lookUp(const KelUIdent& identity) const;
    // The colour of a palette id; undefined when it has none.
    GColor colour(int id) const;
};
