// The program: the main window on an application object, to the end.
#pragma once

class QApplication;

namespace pipirun {

int runPipirun(QApplication &app);

} // namespace pipirun
