/*
 * Compares strings ignoring ASCII letter case only; lengths and all other bytes must match
 * exactly.
 */
#include "SysUtils.h"

#include <algorithm>

namespace {
constexpr char Upper(char c) noexcept { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
}

bool SameText(std::string_view a, std::string_view b) noexcept {
    return std::ranges::equal(a, b, [](char x, char y) { return Upper(x) == Upper(y); });
}
