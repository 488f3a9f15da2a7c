// Child processes for the helpers here; not for the tests themselves.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pipirun::testsupport {

// Starts `arguments` with its standard streams on the three files; throws when it cannot.
pid_t spawnProcess(const std::vector<std::string> &arguments, const std::filesystem::path &input,
                   const std::filesystem::path &output, const std::filesystem::path &errors);

// The exit code of `pid`, -1 when it did not exit normally.
int waitForExit(pid_t pid);

} // namespace pipirun::testsupport
