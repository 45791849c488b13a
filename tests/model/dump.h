// The text that a property manager writes to an enabled core stream.
#pragma once

#include "kel/model/propmgr.h"
#include "qycore/qyio.h"

#include <sstream>
#include <string>

inline std::string dumpText(const KelPropertyManager& manager) {
    std::ostringstream text;
    QyOstream os;
    os.bind(&text);
    os.enable();
    os << manager;
    return text.str();
}
