// NoxLauncher: the commands that start external programs for file entries,
// read from "conf/app.ini", each for one entry type.
#pragma once

#include <list>
#include <map>
#include <string>

// The variables of a launch: "entry" holds the entry's path on the way in,
// the result variables come back in the same table.
using NoxLaunchVariables = std::map<std::string, std::string>;

struct NoxLaunch {
    std::string command;
    // "$name" items separated by blanks or tabs; empty for no result.
    std::string result;

    // Starts the program with the entry as its one argument (no shell); with
    // a result, waits for it to end and reads the result variables from
    // "nox_launch_stdin.log".
    bool launch(NoxLaunchVariables& variables) const;
};

struct NoxLauncherCommand {
    std::string name;
    std::string type;
    std::string note;
    NoxLaunch launch;
};

class NoxLauncher {
public:
    NoxLauncher() = default;
    explicit NoxLauncher(const std::string& fileName) { reset(fileName); }

    void reset(const std::string& fileName);
    const std::string& getFileName() const { return m_file; }
    const std::map<std::string, NoxLauncherCommand>& getCommands() const { return m_commands; }
    // Throws an integer, after an error line, for an unknown name.
    const NoxLauncherCommand& getCommand(const std::string& name) const;
    // False, with an error line, when the name has no command or the start fails.
    bool launch(const std::string& name, NoxLaunchVariables& variables) const;
    // The commands of the types of the entry at the path, type by type.
    void getCommands(const std::string& path, std::list<NoxLauncherCommand>& commands) const;

private:
    std::string m_file;
    std::map<std::string, NoxLauncherCommand> m_commands;
};
