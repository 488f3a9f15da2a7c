// Lists the capture devices through the devices module, loaded at the first listing.
#pragma once

#include <pipirun/sound/capturedevices.h>

#include <vector>

namespace pipirun {

// Safe on any thread. Without the module the default device alone, and the reason on standard
// error the first time: the choice still works, only with no other device in it.
std::vector<sound::CaptureDevice> listCaptureDevicesInModule();

} // namespace pipirun
