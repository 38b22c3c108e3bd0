/*
 * Reruns the test binary and collects its exit state and output. A failed start leaves the Result
 * defaults; a timeout kills the child but still returns what it had printed.
 */
#include "SelfProcess.h"

#include <QCoreApplication>
#include <QProcess>

QStringList SelfProcess::Result::lines() const
{
    QStringList result = QString::fromUtf8(standardOutput).split(u'\n');
    // Output that ends in a newline splits into one empty piece too many: "a\nb\n" gives "a", "b"
    // and "".
    if (!result.isEmpty() && result.constLast().isEmpty())
        result.removeLast();
    return result;
}

SelfProcess::Result SelfProcess::run(const QStringList &arguments, const QProcessEnvironment &environment,
                                     int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationFilePath(), arguments);
    Result result;
    if (!process.waitForStarted(timeoutMs))
        return result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
    } else {
        result.finished = process.exitStatus() == QProcess::NormalExit;
        result.exitCode = process.exitCode();
    }
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}
