// SIP passwords of the windows, kept in the desktop's Secret Service (libsecret), one per
// address of record. No windowing code.
#pragma once

#include <optional>
#include <string>

namespace pipirun {

struct SecretResult
{
    std::optional<std::string> password; // none when not stored, or on an error
    std::string error; // why the Secret Service could not be asked; empty when it could
};

SecretResult lookUpSipPassword(const std::string &addressOfRecord);
// Returns the reason it could not be stored; empty when stored.
std::string storeSipPassword(const std::string &addressOfRecord, const std::string &password);
// Returns the reason it could not be cleared; empty when cleared or none was stored.
std::string clearSipPassword(const std::string &addressOfRecord);

} // namespace pipirun
