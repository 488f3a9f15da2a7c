// Maps the Japanese Windows font names that the forms ask for to fonts that
// Debian installs, and makes the gothic the default.
#pragma once

namespace pipirun {

void installJapaneseFonts();

} // namespace pipirun
