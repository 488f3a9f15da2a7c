// Removes an unfinished temporary file when SIGINT, SIGTERM or SIGHUP ends the program,
// says so, and ends with the signal as before. SIGXFSZ is ignored instead, so that a write
// beyond the file size limit fails with EFBIG and takes the ordinary error path.
#pragma once

#include <filesystem>

// Once, at the start of main().
void removeTemporaryOnSignals();

// The one file to remove while it is unfinished; clearTemporary() once it is renamed or gone.
void setTemporary(const std::filesystem::path &path);
void clearTemporary();
