#include "WindowWayland.h"

#include "Utf8.h"

#include <algorithm>
#include <climits>
#include <exception>

namespace {

// Buffers hold at most 2 GB; a surface larger than 16384 units a side is no use to anyone.
constexpr std::int32_t MaxSize = 16384;

// One buffer for the length of one paint: coordinates in surface units, the
// pixels at the surface's scale.
class TPaintSurfaceWayland final : public TPaintSurface {
public:
    TPaintSurfaceWayland(TShmBuffer& Buffer, const TSurfaceScale& Scale) : FBuffer(Buffer), FScale(Scale) {}

    void FillRect(const TRect& R, TColor Color) override {
        const int w = FBuffer.Width(), h = FBuffer.Height();
        const int left = std::clamp(FScale.ToBuffer(R.Left), 0, w), right = std::clamp(FScale.ToBuffer(R.Right), 0, w);
        const int top = std::clamp(FScale.ToBuffer(R.Top), 0, h), bottom = std::clamp(FScale.ToBuffer(R.Bottom), 0, h);
        const std::uint32_t pixel = XrgbOf(Color);
        auto pixels = FBuffer.Pixels();
        for (int y = top; y < bottom; ++y)
            std::fill_n(pixels.begin() + std::ptrdiff_t(y) * w + left, std::max(0, right - left), pixel);
    }

private:
    TShmBuffer& FBuffer;
    const TSurfaceScale& FScale;
};

} // namespace

const xdg_surface_listener TWindowWayland::SurfaceListener{
    .configure = [](void* Data, xdg_surface*, std::uint32_t Serial) { static_cast<TWindowWayland*>(Data)->Configured(Serial); },
};

const xdg_toplevel_listener TWindowWayland::ToplevelListener{
    .configure = [](void* Data, xdg_toplevel*, std::int32_t Width, std::int32_t Height, wl_array*) {
        auto* self = static_cast<TWindowWayland*>(Data);
        self->FPendingWidth = Width;
        self->FPendingHeight = Height;
    },
    .close = [](void* Data, xdg_toplevel*) {
        auto* self = static_cast<TWindowWayland*>(Data);
        if (!self->FDisplay.InputHeld(self->FSurface)) self->FEvents.CloseRequested();
    },
    .configure_bounds = [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

const wl_callback_listener TWindowWayland::FrameListener{
    .done = [](void* Data, wl_callback* Callback, std::uint32_t) {
        auto* self = static_cast<TWindowWayland*>(Data);
        wl_callback_destroy(Callback);
        self->FFrame = nullptr;
    },
};

const zxdg_toplevel_decoration_v1_listener TWindowWayland::DecorationListener{
    .configure = [](void*, zxdg_toplevel_decoration_v1*, std::uint32_t) {},
};

const libdecor_frame_interface TWindowWayland::DecorFrameInterface{
    .configure = [](libdecor_frame* Frame, libdecor_configuration* Configuration, void* Data) {
        auto* self = static_cast<TWindowWayland*>(Data);
        int width = 0, height = 0;
        if (!self->FLibdecor->ContentSize(Configuration, Frame, &width, &height)) width = height = 0;
        self->Configure(width, height);
        // Acknowledges the configure, with the size the content will have.
        libdecor_state* state = self->FLibdecor->StateNew(self->FWidth, self->FHeight);
        self->FLibdecor->Commit(Frame, state, Configuration);
        self->FLibdecor->StateFree(state);
    },
    .close = [](libdecor_frame*, void* Data) {
        auto* self = static_cast<TWindowWayland*>(Data);
        if (!self->FDisplay.InputHeld(self->FSurface)) self->FEvents.CloseRequested();
    },
    .commit = [](libdecor_frame*, void* Data) { static_cast<TWindowWayland*>(Data)->FDue = true; },
    .dismiss_popup = [](libdecor_frame*, const char*, void*) {},
    .reserved0 = nullptr, .reserved1 = nullptr, .reserved2 = nullptr, .reserved3 = nullptr, .reserved4 = nullptr,
    .reserved5 = nullptr, .reserved6 = nullptr, .reserved7 = nullptr, .reserved8 = nullptr, .reserved9 = nullptr,
};

TWindowWayland::TWindowWayland(TDisplayWayland& Display, TAccessibility& Accessibility,
                               TApplicationEvents& Application, TWindowEvents& Events, const TWindowParams& Params)
    : FDisplay(Display), FAccessibility(Accessibility), FApplication(Application), FEvents(Events),
      FSurface(wl_compositor_create_surface(Display.Compositor())),
      FScale(Display, FSurface, [this] { FDue = true; }), FBuffers(Display.Shm()),
      FWidth(std::clamp(Params.Client.Width(), 1, MaxSize)), FHeight(std::clamp(Params.Client.Height(), 1, MaxSize)) {
    if (FDisplay.DecorationManager()) {
        CreateToplevel();
        FDecoration = zxdg_decoration_manager_v1_get_toplevel_decoration(FDisplay.DecorationManager(), FToplevel);
        zxdg_toplevel_decoration_v1_add_listener(FDecoration, &DecorationListener, this);
        zxdg_toplevel_decoration_v1_set_mode(FDecoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    } else if ((FLibdecor = FDisplay.Libdecor())) {
        FDecorFrame = FLibdecor->Decorate(FLibdecor->Context(), FSurface,
                                          const_cast<libdecor_frame_interface*>(&DecorFrameInterface), this);
        FLibdecor->SetAppId(FDecorFrame, BLUEFORM_APP_ID);
    } else {
        CreateToplevel();
        FDisplay.NoteOnce(TDisplayWayland::TNote::NoFrame);
    }
    SetCaption(Params.Caption);
    FDisplay.Register(FSurface, *this);
}

void TWindowWayland::CreateToplevel() {
    FXdgSurface = xdg_wm_base_get_xdg_surface(FDisplay.WmBase(), FSurface);
    xdg_surface_add_listener(FXdgSurface, &SurfaceListener, this);
    FToplevel = xdg_surface_get_toplevel(FXdgSurface);
    xdg_toplevel_add_listener(FToplevel, &ToplevelListener, this);
    xdg_toplevel_set_app_id(FToplevel, BLUEFORM_APP_ID);
}

TWindowWayland::~TWindowWayland() {
    FAccessibility.FrameGone(*this);
    FDisplay.Unregister(FSurface);
    if (FFrame) wl_callback_destroy(FFrame);
    if (FDecoration) zxdg_toplevel_decoration_v1_destroy(FDecoration);
    if (FDecorFrame) FLibdecor->FrameUnref(FDecorFrame);
    if (FToplevel) xdg_toplevel_destroy(FToplevel);
    if (FXdgSurface) xdg_surface_destroy(FXdgSurface);
    wl_surface_destroy(FSurface);
    wl_display_flush(FDisplay.Display());
}

// The first commit carries no buffer: it asks the compositor for the first
// configure, and the paint that answers it maps the window.
void TWindowWayland::Show() {
    if (FShown) return;
    FShown = true;
    if (FDecorFrame)
        FLibdecor->Map(FDecorFrame);
    else
        wl_surface_commit(FSurface);
    FAccessibility.FrameShown(*this);
}

void TWindowWayland::SetCaption(std::string_view Caption) {
    // The protocol carries UTF-8; a caption may hold any bytes.
    const std::string title = ValidUtf8(Caption);
    if (FDecorFrame)
        FLibdecor->SetTitle(FDecorFrame, title.c_str());
    else
        xdg_toplevel_set_title(FToplevel, title.c_str());
    FCaption = Caption;
}

xdg_toplevel* TWindowWayland::Toplevel() const noexcept {
    return FDecorFrame ? FLibdecor->Toplevel(FDecorFrame) : FToplevel;
}

// Only the size can hold: the compositor places top-levels.
void TWindowWayland::SetClientBounds(const TRect& Client) {
    const std::int32_t width = std::clamp(Client.Width(), 1, MaxSize), height = std::clamp(Client.Height(), 1, MaxSize);
    if (width == FWidth && height == FHeight) return;
    FWidth = width;
    FHeight = height;
    FDue = FConfigured;
}

// The compositor finds the icon through the app id, in the desktop entry of that name.
void TWindowWayland::SetIcon(std::span<const std::uint8_t>) {}

void TWindowWayland::Configured(std::uint32_t Serial) {
    xdg_surface_ack_configure(FXdgSurface, Serial);
    Configure(FPendingWidth, FPendingHeight);
}

// A size of 0 leaves the choice to us: we keep the size we have.
void TWindowWayland::Configure(std::int32_t Width, std::int32_t Height) {
    FConfigured = true;
    FDue = true;
    const std::int32_t width = Width > 0 ? std::min(Width, MaxSize) : FWidth;
    const std::int32_t height = Height > 0 ? std::min(Height, MaxSize) : FHeight;
    if (width == FWidth && height == FHeight) return;
    FWidth = width;
    FHeight = height;
    FResized = true;
}

void TWindowWayland::OutputsChanged() { FScale.OutputsChanged(); }

void TWindowWayland::ModalEnded() {
    if (FFailed) FDue = FConfigured;
}

void TWindowWayland::PaintIfDue() {
    if (!FDue || FFrame || !FConfigured) return;
    FDue = false;
    // Run here, outside the library's dispatch, like every call up to the
    // form. The same barrier as a window procedure's: a failure here goes to the
    // application, and a paint that failed is tried again after the next
    // modal loop (the error box's), as an exposure would on X11.
    try {
        FFailed = false;
        if (FResized) {
            FResized = false;
            FEvents.Resized(FWidth, FHeight);
        }
        Paint();
    } catch (...) {
        FFailed = true;
        FApplication.CallbackFailed(std::current_exception());
    }
}

void TWindowWayland::Paint() {
    TShmBuffer& buffer = FBuffers.Acquire(FScale.ToBuffer(FWidth), FScale.ToBuffer(FHeight));
    TPaintSurfaceWayland surface(buffer, FScale);
    FEvents.PaintRequested(surface);
    FScale.Apply(FWidth, FHeight);
    wl_surface_attach(FSurface, buffer.Buffer(), 0, 0);
    wl_surface_damage_buffer(FSurface, 0, 0, INT32_MAX, INT32_MAX);
    FFrame = wl_surface_frame(FSurface);
    wl_callback_add_listener(FFrame, &FrameListener, this);
    wl_surface_commit(FSurface);
    buffer.Attached();
    if (!FPainted) FirstPainted();
}

// Pushes the first frame out, then looks for a screen reader: the frame does
// not wait for it. Kept out of line so that profiles can stop the clock where
// the first frame is done.
[[gnu::noinline]] void TWindowWayland::FirstPainted() {
    FPainted = true;
    wl_display_flush(FDisplay.Display());
    FAccessibility.Start();
}
