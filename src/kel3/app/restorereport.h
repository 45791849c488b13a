// What a workspace restore reports, gathered while it runs and told in one
// message at its end: a workspace of thousands of missing files is one box,
// not one per file. Every line goes to the log as it comes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "qycore/messenger.h"

class KelRestoreReport : public KelMessenger {
public:
    // Installs itself in front of the current messenger.
    explicit KelRestoreReport(const std::string& workspacePath);
    // Puts the messenger back; tells nothing (see tell).
    ~KelRestoreReport() override;
    KelRestoreReport(const KelRestoreReport&) = delete;
    KelRestoreReport& operator=(const KelRestoreReport&) = delete;

    void message(const std::string& text) override;
    void warning(const std::string& text) override;
    void error(const std::string& text) override;
    // Questions are the user's to answer at once.
    bool askW(const std::wstring& question) override;
    bool ask(const std::string& question) override;

    // Puts the messenger back and tells it, in one message, what was
    // gathered; nothing when the restore had nothing to say.
    void tell();

    const std::vector<std::string>& getItems() const { return items; }

    // Items the message lists before it gives the count of the others.
    static constexpr std::size_t kListed = 10;

private:
    void gather(const std::string& text, bool isError);

    std::string path;
    KelMessenger* previous = nullptr;
    bool installed = false;
    bool anyError = false;
    std::vector<std::string> items;
};
