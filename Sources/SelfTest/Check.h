#pragma once
// A self-test check: when it fails, one line naming it goes to stderr, the scratch directory in use (if any)
// is removed, then the process aborts.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace SelfTest {

// The directory a failed check removes: abort runs no destructors, so a scope guard alone would leave it.
inline std::filesystem::path& scratchInUse() {
    static std::filesystem::path path;
    return path;
}

inline void check(bool ok, const std::string& what) {
    if (ok) return;
    std::fflush(stdout);
    std::fprintf(stderr, "selftest failed: %s\n", what.c_str());
    std::fflush(stderr);
    if (!scratchInUse().empty()) {
        std::error_code ec;
        std::filesystem::remove_all(scratchInUse(), ec);
    }
    std::abort();
}

// Holds a scratch directory for its scope: removed when the scope ends however it ends, or by a failed check.
class ScratchInUse {
public:
    explicit ScratchInUse(std::filesystem::path path) { scratchInUse() = std::move(path); }
    ~ScratchInUse() {
        std::error_code ec;
        std::filesystem::remove_all(scratchInUse(), ec);
        scratchInUse().clear();
    }
    ScratchInUse(const ScratchInUse&) = delete;
    ScratchInUse& operator=(const ScratchInUse&) = delete;
};

}  // namespace SelfTest
