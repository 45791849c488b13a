// QySaxHandler: the base of every XML reader's handler, and the factory
// through which a reader hands its handlers to QyXml::parseFile.
#pragma once

#include <cstdint>
#include <string>

#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>

class QySaxHandler : public xercesc::HandlerBase {
public:
    explicit QySaxHandler(xercesc::SAXParser* parser);
    // Deletes the successor.
    ~QySaxHandler() override;
    QySaxHandler(const QySaxHandler&) = delete;
    QySaxHandler& operator=(const QySaxHandler&) = delete;

    void setDocumentLocator(const xercesc::Locator* locator) override;

    // Set by a first-pass handler to end the first pass.
    bool isDone() const { return m_done; }
    // The handler of the second pass: the successor, or this handler.
    xercesc::HandlerBase* getNextHandler();

    // "[name, line N]", or "" before the parser gave a locator.
    std::string getLocation(const XMLCh* name) const;
    // Reports "<location>, unexpected tag: <name>" through the messenger.
    void reportUnexpectedTag(const XMLCh* name);

    // Ignoring an element with all it holds: call startSkipping at its start,
    // then ask skipStartElement / skipEndElement first in every element
    // callback and ignore the event when they answer true.
    void startSkipping(const XMLCh* name);
    bool skipStartElement(const XMLCh* name);
    bool skipEndElement(const XMLCh* name);
    bool isSkipping() const { return m_skipping; }

protected:
    void setDone(bool done = true) { m_done = done; }
    // Takes ownership of the successor (deleting an earlier one).
    void setNextHandler(xercesc::HandlerBase* next);
    xercesc::SAXParser* getParser() const { return m_parser; }
    const xercesc::Locator* getLocator() const { return m_locator; }

private:
    xercesc::HandlerBase* m_next = nullptr;
    bool m_done = false;
    xercesc::SAXParser* m_parser;
    const xercesc::Locator* m_locator = nullptr;
    std::u16string m_skippedName;
    std::int32_t m_skipDepth = 0;
    bool m_skipping = false;
};

// How a reader makes and destroys its first handler.
class QySaxHandlerFactory {
public:
    virtual ~QySaxHandlerFactory() = default;
    // A new handler attached to the parser; user and extra come unchanged
    // from QyXml::parseFile.
    virtual QySaxHandler* createHandler(void* user, xercesc::SAXParser* parser,
                                        std::int32_t extra) = 0;
    // Destroys a handler of createHandler (and so its successor); null is
    // ignored.
    virtual void releaseHandler(QySaxHandler* handler) = 0;
};
