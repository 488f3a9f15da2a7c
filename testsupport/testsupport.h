// Helpers for the tests of every folder: temporary folders, programs run to
// their end, files read whole.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pipirun::testsupport {

// A folder of its own under the system's temporary folder, removed with everything in it.
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;

    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct ProcessResult
{
    int exitCode = -1; // -1 when it did not exit normally
    std::string standardOutput;
    std::string standardError;
};

// Runs `arguments` (a program found on PATH, or a path) to its end, with
// `standardInput` as its whole input.
ProcessResult runProcess(const std::vector<std::string> &arguments,
                         std::string_view standardInput = {});

// The bytes of `path`; empty when it cannot be read.
std::string readFile(const std::filesystem::path &path);

// The argument vector exec and posix_spawn take, pointing into `arguments`, which must outlive
// it; null-terminated.
std::vector<char *> argumentVector(std::vector<std::string> &arguments);

} // namespace pipirun::testsupport
