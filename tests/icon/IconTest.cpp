// The build's icon decoder against the shipped icon and against broken and
// hostile icon files, and the program's fitting of the embedded value to the
// server. Every decode reads from a buffer of exactly the file's size, and the
// tests run under the address sanitizer, so a read past the end fails here.

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include "IconImages.h"
#include "IconX11.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Beside the type, where gtest's printing finds it.
std::ostream& operator<<(std::ostream& Out, const TIconImage& Image) {
    return Out << Image.Width << "x" << Image.Height;
}

namespace {

using TBytes = std::vector<std::uint8_t>;

using TImage = TIconImage;

testing::AssertionResult SameImage(const TImage& Actual, const TImage& Expected) {
    if (Actual.Width != Expected.Width || Actual.Height != Expected.Height)
        return testing::AssertionFailure() << "size " << Actual << ", expected " << Expected;
    for (std::size_t i = 0; i < Actual.Pixels.size(); ++i)
        if (Actual.Pixels[i] != Expected.Pixels[i])
            return testing::AssertionFailure() << Actual << " image: pixel (" << i % Actual.Width << "," << i / Actual.Width
                                               << ") is " << std::hex << Actual.Pixels[i] << ", expected "
                                               << Expected.Pixels[i];
    return testing::AssertionSuccess();
}

TBytes ReadFile(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + Path);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string IconDir() { return BLUEFORM_ICON_DIR; }

// The reference decoder: libpng linked into the test, its whole-file interface.
TImage ReadPng(const std::string& Path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, Path.c_str())) throw std::runtime_error(Path + ": " + image.message);
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) throw std::runtime_error(Path + ": " + image.message);
    TImage result{image.width, image.height, {}};
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        result.Pixels.push_back(std::uint32_t(rgba[i + 3]) << 24 | rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2]);
    return result;
}

TBytes WritePng(std::uint32_t Width, std::uint32_t Height, std::uint32_t Format, const TBytes& Samples) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = Width;
    image.height = Height;
    image.format = Format;
    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(image, size, 0, Samples.data(), 0, nullptr))
        throw std::runtime_error(std::string("png write: ") + image.message);
    TBytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, Samples.data(), 0, nullptr))
        throw std::runtime_error(std::string("png write: ") + image.message);
    out.resize(size);
    return out;
}

// Decodes a copy of File held in a buffer of exactly its size. An image that
// is not within the icon sizes or whose pixels do not match its size fails the test.
std::vector<TImage> Decode(const TBytes& File) {
    const auto copy = std::make_unique_for_overwrite<std::uint8_t[]>(File.size());
    std::copy(File.begin(), File.end(), copy.get());
    std::vector<TImage> images = DecodeIconFile({copy.get(), File.size()});
    for (const TImage& image : images) {
        EXPECT_TRUE(image.Width >= 1 && image.Width <= 256 && image.Height >= 1 && image.Height <= 256)
            << "image of " << image;
        EXPECT_EQ(image.Pixels.size(), std::size_t(image.Width) * image.Height) << "image of " << image;
    }
    return images;
}

std::vector<std::string> Sizes(const std::vector<TImage>& Images) {
    std::vector<std::string> sizes;
    for (const TImage& image : Images) sizes.push_back(std::to_string(image.Width) + "x" + std::to_string(image.Height));
    return sizes;
}

void Put16(TBytes& Out, std::size_t At, std::uint32_t Value) {
    Out[At] = std::uint8_t(Value);
    Out[At + 1] = std::uint8_t(Value >> 8);
}
void Put32(TBytes& Out, std::size_t At, std::uint32_t Value) {
    Put16(Out, At, Value & 0xFFFF);
    Put16(Out, At + 2, Value >> 16);
}

// An icon file holding Images in order, each entry's hints left at zero.
TBytes IconFile(const std::vector<TBytes>& Images) {
    TBytes file(6 + 16 * Images.size());
    Put16(file, 2, 1);
    Put16(file, 4, std::uint32_t(Images.size()));
    for (std::size_t i = 0; i < Images.size(); ++i) {
        Put32(file, 6 + 16 * i + 8, std::uint32_t(Images[i].size()));
        Put32(file, 6 + 16 * i + 12, std::uint32_t(file.size()));
        file.insert(file.end(), Images[i].begin(), Images[i].end());
    }
    return file;
}

// A bitmap in the icon layout showing Pixels (top row first). An alpha of 0
// becomes a set AND-mask bit; at 32 bits per pixel the alpha is stored too
// unless ZeroAlpha asks for the old style that leaves it all zero. Below 24
// bits the palette is made of the colours in order of first appearance.
TBytes Dib(std::uint32_t Width, std::uint32_t Height, unsigned Bpp, const std::vector<std::uint32_t>& Pixels,
           bool ZeroAlpha = false) {
    std::vector<std::uint32_t> palette;
    std::vector<std::uint32_t> indexes;
    for (std::uint32_t p : Pixels) {
        const std::uint32_t rgb = p & 0xFFFFFF;
        auto at = std::find(palette.begin(), palette.end(), rgb);
        if (at == palette.end()) at = palette.insert(palette.end(), rgb);
        indexes.push_back(std::uint32_t(at - palette.begin()));
    }
    const std::size_t colorStride = (Width * Bpp + 31) / 32 * 4, maskStride = (Width + 31) / 32 * 4;
    const std::size_t paletteCount = Bpp <= 8 ? palette.size() : 0;
    TBytes dib(40 + 4 * paletteCount + (colorStride + maskStride) * Height);
    Put32(dib, 0, 40);
    Put32(dib, 4, Width);
    Put32(dib, 8, 2 * Height);
    Put16(dib, 12, 1);
    Put16(dib, 14, Bpp);
    Put32(dib, 32, std::uint32_t(paletteCount));
    for (std::size_t i = 0; i < paletteCount; ++i) Put32(dib, 40 + 4 * i, palette[i]);
    const std::size_t colors = 40 + 4 * paletteCount, mask = colors + colorStride * Height;
    for (std::uint32_t y = 0; y < Height; ++y) {
        const std::size_t row = Height - 1 - y; // stored bottom-up
        for (std::uint32_t x = 0; x < Width; ++x) {
            const std::uint32_t p = Pixels[y * Width + x], index = indexes[y * Width + x];
            std::uint8_t* c = dib.data() + colors + row * colorStride;
            if (Bpp == 32) Put32(dib, colors + row * colorStride + 4 * x, ZeroAlpha ? p & 0xFFFFFF : p);
            else if (Bpp == 24) {
                c[3 * x] = std::uint8_t(p);
                c[3 * x + 1] = std::uint8_t(p >> 8);
                c[3 * x + 2] = std::uint8_t(p >> 16);
            } else
                c[x * Bpp / 8] |= std::uint8_t(index << (8 - Bpp - x * Bpp % 8));
            if ((p >> 24) == 0) dib[mask + row * maskStride + x / 8] |= std::uint8_t(0x80 >> x % 8);
        }
    }
    return dib;
}

std::uint32_t U32At(const TBytes& Data, std::size_t At) {
    return std::uint32_t(Data[At] | Data[At + 1] << 8 | Data[At + 2] << 16) | std::uint32_t(Data[At + 3]) << 24;
}

TBytes Slice(const TBytes& Data, std::size_t Size) { return {Data.begin(), Data.begin() + std::ptrdiff_t(Size)}; }

// ---- The shipped icon ---------------------------------------------------

TEST(IconFile, ShippedIconGivesEveryImageLikeItsPng) {
    const std::vector<TImage> images = Decode(ReadFile(IconDir() + "/mainicon.ico"));
    ASSERT_EQ(Sizes(images), (std::vector<std::string>{"256x256", "128x128", "64x64", "48x48", "32x32", "16x16"}));
    for (const TImage& image : images)
        EXPECT_TRUE(SameImage(image, ReadPng(IconDir() + "/mainicon-" + std::to_string(image.Width) + ".png")));
}

// Cut anywhere, the file gives the images that lie wholly before the cut, and
// nothing else. Every cut inside the directory and the first bitmap's header,
// either side of each image's end, and a spread of cuts through the data.
TEST(IconFile, TruncatedShippedIconGivesTheImagesBeforeTheCut) {
    const TBytes file = ReadFile(IconDir() + "/mainicon.ico");
    const std::vector<TImage> all = Decode(file);
    ASSERT_EQ(all.size(), 6u);
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < 6; ++i) ends.push_back(U32At(file, 6 + 16 * i + 12) + U32At(file, 6 + 16 * i + 8));
    std::vector<std::size_t> cuts;
    for (std::size_t n = 0; n < 200; ++n) cuts.push_back(n);
    for (std::size_t n = 200; n < file.size(); n += 997) cuts.push_back(n);
    for (std::size_t end : ends) cuts.insert(cuts.end(), {end - 1, end});
    for (std::size_t cut : cuts) {
        const auto whole = std::size_t(std::count_if(ends.begin(), ends.end(), [&](std::size_t End) { return End <= cut; }));
        const std::vector<TImage> images = Decode(Slice(file, cut));
        ASSERT_EQ(images.size(), whole) << "cut at " << cut;
        EXPECT_TRUE(std::equal(images.begin(), images.end(), all.begin())) << "cut at " << cut;
    }
}

// ---- Bitmaps of each depth ----------------------------------------------

// A 3x2 picture: odd width so rows carry padding, two rows so that a
// top-down reading shows. The last pixel is transparent through the mask.
struct TDepthCase {
    const char* Name;
    unsigned Bpp;
    bool ZeroAlpha;
    std::vector<std::uint32_t> Pixels;
};

void PrintTo(const TDepthCase& Case, std::ostream* Out) { *Out << Case.Name; }

class IconFileDepth : public testing::TestWithParam<TDepthCase> {};

TEST_P(IconFileDepth, DecodesPixelsRowsAndMask) {
    const TDepthCase& c = GetParam();
    const std::vector<TImage> images = Decode(IconFile({Dib(3, 2, c.Bpp, c.Pixels, c.ZeroAlpha)}));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0], (TImage{3, 2, c.Pixels}));
}

const std::vector<std::uint32_t> ColourPicture = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                                                  0xFFFFFFFF, 0xFF123456, 0x00000000};
INSTANTIATE_TEST_SUITE_P(
    Depths, IconFileDepth,
    testing::Values(TDepthCase{"bpp1", 1, false, {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0x00000000}},
                    TDepthCase{"bpp4", 4, false, ColourPicture}, TDepthCase{"bpp8", 8, false, ColourPicture},
                    TDepthCase{"bpp24", 24, false, ColourPicture},
                    TDepthCase{"bpp32_alpha", 32, false,
                               {0x80FF0000, 0xFF00FF00, 0x010000FF, 0xFFFFFFFF, 0x7F123456, 0x00000000}},
                    TDepthCase{"bpp32_zero_alpha_uses_mask", 32, true, ColourPicture}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Broken files -------------------------------------------------------

TBytes Patched(TBytes Data, std::size_t At, std::uint32_t Value, unsigned Bytes = 4) {
    if (Bytes == 2) Put16(Data, At, Value);
    else Put32(Data, At, Value);
    return Data;
}

struct TBrokenCase {
    const char* Name;
    TBytes File;
    std::vector<std::string> Sizes; // what is left
};

// Names the case rather than dumping its bytes.
void PrintTo(const TBrokenCase& Case, std::ostream* Out) { *Out << Case.Name; }

class IconFileBroken : public testing::TestWithParam<TBrokenCase> {};

TEST_P(IconFileBroken, GivesOnlyTheReadableImages) {
    EXPECT_EQ(Sizes(Decode(GetParam().File)), GetParam().Sizes);
}

std::vector<TBrokenCase> BrokenCases() {
    const TBytes png16 = ReadFile(IconDir() + "/mainicon-16.png");
    const TBytes dib = Dib(3, 2, 32, ColourPicture);
    const TBytes good = IconFile({dib, png16});
    const std::size_t dibAt = 6 + 32;
    // A 257x1 and a 1x300 PNG: well-formed, larger than any icon image.
    const TBytes wide = WritePng(257, 1, PNG_FORMAT_GRAY, TBytes(257, 0x80));
    const TBytes tall = WritePng(1, 300, PNG_FORMAT_GRAY, TBytes(300, 0x80));
    TBytes badCrc = png16;
    badCrc[png16.size() / 2] ^= 0x55;
    TBytes fourCount(6);
    Put16(fourCount, 2, 1);
    Put16(fourCount, 4, 4);

    return {
        {"empty", {}, {}},
        {"header_cut", Slice(good, 5), {}},
        {"no_entries", Patched(good, 4, 0, 2), {}},
        {"not_an_icon_type", Patched(good, 2, 2, 2), {}},
        {"reserved_not_zero", Patched(good, 0, 1, 2), {}},
        {"count_beyond_the_file", fourCount, {}},
        {"absurd_count", Patched(good, 4, 0xFFFF, 2), {}},
        {"directory_cut", Slice(good, 6 + 16 + 7), {}},
        {"last_image_cut", Slice(good, good.size() - 1), {"3x2"}},
        {"entry_past_the_end", Patched(good, 6 + 12, std::uint32_t(good.size() - 10)), {"16x16"}},
        {"entry_size_past_the_end", Patched(good, 6 + 8, 0xFFFFFFF0), {"16x16"}},
        {"entry_offset_wraps", Patched(good, 6 + 12, 0xFFFFFFFF), {"16x16"}},
        {"entry_empty", Patched(good, 6 + 8, 0), {"16x16"}},
        {"dib_header_size_huge", Patched(good, dibAt, 0xFFFFFFFF), {"16x16"}},
        {"dib_header_size_short", Patched(good, dibAt, 12), {"16x16"}},
        {"dib_width_zero", Patched(good, dibAt + 4, 0), {"16x16"}},
        {"dib_width_negative", Patched(good, dibAt + 4, 0xFFFFFFFD), {"16x16"}},
        {"dib_width_absurd", Patched(good, dibAt + 4, 257), {"16x16"}},
        {"dib_height_absurd", Patched(good, dibAt + 8, 2 * 257), {"16x16"}},
        {"dib_height_top_down", Patched(good, dibAt + 8, std::uint32_t(-4)), {"16x16"}},
        {"dib_height_odd", Patched(good, dibAt + 8, 3), {"16x16"}},
        {"dib_rows_run_past_the_image", Patched(good, dibAt + 4, 200), {"16x16"}},
        {"dib_depth_16", Patched(good, dibAt + 14, 16, 2), {"16x16"}},
        {"dib_compressed", Patched(good, dibAt + 16, 1), {"16x16"}},
        {"dib_palette_absurd", Patched(good, dibAt + 32, 0x40000000), {"16x16"}},
        {"dib_palette_too_big_for_depth", IconFile({Patched(Dib(3, 2, 4, ColourPicture), 32, 17), png16}), {"16x16"}},
        {"dib_mask_missing_when_needed", IconFile({Slice(Dib(3, 2, 8, ColourPicture), 40 + 24 + 8), png16}), {"16x16"}},
        {"dib_32_mask_missing_not_needed", IconFile({Slice(Dib(3, 2, 32, ColourPicture), 40 + 24), png16}), {"3x2", "16x16"}},
        {"png_cut", IconFile({dib, Slice(png16, png16.size() - 20)}), {"3x2"}},
        {"png_signature_only", IconFile({dib, Slice(png16, 8)}), {"3x2"}},
        {"png_corrupt", IconFile({dib, badCrc}), {"3x2"}},
        {"png_too_wide", IconFile({dib, wide, png16}), {"3x2", "16x16"}},
        {"png_too_tall", IconFile({dib, tall, png16}), {"3x2", "16x16"}},
        {"pixel_index_past_short_palette", IconFile({Patched(Dib(3, 2, 4, ColourPicture), 32, 5)}), {"3x2"}},
    };
}

INSTANTIATE_TEST_SUITE_P(Files, IconFileBroken, testing::ValuesIn(BrokenCases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Any single byte of a small icon set to any of a few values: whatever comes
// out is well formed (Decode checks that) and no read leaves the buffer.
TEST(IconFile, EveryByteCorruptedStaysInBounds) {
    const TBytes file = IconFile({Dib(3, 2, 4, ColourPicture), ReadFile(IconDir() + "/mainicon-16.png"),
                                  Dib(5, 3, 1, std::vector<std::uint32_t>(15, 0xFF000000)),
                                  Dib(2, 2, 32, {0, 0, 0, 0}, true)});
    for (std::size_t at = 0; at < file.size(); ++at) {
        for (std::uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            TBytes broken = file;
            broken[at] = value;
            const std::vector<TImage> images = Decode(broken);
            ASSERT_LE(images.size(), 4u) << "byte " << at;
        }
    }
}

// A PNG that is not 8-bit RGBA comes out as ARGB all the same.
TEST(IconFile, GreyPngWithAlphaBecomesArgb) {
    const std::vector<TImage> images = Decode(IconFile({WritePng(2, 1, PNG_FORMAT_GA, {0x20, 0xFF, 0xC0, 0x40})}));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0], (TImage{2, 1, {0xFF202020, 0x40C0C0C0}}));
}

// ---- Hostile files --------------------------------------------------------

// A PNG chunk: length, type, data, CRC; the length field says Declared bytes.
TBytes Chunk(const char* Type, const TBytes& Data, std::uint32_t Declared) {
    TBytes out{std::uint8_t(Declared >> 24), std::uint8_t(Declared >> 16), std::uint8_t(Declared >> 8),
               std::uint8_t(Declared)};
    out.insert(out.end(), Type, Type + 4);
    out.insert(out.end(), Data.begin(), Data.end());
    const auto crc = std::uint32_t(crc32(crc32(0, nullptr, 0), out.data() + 4, unsigned(out.size() - 4)));
    out.insert(out.end(), {std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8), std::uint8_t(crc)});
    return out;
}

// 83 bytes: signature, a 1x1 header, then a chunk of Type whose length field
// claims 2 GiB - 1 of which 42 bytes follow. A decoder that believes the
// field allocates (and clears) 2 GiB before it finds the data missing.
TBytes ClaimsTwoGiB(const char* Type) {
    TBytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const TBytes header = Chunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0}, 13);
    png.insert(png.end(), header.begin(), header.end());
    const TBytes claim = Chunk(Type, TBytes(42, 'x'), 0x7FFFFFFF);
    png.insert(png.end(), claim.begin(), claim.end() - 4);
    return png;
}

class IconFileHostile : public testing::TestWithParam<const char*> {};

// Dropped, and the rest kept, without the allocation (the address sanitizer
// reports an allocation that large, and tests/icon/hostile-icon-check.sh runs
// the build's tool on such files within a small address space).
TEST_P(IconFileHostile, PngClaimingAHugeChunkIsDropped) {
    const TBytes hostile = ClaimsTwoGiB(GetParam());
    ASSERT_EQ(hostile.size(), 83u);
    EXPECT_EQ(Sizes(Decode(IconFile({hostile, ReadFile(IconDir() + "/mainicon-16.png")}))),
              std::vector<std::string>{"16x16"});
}

INSTANTIATE_TEST_SUITE_P(Chunks, IconFileHostile, testing::Values("tEXt", "zTXt", "iTXt", "sPLT", "iCCP", "abCd"),
                         [](const auto& Info) { return std::string(Info.param); });

// ---- What the Linux program embeds -----------------------------------------

std::span<const std::uint8_t> Bytes(const std::vector<std::uint32_t>& Value) {
    return {reinterpret_cast<const std::uint8_t*>(Value.data()), Value.size() * sizeof(std::uint32_t)};
}

// Title bars, task bars and switchers: 16 to 64, smallest first, each as its PNG.
TEST(WindowIcon, ShippedIconGivesTheSizesWindowManagersDraw) {
    const std::vector<TImage> images = WindowManagerImages(Decode(ReadFile(IconDir() + "/mainicon.ico")));
    ASSERT_EQ(Sizes(images), (std::vector<std::string>{"16x16", "32x32", "48x48", "64x64"}));
    for (const TImage& image : images)
        EXPECT_TRUE(SameImage(image, ReadPng(IconDir() + "/mainicon-" + std::to_string(image.Width) + ".png")));
    const std::vector<std::uint32_t> value = NetWmIconValue(images);
    ASSERT_EQ(value.size(), 4 * 2 + 16 * 16 + 32 * 32 + 48 * 48 + 64 * 64);
    EXPECT_EQ(std::vector<std::uint32_t>(value.begin(), value.begin() + 3), (std::vector<std::uint32_t>{16, 16, images[0].Pixels[0]}));
    EXPECT_EQ(std::vector<std::uint32_t>(value.begin() + 2 + 256, value.begin() + 4 + 256), (std::vector<std::uint32_t>{32, 32}));
}

struct TChoiceCase {
    const char* Name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Sizes; // in the file's order
    std::vector<std::string> Chosen;
};
void PrintTo(const TChoiceCase& Case, std::ostream* Out) { *Out << Case.Name; }

class WindowIconChoice : public testing::TestWithParam<TChoiceCase> {};

TEST_P(WindowIconChoice, KeepsOnePerSizeUpTo64SmallestFirst) {
    std::vector<TImage> images;
    std::uint32_t shade = 0;
    for (const auto& [w, h] : GetParam().Sizes)
        images.push_back({w, h, std::vector<std::uint32_t>(std::size_t(w) * h, 0xFF000000 | ++shade)});
    const std::vector<TImage> chosen = WindowManagerImages(images);
    EXPECT_EQ(Sizes(chosen), GetParam().Chosen);
    // Of two images of one size, the file's first.
    for (const TImage& image : chosen)
        EXPECT_EQ(image, *std::find_if(images.begin(), images.end(), [&](const TImage& I) {
            return I.Width == image.Width && I.Height == image.Height;
        }));
}

INSTANTIATE_TEST_SUITE_P(
    Files, WindowIconChoice,
    testing::Values(TChoiceCase{"none", {}, {}},
                    TChoiceCase{"largest_first", {{256, 256}, {64, 64}, {48, 48}, {16, 16}}, {"16x16", "48x48", "64x64"}},
                    TChoiceCase{"duplicates", {{32, 32}, {16, 16}, {32, 32}}, {"16x16", "32x32"}},
                    TChoiceCase{"only_large", {{256, 256}, {128, 128}}, {"128x128"}},
                    TChoiceCase{"just_above", {{65, 65}, {64, 65}}, {"64x65"}},
                    TChoiceCase{"non_square", {{24, 16}, {16, 24}, {16, 16}}, {"16x16", "24x16", "16x24"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// 64 images of 256x256 once made a property larger than any server accepts
// (and the program fail after its first paint); the build keeps one.
TEST(WindowIcon, SixtyFourLargeImagesGiveOneThatFitsABigRequest) {
    const TBytes big = WritePng(256, 256, PNG_FORMAT_RGBA, TBytes(256 * 256 * 4, 0x80));
    const std::vector<TImage> images = WindowManagerImages(Decode(IconFile(std::vector<TBytes>(64, big))));
    EXPECT_EQ(Sizes(images), std::vector<std::string>{"256x256"});
    const std::vector<std::uint32_t> value = NetWmIconValue(images);
    constexpr std::size_t BigRequestMax = 16777212;
    EXPECT_EQ(NetWmIconThatFits(Bytes(value), BigRequestMax).size(), value.size());
    EXPECT_TRUE(NetWmIconThatFits(Bytes(value), 262140).empty()) << "a server without big requests";
}

// What the program sends on servers of each request limit: the leading whole
// images, 28 bytes of request header and 4 bytes a value.
struct TFitCase {
    std::size_t MaxRequestBytes;
    std::size_t Images;
};

void PrintTo(const TFitCase& Case, std::ostream* Out) { *Out << "max request " << Case.MaxRequestBytes << " bytes"; }

class WindowIconFit : public testing::TestWithParam<TFitCase> {};

TEST_P(WindowIconFit, SendsTheLeadingImagesThatFit) {
    const std::vector<std::uint32_t> value =
        NetWmIconValue(WindowManagerImages(Decode(ReadFile(IconDir() + "/mainicon.ico"))));
    const std::size_t ends[] = {0, 2 + 256, 4 + 256 + 1024, 6 + 256 + 1024 + 2304, value.size()};
    const std::span<const std::uint32_t> sent = NetWmIconThatFits(Bytes(value), GetParam().MaxRequestBytes);
    EXPECT_EQ(sent.data() == value.data() || sent.empty(), true);
    EXPECT_EQ(sent.size(), ends[GetParam().Images]);
}

INSTANTIATE_TEST_SUITE_P(Servers, WindowIconFit,
                         testing::Values(TFitCase{16777212, 4}, TFitCase{262140, 4}, TFitCase{28 + 4 * 7688, 4},
                                         TFitCase{28 + 4 * 7688 - 1, 3}, TFitCase{16384, 3},
                                         TFitCase{28 + 4 * 258, 1}, TFitCase{28 + 4 * 258 - 1, 0}, TFitCase{28, 0},
                                         TFitCase{0, 0}),
                         [](const auto& Info) { return "max_" + std::to_string(Info.param.MaxRequestBytes); });

struct TValueCase {
    const char* Name;
    std::vector<std::uint32_t> Value;
    std::size_t Sent;
};
void PrintTo(const TValueCase& Case, std::ostream* Out) { *Out << Case.Name; }

class WindowIconValue : public testing::TestWithParam<TValueCase> {};

TEST_P(WindowIconValue, SendsOnlyWholeImages) {
    EXPECT_EQ(NetWmIconThatFits(Bytes(GetParam().Value), 16777212).size(), GetParam().Sent);
}

INSTANTIATE_TEST_SUITE_P(
    Values, WindowIconValue,
    testing::Values(TValueCase{"empty", {}, 0}, TValueCase{"width_only", {1}, 0},
                    TValueCase{"one_pixel", {1, 1, 7}, 3}, TValueCase{"pixels_missing", {2, 2, 7, 7, 7}, 0},
                    TValueCase{"second_cut", {1, 1, 7, 2, 2, 7}, 3}, TValueCase{"zero_width", {0, 1, 1, 1, 7}, 0},
                    TValueCase{"side_absurd", {0x10000, 1, 7}, 0},
                    TValueCase{"area_huge", {0xFFFFFFFF, 0xFFFFFFFF, 7}, 0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Bytes that are not an array of 32-bit values (a resource of the wrong kind) send nothing.
TEST(WindowIcon, BytesNotAnArrayOfValuesSendNothing) {
    const std::vector<std::uint32_t> value{1, 1, 7, 1, 1, 8};
    const std::span<const std::uint8_t> bytes = Bytes(value);
    EXPECT_TRUE(NetWmIconThatFits(bytes.subspan(1, 2 * sizeof(std::uint32_t)), 16777212).empty()) << "misaligned";
    EXPECT_TRUE(NetWmIconThatFits(bytes.first(bytes.size() - 1), 16777212).empty()) << "a partial value";
}

} // namespace
