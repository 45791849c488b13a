// A messenger that says nothing: benchmarks time the work, not the boxes.
#pragma once

#include <string>

#include "qycore/messenger.h"

class QuietMessenger : public KelMessenger {
public:
    void message(const std::string&) override {}
    void warning(const std::string&) override {}
    void error(const std::string&) override {}
    bool askW(const std::wstring&) override { return false; }
    bool ask(const std::string&) override { return false; }
};
