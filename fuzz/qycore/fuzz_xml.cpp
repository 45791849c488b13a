// QyXml::parseFile on arbitrary files, with a handler that records events.
// The first byte chooses the reading: one or two passes, a successor at the
// root, a fatal-error callback that returns, a handler that throws, skipping.
#include "qycore/qysaxh.h"
#include "qycore/qystring.h"
#include "qycore/qyxml.h"
#include "support/fuzzsupport.h"

#include <xercesc/sax/AttributeList.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using xercesc::AttributeList;
using xercesc::SAXParser;

namespace {

// Keeps the errors, so that every failed reading can be checked for one.
class ErrorRecorder : public SilentMessenger {
public:
    void error(const std::string& text) override { errors.push_back(text); }
    std::vector<std::string> errors;
};

struct Run {
    unsigned flags = 0;
    std::vector<std::string> events;  // the last pass's ends with "/doc" on success
};

class Recorder : public QySaxHandler {
public:
    Recorder(SAXParser* parser, Run& run, bool first)
        : QySaxHandler(parser), m_run(run), m_first(first) {}

    void startDocument() override { log("doc"); }
    void endDocument() override { log("/doc"); }
    void startElement(const XMLCh* const name, AttributeList& attrs) override {
        if (skipStartElement(name)) return;
        std::string e = "<" + QyLocalString(name).str();
        for (XMLSize_t i = 0; i < attrs.getLength(); ++i)
            e += " " + QyLocalString(attrs.getName(i)).str() + "=" +
                 QyXml::toNarrowString(QyXml::fromXmlTextW(attrs.getValue(i)));
        e += getLocation(name);
        log(e);
        if ((m_run.flags & 8) && m_run.events.size() == 7) throw 1;
        if ((m_run.flags & 16) && m_run.events.size() % 5 == 0) startSkipping(name);
        if (m_first && !isDone()) {
            if (m_run.flags & 4) setNextHandler(new Recorder(getParser(), m_run, false));
            setDone();
        }
    }
    void endElement(const XMLCh* const name) override {
        if (!skipEndElement(name)) log("/" + QyLocalString(name).str());
    }
    void characters(const XMLCh* const chars, const XMLSize_t length) override {
        log(QyXml::fromXmlText(std::u16string_view(chars, length)));
    }
    void fatalError(const xercesc::SAXParseException& e) override {
        log("fatal");
        if (!(m_run.flags & 2)) QySaxHandler::fatalError(e);
    }

private:
    void log(std::string e) {
        if (m_run.events.size() < 10000)
            m_run.events.push_back(std::move(e));
        else
            m_run.events.back() = std::move(e);
    }

    Run& m_run;
    bool m_first;
};

class Factory : public QySaxHandlerFactory {
public:
    QySaxHandler* createHandler(void* user, SAXParser* parser, std::int32_t) override {
        return new Recorder(parser, *static_cast<Run*>(user), true);
    }
    void releaseHandler(QySaxHandler* handler) override { delete handler; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzQuiet();
    static ErrorRecorder messenger;
    KelMessenger::setInstance(&messenger);
    if (size == 0) return 0;
    const std::string& path = fuzzWriteFile(data + 1, size - 1);
    if (!fileExists(path.c_str())) return 0;  // no scratch file, nothing to read

    Run run;
    run.flags = data[0];
    messenger.errors.clear();
    Factory factory;
    const bool ok = QyXml::parseFile(path, &run, factory, 0, run.flags & 1);
    // A reading is only true when the last pass reached the end of the file,
    // and every false reading says why.
    if (ok && (run.events.empty() || run.events.back() != "/doc")) std::abort();
    if (!ok && messenger.errors.empty()) std::abort();
    return 0;
}
