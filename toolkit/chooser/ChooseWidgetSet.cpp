#include "BackEnds.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

std::string_view Environment(const char* Name) {
    const char* value = std::getenv(Name);
    return value ? value : "";
}

} // namespace

// X11 when DISPLAY is set, so that a description's position holds (through
// Xwayland too); Wayland when only WAYLAND_DISPLAY is; BLUEFORM_BACKEND forces
// either. A forced back end that cannot start says why in AppInit, as the
// default one does. Called before main, where nothing can be thrown, so an
// unknown name ends the program here.
std::unique_ptr<TWidgetSet> CreateWidgetSet() {
    std::string_view forced = Environment("BLUEFORM_BACKEND");
    if (forced == "x11") return CreateWidgetSetX11();
    if (forced == "wayland") return CreateWidgetSetWayland();
    if (!forced.empty()) {
        std::fprintf(stderr, "%s: BLUEFORM_BACKEND=%.*s names no back end; use x11 or wayland\n",
                     program_invocation_short_name, int(forced.size()), forced.data());
        std::exit(EXIT_FAILURE);
    }
    if (Environment("DISPLAY").empty() && !Environment("WAYLAND_DISPLAY").empty()) return CreateWidgetSetWayland();
    return CreateWidgetSetX11();
}
