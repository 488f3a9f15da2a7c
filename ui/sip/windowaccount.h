// The SIP account the windows call and answer with: chosen by name in the settings (the
// account files of the command-line tools), its password from the Secret Service, asked for
// once and kept there.
#pragma once

#include <pipirun/sip.h>

#include <QString>

#include <optional>

class QWidget;

namespace pipirun {

// The account file's name, or empty when the windows use no account.
QString windowAccountName();
// Where the pager answers calls on a LAN without an account; 0 for none.
int windowPagerPort();

// Loads the account named in the settings, with its password. Nothing when none is set up,
// or when it cannot be loaded (`problem` says why) or the password is not given.
std::optional<sip::Account> loadWindowAccount(QWidget *parent, QString *problem);

} // namespace pipirun
