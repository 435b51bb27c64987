#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

// The program's command line and the start-up steps that must run before the application object
// exists.
class CommandLine {
public:
    CommandLine();

    // Names the application, parses the arguments (errors are reported later, by process()) and
    // sets the rendering switches. 0 to go on, else the exit code.
    int prepare(const QStringList& arguments);

    // Help or version asked: the run prints and ends in process(), showing no window.
    bool printsOnly() const;

    QCommandLineParser parser;
    const QCommandLineOption profileOption;
    const QCommandLineOption debugOption;
    const QCommandLineOption distanceFieldOption;
    const QCommandLineOption highDpiOption;

    // The positional arguments as URLs: a path, relative ones against workingDirectory, becomes a
    // file URL; anything else with a scheme stays as it was given.
    QStringList urls(const QString& workingDirectory) const;
    static QString resolveUrl(const QString& argument, const QString& workingDirectory);
};
