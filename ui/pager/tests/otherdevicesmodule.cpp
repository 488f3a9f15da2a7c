// Stands in for pipirun-devices.so: of another version, or with no table at all.
#include "devicesmodule.h"

#ifdef PIPIRUN_WITH_TABLE
extern "C" __attribute__((visibility("default")))
const pipirun::devicesmodule::Entries pipirun_devices_module_entries {
    .interfaceVersion = pipirun::devicesmodule::kInterfaceVersion + 1,
    .listCaptureDevices = nullptr,
};
#else
extern "C" __attribute__((visibility("default"))) const int pipirun_devices_module_version = 0;
#endif
