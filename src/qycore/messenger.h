// The interface through which the core shows messages and asks questions,
// and its console default.
#pragma once

#include <string>

class KelMessenger {
public:
    virtual ~KelMessenger() = default;
    // A graphical messenger shows these over a window of its own choosing.
    virtual void message(const std::string& text) = 0;
    virtual void warning(const std::string& text) = 0;
    virtual void error(const std::string& text) = 0;
    // Returns true for yes.
    virtual bool askW(const std::wstring& question) = 0;
    virtual bool ask(const std::string& question) = 0;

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
    void message(const std::string& text) override;
    void warning(const std::string& text) override;
    void error(const std::string& text) override;
    bool askW(const std::wstring& question) override;
    bool ask(const std::string& question) override;
};
