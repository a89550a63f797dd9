#include "IconX11.h"

#include "DynamicLibrary.h"

#include <png.h>

#include <cstring>
#include <memory>
#include <optional>

namespace {

using TBytes = std::span<const std::uint8_t>;

// The icon file format cannot describe a larger image, and no title bar or
// task switcher draws one.
constexpr std::size_t MaxSide = 256;
// More entries than this is not an application icon: refuse the file rather
// than decode tens of megabytes of images into one window property.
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

constexpr unsigned long Argb(unsigned long A, unsigned long R, unsigned long G, unsigned long B) noexcept {
    return A << 24 | R << 16 | G << 8 | B;
}
constexpr unsigned long Opaque = 0xFF000000;

// A bitmap as icon files store it: a header of at least 40 bytes, a palette
// for 1, 4 and 8 bits per pixel, the colour rows bottom-up with each row
// padded to 4 bytes, then a 1-bit AND mask (set = transparent). The header's
// height counts the colour rows and the mask rows together.
bool AppendDib(TBytes Dib, std::vector<unsigned long>& Out) {
    if (!Fits(Dib, 0, 40)) return false;
    const std::uint32_t headerSize = U32(Dib, 0);
    const auto width = std::int32_t(U32(Dib, 4));
    const auto doubledHeight = std::int32_t(U32(Dib, 8));
    const unsigned bpp = U16(Dib, 14);
    const std::uint32_t compression = U32(Dib, 16);
    const std::uint32_t colorsUsed = U32(Dib, 32);
    if (headerSize < 40 || compression != 0) return false;
    // A negative height would mean top-down rows, which icons never use.
    if (width <= 0 || std::size_t(width) > MaxSide || doubledHeight <= 0 || doubledHeight % 2 != 0 ||
        std::size_t(doubledHeight / 2) > MaxSide)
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

    const std::size_t first = Out.size();
    Out.push_back(w);
    Out.push_back(h);
    bool anyAlpha = false;
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* row = Dib.data() + colors + (h - 1 - y) * colorStride;
        for (std::size_t x = 0; x < w; ++x) {
            if (bpp == 32) {
                const std::uint8_t* p = row + 4 * x;
                anyAlpha |= p[3] != 0;
                Out.push_back(Argb(p[3], p[2], p[1], p[0]));
            } else if (bpp == 24) {
                const std::uint8_t* p = row + 3 * x;
                Out.push_back(Argb(0xFF, p[2], p[1], p[0]));
            } else {
                const std::size_t bit = x * bpp;
                const unsigned index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                // An index past a short palette is the file's fault; black keeps it visible.
                if (index >= paletteCount) {
                    Out.push_back(Opaque);
                    continue;
                }
                const std::uint8_t* p = Dib.data() + palette + 4 * index;
                Out.push_back(Argb(0xFF, p[2], p[1], p[0]));
            }
        }
    }
    // Without an alpha channel, or one left all zero by an old editor, the
    // AND mask is what says which pixels are transparent.
    if (bpp != 32 || !anyAlpha) {
        if (!Fits(Dib, mask, maskStride * h)) {
            Out.resize(first);
            return false;
        }
        for (std::size_t y = 0; y < h; ++y) {
            const std::uint8_t* row = Dib.data() + mask + (h - 1 - y) * maskStride;
            unsigned long* pixels = Out.data() + first + 2 + y * w;
            for (std::size_t x = 0; x < w; ++x)
                pixels[x] = (row[x / 8] >> (7 - x % 8) & 1) != 0 ? pixels[x] & ~Opaque : pixels[x] | Opaque;
        }
    }
    return true;
}

// libpng, opened when the first PNG image turns up. Its memory-to-pixels
// interface keeps its error recovery (setjmp) inside the library and reads
// only within the buffer it is given, so no callback of ours runs in it.
class TPngLibrary {
public:
    TPngLibrary()
        : FLibrary("libpng16.so.16"),
          FBeginRead(LIBRARY_FUNCTION(FLibrary, png_image_begin_read_from_memory)),
          FFinishRead(LIBRARY_FUNCTION(FLibrary, png_image_finish_read)),
          FFree(LIBRARY_FUNCTION(FLibrary, png_image_free)) {}

    bool Append(TBytes Data, std::vector<unsigned long>& Out) const {
        TImage image(*this);
        if (!FBeginRead(&image.Image, Data.data(), Data.size())) return false;
        const png_uint_32 w = image.Image.width, h = image.Image.height;
        if (w == 0 || w > MaxSide || h == 0 || h > MaxSide) return false;
        image.Image.format = PNG_FORMAT_RGBA;
        const std::size_t size = PNG_IMAGE_SIZE(image.Image);
        const auto rgba = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        if (!FFinishRead(&image.Image, nullptr, rgba.get(), 0, nullptr)) return false;
        Out.push_back(w);
        Out.push_back(h);
        for (std::size_t i = 0; i < size; i += 4)
            Out.push_back(Argb(rgba[i + 3], rgba[i], rgba[i + 1], rgba[i + 2]));
        return true;
    }

private:
    // The decoder state libpng keeps behind a png_image; freeing it twice is harmless.
    struct TImage {
        explicit TImage(const TPngLibrary& Library) : Library(Library) {
            std::memset(&Image, 0, sizeof Image);
            Image.version = PNG_IMAGE_VERSION;
        }
        ~TImage() { Library.FFree(&Image); }
        TImage(const TImage&) = delete;
        TImage& operator=(const TImage&) = delete;
        const TPngLibrary& Library;
        png_image Image;
    };

    TDynamicLibrary FLibrary;
    decltype(&png_image_begin_read_from_memory) FBeginRead;
    decltype(&png_image_finish_read) FFinishRead;
    decltype(&png_image_free) FFree;
};

bool IsPng(TBytes Data) noexcept {
    static constexpr std::uint8_t Signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return Fits(Data, 0, sizeof Signature) && std::memcmp(Data.data(), Signature, sizeof Signature) == 0;
}

} // namespace

// An icon file is a 6-byte header (0, type 1, count) and a 16-byte entry per
// image giving its size in bytes and its offset; each image is a PNG or a
// bitmap. The entries' own width, height and depth fields are only hints: the
// images' headers are what is decoded. An image that cannot be read is left
// out and the others are kept.
std::vector<unsigned long> NetWmIcon(std::span<const std::uint8_t> IconFile) {
    std::vector<unsigned long> result;
    if (!Fits(IconFile, 0, 6) || U16(IconFile, 0) != 0 || U16(IconFile, 2) != 1) return result;
    const std::size_t count = U16(IconFile, 4);
    if (count > MaxImages) return result;

    // The images whose bytes lie within the file; and room for each at the
    // size its entry gives (0 meaning 256), so that the value is not copied
    // again for every image appended.
    std::vector<TBytes> images;
    std::size_t capacity = 0;
    for (std::size_t i = 0; i < count && Fits(IconFile, 6 + 16 * i, 16); ++i) {
        const std::size_t entry = 6 + 16 * i;
        const std::size_t size = U32(IconFile, entry + 8), offset = U32(IconFile, entry + 12);
        if (!Fits(IconFile, offset, size)) continue;
        images.push_back(IconFile.subspan(offset, size));
        const std::size_t w = IconFile[entry], h = IconFile[entry + 1];
        capacity += 2 + (w != 0 ? w : 256) * (h != 0 ? h : 256);
    }
    result.reserve(capacity);

    std::optional<TPngLibrary> png;
    bool pngMissing = false;
    for (const TBytes image : images) {
        if (!IsPng(image)) {
            AppendDib(image, result);
            continue;
        }
        if (!png && !pngMissing) {
            // The icon is decoration: without libpng the window keeps the
            // bitmap sizes rather than fail the paint that triggered this.
            try {
                png.emplace();
            } catch (const EOSError&) {
                pngMissing = true;
            }
        }
        if (png) png->Append(image, result);
    }
    return result;
}
