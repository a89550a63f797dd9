#include "ErrorDialogLayout.h"

#include "Utf8.h"

#include <algorithm>
#include <utility>

namespace {
constexpr TColor clErrorRed = 0x2B2BD9;
}

std::vector<std::string> WrapText(std::string_view Text, const TTextMetrics& Font, int MaxWidth) {
    std::vector<std::string> lines;
    auto breakLongWord = [&](std::string_view Word, std::string& Line) {
        for (std::size_t i = 0; i < Word.size();) {
            std::size_t next = DecodeUtf8(Word, i).Next;
            std::string candidate = Line + std::string(Word.substr(i, next - i));
            if (!Line.empty() && Font.TextWidth(candidate) > MaxWidth) {
                lines.push_back(std::exchange(Line, std::string(Word.substr(i, next - i))));
            } else {
                Line = std::move(candidate);
            }
            i = next;
        }
    };
    while (true) {
        std::size_t end = Text.find('\n');
        std::string_view paragraph = Text.substr(0, end);
        if (paragraph.ends_with('\r')) paragraph.remove_suffix(1);
        std::string line;
        while (!paragraph.empty()) {
            std::size_t space = paragraph.find(' ');
            std::string_view word = paragraph.substr(0, space);
            paragraph = space == paragraph.npos ? std::string_view{} : paragraph.substr(space + 1);
            std::string candidate = line.empty() ? std::string(word) : line + ' ' + std::string(word);
            if (Font.TextWidth(candidate) <= MaxWidth) {
                line = std::move(candidate);
            } else if (Font.TextWidth(word) <= MaxWidth) {
                lines.push_back(std::exchange(line, std::string(word)));
            } else {
                if (!line.empty()) line += ' ';
                breakLongWord(word, line);
            }
        }
        lines.push_back(std::move(line));
        if (end == Text.npos) break;
        Text.remove_prefix(end + 1);
    }
    return lines;
}

TErrorDialogLayout LayOutErrorDialog(std::string_view Text, const TTextMetrics& Font, int ScreenWidth,
                                     int ScreenHeight) {
    TErrorDialogLayout l;
    l.LineHeight = std::max(1, Font.Ascent() + Font.Descent());
    // Every distance follows the font, so a large desktop font gets a large box.
    // The scale is LineHeight/16, at least 3/4; whole numbers keep the maths
    // library out of the program. Half a pixel rounds up.
    const int scale16 = std::max(12, l.LineHeight);
    auto px = [scale16](int Pixels) { return (2 * Pixels * scale16 + 16) / 32; };
    // What the box may take of the screen: all of it, less what the window
    // manager's frame may add around it.
    const int roomWidth = std::max(1, ScreenWidth - px(16)), roomHeight = std::max(1, ScreenHeight - px(32));
    // On a small screen the margins give way before the text does.
    const int margin = std::min(px(20), std::max(px(4), std::min(ScreenWidth, ScreenHeight) / 12));
    const int iconSize = px(32), iconGap = px(12), stripPad = std::min(px(10), margin), buttonGap = px(8);

    const int buttonHeight = std::max(px(24), l.LineHeight + px(8));
    int captionWidth = 0;
    for (const char* caption : ErrorDialogCaptions) captionWidth = std::max(captionWidth, Font.TextWidth(caption));
    // Both buttons stay on a narrow screen: they narrow down to their captions.
    const int buttonWidth = std::max(captionWidth + px(8), std::min(std::max(px(80), captionWidth + px(24)),
                                                                    (roomWidth - 2 * stripPad - buttonGap) / 2));
    const int buttonsWidth = 2 * buttonWidth + buttonGap;
    const int stripHeight = buttonHeight + 2 * stripPad;

    const int chrome = 2 * margin + iconSize + iconGap;
    const int wrapWidth = std::max(std::min(px(120), roomWidth - chrome), std::min(px(440), ScreenWidth * 3 / 4 - chrome));
    l.Lines = WrapText(Text, Font, std::max(1, wrapWidth));
    while (l.Lines.size() > 1 && l.Lines.back().empty()) l.Lines.pop_back();
    // A box taller than the screen would put its buttons out of reach, so a
    // long text loses its middle: the start says what failed, the end what
    // the buttons do. Three quarters of the screen, unless that leaves room
    // for fewer than three lines.
    int roomForLines = ScreenHeight * 3 / 4 - stripHeight - 2 * margin;
    if (roomForLines < 3 * l.LineHeight) roomForLines = roomHeight - stripHeight - 2 * margin;
    const auto maxLines = std::size_t(std::max(3, roomForLines / l.LineHeight));
    if (l.Lines.size() > maxLines) {
        std::size_t tail = std::clamp<std::size_t>((maxLines - 1) / 2, 1, 3), head = maxLines - 1 - tail;
        l.Lines.erase(l.Lines.begin() + std::ptrdiff_t(head), l.Lines.end() - std::ptrdiff_t(tail));
        l.Lines.insert(l.Lines.begin() + std::ptrdiff_t(head), "...");
    }

    int textWidth = 0;
    for (const std::string& line : l.Lines) textWidth = std::max(textWidth, Font.TextWidth(line));
    const int textHeight = int(l.Lines.size()) * l.LineHeight;

    l.Width = std::max({chrome + textWidth, buttonsWidth + 2 * stripPad, std::min(px(280), roomWidth)});
    l.StripTop = 2 * margin + std::max(iconSize, textHeight);
    l.Height = l.StripTop + stripHeight;

    l.Icon = {margin, margin, margin + iconSize, margin + iconSize};
    // A short message sits level with the icon's middle; a long one starts at its top.
    int textTop = margin + std::max(0, (iconSize - textHeight) / 2);
    l.Text = {margin + iconSize + iconGap, textTop, margin + iconSize + iconGap + textWidth, textTop + textHeight};

    int right = l.Width - stripPad, top = l.StripTop + stripPad;
    l.Buttons[CancelButton] = {right - buttonWidth, top, right, top + buttonHeight};
    right -= buttonWidth + buttonGap;
    l.Buttons[OKButton] = {right - buttonWidth, top, right, top + buttonHeight};
    return l;
}

std::string ErrorDialogCopyText(std::string_view Title, std::string_view Text, std::string_view LineEnding) {
    constexpr std::string_view Rule = "---------------------------";
    std::string out;
    auto line = [&](std::string_view Part) { (out += Part) += LineEnding; };
    line(Rule);
    line(Title);
    line(Rule);
    line(Text);
    line(Rule);
    std::string captions;
    for (const char* caption : ErrorDialogCaptions) (captions += caption) += "   ";
    line(captions);
    line(Rule);
    return out;
}

std::vector<TColor> ErrorIconPixels(int Size, TColor Background) {
    std::vector<TColor> pixels(std::size_t(std::max(Size, 0)) * std::size_t(std::max(Size, 0)));
    const double centre = Size / 2.0, radius = Size / 2.0 - 0.5;
    const double arm = radius * 0.42, halfStroke = std::max(1.25, Size / 20.0);
    auto inCross = [&](double X, double Y) {
        // Distance to each diagonal segment, clamped to its ends (round caps).
        for (double slope : {1.0, -1.0}) {
            double t = std::clamp((X + slope * Y) / 2.0, -arm, arm);
            double dx = X - t, dy = Y - slope * t;
            if (dx * dx + dy * dy <= halfStroke * halfStroke) return true;
        }
        return false;
    };
    // Each pixel is sampled 4x4 times.
    constexpr int Samples = 4;
    for (int py = 0; py < Size; ++py)
        for (int px = 0; px < Size; ++px) {
            int red = 0, white = 0;
            for (int sy = 0; sy < Samples; ++sy)
                for (int sx = 0; sx < Samples; ++sx) {
                    double x = px + (sx + 0.5) / Samples - centre, y = py + (sy + 0.5) / Samples - centre;
                    if (x * x + y * y > radius * radius) continue;
                    (inCross(x, y) ? white : red)++;
                }
            auto mix = [&](auto Channel) {
                int total = Samples * Samples, rest = total - red - white;
                return (Channel(clErrorRed) * red + Channel(clWhite) * white + Channel(Background) * rest +
                        total / 2) / total;
            };
            pixels[std::size_t(py) * std::size_t(Size) + std::size_t(px)] =
                TColor(mix(Red)) | TColor(mix(Green)) << 8 | TColor(mix(Blue)) << 16;
        }
    return pixels;
}
