/*
 * Shows the program's reports and questions in message boxes through KelShellServices and writes
 * them to the log. message, warning and error all end in showMessageBox, ask and askW in askBox.
 * The free functions at the end find out whether the current messenger is a CKel3Messenger and
 * pass the window on only then.
 */
#include "kel3/common/kel3messenger.h"

#include "kel3/common/shellservices.h"
#include "qycore/qydate.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

void CKel3Messenger::message(const std::string& text, QWidget* ownerArg) {
    showMessageBox(text, ownerArg);
}

void CKel3Messenger::warning(const std::string& text, QWidget* ownerArg) {
    showMessageBox(text, ownerArg);
}

void CKel3Messenger::error(const std::string& text, QWidget* ownerArg) {
    // errno is left set by earlier calls that have nothing to do with the
    // report; a report after a failed call says why in its own text.
    showMessageBox(text, ownerArg);
}

// The three kinds of report look alike to the user: same title, same icon, a lone OK button. The
// log line is written before the box opens.
void CKel3Messenger::showMessageBox(const std::string& text, QWidget* ownerArg) {
    *QYIO::log() << QyDateTime(false) << ": MESSAGE: " << text << endl;
    KelShellServices::instance()->messageBox(owner(ownerArg), QString::fromUtf8(text),
                                             QStringLiteral("ZO-RAK Message"), KelShellServices::OK,
                                             KelShellServices::EXCLAMATION);
}

// logText and question are the same question, narrow for the log and as a QString for the box. yes
// and no are the words logged for the answer, not button labels.
bool CKel3Messenger::askBox(const std::string& logText, const QString& question, QWidget* ownerArg,
                            const char* yes, const char* no) {
    // The answer completes the question's line.
    *QYIO::log() << QyDateTime(false) << ": QUESTION: " << logText << ": ";
    // An answer other than ANSWER_OK counts as a no.
    const bool ok =
        KelShellServices::instance()->messageBox(
            owner(ownerArg), question, QStringLiteral("Message"), KelShellServices::OK_CANCEL,
            KelShellServices::QUESTION) == KelShellServices::ANSWER_OK;
    *QYIO::log() << (ok ? yes : no) << endl;
    return ok;
}

bool CKel3Messenger::ask(const std::string& question, QWidget* ownerArg) {
    return askBox(question, QString::fromUtf8(question), ownerArg, "=> OK", "=> CANCEL");
}

bool CKel3Messenger::askW(const std::wstring& question, QWidget* ownerArg) {
    // Only the log's copy goes through the narrow conversion; the box gets the wide text itself.
    return askBox(QyXml::toNarrowString(question), QString::fromStdWString(question), ownerArg,
                  "OK", "CANCEL");
}

void kelMessage(const std::string& text, QWidget* owner) {
    KelMessenger* current = KelMessenger::instance();
    // The overloads that take a window are CKel3Messenger's own, not overrides, hence the cast. A
    // null owner ends at the owner window there.
    if (auto* window = dynamic_cast<CKel3Messenger*>(current)) {
        window->message(text, owner);
    } else {
        current->message(text);
    }
}

void kelError(const std::string& text, QWidget* owner) {
    KelMessenger* current = KelMessenger::instance();
    if (auto* window = dynamic_cast<CKel3Messenger*>(current)) {
        window->error(text, owner);
    } else {
        current->error(text);
    }
}

bool kelAsk(const std::string& question, QWidget* owner) {
    KelMessenger* current = KelMessenger::instance();
    if (auto* window = dynamic_cast<CKel3Messenger*>(current)) return window->ask(question, owner);
    return current->ask(question);
}
