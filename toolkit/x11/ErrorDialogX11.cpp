#include "ErrorDialogX11.h"

#include "DesktopX11.h"
#include "ErrorDialogInput.h"
#include "ErrorDialogLayout.h"
#include "FontX11.h"
#include "ReaderX11.h"
#include "SysUtils.h"
#include "XHandles.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

// The error box is drawn here rather than borrowed from a desktop library:
// the program links nothing but Xlib, and the box has to work when the main
// window never came up.

namespace {

// How long, once events about the box have settled, a window manager has to
// grant it the focus before it asks for the user's attention instead.
constexpr int FocusGrantMs = 1000;

// The key as the box's input reads it: its keysym in the active group and in
// every group of the keymap, unshifted, and the modifiers held.
TDialogKey DialogKeyOf(XKeyEvent& Key) {
    TDialogKey key{.Code = Key.keycode};
    for (int group = 0; group < int(key.Groups.size()); ++group)
        key.Groups[std::size_t(group)] = std::uint32_t(XkbKeycodeToKeysym(Key.display, KeyCode(Key.keycode), group, 0));
    // A key with fewer groups than the keymap has its first in the others.
    key.Sym = key.Groups[std::size_t(XkbGroupForCoreState(Key.state))];
    if (!key.Sym) key.Sym = key.Groups[0];
    // A server without the keyboard extension has the core keymap only.
    if (!key.Sym) key.Sym = std::uint32_t(XLookupKeysym(&Key, 0));
    for (auto [mask, modifier] : {std::pair{ShiftMask, kmShift}, {ControlMask, kmControl}, {Mod1Mask, kmAlt},
                                  {Mod4Mask, kmSuper}})
        if (Key.state & unsigned(mask)) key.Modifiers |= modifier;
    return key;
}

// The keys down now, as the box's input reads them.
std::vector<TDialogKey> HeldKeys(Display* D) {
    char down[32] = {};
    XQueryKeymap(D, down);
    std::vector<TDialogKey> held;
    for (unsigned code = 8; code < 256; ++code)
        if (down[code / 8] & (1 << (code % 8))) {
            XKeyEvent key{};
            key.type = KeyPress;
            key.display = D;
            key.keycode = code;
            held.push_back(DialogKeyOf(key));
        }
    return held;
}

class TErrorDialogX11 final : private TEventClientX11, private TAccessibleBox {
public:
    TErrorDialogX11(TDisplayX11& Display, TClipboardX11& Clipboard, TApplicationEvents& Application,
                    TAccessibility& Accessibility, Window Owner, std::string_view Title, std::string_view Text,
                    std::span<const std::uint8_t> Icon);
    ~TErrorDialogX11();
    TErrorDialogX11(const TErrorDialogX11&) = delete;
    TErrorDialogX11& operator=(const TErrorDialogX11&) = delete;

    TModalResult Run();

private:
    void CreateBoxWindow(std::span<const std::uint8_t> Icon);
    TXImage CreateIconImage();
    void HandleEvent(XEvent& Event) override;
    void Dispatch(XEvent& Event);
    void Carry(unsigned Change, Time When);
    void Render();
    void Present(int X, int Y, int Width, int Height);
    void DrawButton(int Index);
    unsigned long PixelOf(TColor Color) const { return FDisplay.PixelOf(Color); }
    void SetColor(TColor Color) { XSetForeground(FXDisplay, FGC.Get(), PixelOf(Color)); }
    std::string_view AccessibleTitle() const override { return FTitle; }
    std::string_view AccessibleText() const override { return FText; }
    TRect AccessibleExtents() const override { return FDisplay.OnScreen(FWindow.Get(), FLayout.Width, FLayout.Height); }
    TRect AccessibleButton(int Button) const override { return FLayout.Buttons[std::size_t(Button)]; }
    int DefaultButton() const override { return FInput.DefaultButton(); }
    void Press(int Button) override { FInput.Click(Button); }

    TDisplayX11& FDisplay;
    TClipboardX11& FClipboard;
    TApplicationEvents& FApplication;
    TAccessibility& FAccessibility;
    Display* FXDisplay;
    std::string FTitle, FText;
    Window FOwner;
    TDesktopX11 FDesktop;
    TRect FMonitor;
    std::unique_ptr<TFontX11> FFont;
    TErrorDialogLayout FLayout;
    TErrorDialogInput FInput;

    TXImage FIconImage;
    TXWindow FWindow;
    TXPixmap FBuffer;
    TXGC FGC;
    std::unique_ptr<TTextPainter> FPainter;

    Time FServerTime = CurrentTime;
};

TErrorDialogX11::TErrorDialogX11(TDisplayX11& Display, TClipboardX11& Clipboard, TApplicationEvents& Application,
                                 TAccessibility& Accessibility, Window Owner, std::string_view Title,
                                 std::string_view Text, std::span<const std::uint8_t> Icon)
    : FDisplay(Display), FClipboard(Clipboard), FApplication(Application), FAccessibility(Accessibility), FXDisplay(Display.XDisplay()),
      FTitle(Title), FText(Text), FOwner(Owner), FDesktop(Display, Owner), FMonitor(FDesktop.DialogMonitor()),
      FFont(OpenDialogFont(Display)),
      FLayout(LayOutErrorDialog(Text, *FFont, FMonitor.Width(), FMonitor.Height())), FInput(FLayout.Buttons) {
    // A key held down repeats as presses alone, not as releases and presses
    // that would pass for keys typed in the box.
    XkbSetDetectableAutoRepeat(FXDisplay, True, nullptr);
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
                            PointerMotionMask | EnterWindowMask | LeaveWindowMask | StructureNotifyMask | FocusChangeMask |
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
    loop.Done = [this] { return FInput.Answer().has_value(); };
    if (FDesktop.Managed()) {
        // The window manager did not grant the focus: the box asks for attention instead.
        loop.TimeoutMs = FocusGrantMs;
        loop.Timeout = guarded([this] { FDesktop.FocusNotGranted(); });
    }
    loop.OtherFocused = guarded([this] { FDesktop.OtherFocused(); });
    FDisplay.RunModal(FWindow.Get(), loop);
    return *FInput.Answer();
}

// Does what an input asks beyond the state it leaves.
void TErrorDialogX11::Carry(unsigned Change, Time When) {
    if (Change & dcCopy)
        // As a Windows message box does: title, text and captions, for a report.
        FClipboard.SetText(ErrorDialogCopyText(FTitle, FText, "\n"), When);
    if (Change & dcDefaultMoved) FAccessibility.DefaultButtonMoved();
    if (Change & dcLook) Render();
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
        // The keyboard leaving takes a key held down in the box with it; one
        // held as it comes is another program's.
        if (FDesktop.FocusChanged(Event.xfocus))
            Carry(FInput.KeyboardLeft(), CurrentTime);
        else if (Event.type == FocusIn)
            Carry(FInput.KeyboardEntered(HeldKeys(FXDisplay)), CurrentTime);
        break;
    case EnterNotify:
        // Where the keyboard follows the pointer, keys come with it.
        Carry(FInput.KeyboardEntered(HeldKeys(FXDisplay)), Event.xcrossing.time);
        break;
    case DestroyNotify:
        // Another program destroyed the box: as good as closed.
        FDisplay.Unregister(FWindow.Get());
        FWindow.Forget();
        FInput.CloseRequested();
        break;
    case KeyPress: // a key a screen reader takes is its own
        if (!ReaderConsumedKey(FAccessibility, Event.xkey))
            Carry(FInput.KeyPressed(DialogKeyOf(Event.xkey)), Event.xkey.time);
        break;
    case KeyRelease:
        if (!ReaderConsumedKey(FAccessibility, Event.xkey))
            Carry(FInput.KeyReleased(DialogKeyOf(Event.xkey)), Event.xkey.time);
        break;
    case ButtonPress:
        if (Event.xbutton.button == Button1)
            Carry(FInput.PointerPressed(Event.xbutton.x, Event.xbutton.y), Event.xbutton.time);
        break;
    case ButtonRelease:
        if (Event.xbutton.button == Button1)
            Carry(FInput.PointerReleased(Event.xbutton.x, Event.xbutton.y), Event.xbutton.time);
        break;
    case MotionNotify: {
        XEvent latest = Event;
        while (XCheckTypedWindowEvent(FXDisplay, FWindow.Get(), MotionNotify, &latest)) {
        }
        Carry(FInput.PointerMoved(latest.xmotion.x, latest.xmotion.y), latest.xmotion.time);
        break;
    }
    case LeaveNotify:
        Carry(FInput.PointerLeft(), Event.xcrossing.time);
        break;
    case ClientMessage:
        if (FDisplay.IsDeleteRequest(Event)) FInput.CloseRequested();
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
    const TButtonLook look = FInput.Look(Index);
    const bool pressed = look.Down, hot = look.Hot, focused = look.Default;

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

TModalResult RunErrorDialogX11(TDisplayX11& Display, TClipboardX11& Clipboard, TApplicationEvents& Application,
                               TAccessibility& Accessibility, Window Owner, std::string_view Title,
                               std::string_view Text, std::span<const std::uint8_t> Icon) {
    TErrorDialogX11 dialog(Display, Clipboard, Application, Accessibility, Owner, Title, Text, Icon);
    return dialog.Run();
}
