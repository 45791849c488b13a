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

    void message(const std::string& text, QWidget* owner = nullptr) override;
    void warning(const std::string& text, QWidget* owner = nullptr) override;
    void error(const std::string& text, QWidget* owner = nullptr) override;
    // OK/Cancel; true only for OK.
    bool askW(const std::wstring& question, QWidget* owner = nullptr) override;
    bool ask(const std::string& question, QWidget* owner = nullptr) override;
    void setOwnerWindow(QWidget* owner) override { ownerWindow = owner; }

private:
    void showMessageBox(const std::string& text, QWidget* owner);
    bool askBox(const std::string& logText, const QString& question, QWidget* owner,
                const char* yes, const char* no);
    QWidget* owner(QWidget* given) const { return given ? given : ownerWindow.data(); }

    QPointer<QWidget> ownerWindow;
};
