// Opens a module of the windows' own at its first use, so that what only one action needs is
// not mapped at start: from the build tree through the program's run path, else from the
// installed library folder. A module's table of entry points starts with its interface
// version, which must be the program's.
#pragma once

#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <type_traits>

namespace pipirun {

// Its message is for the user, in Japanese, with the loader's cause.
struct ModuleError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct ModuleDescription
{
    const char *name; // in the user's words: "SIP の部品"
    const char *file; // found through the run path
    const char *installedPath;
    const char *entriesSymbol;
    int interfaceVersion;
};

class ModuleLoader
{
public:
    explicit ModuleLoader(const ModuleDescription &description)
        : description_(description)
    {
    }

    // Throws ModuleError when the module is missing or not ours; tried again at the next call.
    template<typename Entries> const Entries &entries()
    {
        static_assert(
            std::is_standard_layout_v<Entries> && offsetof(Entries, interfaceVersion) == 0);
        return *static_cast<const Entries *>(table());
    }

private:
    const void *table();

    const ModuleDescription description_;
    std::mutex mutex_;
    // Once loaded, never closed: its code may still run on a worker thread.
    const void *table_ = nullptr;
};

} // namespace pipirun
