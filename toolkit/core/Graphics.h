#pragma once

#include <cstdint>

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

// Right and Bottom are exclusive.
struct TRect {
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;

    constexpr std::int32_t Width() const noexcept { return Right - Left; }
    constexpr std::int32_t Height() const noexcept { return Bottom - Top; }
    constexpr bool IsEmpty() const noexcept { return Right <= Left || Bottom <= Top; }
    friend constexpr bool operator==(const TRect&, const TRect&) = default;
};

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
