// The voice codecs of calls over SIP.
#pragma once

#include <string_view>

namespace pipirun::sip {

enum class Codec { Pcmu, Pcma, G722 };

std::string_view codecName(Codec codec); // as SDP names it: "PCMU"

} // namespace pipirun::sip
