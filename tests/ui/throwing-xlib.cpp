// Preloaded into the program by the UI checks: Xlib's XSetSelectionOwner,
// which the error box calls on Ctrl+C, replaced by one that fails as the
// toolkit's own code fails, by throwing. The box must go on.
#include <X11/Xlib.h>

#include <stdexcept>

extern "C" int XSetSelectionOwner(Display*, Atom, Window, Time) {
    throw std::runtime_error("taking the clipboard fails on purpose");
}
