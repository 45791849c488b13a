// The one way XML documents become bytes and files.
#include "qycore/qyxml.h"

#include <cstring>
#include <memory>
#include <new>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/XMLFormatter.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "qycore/qysafefile.h"

using namespace xercesc;

namespace {

// Doubles as a marker: saveDocument compares the reason it gets with this text to tell a plain
// failure from one the library explained.
constexpr const char* kNotSerialised = "the document could not be serialised";

// Keeps the first error the serializer reports.
class SerializerErrors : public DOMErrorHandler {
public:
    bool handleError(const DOMError& error) override {
        // Later errors are mostly consequences of the first, so they are dropped. An empty library
        // message is replaced, because an empty m_message means that nothing went wrong.
        if (error.getSeverity() != DOMError::DOM_SEVERITY_WARNING && m_message.empty()) {
            m_message = QyXml::fromXmlText(error.getMessage());
            if (m_message.empty()) m_message = kNotSerialised;
        }
        return false;
    }
    const std::string& message() const { return m_message; }

private:
    std::string m_message;
};

// The DOM load and save objects are given back with release(), not delete, so unique_ptr needs
// this deleter.
template <typename T>
struct Releaser {
    void operator()(T* p) const {
        if (p) p->release();
    }
};

// Appends the serialised bytes to a string.
class StringTarget : public XMLFormatTarget {
public:
    explicit StringTarget(std::string& out) : m_out(out) {}
    void writeChars(const XMLByte* const toWrite, const XMLSize_t count,
                    XMLFormatter* const) override {
        m_out.append(reinterpret_cast<const char*>(toWrite), count);
    }

private:
    std::string& m_out;
};

// Writes the serialised bytes into the temporary file through a buffer
// and remembers the first failure (a full disk among them).
class FileTarget : public XMLFormatTarget {
public:
    // Reserving the full size once means the appends below never reallocate, as the buffer is
    // never filled beyond kSize.
    explicit FileTarget(QySafeFile& file) : m_file(file) { m_buffer.reserve(kSize); }

    void writeChars(const XMLByte* const toWrite, const XMLSize_t count,
                    XMLFormatter* const) override {
        if (m_errno) return;
        // With 65000 bytes held and 1000 arriving, 66000 exceeds 65536, so the held bytes go out
        // first and the new ones are buffered. A block of kSize or more skips the buffer, but only
        // after this flush, which keeps the bytes in order.
        if (m_buffer.size() + count > kSize) flushBuffer();
        if (m_errno) return;
        if (count < kSize)
            m_buffer.append(reinterpret_cast<const char*>(toWrite), count);
        else if (!m_file.write(reinterpret_cast<const char*>(toWrite), count))
            m_errno = m_file.errorCode();
    }
    void flush() override { flushBuffer(); }

    int error() const { return m_errno; }

private:
    static constexpr std::size_t kSize = 1 << 16;

    void flushBuffer() {
        if (!m_errno && !m_buffer.empty() && !m_file.write(m_buffer.data(), m_buffer.size()))
            m_errno = m_file.errorCode();
        // Cleared after a failure too: the bytes are lost then, and m_errno makes later calls do
        // nothing.
        m_buffer.clear();
    }

    QySafeFile& m_file;
    std::string m_buffer;
    int m_errno = 0;
};

}  // namespace

bool QyXml::serialize(const DOMNode* node, XMLFormatTarget& target, std::string& error) {
    try {
        DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"Core");
        if (!impl) {
            error = "Requested implementation is not supported";
            return false;
        }
        // Declared before the writer, which keeps a pointer to it, so that it is destroyed after
        // the writer.
        SerializerErrors errors;
        std::unique_ptr<DOMLSSerializer, Releaser<DOMLSSerializer>> writer(
            impl->createLSSerializer());
        DOMConfiguration* config = writer->getDomConfig();
        config->setParameter(XMLUni::fgDOMErrorHandler, &errors);
        if (config->canSetParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true))
            config->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);
        std::unique_ptr<DOMLSOutput, Releaser<DOMLSOutput>> output(impl->createLSOutput());
        output->setEncoding(u"UTF-8");
        output->setByteStream(&target);
        const bool written = writer->write(node, output.get());
        // A reported error fails the call even when write() returned true.
        if (!errors.message().empty()) {
            error = errors.message();
            return false;
        }
        if (!written) {
            error = kNotSerialised;
            return false;
        }
        return true;
    } catch (const OutOfMemoryException&) {
        error = "out of memory";
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    } catch (const DOMException& e) {
        error = fromXmlText(e.getMessage());
    } catch (const XMLException& e) {
        error = fromXmlText(e.getMessage());
    }
    // An exception can carry an empty message; callers still get a text with every false.
    if (error.empty()) error = kNotSerialised;
    return false;
}

bool QyXml::serialize(const DOMNode* node, std::string& out, std::string& error) {
    out.clear();
    StringTarget target(out);
    if (serialize(node, target, error)) return true;
    // A failure midway has already appended part of the document, which the caller must not see.
    out.clear();
    return false;
}

bool QyXml::saveDocument(const DOMNode* doc, const std::string& path, std::string& error) {
    QySafeFile file(path);
    if (!file.isOpen()) {
        error = file.error();
        return false;
    }
    FileTarget target(file);
    std::string why;
    bool ok = serialize(doc, target, why);
    // The last bytes may still be in the buffer, so a full disk may show only here. This must come
    // before error() is looked at and before the commit.
    target.flush();
    // A full disk says more than the library's plain failure.
    if (target.error() && (ok || why == kNotSerialised)) {
        // The serializer can report success here, since writeChars has no way to tell it that a
        // write failed.
        ok = false;
        error = std::strerror(target.error());
    } else if (!ok) {
        // A specific message from the library is kept even if a write failed as well.
        error = why;
    }
    // Reached with ok only when the whole document was serialised and written.
    if (ok && !file.commit()) {
        ok = false;
        error = file.error();
    }
    return ok;
}
