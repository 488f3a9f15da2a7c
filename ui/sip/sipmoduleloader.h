// Loads the SIP module from the program's library folder at its first use.
#pragma once

#include "sipmodule.h"

namespace pipirun {

// Throws sip::SipError, its message for the user, when the module is missing or not ours.
const sipmodule::Entries &sipModule();

// The Secret Service through the module, an error rather than a throw when it cannot load.
SecretResult lookUpSipPasswordInModule(const std::string &addressOfRecord);
std::string storeSipPasswordInModule(const std::string &addressOfRecord,
                                     const std::string &password);
std::string clearSipPasswordInModule(const std::string &addressOfRecord);

} // namespace pipirun
