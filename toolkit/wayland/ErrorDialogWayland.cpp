#include "ErrorDialogWayland.h"

#include "ErrorDialogLayout.h"
#include "FontWayland.h"
#include "SeatWayland.h"
#include "ShmBuffer.h"
#include "Utf8.h"


// The box is drawn here, as on X11, pixel by pixel into a shared buffer, with
// the same layout, colours and icon.

namespace {

// Where no output tells us better, the box is laid out for a screen this big.
constexpr int DefaultScreenWidth = 1024, DefaultScreenHeight = 768;

// Drawing into one buffer of the box, at scale 1.
class TPixels {
public:
    explicit TPixels(TShmBuffer& Buffer) : FBuffer(Buffer) {}

    void Fill(const TRect& R, TColor Color) {
        const int w = FBuffer.Width(), h = FBuffer.Height();
        const std::uint32_t pixel = XrgbOf(Color);
        auto pixels = FBuffer.Pixels();
        for (int y = std::max(0, R.Top); y < std::min(h, R.Bottom); ++y)
            for (int x = std::max(0, R.Left); x < std::min(w, R.Right); ++x) pixels[std::size_t(y * w + x)] = pixel;
    }
    // A one-pixel outline just inside R; Dotted draws every other pixel.
    void Frame(const TRect& R, TColor Color, bool Dotted = false) {
        const int step = Dotted ? 2 : 1;
        for (int x = R.Left; x < R.Right; x += step) {
            Fill({x, R.Top, x + 1, R.Top + 1}, Color);
            Fill({x, R.Bottom - 1, x + 1, R.Bottom}, Color);
        }
        for (int y = R.Top; y < R.Bottom; y += step) {
            Fill({R.Left, y, R.Left + 1, y + 1}, Color);
            Fill({R.Right - 1, y, R.Right, y + 1}, Color);
        }
    }
    void Image(const TRect& R, const std::vector<TColor>& Colors) {
        for (int y = 0; y < R.Height(); ++y)
            for (int x = 0; x < R.Width(); ++x)
                Fill(TRect::Bounds(R.Left + x, R.Top + y, 1, 1), Colors[std::size_t(y * R.Width() + x)]);
    }

private:
    TShmBuffer& FBuffer;
};

int ScreenWidthOf(const TDisplayWayland& Display) {
    return Display.LargestOutput().Width > 0 ? Display.LargestOutput().Width : DefaultScreenWidth;
}
int ScreenHeightOf(const TDisplayWayland& Display) {
    return Display.LargestOutput().Height > 0 ? Display.LargestOutput().Height : DefaultScreenHeight;
}

class TErrorDialogWayland final : private TSurfaceClientWayland, private TAccessibleBox {
public:
    TErrorDialogWayland(TDisplayWayland& Display, TAccessibility& Accessibility, xdg_toplevel* Parent,
                        std::string_view Title, std::string_view Text);
    ~TErrorDialogWayland();
    TErrorDialogWayland(const TErrorDialogWayland&) = delete;
    TErrorDialogWayland& operator=(const TErrorDialogWayland&) = delete;

    TModalResult Run();

private:
    static const xdg_surface_listener SurfaceListener;
    static const xdg_toplevel_listener ToplevelListener;
    static const wl_callback_listener FrameListener;
    void PaintIfDue() override;
    void KeyPressed(const TDialogKey& Key) override { Carry(FInput.KeyPressed(Key)); }
    void KeyReleased(const TDialogKey& Key) override { Carry(FInput.KeyReleased(Key)); }
    void KeyboardLeft() override { Carry(FInput.KeyboardLeft()); }
    void PointerMoved(double X, double Y) override;
    void PointerLeft() override { Carry(FInput.PointerLeft()); }
    void PointerButton(bool Pressed) override;
    void Carry(unsigned Change);
    void Render(TShmBuffer& Buffer);
    void DrawButton(TPixels& Pixels, TShmBuffer& Buffer, int Index);
    void Changed() { FDue = true; }
    std::string_view AccessibleTitle() const override { return FTitle; }
    std::string_view AccessibleText() const override { return FText; }
    // Wayland tells no client where its windows are: the box's size, at the origin.
    TRect AccessibleExtents() const override { return {0, 0, FLayout.Width, FLayout.Height}; }
    TRect AccessibleButton(int Button) const override { return FLayout.Buttons[std::size_t(Button)]; }
    int DefaultButton() const override { return FInput.DefaultButton(); }
    void Press(int Button) override { FInput.Click(Button); }

    TDisplayWayland& FDisplay;
    TAccessibility& FAccessibility;
    std::string FTitle, FText;
    TFontWayland FFont;
    TErrorDialogLayout FLayout;
    TErrorDialogInput FInput;
    std::vector<TColor> FIcon;
    wl_surface* FSurface;
    xdg_surface* FXdgSurface;
    xdg_toplevel* FToplevel;
    zxdg_toplevel_decoration_v1* FDecoration = nullptr;
    wl_callback* FFrame = nullptr;
    TShmBufferSet FBuffers;

    double FPointerX = -1, FPointerY = -1;
    bool FConfigured = false, FDue = false;
};

const xdg_surface_listener TErrorDialogWayland::SurfaceListener{
    .configure = [](void* Data, xdg_surface* Surface, std::uint32_t Serial) {
        auto* self = static_cast<TErrorDialogWayland*>(Data);
        xdg_surface_ack_configure(Surface, Serial);
        self->FConfigured = true;
        self->Changed();
    },
};

// The box keeps its size whatever the compositor suggests.
const xdg_toplevel_listener TErrorDialogWayland::ToplevelListener{
    .configure = [](void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {},
    .close = [](void* Data, xdg_toplevel*) { static_cast<TErrorDialogWayland*>(Data)->FInput.CloseRequested(); },
    .configure_bounds = [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

const wl_callback_listener TErrorDialogWayland::FrameListener{
    .done = [](void* Data, wl_callback* Callback, std::uint32_t) {
        wl_callback_destroy(Callback);
        static_cast<TErrorDialogWayland*>(Data)->FFrame = nullptr;
    },
};

TErrorDialogWayland::TErrorDialogWayland(TDisplayWayland& Display, TAccessibility& Accessibility, xdg_toplevel* Parent,
                                         std::string_view Title, std::string_view Text)
    : FDisplay(Display), FAccessibility(Accessibility), FTitle(Title), FText(Text),
      FLayout(LayOutErrorDialog(Text, FFont, ScreenWidthOf(Display), ScreenHeightOf(Display))), FInput(FLayout.Buttons),
      FIcon(ErrorIconPixels(FLayout.Icon.Width(), clDialogBody)),
      FSurface(wl_compositor_create_surface(Display.Compositor())),
      FXdgSurface(xdg_wm_base_get_xdg_surface(Display.WmBase(), FSurface)),
      FToplevel(xdg_surface_get_toplevel(FXdgSurface)), FBuffers(Display.Shm()) {
    xdg_surface_add_listener(FXdgSurface, &SurfaceListener, this);
    xdg_toplevel_add_listener(FToplevel, &ToplevelListener, this);
    if (Parent) xdg_toplevel_set_parent(FToplevel, Parent);
    xdg_toplevel_set_title(FToplevel, ValidUtf8(FTitle).c_str());
    xdg_toplevel_set_app_id(FToplevel, BLUEFORM_APP_ID);
    xdg_toplevel_set_min_size(FToplevel, FLayout.Width, FLayout.Height);
    xdg_toplevel_set_max_size(FToplevel, FLayout.Width, FLayout.Height);
    if (auto* manager = Display.DecorationManager()) {
        FDecoration = zxdg_decoration_manager_v1_get_toplevel_decoration(manager, FToplevel);
        zxdg_toplevel_decoration_v1_set_mode(FDecoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    FDisplay.Register(FSurface, *this);
    wl_surface_commit(FSurface);
}

TErrorDialogWayland::~TErrorDialogWayland() {
    FAccessibility.BoxClosed();
    FDisplay.Unregister(FSurface);
    if (FFrame) wl_callback_destroy(FFrame);
    if (FDecoration) zxdg_toplevel_decoration_v1_destroy(FDecoration);
    xdg_toplevel_destroy(FToplevel);
    xdg_surface_destroy(FXdgSurface);
    wl_surface_destroy(FSurface);
    // The box is gone from the screen before the caller carries on or exits.
    wl_display_flush(FDisplay.Display());
}

TModalResult TErrorDialogWayland::Run() {
    FAccessibility.BoxOpened(*this);
    FDisplay.RunModal(FSurface, [this] { return FInput.Answer().has_value(); });
    return *FInput.Answer();
}

void TErrorDialogWayland::PaintIfDue() {
    if (!FDue || FFrame || !FConfigured) return;
    FDue = false;
    TShmBuffer& buffer = FBuffers.Acquire(FLayout.Width, FLayout.Height);
    Render(buffer);
    wl_surface_attach(FSurface, buffer.Buffer(), 0, 0);
    wl_surface_damage_buffer(FSurface, 0, 0, FLayout.Width, FLayout.Height);
    FFrame = wl_surface_frame(FSurface);
    wl_callback_add_listener(FFrame, &FrameListener, this);
    wl_surface_commit(FSurface);
    buffer.Attached();
}

// Does what an input asks beyond the state it leaves.
void TErrorDialogWayland::Carry(unsigned Change) {
    if (Change & dcCopy)
        if (TSeatWayland* seat = FDisplay.Seat()) seat->SetClipboard(ErrorDialogCopyText(FTitle, FText, "\n"));
    if (Change & dcDefaultMoved) FAccessibility.DefaultButtonMoved();
    if (Change & dcLook) Changed();
}

void TErrorDialogWayland::PointerMoved(double X, double Y) {
    FPointerX = X;
    FPointerY = Y;
    Carry(FInput.PointerMoved(int(X), int(Y)));
}

void TErrorDialogWayland::PointerButton(bool Pressed) {
    const int x = int(FPointerX), y = int(FPointerY);
    Carry(Pressed ? FInput.PointerPressed(x, y) : FInput.PointerReleased(x, y));
}

void TErrorDialogWayland::Render(TShmBuffer& Buffer) {
    const TErrorDialogLayout& l = FLayout;
    TPixels pixels(Buffer);
    pixels.Fill({0, 0, l.Width, l.StripTop}, clDialogBody);
    pixels.Fill({0, l.StripTop, l.Width, l.Height}, clButtonStrip);
    pixels.Fill({0, l.StripTop, l.Width, l.StripTop + 1}, clSeparator);
    pixels.Image(l.Icon, FIcon);
    for (std::size_t i = 0; i < l.Lines.size(); ++i)
        FFont.Draw(Buffer, l.Text.Left, l.Text.Top + int(i) * l.LineHeight + FFont.Ascent(), l.Lines[i], clDialogText);
    DrawButton(pixels, Buffer, OKButton);
    DrawButton(pixels, Buffer, CancelButton);
}

void TErrorDialogWayland::DrawButton(TPixels& Pixels, TShmBuffer& Buffer, int Index) {
    const TRect& r = FLayout.Buttons[std::size_t(Index)];
    const TButtonLook look = FInput.Look(Index);
    const bool pressed = look.Down, hot = look.Hot, focused = look.Default;
    Pixels.Fill(r, pressed ? clButtonDown : hot ? clButtonHot : clButtonFace);
    Pixels.Frame(r, hot || focused ? clAccent : clButtonBorder);
    if (focused) {
        // The default button: a second ring, and the dotted focus rectangle inside.
        Pixels.Frame({r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1}, clAccent);
        Pixels.Frame({r.Left + 3, r.Top + 3, r.Right - 3, r.Bottom - 3}, clDialogText, true);
    }
    const char* caption = ErrorDialogCaptions[std::size_t(Index)];
    const int x = r.Left + (r.Width() - FFont.TextWidth(caption)) / 2;
    const int y = r.Top + (r.Height() - FLayout.LineHeight) / 2 + FFont.Ascent();
    FFont.Draw(Buffer, x, y, caption, clDialogText);
}

} // namespace

TModalResult RunErrorDialogWayland(TDisplayWayland& Display, TAccessibility& Accessibility, xdg_toplevel* Parent,
                                   std::string_view Title, std::string_view Text) {
    TErrorDialogWayland dialog(Display, Accessibility, Parent, Title, Text);
    return dialog.Run();
}
