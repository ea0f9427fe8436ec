#pragma once
// Settings writes reach the settings service (dconf) on their own; waiting for them matters only before the
// process ends. A service that never answers would hold that wait for 25 s, so it has a bound.

#include <chrono>

namespace settings_sync {

// Waits for the settings written so far to be stored, for at most `bound`. False when they were not by then
// (they may still be, later). Once a wait has run out, the next ones return at once until the service answers.
bool within(std::chrono::milliseconds bound);

}  // namespace settings_sync
