// The module itself: the sound server's and ALSA's devices behind the pager's choice.
#include "devicesmodule.h"

extern "C" __attribute__((visibility("default")))
const pipirun::devicesmodule::Entries pipirun_devices_module_entries {
    .interfaceVersion = pipirun::devicesmodule::kInterfaceVersion,
    .listCaptureDevices = pipirun::sound::listCaptureDevices,
};
