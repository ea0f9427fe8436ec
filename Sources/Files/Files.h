#pragma once
// Reading files whose place anyone can put something else at: a FIFO, a device, a directory, a symlink
// loop or a file of gigabytes. Nothing here blocks on an open or a read, nothing throws, and a failure
// comes with the system's own words for it.

#include <cstddef>
#include <string>
#include <vector>

#include "Result/Result.h"

namespace files {

// Why a file was not read: the system's error number (0 where the system reported none: not a regular
// file, too large) and one phrase for people ("No such file or directory", "not a regular file", "larger
// than 1048576 bytes").
struct ReadError {
    int code = 0;
    std::string why;
    // Only that nothing is at the path (ENOENT, ENOTDIR).
    bool missing() const;
    friend bool operator==(const ReadError&, const ReadError&) = default;
};

// The whole of a regular file of at most `maxBytes` bytes; an error when it is missing, not a regular
// file, larger than `maxBytes` or cannot be read.
Result<std::string, ReadError> readRegular(const std::string& path, std::size_t maxBytes);

// Whether something, a dangling symlink included, may be at the path: false only when the system says for
// certain that nothing is (ENOENT, ENOTDIR). A path that cannot be looked at (a symlink loop, a directory
// without search permission) counts as there.
bool mayExist(const std::string& path);

// The arguments process `pid` was started with (/proc/PID/cmdline), each without its NUL. Empty when the
// process does not exist, has ended (a zombie keeps no arguments) or cannot be read: processes end
// while they are read, and that is never an error.
std::vector<std::string> commandLine(long pid);

}  // namespace files
