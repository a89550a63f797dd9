#pragma once

#include "WidgetSet.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

// What every Unix back end finds the same way: the resources the build
// embedded in the executable, and the executable's own path.

// The resource of that type and name (compared without regard to case).
std::optional<std::span<const std::uint8_t>> EmbeddedResourceData(TResourceType Type, std::string_view Name);

// The running executable, from /proc; the name it was started by if that fails.
std::string RunningExecutablePath();
