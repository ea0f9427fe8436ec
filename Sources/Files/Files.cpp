/*
 * Reads whole regular files under a byte limit using plain open and read, and reports each failure
 * as a ReadError carrying errno and its message, or code 0 and a phrase of its own. readRegular
 * checks the type and size of what it opened, then reads with a guard against growth. commandLine
 * builds on it to split a process's NUL-separated arguments. mayExist treats only ENOENT and
 * ENOTDIR as proof of absence.
 */
#include "Files/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace files {

namespace {

ReadError fail(int code) { return ReadError{code, std::strerror(code)}; }
// Code 0 keeps missing() false for the failures this file detects itself.
ReadError fail(std::string why) { return ReadError{0, std::move(why)}; }

bool gone(int err) { return err == ENOENT || err == ENOTDIR; }

}  // namespace

bool ReadError::missing() const { return gone(code); }

Result<std::string, ReadError> readRegular(const std::string& path, std::size_t maxBytes) {
    // O_NONBLOCK: opening a FIFO with no writer would wait for one for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(err);
    }
    // Opened first and checked afterwards, on the descriptor itself, so a FIFO, directory or
    // device is refused without ever being read.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    // Checked before allocating, so a huge file costs no memory.
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes) {
        ::close(fd);
        return fail("larger than " + std::to_string(maxBytes) + " bytes");
    }
    // A file that stat reports as 0 bytes, as /proc files do, starts with an empty buffer and
    // grows in 4096-byte steps, for example 4096, then 8192, up to maxBytes.
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    // One byte more than the size said: a file that grew since the fstat is read up to the limit only.
    for (;;) {
        if (done == text.size()) {
            // Only once the buffer has reached maxBytes does a one-byte probe decide the matter:
            // any further byte means the file is over the limit, and end of file means it fit
            // exactly.
            if (text.size() >= maxBytes) {
                char extra = 0;
                ssize_t n = ::read(fd, &extra, 1);
                while (n < 0 && errno == EINTR) n = ::read(fd, &extra, 1);
                if (n > 0) {
                    ::close(fd);
                    return fail("larger than " + std::to_string(maxBytes) + " bytes");
                }
                break;
            }
            text.resize(std::min(maxBytes, text.size() + 4096));
        }
        // A read interrupted by a signal (EINTR) falls through and is simply retried.
        const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            const int err = errno;
            ::close(fd);
            return fail(err);
        }
    }
    ::close(fd);
    // Trims to what was read, so a file that shrank after the fstat comes back shorter, without
    // error.
    text.resize(done);
    return text;
}

bool mayExist(const std::string& path) {
    struct stat st {};
    // lstat does not follow the link, so a dangling symlink still counts as present.
    if (::lstat(path.c_str(), &st) == 0) return true;
    return !gone(errno);
}

std::vector<std::string> commandLine(long pid) {
    std::vector<std::string> out;
    if (pid <= 0) return out;
    // Far beyond any desktop program's; the kernel allows a few megabytes.
    constexpr std::size_t kMost = 1 << 20;
    const auto all = readRegular("/proc/" + std::to_string(pid) + "/cmdline", kMost);
    if (!all) return out;
    // Each NUL ends one argument, and a trailing NUL adds no empty entry because at then reaches
    // size. "a\0\0b" gives "a", "", "b", and a last argument without a NUL runs to the end.
    for (std::size_t at = 0; at < all->size();) {
        const std::size_t end = all->find('\0', at);
        out.push_back(all->substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? all->size() : end + 1;
    }
    return out;
}

}  // namespace files
