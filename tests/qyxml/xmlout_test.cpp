// The one serialiser of the XML writers: the bytes of a document, the file
// made of them, and a document the library cannot write, which leaves the
// old file as it was.
#include "qycore/qyxml.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <xercesc/dom/DOM.hpp>

#include <filesystem>
#include <memory>
#include <string>

using namespace xercesc;

namespace {

struct Released {
    void operator()(DOMDocument* d) const { d->release(); }
};
using Document = std::unique_ptr<DOMDocument, Released>;

// <root a="Grégorien"><child/>text</root>, with text as the last child's
// content.
Document makeDocument(const std::u16string& text) {
    EXPECT_TRUE(QyXml::initialize());
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"Core");
    Document doc(impl->createDocument(nullptr, u"root", nullptr));
    DOMElement* root = doc->getDocumentElement();
    root->setAttribute(u"a", u"Gr\u00E9gorien");
    root->appendChild(doc->createElement(u"child"));
    root->appendChild(doc->createTextNode(text.c_str()));
    return doc;
}

std::size_t entries(const std::string& dir) {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        ++n;
    }
    return n;
}

TEST(QyXmlSerialize, WritesPrettyPrintedUtf8AndTheFileHoldsTheSameBytes) {
    const Document doc = makeDocument(u"F\u00E9vrier");
    std::string bytes;
    std::string error;
    ASSERT_TRUE(QyXml::serialize(doc.get(), bytes, error)) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(bytes,
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
              "<root a=\"Gr\xC3\xA9gorien\">\n\n  <child/>F\xC3\xA9vrier\n\n</root>\n");

    TempDir dir;
    const std::string path = dir.write("doc.xml", "old");
    ASSERT_TRUE(QyXml::saveDocument(doc.get(), path, error)) << error;
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_EQ(entries(dir.str()), 1u);
}

TEST(QyXmlSerialize, AFailureIsAnErrorAndLeavesTheFileAsItWas) {
    // A lone surrogate has no UTF-8 form.
    const Document broken = makeDocument(std::u16string{u'a', char16_t(0xD800), u'b'});
    std::string bytes = "stale";
    std::string error;
    EXPECT_FALSE(QyXml::serialize(broken.get(), bytes, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(bytes.empty());

    TempDir dir;
    const std::string path = dir.write("doc.xml", "old");
    error.clear();
    EXPECT_FALSE(QyXml::saveDocument(broken.get(), path, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(entries(dir.str()), 1u);

    // A folder that is not there: nothing is written.
    const Document good = makeDocument(u"x");
    error.clear();
    EXPECT_FALSE(QyXml::saveDocument(good.get(), dir.file("none/doc.xml"), error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(entries(dir.str()), 1u);
}

}  // namespace
