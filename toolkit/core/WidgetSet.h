#pragma once

// The one seam between the toolkit and a native window system. The toolkit
// core talks to a back end only through these classes; a back end reports
// what happens on screen upward through TWinControl's input functions.

#include "Graphics.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class TWinControl;

enum class TResourceType : std::uint16_t { RCData = 10, GroupIcon = 14, Manifest = 24 };

enum class TModalResult { OK, Cancel };

// Where a paint draws; it exists for the length of one paint.
class TPaintSurface {
public:
    virtual void FillRect(const TRect& R, TColor Color) = 0;

protected:
    ~TPaintSurface() = default;
};

// One native top-level window.
class TNativeWindow {
public:
    virtual ~TNativeWindow() = default;
    virtual void Show() = 0;
    virtual void SetCaption(std::string_view Caption) = 0;
    // Places the client area; the frame grows outward around it.
    virtual void SetClientBounds(const TRect& Client) = 0;
    // Large and small window icons from an icon-group resource of the executable.
    virtual void SetIcon(std::span<const std::uint8_t> IconGroup) = 0;
};

struct TWindowParams {
    std::string Caption;
    TRect Client; // in screen coordinates
};

class TWidgetSet {
public:
    virtual ~TWidgetSet() = default;

    // Connects to the window system and reads the screen; before this no window can exist.
    virtual void AppInit() = 0;
    virtual bool Initialized() const noexcept = 0;

    // Resources the executable carries; names compare without regard to case.
    virtual std::optional<std::span<const std::uint8_t>> FindResource(TResourceType Type, std::string_view Name) = 0;

    // Creates the window hidden. Events for it go to Control.
    virtual std::unique_ptr<TNativeWindow> CreateWindow(TWinControl& Control, const TWindowParams& Params) = 0;

    // Waits for the next message and dispatches it.
    virtual void HandleMessage() = 0;

    // The modal error box: OK and Cancel buttons and an error icon.
    virtual TModalResult ErrorDialog(std::string_view Title, std::string_view Text) = 0;

    // For failures that come before the window system is reachable.
    virtual void ReportToConsole(std::string_view Text) noexcept = 0;
    virtual void DebugLog(std::string_view Text) noexcept = 0;

    virtual std::string ExecutablePath() = 0;
    virtual std::string_view LineEnding() const noexcept = 0;
};

// Made by the back end linked into the program.
std::unique_ptr<TWidgetSet> CreateWidgetSet();
