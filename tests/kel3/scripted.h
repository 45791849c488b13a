// Dialog services that answer from a script and record what was asked, so
// that the shell runs without a person.
#pragma once

#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include <QString>

#include "kel3/common/shellservices.h"

class ScriptedServices : public KelShellServices {
public:
    struct Box {
        QString text, caption;
        Buttons buttons;
        Icon icon;
        bool owned;
    };
    struct FileAsk {
        bool save;
        QString proposed, defaultExt, filter;
    };

    ScriptedServices() { previous_ = KelShellServices::setInstance(this); }
    ~ScriptedServices() override { KelShellServices::setInstance(previous_); }

    int messageBox(QWidget* owner, const QString& text, const QString& caption, Buttons buttons,
                   Icon icon) override {
        boxes.push_back({text, caption, buttons, icon, owner != nullptr});
        if (boxAnswers.empty()) return buttons == OK ? ANSWER_OK : ANSWER_CANCEL;
        const int answer = boxAnswers.front();
        boxAnswers.pop_front();
        return answer;
    }
    QString openFileName(QWidget*, const QString& defaultExt, const QString& filter, int) override {
        files.push_back({false, QString(), defaultExt, filter});
        return next();
    }
    QString saveFileName(QWidget*, const QString& proposed, const QString& defaultExt,
                         const QString& filter, int) override {
        files.push_back({true, proposed, defaultExt, filter});
        return next();
    }
    QString folderName(QWidget*, const QString&, const QString&) override { return next(); }
    std::optional<QColor> colour(QWidget*, const QColor&) override { return std::nullopt; }

    std::deque<int> boxAnswers;       // message-box answers, in order; then Cancel
    std::deque<QString> fileAnswers;  // chosen paths, in order; then Cancel
    std::vector<Box> boxes;
    std::vector<FileAsk> files;
    // Left in errno by a file dialog, as a real one leaves what its last
    // failed look at a file gave.
    int dialogErrno = 0;

private:
    QString next() {
        if (dialogErrno != 0) errno = dialogErrno;
        if (fileAnswers.empty()) return QString();
        QString answer = fileAnswers.front();
        fileAnswers.pop_front();
        return answer;
    }
    KelShellServices* previous_;
};
