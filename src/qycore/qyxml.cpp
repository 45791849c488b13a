#include "qycore/qyxml.h"

#include "qycore/messenger.h"
#include "qycore/qyexcept.h"
#include "qycore/qyregion.h"
#include "qycore/qysaxh.h"
#include "qycore/qystring.h"
#include "qycore/qytagbound.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/framework/XMLNotationDecl.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/framework/XMLValidityCodes.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/RuntimeException.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/validators/DTD/DTDAttDef.hpp>
#include <xercesc/validators/DTD/DTDElementDecl.hpp>
#include <xercesc/validators/DTD/DTDEntityDecl.hpp>

using namespace xercesc;

namespace {

std::mutex g_initMutex;
bool g_initialized = false;

// No file of the system uses entities; this stops "billion laughs" files.
constexpr XMLSize_t kEntityExpansionLimit = 10000;

// Few expansions of large entities (or a large default attribute) can still
// make gigabytes of a small file. Text is only ever shortened by the markup
// of a plain file, so the text a pass hands on is bounded by the file's size
// and this margin for moderate entities; the parser's own memory likewise.
constexpr std::uint64_t kTextMargin = 4u << 20;     // characters
constexpr std::uint64_t kMemoryMargin = 64u << 20;  // bytes
constexpr std::uint64_t kMemoryPerFileByte = 8;     // UTF-16 and buffers

const char* const kTooMuchText =
    "error during parsing : the entities of the file expand to far more text than the file "
    "holds; it is not read.";

// Thrown when the text of a pass outgrows its bound.
struct TooMuchText {};

// Thrown at a start tag with more attributes than QyTagBound allows, where
// the bound on the file's bytes cannot see them: another encoding than
// UTF-8, a tag inside an entity, attributes a document type declares.
struct TooManyAttributes {
    long line;
};

// The first reference in the file to an entity that the file does not
// declare (nor the language itself); empty when there is none. Such an
// entity could only come from a DTD outside the file. Comments and CDATA
// sections are not told apart: a file that names an outside DTD is refused
// rather than read without some of its text.
std::string undeclaredEntity(const std::string& path, const std::set<std::string>& declared) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t i = text.find('&'); i != std::string::npos; i = text.find('&', i + 1)) {
        const std::size_t end = text.find(';', i + 1);
        if (end == std::string::npos) break;
        const std::string name = text.substr(i + 1, end - i - 1);
        if (name.empty() || name[0] == '#' ||
            name.find_first_of(" \t\r\n<>&\"'") != std::string::npos)
            continue;
        if (name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot")
            continue;
        if (!declared.count(name)) return name;
    }
    return std::string();
}

// The memory of one parser, counted, with a ceiling: an attribute value is
// built whole before any handler sees it, so only its memory can stop it.
class CappedMemory : public MemoryManager {
public:
    explicit CappedMemory(std::uint64_t cap) : m_cap(cap) {}

    MemoryManager* getExceptionMemoryManager() override {
        return XMLPlatformUtils::fgMemoryManager;
    }

    void* allocate(XMLSize_t size) override {
        if (m_used + size > m_cap) {
            m_exceeded = true;
            throw OutOfMemoryException();
        }
        // The size is kept before the block, aligned for any type.
        auto* block = static_cast<unsigned char*>(::operator new(size + kHeader));
        // A huge attribute value grows its buffer by doubling and is copied
        // once more whole: fresh memory that costs more to fault in than to
        // scan.
        qyAdviseHugePages(block, size + kHeader);
        *reinterpret_cast<XMLSize_t*>(block) = size;
        m_used += size;
        return block + kHeader;
    }

    void deallocate(void* p) override {
        if (!p) return;
        auto* block = static_cast<unsigned char*>(p) - kHeader;
        m_used -= *reinterpret_cast<XMLSize_t*>(block);
        ::operator delete(block);
    }

    bool exceeded() const { return m_exceeded; }

private:
    static constexpr std::size_t kHeader = alignof(std::max_align_t);
    std::uint64_t m_cap;
    std::uint64_t m_used = 0;
    bool m_exceeded = false;
};

// The library's SAX1 parser that counts the text it scans (character data,
// attribute values, tag names, comments, instructions, declarations) and
// stops past its bound.
class BoundedParser : public SAXParser {
public:
    BoundedParser(MemoryManager* memory, std::uint64_t bound)
        : SAXParser(nullptr, memory), m_bound(bound) {
        // Only with a handler of the document type does the library tell
        // this parser about the declarations it scans.
        setDTDHandler(&m_noDeclarations);
    }

    void docCharacters(const XMLCh* const chars, const XMLSize_t length,
                       const bool cdataSection) override {
        count(length);
        SAXParser::docCharacters(chars, length, cdataSection);
    }

    void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length,
                             const bool cdataSection) override {
        count(length);
        SAXParser::ignorableWhitespace(chars, length, cdataSection);
    }

    void startElement(const XMLElementDecl& elemDecl, const unsigned int urlId,
                      const XMLCh* const elemPrefix, const RefVectorOf<XMLAttr>& attrList,
                      const XMLSize_t attrCount, const bool isEmpty, const bool isRoot) override {
        // Before any handler walks them: handlers look attributes up by name.
        if (attrCount > QyTagBound::kMaxAttributes) tooManyAttributes();
        // The tag's name too: entities of bare elements make no text. Without
        // a declared entity or attribute the tags and values are text of the
        // file itself, which the bound already allows: they are not walked.
        if (m_declares) {
            count(XMLString::stringLen(elemDecl.getFullName()) + 1);
            for (XMLSize_t i = 0; i < attrCount; ++i)
                count(XMLString::stringLen(attrList.elementAt(i)->getValue()));
        }
        SAXParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
    }

    // Comments, instructions and declarations cost their scanning alike,
    // in the content and in the document type (parameter entities).
    void docComment(const XMLCh* const comment) override {
        count(XMLString::stringLen(comment));
        SAXParser::docComment(comment);
    }

    void docPI(const XMLCh* const target, const XMLCh* const data) override {
        count(XMLString::stringLen(target) + XMLString::stringLen(data));
        SAXParser::docPI(target, data);
    }

    void doctypeComment(const XMLCh* const comment) override {
        count(XMLString::stringLen(comment));
        SAXParser::doctypeComment(comment);
    }

    void doctypePI(const XMLCh* const target, const XMLCh* const data) override {
        count(XMLString::stringLen(target) + XMLString::stringLen(data));
        SAXParser::doctypePI(target, data);
    }

    void doctypeWhitespace(const XMLCh* const chars, const XMLSize_t length) override {
        count(length);
        SAXParser::doctypeWhitespace(chars, length);
    }

    void elementDecl(const DTDElementDecl& decl, const bool isIgnored) override {
        count(XMLString::stringLen(decl.getFullName()) + 1);
        SAXParser::elementDecl(decl, isIgnored);
    }

    void attDef(const DTDElementDecl& elemDecl, const DTDAttDef& attDef,
                const bool ignore) override {
        m_declares = true;
        // Stopped here, before their memory runs out on a tag that gets them
        // all and the reading blames entities.
        if (++m_declared[elemDecl.getFullName()] > QyTagBound::kMaxAttributes) tooManyAttributes();
        count(XMLString::stringLen(attDef.getFullName()) + XMLString::stringLen(attDef.getValue()) +
              XMLString::stringLen(attDef.getEnumeration()) + 1);
        SAXParser::attDef(elemDecl, attDef, ignore);
    }

    void entityDecl(const DTDEntityDecl& entityDecl, const bool isPEDecl,
                    const bool isIgnored) override {
        m_declares = true;
        count(XMLString::stringLen(entityDecl.getName()) + entityDecl.getValueLen() + 1);
        if (!isPEDecl) m_entities.insert(QyXml::fromXmlText(entityDecl.getName()));
        // A tag lies whole inside one entity: its attributes are counted in
        // the value, as in the file's bytes, before a reference builds them.
        if (!isPEDecl && entityDecl.getValue()) {
            QyTagBound tags;
            // A blank first: the value is text, whatever its first letter.
            tags.feed(" ", 1);
            const std::string value = QyXml::fromXmlText(entityDecl.getValue());
            tags.feed(value.data(), value.size());
            if (tags.exceeded()) tooManyAttributes();
        }
        SAXParser::entityDecl(entityDecl, isPEDecl, isIgnored);
    }

    void notationDecl(const XMLNotationDecl& notDecl, const bool isIgnored) override {
        count(XMLString::stringLen(notDecl.getName()) + 1);
        SAXParser::notationDecl(notDecl, isIgnored);
    }

    // A document type that names a DTD outside the file: the library, which
    // never reads it, drops a reference to an entity declared there without
    // a word.
    void doctypeDecl(const DTDElementDecl& elemDecl, const XMLCh* const publicId,
                     const XMLCh* const systemId, const bool hasIntSubset,
                     const bool hasExtSubset) override {
        if (hasExtSubset || (systemId && *systemId)) m_externalDtd = true;
        SAXParser::doctypeDecl(elemDecl, publicId, systemId, hasIntSubset, hasExtSubset);
    }
    bool hasExternalDtd() const { return m_externalDtd; }
    const std::set<std::string>& declaredEntities() const { return m_entities; }

    // Each pass reads the file anew.
    void restart() {
        m_text = 0;
        m_declared.clear();
    }

private:
    [[noreturn]] void tooManyAttributes() {
        const Locator* where = getScanner().getLocator();
        throw TooManyAttributes{where ? static_cast<long>(where->getLineNumber()) : 0};
    }

    void count(XMLSize_t length) {
        m_text += length;
        if (m_text > m_bound) throw TooMuchText{};
    }

    HandlerBase m_noDeclarations;
    bool m_externalDtd = false;
    // The document type declares an entity or an attribute (whose default
    // value every element of its name receives).
    bool m_declares = false;
    std::set<std::string> m_entities;
    // The attributes declared for each element.
    std::map<std::u16string, std::size_t> m_declared;
    std::uint64_t m_bound;
    std::uint64_t m_text = 0;
};

// Reads the file by its UTF-8 path, so that the name does not go through the
// library's locale-dependent transcoding. A read error ends the input and is
// remembered, rather than thrown through the library (which leaks then).
// A start tag over the bound of attributes ends the input there; boundLine
// is then set to the tag's line.
class FileStream : public BinInputStream {
public:
    FileStream(int fd, bool& failed, long& boundLine)
        : m_fd(fd), m_failed(failed), m_boundLine(boundLine) {}
    ~FileStream() override { ::close(m_fd); }

    XMLFilePos curPos() const override { return m_pos; }

    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override {
        if (m_bound.exceeded()) return 0;
        for (;;) {
            const ssize_t n = ::read(m_fd, toFill, maxToRead);
            if (n >= 0) {
                const std::size_t taken = m_bound.feed(reinterpret_cast<const char*>(toFill),
                                                       static_cast<std::size_t>(n));
                if (m_bound.exceeded())
                    m_boundLine = std::max(1L, qyLineAt(m_fd, m_bound.tagOffset()));
                m_pos += static_cast<XMLFilePos>(taken);
                return static_cast<XMLSize_t>(taken);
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
    long& m_boundLine;
    QyTagBound m_bound;
    XMLFilePos m_pos = 0;
};

// Why a file of this type is not read as a document; empty for a regular
// file. A named pipe would wait for a writer, a device may never end.
const char* typeReason(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return "";
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (S_ISFIFO(st.st_mode)) return "it is a named pipe";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "it is a device";
    return "it is not a regular file";
}

class FileSource : public InputSource {
public:
    explicit FileSource(const std::string& path) : m_path(path), m_systemId(path) {
        setSystemId(m_systemId.xmlForm());
    }

    BinInputStream* makeStream() const override {
        // Non-blocking, so that a named pipe cannot hang the open before
        // the check for a regular file refuses it.
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return refuse(std::strerror(errno));
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            const int error = errno;
            ::close(fd);
            return refuse(std::strerror(error));
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            return refuse(typeReason(st));
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        return new FileStream(fd, m_failed, m_boundLine);
    }

    // The file could not be opened or read to its end.
    bool failed() const { return m_failed; }
    // The line of a start tag over the bound of attributes, where the input
    // ended; 0 when there was none.
    long boundLine() const { return m_boundLine; }
    // Why it could not be opened; empty when it was.
    const std::string& reason() const { return m_reason; }
    // From now on a file that cannot be opened throws Gone past the library,
    // which would otherwise hand the failure to the document's handler.
    void throwWhenGone() { m_throwWhenGone = true; }
    struct Gone {};

private:
    BinInputStream* refuse(const char* reason) const {
        m_failed = true;
        m_reason = reason;
        if (m_throwWhenGone) throw Gone{};
        return nullptr;
    }

    std::string m_path;
    QyXmlString m_systemId;
    mutable bool m_failed = false;
    mutable long m_boundLine = 0;
    mutable std::string m_reason;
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

}  // namespace

std::string QyXml::syntaxErrorText(long line, const std::string& message, const std::string& path) {
    return inFile("SAX Parser error:\nline " + longToString(line) + ": " + message, path);
}

std::string QyXml::libraryErrorText(const XMLCh* type, const XMLCh* message,
                                    const std::string& path) {
    return inFile("error during parsing : (" + fromXmlText(type) + ") " + fromXmlText(message),
                  path);
}

std::string QyXml::invalidFormatText(const std::string& path) {
    return inFile("Invalid file format.", path);
}

std::string QyXml::outOfMemoryText() {
    return "error during parsing : out of memory";
}

std::string QyXml::unreadText(const std::string& path) {
    return "error during parsing : could not read " + path;
}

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

std::string QyXml::missingReason(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return std::string();
    return std::strerror(errno);
}

bool QyXml::parseFile(const std::string& path, void* user, QySaxHandlerFactory& factory,
                      std::int32_t extra, bool twoPass) {
    struct stat type;
    if (::stat(path.c_str(), &type) != 0) return false;
    if (const std::string why = typeReason(type); !why.empty()) {
        reportError("Cannot read the file " + path + ": " + why);
        return false;
    }
    // The problems the handlers meet are told once, after the reading.
    QyReadReport report;
    // Without the library there is no parser to build (the failure is reported).
    if (!initialize()) return false;

    struct stat st;
    const std::uint64_t fileSize =
        ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    CappedMemory memory(kMemoryMargin + kMemoryPerFileByte * fileSize);
    SecurityManager security;
    security.setEntityExpansionLimit(kEntityExpansionLimit);
    auto parser = std::make_unique<BoundedParser>(&memory, fileSize + kTextMargin);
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
    // A tag over the bound ended the input: whatever the parser or a
    // handler made of that, the tag is what is told.
    auto fail = [&](const std::string& text) {
        if (source.boundLine() > 0)
            reportError(syntaxErrorText(source.boundLine(), QyTagBound::message(), path));
        else
            reportError(text);
    };
    bool result = false;
    try {
        XMLPScanToken token;
        // A swallowed fatal error ends the pass like the end of the document.
        auto fatalStop = [&] {
            if (!relay.hadFatal()) return false;
            fail(syntaxErrorText(relay.fatalLine(), relay.fatalMessage(), path));
            return true;
        };
        bool started = parser->parseFirst(source, token);
        if (!started) {
            // Said in plain words: the file and why it could not be read.
            std::string reason = source.reason();
            if (reason.empty() && relay.hadFatal())
                reason = "line " + longToString(relay.fatalLine()) + ": " + relay.fatalMessage();
            if (reason.empty()) reason = "it holds no XML document";
            fail("Cannot read the file " + path + ": " + reason);
        } else {
            bool ok = true;
            if (twoPass && handler)
                while (ok && !handler->isDone())
                    ok = parser->parseNext(token);
            if (!fatalStop()) {
                parser->parseReset(token);
                parser->restart();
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
        // The library names a file it could not open by its own words only.
        if (!source.reason().empty())
            fail("Cannot read the file " + path + ": " + source.reason());
        else
            fail(libraryErrorText(e.getType(), e.getMessage(), path));
        result = false;
    } catch (const FileSource::Gone&) {
        const RuntimeException e(__FILE__, __LINE__, XMLExcepts::Scan_CouldNotOpenSource,
                                 source.getSystemId());
        fail(libraryErrorText(e.getType(), e.getMessage(), path));
        result = false;
    } catch (const SAXParseException& e) {
        fail(syntaxErrorText(static_cast<long>(e.getLineNumber()), fromXmlText(e.getMessage()),
                             path));
        result = false;
    } catch (const TooMuchText&) {
        fail(kTooMuchText);
        result = false;
    } catch (const TooManyAttributes& e) {
        fail(syntaxErrorText(std::max(1L, e.line), QyTagBound::message(), path));
        result = false;
    } catch (const OutOfMemoryException&) {
        fail(memory.exceeded() ? kTooMuchText : outOfMemoryText());
        result = false;
    } catch (const std::bad_alloc&) {
        fail(outOfMemoryText());
        result = false;
    } catch (const QyThreadExit&) {
        // A handler that ends its thread is no broken file.
        parser.reset();
        factory.releaseHandler(handler);
        throw;
    } catch (...) {
        qyRethrowThreadExit();
        fail(invalidFormatText(path));
        result = false;
    }

    if (result && source.boundLine() > 0) {
        fail(std::string());
        result = false;
    }

    if (result && parser->hasExternalDtd()) {
        const std::string entity = undeclaredEntity(path, parser->declaredEntities());
        if (!entity.empty()) {
            fail(inFile("Cannot read the file: it uses the entity &" + entity +
                            "; of a DTD outside the file, which is not read",
                        path));
            result = false;
        }
    }

    if (result && source.failed()) {
        fail(unreadText(path));
        result = false;
    }

    parser.reset();
    factory.releaseHandler(handler);
    return result;
}
