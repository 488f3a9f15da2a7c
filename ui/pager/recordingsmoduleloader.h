// Loads the recordings module from the program's library folder at its first use.
#pragma once

#include "recordingsmodule.h"

#include <moduleloader.h>

namespace pipirun {

// Throws ModuleError, its message for the user, when the module is missing or not ours.
const recordingsmodule::Entries &recordingsModule();

} // namespace pipirun
