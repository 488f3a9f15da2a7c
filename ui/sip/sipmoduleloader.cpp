#include "sipmoduleloader.h"

#include <dlfcn.h>

#include <mutex>

namespace pipirun {

namespace {

std::string loaderReason()
{
    const char *reason = dlerror();
    return reason ? reason : "unknown error";
}

// The build tree's, found through the program's run path as the tone library is, then the
// installed one in the program's private library folder.
constexpr const char *kModulePlaces[] = { sipmodule::kModuleFile, PIPIRUN_SIP_MODULE_PATH };

// A module that loads stays loaded: its code may run on the agent's thread.
const sipmodule::Entries *loadModule(std::string *error)
{
    void *handle = nullptr;
    for (const char *place : kModulePlaces) {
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
    const auto *entries
        = static_cast<const sipmodule::Entries *>(dlsym(handle, sipmodule::kEntriesSymbol));
    if (!entries || entries->interfaceVersion != sipmodule::kInterfaceVersion) {
        *error = entries ? std::string("another version of ") + sipmodule::kModuleFile
                         : loaderReason();
        dlclose(handle);
        return nullptr;
    }
    return entries;
}

} // namespace

const sipmodule::Entries &sipModule()
{
    static std::mutex mutex;
    static const sipmodule::Entries *entries = nullptr;
    const std::lock_guard lock(mutex);
    if (!entries) {
        std::string error;
        entries = loadModule(&error);
        if (!entries) {
            throw sip::SipError("SIP の部品 " + std::string(sipmodule::kModuleFile)
                                + " を読み込めません (" + error + ")");
        }
    }
    return *entries;
}

SecretResult lookUpSipPasswordInModule(const std::string &addressOfRecord)
{
    try {
        return sipModule().lookUpPassword(addressOfRecord);
    } catch (const sip::SipError &error) {
        return { .password = std::nullopt, .error = error.what() };
    }
}

std::string storeSipPasswordInModule(const std::string &addressOfRecord,
                                     const std::string &password)
{
    try {
        return sipModule().storePassword(addressOfRecord, password);
    } catch (const sip::SipError &error) {
        return error.what();
    }
}

} // namespace pipirun
