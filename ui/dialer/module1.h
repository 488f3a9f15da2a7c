// The binding to the tone library, made at the first dial and kept until the
// program ends.
#pragma once

#include <chimo32.h>

#include <string>

namespace pipirun::Module1 {

// The library's file name: its SONAME, found through the program's run path.
inline constexpr char kToneLibraryFile[] = "libchimo32.so.1";

// The bound export, or null with the loader's reason in `error`. After a
// failure the next call tries again.
ChimoraFunction Chimora(std::string *error);
GetChimoraVersionFunction GetChimoraVersion(std::string *error);

} // namespace pipirun::Module1
