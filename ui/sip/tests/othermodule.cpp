// Stands in for pipirun-sip.so: of another version, or with no table at all.
#include "sipmodule.h"

#ifdef PIPIRUN_WITH_TABLE
extern "C" __attribute__((visibility("default")))
const pipirun::sipmodule::Entries pipirun_sip_module_entries {
    .interfaceVersion = pipirun::sipmodule::kInterfaceVersion + 1,
    .createAgent = nullptr,
    .lookUpPassword = nullptr,
    .storePassword = nullptr
};
#else
extern "C" __attribute__((visibility("default"))) const int pipirun_sip_module_version = 0;
#endif
