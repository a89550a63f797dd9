#pragma once

#include "ErrorDialogLayout.h"
#include "ShmBuffer.h"

#include <memory>
#include <string_view>

struct TFreeTypeFace;

// The desktop's sans-serif at ten points (96 dpi), found by fontconfig and
// drawn by FreeType into our own buffers: a Wayland client draws its text
// itself. Both libraries are opened here, when the first box needs them.
class TFontWayland final : public TTextMetrics {
public:
    TFontWayland();
    ~TFontWayland();
    TFontWayland(const TFontWayland&) = delete;
    TFontWayland& operator=(const TFontWayland&) = delete;

    // From now on the font is drawn and measured Scale120 / 120 times as large.
    void SetScale(int Scale120);

    int Ascent() const noexcept override;
    int Descent() const noexcept override;
    int TextWidth(std::string_view Text) const override;
    // Draws Text with its baseline at Y, blended over what the buffer holds.
    void Draw(TShmBuffer& Target, int X, int Y, std::string_view Text, TColor Color) const;

private:
    std::unique_ptr<TFreeTypeFace> FFace;
};
