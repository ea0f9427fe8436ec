#pragma once
// Settings writes reach the settings service (dconf) on their own; waiting for them matters only before the
// process ends. A service that never answers would hold that wait for 25 s, so it has a bound.

#include <chrono>

namespace settings_sync {

// Waits for the settings written so far to be stored, for at most `bound`. False when they were not by then
// (they may still be, later).
bool within(std::chrono::milliseconds bound);

}  // namespace settings_sync
