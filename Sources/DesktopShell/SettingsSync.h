#pragma once
// Settings writes reach the settings service (dconf) on their own; waiting for them matters only before the
// process ends. A service that never answers would hold that wait for 25 s, so it has a bound.

#include <chrono>

#include "Result/Result.h"

namespace settings_sync {

// The writes were not stored within the bound (they may still be, later).
struct NotStored {
    std::chrono::milliseconds waited;
};

// Waits for the settings written so far to be stored, for at most `bound`. Once a wait has run out, the
// next ones return at once until the service answers.
Result<void, NotStored> within(std::chrono::milliseconds bound);

}  // namespace settings_sync
