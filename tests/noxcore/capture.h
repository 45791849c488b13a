// Collects what the core's error stream writes during a test.
#pragma once

#include "qycore/qyio.h"

#include <iostream>
#include <sstream>
#include <string>

// Points the shared error stream at a local buffer while it lives. On destruction the stream goes
// to std::cout and is disabled, whatever its state was before.
class ErrCapture {
public:
    ErrCapture() {
        QyOstream* err = QYIO::err();
        err->bind(&m_text);
        err->setThreshold(QyLevel::DEBUG);
    }
    ~ErrCapture() {
        QyOstream* err = QYIO::err();
        // The stream must let go of m_text here, since that member is destroyed right after this
        // body.
        err->bind(&std::cout);
        err->disable();
    }
    ErrCapture(const ErrCapture&) = delete;
    ErrCapture& operator=(const ErrCapture&) = delete;

    std::string text() const {
        std::lock_guard<std::recursive_mutex> g(QYIO::mutex());
        return m_text.str();
    }
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }

private:
    std::ostringstream m_text;
};
