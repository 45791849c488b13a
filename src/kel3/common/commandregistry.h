// The command registry of the window application: command id -> action,
// handler and update handler, in place of message maps and command-UI
// updates. Each action carries its id as object name, so tests find it.
#pragma once

#include <functional>
#include <map>

#include <QString>

#include "kel3/common/commandids.h"

class QAction;
class QObject;

// What an update handler may change of a command's action.
class KelCmdUI {
public:
    explicit KelCmdUI(QAction* action) : action(action) {}
    void enable(bool on);

private:
    QAction* action;
};

class KelCommandRegistry {
public:
    using Handler = std::function<void()>;
    using UpdateHandler = std::function<void(KelCmdUI&)>;

    explicit KelCommandRegistry(QObject* owner);
    KelCommandRegistry(const KelCommandRegistry&) = delete;
    KelCommandRegistry& operator=(const KelCommandRegistry&) = delete;

    // The action of the id, made on first use with the text and the prompt
    // of the string table as status tip.
    QAction* add(int id, const QString& text, Handler handler = {}, UpdateHandler update = {});
    void setHandler(int id, Handler handler);
    void setUpdateHandler(int id, UpdateHandler update);
    // Null for an unknown id.
    QAction* action(int id) const;
    bool contains(int id) const { return commands.count(id) != 0; }

    // Runs the handler; false without one. Nothing thrown gets out: it is
    // written to the error stream.
    bool execute(int id);
    // Runs every update handler (before a menu shows, after a dispatch).
    void updateAll();
    // Runs the update handler of one command.
    void update(int id);

private:
    struct Command {
        QAction* action = nullptr;
        Handler handler;
        UpdateHandler update;
    };
    QObject* owner;
    std::map<int, Command> commands;
};
