// A messenger that records what the core tells the user, installed for the
// lifetime of the object.
#pragma once

#include <string>
#include <vector>

#include "qycore/messenger.h"

// Makes itself the current KelMessenger when built and puts back the one setInstance returned when
// it is destroyed. In between, each text is appended to the list of its kind, and both forms of
// question get the same fixed answer. Objects that overlap must be destroyed in the reverse order
// of their creation, or a destroyed one could be installed again.
class RecordingMessenger : public KelMessenger {
public:
    explicit RecordingMessenger(bool answer = false) : answer(answer) {
        previous_ = KelMessenger::setInstance(this);
    }
    ~RecordingMessenger() override { KelMessenger::setInstance(previous_); }
    RecordingMessenger(const RecordingMessenger&) = delete;
    RecordingMessenger& operator=(const RecordingMessenger&) = delete;

    void message(const std::string& text) override { messages.push_back(text); }
    void warning(const std::string& text) override { warnings.push_back(text); }
    void error(const std::string& text) override { errors.push_back(text); }
    bool askW(const std::wstring& question) override {
        questionsW.push_back(question);
        return answer;
    }
    bool ask(const std::string& question) override {
        questions.push_back(question);
        return answer;
    }

    // Public, so that a test can change it between two questions.
    bool answer;  // the answer to every question
    std::vector<std::string> messages, warnings, errors, questions;
    std::vector<std::wstring> questionsW;

private:
    KelMessenger* previous_;
};
