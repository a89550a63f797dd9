#include "WidgetSetX11.h"

std::vector<unsigned long> NetWmIcon(std::span<const std::uint8_t>) { return {}; }
