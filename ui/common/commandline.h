// The windows' command line, read before any window system is reached.
#pragma once

#include <QStringList>

class QCommandLineParser;

namespace pipirun {

// Answers --help, --version and a command line that `parser` cannot read, as
// QCommandLineParser::process does, and ends the program; returns when the
// window application is to start. That one answers --help-all: only it lists
// Qt's window options.
void answerCommandLineWithoutWindows(QCommandLineParser &parser, int argc, char **argv);

// `arguments` without the options QApplication and its X11 platform take off
// the command line themselves, and without their values.
QStringList withoutQtWindowOptions(const QStringList &arguments);

} // namespace pipirun
