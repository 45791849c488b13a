#pragma once

#include <cstdint>
#include <string>

#include "kel/model/dbinst.h"

// A database that ignores every change: what the application answers when no
// database is current.
class KelEmptyDatabase : public KelDatabaseInstance {
public:
    static KelEmptyDatabase& instance();

    void setName(const std::string&) override {}
    void setPath(const std::string&) override {}
    std::uint32_t addEvent(KelEvent&) override { return 0; }
    void removeEvent(std::uint32_t) override {}
    void modifyEvent(std::uint32_t, const KelEvent&) override {}
    void setModified() override {}
    void clearModified() override {}

private:
    KelEmptyDatabase() = default;
};
