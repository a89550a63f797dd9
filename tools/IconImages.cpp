#include "IconImages.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>

namespace {

using TBytes = std::span<const std::uint8_t>;

// The icon file format cannot describe a larger image, and no title bar or
// task switcher draws one.
constexpr std::uint32_t MaxSide = 256;
// More entries than this is not an application icon; refusing the file keeps
// the decoded images within 64 x 256 KiB.
constexpr std::size_t MaxImages = 64;

bool Fits(TBytes Data, std::size_t Offset, std::size_t Count) noexcept {
    return Offset <= Data.size() && Count <= Data.size() - Offset;
}

// Little-endian fields; the caller has checked them with Fits.
std::uint16_t U16(TBytes Data, std::size_t Offset) noexcept {
    return std::uint16_t(Data[Offset] | Data[Offset + 1] << 8);
}
std::uint32_t U32(TBytes Data, std::size_t Offset) noexcept {
    return std::uint32_t(U16(Data, Offset)) | std::uint32_t(U16(Data, Offset + 2)) << 16;
}

constexpr std::uint32_t Argb(std::uint32_t A, std::uint32_t R, std::uint32_t G, std::uint32_t B) noexcept {
    return A << 24 | R << 16 | G << 8 | B;
}
constexpr std::uint32_t Opaque = 0xFF000000;

// A bitmap as icon files store it: a header of at least 40 bytes, a palette
// for 1, 4 and 8 bits per pixel, the colour rows bottom-up with each row
// padded to 4 bytes, then a 1-bit AND mask (set = transparent). The header's
// height counts the colour rows and the mask rows together.
bool ReadDib(TBytes Dib, TIconImage& Out) {
    if (!Fits(Dib, 0, 40)) return false;
    const std::uint32_t headerSize = U32(Dib, 0);
    const auto width = std::int32_t(U32(Dib, 4));
    const auto doubledHeight = std::int32_t(U32(Dib, 8));
    const unsigned bpp = U16(Dib, 14);
    const std::uint32_t compression = U32(Dib, 16);
    const std::uint32_t colorsUsed = U32(Dib, 32);
    if (headerSize < 40 || compression != 0) return false;
    // A negative height would mean top-down rows, which icons never use.
    if (width <= 0 || std::uint32_t(width) > MaxSide || doubledHeight <= 0 || doubledHeight % 2 != 0 ||
        std::uint32_t(doubledHeight / 2) > MaxSide)
        return false;
    const std::size_t w = std::size_t(width), h = std::size_t(doubledHeight / 2);

    std::size_t paletteCount = 0;
    switch (bpp) {
    case 1:
    case 4:
    case 8:
        paletteCount = colorsUsed != 0 ? colorsUsed : 1u << bpp;
        if (paletteCount > 1u << bpp) return false;
        break;
    case 24:
    case 32:
        // A palette here is only a hint for 8-bit displays, but it is stored.
        paletteCount = colorsUsed;
        if (paletteCount > 256) return false;
        break;
    default:
        return false;
    }
    const std::size_t palette = headerSize;
    const std::size_t colorStride = (w * bpp + 31) / 32 * 4, maskStride = (w + 31) / 32 * 4;
    const std::size_t colors = palette + paletteCount * 4, mask = colors + colorStride * h;
    if (!Fits(Dib, palette, paletteCount * 4) || !Fits(Dib, colors, colorStride * h)) return false;

    std::vector<std::uint32_t> pixels;
    pixels.reserve(w * h);
    bool anyAlpha = false;
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* row = Dib.data() + colors + (h - 1 - y) * colorStride;
        for (std::size_t x = 0; x < w; ++x) {
            if (bpp == 32) {
                const std::uint8_t* p = row + 4 * x;
                anyAlpha |= p[3] != 0;
                pixels.push_back(Argb(p[3], p[2], p[1], p[0]));
            } else if (bpp == 24) {
                const std::uint8_t* p = row + 3 * x;
                pixels.push_back(Argb(0xFF, p[2], p[1], p[0]));
            } else {
                const std::size_t bit = x * bpp;
                const unsigned index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                // An index past a short palette is the file's fault; black keeps it visible.
                if (index >= paletteCount) {
                    pixels.push_back(Opaque);
                    continue;
                }
                const std::uint8_t* p = Dib.data() + palette + 4 * index;
                pixels.push_back(Argb(0xFF, p[2], p[1], p[0]));
            }
        }
    }
    // Without an alpha channel, or one left all zero by an old editor, the
    // AND mask is what says which pixels are transparent.
    if (bpp != 32 || !anyAlpha) {
        if (!Fits(Dib, mask, maskStride * h)) return false;
        for (std::size_t y = 0; y < h; ++y) {
            const std::uint8_t* row = Dib.data() + mask + (h - 1 - y) * maskStride;
            std::uint32_t* line = pixels.data() + y * w;
            for (std::size_t x = 0; x < w; ++x)
                line[x] = (row[x / 8] >> (7 - x % 8) & 1) != 0 ? line[x] & ~Opaque : line[x] | Opaque;
        }
    }
    Out = {std::uint32_t(w), std::uint32_t(h), std::move(pixels)};
    return true;
}

bool IsPng(TBytes Data) noexcept {
    static constexpr std::uint8_t Signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return Fits(Data, 0, sizeof Signature) && std::memcmp(Data.data(), Signature, sizeof Signature) == 0;
}

// ---- PNG, through libpng ------------------------------------------------

struct TPngSource {
    TBytes Data;
    std::size_t At = 0;
};

void ReadFromMemory(png_structp Png, png_bytep Out, std::size_t Count) {
    auto& source = *static_cast<TPngSource*>(png_get_io_ptr(Png));
    if (!Fits(source.Data, source.At, Count)) png_error(Png, "the image ends early");
    std::memcpy(Out, source.Data.data() + source.At, Count);
    source.At += Count;
}

// An image that libpng cannot read is dropped, quietly: the others still make an icon.
[[noreturn]] void JumpOnError(png_structp Png, png_const_charp) { png_longjmp(Png, 1); }
void IgnoreWarning(png_structp, png_const_charp) {}

// Ancillary chunks whose content an icon does not use. libpng would otherwise
// allocate what their length fields declare (text chunks up to 2 GiB each);
// treated as unknown and never kept, they are skipped as they are read.
constexpr png_byte IgnoredChunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
                                     "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
constexpr int IgnoredChunkCount = sizeof IgnoredChunks / 5;

struct TPngReader {
    png_structp Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOnError, IgnoreWarning);
    png_infop Info = Png ? png_create_info_struct(Png) : nullptr;
    ~TPngReader() { png_destroy_read_struct(&Png, &Info, nullptr); }
};

// libpng reports an error by jumping back into these two functions' setjmp.
// Nothing in them or in what the jump leaves has a destructor to skip.
bool ReadPngHeader(png_structp Png, png_infop Info, TPngSource& Source) {
    if (setjmp(png_jmpbuf(Png))) return false;
    png_set_read_fn(Png, &Source, ReadFromMemory);
    // The limits bound the memory and the time of a decode by what an icon
    // image can be, whatever the file declares.
    png_set_user_limits(Png, MaxSide, MaxSide);
    png_set_chunk_cache_max(Png, 16);
    png_set_chunk_malloc_max(Png, 64 * 1024);
    png_set_keep_unknown_chunks(Png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(Png, PNG_HANDLE_CHUNK_NEVER, IgnoredChunks, IgnoredChunkCount);
    png_read_info(Png, Info);
    // Whatever the stored format: 8-bit RGBA rows.
    png_set_expand(Png);
    png_set_scale_16(Png);
    png_set_gray_to_rgb(Png);
    png_set_add_alpha(Png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(Png);
    png_read_update_info(Png, Info);
    return true;
}

bool ReadPngRows(png_structp Png, png_infop Info, png_bytepp Rows) {
    if (setjmp(png_jmpbuf(Png))) return false;
    png_read_image(Png, Rows);
    // The end too, so that a file cut short or corrupt after its pixels is refused.
    png_read_end(Png, Info);
    return true;
}

bool ReadPng(TBytes Data, TIconImage& Out) {
    TPngReader reader;
    if (!reader.Info) return false;
    TPngSource source{Data};
    if (!ReadPngHeader(reader.Png, reader.Info, source)) return false;
    const png_uint_32 w = png_get_image_width(reader.Png, reader.Info), h = png_get_image_height(reader.Png, reader.Info);
    if (w == 0 || w > MaxSide || h == 0 || h > MaxSide || png_get_rowbytes(reader.Png, reader.Info) != 4 * w)
        return false;
    std::vector<std::uint8_t> rgba(std::size_t(4) * w * h);
    std::vector<png_bytep> rows(h);
    for (std::size_t y = 0; y < h; ++y) rows[y] = rgba.data() + 4 * w * y;
    if (!ReadPngRows(reader.Png, reader.Info, rows.data())) return false;
    std::vector<std::uint32_t> pixels(std::size_t(w) * h);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = Argb(rgba[4 * i + 3], rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]);
    Out = {w, h, std::move(pixels)};
    return true;
}

} // namespace

// An icon file is a 6-byte header (0, type 1, count) and a 16-byte entry per
// image giving its size in bytes and its offset; each image is a PNG or a
// bitmap. The entries' own width, height and depth fields are only hints: the
// images' headers are what is decoded.
std::vector<TIconImage> DecodeIconFile(std::span<const std::uint8_t> IconFile) {
    std::vector<TIconImage> result;
    if (!Fits(IconFile, 0, 6) || U16(IconFile, 0) != 0 || U16(IconFile, 2) != 1) return result;
    const std::size_t count = U16(IconFile, 4);
    if (count > MaxImages) return result;
    for (std::size_t i = 0; i < count && Fits(IconFile, 6 + 16 * i, 16); ++i) {
        const std::size_t entry = 6 + 16 * i;
        const std::size_t size = U32(IconFile, entry + 8), offset = U32(IconFile, entry + 12);
        if (!Fits(IconFile, offset, size)) continue;
        const TBytes data = IconFile.subspan(offset, size);
        TIconImage image;
        if (IsPng(data) ? ReadPng(data, image) : ReadDib(data, image)) result.push_back(std::move(image));
    }
    return result;
}

std::vector<TIconImage> WindowManagerImages(std::vector<TIconImage> Images) {
    // 64 is what switchers draw at the usual scale; above it, each size
    // doubles the property every window manager reads and every pager copies,
    // and the launcher's larger icon comes from the installed theme instead.
    constexpr std::uint32_t Largest = 64;
    auto area = [](const TIconImage& I) { return std::size_t(I.Width) * I.Height; };
    // The file's first image of each size: a window manager tells images apart by size alone.
    std::vector<TIconImage> chosen;
    for (TIconImage& image : Images)
        if (std::none_of(chosen.begin(), chosen.end(), [&](const TIconImage& C) {
                return C.Width == image.Width && C.Height == image.Height;
            }))
            chosen.push_back(std::move(image));
    std::stable_sort(chosen.begin(), chosen.end(), [&](const auto& A, const auto& B) { return area(A) < area(B); });
    // Smallest first, so a server too small for all of them can be sent a
    // leading run of them: what it cannot take is the largest.
    auto tooLarge = std::find_if(chosen.begin(), chosen.end(),
                                 [](const TIconImage& I) { return I.Width > Largest || I.Height > Largest; });
    if (tooLarge == chosen.begin() && tooLarge != chosen.end()) ++tooLarge;
    chosen.erase(tooLarge, chosen.end());
    return chosen;
}

std::vector<std::uint32_t> NetWmIconValue(std::span<const TIconImage> Images) {
    std::vector<std::uint32_t> value;
    for (const TIconImage& image : Images) {
        value.push_back(image.Width);
        value.push_back(image.Height);
        value.insert(value.end(), image.Pixels.begin(), image.Pixels.end());
    }
    return value;
}
