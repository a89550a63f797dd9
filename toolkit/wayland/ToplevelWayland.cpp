/*
 * A surface gets its xdg_toplevel role in one of two ways. One is directly through xdg-shell,
 * asking for the compositor's decorations where xdg-decoration is offered. The other is a libdecor
 * frame that makes and owns the role. The constructor picks xdg-shell when a decoration manager
 * exists or libdecor cannot be had, and DecorationMode may move an unconfigured role to libdecor.
 * Configures from either path end in Configured with a size and a floating flag. The title, the
 * parent and the fixed size are kept so that either path can apply them.
 */
#include "ToplevelWayland.h"

#include "LibdecorWayland.h"
#include "Utf8.h"

#include <span>

namespace {

// These are the same states FloatingIn counts as not floating, in libdecor's terms.
constexpr libdecor_window_state NotFloating =
    libdecor_window_state(LIBDECOR_WINDOW_STATE_MAXIMIZED | LIBDECOR_WINDOW_STATE_FULLSCREEN |
                          LIBDECOR_WINDOW_STATE_TILED_LEFT | LIBDECOR_WINDOW_STATE_TILED_RIGHT |
                          LIBDECOR_WINDOW_STATE_TILED_TOP | LIBDECOR_WINDOW_STATE_TILED_BOTTOM);

bool FloatingIn(wl_array* States) {
    // The array holds uint32 states and its size is in bytes. An empty array counts as floating.
    const std::span states(static_cast<const std::uint32_t*>(States->data), States->size / sizeof(std::uint32_t));
    for (std::uint32_t s : states)
        switch (s) {
        case XDG_TOPLEVEL_STATE_MAXIMIZED:
        case XDG_TOPLEVEL_STATE_FULLSCREEN:
        case XDG_TOPLEVEL_STATE_TILED_LEFT:
        case XDG_TOPLEVEL_STATE_TILED_RIGHT:
        case XDG_TOPLEVEL_STATE_TILED_TOP:
        case XDG_TOPLEVEL_STATE_TILED_BOTTOM:
            return false;
        default:
            break;
        }
    return true;
}

} // namespace

// A nested type may reach the class's private members, which the lambdas below call.
struct TToplevelWayland::TDecorFrame {
    static const libdecor_frame_interface Interface;
};

const libdecor_frame_interface TToplevelWayland::TDecorFrame::Interface{
    .configure = [](libdecor_frame*, libdecor_configuration* Configuration, void* Data) {
        // DecorConfigured must commit the configuration back to libdecor.
        static_cast<TToplevelWayland*>(Data)->DecorConfigured(Configuration);
    },
    .close = [](libdecor_frame*, void* Data) { static_cast<TToplevelWayland*>(Data)->FEvents.CloseRequested(); },
    .commit = [](libdecor_frame*, void* Data) { static_cast<TToplevelWayland*>(Data)->FEvents.CommitWanted(); },
    .dismiss_popup = [](libdecor_frame*, const char*, void*) {},
    .reserved0 = nullptr, .reserved1 = nullptr, .reserved2 = nullptr, .reserved3 = nullptr, .reserved4 = nullptr,
    .reserved5 = nullptr, .reserved6 = nullptr, .reserved7 = nullptr, .reserved8 = nullptr, .reserved9 = nullptr,
};

const xdg_surface_listener TToplevelWayland::SurfaceListener{
    .configure = [](void* Data, xdg_surface* Surface, std::uint32_t Serial) {
        auto* self = static_cast<TToplevelWayland*>(Data);
        // The ack comes first, and then the size and states gathered from the latest toplevel
        // configure. Without one, these are 0 x 0 and floating.
        xdg_surface_ack_configure(Surface, Serial);
        self->FConfigured = true;
        self->FEvents.Configured(self->FPending, self->FPendingFloating);
    },
};

const xdg_toplevel_listener TToplevelWayland::ToplevelListener{
    .configure = [](void* Data, xdg_toplevel*, std::int32_t Width, std::int32_t Height, wl_array* States) {
        auto* self = static_cast<TToplevelWayland*>(Data);
        // These are only stored here; the surface's configure that follows completes the sequence
        // and delivers them.
        self->FPending = {Width, Height};
        self->FPendingFloating = FloatingIn(States);
    },
    .close = [](void* Data, xdg_toplevel*) { static_cast<TToplevelWayland*>(Data)->FEvents.CloseRequested(); },
    .configure_bounds = [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

const zxdg_toplevel_decoration_v1_listener TToplevelWayland::DecorationListener{
    .configure = [](void* Data, zxdg_toplevel_decoration_v1*, std::uint32_t Mode) {
        static_cast<TToplevelWayland*>(Data)->DecorationMode(Mode);
    },
};

TToplevelWayland::TToplevelWayland(TDisplayWayland& Display, wl_surface* Surface, TToplevelEventsWayland& Events,
                                   std::string_view Title, const TToplevelWayland* Parent, TSize Fixed)
    : FDisplay(Display), FSurface(Surface), FEvents(Events), FParent(Parent), FTitle(ValidUtf8(Title)), FFixed(Fixed) {
    // With a decoration manager the role goes straight to xdg-shell. Otherwise libdecor is tried,
    // and without it the role is a plain xdg_toplevel with no frame.
    if (FDisplay.DecorationManager() || !Decorate()) CreateXdg();
}

TToplevelWayland::~TToplevelWayland() {
    DestroyXdg();
    if (FDecorFrame) FLibdecor->FrameUnref(FDecorFrame);
}

// The compositor's frame is asked for where it offers one; its answer comes
// with the first configure.
void TToplevelWayland::CreateXdg() {
    FXdgSurface = xdg_wm_base_get_xdg_surface(FDisplay.WmBase(), FSurface);
    xdg_surface_add_listener(FXdgSurface, &SurfaceListener, this);
    FToplevel = xdg_surface_get_toplevel(FXdgSurface);
    xdg_toplevel_add_listener(FToplevel, &ToplevelListener, this);
    xdg_toplevel_set_app_id(FToplevel, BLUEFORM_APP_ID);
    xdg_toplevel_set_title(FToplevel, FTitle.c_str());
    // A parent framed by libdecor may not have its toplevel yet; it is then left unnamed here.
    if (FParent && FParent->Toplevel()) xdg_toplevel_set_parent(FToplevel, FParent->Toplevel());
    KeepFixedSize();
    if (auto* manager = FDisplay.DecorationManager()) {
        FDecoration = zxdg_decoration_manager_v1_get_toplevel_decoration(manager, FToplevel);
        zxdg_toplevel_decoration_v1_add_listener(FDecoration, &DecorationListener, this);
        zxdg_toplevel_decoration_v1_set_mode(FDecoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
}

void TToplevelWayland::DestroyXdg() noexcept {
    // The decoration goes before the toplevel, and the toplevel before the xdg_surface, as the
    // protocols require.
    if (FDecoration) zxdg_toplevel_decoration_v1_destroy(FDecoration);
    if (FToplevel) xdg_toplevel_destroy(FToplevel);
    if (FXdgSurface) xdg_surface_destroy(FXdgSurface);
    // After this, a second call does nothing, and SetTitle and KeepFixedSize take the libdecor
    // branch once a frame exists.
    FDecoration = nullptr;
    FToplevel = nullptr;
    FXdgSurface = nullptr;
}

// libdecor's frame, where libdecor and a plugin of it can be had.
bool TToplevelWayland::Decorate() {
    // Without libdecor this returns false and FDecorFrame stays null.
    if (!(FLibdecor = FDisplay.Libdecor())) return false;
    FDecorFrame = FLibdecor->Decorate(FLibdecor->Context(), FSurface,
                                      const_cast<libdecor_frame_interface*>(&TDecorFrame::Interface), this);
    FLibdecor->SetAppId(FDecorFrame, BLUEFORM_APP_ID);
    FLibdecor->SetTitle(FDecorFrame, FTitle.c_str());
    // A parent with a plain xdg role is named later, in DecorConfigured, once libdecor has made
    // this role.
    if (FParent && FParent->FDecorFrame) {
        FLibdecor->SetParent(FDecorFrame, FParent->FDecorFrame);
        FParentSet = true;
    }
    KeepFixedSize();
    return true;
}

// A compositor that leaves the frame to us before anything is shown: the
// role is made again under libdecor. The configure that came with the
// answer goes with the objects it was for.
void TToplevelWayland::DecorationMode(std::uint32_t Mode) {
    // Only a client-side answer counts, before the first configure and while the surface is not
    // yet framed.
    if (Mode != ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE || FConfigured || FDecorFrame) return;
    if (!FDisplay.Libdecor()) return; // said once: the window has no frame
    DestroyXdg();
    Decorate();
    // If Map already ran, the new frame is mapped at once, since the earlier commit was for the
    // destroyed objects.
    if (FMapped) FLibdecor->Map(FDecorFrame);
}

void TToplevelWayland::DecorConfigured(void* Configuration) {
    auto* configuration = static_cast<libdecor_configuration*>(Configuration);
    if (!FParentSet && FParent && FParent->Toplevel()) {
        // A parent libdecor does not frame is named to the shell directly,
        // once libdecor has made the role.
        if (xdg_toplevel* toplevel = Toplevel()) xdg_toplevel_set_parent(toplevel, FParent->Toplevel());
        FParentSet = true;
    }
    int width = 0, height = 0;
    // On failure the size is 0 x 0, which leaves the choice to the client.
    if (!FLibdecor->ContentSize(configuration, FDecorFrame, &width, &height)) width = height = 0;
    libdecor_window_state state = LIBDECOR_WINDOW_STATE_NONE;
    // With no state reported, the window counts as floating; a maximised bit makes it not
    // floating.
    const bool floating = !FLibdecor->WindowState(configuration, &state) || !(state & NotFloating);
    FConfigured = true;
    const auto size = FEvents.Configured({width, height}, floating);
    // Acknowledges the configure, with the size the content will have.
    libdecor_state* next = FLibdecor->StateNew(size.Width, size.Height);
    FLibdecor->Commit(FDecorFrame, next, configuration);
    FLibdecor->StateFree(next);
}

void TToplevelWayland::SetTitle(std::string_view Title) {
    FTitle = ValidUtf8(Title);
    // The stored title also serves a role made later, under either path.
    if (FDecorFrame)
        FLibdecor->SetTitle(FDecorFrame, FTitle.c_str());
    else if (FToplevel)
        xdg_toplevel_set_title(FToplevel, FTitle.c_str());
}

void TToplevelWayland::KeepFixedSize() {
    const auto [width, height] = FFixed;
    // Only the width is tested: 0 x 0 leaves the window resizable.
    if (width <= 0) return;
    if (FDecorFrame) {
        FLibdecor->SetMinContentSize(FDecorFrame, width, height);
        FLibdecor->SetMaxContentSize(FDecorFrame, width, height);
        // The frame stops offering resize and fullscreen.
        FLibdecor->UnsetCapabilities(FDecorFrame,
                                     libdecor_capabilities(LIBDECOR_ACTION_RESIZE | LIBDECOR_ACTION_FULLSCREEN));
    } else if (FToplevel) {
        xdg_toplevel_set_min_size(FToplevel, width, height);
        xdg_toplevel_set_max_size(FToplevel, width, height);
    }
}

void TToplevelWayland::Map() {
    // This is recorded so that a frame made afterwards by DecorationMode is mapped too.
    FMapped = true;
    if (FDecorFrame)
        FLibdecor->Map(FDecorFrame);
    else
        wl_surface_commit(FSurface);
}

xdg_toplevel* TToplevelWayland::Toplevel() const noexcept {
    // Under libdecor this may be null until libdecor has made the role.
    return FDecorFrame ? FLibdecor->Toplevel(FDecorFrame) : FToplevel;
}
