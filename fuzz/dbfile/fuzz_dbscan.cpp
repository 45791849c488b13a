// Any bytes as a database file, read on one thread and in many small pieces
// on several: the handlers must see the same calls at the same positions,
// and the user the same messages. An input that does not start with "<"
// is the content of a group of such a file.
#include <cstdint>
#include <string>
#include <vector>

#include <xercesc/sax/AttributeList.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include "kel/io/dbscan.h"
#include "qycore/messenger.h"
#include "qycore/qysaxh.h"
#include "qycore/qyxml.h"
#include "support/fuzzsupport.h"

namespace {

// Takes the place of the messenger during one read and keeps each text with its kind, so that a
// warning that becomes an error counts as a difference even when the wording is the same.
class Messages : public KelMessenger {
public:
    void message(const std::string& text) override { log += "m " + text + "\n"; }
    void warning(const std::string& text) override { log += "w " + text + "\n"; }
    void error(const std::string& text) override { log += "e " + text + "\n"; }
    // Questions are answered with no and leave no line in the log.
    bool askW(const std::wstring&) override { return false; }
    bool ask(const std::string&) override { return false; }
    std::string log;
};

// Every call with its position; characters that follow each other as one.
class Recorder : public QySaxHandler {
public:
    // The log belongs to the caller and is shared by both recorders of a reading, so its lines
    // stand in the order of the calls.
    Recorder(std::vector<std::string>& log, bool first)
        : QySaxHandler(nullptr), m_log(log), m_first(first) {}

    void startElement(const XMLCh* const name, xercesc::AttributeList& attributes) override {
        // An element a with the attribute b set to 1, reported at 2:9, gives "1 <a b=1 @2:9" in
        // the first recorder; a changed attribute order changes the line.
        std::string line = "<" + QyXml::fromXmlText(name);
        for (XMLSize_t i = 0; i < attributes.getLength(); ++i)
            line += " " + QyXml::fromXmlText(attributes.getName(i)) + "=" +
                    QyXml::fromXmlText(attributes.getValue(i));
        add(line);
        // The first start tag is logged here before a second recorder is set as the next handler.
        // The prefix "1 " or "2 " shows which of the two got a call, so a handover at another
        // point changes the log.
        if (m_first) {
            setDone();
            setNextHandler(new Recorder(m_log, false));
        }
    }
    void endElement(const XMLCh* const name) override { add("</" + QyXml::fromXmlText(name)); }
    void characters(const XMLCh* const chars, const XMLSize_t length) override {
        const std::string text = QyXml::fromXmlText(std::u16string_view(chars, length));
        if (m_chars) {
            m_text += text;
            m_log.back() = "#" + m_text + at();
            return;
        }
        m_text = text;
        add("#" + text);
        // Set after add(), which clears it; the other way round the next chunk would not be joined
        // to this one.
        m_chars = true;
    }
    void processingInstruction(const XMLCh* const target, const XMLCh* const data) override {
        add("?" + QyXml::fromXmlText(target) + " " + QyXml::fromXmlText(data));
    }
    void resetDocument() override { add("reset"); }
    void startDocument() override { add("start"); }
    void endDocument() override { add("end"); }
    void fatalError(const xercesc::SAXParseException& e) override {
        // The position inside the exception is logged next to that of the locator, which at()
        // appends, so both must agree between the readings.
        add("fatal " + std::to_string(e.getLineNumber()) + ":" +
            std::to_string(e.getColumnNumber()) + " " + QyXml::fromXmlText(e.getMessage()));
    }

private:
    std::string at() const {
        return getLocator() ? " @" + std::to_string(getLocator()->getLineNumber()) + ":" +
                                  std::to_string(getLocator()->getColumnNumber())
                            : " @-";
    }
    void add(const std::string& line) {
        m_chars = false;
        m_log.push_back((m_first ? "1 " : "2 ") + line + at());
    }

    std::vector<std::string>& m_log;
    bool m_first;
    bool m_chars = false;
    std::string m_text;
};

class Factory : public QySaxHandlerFactory {
public:
    explicit Factory(std::vector<std::string>& log) : m_log(log) {}
    QySaxHandler* createHandler(void*, xercesc::SAXParser*, std::int32_t) override {
        return new Recorder(m_log, true);
    }
    void releaseHandler(QySaxHandler* handler) override { delete handler; }

private:
    std::vector<std::string>& m_log;
};

struct Reading {
    std::vector<std::string> calls;
    std::string messages;
    bool result;
};

Reading read(const std::string& path, const KelDatabaseScan::Options& options) {
    Messages messages;
    // The instance now points at a local object, so the previous one is put back before the
    // return; otherwise it would be left pointing at a dead messenger.
    KelMessenger* previous = KelMessenger::setInstance(&messages);
    Reading r;
    Factory factory(r.calls);
    r.result = KelDatabaseScan::parseFile(path, nullptr, factory, 0, options);
    KelMessenger::setInstance(previous);
    r.messages = messages.log;
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzQuiet();
    QyXml::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    // The first byte only selects this wrapping and is dropped: "xabc" puts "abc" in the group.
    // Empty input is written as an empty file.
    if (!text.empty() && text[0] != '<')
        text =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<database uname=\"f\" version=\"1.3\">\n"
            "  <group object-type-name=\"event\">\n" +
            text.substr(1) + "\n  </group>\n</database>\n";
    const std::string& path =
        fuzzWriteFile(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), ".zrk");
    KelDatabaseScan::Options one;
    one.threads = 1;
    KelDatabaseScan::Options many;
    many.threads = 3;
    // The database tag written above is 34 bytes long, more than one piece of this size.
    many.pieceBytes = 24;
    many.minBytes = 0;
    const Reading a = read(path, one);
    const Reading b = read(path, many);
    // Both readings use the same path, so a message that quotes it cannot make them differ. The
    // calls are compared in order, with their positions.
    if (a.result != b.result || a.messages != b.messages || a.calls != b.calls) __builtin_trap();
    return 0;
}
