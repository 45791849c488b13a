// Dates and texts that must come through a GEDCOM import as the file means
// them: ranges that end before they start are told, not kept; "@@" is one
// "@" wherever it stands; a time of day in the French calendar is kept and
// comes back through the export; and a person's own dating is named before
// a file that would not hold it replaces anything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kel/io/gedmap.h"
#include "kel/io/repository.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/kref.h"
#include "kel/time/eventtime.h"
#include "kel/time/kcal.h"
#include "kel/time/kgcal.h"
#include "qycore/qyxml.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

const std::string kHead = "0 HEAD\n1 CHAR UTF-8\n";

int lg() {
    return KelApplication::instance()->getCurrentLanguage();
}

const KelObject* firstPerson(KelDatabaseInstance& db) {
    const auto& persons = db.getObjectClass(KelClassId::PERSON).getObjectMap();
    return persons.empty() ? nullptr : persons.begin()->second;
}

// The person's first event of the sub-class, null when none.
const KelObject* eventOf(KelDatabaseInstance& db, const KelObject* person, const char* sub) {
    for (const KelReference& ref : db.getReferences(person->getLid())) {
        if (ref.getKind() != KelReference::EVENT) continue;
        const KelObject& e = db.getEvent(ref.getId());
        KelPropertyValue value;
        if (sub == nullptr ||
            (e.getProperties().get("sub-class", value) && value.getConstValue().getText() == sub))
            return &e;
    }
    return nullptr;
}

class GedcomRound : public ::testing::Test {
protected:
    // The one warning of the import, empty when there was none.
    std::string import(const std::string& content, KelDatabaseInstance& db,
                       const char* name = "in.ged") {
        messenger.warnings.clear();
        EXPECT_TRUE(importGedcom(db, dir.write(name, content)));
        EXPECT_LE(messenger.warnings.size(), 1u);
        return messenger.warnings.empty() ? std::string() : messenger.warnings.front();
    }

    TempDir dir;
    RecordingMessenger messenger{true};
};

// A range whose second date lies before its first is told among the dates
// that could not be read, and no event, couple or adoption keeps it; one
// that stays within its first date's year or month is a range.
TEST_F(GedcomRound, BackwardsRangesAreToldNotKept) {
    struct Case {
        const char* date;
        bool backwards;
    };
    const Case cases[] = {
        {"BET 1800 AND 1700", true},
        {"FROM 1900 TO 1800", true},
        {"BET 5 JUN 1800 AND 4 JUN 1800", true},
        {"FROM MAR 1800 TO FEB 1800", true},
        {"BET 10 B.C. AND 20 B.C.", true},
        {"@#DJULIAN@ BET 1700 AND 1699", true},
        {"BET 1700 AND 1800", false},
        {"FROM 1800 TO 1800", false},
        {"BET 5 JUN 1800 AND 1800", false},
        {"BET 1800 AND 5 JUN 1800", false},
        {"FROM 5 JUN 1800 TO JUN 1800", false},
        {"BET 20 B.C. AND 10 B.C.", false},
        // At mixed precision: the coarser date decides.
        {"BET 1800 AND JAN 1800", false},
        {"BET DEC 1800 AND 1800", false},
        {"BET JUN 1800 AND 5 JUN 1800", false},
        {"BET 5 JUN 1800 AND MAY 1800", true},
        {"BET JUN 1800 AND 31 MAY 1800", true},
        {"FROM 1900 TO JAN 1900", false},
        {"bet 1800 and 1700", true},
        {"BET ABT 1800 AND 1700", true},
        // A dual year is the later of its two years.
        {"BET 10 FEB 1700/01 AND 1700", true},
        {"BET 10 FEB 1700/01 AND 1701", false},
        {"BET @#DJULIAN@ 20 JAN 1700 AND @#DJULIAN@ 10 JAN 1700", true},
        {"BET @#DJULIAN@ 10 JAN 1700 AND @#DJULIAN@ 20 JAN 1700", false},
        {"@#DFRENCH R@ BET 5 BRUM 5 AND 3 BRUM 5", true},
        {"BET @#DFRENCH R@ 30 FRUC 5 AND @#DFRENCH R@ 1 COMP 5", false},
        {"BET @#DFRENCH R@ 1 COMP 5 AND @#DFRENCH R@ 30 FRUC 5", true},
        {"BET @#DGREGORIAN@ 10 JAN 1700 AND @#DGREGORIAN@ 20 JAN 1700", false},
    };
    for (const Case& c : cases) {
        const std::string date = c.date;
        SCOPED_TRACE(date);
        KelDatabaseInstance db;
        const std::string told =
            import(kHead + "0 @I1@ INDI\n1 NAME A\n1 SEX M\n1 BIRT\n2 DATE " + date +
                       "\n0 @I2@ INDI\n1 NAME B\n1 SEX F\n1 ADOP\n2 DATE " + date +
                       "\n2 FAMC @F1@\n3 ADOP BOTH\n0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I3@\n1 "
                       "MARR\n2 DATE " +
                       date + "\n1 CHIL @I2@\n0 @I3@ INDI\n1 NAME C\n1 SEX F\n0 TRLR\n",
                   db);
        std::vector<const KelObject*> timed;
        for (const auto& [id, e] : db.getEvents())
            timed.push_back(e);
        for (const auto& [id, r] : db.getObjectClass(KelClassId::RELATION).getObjectMap())
            timed.push_back(r);
        ASSERT_EQ(timed.size(), 4u);  // the birth, the marriage, two adoptions
        for (const KelObject* o : timed) {
            const EventTime& when = o->getWhen();
            if (c.backwards) {
                EXPECT_EQ(when.getCount(), 0);
            } else {
                ASSERT_EQ(when.getCount(), 2);
                EXPECT_LE(when.at(0).getYear(), when.at(1).getYear());
            }
        }
        if (c.backwards)
            EXPECT_NE(told.find("3 dates could not be read and were left out: \"" + date + "\""),
                      std::string::npos)
                << told;
        else
            EXPECT_EQ(told.find("could not be read"), std::string::npos) << told;
    }
}

// "@@" stands for one "@" in every text of the file, a NOTE record's whole
// text included; the export doubles each "@" again, so the texts come back.
TEST_F(GedcomRound, DoubledAtSignsAreOneAtSignBothWays) {
    KelDatabaseInstance db;
    const std::string told =
        import(kHead +
                   "0 @I1@ INDI\n1 NAME @@Ann /of@@home/\n1 SEX F\n1 OCCU @@work\n"
                   "1 NOTE @N1@\n1 NOTE @@I9@@ wrote to a@@b\n"
                   "1 BIRT\n2 DATE 1800\n2 PLAC @@Inn, Town\n2 NOTE @@N2@@\n2 NOTE @N2@\n"
                   "1 TITL @@Lord\n"
                   "0 @N1@ NOTE @@N5@@\n"
                   "0 @N2@ NOTE @N3@\n0 @N3@ NOTE pointed at\n0 TRLR\n",
               db);
    EXPECT_EQ(told, "");
    auto check = [&](KelDatabaseInstance& d) {
        const KelObject* ann = firstPerson(d);
        ASSERT_NE(ann, nullptr);
        EXPECT_EQ(QyXml::wideToUtf8(ann->getName(lg())), "@Ann /of@home/");
        EXPECT_EQ(QyXml::wideToUtf8(ann->getComment(lg())), "@I9@ wrote to a@b\n@N5@");
        KelPropertyValue job;
        ASSERT_TRUE(ann->getProperties().get("occupation", job));
        EXPECT_EQ(job.getConstValue().getText(), "@work");
        const KelObject* birth = eventOf(d, ann, "birth");
        ASSERT_NE(birth, nullptr);
        // The escaped text, then the text that the pointer as written
        // leads to through a record that is itself a pointer.
        EXPECT_EQ(QyXml::wideToUtf8(birth->getComment(lg())), "@N2@\npointed at");
        std::wstring place;
        gedcomPlaceText(&d, birth, place);
        EXPECT_EQ(QyXml::wideToUtf8(place), "@Inn, Town");
        const KelObject* title = eventOf(d, ann, "other");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(QyXml::wideToUtf8(title->getName(lg())), "@Lord");
    };
    check(db);
    const std::string out = dir.file("out.ged");
    ASSERT_TRUE(exportGedcom(db, out));
    const std::string saved = readFile(out);
    for (const char* line : {"1 NAME @@Ann /of@@home/\r\n", "1 OCCU @@work\r\n",
                             "2 PLAC @@Inn, Town\r\n", "1 TITL @@Lord\r\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line << "\nin\n" << saved;
    EXPECT_NE(saved.find("@@N5@@"), std::string::npos) << saved;
    KelDatabaseInstance back;
    messenger.warnings.clear();
    ASSERT_TRUE(importGedcom(back, out));
    EXPECT_TRUE(messenger.warnings.empty()) << messenger.warnings.front();
    check(back);
}

// A range whose dates name two calendars: the one calendar of the date
// fields would put the second on a wrong day, so it is told and the first
// date is kept alone, in its own calendar.
TEST_F(GedcomRound, RangesOverTwoCalendarsAreTold) {
    const char* const cases[] = {
        "BET @#DGREGORIAN@ 20 JAN 1700 AND @#DJULIAN@ 15 JAN 1700",
        "BET @#DJULIAN@ 20 JAN 1700 AND @#DGREGORIAN@ 25 JAN 1700",
        "FROM @#DJULIAN@ 1 MAR 1700 TO @#DFRENCH R@ 1 VEND 2",
    };
    for (const char* const text : cases) {
        const std::string date = text;
        SCOPED_TRACE(date);
        KelDatabaseInstance db;
        const std::string told =
            import(kHead + "0 @I1@ INDI\n1 NAME A\n1 BIRT\n2 DATE " + date + "\n0 TRLR\n", db);
        EXPECT_NE(told.find("1 date could not be read and was left out: \"" + date + "\""),
                  std::string::npos)
            << told;
        const KelObject* birth = eventOf(db, firstPerson(db), "birth");
        ASSERT_NE(birth, nullptr);
        ASSERT_EQ(birth->getWhen().getCount(), 1);
        const bool gregorian = date.find("BET @#DGREGORIAN@") == 0;
        EXPECT_EQ(birth->getWhen().at(0).getCalendar(),
                  gregorian ? KelGregorianCalendar::getInstance() : KelCalendar::get("julian"));
    }
}

// "@" signs at the edges of a note, in a NOTE record and inline: an
// identifier holds no "@", so only "@" and a word without one and "@" is a
// pointer; every "@@" is one "@", and a lone "@" stays.
TEST_F(GedcomRound, AtSignsAtTheEdgesOfNotes) {
    struct Case {
        const char* written;
        const char* text;
    };
    const Case cases[] = {
        {"@@N5@@", "@N5@"},      {"@N5@@", "@N5@"},     {"@@N5@", "@N5@"},
        {"@@@", "@@"},           {"@@", "@"},           {"@", "@"},
        {"@@ first", "@ first"}, {"last @@", "last @"}, {"a@@@b", "a@@b"},
    };
    for (const Case& c : cases) {
        for (const bool record : {true, false}) {
            SCOPED_TRACE(std::string(c.written) + (record ? " in a record" : " inline"));
            KelDatabaseInstance db;
            const std::string told =
                import(kHead + "0 @I1@ INDI\n1 NAME A\n1 NOTE " +
                           (record ? std::string("@N1@\n0 @N1@ NOTE ") + c.written
                                   : std::string(c.written)) +
                           "\n0 TRLR\n",
                       db);
            EXPECT_EQ(told, "");
            const KelObject* person = firstPerson(db);
            ASSERT_NE(person, nullptr);
            EXPECT_EQ(QyXml::wideToUtf8(person->getComment(lg())), c.text);
        }
    }
}

// A French republican date with a time of day keeps the time, as the
// other calendars' dates do, and its export reads back the same.
TEST_F(GedcomRound, FrenchDatesKeepTheirTimeOfDay) {
    struct Case {
        const char* date;
        const char* time;
        const char* written;  // the TIME line the export writes
    };
    const Case cases[] = {
        {"@#DFRENCH R@ 3 BRUM 5", "10:30", "10:30"},
        {"@#DFRENCH R@ 14 THER 2", "23:59:30", "23:59:30"},
        {"@#DFRENCH R@ 5 COMP 11", "00:05", "00:05"},
        {"@#DJULIAN@ 12 MAR 1700", "08:15", "08:15"},
        {"12 MAR 1850", "10:30:15", "10:30:15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        KelDatabaseInstance db;
        const std::string told = import(kHead + "0 @I1@ INDI\n1 NAME A\n1 BIRT\n2 DATE " + c.date +
                                            "\n3 TIME " + c.time + "\n0 TRLR\n",
                                        db);
        EXPECT_EQ(told, "");
        const KelObject* birth = eventOf(db, firstPerson(db), "birth");
        ASSERT_NE(birth, nullptr);
        ASSERT_EQ(birth->getWhen().getCount(), 1);
        const KelTime& t = birth->getWhen().at(0);
        EXPECT_GE(static_cast<int>(t.getDateType()),
                  static_cast<int>(KelDateType::DATE_TIME_MINUTE));
        const std::string out = dir.file("out.ged");
        ASSERT_TRUE(exportGedcom(db, out));
        const std::string saved = readFile(out);
        const std::string lines =
            std::string("2 DATE ") + c.date + "\r\n3 TIME " + c.written + "\r\n";
        EXPECT_NE(saved.find(lines), std::string::npos) << lines << "\nin\n" << saved;
        KelDatabaseInstance back;
        messenger.warnings.clear();
        ASSERT_TRUE(importGedcom(back, out));
        EXPECT_TRUE(messenger.warnings.empty()) << messenger.warnings.front();
        const KelObject* again = eventOf(back, firstPerson(back), "birth");
        ASSERT_NE(again, nullptr);
        ASSERT_EQ(again->getWhen().getCount(), 1);
        EXPECT_TRUE(again->getWhen().at(0) == t);
        EXPECT_EQ(again->getWhen().at(0).getDateType(), t.getDateType());
    }
}

// A time that is no time of day stays told, in the French calendar too.
TEST_F(GedcomRound, FrenchTimesThatDoNotReadAreTold) {
    for (const char* time : {"25:00", "10:75", "ten", "10:30:99", "24:00", "1:2", "10:3", "10::30",
                             ":30", "10:30:", "-1:30", "10:30:5", "123:00", "10:30:00:00"}) {
        SCOPED_TRACE(time);
        KelDatabaseInstance db;
        const std::string told = import(kHead +
                                            "0 @I1@ INDI\n1 NAME A\n1 BIRT\n2 DATE @#DFRENCH R@ 3 "
                                            "BRUM 5\n3 TIME " +
                                            time + "\n0 TRLR\n",
                                        db);
        EXPECT_NE(told.find("time of day (TIME) could not be read"), std::string::npos) << told;
        const KelObject* birth = eventOf(db, firstPerson(db), "birth");
        ASSERT_NE(birth, nullptr);
        ASSERT_EQ(birth->getWhen().getCount(), 1);
        EXPECT_EQ(birth->getWhen().at(0).getDateType(), KelDateType::DATE);
    }
}

KelTime year(const char* text) {
    return KelTime(text, "YYYY", KelTimeModifier::NONE, nullptr);
}

// A life event (birth or death) of the year at in db, which p refers to as
// held in the database named dbName.
KelObject* addLife(KelDatabaseInstance& db, KelObject* p, const char* sub, const char* at,
                   const std::string& dbName) {
    KelObject* e = db.createObject(KelUIdent(db.getDbid(), KelLIdent(0, KelObjectKind::EVENT)));
    e->getProperties().set("class", KelPropertyValue(QyValue("life"), false, true, false), true);
    e->getProperties().set("sub-class", KelPropertyValue(QyValue(sub), false, true, false), true);
    e->setWhen(EventTime(year(at)));
    db.addReference(p->getLid(), KelReference(dbName, KelReference::EVENT, e->getOid().getId(),
                                              KelReference::AGG));
    return e;
}

// A person's own dating is held by the file only when the written birth and
// death give its dates; any other is named in the question.
TEST_F(GedcomRound, AnOwnDatingIsHeldOnlyWhenTheLifeEventsGiveIt) {
    struct Case {
        const char* what;
        EventTime dating;
        const char* birth;  // null: none written
        const char* death;
        bool named;
    };
    const Case cases[] = {
        {"a dating after the birth", EventTime(KelTimeInterval(year("1700"), year("1780"))), "1650",
         nullptr, true},
        {"a dating from the birth to the death",
         EventTime(KelTimeInterval(year("1650"), year("1720"))), "1650", "1720", false},
        {"a dating from the birth to another year",
         EventTime(KelTimeInterval(year("1650"), year("1730"))), "1650", "1720", true},
        {"a dating of the birth year", EventTime(year("1650")), "1650", nullptr, false},
        {"a dating of the death year", EventTime(year("1720")), nullptr, "1720", false},
        {"a dating of another year", EventTime(year("1660")), "1650", nullptr, true},
        {"no birth or death", EventTime(year("1660")), nullptr, nullptr, true},
    };
    KelApplication* app = KelApplication::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint32_t dbid = app->newDatabase();
        KelDatabaseInstance& db = app->getDatabases().getDatabase(dbid);
        KelObject* p = db.createObject(KelUIdent(dbid, KelLIdent(0, KelObjectKind::PERSON)));
        p->setName(lg(), L"Jo");
        p->getProperties().set("gender", KelPropertyValue(QyValue("male"), false, true, false),
                               true);
        for (const auto& [sub, at] : {std::pair{"birth", c.birth}, std::pair{"death", c.death}}) {
            if (at) addLife(db, p, sub, at, db.getName());
        }
        p->setWhen(c.dating);
        p->setAutoSize(false, false);
        messenger.questions.clear();
        messenger.answer = false;
        db.setPath(dir.file("dating.ged"));
        const bool written = KelRepository::instance()->write(db, "GEDCOM");
        const bool asked = !messenger.questions.empty();
        EXPECT_EQ(asked, c.named) << (asked ? messenger.questions.front() : std::string());
        EXPECT_EQ(written, !c.named);
        if (asked) {
            EXPECT_NE(messenger.questions.front().find(
                          "1 person's own dating, which no birth or death holds: \"Jo\"."),
                      std::string::npos)
                << messenger.questions.front();
        }
        app->closeDatabase(dbid, true, false);
    }
}

// A reference into another database that names an event by the number of
// one written here gives the person nothing the file holds.
TEST_F(GedcomRound, AnOwnDatingIsNotHeldByAnotherDatabasesEvents) {
    KelApplication* app = KelApplication::instance();
    const std::uint32_t dbid = app->newDatabase();
    KelDatabaseInstance& db = app->getDatabases().getDatabase(dbid);
    auto person = [&](const wchar_t* name) {
        KelObject* p = db.createObject(KelUIdent(dbid, KelLIdent(0, KelObjectKind::PERSON)));
        p->setName(lg(), name);
        return p;
    };
    KelObject* ann = person(L"Ann");
    const KelObject* born = addLife(db, ann, "birth", "1650", db.getName());
    const KelObject* died = addLife(db, ann, "death", "1720", db.getName());
    KelObject* jo = person(L"Jo");
    addLife(db, jo, "birth", "1600", db.getName());
    for (const KelObject* e : {born, died})
        db.addReference(jo->getLid(), KelReference("Other database", KelReference::EVENT,
                                                   e->getOid().getId(), KelReference::AGG));
    jo->setWhen(EventTime(KelTimeInterval(year("1650"), year("1720"))));
    jo->setAutoSize(false, false);
    messenger.questions.clear();
    messenger.answer = false;
    db.setPath(dir.file("other.ged"));
    EXPECT_FALSE(KelRepository::instance()->write(db, "GEDCOM"));
    ASSERT_EQ(messenger.questions.size(), 1u);
    EXPECT_NE(messenger.questions[0].find(
                  "1 person's own dating, which no birth or death holds: \"Jo\"."),
              std::string::npos)
        << messenger.questions[0];
    app->closeDatabase(dbid, true, false);
}

}  // namespace
