/*
 * Shows a modal error box on Wayland. It lays out the text and two buttons in surface units for
 * the largest known output, creates a surface with a toplevel, and registers with the display for
 * input, output and paint calls. Input goes to the shared TErrorDialogInput, whose change flags
 * Carry turns into a clipboard copy, an accessibility notice or a repaint. A paint runs only when
 * one is due, the surface has been configured and no frame callback is pending; it renders into a
 * shared-memory buffer at the surface's scale. Run serves the display's modal loop until the input
 * holds an answer.
 */
#include "ErrorDialogWayland.h"

#include "ErrorDialogLayout.h"
#include "FontWayland.h"
#include "SeatWayland.h"
#include "ShmBuffer.h"
#include "SurfaceScale.h"

#include <memory>

// The box is drawn here, as on X11, pixel by pixel into a shared buffer, with
// the same layout, colours and icon: laid out in surface units, drawn at the
// surface's scale.

namespace {

// Where no output tells us better, the box is laid out for a screen this big.
constexpr int DefaultScreenWidth = 1024, DefaultScreenHeight = 768;

// Drawing into one buffer of the box: rectangles in surface units, filled
// in the buffer's pixels at the surface's scale.
class TPixels {
public:
    // Holds references only, so it must not outlive the buffer or the scale it was given.
    TPixels(TShmBuffer& Buffer, const TSurfaceScale& Scale) : FBuffer(Buffer), FScale(Scale) {}

    void Fill(const TRect& R, TColor Color) {
        // Each edge is scaled on its own, so two rectangles that share an edge in units also share
        // it in pixels, leaving no gap or overlap at any scale.
        FillPixels({FScale.ToBuffer(R.Left), FScale.ToBuffer(R.Top), FScale.ToBuffer(R.Right), FScale.ToBuffer(R.Bottom)},
                   Color);
    }
    // A one-unit outline just inside R; Dotted draws every other unit.
    void Frame(const TRect& R, TColor Color, bool Dotted = false) {
        // Built from one-unit squares so that every dot scales like any other rectangle. With
        // Dotted and R from 0 to 10, units 0, 2, 4, 6 and 8 of each edge are drawn.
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
    // An image of Size x Size pixels with its top left corner at (X, Y) in units.
    void Image(int X, int Y, int Size, const std::vector<TColor>& Colors) {
        // Only the corner is scaled; Size is already in buffer pixels, so Colors needs Size*Size
        // entries, one pixel each.
        const int left = FScale.ToBuffer(X), top = FScale.ToBuffer(Y);
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x)
                FillPixels(TRect::Bounds(left + x, top + y, 1, 1), Colors[std::size_t(y * Size + x)]);
    }

private:
    void FillPixels(const TRect& R, TColor Color) {
        const int w = FBuffer.Width(), h = FBuffer.Height();
        const std::uint32_t pixel = XrgbOf(Color);
        auto pixels = FBuffer.Pixels();
        // Clipped to the buffer, so a rectangle lying partly outside it writes only the part that
        // fits.
        for (int y = std::max(0, R.Top); y < std::min(h, R.Bottom); ++y)
            for (int x = std::max(0, R.Left); x < std::min(w, R.Right); ++x) pixels[std::size_t(y * w + x)] = pixel;
    }

    TShmBuffer& FBuffer;
    const TSurfaceScale& FScale;
};

int ScreenWidthOf(const TDisplayWayland& Display) {
    // Until an output's mode is known, LargestOutput gives 0 x 0, and the default screen is used
    // instead.
    return Display.LargestOutput().Width > 0 ? Display.LargestOutput().Width : DefaultScreenWidth;
}
int ScreenHeightOf(const TDisplayWayland& Display) {
    return Display.LargestOutput().Height > 0 ? Display.LargestOutput().Height : DefaultScreenHeight;
}

class TErrorDialogWayland final : private TSurfaceClientWayland, private TToplevelEventsWayland, private TAccessibleBox {
public:
    TErrorDialogWayland(TDisplayWayland& Display, TAccessibility& Accessibility, const TToplevelWayland* Parent,
                        std::string_view Title, std::string_view Text);
    ~TErrorDialogWayland();
    TErrorDialogWayland(const TErrorDialogWayland&) = delete;
    TErrorDialogWayland& operator=(const TErrorDialogWayland&) = delete;

    TModalResult Run();

private:
    static const wl_callback_listener FrameListener;
    // The box keeps its size whatever the compositor suggests.
    TSize Configured(TSize, bool) override {
        // FConfigured gates PaintIfDue, so no buffer is attached before the first configure.
        FConfigured = true;
        Changed();
        return {FLayout.Width, FLayout.Height};
    }
    void CloseRequested() override { Carry(FInput.CloseRequested()); }
    void CommitWanted() override { Changed(); }
    void OutputsChanged() override { FScale.OutputsChanged(); }
    void OutputGone(wl_output* Output) override { FScale.OutputGone(Output); }
    void PaintIfDue() override;
    void KeyPressed(const TDialogKey& Key) override { Carry(FInput.KeyPressed(Key)); }
    void KeyReleased(const TDialogKey& Key) override { Carry(FInput.KeyReleased(Key)); }
    void KeyboardEntered(std::span<const TDialogKey> Held) override { Carry(FInput.KeyboardEntered(Held)); }
    void KeyboardLeft() override { Carry(FInput.KeyboardLeft()); }
    void PointerMoved(double X, double Y) override;
    void PointerLeft() override { Carry(FInput.PointerLeft()); }
    void PointerButton(bool Pressed) override;
    void Carry(unsigned Change);
    void Render(TShmBuffer& Buffer);
    void DrawButton(TPixels& Pixels, TShmBuffer& Buffer, int Index);
    void DrawText(TShmBuffer& Buffer, int X, int Y, std::string_view Text);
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
    // Compared by size in Render, so it is rebuilt only when the scale changes its pixel size.
    std::vector<TColor> FIcon; // at the scale it was last drawn for
    wl_surface* FSurface;
    // Non-null while a frame callback is pending; PaintIfDue waits until it clears.
    wl_callback* FFrame = nullptr;
    TSurfaceScale FScale;
    TShmBufferSet FBuffers;
    std::unique_ptr<TToplevelWayland> FToplevel;

    // -1 lies outside the box, where the pointer is taken to be until it first moves.
    double FPointerX = -1, FPointerY = -1;
    bool FConfigured = false, FDue = false;
};

const wl_callback_listener TErrorDialogWayland::FrameListener{
    .done = [](void* Data, wl_callback* Callback, std::uint32_t) {
        // Destroyed and cleared on done, so PaintIfDue may commit again; this paces paints to the
        // compositor's frames.
        wl_callback_destroy(Callback);
        static_cast<TErrorDialogWayland*>(Data)->FFrame = nullptr;
    },
};

// The initialisers rely on declaration order: FFont before FLayout, FLayout before FInput, and
// FSurface before FScale.
TErrorDialogWayland::TErrorDialogWayland(TDisplayWayland& Display, TAccessibility& Accessibility,
                                         const TToplevelWayland* Parent, std::string_view Title, std::string_view Text)
    : FDisplay(Display), FAccessibility(Accessibility), FTitle(Title), FText(Text),
      FLayout(LayOutErrorDialog(Text, FFont, ScreenWidthOf(Display), ScreenHeightOf(Display))), FInput(FLayout.Buttons),
      FSurface(wl_compositor_create_surface(Display.Compositor())), FScale(Display, FSurface, [this] { Changed(); }),
      FBuffers(Display.Shm()) {
    FToplevel = std::make_unique<TToplevelWayland>(FDisplay, FSurface, static_cast<TToplevelEventsWayland&>(*this),
                                                   FTitle, Parent, TSize{FLayout.Width, FLayout.Height});
    // Registered as the display's client, so it gets output changes, due paints and, through the
    // seat, input.
    FDisplay.Register(FSurface, *this);
    FToplevel->Map();
}

TErrorDialogWayland::~TErrorDialogWayland() {
    // Accessibility and the display stop calling in first, then the pending callback and the
    // toplevel go, and the surface they use goes last.
    FAccessibility.BoxClosed();
    FDisplay.Unregister(FSurface);
    if (FFrame) wl_callback_destroy(FFrame);
    FToplevel.reset();
    wl_surface_destroy(FSurface);
    // The box is gone from the screen before the caller carries on or exits.
    wl_display_flush(FDisplay.Display());
}

TModalResult TErrorDialogWayland::Run() {
    FAccessibility.BoxOpened(*this);
    // Only this box takes input until FInput holds an answer; the other windows keep repainting.
    FDisplay.RunModal(FSurface, [this] { return FInput.Answer().has_value(); });
    return *FInput.Answer();
}

void TErrorDialogWayland::PaintIfDue() {
    // A change made while a frame is pending stays due and is painted on a later pass, so changes
    // are never lost, only merged.
    if (!FDue || FFrame || !FConfigured) return;
    FDue = false;
    // The buffer is sized in pixels at the current scale, while Apply gets the size in surface
    // units.
    TShmBuffer& buffer = FBuffers.Acquire(FScale.ToBuffer(FLayout.Width), FScale.ToBuffer(FLayout.Height));
    Render(buffer);
    FScale.Apply(FLayout.Width, FLayout.Height);
    wl_surface_attach(FSurface, buffer.Buffer(), 0, 0);
    wl_surface_damage_buffer(FSurface, 0, 0, buffer.Width(), buffer.Height());
    // The frame callback is requested before the commit, so it belongs to this frame.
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
    // The surface coordinates are truncated to whole units before the hit test.
    Carry(FInput.PointerMoved(int(X), int(Y)));
}

void TErrorDialogWayland::PointerButton(bool Pressed) {
    // Wayland's button events carry no position, so the last motion's position is used.
    const int x = int(FPointerX), y = int(FPointerY);
    Carry(Pressed ? FInput.PointerPressed(x, y) : FInput.PointerReleased(x, y));
}

void TErrorDialogWayland::Render(TShmBuffer& Buffer) {
    const TErrorDialogLayout& l = FLayout;
    TPixels pixels(Buffer, FScale);
    // Set on every render, since the scale may have changed since the last paint.
    FFont.SetScale(FScale.Scale120());
    pixels.Fill({0, 0, l.Width, l.StripTop}, clDialogBody);
    pixels.Fill({0, l.StripTop, l.Width, l.Height}, clButtonStrip);
    // Drawn after the strip, so the one-unit separator lies over the strip's top row.
    pixels.Fill({0, l.StripTop, l.Width, l.StripTop + 1}, clSeparator);
    const int iconSize = FScale.ToBuffer(l.Icon.Width());
    if (FIcon.size() != std::size_t(iconSize) * std::size_t(iconSize)) FIcon = ErrorIconPixels(iconSize, clDialogBody);
    pixels.Image(l.Icon.Left, l.Icon.Top, iconSize, FIcon);
    for (std::size_t i = 0; i < l.Lines.size(); ++i)
        DrawText(Buffer, FScale.ToBuffer(l.Text.Left), FScale.ToBuffer(l.Text.Top + int(i) * l.LineHeight), l.Lines[i]);
    DrawButton(pixels, Buffer, OKButton);
    DrawButton(pixels, Buffer, CancelButton);
}

// Text whose line box starts at (X, Y) in the buffer's pixels.
void TErrorDialogWayland::DrawText(TShmBuffer& Buffer, int X, int Y, std::string_view Text) {
    FFont.Draw(Buffer, X, Y + FFont.Ascent(), Text, clDialogText);
}

void TErrorDialogWayland::DrawButton(TPixels& Pixels, TShmBuffer& Buffer, int Index) {
    const TRect& r = FLayout.Buttons[std::size_t(Index)];
    const TButtonLook look = FInput.Look(Index);
    // The default button is drawn as the focused one, with the double ring and the dotted
    // rectangle.
    const bool pressed = look.Down, hot = look.Hot, focused = look.Default;
    Pixels.Fill(r, pressed ? clButtonDown : hot ? clButtonHot : clButtonFace);
    Pixels.Frame(r, hot || focused ? clAccent : clButtonBorder);
    if (focused) {
        // The default button: a second ring, and the dotted focus rectangle inside.
        Pixels.Frame({r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1}, clAccent);
        Pixels.Frame({r.Left + 3, r.Top + 3, r.Right - 3, r.Bottom - 3}, clDialogText, true);
    }
    const char* caption = ErrorDialogCaptions[std::size_t(Index)];
    const int left = FScale.ToBuffer(r.Left), top = FScale.ToBuffer(r.Top);
    // Centred in buffer pixels: a button from 100 to 180 with a caption 50 wide gives x = 100 +
    // (80 - 50) / 2 = 115.
    const int x = left + (FScale.ToBuffer(r.Right) - left - FFont.TextWidth(caption)) / 2;
    const int y = top + (FScale.ToBuffer(r.Bottom) - top - FScale.ToBuffer(FLayout.LineHeight)) / 2;
    DrawText(Buffer, x, y, caption);
}

} // namespace

TModalResult RunErrorDialogWayland(TDisplayWayland& Display, TAccessibility& Accessibility,
                                   const TToplevelWayland* Parent, std::string_view Title, std::string_view Text) {
    // The box lives on the stack, so its destructor removes it from the screen and flushes before
    // the answer is returned.
    TErrorDialogWayland dialog(Display, Accessibility, Parent, Title, Text);
    return dialog.Run();
}
