/*
 * Runs QyXml::parseFile on files written to a temporary folder and checks its result, the messages
 * shown and the events the handlers saw. A factory makes the first handler for each reading, and
 * in a reading of two passes that handler may name a successor for the content. Recorder acts on
 * its Options and writes to a Recording that the fixture owns, so the events can be read after the
 * handlers are gone. Later tests use handlers that keep little or nothing, for files that expand
 * enormously or report many tags. Tests that parse more than once clear the messages and events in
 * between.
 */
#include "capturederr.h"
#include "qycore/qysaxh.h"
#include "qycore/qytagbound.h"
#include "qycore/qyxml.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <xercesc/sax/AttributeList.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using xercesc::AttributeList;
using xercesc::SAXParseException;
using xercesc::SAXParser;

namespace {

// What the handlers of one reading saw, each event prefixed with the name of
// the handler that saw it.
struct Recording {
    std::vector<std::string> events;
    // Shows that each handler is released exactly once: 1 for a lone handler, 2 when there was a
    // successor, on failed readings too.
    int destroyed = 0;
    // Every event is followed by a space, so expected strings end with one. A search for "<e "
    // therefore finds the element e with or without attributes, but not an element whose name
    // merely begins with e.
    std::string join() const {
        std::string s;
        for (const auto& e : events)
            s += e + " ";
        return s;
    }
};

// An empty name turns its option off, since no element has an empty name. The setters return a
// reference so that they can be chained on a temporary; the result must be copied within the same
// expression, as passing it to parse() by value does.
struct Options {
    std::string doneAt;            // set done at this element
    bool successor = false;        // ... and hand the second pass to a successor
    std::string throwAt;           // throw an integer at this element
    std::string skip;              // skip the subtree of elements of this name
    bool swallowFatal = false;     // a fatal-error callback that returns
    std::function<void()> atDone;  // run when done is set, before the next pass

    Options& done(std::string at, bool next = false) {
        doneAt = std::move(at);
        successor = next;
        return *this;
    }
    Options& throwing(std::string at) {
        throwAt = std::move(at);
        return *this;
    }
    Options& skipping(std::string name) {
        skip = std::move(name);
        return *this;
    }
    Options& swallowing(bool on = true) {
        swallowFatal = on;
        return *this;
    }
    Options& then(std::function<void()> action) {
        atDone = std::move(action);
        return *this;
    }
};

// Logs each event under its handler's name, then does what the options ask for at that element. It
// only refers to the Recording, which must therefore outlive it.
class Recorder : public QySaxHandler {
public:
    Recorder(SAXParser* parser, Recording& rec, Options opt, std::string name)
        : QySaxHandler(parser), m_rec(rec), m_opt(std::move(opt)), m_name(std::move(name)) {}
    ~Recorder() override { ++m_rec.destroyed; }

    void startDocument() override { log("doc"); }
    void endDocument() override { log("/doc"); }

    void startElement(const XMLCh* const name, AttributeList& attrs) override {
        // Asked first, so that nothing inside a skipped subtree is logged or can set off an
        // option.
        if (skipStartElement(name)) return;
        const std::string n = QyLocalString(name).str();
        std::string text = "<" + n;
        for (XMLSize_t i = 0; i < attrs.getLength(); ++i)
            text += " " + QyLocalString(attrs.getName(i)).str() + "=" +
                    QyLocalString(attrs.getValue(i)).str();
        // Logged before the options act, so the element at which the handler throws, skips or
        // finishes is itself in the record.
        log(text);
        // An int, not a std::exception: the reading has to cope with any type a handler may throw.
        if (n == m_opt.throwAt) throw 3;
        if (n == m_opt.skip) startSkipping(name);
        if (n == m_opt.doneAt) {
            // The successor is set before setDone, so it is in place once this pass is over. It
            // inherits only the throwing and the swallowing. Without doneAt it reads to the end,
            // and an error meant for the content pass happens there.
            if (m_opt.successor)
                setNextHandler(new Recorder(
                    getParser(), m_rec,
                    Options().throwing(m_opt.throwAt).swallowing(m_opt.swallowFatal), "next"));
            setDone();
            // Runs inside this callback, while the first pass is still under way, which lets a
            // test change the file before it is opened again.
            if (m_opt.atDone) m_opt.atDone();
        }
    }

    void endElement(const XMLCh* const name) override {
        // Also true for the end of the skipped element itself, so a skipped x leaves "<x" in the
        // record but no "/x".
        if (skipEndElement(name)) return;
        log("/" + QyLocalString(name).str());
    }

    void characters(const XMLCh* const chars, const XMLSize_t length) override {
        // The parser's characters need not end with a NUL, so the length has to be passed along.
        const std::string text = QyXml::fromXmlText(std::u16string_view(chars, length));
        // Text of blanks alone is the layout between elements; leaving it out keeps the expected
        // strings independent of indentation.
        if (text.find_first_not_of(" \n\t") != std::string::npos) log("'" + text + "'");
    }

    void fatalError(const SAXParseException& e) override {
        log("fatal");
        // When swallowing, the callback returns as if nothing had happened, so parseFile has to
        // notice the failure by itself.
        if (!m_opt.swallowFatal) QySaxHandler::fatalError(e);
    }

private:
    void log(const std::string& e) { m_rec.events.push_back(m_name + ":" + e); }

    Recording& m_rec;
    Options m_opt;
    std::string m_name;
};

class RecorderFactory : public QySaxHandlerFactory {
public:
    explicit RecorderFactory(Options opt) : m_opt(std::move(opt)) {}
    QySaxHandler* createHandler(void* user, SAXParser* parser, std::int32_t extra) override {
        // parsePath passes 77, which must arrive unchanged.
        EXPECT_EQ(extra, 77);
        // The cast holds because parsePath passes the address of its Recording as the user
        // pointer. Any other type there would be undefined behaviour.
        return new Recorder(parser, *static_cast<Recording*>(user), m_opt, "first");
    }
    void releaseHandler(QySaxHandler* handler) override { delete handler; }

private:
    Options m_opt;
};

class ParseFileTest : public ::testing::Test {
protected:
    // Writes the same in.xml each time, so a later call in a test replaces the earlier file.
    bool parse(const std::string& content, Options opt = {}, bool twoPass = false) {
        return parsePath(folder.write("in.xml", content), std::move(opt), twoPass);
    }
    bool parsePath(const std::string& path, Options opt = {}, bool twoPass = false) {
        // The factory lives for this call alone; handlers have to be released before it returns.
        RecorderFactory factory(std::move(opt));
        return QyXml::parseFile(path, &rec, factory, 77, twoPass);
    }

    // Each test gets a new folder, messenger and recording, since the framework builds the fixture
    // anew for every test.
    TempDir folder;
    RecordingMessenger messenger;
    Recording rec;
};

const char* const kDoc = "<?xml version=\"1.0\"?>\n<db version=\"1.3\">\n <a>x</a>\n <b/>\n</db>\n";

TEST_F(ParseFileTest, MissingFileGivesFalseSilentlyWithoutInitialising) {
    // An earlier test in the same process may have started the library. After this call the last
    // check can show that a missing file is noticed before anything is initialised.
    QyXml::terminate();
    EXPECT_FALSE(parsePath(folder.file("none.xml")));
    EXPECT_TRUE(messenger.errors.empty());
    EXPECT_TRUE(rec.events.empty());
    EXPECT_FALSE(QyXml::isInitialized());
}

TEST_F(ParseFileTest, OnePassSeesTheStartTwiceAndEveryElementOnce) {
    EXPECT_TRUE(parse(kDoc));
    // With one pass the same handler gets startDocument twice but endDocument once, and no element
    // is repeated.
    EXPECT_EQ(rec.join(),
              "first:doc first:doc first:<db version=1.3 first:<a first:'x' first:/a "
              "first:<b first:/b first:/db first:/doc ");
    EXPECT_TRUE(messenger.errors.empty());
    EXPECT_EQ(rec.destroyed, 1);
}

TEST_F(ParseFileTest, TwoPassesHandTheWholeFileToTheSuccessor) {
    EXPECT_TRUE(parse(kDoc, Options().done("db", true), true));
    // The first handler's record ends at db, with no "/doc", because its pass is left there. The
    // successor starts again from the beginning and sees db a second time.
    EXPECT_EQ(rec.join(),
              "first:doc first:<db version=1.3 next:doc next:<db version=1.3 next:<a next:'x' "
              "next:/a next:<b next:/b next:/db next:/doc ");
    EXPECT_EQ(rec.destroyed, 2);
}

TEST_F(ParseFileTest, TwoPassesWithoutSuccessorReadAgainWithTheFirstHandler) {
    // The handler meets db again in the second pass and calls setDone again; this must not cut the
    // content short.
    EXPECT_TRUE(parse(kDoc, Options().done("db"), true));
    EXPECT_EQ(rec.join(),
              "first:doc first:<db version=1.3 first:doc first:<db version=1.3 first:<a "
              "first:'x' first:/a first:<b first:/b first:/db first:/doc ");
}

TEST_F(ParseFileTest, TwoPassesThatNeverFinishReadTheFileTwice) {
    EXPECT_TRUE(parse("<r><a/></r>", {}, true));
    // Here the first pass runs to the end of the file, so "/doc" occurs twice, unlike in a pass
    // that is left early.
    EXPECT_EQ(rec.join(),
              "first:doc first:<r first:<a first:/a first:/r first:/doc "
              "first:doc first:<r first:<a first:/a first:/r first:/doc ");
}

TEST_F(ParseFileTest, HandlerExceptionFailsTheReading) {
    // The first handler stops at db and never reaches a, so it is the successor that throws. rfind
    // with position 0 compares only the beginning of the message.
    EXPECT_FALSE(parse(kDoc, Options().done("db", true).throwing("a"), true));
    ASSERT_EQ(messenger.errors.size(), 1u);
    EXPECT_EQ(messenger.errors[0].rfind("Invalid file format.\nfile: ", 0), 0u)
        << messenger.errors[0];
    EXPECT_EQ(rec.destroyed, 2);  // the first handler and its successor
}

TEST_F(ParseFileTest, FatalErrorsFailTheReadingAfterTheMessage) {
    // Swallowing the error must not turn a broken file into a good one: the result is still false,
    // with exactly one message. For the empty file whose error is swallowed the message comes in
    // other words, and the "/" there begins the absolute path.
    const struct {
        const char* name;
        const char* content;
        bool swallow;
        bool twoPass;
        const char* message;
    } cases[] = {
        {"unclosed element", "<r>\n<a>\n</r>\n", false, false, "SAX Parser error:\nline 3: "},
        {"unclosed element, swallowed", "<r>\n<a>\n</r>\n", true, false,
         "SAX Parser error:\nline 3: "},
        {"unclosed, two passes, swallowed", "<r>\n<a>\n</r>\n", true, true,
         "SAX Parser error:\nline 3: "},
        {"truncated file", "<r>\n<a>text</a>\n<b>", false, false, "SAX Parser error:\nline 3: "},
        {"truncated file, swallowed", "<r>\n<a>text</a>\n<b>", true, false,
         "SAX Parser error:\nline 3: "},
        {"empty file", "", false, false, "SAX Parser error:\nline "},
        {"empty file, swallowed", "", true, false, "Cannot read the file /"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messenger.errors.clear();
        rec = Recording();
        // No element sets done, so with two passes the first already runs into the error, and one
        // handler is all that is ever made.
        EXPECT_FALSE(parse(c.content, Options().swallowing(c.swallow), c.twoPass));
        // ASSERT, because the next lines read the first message.
        ASSERT_EQ(messenger.errors.size(), 1u);
        EXPECT_EQ(messenger.errors[0].rfind(c.message, 0), 0u) << messenger.errors[0];
        EXPECT_NE(messenger.errors[0].find(folder.file("in.xml")), std::string::npos)
            << messenger.errors[0];
        EXPECT_EQ(rec.destroyed, 1);
    }
}

// The content pass opens the file again: a file gone or broken by then fails
// the reading with one message, whichever handler reads the content.
TEST_F(ParseFileTest, FileChangedBetweenThePassesFailsTheReading) {
    const std::string path = folder.file("in.xml");
    const struct {
        const char* name;
        const char* replacement;  // null: the file is removed
        bool directory;           // ... and a directory takes its place
        bool swallow;
        const char* message;
    } cases[] = {
        {"removed", nullptr, false, true, "error during parsing : (RuntimeException) "},
        {"removed, fatal errors thrown", nullptr, false, false,
         "error during parsing : (RuntimeException) "},
        {"a directory now", nullptr, true, true, "error during parsing : (RuntimeException) "},
        {"emptied", "", false, true, "SAX Parser error:\nline "},
        {"emptied, fatal errors thrown", "", false, false, "SAX Parser error:\nline "},
        {"cut", "<?xml version=\"1.0\"?>\n<db version=\"1.3\">\n <a>", false, true,
         "SAX Parser error:\nline 3: "},
        {"broken prolog", "<?xml version=\"9\"?><db/>", false, true, "SAX Parser error:\nline 1: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messenger.errors.clear();
        rec = Recording();
        // The previous case removed or damaged the file, so every case starts from a sound one.
        folder.write("in.xml", kDoc);
        // Called from the first handler at db. The first pass has thus seen a good file, and only
        // the second opening meets the change.
        auto change = [&] {
            if (!c.replacement) {
                std::remove(path.c_str());
                if (c.directory) ::mkdir(path.c_str(), 0700);
            } else {
                std::FILE* f = std::fopen(path.c_str(), "w");
                // In a lambda ASSERT leaves only the lambda; the test itself goes on.
                ASSERT_NE(f, nullptr);
                std::fputs(c.replacement, f);
                std::fclose(f);
            }
        };
        EXPECT_FALSE(
            parsePath(path, Options().done("db", true).swallowing(c.swallow).then(change), true));
        ASSERT_EQ(messenger.errors.size(), 1u);
        EXPECT_EQ(messenger.errors[0].rfind(c.message, 0), 0u) << messenger.errors[0];
        // When the file cannot be opened at all, the message has to say which file it was.
        if (!c.replacement) {
            EXPECT_NE(messenger.errors[0].find(path), std::string::npos) << messenger.errors[0];
        }
        // The successor was already made when the file changed, so it must be released as well.
        EXPECT_EQ(rec.destroyed, 2);
        // Otherwise the directory would still hold the name, and the next case could not write its
        // file.
        if (c.directory) ::rmdir(path.c_str());
    }
    // A file replaced by a sound one is read as it is now.
    messenger.errors.clear();
    rec = Recording();
    folder.write("in.xml", kDoc);
    EXPECT_TRUE(parsePath(path, Options().done("db", true).then([&] {
        std::FILE* f = std::fopen(path.c_str(), "w");
        std::fputs("<db><c/></db>", f);
        std::fclose(f);
    }),
                          true));
    EXPECT_TRUE(messenger.errors.empty());
    // The first handler saw version 1.3 in the old file, while its successor sees db without
    // attributes and the new element c: nothing of the first pass is reused.
    EXPECT_EQ(rec.join(),
              "first:doc first:<db version=1.3 next:doc next:<db next:<c next:/c next:/db "
              "next:/doc ");
}

// The DTD outside the file is never read, so an entity declared there is
// unknown: the file is refused with the entity's name, never read with the
// reference dropped. Entities the file declares itself are read.
TEST_F(ParseFileTest, EntitiesOfAnExternalDtdRefuseTheFile) {
    // An external DTD alone is no reason to refuse: the third case is read, since it refers to no
    // entity. Only a reference that depends on the unread DTD makes the file unreadable.
    const struct {
        const char* name;
        const char* content;
        bool read;
        const char* text;  // the text read, or a part of the message
    } cases[] = {
        {"entity of an external dtd", "<!DOCTYPE r SYSTEM \"r.dtd\">\n<r>\n<a>a &leak; b</a></r>",
         false, "leak"},
        {"in an attribute", "<!DOCTYPE r SYSTEM \"r.dtd\"><r><a v=\"&leak;\"/></r>", false, "leak"},
        {"external dtd, no entity", "<!DOCTYPE r SYSTEM \"r.dtd\"><r><a>a b</a></r>", true,
         "'a b'"},
        {"declared inside", "<!DOCTYPE r [<!ENTITY in \"x\">]><r><a>a &in; b</a></r>", true, "x"},
        {"predefined", "<r><a>a &amp; b</a></r>", true, "&"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messenger.errors.clear();
        rec = Recording();
        // With the handler returning from fatal errors, the refusal cannot rest on the handler's
        // own exception.
        EXPECT_EQ(parse(c.content, Options().swallowing(true)), c.read);
        if (c.read) {
            // The message after << is evaluated only when the check fails, and then the list is
            // not empty.
            EXPECT_TRUE(messenger.errors.empty()) << messenger.errors[0];
            EXPECT_NE(rec.join().find(c.text), std::string::npos) << rec.join();
        } else {
            ASSERT_EQ(messenger.errors.size(), 1u);
            EXPECT_EQ(messenger.errors[0].rfind("Cannot read the file: it uses the entity &", 0),
                      0u)
                << messenger.errors[0];
            EXPECT_NE(messenger.errors[0].find(c.text), std::string::npos) << messenger.errors[0];
            EXPECT_NE(messenger.errors[0].find("of a DTD outside the file, which is not read"),
                      std::string::npos);
        }
    }
}

TEST_F(ParseFileTest, OnlyRegularFilesAreRead) {
    // A named pipe without a writer would block the open for ever.
    const std::string fifo = folder.file("pipe.xml");
    // If the reading opened this pipe the test would hang instead of failing, so the kind of file
    // has to be found out before the open.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Each is named with the reason in plain words.
    const std::pair<std::string, const char*> cases[] = {
        {folder.file(""), "it is a folder"},
        {fifo, "it is a named pipe"},
        {"/dev/null", "it is a device"},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        messenger.errors.clear();
        EXPECT_FALSE(parsePath(path));
        // Compares the whole list, so a second message would fail the test too.
        EXPECT_EQ(messenger.errors,
                  std::vector<std::string>{"Cannot read the file " + path + ": " + reason});
    }
}

TEST_F(ParseFileTest, SkipsNestedSubtreesOfTheSameName) {
    // The inner x ends first. If that end stopped the skipping, y would appear in the record; only
    // the end of the outer x may do so, after which z is logged.
    EXPECT_TRUE(parse("<r><x><x/><y/></x><z/></r>", Options().skipping("x")));
    EXPECT_EQ(rec.join(),
              "first:doc first:doc first:<r first:<x first:<z first:/z first:/r first:/doc ");
}

TEST_F(ParseFileTest, NonAsciiPathAndContent) {
    const std::string path =
        folder.write("F\xC3\xA9vrier.xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cal n=\"Gr\xC3\xA9gorien\">"
                     "\xC3\x9F \xE6\x97\xA5</cal>");
    EXPECT_TRUE(parsePath(path));
    EXPECT_EQ(rec.join(),
              "first:doc first:doc first:<cal n=Gr\xC3\xA9gorien first:'\xC3\x9F \xE6\x97\xA5' "
              "first:/cal first:/doc ");

    // UTF-16 files come through the same way.
    std::string utf16 = "\xFF\xFE";
    // Ranging over the literal includes its closing NUL, which the condition drops. The low byte
    // goes first to match the mark FF FE: U+00E9 becomes E9 00 here and comes back from the
    // reading as the UTF-8 bytes C3 A9.
    for (char16_t c : u"<r>\u00E9</r>")
        if (c) utf16 += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    rec = Recording();
    EXPECT_TRUE(parse(utf16));
    EXPECT_EQ(rec.join(), "first:doc first:doc first:<r first:'\xC3\xA9' first:/r first:/doc ");
}

TEST_F(ParseFileTest, NoExternalDtdOrEntityIsLoaded) {
    // A readable file with a word that occurs nowhere else, so finding it among the events would
    // prove that the file was loaded.
    folder.write("secret.txt", "SECRET");
    folder.write("broken.dtd", "this is not a DTD <<<");
    const std::string secret = folder.file("secret.txt");
    const std::string dtd = folder.file("broken.dtd");

    // An external DTD that would fail the reading is never opened.
    EXPECT_TRUE(parse("<!DOCTYPE r SYSTEM \"" + dtd + "\"><r/>"));

    // The same file as a URL, as a plain path and through a parameter entity, which the parser
    // would load while it is still in the declarations.
    const std::string cases[] = {
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + secret + "\">]><r>&e;</r>",
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + secret + "\">]><r>&e;</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + secret + "\"> %p;]><r/>",
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c);
        rec = Recording();
        // The result is not checked: a file may be refused or read, as long as the word reaches no
        // handler.
        parse(c);
        EXPECT_EQ(rec.join().find("SECRET"), std::string::npos) << rec.join();
    }
}

TEST_F(ParseFileTest, EntityExpansionIsLimited) {
    std::string doc = "<!DOCTYPE r [<!ENTITY a0 \"laugh\">";
    // Each entity repeats the one before it ten times, so a9 stands for 10^9 copies of "laugh",
    // about 5 GB of text from a file of well under 1 KB.
    for (int i = 1; i < 10; ++i) {
        doc += "<!ENTITY a" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j)
            doc += "&a" + std::to_string(i - 1) + ";";
        doc += "\">";
    }
    doc += "]><r>&a9;</r>";
    EXPECT_FALSE(parse(doc));
    ASSERT_EQ(messenger.errors.size(), 1u);
    // Refused as an error of the parser, with its usual opening, and told once.
    EXPECT_EQ(messenger.errors[0].rfind("SAX Parser error:", 0), 0u);

    // Internal entities in moderation still work.
    rec = Recording();
    messenger.errors.clear();
    EXPECT_TRUE(parse("<!DOCTYPE r [<!ENTITY n \"Gr&#233;gorien\">]><r>&n; &amp; &lt;</r>"));
    EXPECT_NE(rec.join().find("Gr\xC3\xA9gorien"), std::string::npos) << rec.join();
}

// Counts what it is handed and keeps nothing, so a file that expands without
// bound costs the reading alone.
class CountingHandler : public QySaxHandler {
public:
    using QySaxHandler::QySaxHandler;
    // Adds up lengths and copies no text, so the memory used in these tests is that of the reading
    // itself.
    void characters(const XMLCh* const, const XMLSize_t length) override { text += length; }
    unsigned long long text = 0;
};

class CountingFactory : public QySaxHandlerFactory {
public:
    QySaxHandler* createHandler(void*, SAXParser* parser, std::int32_t) override {
        return new CountingHandler(parser);
    }
    void releaseHandler(QySaxHandler* handler) override { delete handler; }
};

// Reads a small file that expands to far more than it holds: refused, with
// the one message that says so.
void expectRefusedAsExpanding(TempDir& folder, RecordingMessenger& messenger,
                              const std::string& content, std::size_t below) {
    // Messages of an earlier case would otherwise be counted against this one.
    messenger.errors.clear();
    CountingFactory factory;
    const std::string path = folder.write("bomb.zrk", content);
    // Guards the test's own input: the file has to be small, or its refusal would say nothing
    // about expansion.
    EXPECT_LT(content.size(), below);
    // The counting factory ignores the user pointer and the extra number, so null and 0 will do.
    EXPECT_FALSE(QyXml::parseFile(path, nullptr, factory, 0, false));
    ASSERT_EQ(messenger.errors.size(), 1u);
    EXPECT_NE(messenger.errors[0].find("entities of the file expand"), std::string::npos)
        << messenger.errors[0];
}

// A database file of about 127 KB whose few entity expansions (or default
// attribute) make hundreds of megabytes of text.
std::string expandingDatabase(const std::string& body, const std::string& decl = "",
                              const std::string& first = std::string(120000, 'x')) {
    std::string doc =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE database [\n<!ENTITY a0 \"" + first + "\">\n";
    // Each of a1 to a3 is ten of the one before, so a3 is 1000 times first: 120 MB with the
    // default of 120000 characters.
    for (int i = 1; i <= 3; ++i) {
        doc += "<!ENTITY a" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j)
            doc += "&a" + std::to_string(i - 1) + ";";
        doc += "\">\n";
    }
    // decl goes after the entities, still inside the document type, so an attribute default in it
    // can refer to them.
    return doc + decl + "]>\n<database version=\"1.3\">" + body + "</database>\n";
}

TEST_F(ParseFileTest, TextThatOutgrowsTheFileIsRefused) {
    // Eight times 120 MB, or 960 MB, from 32 characters in the body.
    std::string many;
    for (int i = 0; i < 8; ++i)
        many += "&a3;";
    // Each e takes the default value. With &a1; that is 1.2 MB for each element and 1.2 GB in all;
    // with the plain default of 120000 characters it is 120 MB.
    std::string events;
    for (int i = 0; i < 1000; ++i)
        events += "<e/>";
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"text", expandingDatabase("<name>" + many + "</name>")},
        {"attribute", expandingDatabase("<name val=\"" + many + "\"/>")},
        {"default attribute", expandingDatabase(events, "<!ATTLIST e val CDATA \"&a1;\">\n")},
        // No entity at all: a large default that every element receives.
        {"default attribute alone",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE database [\n<!ATTLIST e val CDATA \"" +
             std::string(120000, 'x') + "\">\n]>\n<database version=\"1.3\">" + events +
             "</database>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefusedAsExpanding(folder, messenger, c.content, 130000u);
    }

    // Entities of moderate size still expand, in text and attributes alike.
    messenger.errors.clear();
    // The attribute becomes 2000 characters and the text 3000, more than the file itself holds,
    // and yet it is read: outgrowing a small file a little is allowed.
    EXPECT_TRUE(parse("<!DOCTYPE r [<!ENTITY n \"" + std::string(1000, 'n') +
                      "\">]><r a=\"&n;&n;\">&n;&n;&n;</r>"));
    EXPECT_TRUE(messenger.errors.empty());
    // The "=" in front and the space behind make this the entire attribute value of 2000
    // characters.
    EXPECT_NE(rec.join().find("=" + std::string(2000, 'n') + " "), std::string::npos);
}

TEST_F(ParseFileTest, MarkupThatOutgrowsTheFileIsRefused) {
    // Entities that make no text: comments, instructions, bare elements; and
    // parameter entities that repeat a large comment through the declarations.
    const auto times = [](const std::string& text, int n) {
        std::string all;
        for (int i = 0; i < n; ++i)
            all += text;
        return all;
    };
    // In the first two cases a3 holds 1000 comments or instructions of this size.
    const std::string big(120000, 'x');
    // In the case of elements this makes 240 million of them: 30000 in a0, times 1000, times 8.
    const std::string eight = times("&a3;", 8);
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"comments", expandingDatabase(eight, "", "<!--" + big + "-->")},
        {"instructions", expandingDatabase(eight, "", "<?p " + big + "?>")},
        {"elements", expandingDatabase(eight, "", times("<e/>", 30000))},
        {"declarations", "<?xml version=\"1.0\"?>\n<!DOCTYPE database [\n<!ENTITY % p \"<!--" +
                             big + "-->\">\n" + times("%p;", 9000) +
                             "]>\n<database version=\"1.3\"/>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit is higher than for the text cases because 9000 references "%p;" add 27000
        // bytes to the comment of 120000.
        expectRefusedAsExpanding(folder, messenger, c.content, 150000u);
    }

    // A file with declarations, comments and instructions of its own reads.
    messenger.errors.clear();
    // Five pieces of 120000 characters, but all of them stand in the file and each is used once.
    // What counts is the growth against the file, not the amount of markup.
    EXPECT_TRUE(parse("<!DOCTYPE r [<!-- " + big + " --><!ELEMENT r ANY><!ATTLIST r a CDATA \"" +
                      big + "\"><?p " + big + "?>]><r><!-- " + big + " --><?q " + big +
                      "?><e/></r>"));
    EXPECT_TRUE(messenger.errors.empty());
}

TEST(QySaxHandler, LocationAndUnexpectedTag) {
    RecordingMessenger messenger;
    // Without a parser there is no position to tell, so the location is empty and the report below
    // begins with its comma.
    QySaxHandler handler(nullptr);
    const QyXmlString name("evt");
    EXPECT_EQ(handler.getLocation(name.xmlForm()), "");
    handler.reportUnexpectedTag(name.xmlForm());
    EXPECT_EQ(messenger.errors, std::vector<std::string>{", unexpected tag: evt"});
    // A handler is its own successor until another is set, which is why a second pass without one
    // goes to the same handler.
    EXPECT_EQ(handler.getNextHandler(), &handler);
    EXPECT_FALSE(handler.isDone());
}

// A handler that reports an unexpected tag while the parser runs.
class UnexpectedTagHandler : public QySaxHandler {
public:
    using QySaxHandler::QySaxHandler;
    void startElement(const XMLCh* const name, AttributeList&) override {
        // Only the tag bad is reported, while the parser stands on it, so that its line is known.
        if (QyLocalString(name).str() == "bad") reportUnexpectedTag(name);
    }
};

class UnexpectedTagFactory : public QySaxHandlerFactory {
public:
    QySaxHandler* createHandler(void*, SAXParser* parser, std::int32_t) override {
        return new UnexpectedTagHandler(parser);
    }
    void releaseHandler(QySaxHandler* handler) override { delete handler; }
};

TEST_F(ParseFileTest, UnexpectedTagNamesTheElementTwiceWithItsLine) {
    UnexpectedTagFactory factory;
    // An unexpected tag is reported but does not fail the reading.
    EXPECT_TRUE(
        QyXml::parseFile(folder.write("t.xml", "<r>\n\n<bad/></r>"), nullptr, factory, 0, false));
    EXPECT_EQ(messenger.errors, std::vector<std::string>{"[bad, line 3], unexpected tag: bad"});
}

TEST_F(ParseFileTest, ManyUnexpectedTagsAreToldOnceAndLoggedEach) {
    // Ten lines are the most one message shows: 10 tags fit without a remainder, 11 leave 1 more
    // and 1000 leave 990.
    const struct {
        int tags;
        std::string more;
    } cases[] = {
        {2, ""},
        {10, ""},
        {11, "\n... and 1 more (every line is in the log)."},
        {1000, "\n... and 990 more (every line is in the log)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tags);
        std::string doc = "<r>";
        for (int i = 0; i < c.tags; ++i)
            doc += "\n<bad/>";
        messenger.errors.clear();
        // Created before the reading and gone at the end of the case, so it holds the log lines of
        // this case only.
        CapturedErr log(*QYIO::log());
        UnexpectedTagFactory factory;
        EXPECT_TRUE(
            QyXml::parseFile(folder.write("t.xml", doc + "</r>"), nullptr, factory, 0, false));
        std::string shown;
        for (int i = 0; i < std::min(c.tags, 10); ++i)
            shown += (i ? "\n" : "") + std::string("[bad, line ") + std::to_string(i + 2) +
                     "], unexpected tag: bad";
        // A list of exactly one text: the reports are gathered and shown together, not one by one.
        EXPECT_EQ(messenger.errors, std::vector<std::string>{shown + c.more});
        const std::string logged = log.text();
        // One line break for each tag: the log keeps also those that the message leaves out.
        EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), c.tags);
        EXPECT_NE(logged.find("[bad, line " + std::to_string(c.tags + 1) + "], unexpected tag"),
                  std::string::npos);
    }
}

}  // namespace

namespace {

// The quote can be chosen because a tag placed inside an entity value, itself in double quotes,
// has to use single ones.
std::string manyAttributes(std::size_t count, char quote) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=" + quote + "v" + quote;
    return text;
}

// The ASCII text in UTF-16 with its byte order mark.
std::string utf16(const std::string& text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : text) {
        // The other byte of an ASCII character is 0 in UTF-16, so 'e' is 00 65 in big-endian and
        // 65 00 in little-endian. Characters beyond ASCII would come out wrong.
        bytes += bigEndian ? '\0' : c;
        bytes += bigEndian ? c : '\0';
    }
    return bytes;
}

}  // namespace

// The bound on the attributes of a start tag holds where the bytes of the
// file do not show them: in UTF-16, inside an entity, declared as defaults.
TEST_F(ParseFileTest, StartTagsOverTheBoundOfAttributesAreRefusedInEveryForm) {
    const std::size_t max = QyTagBound::kMaxAttributes;
    auto utf16Doc = [](std::size_t count) {
        return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<db>\n<e" +
               manyAttributes(count, '"') + "/>\n</db>\n";
    };
    // The content shows only "&t;"; the tag comes into being when the entity is expanded.
    auto inEntity = [](std::size_t count) {
        return "<?xml version=\"1.0\"?>\n<!DOCTYPE db [\n<!ENTITY t \"<e" +
               manyAttributes(count, '\'') + "/>\">\n]>\n<db>\n&t;\n</db>\n";
    };
    // The declared names are d0, d1, ... and the given ones a0, a1, ..., so they never coincide
    // and the element ends up with count + given attributes.
    auto declared = [](std::size_t count, std::size_t given) {
        std::string list;
        for (std::size_t i = 0; i < count; ++i)
            list += " d" + std::to_string(i) + " CDATA \"v\"";
        return "<?xml version=\"1.0\"?>\n<!DOCTYPE db [\n<!ATTLIST e" + list + ">\n]>\n<db>\n<e" +
               manyAttributes(given, '"') + "/>\n</db>\n";
    };
    // Each pair differs by one attribute: declared(max, 1) makes max + 1 and is refused,
    // declared(max - 1, 1) makes max and is read.
    const struct {
        const char* what;
        std::string over;
        std::string at;
    } cases[] = {
        {"UTF-16, little-endian", utf16(utf16Doc(max + 1), false), utf16(utf16Doc(max), false)},
        {"UTF-16, big-endian", utf16(utf16Doc(max + 1), true), utf16(utf16Doc(max), true)},
        {"a tag inside an entity", inEntity(max + 1), inEntity(max)},
        {"declared default attributes", declared(max + 1, 0), declared(max, 0)},
        {"declared and given", declared(max, 1), declared(max - 1, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No element sets done, so with two passes the first one runs through the content as well
        // and the bound has to hold there too.
        for (bool twoPass : {false, true}) {
            messenger.errors.clear();
            rec.events.clear();
            EXPECT_FALSE(parse(c.over, Options(), twoPass));
            ASSERT_EQ(messenger.errors.size(), 1u);
            // The ": " in front shows that something, such as a place, comes before the text of
            // the bound.
            EXPECT_NE(messenger.errors[0].find(": " + QyTagBound::message()), std::string::npos)
                << messenger.errors[0];
            // A tag over the bound must not be told as a file whose entities expand too far, even
            // when it came out of an entity.
            EXPECT_EQ(messenger.errors[0].find("entities"), std::string::npos);
            // Refused before any handler saw the tag.
            EXPECT_EQ(rec.join().find("<e "), std::string::npos);

            messenger.errors.clear();
            rec.events.clear();
            EXPECT_TRUE(parse(c.at, Options(), twoPass));
            EXPECT_TRUE(messenger.errors.empty());
            // At the bound the element reaches the handler, so the refusal above is due to the one
            // attribute more.
            EXPECT_NE(rec.join().find("<e "), std::string::npos);
        }
    }
}

// Far over the bound, the attributes of an entity's tag or of a declaration
// would take more memory than the file's size allows before the tag is
// seen: they are refused where they are declared, and told as attributes.
TEST_F(ParseFileTest, AttributesFarOverTheBoundInEntitiesOrDeclarationsAreToldAsAttributes) {
    const std::size_t many = 600000;
    const std::size_t max = QyTagBound::kMaxAttributes;
    // u does nothing but refer to t, so a body of "&u;" reaches the tag through two levels.
    const auto entity = [](const std::string& value, const std::string& body) {
        return "<?xml version=\"1.0\"?>\n<!DOCTYPE db [\n<!ENTITY t \"" + value +
               "\">\n<!ENTITY u \"&t;\">\n]>\n<db>\n" + body + "\n</db>\n";
    };
    const auto declared = [](std::size_t first, std::size_t second) {
        std::string lists;
        // The second list goes on with the number where the first ended. Repeated names would not
        // add up, because XML takes the first declaration of an attribute and ignores later ones.
        // With a second count of 0 the list is empty, which XML allows. 0ul gives both pairs one
        // type where std::size_t is unsigned long.
        for (const auto& [from, count] : {std::pair{0ul, first}, std::pair{first, second}}) {
            lists += "<!ATTLIST e";
            for (std::size_t i = from; i < from + count; ++i)
                lists += " d" + std::to_string(i) + " CDATA \"v\"";
            lists += ">\n";
        }
        return "<?xml version=\"1.0\"?>\n<!DOCTYPE db [\n" + lists + "]>\n<db>\n<e/>\n</db>\n";
    };
    const std::string tag = "<e" + manyAttributes(many, '\'') + "/>";
    // The letter L makes the entity's value begin with text instead of a tag. In the last case
    // neither list is over the bound alone: max / 2 and max / 2 + 1 make max + 1 together, given
    // an even max.
    const struct {
        const char* what;
        std::string over;
        std::string at;
    } cases[] = {
        {"a tag inside an entity", entity(tag, "&t;"), entity("<e a='v'/>", "&t;")},
        {"inside a nested entity", entity(tag, "&u;"), entity("<e a='v'/>", "&u;")},
        {"after a letter", entity("L" + tag, "&t;"), entity("L<e a='v'/>", "&t;")},
        {"declared", declared(many, 0), declared(max, 0)},
        {"declared in two lists", declared(max / 2, max / 2 + 1), declared(max / 2, max / 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool twoPass : {false, true}) {
            messenger.errors.clear();
            EXPECT_FALSE(parse(c.over, Options(), twoPass));
            ASSERT_EQ(messenger.errors.size(), 1u);
            // The same wording as for a tag written out in the file, although far more than the
            // bound is declared here.
            EXPECT_NE(messenger.errors[0].find(": " + QyTagBound::message()), std::string::npos)
                << messenger.errors[0];

            messenger.errors.clear();
            // The counterpart has the same structure with few attributes or exactly the bound, so
            // it is the number that is refused and not the nesting, the letter or the second list.
            EXPECT_TRUE(parse(c.at, Options(), twoPass));
            EXPECT_TRUE(messenger.errors.empty()) << messenger.errors[0];
        }
    }
}
