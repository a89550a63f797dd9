#pragma once

#include "DisplayX11.h"
#include "ErrorDialogLayout.h"

#include <memory>
#include <string_view>

// Draws text on one drawable; made by a TFontX11.
class TTextPainter {
public:
    virtual ~TTextPainter() = default;
    // Y is the baseline.
    virtual void Draw(int X, int Y, std::string_view Text, TColor Color) = 0;
};

// A font the toolkit draws its own text with: Xft where the system has it,
// the server's core font where it has not.
class TFontX11 : public TTextMetrics {
public:
    virtual ~TFontX11() = default;
    virtual std::unique_ptr<TTextPainter> CreatePainter(Drawable Target) const = 0;
};

// The desktop's sans-serif at ten points. Xft is opened here, on first use,
// so that a program that never shows text never pays for fontconfig.
std::unique_ptr<TFontX11> OpenDialogFont(TDisplayX11& Display);
