// SPDX-License-Identifier: MIT
#include "platform/qt/main/command_line.h"

#include <QCommandLineParser>
#include <QStringList>

namespace layer::qt {

namespace {

// Options that QGuiApplication and QApplication take out of the arguments
// themselves (those with a value, then those without).
const char* const kQtValueOptions[] = {"platform",        "platformpluginpath", "platformtheme", "plugin",
                                       "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
                                       "display",         "geometry",           "style",         "stylesheet"};
const char* const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// The message goes in through %s and not as the format, so a '%' in what the user typed prints as
// it is.
void Hint(std::FILE* err, const ProgramInfo& info, const QString& what) {
    std::fprintf(err, "%s: %s\nTry '%s --help' for more information.\n", info.name.c_str(), qPrintable(what),
                 info.name.c_str());
}

}  // namespace

// Uses parse() rather than process(), which would exit by itself and needs an application object;
// here the caller gets the verdict and decides. The branches are in order of precedence: a parse
// error beats help, and help beats version, so "-h -v" prints only the help. argv is only read, so
// Qt still finds its own options there.
CommandLineVerdict ReadCommandLine(int argc, char** argv, const ProgramInfo& info, std::FILE* out, std::FILE* err) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    // Qt's options have one dash; so have ours, the way Qt programs take them.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QString::fromStdString(info.description));
    const QCommandLineOption help({"h", "help"}, "Displays this help and exits.");
    const QCommandLineOption version({"v", "version"}, "Displays version information and exits.");
    parser.addOption(help);
    parser.addOption(version);
    // Declared only so that the parser accepts them; their values are never read here. Undeclared,
    // "-platform offscreen" would end as an unknown option with status 1.
    for (const char* name : kQtValueOptions) {
        // The value name makes the option consume the next argument: in "-style fusion", "fusion"
        // does not count as positional.
        QCommandLineOption o(QString::fromLatin1(name), QString(), "value");
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(o);
    }
    for (const char* name : kQtFlagOptions) {
        QCommandLineOption o(QString::fromLatin1(name));
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(o);
    }

    // Stays at run = true, status 0 when no branch below applies.
    CommandLineVerdict verdict;
    if (!parser.parse(args)) {
        Hint(err, info, parser.errorText());
        verdict = {false, 1};
    } else if (parser.isSet(help)) {
        QString text = parser.helpText();
        // With no application object yet, Qt's usage line holds this placeholder instead of the
        // program's name.
        text.replace("<executable_name>", QString::fromStdString(info.name));
        std::fputs(qPrintable(text), out);
        verdict = {false, 0};
    } else if (parser.isSet(version)) {
        std::fprintf(out, "%s %s\n", info.name.c_str(), info.version.c_str());
        verdict = {false, 0};
    } else if (!parser.positionalArguments().isEmpty()) {
        Hint(err, info, QString("Unexpected argument '%1'.").arg(parser.positionalArguments().first()));
        verdict = {false, 1};
    }
    std::fflush(out);
    std::fflush(err);
    return verdict;
}

}  // namespace layer::qt
