#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

// The program's arguments: --help, --version and the URLs to hand to the intake. URLs stay
// the bytes they were given as, so the intake can tell bytes that are not UTF-8.
class CommandLine
{
public:
    enum class Action {
        Run,
        Help,
        Version,
        Error
    };

    // `arguments` without the program name. Usable before the application object exists.
    static CommandLine parse(const QList<QByteArray> &arguments);
    static CommandLine parse(int argc, char **argv);
    // The arguments without the toolkit's own options ("-platform offscreen", "--style=fusion",
    // "-reverse", ...), which the application object takes out of argv once it exists. A bad
    // option must be answered before then, without a display.
    static QList<QByteArray> withoutToolkitOptions(const QList<QByteArray> &arguments);
    static QList<QByteArray> arguments(int argc, char **argv);

    Action action() const { return m_action; }
    // The help or version text, or the error message, to print.
    QString text() const { return m_text; }
    QList<QByteArray> urls() const { return m_urls; }

    static QString helpText();
    static QString versionText();

private:
    Action m_action = Action::Run;
    QString m_text;
    QList<QByteArray> m_urls;
};
