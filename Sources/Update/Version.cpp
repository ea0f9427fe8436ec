/*
 * Splits a version into at most four integers and compares two versions piece by piece, padding
 * the shorter list with zeros.
 */
#include "Update/Version.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace Update {
namespace {

constexpr std::size_t kMostParts = 4;

bool asciiDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<int64_t> piece(std::string_view text) {
    // Digits only: from_chars alone would take a leading "-", and a sign has no place in a version.
    if (text.empty() || !std::all_of(text.begin(), text.end(), asciiDigit)) return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports a value past int64 as result_out_of_range, so a too-long piece is refused
    // rather than wrapped.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::vector<int64_t>> parts(std::string_view version) {
    std::vector<int64_t> out;
    while (true) {
        // Tested before each piece, so a fifth piece is refused: "1.2.3.4.5" fails here after four
        // pushes.
        if (out.size() == kMostParts) return std::nullopt;
        const std::size_t dot = version.find('.');
        const auto value = piece(version.substr(0, dot));
        if (!value) return std::nullopt;
        out.push_back(*value);
        if (dot == std::string_view::npos) return out;
        version.remove_prefix(dot + 1);
    }
}

bool isNewer(std::string_view candidate, std::string_view reference) {
    const auto a = parts(candidate);
    if (!a) return false;
    const auto b = parts(reference);
    if (!b) return false;
    const std::size_t n = std::max(a->size(), b->size());
    for (std::size_t i = 0; i < n; ++i) {
        // Missing pieces count as 0: "1.10" against "1.9" gives 10 > 9, true; "1.0.0" against "1"
        // finds no difference and returns false.
        const int64_t x = i < a->size() ? (*a)[i] : 0;
        const int64_t y = i < b->size() ? (*b)[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

}  // namespace Update
