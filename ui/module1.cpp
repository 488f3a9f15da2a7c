/*
 * Loads the tone library on first use and looks up its exports by name. Both lookups go through
 * bind(), which shares one handle under a mutex and writes `error` only on failure.
 */
#include "module1.h"

#include <dlfcn.h>

#include <mutex>

namespace Module1 {

namespace {

std::mutex bindingMutex;
void *libraryHandle = nullptr;

void *bind(const char *exportName, std::string *error)
{
    const std::lock_guard lock(bindingMutex);
    if (!libraryHandle)
        libraryHandle = dlopen(kToneLibraryFile, RTLD_NOW | RTLD_LOCAL);
    if (!libraryHandle) {
        *error = dlerror();
        return nullptr;
    }
    // Clears any older error, so the text read after a failed lookup belongs to that lookup.
    dlerror();
    void *address = dlsym(libraryHandle, exportName);
    if (!address) {
        *error = dlerror();
        // A library without the export is not ours; let the next try load afresh.
        dlclose(libraryHandle);
        libraryHandle = nullptr;
    }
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

} // namespace Module1
