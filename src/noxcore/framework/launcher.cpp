/*
 * Keeps a table of commands read from an ini file and runs them for file entries. reset fills the
 * table; getCommands picks those that fit an entry's types; launching by name looks the command up
 * and passes on to NoxLaunch, which starts the program. Results come back through a file, whose
 * values are put into the caller's variable table.
 */
#include "noxcore/framework/launcher.h"

#include "noxcore/framework/fwtrace.h"
#include "noxcore/framework/pdirs.h"
#include "noxcore/framework/xentry.h"
#include "noxcore/framework/nox.h"
#include "noxcore/noxpath.h"
#include "noxcore/portable.h"
#include "qycore/qyexcept.h"
#include "qycore/qyvalue.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <vector>

// An empty name reads the file of the last call again. The table is cleared before the file is
// opened, so a failed open leaves no commands rather than the old ones.
void NoxLauncher::reset(const std::string& fileName) {
    QyTraceScope scope("NoxLauncher::reset", __FILE__, __LINE__, QyLevel::APP1);
    noxfw::traceArgs({{"file_name", fileName}});
    if (!fileName.empty()) m_file = fileName;
    m_commands.clear();
    if (m_file.empty()) {
        NoxErrorLine() << "The ini file name is empty.";
        return;
    }
    std::ifstream in(m_file, std::ios::in | std::ios::binary);
    if (!in) {
        NoxErrorLine() << "NoxLauncher bad file: " << m_file;
        return;
    }
    noxfw::trace("Successfully open file: ", m_file);
    // The position after each record shows whether a pass consumed anything; a pass that did not
    // would otherwise repeat without end.
    std::streampos last = in.tellg();
    while (in) {
        NoxLauncherCommand command;
        in >> command.name;
        QyValue type, note, program, result;
        in >> type >> note >> program >> result;
        // Stored before the stream is tested, so a last record that runs into the end of the file
        // is kept. A later record of the same name replaces the earlier one.
        if (!command.name.empty()) {
            command.type = type.getText();
            command.note = note.getText();
            command.launch.command = program.getText();
            command.launch.result = result.getText();
            noxfw::trace("New ", command.type, ".", command.name, "(", command.note,
                         "): ", command.launch.command, " => ", command.launch.result);
            m_commands[command.name] = command;
        }
        if (!in) break;
        const std::streampos now = in.tellg();
        if (now == last) break;
        last = now;
    }
    noxfw::trace("End reading file.");
}

// The reference points into the table and is good only until the next reset.
const NoxLauncherCommand& NoxLauncher::getCommand(const std::string& name) const {
    const auto it = m_commands.find(name);
    if (it == m_commands.end()) {
        NoxErrorLine() << "No command for name: " << name;
        qyThrowInt(1, "no command named", name);
    }
    return it->second;
}

// An exception, such as getCommand's for an unknown name, becomes false here; a false from
// NoxLaunch is passed on as it is.
bool NoxLauncher::launch(const std::string& name, NoxLaunchVariables& variables) const {
    QyTraceScope scope("NoxLauncher::launch", __FILE__, __LINE__, QyLevel::APP0);
    noxfw::traceArgs({{"name", name}});
    try {
        return getCommand(name).launch.launch(variables);
    } catch (...) {
        qyRethrowThreadExit();
        NoxErrorLine() << "No command for the given type and name.";
        return false;
    }
}

void NoxLauncher::getCommands(const std::string& path,
                              std::list<NoxLauncherCommand>& commands) const {
    QyTraceScope scope("NoxLauncher::getCommands", __FILE__, __LINE__, QyLevel::APP1);
    noxfw::traceArgs({{"path", path}});
    commands.clear();
    // Without an initialised framework there is no set to ask.
    NoxPhysicalDirs* dirs = Nox::getPhysicalDirs();
    NoxXEntry* entry = dirs ? dirs->getEntry(NoxPath(path)) : nullptr;
    if (!entry) {
        NoxErrorLine() << "Unknown entry.";
        return;
    }
    std::list<std::string> types;
    entry->getTypes(types);
    // The entry's types set the order, and within one type the commands come sorted by name, as
    // the map holds them.
    for (const std::string& type : types) {
        noxfw::trace("One of the types for the entry is: ", type);
        for (const auto& [name, command] : m_commands)
            if (command.type == type) commands.push_back(command);
    }
}

bool NoxLaunch::launch(NoxLaunchVariables& variables) const {
    QyTraceScope scope("NoxLaunch::launch", __FILE__, __LINE__, QyLevel::APP0);
    const NoxPath path(command);
    noxfw::trace("Returned path=", path.toString());
    if (path.size() == 0) {
        NoxErrorLine() << "No command.";
        return false;
    }
    for (const auto& [name, value] : variables)
        noxfw::trace("args[", quote(name), "] = ", quote(value));
    // The argument array keeps bare pointers into these two strings, so both must live until the
    // process has been created.
    const std::string program = path.toString();
    // When the caller gave no entry, this adds an empty one to the table and the program gets an
    // empty argument.
    const std::string entry = variables["entry"];
    // The program gets the entry as one argument, whatever it holds; the
    // joined text is only traced.
    const std::vector<const char*> args = {program.c_str(), entry.c_str(), nullptr};
    noxfw::trace("Launching: ", quote(program + " " + entry));
    const char* const resultFile = "nox_launch_stdin.log";
    // A launch that wants a result waits for the program to end, so that the
    // result file holds what the program wrote, and nothing of an earlier one.
    if (!result.empty() && std::remove(resultFile) != 0 && errno != ENOENT)
        noxfw::trace("Cannot remove the old result file: ", resultFile);
    if (!NoxCreateProcess(args.data(), !result.empty(), resultFile)) return false;
    if (result.empty()) return true;

    // A file that is missing or too short does not fail the launch: the names left over are still
    // set, with the text of a fresh QyValue.
    std::ifstream in(resultFile, std::ios::in | std::ios::binary);
    size_t at = 0;
    for (;;) {
        // Values are matched to names by position. For "$out $code" the first dollar is at 0 and
        // the blank at 4, which gives "out"; the search resumes at 5 and finds "code", which has
        // no separator after it and ends the loop.
        const size_t dollar = result.find('$', at);
        if (dollar == std::string::npos) break;
        const size_t end = result.find_first_of(" \t", dollar + 1);
        const std::string name = result.substr(
            dollar + 1, end == std::string::npos ? std::string::npos : end - dollar - 1);
        noxfw::trace("Parse result variable: ", quote(name));
        QyValue value;
        if (in) in >> value;
        noxfw::trace("Read: ", quote(value.getText()));
        variables[name] = value.getText();
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return true;
}
