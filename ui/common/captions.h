// The texts that the windows build from the application version.
#pragma once

#include <QString>

namespace pipirun {

QString versionCaption(); // "Ver 1.0.10"
QString idleCaption(); // main window between dials
QString dialingCaption(); // main window while tones play

} // namespace pipirun
