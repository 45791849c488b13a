// A messenger that says nothing: benchmarks time the work, not the boxes.
// It counts the messages, so a row can check that one was given.
#pragma once

#include <cstddef>
#include <string>

#include "qycore/messenger.h"

class QuietMessenger : public KelMessenger {
public:
    void message(const std::string&) override { ++messages; }
    std::size_t count() const { return messages; }
    void warning(const std::string&) override {}
    void error(const std::string&) override {}
    bool askW(const std::wstring&) override { return false; }
    bool ask(const std::string&) override { return false; }

private:
    std::size_t messages = 0;
};
