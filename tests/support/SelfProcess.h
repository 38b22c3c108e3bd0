#pragma once
#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

// Runs the current test executable again as a child process (for a test's "--child ..." mode):
// another process sees only what was persisted. The child inherits the test's temporary home
// and, in a keyring test, its D-Bus session.
class SelfProcess
{
public:
    struct Result
    {
        bool finished = false; // exited normally within the time limit
        int exitCode = -1;
        QByteArray standardOutput;
        QByteArray standardError;
        QStringList lines() const; // standard output split into lines
    };

    static Result run(const QStringList &arguments,
                      const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                      int timeoutMs = 60000);
};
