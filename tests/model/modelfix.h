// Shared helpers of the object-model tests: a clean database group at the
// start of each test and the text that a value writes to an enabled core
// stream.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "kel/model/dbgroup.h"
#include "kel/model/kapp.h"
#include "qycore/qyio.h"

template <class T>
std::string streamText(const T& value) {
    std::ostringstream text;
    QyOstream os;
    os.bind(&text);
    os.enable();
    os << value;
    return text.str();
}

class ModelTest : public ::testing::Test {
protected:
    // Also where a test starts over within itself.
    void SetUp() override { group().clear(); }

    static KelDatabaseGroup& group() { return KelApplication::instance()->getDatabases(); }
    static KelDatabaseInstance& db(std::uint32_t dbid) { return group().getDatabase(dbid); }

    // A person stored in the class table of the database.
    static KelObject* addPerson(std::uint32_t dbid, std::uint32_t id, const std::wstring& name) {
        auto* person = new KelObject(id, KelUIdent(dbid, KelLIdent(id, KelObjectKind::PERSON)));
        person->setName(KEL_UNDEFINED_LANGUAGE, name);
        db(dbid).addObject(person);
        return person;
    }
    static KelEvent* addEvent(std::uint32_t dbid, std::uint32_t id) {
        KelEvent event(id, dbid);
        db(dbid).addEvent(event);
        return &db(dbid).getEvent(id);
    }
};
