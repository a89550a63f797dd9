#pragma once

#include "DynamicLibrary.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Xlib functions that nothing before the first frame calls: the clipboard's,
// pings' and odd screens'. Looked up when first needed, from the library the
// program already has mapped, rather than bound by the loader at start-up.
struct TLateXlib {
    TDynamicLibrary Library{"libX11.so.6"};
    decltype(&XSendEvent) SendEvent = LIBRARY_FUNCTION(Library, XSendEvent);
    decltype(&XSetSelectionOwner) SetSelectionOwner = LIBRARY_FUNCTION(Library, XSetSelectionOwner);
    decltype(&XGetSelectionOwner) GetSelectionOwner = LIBRARY_FUNCTION(Library, XGetSelectionOwner);
    decltype(&XGetWindowProperty) GetWindowProperty = LIBRARY_FUNCTION(Library, XGetWindowProperty);
    decltype(&XQueryColors) QueryColors = LIBRARY_FUNCTION(Library, XQueryColors);
    decltype(&Xutf8TextListToTextProperty) Utf8TextListToTextProperty =
        LIBRARY_FUNCTION(Library, Xutf8TextListToTextProperty);
};
