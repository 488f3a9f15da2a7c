// The program: the main window on an application object, to the end.
#pragma once

class QApplication;

namespace pipirun {

// Before the application object: --help, --version and a bad option end the
// program here, with no window system needed.
void answerPipirunCommandLine(int argc, char **argv);
int runPipirun(QApplication &app);

} // namespace pipirun
