#pragma once

#include "Accessibility.h"
#include "DisplayX11.h"
#include "WidgetSet.h"

#include <string_view>

// The error box, drawn by the toolkit itself. It is one more window of the
// display, and waits for its answer in the display's modal loop; a screen
// reader can read and answer it through Accessibility.
TModalResult RunErrorDialogX11(TDisplayX11& Display, TAccessibility& Accessibility, std::string_view Title,
                               std::string_view Text);
