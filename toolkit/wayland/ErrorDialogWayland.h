#pragma once

#include "Accessibility.h"
#include "DisplayWayland.h"
#include "ToplevelWayland.h"
#include "WidgetSet.h"

#include <string_view>

// The error box on Wayland: a top-level of its own, framed as the program's
// windows are, a child of Parent when there is one, drawn by the toolkit
// (text through fontconfig and FreeType) at the scale of the outputs it is
// on, answered in the display's modal loop; a screen reader can read and
// answer it through Accessibility.
TModalResult RunErrorDialogWayland(TDisplayWayland& Display, TAccessibility& Accessibility,
                                   const TToplevelWayland* Parent,
                                   std::string_view Title, std::string_view Text);
