/*
 * Finds the file of the desktop's sans-serif through fontconfig, opens it with FreeType at a fixed
 * size, and measures and draws UTF-8 text into an XRGB shared-memory buffer. The constructor
 * resolves the font file first, then builds the TFreeTypeFace that holds the loaded functions, the
 * face and a cache of per-character advances. SetScale resizes the face and empties that cache, so
 * widths and drawing afterwards follow the new scale. TextWidth and Draw round each advance the
 * same way, so a measured string fills exactly the width it is drawn in.
 */
#include "FontWayland.h"

#include "DynamicLibrary.h"
#include "Utf8.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <string>
#include <unordered_map>

namespace {

constexpr const char* FontName = "sans-serif";
// FreeType takes sizes in 26.6 fixed point, so ten points is 640 units; at 96 dpi that is 10 * 96
// / 72, about 13.3 pixels per em.
constexpr int PointSize = 10, Dpi = 96;

// The file and face index of the font fontconfig picks for FontName.
struct TFontFile {
    std::string Path;
    int Index = 0;
};

// Runs fontconfig's usual match: the name becomes a pattern, the configuration's rules and then
// the defaults are applied, and the best font is asked for its file and face index. Every
// fontconfig object is destroyed before the function returns or throws.
TFontFile FindFontFile() {
    TDynamicLibrary library("libfontconfig.so.1", TDynamicLibrary::TLifetime::Process);
    auto init = LIBRARY_FUNCTION(library, FcInitLoadConfigAndFonts);
    auto configDestroy = LIBRARY_FUNCTION(library, FcConfigDestroy);
    auto nameParse = LIBRARY_FUNCTION(library, FcNameParse);
    auto substitute = LIBRARY_FUNCTION(library, FcConfigSubstitute);
    auto defaults = LIBRARY_FUNCTION(library, FcDefaultSubstitute);
    auto match = LIBRARY_FUNCTION(library, FcFontMatch);
    auto getString = LIBRARY_FUNCTION(library, FcPatternGetString);
    auto getInteger = LIBRARY_FUNCTION(library, FcPatternGetInteger);
    auto destroy = LIBRARY_FUNCTION(library, FcPatternDestroy);

    FcConfig* config = init();
    if (!config) throw EOSError("fontconfig could not load its configuration");
    FcPattern* pattern = nameParse(reinterpret_cast<const FcChar8*>(FontName));
    substitute(config, pattern, FcMatchPattern);
    defaults(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = match(config, pattern, &result);
    TFontFile file;
    FcChar8* path = nullptr;
    // The path points into the found pattern's storage, so it is copied into a std::string before
    // that pattern is destroyed below; Index stays 0 when the font has no FC_INDEX.
    if (found && getString(found, FC_FILE, 0, &path) == FcResultMatch) {
        file.Path = reinterpret_cast<const char*>(path);
        getInteger(found, FC_INDEX, 0, &file.Index);
    }
    if (found) destroy(found);
    destroy(pattern);
    configDestroy(config);
    if (file.Path.empty()) throw EOSError(std::string("fontconfig finds no font for \"") + FontName + "\"");
    return file;
}

} // namespace

// Owns the FreeType library and one face for the life of the font; the destructor frees the face
// before the library, which it belongs to.
struct TFreeTypeFace {
    TDynamicLibrary Library{"libfreetype.so.6"};
    decltype(&FT_Init_FreeType) Init = LIBRARY_FUNCTION(Library, FT_Init_FreeType);
    decltype(&FT_Done_FreeType) Done = LIBRARY_FUNCTION(Library, FT_Done_FreeType);
    decltype(&FT_New_Face) NewFace = LIBRARY_FUNCTION(Library, FT_New_Face);
    decltype(&FT_Done_Face) DoneFace = LIBRARY_FUNCTION(Library, FT_Done_Face);
    decltype(&FT_Set_Char_Size) SetCharSize = LIBRARY_FUNCTION(Library, FT_Set_Char_Size);
    decltype(&FT_Load_Char) LoadChar = LIBRARY_FUNCTION(Library, FT_Load_Char);

    FT_Library FreeType = nullptr;
    FT_Face Face = nullptr;
    // Whole-pixel advances by code point at the current size; mutable so const measuring can fill
    // it, and emptied by SetScale.
    mutable std::unordered_map<char32_t, int> Advances;
    // Scale in 120ths: 120 is the plain size, 180 is one and a half times as large.
    int Scale120 = 120;

    explicit TFreeTypeFace(const TFontFile& File) {
        if (FT_Error e = Init(&FreeType)) throw EOSError("FreeType could not start (error " + std::to_string(e) + ")");
        // A throwing constructor runs no destructor, so the library is released here by hand
        // before the error leaves.
        if (FT_Error e = NewFace(FreeType, File.Path.c_str(), File.Index, &Face)) {
            Done(FreeType);
            throw EOSError("FreeType cannot read the font " + File.Path + " (error " + std::to_string(e) + ")");
        }
        SetCharSize(Face, 0, PointSize * 64, Dpi, Dpi);
    }
    ~TFreeTypeFace() {
        DoneFace(Face);
        Done(FreeType);
    }

    int Advance(char32_t C) const {
        // The zero entry goes in before loading, so a character whose glyph cannot be loaded stays
        // cached at zero width and is not tried again.
        auto [entry, added] = Advances.try_emplace(C, 0);
        // Advances are 26.6 values; adding 32 before shifting rounds to the nearest pixel, e.g.
        // 416 (6.5 px) becomes 448 >> 6 = 7.
        if (added && LoadChar(Face, C, FT_LOAD_DEFAULT) == 0) entry->second = int((Face->glyph->advance.x + 32) >> 6);
        return entry->second;
    }
};

TFontWayland::TFontWayland() : FFace(std::make_unique<TFreeTypeFace>(FindFontFile())) {}
TFontWayland::~TFontWayland() = default;

void TFontWayland::SetScale(int Scale120) {
    if (Scale120 == FFace->Scale120) return;
    FFace->Scale120 = Scale120;
    // With Scale120 at 180 the size becomes 640 * 180 / 120 = 960 units, fifteen points; cached
    // advances were measured at the old size, so they are dropped.
    FFace->SetCharSize(FFace->Face, 0, PointSize * 64 * Scale120 / 120, Dpi, Dpi);
    FFace->Advances.clear();
}

// Metrics are 26.6 values rounded up: an ascender of 800 gives (800 + 63) >> 6 = 13. FreeType
// gives the descender as a negative number, hence the negation below.
int TFontWayland::Ascent() const noexcept { return int((FFace->Face->size->metrics.ascender + 63) >> 6); }
int TFontWayland::Descent() const noexcept { return int((-FFace->Face->size->metrics.descender + 63) >> 6); }

int TFontWayland::TextWidth(std::string_view Text) const {
    int width = 0;
    // A plain sum of per-character advances, with no kerning, which is how Draw moves its pen too.
    for (char32_t c : Utf8ToUtf32String(Text)) width += FFace->Advance(c);
    return width;
}

void TFontWayland::Draw(TShmBuffer& Target, int X, int Y, std::string_view Text, TColor Color) const {
    const FT_Face face = FFace->Face;
    const std::uint32_t ink = XrgbOf(Color);
    auto pixels = Target.Pixels();
    const int width = Target.Width(), height = Target.Height();
    for (char32_t c : Utf8ToUtf32String(Text)) {
        // A glyph that fails to load is skipped and the pen does not move for it; bitmaps other
        // than 8-bit gray move the pen without being drawn.
        if (FFace->LoadChar(face, c, FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot glyph = face->glyph;
        const FT_Bitmap& bitmap = glyph->bitmap;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            for (int row = 0; row < int(bitmap.rows); ++row) {
                // bitmap_top is the height of the glyph's top row above the baseline, so row 0
                // lands at Y - bitmap_top.
                const int y = Y - glyph->bitmap_top + row;
                if (y < 0 || y >= height) continue;
                for (int col = 0; col < int(bitmap.width); ++col) {
                    const int x = X + glyph->bitmap_left + col;
                    const unsigned a = bitmap.buffer[row * bitmap.pitch + col];
                    if (x < 0 || x >= width || a == 0) continue;
                    std::uint32_t& p = pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
                    std::uint32_t out = 0xFF000000u;
                    // Each colour channel is mixed by coverage and rounded: ink 0 over 255 at
                    // coverage 128 gives (0 + 255 * 127 + 127) / 255 = 127; the top byte is always
                    // set to FF.
                    for (int shift : {0, 8, 16}) {
                        const unsigned back = p >> shift & 0xFF, front = ink >> shift & 0xFF;
                        out |= ((front * a + back * (255 - a) + 127) / 255) << shift;
                    }
                    p = out;
                }
            }
        }
        // The same rounding as Advance, so the drawn width equals TextWidth.
        X += int((glyph->advance.x + 32) >> 6);
    }
}
