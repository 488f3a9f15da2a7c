#include "sipmoduleloader.h"

#include <moduleloader.h>

namespace pipirun {

const sipmodule::Entries &sipModule()
{
    // The build tree's, found through the program's run path as the tone library is, then the
    // installed one in the program's private library folder.
    static ModuleLoader loader({ .name = "SIP の部品",
                                 .file = sipmodule::kModuleFile,
                                 .installedPath = PIPIRUN_SIP_MODULE_PATH,
                                 .entriesSymbol = sipmodule::kEntriesSymbol,
                                 .interfaceVersion = sipmodule::kInterfaceVersion });
    try {
        return loader.entries<sipmodule::Entries>();
    } catch (const ModuleError &error) {
        throw sip::SipError(error.what());
    }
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

std::string clearSipPasswordInModule(const std::string &addressOfRecord)
{
    try {
        return sipModule().clearPassword(addressOfRecord);
    } catch (const sip::SipError &error) {
        return error.what();
    }
}

} // namespace pipirun
