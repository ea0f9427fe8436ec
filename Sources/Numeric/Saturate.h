#pragma once
// Doubles to 64-bit integers where C++ leaves the conversion undefined out of range: truncated toward
// zero, NaN (and, for the unsigned one, anything not above zero) gives 0, values past either end clamp.
// Seeds and hashes are taken this way from sizes, phases and coordinates, so a huge or broken value still
// gives a picture.

#include <cstdint>

namespace numeric {

inline uint64_t toUInt64(double v) {
    if (!(v > 0)) return 0;
    if (v >= 18446744073709551616.0) return UINT64_MAX;  // 2^64
    return static_cast<uint64_t>(v);
}

inline int64_t toInt64(double v) {
    if (v != v) return 0;
    if (v >= 9223372036854775808.0) return INT64_MAX;  // 2^63
    if (v < -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(v);
}

}  // namespace numeric
