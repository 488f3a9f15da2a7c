// The build-time generators' one way to write their output.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>

namespace pipirun {

// Writes `path` through `write`, first beside it and then renamed into place, so that a failed
// run never leaves a partial source for the next build to take as done. On any failure (open,
// write, close, rename) reports it as `tool` on stderr, removes the partial file and returns
// false.
inline bool writeGeneratedSource(const std::filesystem::path &path, const char *tool,
                                 const std::function<void(std::ostream &)> &write)
{
    const std::filesystem::path partial = path.string() + ".partial";
    std::error_code error;
    {
        std::ofstream out(partial);
        if (out) {
            write(out);
            out.close();
        }
        if (!out) {
            error = std::make_error_code(std::errc::io_error);
        }
    }
    if (!error) {
        std::filesystem::rename(partial, path, error);
    }
    if (error) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", tool, path.c_str(),
                     error.message().c_str());
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        return false;
    }
    return true;
}

} // namespace pipirun
