/*
 * Fetches the list of capture devices through a function table in a separately loaded module, and
 * falls back to the default device when the loader throws a ModuleError.
 */
#include "devicesmoduleloader.h"

#include "devicesmodule.h"

#include <moduleloader.h>

#include <QtGlobal>

#include <atomic>

namespace pipirun {

std::vector<sound::CaptureDevice> listCaptureDevicesInModule()
{
    // Static, so that one loader serves each call; the language makes its first construction safe
    // between threads.
    static ModuleLoader loader({ .name = "録音デバイスを一覧にする部品",
                                 .file = devicesmodule::kModuleFile,
                                 .installedPath = PIPIRUN_DEVICES_MODULE_PATH,
                                 .entriesSymbol = devicesmodule::kEntriesSymbol,
                                 .interfaceVersion = devicesmodule::kInterfaceVersion });
    static std::atomic<bool> warned = false;
    try {
        return loader.entries<devicesmodule::Entries>().listCaptureDevices();
    } catch (const ModuleError &error) {
        // The list is read at each opening; the same reason would come each time.
        if (!warned.exchange(true)) {
            // exchange() returns the old value, so of several threads failing together just one
            // warns.
            qWarning("pipirun-pager: %s", error.what());
        }
        return { sound::defaultCaptureDevice() };
    }
}

} // namespace pipirun
