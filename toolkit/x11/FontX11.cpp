#include "FontX11.h"

#include "DynamicLibrary.h"
#include "SysUtils.h"
#include "Utf8.h"
#include "XHandles.h"

#include <X11/Xft/Xft.h>

#include <charconv>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr const char* XftLibrary = "libXft.so.2";
// Ten points; the desktop's Xft.dpi decides the pixels, 96 dpi when it says
// nothing, or what no screen has: Xft takes any number, and 0 overlaps the
// glyphs, 1 makes them specks, 10000 a box many times the screen's size.
constexpr const char* XftFontName = "sans-serif:size=10";
constexpr int MinDpi = 48, MaxDpi = 384; // half and four times the common 96
constexpr const char* CoreFontName = "fixed";

struct TXftApi {
    // Xft hooks itself into the display's close path the first time it
    // touches a display, so once used it must outlive the connection:
    // XCloseDisplay at exit would otherwise call into an unmapped library.
    TDynamicLibrary Library{XftLibrary, TDynamicLibrary::TLifetime::Process};
    decltype(&XftFontOpenName) FontOpenName = LIBRARY_FUNCTION(Library, XftFontOpenName);
    decltype(&XftFontClose) FontClose = LIBRARY_FUNCTION(Library, XftFontClose);
    // Text goes to Xft as code points: its UTF-8 functions stop at the first
    // byte that is not UTF-8, where ours show U+FFFD and go on.
    decltype(&XftTextExtents32) TextExtents32 = LIBRARY_FUNCTION(Library, XftTextExtents32);
    decltype(&XftDrawCreate) DrawCreate = LIBRARY_FUNCTION(Library, XftDrawCreate);
    decltype(&XftDrawDestroy) DrawDestroy = LIBRARY_FUNCTION(Library, XftDrawDestroy);
    decltype(&XftDrawString32) DrawString32 = LIBRARY_FUNCTION(Library, XftDrawString32);
    decltype(&XftColorAllocValue) ColorAllocValue = LIBRARY_FUNCTION(Library, XftColorAllocValue);
    decltype(&XftColorFree) ColorFree = LIBRARY_FUNCTION(Library, XftColorFree);
};

// Whole dots per inch, maybe with a fraction, as Xft reads Xft.dpi.
bool UsableDpi(const char* Value) {
    if (!Value) return false;
    std::string_view text(Value);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    const char* const last = text.data() + text.size();
    int dpi = 0;
    auto [end, error] = std::from_chars(text.data(), last, dpi);
    if (error != std::errc()) return false;
    if (end != last && *end == '.')
        do ++end;
        while (end != last && *end >= '0' && *end <= '9');
    return end == last && dpi >= MinDpi && dpi <= MaxDpi;
}

class TXftFont final : public TFontX11 {
public:
    TXftFont(TDisplayX11& Display, std::unique_ptr<const TXftApi> Api, XftFont* Font) noexcept
        : FDisplay(Display), FApi(std::move(Api)), FFont(Font) {}
    ~TXftFont() override { FApi->FontClose(FDisplay.XDisplay(), FFont); }
    TXftFont(const TXftFont&) = delete;
    TXftFont& operator=(const TXftFont&) = delete;

    int Ascent() const noexcept override { return FFont->ascent; }
    int Descent() const noexcept override { return FFont->descent; }
    int TextWidth(std::string_view Text) const override {
        XGlyphInfo extents{};
        std::u32string chars = Utf8ToUtf32String(Text);
        FApi->TextExtents32(FDisplay.XDisplay(), FFont, reinterpret_cast<const FcChar32*>(chars.data()),
                            int(chars.size()), &extents);
        return extents.xOff;
    }
    std::unique_ptr<TTextPainter> CreatePainter(Drawable Target) const override;

private:
    class TPainter;
    TDisplayX11& FDisplay;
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
        std::u32string chars = Utf8ToUtf32String(Text);
        FFont.FApi->DrawString32(FDraw, &ColorOf(Color), FFont.FFont, X, Y,
                                 reinterpret_cast<const FcChar32*>(chars.data()), int(chars.size()));
    }

private:
    Display* XDisplay() const noexcept { return FFont.FDisplay.XDisplay(); }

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
class TCoreFont final : public TFontX11 {
public:
    TCoreFont(TDisplayX11& Display, XFontStruct* Font) noexcept
        : FDisplay(Display), FFont(Display.XDisplay(), Font) {}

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

    TDisplayX11& FDisplay;
    TXFontStruct FFont;
};

class TCoreFont::TPainter final : public TTextPainter {
public:
    TPainter(const TCoreFont& Font, Drawable Target)
        : FFont(Font), FTarget(Target),
          FGC(Font.FDisplay.XDisplay(), XCreateGC(Font.FDisplay.XDisplay(), Target, 0, nullptr)) {
        XSetFont(Font.FDisplay.XDisplay(), FGC.Get(), Font.FFont.Get()->fid);
    }

    void Draw(int X, int Y, std::string_view Text, TColor Color) override {
        Display* d = FFont.FDisplay.XDisplay();
        std::vector<XChar2b> chars = FFont.Encode(Text);
        XSetForeground(d, FGC.Get(), FFont.FDisplay.PixelOf(Color));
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

} // namespace

std::unique_ptr<TFontX11> OpenDialogFont(TDisplayX11& Display) {
    ::Display* d = Display.XDisplay();
    // Xft blends its glyphs' edges into the pixels under them, which only
    // works where a pixel is a colour: on a colormap it gives black bars or
    // stray colours, so there the core font draws.
    if (Display.IsTrueColor()) try {
        auto api = std::make_unique<const TXftApi>();
        std::string pattern = XftFontName;
        // The pattern's dpi overrides the desktop's.
        if (!UsableDpi(XGetDefault(d, "Xft", "dpi"))) pattern += ":dpi=96";
        if (XftFont* font = api->FontOpenName(d, DefaultScreen(d), pattern.c_str()))
            return std::make_unique<TXftFont>(Display, std::move(api), font);
    } catch (const EOSError&) {
        // No Xft on this system: the core font below still gives a readable box.
    }
    if (XFontStruct* font = XLoadQueryFont(d, CoreFontName)) return std::make_unique<TCoreFont>(Display, font);
    throw EOSError(std::string("cannot show the error dialog: neither Xft nor the core font \"") + CoreFontName +
                   "\" could be opened");
}
