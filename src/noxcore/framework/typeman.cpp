#include "noxcore/framework/typeman.h"

#include "noxcore/framework/fwtrace.h"
#include "qycore/qyvalue.h"

#include <fstream>

void NoxTypeManager::reset(const std::string& fileName) {
    QyTraceScope scope("NoxTypeManager::reset", __FILE__, __LINE__, QyLevel::APP1);
    noxfw::traceArgs({{"file", m_file}, {"file_name", fileName}});
    if (!fileName.empty()) m_file = fileName;
    if (m_file.empty()) {
        NoxErrorLine(__FILE__, __LINE__) << "The file name is empty.";
        return;
    }
    clear();
    std::ifstream in(m_file, std::ios::in | std::ios::binary);
    if (!in) {
        NoxErrorLine(__FILE__, __LINE__) << "Cannot open file: " << m_file;
        return;
    }
    for (;;) {
        std::string name;
        in >> name;
        QyValue filter;
        in >> filter;
        if (name.empty()) {
            if (!in) break;
            continue;
        }
        noxfw::trace("New type: ", name, " filter=", quote(filter.getText()));
        noxfw::log("New type: ", name, " filter=", quote(filter.getText()));
        m_filters[name] = filter.getText();
        if (!in) break;
    }
}

void NoxTypeManager::clear() {
    m_filters.clear();
}

std::string NoxTypeManager::getType(const NoxXEntry& /*entry*/) const {
    // A type accepts entries through its filter, which the filter language gives.
    return "<no-type>";
}

void NoxTypeManager::getTypes(const NoxXEntry& /*entry*/, std::list<std::string>& types) const {
    types.clear();
}
