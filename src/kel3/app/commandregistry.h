// The command registry of the window application: command id -> action,
// handler and update handler, in place of message maps and command-UI
// updates. Each action carries its id as object name, so tests find it.
#pragma once

#include <functional>
#include <map>

#include <QString>

class QAction;
class QObject;

namespace KelCmd {
constexpr int FILE_NEW = 57600;
constexpr int FILE_OPEN = 57601;
constexpr int FILE_CLOSE = 57602;
constexpr int FILE_SAVE = 57603;
constexpr int FILE_SAVE_AS = 57604;
constexpr int FILE_MRU_FILE1 = 57616;
constexpr int FILE_MRU_LAST = 57621;  // six entries
constexpr int APP_EXIT = 57665;
constexpr int FILE_OPEN_WORKSPACE = 32807;
constexpr int FILE_NEW_WORKSPACE = 32810;
constexpr int FILE_SAVE_WORKSPACE = 32812;
constexpr int FILE_CLEANUP_WORKSPACE_PROPERTIES = 32914;
constexpr int EVENT_PROPERTIES = 32782;
constexpr int TOOLBAR_32800 = 32800;
constexpr int HELP_CHECK_UPDATES = 32907;
constexpr int HELP_VISIT = 32878;
constexpr int EDIT_SEARCH_DATABASE = 32908;
constexpr int BROWSE_WORLD_MAPS = 32915;
}  // namespace KelCmd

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
