#include "qycore/qyxml.h"

#include "qycore/messenger.h"
#include "qycore/qyexcept.h"
#include "qycore/qysaxh.h"
#include "qycore/qystring.h"

#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/RuntimeException.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>

using namespace xercesc;

namespace {

std::mutex g_initMutex;
bool g_initialized = false;

// No file of the system uses entities; this stops "billion laughs" files.
constexpr XMLSize_t kEntityExpansionLimit = 10000;

// Reads the file by its UTF-8 path, so that the name does not go through the
// library's locale-dependent transcoding. A read error ends the input and is
// remembered, rather than thrown through the library (which leaks then).
class FileStream : public BinInputStream {
public:
    FileStream(int fd, bool& failed) : m_fd(fd), m_failed(failed) {}
    ~FileStream() override { ::close(m_fd); }

    XMLFilePos curPos() const override { return m_pos; }

    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override {
        for (;;) {
            const ssize_t n = ::read(m_fd, toFill, maxToRead);
            if (n >= 0) {
                m_pos += static_cast<XMLFilePos>(n);
                return static_cast<XMLSize_t>(n);
            }
            if (errno != EINTR) {
                m_failed = true;
                return 0;
            }
        }
    }

    const XMLCh* getContentType() const override { return nullptr; }

private:
    int m_fd;
    bool& m_failed;
    XMLFilePos m_pos = 0;
};

class FileSource : public InputSource {
public:
    explicit FileSource(const std::string& path) : m_path(path), m_systemId(path) {
        setSystemId(m_systemId.xmlForm());
    }

    BinInputStream* makeStream() const override {
        // Non-blocking, so that a named pipe cannot hang the open before
        // the check for a regular file refuses it.
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return refuse();
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return refuse();
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        return new FileStream(fd, m_failed);
    }

    // The file could not be opened or read to its end.
    bool failed() const { return m_failed; }
    // From now on a file that cannot be opened throws Gone past the library,
    // which would otherwise hand the failure to the document's handler.
    void throwWhenGone() { m_throwWhenGone = true; }
    struct Gone {};

private:
    BinInputStream* refuse() const {
        m_failed = true;
        if (m_throwWhenGone) throw Gone{};
        return nullptr;
    }

    std::string m_path;
    QyXmlString m_systemId;
    mutable bool m_failed = false;
    bool m_throwWhenGone = false;
};

// The parser's error handler: passes every report on to the handler of the
// pass and remembers the first fatal error, also when the handler's own
// callback swallows it, so that a file that was not read to its end is never
// taken as read.
class ErrorRelay : public ErrorHandler {
public:
    void setTarget(ErrorHandler* target) { m_target = target; }

    void warning(const SAXParseException& e) override {
        if (m_target) m_target->warning(e);
    }

    void error(const SAXParseException& e) override {
        if (m_target) m_target->error(e);
    }

    void fatalError(const SAXParseException& e) override {
        if (!m_fatal)
            m_fatal.emplace(static_cast<long>(e.getLineNumber()),
                            QyXml::fromXmlText(e.getMessage()));
        if (!m_target) throw e;
        m_target->fatalError(e);
    }

    void resetErrors() override {
        if (m_target) m_target->resetErrors();
    }

    bool hadFatal() const { return m_fatal.has_value(); }
    long fatalLine() const { return m_fatal->first; }
    const std::string& fatalMessage() const { return m_fatal->second; }

private:
    ErrorHandler* m_target = nullptr;
    std::optional<std::pair<long, std::string>> m_fatal;
};

void reportError(const std::string& text) {
    KelMessenger::instance()->error(text);
}

// A reading error says which file it is about: several files are read in
// one go (workspace, databases, dictionaries).
std::string inFile(const std::string& text, const std::string& path) {
    return text + "\nfile: " + path;
}

std::string saxErrorText(long line, const std::string& message, const std::string& path) {
    return inFile("SAX Parser error:\nline " + longToString(line) + ": " + message, path);
}

}  // namespace

bool QyXml::initialize() {
    std::lock_guard<std::mutex> lock(g_initMutex);
    if (g_initialized) return true;
    try {
        XMLPlatformUtils::Initialize("en_US");
    } catch (const XMLException& e) {
        reportError("error during xerces library initialization :\n" + fromXmlText(e.getMessage()));
        return false;
    }
    g_initialized = true;
    return true;
}

bool QyXml::terminate() {
    std::lock_guard<std::mutex> lock(g_initMutex);
    // The library counts its initialisations; never terminate it more often.
    if (g_initialized) XMLPlatformUtils::Terminate();
    g_initialized = false;
    return true;
}

bool QyXml::isInitialized() {
    std::lock_guard<std::mutex> lock(g_initMutex);
    return g_initialized;
}

bool QyXml::parseFile(const std::string& path, void* user, QySaxHandlerFactory& factory,
                      std::int32_t extra, bool twoPass) {
    if (!fileExists(path.c_str())) return false;
    // Without the library there is no parser to build (the failure is reported).
    if (!initialize()) return false;

    SecurityManager security;
    security.setEntityExpansionLimit(kEntityExpansionLimit);
    auto parser = std::make_unique<SAXParser>();
    parser->setValidationScheme(SAXParser::Val_Never);
    parser->setDoNamespaces(false);
    parser->setDoSchema(false);
    // Files may come from the network: no external DTD, no external entity.
    parser->setLoadExternalDTD(false);
    parser->setDisableDefaultEntityResolution(true);
    parser->setSecurityManager(&security);

    QySaxHandler* handler = factory.createHandler(user, parser.get(), extra);
    ErrorRelay relay;
    auto attach = [&](HandlerBase* h) {
        parser->setDocumentHandler(h);
        relay.setTarget(h);
    };
    if (handler) attach(handler);
    parser->setErrorHandler(&relay);

    FileSource source(path);
    bool result = false;
    try {
        XMLPScanToken token;
        // A swallowed fatal error ends the pass like the end of the document.
        auto fatalStop = [&] {
            if (!relay.hadFatal()) return false;
            reportError(saxErrorText(relay.fatalLine(), relay.fatalMessage(), path));
            return true;
        };
        bool started = parser->parseFirst(source, token);
        if (!started) {
            reportError(inFile("scanFirst() failed.", path));
        } else {
            bool ok = true;
            if (twoPass && handler)
                while (ok && !handler->isDone())
                    ok = parser->parseNext(token);
            if (!fatalStop()) {
                parser->parseReset(token);
                if (handler) attach(handler->getNextHandler());
                // The content pass runs in one call: scanning token by token
                // costs the library some percent more. A file gone since the
                // first pass is reported as the first pass reports it.
                source.throwWhenGone();
                parser->parse(source);
                result = !fatalStop();
            }
        }
    } catch (const XMLException& e) {
        reportError(inFile("error during parsing : (" + fromXmlText(e.getType()) + ") " +
                               fromXmlText(e.getMessage()),
                           path));
        result = false;
    } catch (const FileSource::Gone&) {
        const RuntimeException e(__FILE__, __LINE__, XMLExcepts::Scan_CouldNotOpenSource,
                                 source.getSystemId());
        reportError(inFile("error during parsing : (" + fromXmlText(e.getType()) + ") " +
                               fromXmlText(e.getMessage()),
                           path));
        result = false;
    } catch (const SAXParseException& e) {
        reportError(
            saxErrorText(static_cast<long>(e.getLineNumber()), fromXmlText(e.getMessage()), path));
        result = false;
    } catch (const QyThreadExit&) {
        // A handler that ends its thread is no broken file.
        parser.reset();
        factory.releaseHandler(handler);
        throw;
    } catch (...) {
        reportError(inFile("Invalid file format.", path));
        result = false;
    }

    if (result && source.failed()) {
        reportError("error during parsing : could not read " + path);
        result = false;
    }

    parser.reset();
    factory.releaseHandler(handler);
    return result;
}
