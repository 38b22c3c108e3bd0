// torvane-devservice: the simulated service on 127.0.0.1 for the tests and the demo.
#include "Catalog.h"
#include "Certificate.h"
#include "ControlCommand.h"
#include "Options.h"
#include "OutputLines.h"
#include "ServiceServer.h"
#include "ServiceState.h"

#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>

// Starts the simulated service and drives it from standard input until quit or end of input. The
// catalogue moves into one ServiceState, which the control commands and the server both work on,
// so it is declared before them and outlives them. Faults go in before the server binds, so the
// first request already meets them. Exit code 2 means bad options, catalogue or fault, 1 a
// certificate or bind failure.
int main(int argc, char **argv)
{
    std::string error;
    const auto options = Options::parse(argc, argv, error);
    if (!options) {
        std::cerr << (error.empty() ? "" : "torvane-devservice: " + error + "\n") << Options::usage();
        // No options and no error text means usage alone was wanted: exit 0.
        return error.empty() ? 0 : 2;
    }
    // Without this, writing to a closed pipe or socket would kill the process instead of failing
    // with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    auto catalog = Catalog::load(options->catalog, error);
    if (!catalog) {
        std::cerr << "torvane-devservice: " << error << "\n";
        return 2;
    }
    // Must be read before the next line moves the catalogue away.
    const std::string bannerDir = (std::filesystem::path(catalog->directory) / "banner").string();
    ServiceState state(std::move(*catalog), options->signingKey);
    ControlCommand control(state);
    for (const auto &p : state.catalog().purchases) {
        for (const auto &f : p.files) {
            for (const auto &tail : f.faults) {
                const std::string err = control.applyFileFault(f.name, tail);
                if (!err.empty()) {
                    std::cerr << "torvane-devservice: catalogue fault of " << f.name << ": " << err << "\n";
                    return 2;
                }
            }
        }
    }

    error = Certificate::ensure(options->stateDir);
    if (!error.empty()) {
        std::cerr << "torvane-devservice: " << error << "\n";
        return 1;
    }
    ServiceServer server(state, bannerDir);
    error = server.bind(Certificate::certPath(options->stateDir), Certificate::keyPath(options->stateDir),
                        options->port, options->httpPort);
    if (!error.empty()) {
        std::cerr << "torvane-devservice: " << error << "\n";
        return 1;
    }
    server.startListening();
    std::string listening = "LISTENING " + std::to_string(server.httpsPort());
    // With ports 8443 and 8080 the line is "LISTENING 8443 8080"; without an HTTP port, "LISTENING
    // 8443".
    if (server.httpPort() > 0)
        listening += " " + std::to_string(server.httpPort());
    OutputLines::write(listening);

    if (options->ignoreStdin) {
        for (;;)
            pause(); // until a signal ends the process
    }
    // The end of the control input ends the service: a test that dies closes the pipe, and its
    // server must not live on.
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        // Written before the quit check, so the quitting command is answered too.
        OutputLines::write(control.execute(line));
        if (control.quitRequested())
            break;
    }
    if (!control.quitRequested())
        std::cerr << "torvane-devservice: control input closed, stopping\n";
    server.stop();
    return 0;
}
