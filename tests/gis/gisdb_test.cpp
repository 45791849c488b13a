// The geographic database, its "gis" element reader and writer, and round
// trips of every kind of shape.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "kel/gis/gisdb.h"
#include "kel/gis/gisxml.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

// "%a" prints the double as a hexadecimal fraction without rounding, so two values differing in
// the last bit, or 0.0 and -0.0, give different texts, while 3.0 always reads 0x1.8p+1.
std::string hex(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a", v);
    return buf;
}

std::string narrow(const std::wstring& w) {
    return QyXml::wideToUtf8(w);
}

// A text of everything an instance holds that a file can carry, with exact
// coordinates; two instances that read alike give the same text.
void describe(const GISContainer& c, std::ostream& out, const std::string& indent);

// Writes one line for the object, then descends into it if it is also a container. Ownership comes
// from the holding item, not from the object, so the caller passes it in; the same line string can
// be "own" at the top and "ref" inside a chain.
void describeObject(const GISObject& o, bool owned, std::ostream& out, const std::string& indent) {
    out << indent << (owned ? "own " : "ref ") << "kind=" << o.getKind() << " id=" << o.getId()
        << " level=" << o.getLevel() << " label=" << narrow(o.getLabel());
    if (const auto* s = dynamic_cast<const GISString*>(&o)) {
        out << " points=";
        for (const GISPoint& p : s->getPoints())
            out << "(" << hex(p.latitude()) << "," << hex(p.longitude()) << ")";
    } else if (const auto* n = dynamic_cast<const GISNodeLabel*>(&o)) {
        out << " at=(" << hex(n->getPosition().latitude()) << ","
            << hex(n->getPosition().longitude()) << ")";
    } else if (const auto* t = dynamic_cast<const GISText*>(&o)) {
        out << " text=" << narrow(t->getText()) << " at=(" << hex(t->getPosition().latitude())
            << "," << hex(t->getPosition().longitude()) << ")";
    }
    out << "\n";
    // This cast is separate from the chain of casts above because chains are containers and still
    // need their own line first. The two extra blanks per level make nesting part of the compared
    // text, so an item moved into or out of a chain shows up as a difference.
    if (const auto* c = dynamic_cast<const GISContainer*>(&o)) describe(*c, out, indent + "  ");
}

void describe(const GISContainer& c, std::ostream& out, const std::string& indent) {
    for (const auto& item : c.getItems())
        describeObject(*item.object(), item.isOwned(), out, indent);
}

// Starts with the last id, then the container, then the manifolds. The map key ("MF4") and the id
// stored in the manifold ("id=4") are printed apart, because they are set separately and a reading
// must restore both.
std::string describe(const GISDbInstance& gis) {
    std::ostringstream out;
    out << "last id " << gis.getLastId() << "\n";
    describe(gis.getContainer(), out, "");
    for (const auto& [id, m] : gis.getManifolds()) {
        out << "MF" << id << " id=" << m.getId() << " layer=" << m.getLevel()
            << " name=" << narrow(m.getLabel()) << "\n";
        describe(m, out, "  ");
    }
    return out.str();
}

// Gives a test its own temporary folder for files and a messenger whose recorded errors it can
// inspect. GoogleTest builds a new fixture object per test, so neither files nor errors carry over
// from one test to the next.
class GisDbTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return m_dir.file(name); }
    std::string write(const std::string& name, const std::string& text) const {
        return m_dir.write(name, text);
    }
    // Reads a "database" document whose "gis" element is given.
    bool readGis(GISDbInstance& gis, const std::string& gisElement) {
        return gis.read(write("db.zrk", "<?xml version=\"1.0\"?>\n<database version=\"1.3\">" +
                                            gisElement + "</database>\n"));
    }
    // Writes one instance to rt.zrk and reads it into the other. ASSERT_TRUE needs a void function
    // and leaves only this helper, so a failed write skips the reading but the calling test goes
    // on to its own comparisons.
    void roundTrip(const GISDbInstance& written, GISDbInstance& read) {
        ASSERT_TRUE(GISWriteFile(written, path("rt.zrk")));
        ASSERT_TRUE(read.read(path("rt.zrk")));
    }

    TempDir m_dir;
    RecordingMessenger m_messenger;
};

TEST_F(GisDbTest, ManifoldIds) {
    GISDbInstance gis;
    EXPECT_EQ(gis.getLastId(), 1u);
    EXPECT_FALSE(gis.isModified());
    // A new id is the lowest number free above the highest key, here 1 for an empty map, and
    // asking for it also creates the manifold. With 2 and 7 added the next is 8, so the map then
    // holds 1, 2, 7 and 8.
    EXPECT_EQ(gis.newManifoldId(), 1u);
    gis.getManifold(2);
    gis.getManifold(7).setLabel(L"seven");
    EXPECT_EQ(gis.newManifoldId(), 8u);
    EXPECT_EQ(gis.getManifolds().size(), 4u);
    EXPECT_TRUE(gis.getManifolds().at(8).getLabel().empty());

    gis.getManifold(0xFFFFFFFFu);
    // With the largest 32-bit key in use, one past the highest would overflow, so the search falls
    // back to the first gap: 1 and 2 are taken, which gives 3.
    EXPECT_EQ(gis.newManifoldId(), 3u);  // no wrap to 0

    gis.addObject(new GISNodeLabel(GISPoint(1, 1), 0));
    gis.setLastId(40);
    gis.clear();
    EXPECT_TRUE(gis.getManifolds().empty());
    EXPECT_EQ(gis.getContainer().getCount(), 0u);
    // Clearing drops objects and manifolds but keeps the last id, so code that reuses a cleared
    // instance must reset it itself if it wants to count from the start.
    EXPECT_EQ(gis.getLastId(), 40u);
}

TEST_F(GisDbTest, DumpOfAFreshInstance) {
    GISDbInstance gis;
    std::ostringstream out;
    out << gis;
    const std::string text = out.str();
    // Finding the text backwards from position 0 tests for a prefix. The expectation stops after
    // "[GIS Container: " and the next one resumes at "layer=-1", so what the dump prints between
    // them is left unchecked.
    EXPECT_EQ(text.rfind("0: NONE, 1: TEXT, 2: CHAIN(RU), 3: RING, 4: STRING(LS), 5: NODE(NE), "
                         "6: NODE LABEL(NL), 7: MANIFOLD(MF)\n[GIS Database (1)]\n-- "
                         "Container:\n[GIS Container: ",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("layer=-1, #0]\n-- Manifolds:\n"), std::string::npos);
    // "MANIFOLD(" has nine characters, so the first "MF" must be the one in the legend line, not
    // an entry for a manifold.
    EXPECT_EQ(text.find("MF"), text.rfind("MANIFOLD(MF)") + 9);

    gis.getManifold(3).setLabel(L"x");
    std::ostringstream two;
    two << gis;
    EXPECT_NE(two.str().find("\nMF3: [GIS Container: "), std::string::npos);
}

TEST_F(GisDbTest, ReadingTheElementGrammar) {
    GISDbInstance gis;
    // Line string 5 takes its vertices from both "ne" and "nl". Chain 8 drops the unknown 99, and
    // chain 9 gets only 6. In the manifold the unknown label 77 is dropped, the second mention of
    // chain 8 is ignored, and line string 6, already in chain 9, is not added. The label with
    // coordinates but no id becomes the manifold's own. Layer codes show up as numbers: HS is 1,
    // HY is 2, RD is 3, and a missing code on a label is 0.
    ASSERT_TRUE(readGis(gis, R"(
      <gis id="12">
        <nl la="48.8566" lo="2.35" fc="HS" id="3"><name lg="fr" val="Paris"/></nl>
        <nl la="45.76" lo="4.83"/>
        <ls id="5"><ne la="1" lo="1"/><nl la="2" lo="2" lb="dropped"/></ls>
        <ls id="6"><ne la="3" lo="3"/></ls>
        <ru id="8" level="2" fc="PP"><ls id="5"/><ls id="99"/></ru>
        <ru id="9"><ls id="5"/><ls id="6"/></ru>
        <gt id="4" label="Île-de-France" accuracy="" fc="">
          <nl id="3"/><nl id="77"/>
          <nl la="1.5" lo="2.5" fc="RD"><name lg="fr" val="inner"/></nl>
          <ru id="8"/><ru id="8"/><ls id="6"/>
          <txt la="7" lo="8" txt="note"/>
        </gt>
        <gt id="4" label="again" fc="HY"><nl id="3"/></gt>
      </gis>)"));
    // The hexadecimal values follow from the input: 0x1.8p+1 is 1.5 times 2, or 3, and 0x1.cp+2 is
    // 1.75 times 4, or 7. The order of lines is also checked, including the label that the second
    // "gt" appends after the items of the first.
    EXPECT_EQ(
        describe(gis),
        "last id 12\n"
        "own kind=6 id=3 level=1 label=Paris at=(0x1.86da5119ce076p+5,0x1.2cccccccccccdp+1)\n"
        "own kind=6 id=0 level=0 label= at=(0x1.6e147ae147ae1p+5,0x1.351eb851eb852p+2)\n"
        "own kind=4 id=5 level=0 label= points=(0x1p+0,0x1p+0)(0x1p+1,0x1p+1)\n"
        "own kind=4 id=6 level=0 label= points=(0x1.8p+1,0x1.8p+1)\n"
        "own kind=2 id=8 level=2 label=\n"
        "  ref kind=4 id=5 level=0 label= points=(0x1p+0,0x1p+0)(0x1p+1,0x1p+1)\n"
        "own kind=2 id=9 level=-1 label=\n"  // 5 is taken already
        "  ref kind=4 id=6 level=0 label= points=(0x1.8p+1,0x1.8p+1)\n"
        "MF4 id=4 layer=2 name=again\n"  // the second "gt" renames and adds
        "  ref kind=6 id=3 level=1 label=Paris at=(0x1.86da5119ce076p+5,0x1.2cccccccccccdp+1)\n"
        "  own kind=6 id=0 level=3 label=inner at=(0x1.8p+0,0x1.4p+1)\n"
        "  ref kind=2 id=8 level=2 label=\n"
        "    ref kind=4 id=5 level=0 label= points=(0x1p+0,0x1p+0)(0x1p+1,0x1p+1)\n"
        "  own kind=1 id=0 level=0 label= text=note at=(0x1.cp+2,0x1p+3)\n"
        "  ref kind=6 id=3 level=1 label=Paris at=(0x1.86da5119ce076p+5,0x1.2cccccccccccdp+1)\n");
    // References to ids that do not exist, 99 and 77 above, are passed over without an error
    // message.
    EXPECT_TRUE(m_messenger.errors.empty());
}

TEST_F(GisDbTest, VersionsAndOddDocuments) {
    // A successful reading takes the last id from the element, or 0 if it has none, whereas a
    // document without a usable "gis" element succeeds and keeps the initial 1. With two elements
    // the objects add up and the later id wins; version 9 on the second is accepted, although 1.1
    // in the case before is refused. A failure leaves 0 objects and last id 1, even where a good
    // label came before the bad one.
    const struct {
        const char* name;
        std::string text;
        bool ok;
        std::size_t objects;
        std::uint32_t lastId;
        // Start of the first expected message. A null pointer means that messages are not checked,
        // which covers the successes and also the last case, a failure whose wording is left open.
        const char* error;
    } cases[] = {
        {"no version", "<database><gis id=\"4\"><nl la=\"1\" lo=\"2\"/></gis></database>", true, 1,
         4, nullptr},
        {"version 1.0", "<database><gis version=\"1.0\"><nl la=\"1\" lo=\"2\"/></gis></database>",
         true, 1, 0, nullptr},
        {"version 1.1",
         "<database><gis version=\"1.1\" id=\"4\"><nl la=\"1\" lo=\"2\"/></gis></database>", false,
         0, 1, "Invalid database version: 1.1"},
        {"root gis", "<gis id=\"4\"><nl la=\"1\" lo=\"2\"/></gis>", true, 0, 1, nullptr},
        {"no gis element", "<database><event id=\"1\"/></database>", true, 0, 1, nullptr},
        {"two gis elements",
         "<database><gis id=\"2\"><nl la=\"1\" lo=\"2\"/></gis><gis id=\"3\" version=\"9\"><nl "
         "la=\"1\" "
         "lo=\"2\"/></gis></database>",
         true, 2, 3, nullptr},
        {"exponent and blanks", "<database><gis><nl la=\" 1.5E2 \" lo=\"-2e-3\"/></gis></database>",
         true, 1, 0, nullptr},
        {"bad latitude",
         "<database><gis><nl la=\"1\" lo=\"2\"/><nl la=\"1,5\" lo=\"2\"/></gis></database>", false,
         0, 1, "Invalid file format."},
        {"missing longitude", "<database><gis><ls><ne la=\"1\"/></ls></gis></database>", false, 0,
         1, "Invalid file format."},
        {"hex is no XML double", "<database><gis><nl la=\"0x10\" lo=\"2\"/></gis></database>",
         false, 0, 1, "Invalid file format."},
        {"bad vertex of a long line",
         "<database><gis><ls><ne la=\"1\" lo=\"2\"/><ne la=\"3\" lo=\"4\"/><ne la=\"1e\" "
         "lo=\"2\"/></ls></gis></database>",
         false, 0, 1, "Invalid file format."},
        {"vertex in a number too long for a word",
         "<database><gis><ls><ne la=\"1\" lo=\"2\"/><ne la=\"3\" "
         "lo=\"1234567890123456789012345678901234567890x\"/></ls></gis></database>",
         false, 0, 1, "Invalid file format."},
        {"cut short", "<database><gis id=\"7\"><nl la=\"1\" lo=\"2\"/><ls><ne la=\"1\" lo=", false,
         0, 1, "SAX Parser error"},
        {"not xml", "\x01\x02 garbage", false, 0, 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The messenger is shared by the whole loop, so without this a message from an earlier
        // case would be taken for the first one of the current case.
        m_messenger.errors.clear();
        GISDbInstance gis;
        EXPECT_EQ(gis.read(write("case.zrk", c.text)), c.ok);
        EXPECT_EQ(gis.getContainer().getCount(), c.objects);
        EXPECT_EQ(gis.getLastId(), c.lastId);
        if (c.error) {
            ASSERT_FALSE(m_messenger.errors.empty());
            EXPECT_EQ(m_messenger.errors.front().rfind(c.error, 0), 0u)
                << m_messenger.errors.front();
        }
    }
    GISDbInstance gis;
    EXPECT_FALSE(gis.read(path("missing.zrk")));
}

// A reading takes effect as a whole or not at all. The second document begins with a valid label
// and a new last id 9, and fails only inside its "gt", by which time parts of it have been read;
// none of that may reach the instance.
TEST_F(GisDbTest, AFailedReadingLeavesTheInstanceAsItWas) {
    GISDbInstance gis;
    ASSERT_TRUE(readGis(
        gis,
        "<gis id=\"5\"><nl la=\"1\" lo=\"2\" id=\"1\"/><gt id=\"1\"><nl id=\"1\"/></gt></gis>"));
    const std::string before = describe(gis);
    EXPECT_FALSE(readGis(
        gis,
        "<gis id=\"9\"><nl la=\"3\" lo=\"4\"/><gt id=\"1\"><nl la=\"x\" lo=\"1\"/></gt></gis>"));
    EXPECT_EQ(describe(gis), before);

    // A second good reading adds to the first.
    ASSERT_TRUE(readGis(
        gis,
        "<gis id=\"5\"><nl la=\"1\" lo=\"2\" id=\"1\"/><gt id=\"1\"><nl id=\"1\"/></gt></gis>"));
    // Labels from separate files are not merged, even when id and position are equal, so the
    // container now has two with id 1.
    EXPECT_EQ(gis.getContainer().getCount(), 2u);
    ASSERT_EQ(gis.getManifolds().at(1).getCount(), 2u);
    // The two references name the same id but lead to different labels: an id is resolved among
    // the objects of the document being read, not against what the instance already held.
    EXPECT_NE(gis.getManifolds().at(1).getItems()[0].object(),
              gis.getManifolds().at(1).getItems()[1].object());
}

// Builds an instance with shared and owned shapes at several depths and compares descriptions
// after one trip and after two. Objects are allocated with new and handed over: addObject makes
// the container the owner, and add with true does the same for a chain or manifold, while false
// only refers.
TEST_F(GisDbTest, RoundTripOfEveryShape) {
    GISDbInstance gis;
    gis.setLastId(321);
    auto* paris = new GISNodeLabel(GISPoint(48.856614, 2.3522219), 1);
    paris->setLabel(L"Paris « Lutèce » ß 東京");
    paris->setId(10);
    gis.addObject(paris);
    auto* plain = new GISNodeLabel(GISPoint(-33.8688197, 151.2092955), 0);
    gis.addObject(plain);
    auto* seine = new GISString();
    seine->setId(20);
    // Dividing by 3.0 gives longitudes with no finite binary or decimal form, so the points come
    // back equal only if enough digits are written.
    for (int i = 0; i < 50; ++i)
        seine->addPoint(GISPoint(48 + i * 0.0123456789, 2 + i / 3.0));
    gis.addObject(seine);
    auto* bank = new GISString();
    bank->setId(21);
    // The bank starts at the last point of the other line string and ends at its first, closing
    // the ring. The points between test the number format: 5e-324 is the smallest positive double,
    // and -0.0 must keep its sign.
    bank->addPoint(seine->lastPoint());
    bank->addPoint(GISPoint(1e-300, -1e300));
    bank->addPoint(GISPoint(5e-324, -0.0));
    bank->addPoint(seine->firstPoint());
    gis.addObject(bank);
    auto* ring = new GISChain();
    ring->setId(30);
    ring->setLevel(2);
    // False here, because the container already owns both line strings; a second owner would
    // delete them again.
    ring->add(seine, false);
    ring->add(bank, false);
    gis.addObject(ring);
    auto* line = new GISChain();  // layer -1, no id, owning its line string
    line->add(new GISString(), true);
    static_cast<GISString*>(line->getItems()[0].object())->addPoint(GISPoint(7, 8));
    gis.addObject(line);
    auto* spare = new GISString();
    spare->setId(22);
    spare->addPoint(GISPoint(9, 9));
    gis.addObject(spare);

    GISManifold& area = gis.getManifold(gis.newManifoldId());
    // The id is set to the map key because the reader gives a manifold the same number in both
    // places, and the description prints both.
    area.setId(1);
    area.setLabel(L"Île-de-France");
    area.setLevel(2);
    area.add(paris, false);
    area.add(ring, false);
    auto* own = new GISNodeLabel(GISPoint(48.1, 2.2), 3);
    own->setLabel(L"[position]");
    area.add(own, true);
    auto* ownString = new GISString();  // lost on reload before
    ownString->addPoint(GISPoint(0.1, 0.2));
    ownString->addPoint(GISPoint(0.3, 0.4));
    area.add(ownString, true);
    area.add(new GISText(GISPoint(4, 5), L"remarque"), true);
    auto* ownChain = new GISChain();  // a chain of the manifold's own
    ownChain->setId(31);
    ownChain->setLevel(4);
    // The chain belongs to the manifold but mixes a reference to a line string of the container
    // with a part of its own, so ownership has to survive separately at the second level.
    ownChain->add(spare, false);
    auto* ownPart = new GISString();
    ownPart->addPoint(GISPoint(9, 9));
    ownPart->addPoint(GISPoint(9.5, 9.25));
    ownChain->add(ownPart, true);
    area.add(ownChain, true);
    GISManifold& position = gis.getManifold(5);
    position.setId(5);
    position.setLabel(L"[position]");
    position.setLevel(5);
    auto* pos = new GISNodeLabel(GISPoint(43.6, 1.44), 5);
    pos->setId(44);  // owned by the manifold, with an id of its own
    position.add(pos, true);

    GISDbInstance back;
    roundTrip(gis, back);
    EXPECT_EQ(describe(back), describe(gis));
    EXPECT_TRUE(m_messenger.errors.empty());

    // And once more: what was read writes the same.
    GISDbInstance again;
    roundTrip(back, again);
    EXPECT_EQ(describe(again), describe(gis));
}

// Shapes that a reader taking ownership from the content alone got wrong.
TEST_F(GisDbTest, RoundTripOfOwnershipAndOrder) {
    GISDbInstance gis;
    auto* city = new GISNodeLabel(GISPoint(48.5, 2.5), 1);
    city->setId(10);
    city->setLabel(L"city");
    gis.addObject(city);
    auto* unnamed = new GISNodeLabel(GISPoint(1.5, 2.5), 0);  // id 0
    gis.addObject(unnamed);
    auto* early = new GISChain();  // refers to a line string added after it
    early->setId(30);
    gis.addObject(early);
    auto* topEmpty = new GISChain();  // owns a line string without points
    topEmpty->setId(32);
    topEmpty->add(new GISString(), true);
    gis.addObject(topEmpty);
    auto* late = new GISString();
    late->setId(20);
    late->addPoint(GISPoint(3, 4));
    late->addPoint(GISPoint(5, 6));
    gis.addObject(late);
    // The chain comes before this line string in the container, and so in the order of objects,
    // which means the reference can only be resolved once the later object is known.
    early->add(late, false);

    GISManifold& area = gis.getManifold(1);
    area.setId(1);
    area.setLabel(L"area");                                // layer -1
    auto* own = new GISNodeLabel(GISPoint(7.25, 8.5), 3);  // same id as city, its own place
    // Sharing id 10 with the city must not turn this label into a reference: its position and text
    // differ, and both the owned label and the reference next to it have to come back.
    own->setId(10);
    own->setLabel(L"own");
    area.add(own, true);
    area.add(city, false);
    // A reference to a label with id 0 has no id to be found by, yet it must come back as a
    // reference and not as a copy owned by the manifold.
    area.add(unnamed, false);
    auto* emptyChain = new GISChain();
    emptyChain->setId(31);
    area.add(emptyChain, true);
    auto* emptyString = new GISString();
    emptyString->setId(21);
    area.add(emptyString, true);
    auto* nestedEmpty = new GISChain();
    nestedEmpty->add(new GISString(), true);
    area.add(nestedEmpty, true);

    GISDbInstance back;
    roundTrip(gis, back);
    EXPECT_EQ(describe(back), describe(gis));
    EXPECT_EQ(back.getManifolds().at(1).getLevel(), -1);
    GISDbInstance again;
    roundTrip(back, again);
    EXPECT_EQ(describe(again), describe(gis));
}

TEST_F(GisDbTest, ReferencesOfEarlierFilesStillRead) {
    // A reference written with the label's position, as files of earlier
    // versions have it, and a manifold layer written as "PO".
    GISDbInstance gis;
    // The repeated label 7 agrees with the one at the top in id and position, so it is read as a
    // reference to that object. The last label has coordinates but no id, so the manifold owns it.
    ASSERT_TRUE(readGis(gis,
                        "<gis id=\"5\" version=\"1.0\">"
                        "<nl la=\"1\" lo=\"2\" id=\"7\"><name lg=\"fr\" val=\"a\"/></nl>"
                        "<ls id=\"8\"><ne la=\"1\" lo=\"1\"/></ls><ru id=\"9\"><ls id=\"8\"/></ru>"
                        "<gt id=\"1\" label=\"m\" accuracy=\"\" fc=\"PO\">"
                        "<nl la=\"1\" lo=\"2\" id=\"7\"><name lg=\"fr\" val=\"a\"/></nl>"
                        "<ru id=\"9\"/><nl la=\"3\" lo=\"4\"/></gt></gis>"));
    const GISManifold& m = gis.getManifolds().at(1);
    EXPECT_EQ(m.getLevel(), 0);
    ASSERT_EQ(m.getCount(), 3u);
    EXPECT_FALSE(m.getItems()[0].isOwned());
    // Compares addresses, since a copy with equal contents would also pass a comparison of values.
    EXPECT_EQ(m.getItems()[0].object(), gis.getContainer().getItems()[0].object());
    EXPECT_FALSE(m.getItems()[1].isOwned());
    EXPECT_TRUE(m.getItems()[2].isOwned());
}

TEST_F(GisDbTest, WhatTheFormatDoesNotCarry) {
    GISDbInstance gis;
    gis.getManifold(1).setLabel(L"m");
    // The format has texts only inside a manifold.
    gis.addObject(new GISText(GISPoint(1, 2), L"loose"));
    GISDbInstance back;
    roundTrip(gis, back);
    // Writing and reading both succeed; the loose text is left out without a failure, so a caller
    // cannot tell from the result that something was not stored.
    EXPECT_EQ(back.getLastId(), 1u);
    EXPECT_EQ(back.getContainer().getCount(), 0u);
}

TEST_F(GisDbTest, CoordinatesReadBackExactly) {
    // Covers both signs of zero, the smallest and largest finite doubles, the neighbour of -180
    // and both infinities. These 12 values and 2000 random ones make 1006 points; the fixed seed
    // repeats the same sequence on the same library.
    const double fixed[] = {48.856614,
                            2.3522219,
                            -0.0,
                            0.0,
                            1e-300,
                            5e-324,
                            1.7976931348623157e308,
                            -179.99999999999997,
                            0.1,
                            1.0 / 3.0,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> degrees(-180, 180);
    std::vector<double> values(std::begin(fixed), std::end(fixed));
    for (int i = 0; i < 2000; ++i)
        values.push_back(degrees(random));

    GISDbInstance gis;
    auto* s = new GISString();
    for (std::size_t i = 0; i + 1 < values.size(); i += 2)
        s->addPoint(GISPoint(values[i], values[i + 1]));
    gis.addObject(s);
    GISDbInstance back;
    roundTrip(gis, back);
    EXPECT_EQ(describe(back), describe(gis));

    // The text is the short decimal form, not the 17 digits that would also read back exactly.
    EXPECT_EQ(gisCoordinateText(48.856614), "48.856614");
    EXPECT_EQ(gisCoordinateText(std::nan("")), "NaN");
    double v = 0;
    EXPECT_TRUE(gisParseCoordinate(u"48.8566", v));  // the six-digit form of older files
    EXPECT_EQ(v, 48.8566);
    // Overflow is not an error: the text is well formed, so the call succeeds and stores infinity.
    EXPECT_TRUE(gisParseCoordinate(u"1e999", v));
    EXPECT_TRUE(std::isinf(v));
    for (const char16_t* bad :
         {u"", u" ", u".", u"1e", u"+", u"1.2.3", u"inf", u"nan", u"0x1p3", u"1 2"})
        EXPECT_FALSE(gisParseCoordinate(bad, v)) << QyXml::fromXmlText(bad);
}

// Every text reads to the value of the XML Schema double it spells, or is
// refused, whether it is in the writer's plain form or not.
TEST(GisCoordinateText, ReadsTheSchemaDoubleForms) {
    const double inf = std::numeric_limits<double>::infinity();
    // 9007199254740992 is 2 to the power 53, where doubles stop holding every integer; the next
    // integer lies halfway between two doubles and rounds to the even one, again ...992. 1e22 is
    // the largest power of ten a double holds exactly, 1e23 the first it does not. Values too
    // large become infinity and those too small become zero with their sign kept. Blanks around a
    // number are accepted, blanks inside are not, and infinity must be spelled INF.
    const struct {
        const char16_t* text;
        bool ok;
        double value;
    } cases[] = {
        {u"48.856614", true, 48.856614},
        {u"-4.000000001", true, -4.000000001},
        {u"0", true, 0.0},
        {u"-0", true, -0.0},
        {u"5.", true, 5.0},
        {u".5", true, 0.5},
        {u"-.5", true, -0.5},
        {u"1e-5", true, 1e-5},
        {u"1E5", true, 1e5},
        {u"1e+5", true, 1e5},
        {u"+5", true, 5.0},
        {u" 5 ", true, 5.0},
        {u"2.2250738585072014e-308", true, 2.2250738585072014e-308},
        {u"5e-324", true, 5e-324},
        {u"1e999", true, inf},
        {u"-1e999", true, -inf},
        {u"1e-999", true, 0.0},
        {u"-1e-999", true, -0.0},
        {u"INF", true, inf},
        {u"-INF", true, -inf},
        {u"123456789012345678901234567890123456789.5", true,
         123456789012345678901234567890123456789.5},
        {u"0.000000000000000000000000000000000000000012", true, 1.2e-41},
        // Either side of the bounds of an exact integer and an exact power
        // of ten.
        {u"9007199254740992", true, 9007199254740992.0},
        {u"9007199254740993", true, 9007199254740992.0},
        {u"12345678901234567890", true, 12345678901234567890.0},
        {u"1e22", true, 1e22},
        {u"1e23", true, 1e23},
        {u"123e-22", true, 123e-22},
        {u"3e-23", true, 3e-23},
        {u"1.7976931348623157e308", true, 1.7976931348623157e308},
        {u"1e400", true, inf},
        {u"4.9e-324", true, 4.9e-324},
        {u"\t5\n", true, 5.0},
        {u"0x1p3", false, 0},
        {u"inf", false, 0},
        {u"nan", false, 0},
        {u"1 2", false, 0},
        {u"-", false, 0},
        {u"-.", false, 0},
        {u"--1", false, 0},
        {u"1e-", false, 0},
        {u"1e5.0", false, 0},
        {u"1x", false, 0},
        {u"1-", false, 0},
        {u"e5", false, 0},
        {u"1,5", false, 0},
        {u"12345678901234567890123456789012345678901234567890x", false, 0},
    };
    for (const auto& c : cases) {
        // No accepted case expects 12345, so a call that reports success without storing a value
        // is caught.
        double v = 12345;
        EXPECT_EQ(gisParseCoordinate(c.text, v), c.ok) << QyXml::fromXmlText(c.text);
        if (!c.ok) continue;
        EXPECT_EQ(v, c.value) << QyXml::fromXmlText(c.text);
        // Since -0.0 == 0.0 holds, the comparison above cannot tell "-0" from "0"; the sign bit
        // can.
        EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << QyXml::fromXmlText(c.text);
    }
}

// Short decimal texts, as files of six-digit coordinates hold them, and
// long ones read to the correctly rounded double of the text.
TEST(GisCoordinateText, DecimalTextsReadToTheNearestDouble) {
    std::mt19937 random(11);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int i = 0; i < 20000; ++i) {
        std::string text = pick(0, 1) ? "-" : "";
        const int count = pick(1, 22);
        const int point = pick(0, count);
        for (int d = 0; d < count; ++d) {
            // The point goes before digit number "point": with count 3 and point 1 the text looks
            // like 1.23. For 0 or count no point is written, so whole numbers occur too.
            if (d == point && point > 0) text += '.';
            text += static_cast<char>('0' + pick(0, 9));
        }
        // About a third of the texts get an exponent. With at most 22 digits and exponents within
        // 40 of zero, values stay far inside the range of a double, so from_chars cannot report an
        // overflow or underflow.
        if (pick(0, 2) == 0) text += "e" + std::to_string(pick(-40, 40));
        double expected = 0;
        ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), expected).ec, std::errc())
            << text;
        const std::u16string wide(text.begin(), text.end());
        double v = 0;
        ASSERT_TRUE(gisParseCoordinate(wide.c_str(), v)) << text;
        // Compares bytes rather than values, so a zero with the wrong sign fails as well.
        EXPECT_EQ(std::memcmp(&v, &expected, sizeof v), 0) << text << " " << v << " " << expected;
    }
}

TEST_F(GisDbTest, AFailedWriteLeavesTheTargetAlone) {
    GISDbInstance gis;
    gis.addObject(new GISNodeLabel(GISPoint(1, 2), 0));
    EXPECT_FALSE(GISWriteFile(gis, path("no-such-folder/db.zrk")));
    ASSERT_EQ(m_messenger.errors.size(), 1u);
    EXPECT_NE(m_messenger.errors[0].find("no-such-folder/db.zrk"), std::string::npos);

    const std::string target = write("keep.zrk", "old content");
    fs::create_directory(path("keep.zrk.dir"));
    ASSERT_TRUE(GISWriteFile(gis, target));
    std::size_t files = 0;
    // Adds 1 for a regular file and 0 for the folder made above, so the count covers the target
    // and any leftover, including one from the earlier failed write.
    for (const auto& entry : fs::directory_iterator(m_dir.path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);  // no temporary file is left behind

    // A target that is a folder cannot be replaced: nothing changes.
    EXPECT_FALSE(GISWriteFile(gis, path("keep.zrk.dir")));
    EXPECT_TRUE(fs::is_directory(path("keep.zrk.dir")));
}

TEST_F(GisDbTest, AWrittenFileKeepsToTheUmaskOrToTheModeItHad) {
    GISDbInstance gis;
    // With mask 077 a file created with the usual 0666 ends up as 0600. The mask belongs to the
    // whole process, so the old value is kept to be put back for later tests.
    const mode_t previous = ::umask(077);
    ASSERT_TRUE(GISWriteFile(gis, path("new.zrk")));
    const std::string kept = write("kept.zrk", "old");
    // Setting permissions directly is not subject to the mask. The group read bit in 0640 is one
    // that the mask would remove from a new file, so finding it after the rewrite shows that the
    // old mode was carried over.
    fs::permissions(kept, fs::perms(0640));
    ASSERT_TRUE(GISWriteFile(gis, kept));
    ::umask(previous);
    EXPECT_EQ(fs::status(path("new.zrk")).permissions(), fs::perms(0600));
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms(0640));
}

}  // namespace

namespace {

TEST(GisDbDump, GoesToTheStreamOnlyWhenItIsOn) {
    GISDbInstance gis;
    std::ostringstream target;
    QyOstream os;
    // Binding a target is not enough: the stream stays off until enable is called, so the first
    // dump leaves the target empty and the second must equal the output of the << operator.
    os.bind(&target);
    gis.dump(os);
    EXPECT_TRUE(target.str().empty());
    os.enable();
    gis.dump(os);
    std::ostringstream expected;
    expected << gis;
    EXPECT_EQ(target.str(), expected.str());
}

}  // namespace
