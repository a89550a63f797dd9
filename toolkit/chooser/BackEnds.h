#pragma once

#include "WidgetSet.h"

#include <memory>

// The back ends a Linux program carries; CreateWidgetSet picks one when the
// program starts. Making one connects to nothing: that is AppInit's work.
std::unique_ptr<TWidgetSet> CreateWidgetSetX11();
std::unique_ptr<TWidgetSet> CreateWidgetSetWayland();
