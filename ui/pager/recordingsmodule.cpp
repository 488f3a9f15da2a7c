// The module itself: the receiver's file reading and the spectrum behind the pager's table.
#include "recordingsmodule.h"

extern "C" __attribute__((visibility("default")))
const pipirun::recordingsmodule::Entries pipirun_recordings_module_entries {
    .interfaceVersion = pipirun::recordingsmodule::kInterfaceVersion,
    .decodeAudioFile = pipirun::decodeAudioFile,
    .spectrogramOfFile = pipirun::spectrogramOfFile,
};
