// The capture devices as the pager lists them: a module of their own, loaded when the list
// is first read, on the thread that reads it, so that the window's start maps neither the
// sound server's client library nor the libsndfile and codecs that it brings. No windowing
// code.
#pragma once

#include <pipirun/sound/capturedevices.h>

#include <vector>

namespace pipirun::devicesmodule {

// Raised whenever the table below or what it passes changes, for a module of another build
// to be refused rather than called wrongly.
inline constexpr int kInterfaceVersion = 1;

struct Entries
{
    int interfaceVersion;
    std::vector<sound::CaptureDevice> (*listCaptureDevices)();
};

inline constexpr char kModuleFile[] = "pipirun-devices.so";
inline constexpr char kEntriesSymbol[] = "pipirun_devices_module_entries";

} // namespace pipirun::devicesmodule
