#pragma once

#include "WaylandClient.h"

#include "DynamicLibrary.h"

#include <libdecor.h>

// libdecor, for compositors that draw no frames themselves (weston, GNOME,
// and those that leave the frame to the client): it draws the title bar and
// its buttons beside our surface, through a plugin of its own. Opened when
// the first window needs it.
class TLibdecor {
public:
    // Raises EOSError when the library, its functions or a plugin to draw
    // the frame cannot be had.
    explicit TLibdecor(wl_display* Display);
    ~TLibdecor();
    TLibdecor(const TLibdecor&) = delete;
    TLibdecor& operator=(const TLibdecor&) = delete;

    libdecor* Context() const noexcept { return FContext; }

private:
    TDynamicLibrary FLibrary{"libdecor-0.so.0", TDynamicLibrary::TLifetime::Process};

public:
    decltype(&libdecor_new) New = LIBRARY_FUNCTION(FLibrary, libdecor_new);
    decltype(&libdecor_unref) Unref = LIBRARY_FUNCTION(FLibrary, libdecor_unref);
    decltype(&libdecor_decorate) Decorate = LIBRARY_FUNCTION(FLibrary, libdecor_decorate);
    decltype(&libdecor_frame_unref) FrameUnref = LIBRARY_FUNCTION(FLibrary, libdecor_frame_unref);
    decltype(&libdecor_frame_set_title) SetTitle = LIBRARY_FUNCTION(FLibrary, libdecor_frame_set_title);
    decltype(&libdecor_frame_set_app_id) SetAppId = LIBRARY_FUNCTION(FLibrary, libdecor_frame_set_app_id);
    decltype(&libdecor_frame_set_parent) SetParent = LIBRARY_FUNCTION(FLibrary, libdecor_frame_set_parent);
    decltype(&libdecor_frame_set_min_content_size) SetMinContentSize =
        LIBRARY_FUNCTION(FLibrary, libdecor_frame_set_min_content_size);
    decltype(&libdecor_frame_set_max_content_size) SetMaxContentSize =
        LIBRARY_FUNCTION(FLibrary, libdecor_frame_set_max_content_size);
    decltype(&libdecor_frame_unset_capabilities) UnsetCapabilities =
        LIBRARY_FUNCTION(FLibrary, libdecor_frame_unset_capabilities);
    decltype(&libdecor_frame_map) Map = LIBRARY_FUNCTION(FLibrary, libdecor_frame_map);
    decltype(&libdecor_frame_commit) Commit = LIBRARY_FUNCTION(FLibrary, libdecor_frame_commit);
    decltype(&libdecor_frame_get_xdg_toplevel) Toplevel = LIBRARY_FUNCTION(FLibrary, libdecor_frame_get_xdg_toplevel);
    decltype(&libdecor_configuration_get_content_size) ContentSize =
        LIBRARY_FUNCTION(FLibrary, libdecor_configuration_get_content_size);
    decltype(&libdecor_configuration_get_window_state) WindowState =
        LIBRARY_FUNCTION(FLibrary, libdecor_configuration_get_window_state);
    decltype(&libdecor_state_new) StateNew = LIBRARY_FUNCTION(FLibrary, libdecor_state_new);
    decltype(&libdecor_state_free) StateFree = LIBRARY_FUNCTION(FLibrary, libdecor_state_free);

private:
    libdecor* FContext = nullptr;
};
