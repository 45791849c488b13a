/*
 * Lets XML handlers pass over an unwanted element with all it holds, own a successor for the next
 * pass and name the line of a problem. Problems flow through t_report into the report open on the
 * current thread, which logs each one, keeps the first ten lines and shows one message when it
 * closes. A handler calls startSkipping first; the two skip questions then track the depth until
 * that element has ended.
 */
#include "qycore/qysaxh.h"

#include "qycore/messenger.h"
#include "qycore/qydate.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"
#include "qycore/qyxml.h"

#include <algorithm>

#include <xercesc/sax/Locator.hpp>

namespace {

bool sameName(const XMLCh* name, const std::u16string& other) {
    return name && other == name;
}

// The outermost open report of this thread, not owned; a report built while it is set joins it
// instead of replacing it.
thread_local QyReadReport* t_report = nullptr;

}  // namespace

QySaxHandler::QySaxHandler(xercesc::SAXParser* parser) : m_parser(parser) {}

QySaxHandler::~QySaxHandler() {
    delete m_next;
}

void QySaxHandler::setDocumentLocator(const xercesc::Locator* locator) {
    m_locator = locator;
}

xercesc::HandlerBase* QySaxHandler::getNextHandler() {
    return m_next ? m_next : this;
}

void QySaxHandler::setNextHandler(xercesc::HandlerBase* next) {
    // Without this return, setting the present successor again would delete it and keep the
    // dangling pointer.
    if (next == m_next) return;
    delete m_next;
    m_next = next;
}

std::string QySaxHandler::getLocation(const XMLCh* name) const {
    if (!m_locator) return std::string();
    std::string location = "[";
    location += QyXml::fromXmlText(name);
    location += ", line ";
    location += longToString(static_cast<long>(m_locator->getLineNumber()));
    location += "]";
    return location;
}

void QySaxHandler::reportUnexpectedTag(const XMLCh* name) {
    QyReadReport::problem(getLocation(name) + ", unexpected tag: " + QyXml::fromXmlText(name));
}

QyReadReport::QyReadReport() : m_owner(t_report == nullptr) {
    if (m_owner) t_report = this;
}

QyReadReport::~QyReadReport() {
    if (!m_owner) return;
    // Cleared before the message goes out, so a problem raised meanwhile is not added to a report
    // that is closing.
    t_report = nullptr;
    if (m_count == 0) return;
    std::string text = m_shown;
    if (m_count > kShownLines)
        text += "\n... and " + std::to_string(m_count - kShownLines) +
                " more (every line is in the log).";
    try {
        KelMessenger::instance()->error(text);
    } catch (...) {
        // A report that cannot be shown must not end the program.
    }
}

QyReadReport::Mark QyReadReport::mark() {
    const QyReadReport* report = t_report;
    return report ? Mark{report->m_count, report->m_shown.size()} : Mark{};
}

// Cuts count and text back to the mark, so that a repeated reading does not count its problems
// twice. Lines already in the log stay there.
void QyReadReport::rollBack(const Mark& mark) {
    QyReadReport* report = t_report;
    if (!report || report->m_count < mark.count) return;
    report->m_count = mark.count;
    report->m_shown.resize(std::min(mark.shown, report->m_shown.size()));
}

void QyReadReport::problem(const std::string& line) {
    QyReadReport* report = t_report;
    if (!report) {
        KelMessenger::instance()->error(line);
        return;
    }
    *QYIO::log() << QyDateTime(false) << ": " << line << endl;
    if (report->m_count++ < kShownLines) {
        if (!report->m_shown.empty()) report->m_shown += "\n";
        report->m_shown += line;
    }
}

void QySaxHandler::startSkipping(const XMLCh* name) {
    m_skipping = true;
    m_skippedName = name ? std::u16string(name) : std::u16string();
    m_skipDepth = 1;
}

bool QySaxHandler::skipStartElement(const XMLCh* name) {
    if (!m_skipping) return false;
    if (sameName(name, m_skippedName)) ++m_skipDepth;
    return true;
}

bool QySaxHandler::skipEndElement(const XMLCh* name) {
    if (!m_skipping) return false;
    // An element holding one of its own name takes the depth through 1, 2, 1, 0. The end that
    // reaches 0 still answers true, as it belongs to the skipped element.
    if (sameName(name, m_skippedName) && --m_skipDepth == 0) m_skipping = false;
    return true;
}
