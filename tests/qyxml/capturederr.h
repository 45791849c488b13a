// The error stream of the core captured into a string.
#pragma once

#include "qycore/qyio.h"

#include <sstream>
#include <string>

// Sends the error stream (and so the trace stream bound with it), or another
// stream of the core, into a string while it lives.
class CapturedErr {
public:
    explicit CapturedErr(QyOstream& stream = *QYIO::err())
        : m_stream(stream),
          m_old(m_stream.getTracer().getStream()),
          m_threshold(m_stream.getThreshold()),
          m_enabled(m_stream.isEnabled()) {
        m_stream.bind(&m_text);
        m_stream.setThreshold(QyLevel::DEBUG);
    }
    ~CapturedErr() {
        m_stream.bind(m_old);
        m_stream.setThreshold(m_threshold);
        if (!m_enabled) m_stream.disable();
    }
    std::string text() const { return m_text.str(); }

private:
    QyOstream& m_stream;
    std::ostream* m_old;
    int m_threshold;
    bool m_enabled;
    std::ostringstream m_text;
};
