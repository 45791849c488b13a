/*
 * Makes the process's one shared empty database on first use.
 */
#include "kel/model/emptydb.h"

// Static storage owns it, so callers must not delete it.
KelEmptyDatabase& KelEmptyDatabase::instance() {
    static KelEmptyDatabase empty;
    return empty;
}
