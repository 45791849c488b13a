// NoxLauncher: the commands that start external programs for file entries,
// read from "conf/app.ini".
#pragma once

#include <map>
#include <string>

struct NoxLaunch {
    std::string command;
    std::string result;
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

private:
    std::string m_file;
    std::map<std::string, NoxLauncherCommand> m_commands;
};
