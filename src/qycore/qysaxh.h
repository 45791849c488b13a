// QySaxHandler: the base of every XML reader's handler, and the factory
// through which a reader hands its handlers to QyXml::parseFile.
#pragma once

#include <cstddef>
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
    // Reports "<location>, unexpected tag: <name>" (see QyReadReport).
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

// The problems that one reading of a file meets, told to the user once: while
// a report is open on the thread, each problem goes to the log and is kept,
// and the outermost report shows the first of them and how many more through
// the messenger when it closes. Without an open report a problem is shown at
// once.
class QyReadReport {
public:
    QyReadReport();
    ~QyReadReport();
    QyReadReport(const QyReadReport&) = delete;
    QyReadReport& operator=(const QyReadReport&) = delete;

    static void problem(const std::string& line);
    // How far the open report has got, and a return there: the problems
    // kept since come from a reading that is undone and done again.
    struct Mark {
        std::size_t count = 0;
        std::size_t shown = 0;
    };
    static Mark mark();
    static void rollBack(const Mark& mark);

    // Lines shown in the one message.
    static constexpr std::size_t kShownLines = 10;

private:
    bool m_owner;
    std::string m_shown;
    std::size_t m_count = 0;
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
    // Undoes what the handlers made for user of a reading that stopped
    // halfway, so that the file can be read again from its start; false
    // when that cannot be done.
    virtual bool restart(void* user) {
        (void)user;
        return false;
    }
};
