// Accounts of the command-line tools, one file each, with the password kept apart from the
// settings: in a file of its own that only its owner can read, or asked for.
#pragma once

#include <filesystem>
#include <string>

#include <pipirun/sip.h>

namespace pipirun::sip {

// $XDG_CONFIG_HOME/pipirun/accounts/NAME.conf (~/.config when unset); a NAME with a "/"
// is the file's own path.
std::filesystem::path accountFilePath(const std::string &name);

enum class PasswordPrompt {
    Terminal, // asked for on the terminal
    None, // left empty, for the caller to find (the windows keep it in the Secret Service)
};

// Reads "key = value" lines: registrar, user, domain, transport (udp, tcp), expires
// (seconds) and password-file (beside the account file when relative). A password written
// in the account file itself is refused. Without a password file, `prompt` says where the
// password comes from. Throws SipError with the reason.
Account loadAccount(const std::string &name, PasswordPrompt prompt = PasswordPrompt::Terminal);

// The first line of `path`; refused when anyone but its owner may read or write it.
std::string readPasswordFile(const std::filesystem::path &path);

} // namespace pipirun::sip
