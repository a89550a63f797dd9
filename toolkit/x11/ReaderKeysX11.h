#pragma once

#include "Accessibility.h"

#include <X11/Xlib.h>

// Tells a screen reader of Key before a window acts on it, as toolkits on X11
// do: true when the reader consumed it (one of its commands), and the window
// drops it.
bool ReaderConsumedKey(TAccessibility& Accessibility, XKeyEvent& Key) noexcept;
