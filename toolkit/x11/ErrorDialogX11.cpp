#include "ErrorDialogX11.h"

#include "ClipboardX11.h"
#include "DesktopX11.h"
#include "ErrorDialogLayout.h"
#include "FontX11.h"
#include "SysUtils.h"
#include "XHandles.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

// The error box is drawn here rather than borrowed from a desktop library:
// the program links nothing but Xlib, and the box has to work when the main
// window never came up.

namespace {

constexpr int NoButton = -1;
// How long, once events about the box have settled, a window manager has to
// grant it the focus before it asks for the user's attention instead.
constexpr int FocusGrantMs = 1000;
constexpr std::array<TModalResult, 2> Results{TModalResult::OK, TModalResult::Cancel};

class TErrorDialogX11 final : private TEventClientX11, private TAccessibleBox {
public:
    TErrorDialogX11(TDisplayX11& Display, TApplicationEvents& Application, TAccessibility& Accessibility, Window Owner,
                    std::string_view Title, std::string_view Text, std::span<const std::uint8_t> Icon);
    ~TErrorDialogX11();
    TErrorDialogX11(const TErrorDialogX11&) = delete;
    TErrorDialogX11& operator=(const TErrorDialogX11&) = delete;

    TModalResult Run();

private:
    void CreateBoxWindow(std::span<const std::uint8_t> Icon);
    TXImage CreateIconImage();
    void HandleEvent(XEvent& Event) override;
    void Dispatch(XEvent& Event);
    void KeyPressed(XKeyEvent& Key);
    void KeyReleased(XKeyEvent& Key);
    void Render();
    void Present(int X, int Y, int Width, int Height);
    void DrawButton(int Index);
    int ButtonAt(int X, int Y) const noexcept;
    void SetHot(int Index);
    unsigned long PixelOf(TColor Color) const { return FDisplay.PixelOf(Color); }
    void SetColor(TColor Color) { XSetForeground(FXDisplay, FGC.Get(), PixelOf(Color)); }
    void SetFocused(int Index) {
        if (Index == FFocused) return;
        FFocused = Index;
        FAccessibility.DefaultButtonMoved();
    }
    std::string_view AccessibleTitle() const override { return FTitle; }
    std::string_view AccessibleText() const override { return FText; }
    TRect AccessibleExtents() const override { return FDisplay.OnScreen(FWindow.Get(), FLayout.Width, FLayout.Height); }
    TRect AccessibleButton(int Button) const override { return FLayout.Buttons[std::size_t(Button)]; }
    int DefaultButton() const override { return FFocused; }
    void Press(int Button) override { FResult = Results[std::size_t(Button)]; }

    TDisplayX11& FDisplay;
    TApplicationEvents& FApplication;
    TAccessibility& FAccessibility;
    Display* FXDisplay;
    std::string FTitle, FText;
    Window FOwner;
    TDesktopX11 FDesktop;
    TRect FMonitor;
    std::unique_ptr<TFontX11> FFont;
    TErrorDialogLayout FLayout;

    TXImage FIconImage;
    TXWindow FWindow;
    TXPixmap FBuffer;
    TXGC FGC;
    std::unique_ptr<TTextPainter> FPainter;

    int FFocused = OKButton, FHot = NoButton, FPressed = NoButton;
    unsigned FKeyDown = 0;
    Time FServerTime = CurrentTime;
    std::optional<TModalResult> FResult;
};

TErrorDialogX11::TErrorDialogX11(TDisplayX11& Display, TApplicationEvents& Application,
                                 TAccessibility& Accessibility, Window Owner, std::string_view Title,
                                 std::string_view Text, std::span<const std::uint8_t> Icon)
    : FDisplay(Display), FApplication(Application), FAccessibility(Accessibility), FXDisplay(Display.XDisplay()),
      FTitle(Title), FText(Text), FOwner(Owner), FDesktop(Display, Owner), FMonitor(FDesktop.DialogMonitor()),
      FFont(OpenDialogFont(Display)),
      FLayout(LayOutErrorDialog(Text, *FFont, FMonitor.Width(), FMonitor.Height())) {
    FIconImage = CreateIconImage();
    CreateBoxWindow(Icon);
    Render();
    FDisplay.Register(FWindow.Get(), *this);
}

TErrorDialogX11::~TErrorDialogX11() {
    FAccessibility.BoxClosed();
    FDisplay.Unregister(FWindow.Get());
    // The box is gone from the server before the caller carries on or exits.
    FWindow = {};
    XFlush(FXDisplay);
}

TXImage TErrorDialogX11::CreateIconImage() {
    Display* d = FXDisplay;
    int screen = DefaultScreen(d), size = FLayout.Icon.Width();
    TXImage image(XCreateImage(d, DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)), ZPixmap, 0, nullptr,
                               unsigned(size), unsigned(size), 32, 0));
    if (!image) throw EOSError("cannot make the error dialog's icon: XCreateImage failed");
    image->data = static_cast<char*>(std::malloc(std::size_t(image->bytes_per_line) * std::size_t(size)));
    if (!image->data) throw std::bad_alloc();
    std::vector<TColor> pixels = ErrorIconPixels(size, clDialogBody);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            XPutPixel(image.get(), x, y, PixelOf(pixels[std::size_t(y) * std::size_t(size) + std::size_t(x)]));
    return image;
}

void TErrorDialogX11::CreateBoxWindow(std::span<const std::uint8_t> Icon) {
    Display* d = FXDisplay;
    const int width = FLayout.Width, height = FLayout.Height;
    TRect client{FMonitor.Left + std::max(0, (FMonitor.Width() - width) / 2),
                 FMonitor.Top + std::max(0, (FMonitor.Height() - height) / 2), 0, 0};
    client.Right = client.Left + width;
    client.Bottom = client.Top + height;

    XSetWindowAttributes attributes{};
    attributes.background_pixel = PixelOf(clDialogBody);
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | LeaveWindowMask | StructureNotifyMask | FocusChangeMask |
                            PropertyChangeMask;
    FWindow = TXWindow(d, XCreateWindow(d, DefaultRootWindow(d), client.Left, client.Top, unsigned(width),
                                        unsigned(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWBackPixel | CWBitGravity | CWEventMask, &attributes));
    Window w = FWindow.Get();
    FDisplay.SetTopLevelProperties(w, FTitle, client);
    FDisplay.SetIdentity(w, FTitle);
    if (!Icon.empty()) FDisplay.SetIcon(w, Icon);

    XSizeHints* size = XAllocSizeHints();
    if (!size) throw std::bad_alloc();
    long supplied = 0;
    XGetWMNormalHints(d, w, size, &supplied);
    size->flags |= PMinSize | PMaxSize;
    size->min_width = size->max_width = width;
    size->min_height = size->max_height = height;
    XSetWMNormalHints(d, w, size);
    XFree(size);
    Atom type = FDisplay.Atoms(_NET_WM_WINDOW_TYPE_DIALOG);
    XChangeProperty(d, w, FDisplay.Atoms(_NET_WM_WINDOW_TYPE), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    FDesktop.PrepareMap(w);

    int screen = DefaultScreen(d);
    FBuffer = TXPixmap(d, XCreatePixmap(d, w, unsigned(width), unsigned(height), unsigned(DefaultDepth(d, screen))));
    XGCValues values{};
    values.graphics_exposures = False;
    FGC = TXGC(d, XCreateGC(d, FBuffer.Get(), GCGraphicsExposures, &values));
    FPainter = FFont->CreatePainter(FBuffer.Get());
}

TModalResult TErrorDialogX11::Run() {
    XMapRaised(FXDisplay, FWindow.Get());
    FAccessibility.BoxOpened(*this);
    // The same barrier as HandleEvent's.
    auto guarded = [this](auto Call) {
        return [this, Call] {
            try {
                Call();
            } catch (...) {
                FApplication.CallbackFailed(std::current_exception());
            }
        };
    };
    TDisplayX11::TModalLoop loop;
    loop.Done = [this] { return FResult.has_value(); };
    if (FDesktop.Managed()) {
        // The window manager did not grant the focus: the box asks for attention instead.
        loop.TimeoutMs = FocusGrantMs;
        loop.Timeout = guarded([this] { FDesktop.FocusNotGranted(); });
    }
    loop.OtherFocused = guarded([this] { FDesktop.OtherFocused(); });
    FDisplay.RunModal(FWindow.Get(), loop);
    return *FResult;
}

int TErrorDialogX11::ButtonAt(int X, int Y) const noexcept {
    for (int i : {OKButton, CancelButton}) {
        const TRect& r = FLayout.Buttons[std::size_t(i)];
        if (X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom) return i;
    }
    return NoButton;
}

void TErrorDialogX11::SetHot(int Index) {
    if (Index == FHot) return;
    FHot = Index;
    Render();
}

void TErrorDialogX11::HandleEvent(XEvent& Event) {
    // The same barrier as the main window's: a failure here goes to the
    // application, which shows it on the console while the box is up, and
    // the box goes on waiting for its answer.
    try {
        Dispatch(Event);
    } catch (...) {
        FApplication.CallbackFailed(std::current_exception());
    }
}

void TErrorDialogX11::Dispatch(XEvent& Event) {
    switch (Event.type) {
    case Expose: {
        const XExposeEvent& e = Event.xexpose;
        Present(e.x, e.y, e.width, e.height);
        break;
    }
    case MapNotify:
        FDesktop.Mapped(FServerTime);
        break;
    case UnmapNotify:
        FDesktop.Unmapped();
        break;
    case PropertyNotify:
        // The box's own properties, set before it was mapped, tell the
        // server's time, which a focus request must carry.
        FServerTime = Event.xproperty.time;
        break;
    case FocusIn:
    case FocusOut:
        FDesktop.FocusChanged(Event.xfocus);
        break;
    case DestroyNotify:
        // Another program destroyed the box: as good as closed.
        FDisplay.Unregister(FWindow.Get());
        FWindow.Forget();
        FResult = TModalResult::Cancel;
        break;
    case KeyPress:
        KeyPressed(Event.xkey);
        break;
    case KeyRelease:
        KeyReleased(Event.xkey);
        break;
    case ButtonPress:
        if (Event.xbutton.button == Button1) {
            FPressed = ButtonAt(Event.xbutton.x, Event.xbutton.y);
            if (FPressed != NoButton) SetFocused(FPressed);
            Render();
        }
        break;
    case ButtonRelease:
        if (Event.xbutton.button == Button1 && FPressed != NoButton) {
            if (ButtonAt(Event.xbutton.x, Event.xbutton.y) == FPressed) FResult = Results[std::size_t(FPressed)];
            FPressed = NoButton;
            Render();
        }
        break;
    case MotionNotify: {
        XEvent latest = Event;
        while (XCheckTypedWindowEvent(FXDisplay, FWindow.Get(), MotionNotify, &latest)) {
        }
        SetHot(ButtonAt(latest.xmotion.x, latest.xmotion.y));
        break;
    }
    case LeaveNotify:
        SetHot(NoButton);
        break;
    case ClientMessage:
        if (FDisplay.IsDeleteRequest(Event)) FResult = TModalResult::Cancel;
        break;
    default:
        break;
    }
}

void TErrorDialogX11::KeyPressed(XKeyEvent& Key) {
    const KeySym key = XLookupKeysym(&Key, 0);
    if (key == XK_c && (Key.state & ControlMask)) {
        // As a Windows message box does: title, text and captions, for a report.
        FDisplay.Clipboard().SetText(ErrorDialogCopyText(FTitle, FText, "\n"), Key.time);
        return;
    }
    switch (key) {
    case XK_Return:
    case XK_KP_Enter:
    case XK_space:
    case XK_Escape:
        // Answered on release, and only for a key pressed here: the release
        // of the key that caused the failure must not answer, and whoever
        // sent the key is done with the window before it goes.
        FKeyDown = Key.keycode;
        break;
    case XK_Tab:
    case XK_ISO_Left_Tab:
    case XK_Left:
    case XK_Right:
        SetFocused(FFocused == OKButton ? CancelButton : OKButton);
        Render();
        break;
    default:
        break;
    }
}

void TErrorDialogX11::KeyReleased(XKeyEvent& Key) {
    if (Key.keycode != FKeyDown) return;
    FKeyDown = 0;
    switch (XLookupKeysym(&Key, 0)) {
    case XK_Escape:
        FResult = TModalResult::Cancel;
        break;
    case XK_Return:
    case XK_KP_Enter:
    case XK_space:
        FResult = Results[std::size_t(FFocused)];
        break;
    default:
        break;
    }
}

// Draws the whole box into the back buffer, then shows it; the box is small
// enough that this costs less than tracking what changed, and nothing flickers.
void TErrorDialogX11::Render() {
    Display* d = FXDisplay;
    Drawable buffer = FBuffer.Get();
    GC gc = FGC.Get();
    const TErrorDialogLayout& l = FLayout;

    SetColor(clDialogBody);
    XFillRectangle(d, buffer, gc, 0, 0, unsigned(l.Width), unsigned(l.StripTop));
    SetColor(clButtonStrip);
    XFillRectangle(d, buffer, gc, 0, l.StripTop, unsigned(l.Width), unsigned(l.Height - l.StripTop));
    SetColor(clSeparator);
    XDrawLine(d, buffer, gc, 0, l.StripTop, l.Width - 1, l.StripTop);

    XPutImage(d, buffer, gc, FIconImage.get(), 0, 0, l.Icon.Left, l.Icon.Top, unsigned(l.Icon.Width()),
              unsigned(l.Icon.Height()));
    for (std::size_t i = 0; i < l.Lines.size(); ++i)
        FPainter->Draw(l.Text.Left, l.Text.Top + int(i) * l.LineHeight + FFont->Ascent(), l.Lines[i], clDialogText);
    DrawButton(OKButton);
    DrawButton(CancelButton);

    Present(0, 0, l.Width, l.Height);
}

void TErrorDialogX11::DrawButton(int Index) {
    Display* d = FXDisplay;
    Drawable buffer = FBuffer.Get();
    GC gc = FGC.Get();
    const TRect& r = FLayout.Buttons[std::size_t(Index)];
    const bool pressed = FPressed == Index && FHot == Index, hot = FHot == Index || FPressed == Index;
    const bool focused = FFocused == Index;

    SetColor(pressed ? clButtonDown : hot ? clButtonHot : clButtonFace);
    XFillRectangle(d, buffer, gc, r.Left, r.Top, unsigned(r.Width()), unsigned(r.Height()));
    SetColor(hot || focused ? clAccent : clButtonBorder);
    XDrawRectangle(d, buffer, gc, r.Left, r.Top, unsigned(r.Width() - 1), unsigned(r.Height() - 1));
    if (focused) {
        // The default button: a second ring, and the dotted focus rectangle inside.
        XDrawRectangle(d, buffer, gc, r.Left + 1, r.Top + 1, unsigned(r.Width() - 3), unsigned(r.Height() - 3));
        static constexpr char Dots[] = {1, 1};
        SetColor(clDialogText);
        XSetLineAttributes(d, gc, 0, LineOnOffDash, CapButt, JoinMiter);
        XSetDashes(d, gc, 0, Dots, 2);
        XDrawRectangle(d, buffer, gc, r.Left + 3, r.Top + 3, unsigned(r.Width() - 7), unsigned(r.Height() - 7));
        XSetLineAttributes(d, gc, 0, LineSolid, CapButt, JoinMiter);
    }

    const char* caption = ErrorDialogCaptions[std::size_t(Index)];
    int x = r.Left + (r.Width() - FFont->TextWidth(caption)) / 2;
    int y = r.Top + (r.Height() - FLayout.LineHeight) / 2 + FFont->Ascent();
    FPainter->Draw(x, y, caption, clDialogText);
}

void TErrorDialogX11::Present(int X, int Y, int Width, int Height) {
    XCopyArea(FXDisplay, FBuffer.Get(), FWindow.Get(), FGC.Get(), X, Y, unsigned(Width), unsigned(Height), X, Y);
}

} // namespace

TModalResult RunErrorDialogX11(TDisplayX11& Display, TApplicationEvents& Application, TAccessibility& Accessibility,
                               Window Owner, std::string_view Title, std::string_view Text,
                               std::span<const std::uint8_t> Icon) {
    TErrorDialogX11 dialog(Display, Application, Accessibility, Owner, Title, Text, Icon);
    return dialog.Run();
}
