// A messenger that says nothing: benchmarks time the work, not the boxes.
#pragma once

#include <string>

#include "qycore/messenger.h"

class QuietMessenger : public KelMessenger {
public:
    void message(const std::string&, QWidget*) override {}
    void warning(const std::string&, QWidget*) override {}
    void error(const std::string&, QWidget*) override {}
    bool askW(const std::wstring&, QWidget*) override { return false; }
    bool ask(const std::string&, QWidget*) override { return false; }
};
