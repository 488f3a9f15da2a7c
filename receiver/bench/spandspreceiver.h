// The receiver as it was before our own detector: spandsp's dtmf_rx with its defaults, fed at
// 8 kHz after libsoxr, on a file's first channel. Kept so that the corpus benchmark scores old
// and new on the same files.
#pragma once

#include <filesystem>
#include <string>

namespace pipirun::bench {

// The digits heard in the file, in order.
std::string heardBySpandsp(const std::filesystem::path &path);

} // namespace pipirun::bench
