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

const wl_callback_listener TWindowWayland::FrameListener{
    .done = [](void* Data, wl_callback* Callback, std::uint32_t) {
        auto* self = static_cast<TWindowWayland*>(Data);
        wl_callback_destroy(Callback);
        self->FFrame = nullptr;
    },
};

TWindowWayland::TWindowWayland(TDisplayWayland& Display, TAccessibility& Accessibility,
                               TApplicationEvents& Application, TWindowEvents& Events, const TWindowParams& Params)
    : FDisplay(Display), FAccessibility(Accessibility), FApplication(Application), FEvents(Events),
      FCaption(Params.Caption), FSurface(wl_compositor_create_surface(Display.Compositor())),
      FScale(Display, FSurface, [this] { FDue = true; }), FBuffers(Display.Shm()),
      FWidth(std::clamp(Params.Client.Width(), 1, MaxSize)), FHeight(std::clamp(Params.Client.Height(), 1, MaxSize)),
      FFloating{FWidth, FHeight} {
    FToplevel = std::make_unique<TToplevelWayland>(FDisplay, FSurface, static_cast<TToplevelEventsWayland&>(*this),
                                                   Params.Caption);
    FDisplay.Register(FSurface, *this);
}

TWindowWayland::~TWindowWayland() {
    FAccessibility.FrameGone(*this);
    FDisplay.Unregister(FSurface);
    if (FFrame) wl_callback_destroy(FFrame);
    FToplevel.reset();
    wl_surface_destroy(FSurface);
    wl_display_flush(FDisplay.Display());
}

// The first commit carries no buffer: it asks the compositor for the first
// configure, and the paint that answers it maps the window.
void TWindowWayland::Show() {
    if (FShown) return;
    FShown = true;
    FToplevel->Map();
    FAccessibility.FrameShown(*this);
    // A window not yet mapped has no keyboard; the compositor says when it comes.
    FAccessibility.FrameFocused(*this, false);
}

void TWindowWayland::SetCaption(std::string_view Caption) {
    FToplevel->SetTitle(Caption);
    FCaption = Caption;
}

void TWindowWayland::CloseRequested() {
    if (!FDisplay.InputHeld(FSurface)) FEvents.CloseRequested();
}

// Only the size can hold: the compositor places top-levels.
void TWindowWayland::SetClientBounds(const TRect& Client) {
    const std::int32_t width = std::clamp(Client.Width(), 1, MaxSize), height = std::clamp(Client.Height(), 1, MaxSize);
    if (width == FWidth && height == FHeight) return;
    FWidth = width;
    FHeight = height;
    FFloating = {width, height};
    FDue = FConfigured;
}

// The compositor finds the icon through the app id, in the desktop entry of that name.
void TWindowWayland::SetIcon(std::span<const std::uint8_t>) {}

// A size of 0 leaves the choice to us: we keep the size we have. Back from
// maximised or fullscreen the window takes its floating size again.
TToplevelEventsWayland::TSize TWindowWayland::Configured(TSize Suggested, bool Floating) {
    FConfigured = true;
    FDue = true;
    TSize size{Suggested.Width > 0 ? std::min(Suggested.Width, MaxSize) : FWidth,
               Suggested.Height > 0 ? std::min(Suggested.Height, MaxSize) : FHeight};
    if (Floating && !FWasFloating) size = FFloating;
    if (Floating) FFloating = size;
    FWasFloating = Floating;
    if (size.Width != FWidth || size.Height != FHeight) {
        FWidth = size.Width;
        FHeight = size.Height;
        FResized = true;
    }
    return size;
}

void TWindowWayland::OutputsChanged() { FScale.OutputsChanged(); }
void TWindowWayland::OutputGone(wl_output* Output) { FScale.OutputGone(Output); }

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
