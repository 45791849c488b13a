/*
 * Keeps the commands in one map by id, each entry with its action, handler and update handler. A
 * triggered action calls execute with its id, and execute looks the entry up again, so a handler
 * replaced later takes effect without a new connection. setHandler and setUpdateHandler change
 * only ids that add has made and pass over others silently, so add comes first. Both kinds of
 * handler run inside kelGuarded, which hands a failure to reportFailure.
 */
#include "kel3/common/commandregistry.h"

#include <cerrno>
#include <exception>

#include <QAction>

#include "kel3/common/strings.h"
#include "kel3/common/uiguard.h"
#include "kel3/common/uitrace.h"
#include "qycore/qyio.h"

void KelCmdUI::enable(bool on) {
    action->setEnabled(on);
}

KelCommandRegistry::KelCommandRegistry(QObject* owner) : owner(owner) {}

QAction* KelCommandRegistry::add(int id, const QString& text, Handler handler,
                                 UpdateHandler update) {
    // operator[] makes the entry of a new id. A second add of an id keeps the first action and its
    // text, and replaces only the handlers that are passed non-empty.
    Command& command = commands[id];
    if (!command.action) {
        command.action = new QAction(text, owner);
        command.action->setObjectName(QString::number(id));
        const QString prompt = kelCommandPrompt(id);
        if (!prompt.isEmpty()) command.action->setStatusTip(prompt);
        const QString tip = kelCommandToolTip(id);
        if (!tip.isEmpty()) command.action->setToolTip(tip);
        // The connection holds this, so the registry has to live as long as its actions can be
        // triggered.
        QObject::connect(command.action, &QAction::triggered, command.action,
                         [this, id] { execute(id); });
    }
    if (handler) command.handler = std::move(handler);
    if (update) command.update = std::move(update);
    return command.action;
}

void KelCommandRegistry::setHandler(int id, Handler handler) {
    const auto it = commands.find(id);
    if (it != commands.end()) it->second.handler = std::move(handler);
}

void KelCommandRegistry::setUpdateHandler(int id, UpdateHandler update) {
    const auto it = commands.find(id);
    if (it != commands.end()) it->second.update = std::move(update);
}

QAction* KelCommandRegistry::action(int id) const {
    const auto it = commands.find(id);
    return it == commands.end() ? nullptr : it->second.action;
}

namespace {

void reportFailure(const char* what, int id, const char* detail,
                   std::source_location where = std::source_location::current()) {
    failureTrace(where) << what << " of command " << id << " failed: " << detail << endl;
}

}  // namespace

bool KelCommandRegistry::execute(int id) {
    const auto it = commands.find(id);
    if (it == commands.end() || !it->second.handler) return false;
    // A copy, so that a handler that replaces handlers keeps running.
    const Handler handler = it->second.handler;
    // errno is never reset by calls that succeed: what a report finds set
    // must come from this command.
    errno = 0;
    kelGuarded(handler, [id](const char* detail) {
        reportFailure("Handler", id, detail ? detail : "unknown exception");
    });
    // True says that a handler was found and started, not that it succeeded.
    return true;
}

void KelCommandRegistry::updateAll() {
    // Each update is guarded on its own, so one that fails does not keep the later commands from
    // theirs.
    for (const auto& [id, command] : commands)
        update(id);
}

void KelCommandRegistry::update(int id) {
    const auto it = commands.find(id);
    if (it == commands.end() || !it->second.update) return;
    kelGuarded(
        [&] {
            KelCmdUI ui(it->second.action);
            it->second.update(ui);
        },
        [id](const char* detail) {
            reportFailure("Update handler", id, detail ? detail : "unknown exception");
        });
}
