// The stand-alone geographic file is written as the document writer writes
// it: the same bytes for every shape, level, id and text, and the same
// refusal of texts that XML cannot carry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include <xercesc/dom/DOM.hpp>

#include "kel/gis/gisdb.h"
#include "kel/gis/gisxml.h"
#include "qycore/qyxml.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

using namespace xercesc;

namespace {

// The file as the document writer gives it; empty with the reason when it fails.
std::string documentBytes(const GISDbInstance& gis, std::string& error) {
    QyXml::initialize();
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"LS");
    std::unique_ptr<DOMDocument, void (*)(DOMDocument*)> doc(
        impl->createDocument(nullptr, u"database", nullptr), [](DOMDocument* d) { d->release(); });
    GISWriteGisElement(gis, doc->getDocumentElement(), doc.get());
    std::string out;
    try {
        QyXml::serialize(doc.get(), out, error);
    } catch (const DOMException& e) {
        error = QyXml::fromXmlText(e.getMessage());
        out.clear();
    }
    return out;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every kind of item in every place the writer puts one, with the labels
// given to the named ones.
void fill(GISDbInstance& gis, const std::wstring& label, int level) {
    gis.setLastId(4000000000u);
    auto* town = new GISNodeLabel(GISPoint(48.856614, 2.3522219), level);
    town->setLabel(label);
    town->setId(10);
    gis.addObject(town);
    gis.addObject(new GISNodeLabel(GISPoint(-0.0, 5e-324), 0));  // no id, no label
    auto* river = new GISString();
    river->setId(20);
    for (int i = 0; i < 40; ++i)
        river->addPoint(GISPoint(48 + i * 0.0123456789, 2 + i / 3.0));
    gis.addObject(river);
    auto* odd = new GISString();
    odd->setId(21);
    odd->addPoint(GISPoint(std::numeric_limits<double>::infinity(), -1e300));
    odd->addPoint(GISPoint(-std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()));
    gis.addObject(odd);
    gis.addObject(new GISString());  // no points, no id
    auto* ring = new GISChain();
    ring->setId(30);
    ring->setLevel(level);
    ring->add(river, false);
    ring->add(odd, false);
    gis.addObject(ring);
    auto* owning = new GISChain();  // layer -1, owning its parts
    auto* part = new GISString();
    part->addPoint(GISPoint(7, 8));
    owning->add(part, true);
    owning->add(new GISString(), true);
    owning->add(new GISText(GISPoint(1, 1), label), true);  // not written in a chain
    gis.addObject(owning);
    gis.addObject(new GISChain());                         // empty
    gis.addObject(new GISText(GISPoint(1, 2), L"loose"));  // not written at top level

    GISManifold& area = gis.getManifold(1);
    area.setId(1);
    area.setLabel(label);
    area.setLevel(level);
    area.add(town, false);
    area.add(ring, false);
    area.add(river, false);
    auto* own = new GISNodeLabel(GISPoint(48.1, 2.2), 3);
    own->setLabel(label);
    area.add(own, true);
    auto* ownString = new GISString();
    ownString->addPoint(GISPoint(0.1, 0.2));
    area.add(ownString, true);
    area.add(new GISText(GISPoint(4, 5), label), true);
    auto* ownChain = new GISChain();
    ownChain->setId(31);
    ownChain->setLevel(4);
    ownChain->add(river, false);
    auto* ownPart = new GISString();
    ownPart->addPoint(GISPoint(9.5, 9.25));
    ownChain->add(ownPart, true);
    area.add(ownChain, true);
    gis.getManifold(7).setLevel(-1);  // empty, no name
}

class GisWriteTest : public ::testing::Test {
protected:
    TempDir m_dir;
    RecordingMessenger m_messenger;
};

TEST_F(GisWriteTest, TheFileHoldsTheBytesOfTheDocumentWriter) {
    const struct {
        const char* name;
        std::wstring label;
    } labels[] = {
        {"plain", L"Paris"},
        {"empty", L""},
        {"markup", L"a&b<c>d\"e'f &amp; ]]>"},
        {"blanks", L"tab\tline\nreturn\r end "},
        {"accents", L"Île-de-France « Lutèce » ß"},
        {"wide",
         std::wstring(L"東京 \U0001F600 \u2028 \u00A0 \uFFFD ") + wchar_t(0x85) + wchar_t(0x7F)},
        {"beyond", std::wstring(1, wchar_t(0x110000)) + L"x"},
    };
    for (const auto& l : labels)
        for (int level : {-1, 0, 1, 5, 6, 9}) {
            SCOPED_TRACE(std::string(l.name) + " level " + std::to_string(level));
            GISDbInstance gis;
            fill(gis, l.label, level);
            std::string error;
            const std::string expected = documentBytes(gis, error);
            ASSERT_FALSE(expected.empty()) << error;
            const std::string path = m_dir.file("out.zrk");
            ASSERT_TRUE(GISWriteFile(gis, path));
            EXPECT_EQ(fileBytes(path), expected);
        }
    // An instance never read, and one without manifolds.
    GISDbInstance fresh;
    std::string error;
    ASSERT_TRUE(GISWriteFile(fresh, m_dir.file("fresh.zrk")));
    EXPECT_EQ(fileBytes(m_dir.file("fresh.zrk")), documentBytes(fresh, error));
    GISDbInstance noAreas;
    noAreas.addObject(new GISNodeLabel(GISPoint(1, 2), 0));
    ASSERT_TRUE(GISWriteFile(noAreas, m_dir.file("n.zrk")));
    EXPECT_EQ(fileBytes(m_dir.file("n.zrk")), documentBytes(noAreas, error));
    EXPECT_TRUE(m_messenger.errors.empty());
}

// A line long enough that the file is written in many pieces.
TEST_F(GisWriteTest, ALongLineIsWrittenWhole) {
    GISDbInstance gis;
    auto* line = new GISString();
    line->setId(1);
    for (int i = 0; i < 20000; ++i)
        line->addPoint(GISPoint(40 + i * 1.234567e-5, -5 + i * 0.0098765432));
    gis.addObject(line);
    auto* chain = new GISChain();
    for (int k = 0; k < 3000; ++k)
        chain->add(line, false);
    gis.addObject(chain);
    gis.getManifold(1).add(chain, false);
    std::string error;
    ASSERT_TRUE(GISWriteFile(gis, m_dir.file("long.zrk")));
    EXPECT_EQ(fileBytes(m_dir.file("long.zrk")), documentBytes(gis, error));
    GISDbInstance back;
    ASSERT_TRUE(back.read(m_dir.file("long.zrk")));
    ASSERT_EQ(back.getContainer().getCount(), 2u);
    EXPECT_EQ(static_cast<GISString*>(back.getContainer().getItems()[0].object())->getPoints(),
              line->getPoints());
}

// A long line read from its file and written again gives the file's very
// bytes, for coordinates of six digits as older files hold them as well as
// for the shortest texts of any double.
TEST_F(GisWriteTest, ALongLineReadAndWrittenAgainKeepsItsBytes) {
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> degrees(-180, 180);
    std::uniform_int_distribution<int> sixDigits(-1799999, 1799999);
    GISDbInstance gis;
    gis.setLastId(3);
    auto* line = new GISString();
    line->setId(1);
    for (int i = 0; i < 30000; ++i) {
        const double la = i % 2 ? sixDigits(random) / 1e4 : degrees(random);
        const double lo = i % 3 ? sixDigits(random) / 1e4 : degrees(random) * 1e-7;
        line->addPoint(GISPoint(la, lo));
    }
    gis.addObject(line);
    const std::string first = m_dir.file("first.zrk"), second = m_dir.file("second.zrk");
    ASSERT_TRUE(GISWriteFile(gis, first));
    GISDbInstance back;
    ASSERT_TRUE(back.read(first));
    ASSERT_TRUE(GISWriteFile(back, second));
    EXPECT_TRUE(fileBytes(first) == fileBytes(second));
    ASSERT_EQ(back.getContainer().getCount(), 1u);
    EXPECT_EQ(static_cast<GISString*>(back.getContainer().getItems()[0].object())->getPoints(),
              line->getPoints());
    EXPECT_TRUE(m_messenger.errors.empty());
}

// Texts that XML 1.0 cannot hold are refused as before: no file, the
// target untouched and the writer's reason told.
TEST_F(GisWriteTest, TextsThatXmlCannotHoldAreRefusedAsBefore) {
    const std::wstring bad[] = {std::wstring(L"a\x01"), std::wstring(L"\x0B"), L"x\uFFFE",
                                L"\uFFFF"};
    const std::string target = m_dir.write("keep.zrk", "old content");
    for (const std::wstring& label : bad) {
        GISDbInstance gis;
        fill(gis, label, 2);
        std::string error;
        EXPECT_TRUE(documentBytes(gis, error).empty());
        m_messenger.errors.clear();
        EXPECT_FALSE(GISWriteFile(gis, target));
        ASSERT_EQ(m_messenger.errors.size(), 1u);
        EXPECT_EQ(m_messenger.errors[0],
                  "Cannot write the geographic database " + target + ": " + error);
        EXPECT_EQ(fileBytes(target), "old content");
    }
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);
}

}  // namespace
