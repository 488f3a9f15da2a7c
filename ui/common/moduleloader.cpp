#include "moduleloader.h"

#include <dlfcn.h>

#include <string>

namespace pipirun {

namespace {

std::string loaderReason()
{
    const char *reason = dlerror();
    return reason ? reason : "unknown error";
}

const void *loadModule(const ModuleDescription &module, std::string *error)
{
    void *handle = nullptr;
    for (const char *place : { module.file, module.installedPath }) {
        handle = dlopen(place, RTLD_NOW | RTLD_LOCAL);
        if (handle) {
            break;
        }
        *error = loaderReason();
    }
    if (!handle) {
        return nullptr;
    }
    dlerror();
    const auto *version = static_cast<const int *>(dlsym(handle, module.entriesSymbol));
    if (!version || *version != module.interfaceVersion) {
        *error = version ? std::string("another version of ") + module.file : loaderReason();
        dlclose(handle);
        return nullptr;
    }
    return version;
}

} // namespace

const void *ModuleLoader::table()
{
    const std::lock_guard lock(mutex_);
    if (!table_) {
        std::string error;
        table_ = loadModule(description_, &error);
        if (!table_) {
            throw ModuleError(std::string(description_.name) + " " + description_.file
                              + " を読み込めません (" + error + ")");
        }
    }
    return table_;
}

} // namespace pipirun
