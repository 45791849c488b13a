// The reading of a database file on several threads against the reading on
// one: on the file the program saves from a generated GEDCOM file and on
// damaged or unusual copies of it, the handlers see the same calls at the
// same positions, the user the same messages, and the database read is the
// same one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <sched.h>

#include <xercesc/sax/AttributeList.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include "kel/io/dbread.h"
#include "kel/io/dbscan.h"
#include "kel/io/dbwrite.h"
#include "kel/io/gedmap.h"
#include "kel/model/dbinst.h"
#include "qycore/qysaxh.h"
#include "qycore/qyxml.h"
#include "gengedcom.h"
#include "support/inchild.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

// Binary mode keeps the bytes as they are on disk, so carriage returns and invalid UTF-8 reach the
// comparisons unchanged. A file that cannot be opened gives an empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Small pieces, so that a file of some hundred kilobytes makes many.
KelDatabaseScan::Options smallPieces() {
    KelDatabaseScan::Options options;
    // A fixed count, so that the tests built on these options do not depend on the CPUs of the
    // machine.
    options.threads = 4;
    options.pieceBytes = 4u << 10;
    // With no lower limit, a small copy, such as one cut short near its start, is not left to one
    // thread because of its size.
    options.minBytes = 0;
    return options;
}

// The baseline: each comparison of calls or databases reads the same file once with these options
// and once with the options under test.
KelDatabaseScan::Options oneThread() {
    KelDatabaseScan::Options options;
    options.threads = 1;
    return options;
}

// Every call a handler gets, with the locator's position; the characters
// that follow each other as one text (the parser may cut a text anywhere).
class CallLog {
public:
    // Clearing m_chars is what ends a run of text: the next characters after any other call start
    // an entry of their own.
    void add(std::string line) {
        m_chars = false;
        lines.push_back(std::move(line));
    }
    // Joins adjacent pieces of text by rewriting the last entry. The position kept is that of the
    // latest piece, so two readings may cut "abc" as "a", "bc" or "ab", "c" and still log the same
    // line, provided the text ends at the same place.
    void characters(const XMLCh* chars, XMLSize_t length, const std::string& at) {
        const std::string text = QyXml::fromXmlText(std::u16string_view(chars, length));
        if (m_chars) {
            m_text += text;
            lines.back() = "chars [" + m_text + "] " + at;
            return;
        }
        m_text = text;
        add("chars [" + m_text + "] " + at);
        // Must come after add(), which resets the flag; set before it, the next piece would start
        // a second entry instead of extending this one.
        m_chars = true;
    }
    std::vector<std::string> lines;

private:
    bool m_chars = false;
    std::string m_text;
};

// Logs each call with the number of its pass, "1 " or "2 ". The first handler marks itself done at
// a start tag and names a second one as its successor, which then logs the rest under "2 "; so the
// change of handler is part of what two readings are compared on.
class RecordingHandler : public QySaxHandler {
public:
    // throwAt: the start tag of the second pass at which the handler throws,
    // as a handler does on what it cannot take; -1 for none.
    RecordingHandler(CallLog& log, bool first, int throwAt = -1)
        : QySaxHandler(nullptr), m_log(log), m_first(first), m_throwAt(throwAt) {}

    void setDocumentLocator(const xercesc::Locator* locator) override {
        // The base class gets the locator too, as at() and startElement() ask getLocator() for it.
        QySaxHandler::setDocumentLocator(locator);
        m_log.add(tag("locator"));
    }
    void resetDocument() override { m_log.add(tag("reset")); }
    void startDocument() override { m_log.add(tag("start") + at()); }
    void endDocument() override { m_log.add(tag("end") + at()); }
    // Puts all that can be asked about a start tag into one entry: name, attributes in their order
    // with value and type, and the position. The entry is added before the handler switches or
    // throws, so the tag at which a reading stops is still in the log.
    void startElement(const XMLCh* const name, xercesc::AttributeList& attributes) override {
        std::string line = tag("<") + QyXml::fromXmlText(name);
        for (XMLSize_t i = 0; i < attributes.getLength(); ++i)
            line += " " + QyXml::fromXmlText(attributes.getName(i)) + "=" +
                    QyXml::fromXmlText(attributes.getValue(i)) + "/" +
                    QyXml::fromXmlText(attributes.getType(i));
        // The first attribute is also looked up by its name, so that access by name is compared as
        // well as access by index.
        if (attributes.getLength() > 0) {
            const XMLCh* first = attributes.getName(0);
            line += " first:" + QyXml::fromXmlText(attributes.getValue(first));
        }
        // The system and public ids are logged once per handler, at its first start tag with a
        // locator, which covers both passes without repeating the path in each entry.
        if (!m_ids && getLocator()) {
            m_ids = true;
            line += " ids:" + QyXml::fromXmlText(getLocator()->getSystemId()) + "|" +
                    QyXml::fromXmlText(getLocator()->getPublicId());
        }
        m_log.add(line + at());
        if (m_first) {
            setDone();
            setNextHandler(new RecordingHandler(m_log, false, m_throwAt));
        } else if (m_starts++ == m_throwAt) {
            // An int is matched by no catch clause for std::exception or a SAX exception, so the
            // reading has to cope with a type it cannot know.
            throw 0;
        }
    }
    void endElement(const XMLCh* const name) override {
        m_log.add(tag("</") + QyXml::fromXmlText(name) + at());
    }
    void characters(const XMLCh* const chars, const XMLSize_t length) override {
        m_log.characters(chars, length, at());
    }
    void ignorableWhitespace(const XMLCh* const, const XMLSize_t) override {
        m_log.add(tag("blanks") + at());
    }
    void processingInstruction(const XMLCh* const target, const XMLCh* const data) override {
        m_log.add(tag("?") + QyXml::fromXmlText(target) + " " + QyXml::fromXmlText(data) + at());
    }
    void warning(const xercesc::SAXParseException& e) override { problem("warning", e); }
    void error(const xercesc::SAXParseException& e) override { problem("error", e); }
    void fatalError(const xercesc::SAXParseException& e) override { problem("fatal", e); }

private:
    std::string tag(const std::string& what) const { return (m_first ? "1 " : "2 ") + what; }
    // A missing locator gives "@-" instead of a position, so a reading that failed to set one
    // differs in its log rather than crashing the test.
    std::string at() const {
        if (!getLocator()) return " @-";
        return " @" + std::to_string(getLocator()->getLineNumber()) + ":" +
               std::to_string(getLocator()->getColumnNumber());
    }
    // Logs two positions, the locator's at the time of the call and the one carried by the
    // exception, since a reading in pieces has to get both right. The message text and the system
    // id are compared too.
    void problem(const char* kind, const xercesc::SAXParseException& e) {
        m_log.add(tag(kind) + at() + " " + std::to_string(e.getLineNumber()) + ":" +
                  std::to_string(e.getColumnNumber()) + " " + QyXml::fromXmlText(e.getMessage()) +
                  " " + QyXml::fromXmlText(e.getSystemId()));
    }

    // Held by reference and shared by the handlers of both passes and the factory, so the log must
    // outlive the whole reading.
    CallLog& m_log;
    bool m_first;
    int m_throwAt;
    int m_starts = 0;
    bool m_ids = false;
};

// Hands out first-pass handlers only; the second pass comes from the handler itself, which passes
// throwAt on.
class RecordingFactory : public QySaxHandlerFactory {
public:
    RecordingFactory(CallLog& log, int throwAt) : m_log(log), m_throwAt(throwAt) {}
    QySaxHandler* createHandler(void*, xercesc::SAXParser*, std::int32_t) override {
        return new RecordingHandler(m_log, true, m_throwAt);
    }
    void releaseHandler(QySaxHandler* handler) override {
        // Logging the release makes its place among the calls, and how often it happens, part of
        // the comparison.
        m_log.add("released");
        delete handler;
    }

private:
    CallLog& m_log;
    int m_throwAt;
};

// What one reading gave: the calls, the messages, the result.
struct Reading {
    std::vector<std::string> calls;
    std::vector<std::string> errors;
    bool result = false;
    KelDatabaseScan::Outcome outcome;
};

// Runs one complete reading with its own log, factory and messenger, so nothing carries over
// between the two sides of a comparison. The messenger is handed to nothing: it has to exist
// before parseFile starts and until its errors are copied.
Reading readCalls(const std::string& path, const KelDatabaseScan::Options& options,
                  int throwAt = -1) {
    RecordingMessenger messenger;
    CallLog log;
    RecordingFactory factory(log, throwAt);
    Reading r;
    r.result = KelDatabaseScan::parseFile(path, nullptr, factory, 0, options, &r.outcome);
    r.calls = std::move(log.lines);
    r.errors = messenger.errors;
    return r;
}

// The first difference of two logs, empty when they are equal.
std::string difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // Compares only as far as the shorter log reaches and stops at the first mismatch, since later
    // entries usually differ as a consequence of it. If one log is the beginning of the other, the
    // sizes decide: 5 entries against 7 gives "calls 5 against 7".
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return "call " + std::to_string(i) + ":\n  one thread: " + a[i] +
                   "\n  threads:    " + b[i];
    if (a.size() != b.size())
        return "calls " + std::to_string(a.size()) + " against " + std::to_string(b.size());
    return std::string();
}

// Reads the file twice, with the same throwAt, and compares calls, messages and result. The
// outcome is left out of the comparison because it describes how the file was read; the threaded
// one is handed to the caller, who knows what to expect.
void expectSameCalls(const std::string& path, const KelDatabaseScan::Options& options,
                     KelDatabaseScan::Outcome* outcome = nullptr, int throwAt = -1) {
    const Reading one = readCalls(path, oneThread(), throwAt);
    const Reading many = readCalls(path, options, throwAt);
    // Makes sure that the baseline really was a one-thread reading, without which equal logs would
    // prove nothing.
    EXPECT_FALSE(one.outcome.parallel);
    EXPECT_EQ(difference(one.calls, many.calls), "");
    EXPECT_EQ(one.errors, many.errors);
    EXPECT_EQ(one.result, many.result);
    if (outcome) *outcome = many.outcome;
}

// Sets the database reader's options for the test's time.
class ReaderOptions {
public:
    // KelReadDatabaseContent takes no scan options, so they are set through the shared defaults.
    // The old value is copied in the initializer list, before the body overwrites it.
    explicit ReaderOptions(const KelDatabaseScan::Options& options)
        : m_saved(KelDatabaseScan::defaults()) {
        KelDatabaseScan::defaults() = options;
    }
    // Restoring in the destructor also covers a test that leaves early, so the options do not leak
    // into the next one.
    ~ReaderOptions() { KelDatabaseScan::defaults() = m_saved; }

private:
    KelDatabaseScan::Options m_saved;
};

// The start of the line of the nth object start tag of the file.
std::size_t nthObjectLine(const std::string& text, int n) {
    // Here n counts from 0, so the loop runs n + 1 times: n = 0 finds the first object. The text
    // must hold more than n such tags, since a failed search gives npos and the next one would
    // start again at the beginning. The result is the offset just after the preceding newline,
    // where a whole line can be inserted.
    std::size_t at = 0;
    for (int i = 0; i <= n; ++i)
        at = text.find("<object ", at + 1);
    return text.rfind('\n', at) + 1;
}

// The generated file is imported and saved once for the whole suite and kept in memory as s_saved.
// The tests change copies of that text and write them to a directory of their own, so they do not
// affect each other.
class ThreadedDatabaseRead : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        const std::string ged = s_dir->file("gen.ged");
        s_failed = new std::string(gengedcom(300, ged, 11));
        // An empty string from gengedcom means success, and any other is the reason for the
        // failure. After this line the text is replaced by a general reason, so that either early
        // return below leaves s_saved null with an explanation in s_failed.
        if (!s_failed->empty()) return;
        *s_failed = "the generated file could not be read or saved";
        RecordingMessenger quiet;
        KelDatabaseInstance imported("gen", 1);
        if (!importGedcom(imported, ged)) return;
        if (!KelWriteDatabaseDocument(imported, nullptr, s_dir->file("saved.zrk"))) return;
        s_saved = new std::string(slurp(s_dir->file("saved.zrk")));
    }
    // Works after a setup that stopped early as well, as deleting a null pointer does nothing.
    static void TearDownTestSuite() {
        delete s_saved;
        s_saved = nullptr;
        delete s_failed;
        s_failed = nullptr;
        delete s_dir;
        s_dir = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so the tests may dereference
    // s_saved without checking it.
    void SetUp() override { ASSERT_TRUE(s_saved) << *s_failed; }

    // Reads the file into a database with the options and saves it: the
    // saved bytes (empty when it was not read), the messages, renumbering.
    struct Database {
        std::string saved;
        std::vector<std::string> errors;
        bool renumbered = false;
    };
    // Two databases are compared by way of the files they save: equal bytes stand for equal
    // content. Both sides therefore start from an instance built with the same arguments, and the
    // saved file is loaded into memory at once because the next call writes to the same name.
    Database readDatabase(const std::string& path, const KelDatabaseScan::Options& options) {
        ReaderOptions set(options);
        RecordingMessenger messenger;
        Database out;
        KelDatabaseInstance db("gen", 1);
        KelDatabaseHandlerFactory factory;
        if (KelReadDatabaseContent(db, path, factory, nullptr)) {
            EXPECT_TRUE(KelWriteDatabaseDocument(db, nullptr, dir.file("out.zrk")));
            out.saved = slurp(dir.file("out.zrk"));
        } else {
            // A reading that is refused must leave no half-filled database behind; events and
            // references stand for the rest here.
            EXPECT_TRUE(db.getEvents().empty());
            EXPECT_TRUE(db.getReferenceTable().empty());
        }
        out.errors = messenger.errors;
        out.renumbered = factory.hasRenumbered();
        return out;
    }

    static TempDir* s_dir;
    static std::string* s_saved;
    static std::string* s_failed;  // why there is no saved file
    TempDir dir;
};

TempDir* ThreadedDatabaseRead::s_dir = nullptr;
std::string* ThreadedDatabaseRead::s_saved = nullptr;
std::string* ThreadedDatabaseRead::s_failed = nullptr;

TEST_F(ThreadedDatabaseRead, TheSavedFileGivesTheSameCallsAndDatabase) {
    const std::string path = dir.write("in.zrk", *s_saved);
    KelDatabaseScan::Outcome outcome;
    expectSameCalls(path, smallPieces(), &outcome);
    // Equal calls alone would also result if the scan had quietly read the file on one thread.
    // These checks show that pieces were really used and that none had to be read again.
    EXPECT_TRUE(outcome.parallel);
    EXPECT_FALSE(outcome.continued);
    EXPECT_GT(outcome.pieces, 10u);

    const Database one = readDatabase(path, oneThread());
    const Database many = readDatabase(path, smallPieces());
    // Two refused readings would both give an empty string and compare as equal, so success is
    // established first.
    ASSERT_FALSE(one.saved.empty());
    // Compared inside EXPECT_TRUE, so that a failure does not print both files in full.
    EXPECT_TRUE(one.saved == many.saved);
    EXPECT_EQ(one.errors, many.errors);
    EXPECT_TRUE(one.errors.empty());
}

TEST_F(ThreadedDatabaseRead, ADamagedOrUnusualCopyGivesTheSameCallsMessagesAndDatabase) {
    const std::string& saved = *s_saved;
    // The offsets belong to the unchanged text. They hold in each case because each starts from a
    // fresh copy and inserts only once at them.
    const std::size_t early = nthObjectLine(saved, 20);
    const std::size_t middle = nthObjectLine(saved, 150);
    const std::size_t late = nthObjectLine(saved, 400);
    // How the scan is expected to go: THREADS is parallel to the end, CONTINUED starts parallel
    // and goes on with one thread after a piece fails, ONE_THREAD does not start in parallel at
    // all.
    enum Way { THREADS, CONTINUED, ONE_THREAD };
    const struct {
        const char* name;
        std::size_t at;
        std::string insert;
        // Markup that is not well-formed is expected to end in CONTINUED. Well-formed content
        // stays with THREADS even if the database objects to it, because that is a matter for the
        // handler and not for the scan. Invalid UTF-8, another encoding or a document type leave
        // the file to ONE_THREAD.
        Way way;
        bool database = false;  // the database read is compared too
    } cases[] = {
        {"wrong-end-tag", middle, "<object id=\"5\"></objekt>\n", CONTINUED, true},
        {"lt-in-attribute", middle, "<object id=\"a<b\"/>\n", CONTINUED},
        {"undefined-entity", late, "<x a=\"&nothing;\"/>\n", CONTINUED},
        {"bad-character", middle, "<x a=\"\x01\"/>\n", CONTINUED},
        {"unclosed-element", middle, "<object id=\"7\">\n", CONTINUED},
        {"extra-end-tag", late, "</group>\n", CONTINUED},
        {"unknown-calendar", middle,
         "<object id=\"4000001\"><dating><date-time calendar=\"nowhere\" format=\"ADYYYY\">"
         "1900</date-time></dating></object>\n",
         THREADS, true},
        {"invalid-number", late,
         "<object id=\"4000002\"><reference type=\"person\" id=\"x\"/></object>\n", THREADS},
        {"duplicate-id", middle, "<object id=\"1\"/>\n", THREADS, true},
        {"unexpected-tag", early, "<surprise/>\n", THREADS},
        {"comment", middle, "<!-- <object id=\"1\"> </group> '\" >\n  <object id=\"2\"> -->\n",
         THREADS},
        {"cdata", middle, "<![CDATA[</group>\n  <object id=\"1\">]]>\n", THREADS},
        {"instruction", late, "<?kel </group>\n  <object id=\"1\"> ?>\n", THREADS},
        {"attribute-across-lines", middle, "<object id=\"4000003\" x=\"a\n  <object \"/>\n",
         CONTINUED},
        {"non-ascii", middle,
         "<object id=\"4000004\"><desc>Grégorien ß 漢字 \xF0\x9F\x98\x80</desc></object>\n",
         THREADS},
        {"invalid-utf8", middle, "<x a=\"\xC3\x28\"/>\n", ONE_THREAD, true},
        {"surrogate-utf8", late, "<x a=\"\xED\xA0\x80\"/>\n", ONE_THREAD},
        {"doctype", 0, "", ONE_THREAD},
        {"latin1", 0, "", ONE_THREAD},
        {"lone-cr", middle, "<x/>\r<y/>\r\n", THREADS, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = saved;
        // The declaration goes between the XML declaration and the root. It gives object a default
        // attribute, which the parser reports although the start tags in the file do not show it.
        if (std::string(c.name) == "doctype") {
            text.insert(text.find("<database"),
                        "<!DOCTYPE database [<!ATTLIST object extra CDATA \"yes\">]>\n");
        } else if (std::string(c.name) == "latin1") {
            const std::size_t decl = text.find("UTF-8");
            text.replace(decl, 5, "ISO-8859-1");
            // Replacing the 5 characters "UTF-8" by the 10 of "ISO-8859-1" near the start moves
            // all that follows by 5, hence middle + 5. The bytes E9 are letters in that encoding
            // but would be invalid in UTF-8.
            text.insert(middle + 5, "<object id=\"4000005\"><desc>\xE9t\xE9</desc></object>\n");
        } else {
            text.insert(c.at, c.insert);
        }
        const std::string path = dir.write("in.zrk", text);
        KelDatabaseScan::Outcome outcome;
        expectSameCalls(path, smallPieces(), &outcome);
        EXPECT_EQ(outcome.parallel, c.way != ONE_THREAD);
        EXPECT_EQ(outcome.continued, c.way == CONTINUED);
        if (!c.database) continue;
        const Database one = readDatabase(path, oneThread());
        const Database many = readDatabase(path, smallPieces());
        // Both sides may be empty if the file is refused; the messages compared next then show
        // whether it was refused for the same reason.
        EXPECT_TRUE(one.saved == many.saved);
        EXPECT_EQ(one.errors, many.errors);
        EXPECT_EQ(one.renumbered, many.renumbered);
    }
}

TEST_F(ThreadedDatabaseRead, ACopyCutShortAnywhereFailsAlike) {
    const std::string& saved = *s_saved;
    for (int i = 1; i <= 12; ++i) {
        // Offsets spread over the file, not on a line start.
        const std::size_t keep = saved.size() * i / 13 + static_cast<std::size_t>(i % 7);
        SCOPED_TRACE(keep);
        const std::string path = dir.write("in.zrk", saved.substr(0, keep));
        KelDatabaseScan::Outcome outcome;
        expectSameCalls(path, smallPieces(), &outcome);
    }
    // The end of the root and what follows it.
    for (const std::string& tail : {std::string(""), std::string("\n<database/>\n"),
                                    std::string("junk"), std::string("<!-- c -->\n<?p q?>\n")}) {
        SCOPED_TRACE(tail);
        // The empty tail is the plain file. A second root or bare text after the root is an error
        // in XML, while comments and instructions are allowed there, so both endings are covered.
        const std::string path = dir.write("in.zrk", saved + tail);
        expectSameCalls(path, smallPieces());
    }
}

TEST_F(ThreadedDatabaseRead, WindowsLineEndsAndOneThreadOptionsReadAlike) {
    std::string crlf;
    // Turns each line feed into a carriage return and line feed, so "a\nb" becomes "a\r\nb". A
    // parser reports such a pair as a single line feed, which the positions must allow for in the
    // same way in both readings.
    for (const char ch : *s_saved) {
        if (ch == '\n') crlf += '\r';
        crlf += ch;
    }
    const std::string path = dir.write("crlf.zrk", crlf);
    KelDatabaseScan::Outcome outcome;
    expectSameCalls(path, smallPieces(), &outcome);
    EXPECT_TRUE(outcome.parallel);

    // One thread, a small file, or one piece: read the one-thread way.
    KelDatabaseScan::Options single = smallPieces();
    single.threads = 1;
    KelDatabaseScan::Options large = smallPieces();
    // One byte more than the file has, so the file falls just short of the limit; the piece size
    // below is set likewise, so that the first piece would take in the whole file.
    large.minBytes = crlf.size() + 1;
    KelDatabaseScan::Options whole = smallPieces();
    whole.pieceBytes = crlf.size() + 1;
    for (const auto& options : {single, large, whole}) {
        // The outcome is overwritten by each reading, so the check below does not see the value of
        // the one before.
        expectSameCalls(path, options, &outcome);
        EXPECT_FALSE(outcome.parallel);
    }
}

}  // namespace

namespace {

// Constructs that hold many lines opening an object, longer than a piece,
// so that some cuts are bound to fall inside them.
TEST_F(ThreadedDatabaseRead, ConstructsSpanningCutsReadAlike) {
    const std::string& saved = *s_saved;
    const std::size_t middle = nthObjectLine(saved, 150);
    auto lines = [](const std::string& line, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += line;
        return out;
    };
    // Each line has 19 bytes, so 800 of them make 15200, more than three pieces of 4096. Wherever
    // the pieces begin, some cut must fall within this stretch.
    const std::string objects = lines("  <object id=\"9\"/>\n", 800);
    const struct {
        const char* name;
        // Inserted between two objects inside a group. The cases that close the group open another
        // one after it, so that the nesting of the file stays balanced.
        std::string insert;
        // A piece fails, and the file is read on from its start on one thread.
        bool continued;
    } cases[] = {
        {"comment", "<!--\n" + objects + "-->\n", true},
        {"cdata", "<![CDATA[\n" + objects + "]]>\n", true},
        {"instruction", "<?kel\n" + objects + "?>\n", true},
        {"nested-element", "<note>\n" + objects + "</note>\n", true},
        {"groups", lines("</group>\n<group>\n  <object id=\"9\"/>\n", 400), false},
        {"other-child", "</group>\n<other>\n" + objects + "</other>\n<group>\n", true},
        {"predefined-entities", lines("  <object id=\"9\" a=\"&amp;&lt;&#60;object\"/>\n", 6000),
         false},
        {"entities-in-text", lines("  &amp;&#60;object\n  <object id=\"9\"/>\n", 6000), false},
        {"attribute", "<object id=\"9\" a=\"\n" + objects + "\"/>\n", true},
        {"unindented", lines("<object id=\"9\"/>\n", 800), false},
        {"bom-in-text", lines("\xEF\xBB\xBF<object id=\"9\"/>\n", 800), false},
        {"end-bracket", lines("  ]]>\n  <object id=\"9\"/>\n", 800), true},
        // Far more events than bytes: read on from there on one thread.
        {"tiny-elements", lines("  " + lines("<a/>", 4000) + "\n  <object id=\"9\"/>\n", 4), true},
        {"prefixed-names", lines("  <k:object id=\"9\" xmlns:k=\"urn:k\"/>\n<object:x/>\n", 800),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = saved;
        text.insert(middle, c.insert);
        const std::string path = dir.write("in.zrk", text);
        KelDatabaseScan::Outcome outcome;
        expectSameCalls(path, smallPieces(), &outcome);
        // Holds for the continued cases as well: the scan starts on threads and only falls back
        // when a piece fails.
        EXPECT_TRUE(outcome.parallel);
        EXPECT_EQ(outcome.continued, c.continued);
    }
}

// The heads of a file that the scan reads on several threads, and those it
// leaves to one.
TEST_F(ThreadedDatabaseRead, HeadVariantsReadAlike) {
    const std::string& saved = *s_saved;
    const std::size_t root = saved.find("<database");
    // Everything before the root is dropped, including the saved declaration, so that each case
    // supplies the complete head.
    const std::string body = saved.substr(root);
    const struct {
        const char* name;
        std::string head;
        // Covers only the choice made from the head. Some heads left to one thread are valid XML,
        // such as a comment before the root; others are errors, such as a blank before the
        // declaration, and then the messages have to agree.
        bool parallel;
    } cases[] = {
        {"no-declaration", "", true},
        {"byte-order-mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", true},
        {"mark-without-declaration", "\xEF\xBB\xBF", true},
        {"single-quotes", "<?xml version='1.0' encoding='utf-8' standalone='yes'?>\r\n\n", true},
        {"blank-lines", "<?xml version=\"1.0\"?>\n\n\t \n", true},
        {"blank-before-declaration", " <?xml version=\"1.0\"?>\n", false},
        {"version-1.1", "<?xml version=\"1.1\" encoding=\"UTF-8\"?>\n", false},
        {"comment-before-root", "<!-- c -->\n", false},
        {"instruction-before-root", "<?xml-stylesheet href=\"x\"?>\n", false},
        {"utf16-name", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("in.zrk", c.head + body);
        KelDatabaseScan::Outcome outcome;
        expectSameCalls(path, smallPieces(), &outcome);
        EXPECT_EQ(outcome.parallel, c.parallel);
    }
}

// A handler that throws stops the reading there, whichever piece is being
// handed over or scanned: the same calls, the same message, no thread left.
TEST_F(ThreadedDatabaseRead, AHandlerThatThrowsStopsTheReadingAlike) {
    const std::string& saved = *s_saved;
    std::string broken = saved;
    broken.insert(nthObjectLine(saved, 300), "<object id=\"5\"></objekt>\n");
    const std::string path = dir.write("in.zrk", saved);
    const std::string brokenPath = dir.write("broken.zrk", broken);
    // These count all start tags of the second pass, not just objects, so they stop the reading at
    // its first tags, early on and well into the file.
    for (const int at : {0, 1, 40, 900, 2500}) {
        SCOPED_TRACE(at);
        KelDatabaseScan::Outcome outcome;
        expectSameCalls(path, smallPieces(), &outcome, at);
        // Expected even for a throw at the very first tag, as the choice of threads has been made
        // by then.
        EXPECT_TRUE(outcome.parallel);
        // In the part read on one thread after a piece failed.
        expectSameCalls(brokenPath, smallPieces(), &outcome, at);
    }
}

}  // namespace

namespace {

// The CPUs of the control groups' quotas: the tightest of the group and the
// groups above it, in version 2 and version 1 layouts.
TEST(DatabaseScanCpus, TheTightestQuotaOfTheGroupsCounts) {
    struct File {
        const char* path;
        const char* text;
    };
    struct Case {
        const char* what;
        // The text of a process's cgroup file, one "number:controllers:path" per line; version 2
        // has the number 0 and no controllers.
        const char* cgroups;
        std::vector<File> files;
        // The quota divided by the period, rounded up: 150000 / 100000 gives 2, and 20000 / 100000
        // gives 1. 0 stands for no limit. With 4 CPUs for the group and 1.5 for its parent, the
        // parent's is tighter and the result is 2.
        unsigned cpus;
    };
    const Case cases[] = {
        {"v2, no quota", "0::/a/b\n", {{"a/b/cpu.max", "max 100000"}}, 0},
        {"v2, the group's",
         "0::/a/b\n",
         {{"a/b/cpu.max", "200000 100000"}, {"a/cpu.max", "max 100000"}},
         2},
        {"v2, a parent's",
         "0::/a/b\n",
         {{"a/b/cpu.max", "400000 100000"}, {"a/cpu.max", "150000 100000"}},
         2},
        {"v2, less than one", "0::/a\n", {{"a/cpu.max", "20000 100000"}}, 1},
        {"v2, no files", "0::/a\n", {}, 0},
        {"v1",
         "5:memory:/x\n4:cpu,cpuacct:/g\n",
         {{"cpu,cpuacct/g/cpu.cfs_quota_us", "300000"},
          {"cpu,cpuacct/g/cpu.cfs_period_us", "100000"},
          {"cpu,cpuacct/cpu.cfs_quota_us", "-1"},
          {"cpu,cpuacct/cpu.cfs_period_us", "100000"}},
         3},
        {"v1, none",
         "4:cpu:/g\n",
         {{"cpu/g/cpu.cfs_quota_us", "-1"}, {"cpu/g/cpu.cfs_period_us", "100000"}},
         0},
        {"v1, the namespace's root",
         "4:cpu,cpuacct:/outside/g\n",
         {{"cpu,cpuacct/cpu.cfs_quota_us", "100000"}, {"cpu,cpuacct/cpu.cfs_period_us", "100000"}},
         1},
        {"v1, another controller",
         "4:cpuset:/g\n",
         {{"cpuset/g/cpu.cfs_quota_us", "100000"}, {"cpuset/g/cpu.cfs_period_us", "100000"}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new root for each case, so that no quota file of an earlier case is found.
        TempDir root;
        for (const File& f : c.files) {
            const std::string path = root.file(f.path);
            // An ofstream does not create missing directories, so the parents have to exist first.
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            // The temporary stream closes at the end of the statement, so the text is on disk
            // before quotaCpus reads it.
            std::ofstream(path) << f.text << "\n";
        }
        // The version 2 groups exist even where a case lists no files, so "no files" tests a group
        // directory without a quota file.
        std::filesystem::create_directories(root.file("a/b"));
        EXPECT_EQ(KelDatabaseScan::quotaCpus(c.cgroups, root.path()), c.cpus);
    }
}

// The reader takes its threads from the CPUs the process may run on: one
// or two read on one thread, more on as many scanners as leave the calling
// thread a CPU, up to a few.
TEST(DatabaseScanCpus, TheThreadsFollowTheAffinityMask) {
    cpu_set_t allowed;
    // The test may itself be confined to some CPUs, and only those can be asked for below. Their
    // numbers need not start at 0 or be consecutive: with CPUs 4 and 6 allowed, cpus[0] is 4.
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cpus;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &allowed)) cpus.push_back(i);
    TempDir dir;
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<database uname=\"db\" version=\"1.3\">\n"
        "  <group object-type-name=\"event\">\n";
    // 3000 objects of about 55 bytes make some 160 kilobytes, or about 40 pieces of 4096 bytes,
    // plenty for several scanners.
    for (int id = 1; id <= 3000; ++id)
        text +=
            "    <object id=\"" + std::to_string(id) + "\"><name lg=\"en\" val=\"e\"/></object>\n";
    const std::string path = dir.write("cpus.zrk", text + "  </group>\n</database>\n");
    for (const std::size_t count : {std::size_t(1), std::size_t(2), std::size_t(3), cpus.size()}) {
        // On a machine with fewer CPUs the larger counts are left out; the last entry, all allowed
        // CPUs, may repeat one of the others.
        if (count > cpus.size()) continue;
        SCOPED_TRACE(count);
        EXPECT_TRUE(endsInTime([&] {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (std::size_t i = 0; i < count; ++i)
                CPU_SET(cpus[i], &some);
            // Must happen before the reading: threads started later inherit the mask of the thread
            // that starts them, and usableCpus is to see the reduced set.
            if (::sched_setaffinity(0, sizeof some, &some) != 0) return false;
            const unsigned usable = KelDatabaseScan::usableCpus();
            KelDatabaseScan::Options options;
            // Only the sizes are set; the number of threads stays at its default, which is what
            // makes the reader choose it from the CPUs.
            options.minBytes = 0;
            options.pieceBytes = 4u << 10;
            const Reading r = readCalls(path, options);
            // Derived from usable rather than count, because a quota may allow fewer CPUs than the
            // mask. 1 or 2 usable CPUs give 0 scanners, 3 give 2, 5 give 4, and 16 still give 4.
            // With 0 scanners the outcome must be not parallel and report 0 threads.
            const unsigned scanners = usable < 3 ? 0 : std::min(usable - 1, 4u);
            const bool ok = r.result && usable <= count && usable >= 1 &&
                            r.outcome.parallel == (scanners > 0) && r.outcome.threads == scanners;
            if (!ok)
                std::fprintf(stderr, "%zu CPUs: usable %u, parallel %d, threads %u\n", count,
                             usable, r.outcome.parallel, r.outcome.threads);
            return ok;
        }));
    }
}

}  // namespace
