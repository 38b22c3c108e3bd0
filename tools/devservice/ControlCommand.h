#pragma once
#include <string>

class ServiceState;

// One line of the control channel (stdin), applied to the state. The reply is the line to
// print: "OK <command>" once it has taken effect, or "ERR <command> -- <reason>".
class ControlCommand
{
public:
    explicit ControlCommand(ServiceState &state)
        : m_state(state)
    {
    }

    std::string execute(const std::string &line);
    // A fault from the catalogue: the part of a "fault" command after the file name.
    std::string applyFileFault(const std::string &name, const std::string &tail);
    bool quitRequested() const { return m_quit; }

private:
    ServiceState &m_state;
    bool m_quit = false;
};
