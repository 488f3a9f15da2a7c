// pipirun-decode --sip-listen: answers calls as a pager and prints their pages.
#pragma once

#include <optional>
#include <string>

#include <pipirun/decoder.h>

namespace pipirun {

struct SipListenOptions
{
    std::optional<std::string> port; // as given; 0 or none: any free port
    std::optional<std::string> account; // registered with, and kept registered
    bool once = false; // end after the first page
    DecodeOptions decode;
};

// Runs until SIGINT or SIGTERM (or the first page with `once`); returns the exit status.
int listenForSipCalls(const SipListenOptions &options);

} // namespace pipirun
