// The interface through which the core shows messages and asks questions,
// and its console default.
#pragma once

#include <string>

class QWidget;  // owner window of a graphical messenger; null from the core

class KelMessenger {
public:
    virtual ~KelMessenger() = default;
    virtual void message(const std::string& text, QWidget* owner = nullptr) = 0;
    virtual void warning(const std::string& text, QWidget* owner = nullptr) = 0;
    virtual void error(const std::string& text, QWidget* owner = nullptr) = 0;
    // Returns true for yes.
    virtual bool askW(const std::wstring& question, QWidget* owner = nullptr) = 0;
    virtual bool ask(const std::string& question, QWidget* owner = nullptr) = 0;
    virtual void setOwnerWindow(QWidget* /*owner*/) {}

    // The current messenger; the console messenger when none is installed.
    static KelMessenger* instance();
    // Installs a messenger (null removes it) and returns the previous one.
    // The messenger is not owned.
    static KelMessenger* setInstance(KelMessenger* m);
};

// Writes to the standard streams and reads answers from the standard input.
class KelConsoleMessenger : public KelMessenger {
public:
    ~KelConsoleMessenger() override = default;
    void message(const std::string& text, QWidget* owner = nullptr) override;
    void warning(const std::string& text, QWidget* owner = nullptr) override;
    void error(const std::string& text, QWidget* owner = nullptr) override;
    bool askW(const std::wstring& question, QWidget* owner = nullptr) override;
    bool ask(const std::string& question, QWidget* owner = nullptr) override;
};
