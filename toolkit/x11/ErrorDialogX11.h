#pragma once

#include "Accessibility.h"
#include "ClipboardX11.h"
#include "DisplayX11.h"
#include "WidgetSet.h"

#include <cstdint>
#include <span>
#include <string_view>

// The error box, drawn by the toolkit itself. It is one more window of the
// display, and waits for its answer in the display's modal loop. With an
// Owner (a window on screen, or None) it is that window's dialog. It carries
// Icon (the program's icon value, when it has one); Ctrl+C puts its text on
// Clipboard; a failure in its event handling goes to Application; a screen
// reader can read and answer it through Accessibility.
TModalResult RunErrorDialogX11(TDisplayX11& Display, TClipboardX11& Clipboard, TApplicationEvents& Application,
                               TAccessibility& Accessibility, Window Owner, std::string_view Title,
                               std::string_view Text, std::span<const std::uint8_t> Icon);
