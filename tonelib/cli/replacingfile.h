// A file written under a temporary name beside its destination and renamed
// over it once complete: nobody sees it half written, a failure leaves the
// destination as it was, and a symbolic link there to a file is replaced, not
// followed. A destination that is, or links to, a device, FIFO or socket is
// opened and written to instead, as it cannot be replaced without losing what
// it is.
#pragma once

#include <filesystem>
#include <span>
#include <system_error>

class ReplacingFile
{
public:
    // Creates the temporary, or opens the destination to write in place; see
    // error() when descriptor() is -1.
    explicit ReplacingFile(std::filesystem::path destination);
    // Removes the temporary unless commit() has renamed it.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    int descriptor() const { return descriptor_; }
    const std::error_code &error() const { return error_; }

    bool writeAll(std::span<const std::byte> bytes);
    // Closes the file and, unless in place, renames it to the destination.
    bool commit();

private:
    bool fail(int errorNumber);

    std::filesystem::path destination_;
    std::filesystem::path temporary_;
    int descriptor_ = -1;
    bool inPlace_ = false;
    bool committed_ = false;
    std::error_code error_;
};

// Writes all of `bytes`, resuming after a signal; errno says why it failed.
bool writeFully(int descriptor, std::span<const std::byte> bytes);

// Copies what is left of `from` to `to` in blocks; errno says why it failed.
bool copyToEnd(int from, int to);
