/*
 * Measures how deep arrays and objects nest in JSON text in one pass, skipping brackets inside
 * strings and stopping early once the depth passes a limit.
 */
#include "Files/JsonLimits.h"

namespace json_limits {

std::size_t nesting(std::string_view text, std::size_t limit) {
    std::size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
            if (deepest > limit) return limit + 1;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // This is only reached when depth is positive, so a stray closer cannot wrap the
            // unsigned count below zero.
            --depth;
        }
    }
    return deepest;
}

}  // namespace json_limits
