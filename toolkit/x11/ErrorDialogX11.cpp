#include "WidgetSetX11.h"

#include "DynamicLibrary.h"
#include "SysUtils.h"

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The error box is drawn here rather than borrowed from a desktop library:
// the program links nothing but Xlib, and the box has to work when the main
// window never came up. Its text goes through Xft, opened the first time a box
// is needed so that a program that never fails never pays for fontconfig.

namespace {

constexpr TColor clDialogBody = 0xFFFFFF;
constexpr TColor clButtonStrip = 0xF0F0F0;
constexpr TColor clSeparator = 0xDFDFDF;
constexpr TColor clDialogText = 0x000000;
constexpr TColor clButtonFace = 0xE1E1E1;
constexpr TColor clButtonHot = 0xFBF1E5;
constexpr TColor clButtonDown = 0xF7E4CC;
constexpr TColor clButtonBorder = 0xADADAD;
constexpr TColor clAccent = 0xD77800;
constexpr TColor clErrorRed = 0x2B2BD9;

constexpr const char* XftLibrary = "libXft.so.2";
// Ten points; the desktop's Xft.dpi decides the pixels, 96 dpi when it says nothing.
constexpr const char* XftFontName = "sans-serif:size=10";
constexpr const char* CoreFontName = "fixed";

// ---- X resources owned by the box ----

template <class H, auto Free> class TXHandle {
public:
    TXHandle() = default;
    TXHandle(Display* D, H Handle) noexcept : FDisplay(D), FHandle(Handle) {}
    ~TXHandle() {
        if (FHandle) Free(FDisplay, FHandle);
    }
    TXHandle(TXHandle&& Other) noexcept
        : FDisplay(Other.FDisplay), FHandle(std::exchange(Other.FHandle, H{})) {}
    TXHandle& operator=(TXHandle Other) noexcept {
        std::swap(FDisplay, Other.FDisplay);
        std::swap(FHandle, Other.FHandle);
        return *this;
    }
    H Get() const noexcept { return FHandle; }

private:
    Display* FDisplay = nullptr;
    H FHandle{};
};

using TXWindow = TXHandle<Window, XDestroyWindow>;
using TXPixmap = TXHandle<Pixmap, XFreePixmap>;
using TXGC = TXHandle<GC, XFreeGC>;
using TXFontStruct = TXHandle<XFontStruct*, XFreeFont>;

struct TImageDeleter {
    void operator()(XImage* Image) const noexcept { XDestroyImage(Image); }
};
using TXImage = std::unique_ptr<XImage, TImageDeleter>;

// ---- Xft, opened on first use ----

struct TXftApi {
    // Xft hooks itself into the display's close path the first time it
    // touches a display, so once used it must outlive the connection:
    // XCloseDisplay at exit would otherwise call into an unmapped library.
    TDynamicLibrary Library{XftLibrary, TDynamicLibrary::TLifetime::Process};
    decltype(&XftFontOpenName) FontOpenName = LIBRARY_FUNCTION(Library, XftFontOpenName);
    decltype(&XftFontClose) FontClose = LIBRARY_FUNCTION(Library, XftFontClose);
    decltype(&XftTextExtentsUtf8) TextExtentsUtf8 =
        LIBRARY_FUNCTION(Library, XftTextExtentsUtf8);
    decltype(&XftDrawCreate) DrawCreate = LIBRARY_FUNCTION(Library, XftDrawCreate);
    decltype(&XftDrawDestroy) DrawDestroy = LIBRARY_FUNCTION(Library, XftDrawDestroy);
    decltype(&XftDrawStringUtf8) DrawStringUtf8 = LIBRARY_FUNCTION(Library, XftDrawStringUtf8);
    decltype(&XftColorAllocValue) ColorAllocValue =
        LIBRARY_FUNCTION(Library, XftColorAllocValue);
    decltype(&XftColorFree) ColorFree = LIBRARY_FUNCTION(Library, XftColorFree);
};

// ---- Text ----

// Draws text on one drawable; made by a TDialogFont.
class TTextPainter {
public:
    virtual ~TTextPainter() = default;
    // Y is the baseline.
    virtual void Draw(int X, int Y, std::string_view Text, TColor Color) = 0;
};

class TDialogFont {
public:
    virtual ~TDialogFont() = default;
    virtual int Ascent() const noexcept = 0;
    virtual int Descent() const noexcept = 0;
    virtual int TextWidth(std::string_view Text) const = 0;
    virtual std::unique_ptr<TTextPainter> CreatePainter(Drawable Target) const = 0;
};

class TXftFont final : public TDialogFont {
public:
    TXftFont(TWidgetSetX11& WidgetSet, std::unique_ptr<const TXftApi> Api, XftFont* Font) noexcept
        : FWidgetSet(WidgetSet), FApi(std::move(Api)), FFont(Font) {}
    ~TXftFont() override { FApi->FontClose(FWidgetSet.XDisplay(), FFont); }
    TXftFont(const TXftFont&) = delete;
    TXftFont& operator=(const TXftFont&) = delete;

    int Ascent() const noexcept override { return FFont->ascent; }
    int Descent() const noexcept override { return FFont->descent; }
    int TextWidth(std::string_view Text) const override {
        XGlyphInfo extents{};
        FApi->TextExtentsUtf8(FWidgetSet.XDisplay(), FFont, reinterpret_cast<const FcChar8*>(Text.data()),
                              int(Text.size()), &extents);
        return extents.xOff;
    }
    std::unique_ptr<TTextPainter> CreatePainter(Drawable Target) const override;

private:
    class TPainter;
    TWidgetSetX11& FWidgetSet;
    std::unique_ptr<const TXftApi> FApi;
    XftFont* FFont;
};

class TXftFont::TPainter final : public TTextPainter {
public:
    TPainter(const TXftFont& Font, Drawable Target) : FFont(Font) {
        Display* d = XDisplay();
        int screen = DefaultScreen(d);
        FDraw = Font.FApi->DrawCreate(d, Target, DefaultVisual(d, screen), DefaultColormap(d, screen));
        if (!FDraw) throw EOSError("cannot draw the error dialog's text: XftDrawCreate failed");
    }
    ~TPainter() override {
        Display* d = XDisplay();
        int screen = DefaultScreen(d);
        for (auto& [color, xft] : FColors)
            FFont.FApi->ColorFree(d, DefaultVisual(d, screen), DefaultColormap(d, screen), &xft);
        FFont.FApi->DrawDestroy(FDraw);
    }
    TPainter(const TPainter&) = delete;
    TPainter& operator=(const TPainter&) = delete;

    void Draw(int X, int Y, std::string_view Text, TColor Color) override {
        FFont.FApi->DrawStringUtf8(FDraw, &ColorOf(Color), FFont.FFont, X, Y,
                                   reinterpret_cast<const FcChar8*>(Text.data()), int(Text.size()));
    }

private:
    Display* XDisplay() const noexcept { return FFont.FWidgetSet.XDisplay(); }

    const XftColor& ColorOf(TColor Color) {
        for (const auto& [color, xft] : FColors)
            if (color == Color) return xft;
        Display* d = XDisplay();
        int screen = DefaultScreen(d);
        XRenderColor value{std::uint16_t(Red(Color) * 257), std::uint16_t(Green(Color) * 257),
                           std::uint16_t(Blue(Color) * 257), 0xFFFF};
        XftColor xft{};
        if (!FFont.FApi->ColorAllocValue(d, DefaultVisual(d, screen), DefaultColormap(d, screen), &value, &xft))
            throw EOSError("cannot allocate a text colour for the error dialog");
        return FColors.emplace_back(Color, xft).second;
    }

    const TXftFont& FFont;
    XftDraw* FDraw = nullptr;
    std::vector<std::pair<TColor, XftColor>> FColors;
};

std::unique_ptr<TTextPainter> TXftFont::CreatePainter(Drawable Target) const {
    return std::make_unique<TPainter>(*this, Target);
}

// The font every X server has. It is indexed by code point (one row for an
// 8-bit font, rows of 256 for a wider one); what it lacks shows as '?'.
class TCoreFont final : public TDialogFont {
public:
    TCoreFont(TWidgetSetX11& WidgetSet, XFontStruct* Font) noexcept
        : FWidgetSet(WidgetSet), FFont(WidgetSet.XDisplay(), Font) {}

    int Ascent() const noexcept override { return FFont.Get()->ascent; }
    int Descent() const noexcept override { return FFont.Get()->descent; }
    int TextWidth(std::string_view Text) const override {
        std::vector<XChar2b> chars = Encode(Text);
        return XTextWidth16(FFont.Get(), chars.data(), int(chars.size()));
    }
    std::unique_ptr<TTextPainter> CreatePainter(Drawable Target) const override;

private:
    class TPainter;
    std::vector<XChar2b> Encode(std::string_view Utf8) const;

    TWidgetSetX11& FWidgetSet;
    TXFontStruct FFont;
};

class TCoreFont::TPainter final : public TTextPainter {
public:
    TPainter(const TCoreFont& Font, Drawable Target)
        : FFont(Font), FTarget(Target),
          FGC(Font.FWidgetSet.XDisplay(), XCreateGC(Font.FWidgetSet.XDisplay(), Target, 0, nullptr)) {
        XSetFont(Font.FWidgetSet.XDisplay(), FGC.Get(), Font.FFont.Get()->fid);
    }

    void Draw(int X, int Y, std::string_view Text, TColor Color) override {
        Display* d = FFont.FWidgetSet.XDisplay();
        std::vector<XChar2b> chars = FFont.Encode(Text);
        XSetForeground(d, FGC.Get(), FFont.FWidgetSet.PixelOf(Color));
        XDrawString16(d, FTarget, FGC.Get(), X, Y, chars.data(), int(chars.size()));
    }

private:
    const TCoreFont& FFont;
    Drawable FTarget;
    TXGC FGC;
};

std::unique_ptr<TTextPainter> TCoreFont::CreatePainter(Drawable Target) const {
    return std::make_unique<TPainter>(*this, Target);
}

// The code point that starts at Text[Index], and where the next one starts;
// a malformed sequence reads as U+FFFD one byte long.
std::pair<char32_t, std::size_t> DecodeUtf8(std::string_view Text, std::size_t Index) {
    auto byte = [&](std::size_t i) { return (unsigned char)Text[i]; };
    unsigned char lead = byte(Index);
    if (lead < 0x80) return {lead, Index + 1};
    int length = lead >= 0xF5 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || Index + length > Text.size()) return {U'\uFFFD', Index + 1};
    char32_t cp = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((byte(Index + i) & 0xC0) != 0x80) return {U'\uFFFD', Index + 1};
        cp = cp << 6 | (byte(Index + i) & 0x3F);
    }
    return {cp, Index + length};
}

std::vector<XChar2b> TCoreFont::Encode(std::string_view Utf8) const {
    const XFontStruct& f = *FFont.Get();
    auto inFont = [&f](char32_t cp) {
        unsigned row = cp >> 8, column = cp & 0xFF;
        if (f.min_byte1 == 0 && f.max_byte1 == 0) return cp >= f.min_char_or_byte2 && cp <= f.max_char_or_byte2;
        return cp <= 0xFFFF && row >= f.min_byte1 && row <= f.max_byte1 && column >= f.min_char_or_byte2 &&
               column <= f.max_char_or_byte2;
    };
    std::vector<XChar2b> chars;
    for (std::size_t i = 0; i < Utf8.size();) {
        auto [cp, next] = DecodeUtf8(Utf8, i);
        i = next;
        if (!inFont(cp)) cp = U'?';
        chars.push_back({static_cast<unsigned char>(cp >> 8), static_cast<unsigned char>(cp & 0xFF)});
    }
    return chars;
}

std::unique_ptr<TDialogFont> OpenDialogFont(TWidgetSetX11& WidgetSet) {
    Display* d = WidgetSet.XDisplay();
    try {
        auto api = std::make_unique<const TXftApi>();
        std::string pattern = XftFontName;
        if (!XGetDefault(d, "Xft", "dpi")) pattern += ":dpi=96";
        if (XftFont* font = api->FontOpenName(d, DefaultScreen(d), pattern.c_str()))
            return std::make_unique<TXftFont>(WidgetSet, std::move(api), font);
    } catch (const EOSError&) {
        // No Xft on this system: the core font below still gives a readable box.
    }
    if (XFontStruct* font = XLoadQueryFont(d, CoreFontName)) return std::make_unique<TCoreFont>(WidgetSet, font);
    throw EOSError(std::string("cannot show the error dialog: neither Xft nor the core font \"") + CoreFontName +
                   "\" could be opened");
}

// Splits Text at its line breaks and wraps each line at MaxWidth, between words
// where it can and inside a word that is wider than the whole line.
std::vector<std::string> WrapText(std::string_view Text, const TDialogFont& Font, int MaxWidth) {
    std::vector<std::string> lines;
    auto breakLongWord = [&](std::string_view Word, std::string& Line) {
        for (std::size_t i = 0; i < Word.size();) {
            std::size_t next = DecodeUtf8(Word, i).second;
            std::string candidate = Line + std::string(Word.substr(i, next - i));
            if (!Line.empty() && Font.TextWidth(candidate) > MaxWidth) {
                lines.push_back(std::exchange(Line, std::string(Word.substr(i, next - i))));
            } else {
                Line = std::move(candidate);
            }
            i = next;
        }
    };
    while (true) {
        std::size_t end = Text.find('\n');
        std::string_view paragraph = Text.substr(0, end);
        if (paragraph.ends_with('\r')) paragraph.remove_suffix(1);
        std::string line;
        while (!paragraph.empty()) {
            std::size_t space = paragraph.find(' ');
            std::string_view word = paragraph.substr(0, space);
            paragraph = space == paragraph.npos ? std::string_view{} : paragraph.substr(space + 1);
            std::string candidate = line.empty() ? std::string(word) : line + ' ' + std::string(word);
            if (Font.TextWidth(candidate) <= MaxWidth) {
                line = std::move(candidate);
            } else if (Font.TextWidth(word) <= MaxWidth) {
                lines.push_back(std::exchange(line, std::string(word)));
            } else {
                if (!line.empty()) line += ' ';
                breakLongWord(word, line);
            }
        }
        lines.push_back(std::move(line));
        if (end == Text.npos) break;
        Text.remove_prefix(end + 1);
    }
    return lines;
}

// ---- The icon ----

// A red disc with a white cross, antialiased by sampling each pixel 4x4 times
// and drawn over Background.
template <class FPixelOf>
TXImage RenderErrorIcon(TWidgetSetX11& WidgetSet, int Size, TColor Background, FPixelOf PixelOf) {
    Display* d = WidgetSet.XDisplay();
    int screen = DefaultScreen(d);
    TXImage image(XCreateImage(d, DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)), ZPixmap, 0, nullptr,
                               unsigned(Size), unsigned(Size), 32, 0));
    if (!image) throw EOSError("cannot make the error dialog's icon: XCreateImage failed");
    image->data = static_cast<char*>(std::malloc(std::size_t(image->bytes_per_line) * std::size_t(Size)));
    if (!image->data) throw std::bad_alloc();

    const double centre = Size / 2.0, radius = Size / 2.0 - 0.5;
    const double arm = radius * 0.42, halfStroke = std::max(1.25, Size / 20.0);
    auto inCross = [&](double X, double Y) {
        // Distance to each diagonal segment, clamped to its ends (round caps).
        for (double slope : {1.0, -1.0}) {
            double t = std::clamp((X + slope * Y) / 2.0, -arm, arm);
            double dx = X - t, dy = Y - slope * t;
            if (dx * dx + dy * dy <= halfStroke * halfStroke) return true;
        }
        return false;
    };
    constexpr int Samples = 4;
    for (int py = 0; py < Size; ++py)
        for (int px = 0; px < Size; ++px) {
            int red = 0, white = 0;
            for (int sy = 0; sy < Samples; ++sy)
                for (int sx = 0; sx < Samples; ++sx) {
                    double x = px + (sx + 0.5) / Samples - centre, y = py + (sy + 0.5) / Samples - centre;
                    if (x * x + y * y > radius * radius) continue;
                    (inCross(x, y) ? white : red)++;
                }
            auto mix = [&](auto Channel) {
                int total = Samples * Samples, rest = total - red - white;
                return (Channel(clErrorRed) * red + Channel(clWhite) * white + Channel(Background) * rest +
                        total / 2) / total;
            };
            TColor color = TColor(mix(Red)) | TColor(mix(Green)) << 8 | TColor(mix(Blue)) << 16;
            XPutPixel(image.get(), px, py, PixelOf(color));
        }
    return image;
}

// ---- The box ----

class TErrorDialogX11 {
public:
    TErrorDialogX11(TWidgetSetX11& WidgetSet, std::string_view Title, std::string_view Text);
    TErrorDialogX11(const TErrorDialogX11&) = delete;
    TErrorDialogX11& operator=(const TErrorDialogX11&) = delete;

    TModalResult Run();

private:
    static constexpr int NoButton = -1, OKButton = 0, CancelButton = 1;
    static constexpr std::array<const char*, 2> Captions{"OK", "Cancel"};
    static constexpr std::array<TModalResult, 2> Results{TModalResult::OK, TModalResult::Cancel};

    void Layout(std::string_view Text);
    void CreateWindow(std::string_view Title);
    void Handle(XEvent& Event);
    void Render();
    void Present(int X, int Y, int Width, int Height);
    void DrawButton(int Index);
    int ButtonAt(int X, int Y) const noexcept;
    void SetHot(int Index);
    unsigned long PixelOf(TColor Color);
    void SetColor(TColor Color) { XSetForeground(FDisplay, FGC.Get(), PixelOf(Color)); }

    TWidgetSetX11& FWidgetSet;
    Display* FDisplay;
    std::unordered_map<TColor, unsigned long> FPixels;
    std::unique_ptr<TDialogFont> FFont;

    // Layout, in client coordinates.
    int FWidth = 0, FHeight = 0, FStripTop = 0, FLineHeight = 0;
    TRect FIcon, FText;
    std::array<TRect, 2> FButtons;
    std::vector<std::string> FLines;

    TXImage FIconImage;
    TXWindow FWindow;
    TXPixmap FBuffer;
    TXGC FGC;
    std::unique_ptr<TTextPainter> FPainter;

    int FFocused = OKButton, FHot = NoButton, FPressed = NoButton;
    bool FFocusTaken = false;
    unsigned FKeyDown = 0;
    std::optional<TModalResult> FResult;
};

TErrorDialogX11::TErrorDialogX11(TWidgetSetX11& WidgetSet, std::string_view Title, std::string_view Text)
    : FWidgetSet(WidgetSet), FDisplay(WidgetSet.XDisplay()), FFont(OpenDialogFont(WidgetSet)) {
    Layout(Text);
    FIconImage = RenderErrorIcon(FWidgetSet, FIcon.Width(), clDialogBody, [this](TColor C) { return PixelOf(C); });
    CreateWindow(Title);
    Render();
}

unsigned long TErrorDialogX11::PixelOf(TColor Color) {
    // Memoised: on a colour-mapped screen every lookup is a round trip.
    auto [entry, added] = FPixels.try_emplace(Color, 0);
    if (added) entry->second = FWidgetSet.PixelOf(Color);
    return entry->second;
}

void TErrorDialogX11::Layout(std::string_view Text) {
    Display* d = FDisplay;
    int screen = DefaultScreen(d);
    const int screenWidth = DisplayWidth(d, screen), screenHeight = DisplayHeight(d, screen);

    FLineHeight = FFont->Ascent() + FFont->Descent();
    // Every distance follows the font, so a large desktop font gets a large box.
    const double scale = std::max(0.75, FLineHeight / 16.0);
    auto px = [scale](int Pixels) { return int(std::lround(Pixels * scale)); };
    const int margin = px(20), iconSize = px(32), iconGap = px(12), stripPad = px(10), buttonGap = px(8);

    const int buttonHeight = std::max(px(24), FLineHeight + px(8));
    int buttonWidth = px(80);
    for (const char* caption : Captions) buttonWidth = std::max(buttonWidth, FFont->TextWidth(caption) + px(24));
    const int buttonsWidth = 2 * buttonWidth + buttonGap;
    const int stripHeight = buttonHeight + 2 * stripPad;

    const int chrome = 2 * margin + iconSize + iconGap;
    const int wrapWidth = std::max(px(120), std::min(px(440), screenWidth * 3 / 4 - chrome));
    FLines = WrapText(Text, *FFont, wrapWidth);
    while (FLines.size() > 1 && FLines.back().empty()) FLines.pop_back();
    // A box taller than the screen would put its buttons out of reach, so a
    // long text loses its middle: the end says what the buttons do.
    const int roomForLines = screenHeight * 3 / 4 - stripHeight - 2 * margin;
    const auto maxLines = std::size_t(std::max(1, roomForLines / FLineHeight));
    if (FLines.size() > maxLines) {
        std::size_t tail = std::min<std::size_t>(3, (maxLines - 1) / 2), head = maxLines - 1 - tail;
        FLines.erase(FLines.begin() + std::ptrdiff_t(head), FLines.end() - std::ptrdiff_t(tail));
        FLines.insert(FLines.begin() + std::ptrdiff_t(head), "...");
    }

    int textWidth = 0;
    for (const std::string& line : FLines) textWidth = std::max(textWidth, FFont->TextWidth(line));
    const int textHeight = int(FLines.size()) * FLineHeight;

    FWidth = std::max({chrome + textWidth, buttonsWidth + 2 * stripPad, px(280)});
    FStripTop = 2 * margin + std::max(iconSize, textHeight);
    FHeight = FStripTop + stripHeight;

    FIcon = {margin, margin, margin + iconSize, margin + iconSize};
    // A short message sits level with the icon's middle; a long one starts at its top.
    int textTop = margin + std::max(0, (iconSize - textHeight) / 2);
    FText = {margin + iconSize + iconGap, textTop, margin + iconSize + iconGap + textWidth, textTop + textHeight};

    int right = FWidth - stripPad, top = FStripTop + stripPad;
    FButtons[CancelButton] = {right - buttonWidth, top, right, top + buttonHeight};
    right -= buttonWidth + buttonGap;
    FButtons[OKButton] = {right - buttonWidth, top, right, top + buttonHeight};
}

void TErrorDialogX11::CreateWindow(std::string_view Title) {
    Display* d = FDisplay;
    int screen = DefaultScreen(d);
    TRect client{(DisplayWidth(d, screen) - FWidth) / 2, (DisplayHeight(d, screen) - FHeight) / 2, 0, 0};
    client.Left = std::max(0, client.Left);
    client.Top = std::max(0, client.Top);
    client.Right = client.Left + FWidth;
    client.Bottom = client.Top + FHeight;

    XSetWindowAttributes attributes{};
    attributes.background_pixel = PixelOf(clDialogBody);
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | LeaveWindowMask;
    FWindow = TXWindow(d, XCreateWindow(d, DefaultRootWindow(d), client.Left, client.Top, unsigned(FWidth),
                                        unsigned(FHeight), 0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWBackPixel | CWBitGravity | CWEventMask, &attributes));
    Window w = FWindow.Get();
    FWidgetSet.SetTopLevelProperties(w, Title, client);

    XSizeHints* size = XAllocSizeHints();
    if (!size) throw std::bad_alloc();
    long supplied = 0;
    XGetWMNormalHints(d, w, size, &supplied);
    size->flags |= PMinSize | PMaxSize;
    size->min_width = size->max_width = FWidth;
    size->min_height = size->max_height = FHeight;
    XSetWMNormalHints(d, w, size);
    XFree(size);

    Atom type = FWidgetSet.Atoms(_NET_WM_WINDOW_TYPE_DIALOG);
    XChangeProperty(d, w, FWidgetSet.Atoms(_NET_WM_WINDOW_TYPE), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);

    FBuffer = TXPixmap(d, XCreatePixmap(d, w, unsigned(FWidth), unsigned(FHeight), unsigned(DefaultDepth(d, screen))));
    XGCValues values{};
    values.graphics_exposures = False;
    FGC = TXGC(d, XCreateGC(d, FBuffer.Get(), GCGraphicsExposures, &values));
    FPainter = FFont->CreatePainter(FBuffer.Get());
}

TModalResult TErrorDialogX11::Run() {
    XMapRaised(FDisplay, FWindow.Get());
    while (!FResult) {
        XEvent event;
        XNextEvent(FDisplay, &event);
        if (event.xany.window == FWindow.Get())
            Handle(event);
        else
            FWidgetSet.Defer(event);
    }
    return *FResult;
}

int TErrorDialogX11::ButtonAt(int X, int Y) const noexcept {
    for (int i : {OKButton, CancelButton}) {
        const TRect& r = FButtons[std::size_t(i)];
        if (X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom) return i;
    }
    return NoButton;
}

void TErrorDialogX11::SetHot(int Index) {
    if (Index == FHot) return;
    FHot = Index;
    Render();
}

void TErrorDialogX11::Handle(XEvent& Event) {
    switch (Event.type) {
    case Expose: {
        const XExposeEvent& e = Event.xexpose;
        Present(e.x, e.y, e.width, e.height);
        // Exposure means the window is viewable, which XSetInputFocus needs;
        // the window manager may already have given us the focus, but when
        // none runs this is the only way Return and Escape reach the box.
        if (!FFocusTaken) {
            FFocusTaken = true;
            XSetInputFocus(FDisplay, FWindow.Get(), RevertToParent, CurrentTime);
        }
        break;
    }
    case KeyPress:
        switch (XLookupKeysym(&Event.xkey, 0)) {
        case XK_Return:
        case XK_KP_Enter:
        case XK_space:
        case XK_Escape:
            // Answered on release, and only for a key pressed here: the
            // release of the key that caused the failure must not answer, and
            // whoever sent the key is done with the window before it goes.
            FKeyDown = Event.xkey.keycode;
            break;
        case XK_Tab:
        case XK_ISO_Left_Tab:
        case XK_Left:
        case XK_Right:
            FFocused = FFocused == OKButton ? CancelButton : OKButton;
            Render();
            break;
        default:
            break;
        }
        break;
    case KeyRelease:
        if (Event.xkey.keycode != FKeyDown) break;
        FKeyDown = 0;
        switch (XLookupKeysym(&Event.xkey, 0)) {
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
        break;
    case ButtonPress:
        if (Event.xbutton.button == Button1) {
            FPressed = ButtonAt(Event.xbutton.x, Event.xbutton.y);
            if (FPressed != NoButton) FFocused = FPressed;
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
        while (XCheckTypedWindowEvent(FDisplay, FWindow.Get(), MotionNotify, &latest)) {
        }
        SetHot(ButtonAt(latest.xmotion.x, latest.xmotion.y));
        break;
    }
    case LeaveNotify:
        SetHot(NoButton);
        break;
    case ClientMessage:
        if (Event.xclient.message_type == FWidgetSet.Atoms(WM_PROTOCOLS) &&
            Atom(Event.xclient.data.l[0]) == FWidgetSet.Atoms(WM_DELETE_WINDOW))
            FResult = TModalResult::Cancel;
        break;
    default:
        break;
    }
}

// Draws the whole box into the back buffer, then shows it; the box is small
// enough that this costs less than tracking what changed, and nothing flickers.
void TErrorDialogX11::Render() {
    Display* d = FDisplay;
    Drawable buffer = FBuffer.Get();
    GC gc = FGC.Get();

    SetColor(clDialogBody);
    XFillRectangle(d, buffer, gc, 0, 0, unsigned(FWidth), unsigned(FStripTop));
    SetColor(clButtonStrip);
    XFillRectangle(d, buffer, gc, 0, FStripTop, unsigned(FWidth), unsigned(FHeight - FStripTop));
    SetColor(clSeparator);
    XDrawLine(d, buffer, gc, 0, FStripTop, FWidth - 1, FStripTop);

    XPutImage(d, buffer, gc, FIconImage.get(), 0, 0, FIcon.Left, FIcon.Top, unsigned(FIcon.Width()),
              unsigned(FIcon.Height()));
    for (std::size_t i = 0; i < FLines.size(); ++i)
        FPainter->Draw(FText.Left, FText.Top + int(i) * FLineHeight + FFont->Ascent(), FLines[i], clDialogText);
    DrawButton(OKButton);
    DrawButton(CancelButton);

    Present(0, 0, FWidth, FHeight);
}

void TErrorDialogX11::DrawButton(int Index) {
    Display* d = FDisplay;
    Drawable buffer = FBuffer.Get();
    GC gc = FGC.Get();
    const TRect& r = FButtons[std::size_t(Index)];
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

    const char* caption = Captions[std::size_t(Index)];
    int x = r.Left + (r.Width() - FFont->TextWidth(caption)) / 2;
    int y = r.Top + (r.Height() - FLineHeight) / 2 + FFont->Ascent();
    FPainter->Draw(x, y, caption, clDialogText);
}

void TErrorDialogX11::Present(int X, int Y, int Width, int Height) {
    XCopyArea(FDisplay, FBuffer.Get(), FWindow.Get(), FGC.Get(), X, Y, unsigned(Width), unsigned(Height), X, Y);
}

} // namespace

TModalResult RunErrorDialogX11(TWidgetSetX11& WidgetSet, std::string_view Title, std::string_view Text) {
    TModalResult result;
    {
        TErrorDialogX11 dialog(WidgetSet, Title, Text);
        result = dialog.Run();
    }
    // The box is gone from the server before the caller carries on or exits.
    XFlush(WidgetSet.XDisplay());
    return result;
}
