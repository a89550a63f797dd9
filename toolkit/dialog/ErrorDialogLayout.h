#pragma once

// What the error box looks like, worked out without a display: its text
// wrapped into lines, where each part goes, the pixels of its icon. Fonts and
// the screen come in as numbers, so all of it can be tested anywhere.

#include "Graphics.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

// What the layout needs to know of a font.
class TTextMetrics {
public:
    virtual int Ascent() const noexcept = 0;
    virtual int Descent() const noexcept = 0;
    virtual int TextWidth(std::string_view Text) const = 0;

protected:
    ~TTextMetrics() = default;
};

// Splits Text at its line breaks and wraps each line at MaxWidth, between words
// where it can and inside a word that is wider than the whole line.
std::vector<std::string> WrapText(std::string_view Text, const TTextMetrics& Font, int MaxWidth);

// The box's colours, the same on every back end.
inline constexpr TColor clDialogBody = 0xFFFFFF;
inline constexpr TColor clButtonStrip = 0xF0F0F0;
inline constexpr TColor clSeparator = 0xDFDFDF;
inline constexpr TColor clDialogText = 0x000000;
inline constexpr TColor clButtonFace = 0xE1E1E1;
inline constexpr TColor clButtonHot = 0xFBF1E5;
inline constexpr TColor clButtonDown = 0xF7E4CC;
inline constexpr TColor clButtonBorder = 0xADADAD;
inline constexpr TColor clAccent = 0xD77800;

inline constexpr int OKButton = 0, CancelButton = 1;
inline constexpr std::array<const char*, 2> ErrorDialogCaptions{"OK", "Cancel"};

// Everything in client coordinates of the box.
struct TErrorDialogLayout {
    int Width = 0, Height = 0;
    int StripTop = 0; // where the button strip starts
    int LineHeight = 0;
    TRect Icon, Text;
    std::array<TRect, 2> Buttons; // indexed by OKButton, CancelButton
    std::vector<std::string> Lines;
};

// The box for Text on a screen of the given size: it grows with the font,
// wraps at a width that suits the screen, and keeps its buttons on screen by
// dropping the middle of a text too long to fit.
TErrorDialogLayout LayOutErrorDialog(std::string_view Text, const TTextMetrics& Font, int ScreenWidth,
                                     int ScreenHeight);

// What Ctrl+C in the box puts on the clipboard, laid out as a Windows message
// box lays it out: title, text and the buttons' captions between lines of
// dashes, each line ended by LineEnding.
std::string ErrorDialogCopyText(std::string_view Title, std::string_view Text, std::string_view LineEnding);

// The error icon, Size x Size pixels row by row: a red disc with a white
// cross, antialiased over Background.
std::vector<TColor> ErrorIconPixels(int Size, TColor Background);
