// Stands in for pipirun-recordings.so: of another version, or with no table at all.
#include "recordingsmodule.h"

#ifdef PIPIRUN_WITH_TABLE
extern "C" __attribute__((visibility("default")))
const pipirun::recordingsmodule::Entries pipirun_recordings_module_entries {
    .interfaceVersion = pipirun::recordingsmodule::kInterfaceVersion + 1,
    .decodeAudioFile = nullptr,
    .spectrogramOfFile = nullptr,
};
#else
extern "C" __attribute__((visibility("default"))) const int pipirun_recordings_module_version = 0;
#endif
