/*
 * Hands out the recordings module's table of functions through one loader, built at the first call
 * and shared by the calls after it.
 */
#include "recordingsmoduleloader.h"

namespace pipirun {

const recordingsmodule::Entries &recordingsModule()
{
    // A static local is constructed once, even when several threads make the first call together.
    static ModuleLoader loader({ .name = "録音を読む部品",
                                 .file = recordingsmodule::kModuleFile,
                                 .installedPath = PIPIRUN_RECORDINGS_MODULE_PATH,
                                 .entriesSymbol = recordingsmodule::kEntriesSymbol,
                                 .interfaceVersion = recordingsmodule::kInterfaceVersion });
    return loader.entries<recordingsmodule::Entries>();
}

} // namespace pipirun
