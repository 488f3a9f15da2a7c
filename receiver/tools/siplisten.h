// pipirun-decode --sip-listen: answers calls as a pager and prints their pages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <pipirun/decoder.h>

struct SipListenOptions
{
    std::uint16_t port = 0; // 0: any, as with an account alone
    std::optional<std::string> account; // registered with, and kept registered
    bool once = false; // end after the first page
    pipirun::DecodeOptions decode;
};

// Runs until SIGINT or SIGTERM (or the first page with `once`); returns the exit status.
int listenForSipCalls(const SipListenOptions &options);
