// Stands in for a tone library that lacks its main export.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t GetChimoraVersion()
{
    return 1;
}
