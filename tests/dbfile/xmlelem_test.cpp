/*
 * Builds small DOM trees with the shared KelWrite functions and compares the serialised XML with
 * literal strings. A test fills a property set, a text or a property manager, passes root() and
 * doc() of a fresh Doc to a writer and reads the result back through text(). The expected strings
 * depend on Xerces keeping the attributes of an element sorted by name, so the order in which a
 * writer sets them does not show.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "kel/io/xmlelem.h"
#include "kel/lang/kmlstr.h"
#include "kel/model/propdef.h"
#include "kel/model/propmgr.h"
#include "kel/model/property.h"
#include "qycore/qyxml.h"

using namespace xercesc;

namespace {

// A document with a "root" element; text() gives its serialised form
// without the XML declaration and line breaks.
class Doc {
public:
    Doc() {
        // Must come before the registry lookup, because Xerces has to be initialised before its
        // DOM classes are used. It runs again for every Doc, so repeated calls have to be
        // harmless.
        QyXml::initialize();
        impl_ = DOMImplementationRegistry::getDOMImplementation(u"LS");
        doc_ = impl_->createDocument(nullptr, u"root", nullptr);
    }
    // The document belongs to the caller of createDocument(). Releasing it frees its nodes too, so
    // pointers from doc() and root() end with the Doc.
    ~Doc() { doc_->release(); }
    DOMDocument* doc() { return doc_; }
    DOMElement* root() { return doc_->getDocumentElement(); }

    std::string text() {
        // The serialiser and its output belong to the caller and go back through release(), not
        // delete. The target is a local object that only has to outlive write().
        DOMLSSerializer* writer = impl_->createLSSerializer();
        DOMLSOutput* out = impl_->createLSOutput();
        MemBufFormatTarget target;
        out->setEncoding(u"UTF-8");
        out->setByteStream(&target);
        writer->getDomConfig()->setParameter(XMLUni::fgDOMXMLDeclaration, false);
        // Writes from the root element down, so the result starts at "<root".
        writer->write(root(), out);
        out->release();
        writer->release();
        return std::string(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
    }

private:
    DOMImplementation* impl_;
    DOMDocument* doc_;
};

}  // namespace

// An empty set adds no element, but a set whose values are all non-persistent still leaves an
// empty property-set.
TEST(SharedElementWriters, PropertySetWritesPersistentValuesOnly) {
    struct Case {
        const char* what;
        bool withValues;
        bool persistent;
        const char* expected;
    } cases[] = {
        {"empty set", false, false, "<root/>"},
        {"only non-persistent values", true, false, "<root><property-set/></root>"},
        {"persistent values in name order", true, true,
         "<root><property-set><property name=\"a &amp; b\" value=\"&lt;1>\"/>"
         "<property name=\"zé\" value=\"2\"/></property-set></root>"},
    };
    for (const Case& c : cases) {
        Doc d;
        KelPropertySet set;
        if (c.withValues) {
            // Added against name order, so "a & b" coming out first shows that the order is not
            // that of insertion. The values also cover escaping: & and < are replaced in an
            // attribute, > stays.
            set.add("zé", KelPropertyValue(QyValue("2"), false, c.persistent, false));
            set.add("a & b", KelPropertyValue(QyValue("<1>"), true, c.persistent, false));
        }
        KelWritePropertySetElement(d.root(), set, d.doc());
        EXPECT_EQ(d.text(), c.expected) << c.what;
    }
}

TEST(SharedElementWriters, NamesDescriptionsAndBooleans) {
    Doc d;
    KelMLString texts;
    // The two characters after the ampersand become three UTF-8 bytes apiece, spelled out as \x
    // escapes in the expected text.
    texts.setText(L"Fête & \u65e5\u672c", getLanguageId("fr"));
    texts.setText(L"Feast", getLanguageId("en"));
    KelWriteNameElements(texts, d.root(), d.doc());
    KelWriteDescElements(texts, d.root(), d.doc());
    KelWriteBoolAttribute(true, "t", d.root());
    // Set after "t" but expected before it, since the attributes are sorted by name.
    KelWriteBoolAttribute(false, "f", d.root());
    // Ascending language id: whichever of the two was registered first.
    const bool frFirst = getLanguageId("fr") < getLanguageId("en");
    const std::string fr = "lg=\"fr\" val=\"Fête &amp; \xe6\x97\xa5\xe6\x9c\xac\"";
    const std::string en = "lg=\"en\" val=\"Feast\"";
    const std::string frDesc = "<desc lg=\"fr\">Fête &amp; \xe6\x97\xa5\xe6\x9c\xac</desc>";
    const std::string enDesc = "<desc lg=\"en\">Feast</desc>";
    const std::string names =
        frFirst ? "<name " + fr + "/><name " + en + "/>" : "<name " + en + "/><name " + fr + "/>";
    const std::string descs = frFirst ? frDesc + enDesc : enDesc + frDesc;
    EXPECT_EQ(d.text(), "<root f=\"false\" t=\"true\">" + names + descs + "</root>");
}

TEST(SharedElementWriters, PropertyManagerElement) {
    KelPropertyManager m;
    Doc empty;
    KelWritePropertyManagerElement(m, empty.root(), empty.doc());
    // A manager without definitions still writes its element and version.
    EXPECT_EQ(empty.text(), "<root><property-manager version=\"1.1.1.2\"/></root>");

    const int lg = getLanguageId("en");
    const int classId = m.newId("class", false);
    KelPropertyDefinition cls(classId, 0, false, true, false, "",
                              KelPropertyDefinition::ENUMERATION);
    cls.getNames().setText(L"Class", lg);
    // The returned value id is needed twice: to label the value, and as the parent of "birth",
    // where it comes out as super="life".
    const int life = cls.addValue("life", 4, 1, 0, &m);
    cls.getValueLabels(life).setText(L"Life", lg);
    m.getPropertyTable().add("class", cls);

    const int subId = m.newId("sub-class", false);
    KelPropertyDefinition sub(subId, 1, true, false, true, "c", KelPropertyDefinition::ENUMERATION);
    // The parent id turns the definition into a "sub-enumeration" with super="class", although it
    // was constructed with the same ENUMERATION kind as its parent.
    sub.setPid(classId);
    sub.addValue("birth", 0, 0, life, &m);
    m.getPropertyTable().add("sub-class", sub);

    // Odd kinds and groups get no "type" or "group".
    KelPropertyDefinition odd(m.newId("odd", false), 7, false, false, false, "", 42);
    // Added last but expected between "class" and "sub-class": the definitions are written in name
    // order.
    m.getPropertyTable().add("odd", odd);

    Doc d;
    KelWritePropertyManagerElement(m, d.root(), d.doc());
    EXPECT_EQ(d.text(),
              "<root><property-manager version=\"1.1.1.2\">"
              "<property class=\"\" group=\"object\" internal=\"false\" name=\"class\" "
              "persistent=\"true\" readonly=\"false\" type=\"enumeration\">"
              "<name lg=\"en\" val=\"Class\"/>"
              "<enumeration object=\"event\" parent=\"any\">"
              "<value name=\"life\"><name lg=\"en\" val=\"Life\"/></value></enumeration>"
              "</property>"
              "<property class=\"\" internal=\"false\" name=\"odd\" persistent=\"false\" "
              "readonly=\"false\"/>"
              "<property class=\"c\" group=\"prop\" internal=\"true\" name=\"sub-class\" "
              "persistent=\"false\" readonly=\"true\" super=\"class\" type=\"sub-enumeration\">"
              "<enumeration super=\"life\"><value name=\"birth\"/></enumeration>"
              "</property>"
              "</property-manager></root>");
}
