#include "noxcore/framework/launcher.h"

#include "noxcore/framework/fwtrace.h"
#include "qycore/qyvalue.h"

#include <fstream>

void NoxLauncher::reset(const std::string& fileName) {
    QyTraceScope scope("NoxLauncher::reset", __FILE__, __LINE__, QyLevel::APP1);
    noxfw::traceArgs({{"file_name", fileName}});
    if (!fileName.empty()) m_file = fileName;
    m_commands.clear();
    if (m_file.empty()) {
        NoxErrorLine(__FILE__, __LINE__) << "The ini file name is empty.";
        return;
    }
    std::ifstream in(m_file, std::ios::in | std::ios::binary);
    if (!in) {
        NoxErrorLine(__FILE__, __LINE__) << "NoxLauncher bad file: " << m_file;
        return;
    }
    noxfw::trace("Successfully open file: ", m_file);
    std::streampos last = in.tellg();
    while (in) {
        NoxLauncherCommand command;
        in >> command.name;
        QyValue type, note, program, result;
        in >> type >> note >> program >> result;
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
