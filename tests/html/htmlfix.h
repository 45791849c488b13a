// Shared helpers of the HTML tests: the page folder under a temporary home,
// a small database with every kind of page, well-formedness through the XML
// reader (no external DTD is loaded) and file reading.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kel/html/htmlnav.h"
#include "kel/model/dbgroup.h"
#include "kel/model/kapp.h"
#include "qycore/qysaxh.h"
#include "qycore/qyxml.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

int englishId();

// The element names of a parsed file, in document order.
class ElementRecorder : public QySaxHandler {
public:
    ElementRecorder(xercesc::SAXParser* parser, std::string* names)
        : QySaxHandler(parser), names(names) {}
    void startElement(const XMLCh* name, xercesc::AttributeList&) override {
        *names += QyXml::fromXmlText(name) + " ";
    }

private:
    std::string* names;
};

class ElementRecorderFactory : public QySaxHandlerFactory {
public:
    QySaxHandler* createHandler(void* user, xercesc::SAXParser* parser, std::int32_t) override {
        return new ElementRecorder(parser, static_cast<std::string*>(user));
    }
    void releaseHandler(QySaxHandler* handler) override { delete handler; }
};

// Success when the file parses as XML; the failure names the parser's report.
inline ::testing::AssertionResult isWellFormed(const std::string& path) {
    RecordingMessenger messenger;
    ElementRecorderFactory factory;
    std::string names;
    if (QyXml::parseFile(path, &names, factory, 0, false)) return ::testing::AssertionSuccess();
    std::string why;
    for (const std::string& e : messenger.errors)
        why += e + "\n";
    return ::testing::AssertionFailure() << path << " is not well-formed: " << why;
}

inline ::testing::AssertionResult isWellFormedText(const TempDir& dir, const std::string& text) {
    return isWellFormed(dir.write("fragment.xml", text));
}

inline int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// A home directory whose "web/tmp" folder exists.
class HtmlTest : public ::testing::Test {
protected:
    void SetUp() override {
        app()->setHomeDir(home.str());
        std::filesystem::create_directories(home.file("web/tmp"));
    }

    static KelApplication* app() { return KelApplication::instance(); }
    static KelDatabaseGroup& group() { return app()->getDatabases(); }
    static KelDatabaseInstance& db(std::uint32_t dbid) { return group().getDatabase(dbid); }

    TempDir home;
};
