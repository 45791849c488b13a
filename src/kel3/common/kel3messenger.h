// The core's messenger in the window application: every report and
// question in a message box over the main window, and in the log.
#pragma once

#include <string>

#include <QPointer>
#include <QWidget>

#include "qycore/messenger.h"

class CKel3Messenger : public KelMessenger {
public:
    CKel3Messenger() = default;
    ~CKel3Messenger() override = default;

    // Over the owner window.
    void message(const std::string& text) override { message(text, nullptr); }
    void warning(const std::string& text) override { warning(text, nullptr); }
    void error(const std::string& text) override { error(text, nullptr); }
    bool askW(const std::wstring& question) override { return askW(question, nullptr); }
    bool ask(const std::string& question) override { return ask(question, nullptr); }

    // Over the given window, the owner window when it is null.
    void message(const std::string& text, QWidget* owner);
    void warning(const std::string& text, QWidget* owner);
    void error(const std::string& text, QWidget* owner);
    // OK/Cancel; true only for OK.
    bool askW(const std::wstring& question, QWidget* owner);
    bool ask(const std::string& question, QWidget* owner);

    void setOwnerWindow(QWidget* owner) { ownerWindow = owner; }

private:
    void showMessageBox(const std::string& text, QWidget* owner);
    bool askBox(const std::string& logText, const QString& question, QWidget* owner,
                const char* yes, const char* no);
    QWidget* owner(QWidget* given) const { return given ? given : ownerWindow.data(); }

    QPointer<QWidget> ownerWindow;
};

// Through the current messenger, over the given window (a dialog's own) when
// it is the window application's; another messenger has no window to use.
void kelMessage(const std::string& text, QWidget* owner);
void kelError(const std::string& text, QWidget* owner);
bool kelAsk(const std::string& question, QWidget* owner);
