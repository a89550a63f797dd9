#pragma once

#include "DisplayX11.h"
#include "WidgetSet.h"

#include <string_view>

// The error box, drawn by the toolkit itself. It is one more window of the
// display, and waits for its answer in the display's modal loop. With an
// Owner (a window on screen, or None) it is that window's dialog.
TModalResult RunErrorDialogX11(TDisplayX11& Display, Window Owner, std::string_view Title, std::string_view Text);
