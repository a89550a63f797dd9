#pragma once

#include "Accessibility.h"

#include <X11/Xlib.h>

// What the X11 windows tell a screen reader beyond what they show.

// Tells a screen reader of Key before a window acts on it, as toolkits on X11
// do: true when the reader consumed it (one of its commands), and the window
// drops it.
bool ReaderConsumedKey(TAccessibility& Accessibility, XKeyEvent& Key) noexcept;

// From a main window's first frame on: its focus and its keys come as events
// too (Mask and those), and the reader learns whether it has the keyboard
// now. Asked for before, they would cost the first frame.
void FollowForReader(TAccessibility& Accessibility, TAccessibleFrame& Frame, Display* D, Window W, long Mask);
