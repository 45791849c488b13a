// Helpers of the core tests: a captured error stream, a recording messenger
// and a temporary folder.
#pragma once

#include "qycore/messenger.h"
#include "qycore/qyio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Sends the error stream (and so the trace stream bound with it) into a
// string while it lives.
class CapturedErr {
public:
    CapturedErr()
        : m_stream(*QYIO::err()),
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

// Installed as the current messenger while it lives; records every report.
class RecordingMessenger : public KelMessenger {
public:
    RecordingMessenger() : m_previous(KelMessenger::setInstance(this)) {}
    ~RecordingMessenger() override { KelMessenger::setInstance(m_previous); }

    void message(const std::string& text, QWidget*) override { messages.push_back(text); }
    void warning(const std::string& text, QWidget*) override { warnings.push_back(text); }
    void error(const std::string& text, QWidget*) override { errors.push_back(text); }
    bool askW(const std::wstring&, QWidget*) override { return false; }
    bool ask(const std::string&, QWidget*) override { return false; }

    std::vector<std::string> messages, warnings, errors;

private:
    KelMessenger* m_previous;
};

class TempFolder {
public:
    TempFolder() {
        std::string tmpl = ::testing::TempDir() + "qyxmlXXXXXX";
        if (!mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed";
        m_path = tmpl;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    std::string write(const std::string& name, const std::string& content) const {
        const std::string path = file(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

private:
    std::filesystem::path m_path;
};
