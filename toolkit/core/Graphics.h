#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

// A colour as 0x00BBGGRR: the lowest byte is red, then green, then blue.
using TColor = std::uint32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clBtnFace = 0xF0F0F0;

constexpr std::uint8_t Red(TColor c) noexcept { return std::uint8_t(c); }
constexpr std::uint8_t Green(TColor c) noexcept { return std::uint8_t(c >> 8); }
constexpr std::uint8_t Blue(TColor c) noexcept { return std::uint8_t(c >> 16); }

// A sum or difference of two coordinates, which a description can push past
// the 32-bit range: taken in 64 bits and held at the range's ends.
constexpr std::int32_t Saturated(std::int64_t V) noexcept {
    return std::int32_t(std::clamp<std::int64_t>(V, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

// Right and Bottom are exclusive.
struct TRect {
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;

    static constexpr TRect Bounds(std::int32_t Left, std::int32_t Top, std::int32_t Width, std::int32_t Height) noexcept {
        return {Left, Top, Saturated(std::int64_t(Left) + Width), Saturated(std::int64_t(Top) + Height)};
    }

    constexpr std::int32_t Width() const noexcept { return Saturated(std::int64_t(Right) - Left); }
    constexpr std::int32_t Height() const noexcept { return Saturated(std::int64_t(Bottom) - Top); }
    constexpr bool IsEmpty() const noexcept { return Right <= Left || Bottom <= Top; }
    friend constexpr bool operator==(const TRect&, const TRect&) = default;
};

// What a window system can place and size: Client moved and cut down so that
// its origin lies within [MinCoord, MaxCoord] and its size within [1, MaxSize].
constexpr TRect FitBounds(const TRect& Client, std::int32_t MinCoord, std::int32_t MaxCoord,
                          std::int32_t MaxSize) noexcept {
    std::int32_t left = std::clamp(Client.Left, MinCoord, MaxCoord), top = std::clamp(Client.Top, MinCoord, MaxCoord);
    return TRect::Bounds(left, top, std::clamp(Client.Width(), 1, MaxSize), std::clamp(Client.Height(), 1, MaxSize));
}

// Where a paint draws: the back end's drawable, for the length of one paint.
class TPaintSurface {
public:
    virtual void FillRect(const TRect& R, TColor Color) = 0;

protected:
    ~TPaintSurface() = default;
};

class TBrush {
public:
    TColor Color = clWhite;
};

// Draws on a window while it paints. The toolkit binds it to the native paint
// surface for the length of one paint; unbound, it refuses to draw.
class TCanvas {
public:
    TBrush Brush;

    // Fills from (X1, Y1) up to but not including (X2, Y2) with the brush.
    void FillRect(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2);
    void FillRect(const TRect& R) { FillRect(R.Left, R.Top, R.Right, R.Bottom); }

    bool Bound() const noexcept { return FSurface != nullptr; }

    // Binds a canvas to a surface for one scope, and unbinds it however the scope ends.
    class TBinding {
    public:
        TBinding(TCanvas& Canvas, TPaintSurface& Surface) noexcept : FCanvas(Canvas) { FCanvas.FSurface = &Surface; }
        ~TBinding() { FCanvas.FSurface = nullptr; }
        TBinding(const TBinding&) = delete;
        TBinding& operator=(const TBinding&) = delete;

    private:
        TCanvas& FCanvas;
    };

private:
    TPaintSurface* FSurface = nullptr;
};
