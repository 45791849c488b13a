// What the GEDCOM import and export share; not for other callers.
#pragma once

#include "kel/model/kapp.h"

namespace kelgedcom {

// The language of the names read and written.
inline int language() {
    return KelApplication::instance()->getCurrentLanguage();
}

}  // namespace kelgedcom
