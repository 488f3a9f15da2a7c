// The times every stream of the sound layer keeps to.
#pragma once

#include <chrono>

namespace pipirun::sound {

using Clock = std::chrono::steady_clock;

// The longest a stream may go without progress (audio played or captured)
// before it counts as hung. A sink waking from suspend, or the first capture
// from a sound server just started, can take two seconds; a server that went
// away is reported at once through its connection, long before this. A stall
// is seen within 3 s: the last progress may be seen a few tens of
// milliseconds after the stall itself.
inline constexpr std::chrono::milliseconds kStallTimeout { 2900 };

// A new playback stream can lose its first milliseconds on the way to a
// sound server; this much silence ahead of the first sound keeps it whole.
inline constexpr std::chrono::milliseconds kLeadIn { 30 };

} // namespace pipirun::sound
