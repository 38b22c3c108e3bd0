#include "CommandLine.h"

#include "platform/BuildSettings.h"

#include <QCommandLineParser>
#include <QStringList>

using namespace Qt::StringLiterals;

QList<QByteArray> CommandLine::arguments(int argc, char **argv)
{
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    return arguments;
}

CommandLine CommandLine::parse(int argc, char **argv)
{
    return parse(arguments(argc, argv));
}

QList<QByteArray> CommandLine::withoutToolkitOptions(const QList<QByteArray> &arguments)
{
    // The options of QGuiApplication and QApplication; like them, "--name" counts as "-name".
    static const QList<QByteArray> withValue{
        "platform", "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry", "geometry", "qwindowtitle",
        "title",    "qwindowicon",        "icon",          "display", "session",         "style",    "stylesheet"};
    static const QList<QByteArray> alone{"reverse", "widgetcount", "nograb", "dograb", "sync"};

    QList<QByteArray> kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray &argument = arguments.at(i);
        if (argument == "--") {
            kept.append(arguments.mid(i));
            break;
        }
        QByteArray name = argument;
        if (name.startsWith("--"))
            name.remove(0, 1);
        if (!name.startsWith('-')) {
            kept.append(argument);
            continue;
        }
        name.remove(0, 1);
        const qsizetype equals = name.indexOf('=');
        const QByteArray bare = equals < 0 ? name : name.left(equals);
        if (alone.contains(name) || bare == "qmljsdebugger" || (equals > 0 && withValue.contains(bare)))
            continue;
        if (withValue.contains(name)) {
            ++i; // its value
            continue;
        }
        kept.append(argument);
    }
    return kept;
}

CommandLine CommandLine::parse(const QList<QByteArray> &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{u"h"_s, u"help"_s});
    const QCommandLineOption version(QStringList{u"v"_s, u"version"_s});
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(u"url"_s, QString());

    QStringList texts{u"torvane-downloader"_s};
    for (const QByteArray &argument : arguments)
        texts.append(QString::fromLocal8Bit(argument));

    CommandLine line;
    if (!parser.parse(texts)) {
        line.m_action = Action::Error;
        line.m_text = parser.errorText();
        return line;
    }
    if (parser.isSet(help)) {
        line.m_action = Action::Help;
        line.m_text = helpText();
        return line;
    }
    if (parser.isSet(version)) {
        line.m_action = Action::Version;
        line.m_text = versionText();
        return line;
    }
    // The positional arguments, as their original bytes: everything after "--", and every
    // argument that is not an option ("-" alone is not one). No option takes a value.
    bool optionsEnded = false;
    for (const QByteArray &argument : arguments) {
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument.startsWith('-') && argument != "-")
            continue;
        line.m_urls.append(argument);
    }
    return line;
}

QString CommandLine::helpText()
{
    return u"Usage: torvane-downloader [options] [URL]\n"
           "Downloads the files of a purchase handed over by the web site.\n"
           "\n"
           "Options:\n"
           "  -h, --help     Displays this help.\n"
           "  -v, --version  Displays version information.\n"
           "\n"
           "Arguments:\n"
           "  URL            A torvanedwformac://data?... address; handed to the running\n"
           "                 client when there is one.\n"_s;
}

QString CommandLine::versionText()
{
    return u"torvane-downloader %1\n"_s.arg(BuildSettings::version());
}
