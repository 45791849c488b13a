// Before a GEDCOM file is written, the user hears what of the database it
// will not hold, by kind with counts and first examples; no writes nothing,
// and a database that the file holds whole is asked nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "kel/io/gedloss.h"
#include "kel/io/gedmap.h"
#include "kel/io/repository.h"
#include "kel/model/dbinst.h"
#include "kel/model/kapp.h"
#include "kel/model/kevent.h"
#include "kel/time/eventtime.h"
#include "kel/time/kindian.h"
#include "qycore/qyio.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

KelPropertyValue persistent(const char* text) {
    return KelPropertyValue(QyValue(text), false, true, false);
}

KelTime year(const char* text, AbstractKelCalendar* calendar = nullptr) {
    return KelTime(text, "YYYY", KelTimeModifier::NONE, calendar);
}

// A database of the application's group, built as the window builds one.
class GedcomLossTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = KelApplication::instance();
        dbid = app->newDatabase();
    }

    KelDatabaseInstance& db() { return app->getDatabases().getDatabase(dbid); }
    int lg() const { return app->getCurrentLanguage(); }

    KelObject* make(std::int32_t kind, const wchar_t* name) {
        KelObject* o = db().createObject(KelUIdent(dbid, KelLIdent(0, kind)));
        o->setName(lg(), name);
        return o;
    }
    KelObject* person(const wchar_t* name, const char* gender) {
        KelObject* p = make(KelObjectKind::PERSON, name);
        if (gender) p->getProperties().set("gender", persistent(gender), true);
        return p;
    }
    KelObject* event(KelObject* holder, const wchar_t* name, const char* cls, const char* sub) {
        KelObject* e = make(KelObjectKind::EVENT, name);
        if (cls) e->getProperties().set("class", persistent(cls), true);
        if (sub) e->getProperties().set("sub-class", persistent(sub), true);
        if (holder) refer(holder, e, KelReference::EVENT, KelReference::AGG);
        return e;
    }
    KelObject* link(KelObject* from, KelObject* to, const char* cls, const char* sub) {
        refer(from, to, KelReference::PERSON, KelReference::LINK);
        KelObject* r = db().findRelation(db().getReferences(from->getLid()).back());
        r->getProperties().set("class", persistent(cls), true);
        r->getProperties().set("sub-class", persistent(sub), true);
        return r;
    }
    void refer(KelObject* from, KelObject* to, std::int32_t kind, std::int32_t ckind) {
        db().addReference(from->getLid(),
                          KelReference(db().getName(), kind, to->getOid().getId(), ckind));
    }
    // A family the file holds whole: a marriage, a child, births, a death,
    // a title and the places of its events.
    void family() {
        KelObject* jo = person(L"Jo", "male");
        KelObject* al = person(L"Al", "female");
        KelObject* kim = person(L"Kim", "female");
        link(jo, al, "civil", "mariage")->setWhen(EventTime(year("1870")));
        link(jo, kim, "genealogy", "child");
        link(al, kim, "genealogy", "child");
        KelObject* lille = make(KelObjectKind::LOCATION, L"Lille");
        KelObject* france = make(KelObjectKind::LOCATION, L"France");
        refer(lille, france, KelReference::LOC, KelReference::LINK);
        KelObject* born = event(kim, L"Birth", "life", "birth");
        born->setWhen(EventTime(year("1875")));
        refer(born, lille, KelReference::LOC, KelReference::LINK);
        event(jo, L"Death", "life", "death")->setWhen(EventTime(year("1901")));
        event(jo, L"Mayor of Lille", "monarchy", "other");
        jo->getProperties().set("occupation", persistent("baker"), true);
    }
    // The export through the repository, with the answer given.
    bool save(bool answer) {
        messenger.answer = answer;
        db().setPath(out);
        return KelRepository::instance()->write(db(), "GEDCOM");
    }

    KelApplication* app = nullptr;
    std::uint32_t dbid = 0;
    TempDir dir;
    const std::string out = dir.file("out.ged");
    RecordingMessenger messenger;
};

// What the file holds whole asks nothing, whatever made the database.
TEST_F(GedcomLossTest, AFileThatHoldsItAllAsksNothing) {
    family();
    db().getProperties().set("source", KelPropertyValue(QyValue("PAF"), true, false, false), true);
    db().getProperties().set("author", persistent("Ann"), true);
    ASSERT_TRUE(save(false));
    EXPECT_TRUE(messenger.questions.empty()) << messenger.questions.front();
    EXPECT_TRUE(std::filesystem::exists(out));
}

// Each kind the file leaves out is named with its count and first examples;
// no writes nothing, yes writes the file, and the log has every item.
TEST_F(GedcomLossTest, TheQuestionNamesWhatTheFileLeavesOut) {
    family();
    KelObject* anne = person(L"Anne", "female");
    KelObject* bob = person(L"Bob", nullptr);  // no gender
    anne->getProperties().set("religion", persistent("none"), true);
    event(anne, L"Battle of Ivry", "war", "battle");
    event(anne, L"Treaty", "politics", nullptr);
    event(nullptr, L"Flood", "life", "birth");  // no person holds it
    event(anne, L"Birth", "life", "birth")
        ->setWhen(EventTime(year("1772", KelIndianCalendar::getInstance())));
    link(anne, bob, "civil", "divorce");
    // Bob's dating is his own: no birth or death holds it.
    bob->setWhen(EventTime(year("1800")));
    bob->setAutoSize(false, false);
    make(KelObjectKind::WORK, L"Opus 1");
    make(KelObjectKind::PICTURE, L"Portrait");
    auto* paris = static_cast<KelLogicalLocation*>(make(KelObjectKind::LOCATION, L"Paris"));
    const std::uint32_t shape = paris->setPosition(GISPoint(48.85, 2.35));
    ASSERT_NE(shape, 0u);
    db().addReference(paris->getLid(),
                      KelReference(db().getName(), KelReference::GIS, shape, KelReference::AGG));

    std::ostringstream logged;
    QYIO::log()->bind(&logged);
    QYIO::log()->enable();
    EXPECT_FALSE(save(false));
    QYIO::log()->disable();
    QYIO::log()->bind(&std::cout);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_TRUE(KelRepository::instance()->declined());
    ASSERT_EQ(messenger.questions.size(), 1u);
    const std::string& asked = messenger.questions[0];
    for (const char* part : {
             "The GEDCOM file ",
             " will not hold all of the database New Database ",
             "\n- 3 events that are no births, deaths or titles of persons: 1 life/birth, 1 "
             "politics, 1 war/battle; \"Battle of Ivry\", \"Treaty\", \"Flood\".",
             "\n- 1 link between persons other than a marriage, an engagement, a couple or a "
             "parent's: 1 civil/divorce; \"Anne\" and \"Bob\".",
             "\n- 1 work: \"Opus 1\".",
             "\n- 1 picture: \"Portrait\".",
             "\n- 1 location that no written place names: \"Paris\".",
             "\n- 1 geographic shape or position of a location: \"Paris\".",
             "\n- 1 person's own dating, which no birth or death holds: \"Bob\".",
             "\n- 1 property: 1 \"religion\"; \"religion\" of the person \"Anne\".",
             "\n- 1 date of a calendar that GEDCOM cannot name, converted to the Gregorian "
             "calendar:",
             "\nThe log lists each of them.\nWrite the GEDCOM file without them?",
         })
        EXPECT_NE(asked.find(part), std::string::npos) << part << "\nin\n" << asked;
    for (const char* part : {"leaves out an event that the file has no record for: \"Flood\"",
                             "leaves out a work: \"Opus 1\"",
                             "leaves out the shape or position of a location: \"Paris\""})
        EXPECT_NE(logged.str().find(part), std::string::npos) << part << "\nin\n" << logged.str();
    EXPECT_EQ(asked.find("different source"), std::string::npos);
    EXPECT_EQ(asked.find("\"Jo\""), std::string::npos) << asked;

    messenger.questions.clear();
    EXPECT_TRUE(save(true));
    EXPECT_EQ(messenger.questions.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_FALSE(KelRepository::instance()->declined());
}

// Past ten of a kind the message counts the others; the log names them all.
TEST_F(GedcomLossTest, ManyOfAKindAreCounted) {
    for (int i = 0; i < 12; ++i)
        make(KelObjectKind::WORK, (L"Work " + std::to_wstring(i)).c_str());
    KelGedcomLoss loss;
    messenger.answer = true;
    ASSERT_TRUE(exportGedcom(db(), out, &loss));
    EXPECT_EQ(loss.count(KelGedcomLoss::kWorks), 12u);
    ASSERT_EQ(messenger.questions.size(), 1u);
    EXPECT_NE(messenger.questions[0].find("\"Work 9\" and 2 more."), std::string::npos)
        << messenger.questions[0];
}

// Of many sorts of one kind the question counts the ten most frequent and
// says how many sorts more there are.
TEST_F(GedcomLossTest, ManySortsOfAKindAreCounted) {
    for (int i = 0; i < 12; ++i)
        event(nullptr, (L"Event " + std::to_wstring(i)).c_str(),
              ("class" + std::to_string(100 + i)).c_str(), nullptr);
    event(nullptr, L"Again", "class111", nullptr);
    KelGedcomLoss loss;
    messenger.answer = true;
    ASSERT_TRUE(exportGedcom(db(), out, &loss));
    ASSERT_EQ(messenger.questions.size(), 1u);
    const std::string& asked = messenger.questions[0];
    EXPECT_NE(asked.find("persons: 2 class111, 1 class100, "), std::string::npos) << asked;
    EXPECT_NE(asked.find(", 1 class108 and 2 sorts more;"), std::string::npos) << asked;
    EXPECT_EQ(asked.find("class109"), std::string::npos) << asked;
}

}  // namespace
