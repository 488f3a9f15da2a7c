#include "module1.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace pipirun::Module1 {

namespace {

std::mutex bindingMutex;
void *libraryHandle = nullptr;
bool anyExportBound = false;

std::string loaderReason()
{
    const char *reason = dlerror();
    return reason ? reason : "unknown error";
}

// dlopen here, not QLibrary: the loader searches the run path of the object
// that calls dlopen, which for QLibrary is libQt6Core, not the program; in an
// install QLibrary would not find libchimo32.so.1.
void *bind(const char *exportName, std::string *error)
{
    const std::lock_guard lock(bindingMutex);
    if (!libraryHandle) {
        libraryHandle = dlopen(kToneLibraryFile, RTLD_NOW | RTLD_LOCAL);
    }
    if (!libraryHandle) {
        *error = loaderReason();
        return nullptr;
    }
    dlerror();
    void *address = dlsym(libraryHandle, exportName);
    if (!address) {
        *error = loaderReason();
        // A library that gave us nothing is not ours: let the next try load
        // afresh. One whose code may be running stays.
        if (!anyExportBound) {
            dlclose(libraryHandle);
            libraryHandle = nullptr;
        }
        return nullptr;
    }
    anyExportBound = true;
    return address;
}

} // namespace

ChimoraFunction Chimora(std::string *error)
{
    return reinterpret_cast<ChimoraFunction>(bind("Chimora", error));
}

GetChimoraVersionFunction GetChimoraVersion(std::string *error)
{
    return reinterpret_cast<GetChimoraVersionFunction>(bind("GetChimoraVersion", error));
}

} // namespace pipirun::Module1
