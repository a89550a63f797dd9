#include "ErrorDialogWayland.h"

TModalResult RunErrorDialogWayland(TDisplayWayland&, xdg_toplevel*, std::string_view, std::string_view) {
    return TModalResult::OK;
}
