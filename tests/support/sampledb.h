// What the sample databases of the database-file tests share: dates and
// persistent values written briefly, and a place with its shapes beside
// persons, a work and a marriage.
#pragma once

#include <cstdint>
#include <string>

#include "kel/gis/gisobj.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/dbinst.h"
#include "kel/model/kevent.h"
#include "kel/model/kind.h"
#include "kel/model/kobject.h"
#include "kel/time/eventtime.h"
#include "kel/time/kcal.h"

namespace sampledb {

inline KelTime at(int year, std::uint32_t seconds, int precision, int modifier = 1,
                  const char* cal = "gregorian") {
    return KelTime(year, seconds, KelDateType(precision), KelTimeModifier(modifier),
                   KelCalendar::find(cal, nullptr));
}

inline KelPropertyValue persistent(const std::string& text) {
    return KelPropertyValue(QyValue(text), false, true, false);
}

struct People {
    KelObject* louis;
    KelObject* marie;
    KelObject* work;
};

// Paris (location 3) with a position through a manifold of its own, labelled
// as given, and a line among the shapes; Louis XVI and Marie-Antoinette
// (persons 1 and 2), person 3 standing for one of the other database, the
// Declaration (work 1) and their civil marriage (relation 1).
inline People addPlaceAndPeople(KelDatabaseInstance& db, const std::wstring& positionLabel,
                                const std::string& otherDatabase) {
    const int fr = getLanguageId("fr");
    const int en = getLanguageId("en");
    auto* paris = static_cast<KelLogicalLocation*>(
        db.createObject(KelUIdent(db.getDbid(), KelLIdent(3, KelObjectKind::LOCATION))));
    paris->setName(fr, L"Paris");
    paris->getProperties().add("location.ftype", KelPropertyValue(QyValue("3"), false, true, true));
    const std::uint32_t manifold = db.getGis().newManifoldId();
    GISManifold& shapes = db.getGis().getManifold(manifold);
    shapes.setLabel(positionLabel);
    shapes.add(new GISNodeLabel(GISPoint(48.856613, 2.352222), 0), true);
    db.addReference(paris->getLid(),
                    KelReference(db.getName(), KelReference::GIS, manifold, KelReference::LINK));
    auto* line = new GISString();
    line->setId(9);
    line->addPoint(GISPoint(0.1, -179.99999999));
    line->addPoint(GISPoint(1e-7, 33.3));
    db.getGis().addObject(line);

    People people;
    people.louis = db.createObject(KelUIdent(db.getDbid(), KelLIdent(1, KelObjectKind::PERSON)));
    people.louis->setName(fr, L"Louis XVI");
    people.louis->setWhen(EventTime(KelTimeInterval(at(1754, 0, 4), at(1793, 0, 4, 9))));
    people.marie = db.createObject(KelUIdent(db.getDbid(), KelLIdent(2, KelObjectKind::PERSON)));
    people.marie->setName(fr, L"Marie-Antoinette");
    KelObject* other =
        db.createObject(KelUIdent(db.getDbid(), KelLIdent(3, KelObjectKind::PERSON)));
    other->setLink(otherDatabase, 42);
    people.work = db.createObject(KelUIdent(db.getDbid(), KelLIdent(1, KelObjectKind::WORK)));
    people.work->setName(en, L"Declaration");
    KelObject* marriage =
        db.createObject(KelUIdent(db.getDbid(), KelLIdent(1, KelObjectKind::RELATION)));
    marriage->getProperties().add("class", persistent("civil"));
    marriage->setLink(KelReference(db.getName(), KelReference::PERSON, 2, KelReference::LINK));
    return people;
}

}  // namespace sampledb
