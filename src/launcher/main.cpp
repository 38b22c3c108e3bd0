/*
 * Passes the command line's URLs to an instance that is already running and exits with the code
 * that gives. With none to take them, it replaces its own process with the first candidate client
 * that can be executed. Since execv returns only on failure, the code after the loop runs only
 * when no client started.
 */
#include "ClientPath.h"
#include "instance/CommandLine.h"
#include "instance/SingleInstance.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace {
std::optional<int> handOverToRunningInstance(int argc, char *argv[])
{
    const CommandLine line = CommandLine::parse(CommandLine::withoutToolkitOptions(CommandLine::arguments(argc, argv)));
    // Help, version and bad options are the full client's to answer.
    if (line.action() != CommandLine::Action::Run)
        return std::nullopt;
    return SingleInstance::handOverExitCode(line.urls(), SingleInstance::launchActivationToken());
}
}

int main(int argc, char *argv[])
{
    if (const std::optional<int> handedOver = handOverToRunningInstance(argc, argv))
        return *handedOver;

    // Same arguments, same environment: the client reads the activation token itself.
    const std::string launcher = ClientPath::ownExecutable();
    // Gives the message below a reason even when there are no candidates to try.
    int error = ENOENT;
    for (const std::string &client : ClientPath::candidates(launcher)) {
        ::execv(client.c_str(), argv);
        // A missing path moves on to the next candidate. Another error, such as EACCES, ends the
        // search so that a later "not found" does not hide it.
        error = errno;
        if (error != ENOENT && error != ENOTDIR)
            break;
    }
    std::fprintf(stderr, "torvane-downloader: cannot start the client beside %s (%s)\n",
                 launcher.empty() ? "this launcher" : launcher.c_str(), std::strerror(error));
    return 1;
}
