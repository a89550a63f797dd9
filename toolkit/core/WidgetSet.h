#pragma once

// The one seam between the toolkit and a native window system, both ways:
// the core calls down through TWidgetSet and TNativeWindow; a back end calls
// up through TWindowEvents and TApplicationEvents. A back end includes this
// header and nothing else of the core.

#include "Graphics.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// What a resource of each type holds differs by back end where the platform
// decides the format: GroupIcon is the icon-group directory on Windows (its
// images are separate resources) and on X11 the window manager's icon value,
// made when the program is built.
enum class TResourceType : std::uint16_t { RCData = 10, GroupIcon = 14, Manifest = 24 };

enum class TModalResult { OK, Cancel };

// ---- Upward: what a back end reports ----

// What happens to one native window; the control it was made for listens.
class TWindowEvents {
public:
    virtual void PaintRequested(TPaintSurface& Surface) = 0;
    virtual void Resized(std::int32_t ClientWidth, std::int32_t ClientHeight) = 0;
    // The user asked the window to close; whether it does is the listener's choice.
    virtual void CloseRequested() = 0;

protected:
    ~TWindowEvents() = default;
};

// What happens to the program as a whole; the application listens.
class TApplicationEvents {
public:
    // The window system asked the program to end.
    virtual void QuitRequested() noexcept = 0;
    // A failure caught where it cannot travel on: in a callback of the window
    // system, through whose frames no exception may pass.
    virtual void CallbackFailed(std::exception_ptr Failure) = 0;

protected:
    ~TApplicationEvents() = default;
};

// ---- Downward: what the core asks of a back end ----

// One native top-level window.
class TNativeWindow {
public:
    virtual ~TNativeWindow() = default;
    virtual void Show() = 0;
    virtual void SetCaption(std::string_view Caption) = 0;
    // Places the client area; the frame grows outward around it.
    virtual void SetClientBounds(const TRect& Client) = 0;
    // Large and small window icons from a GroupIcon resource of the executable.
    virtual void SetIcon(std::span<const std::uint8_t> IconGroup) = 0;
};

struct TWindowParams {
    std::string Caption;
    TRect Client; // in screen coordinates
};

class TWidgetSet {
public:
    virtual ~TWidgetSet() = default;

    // Connects to the window system and reads the screen; before this no
    // window can exist. Events about the program go to Events from now on.
    virtual void AppInit(TApplicationEvents& Events) = 0;
    virtual bool Initialized() const noexcept = 0;

    // Resources the executable carries; names compare without regard to case.
    virtual std::optional<std::span<const std::uint8_t>> ResourceData(TResourceType Type, std::string_view Name) = 0;

    // Creates the window hidden. What happens to it goes to Events.
    virtual std::unique_ptr<TNativeWindow> CreateNativeWindow(TWindowEvents& Events, const TWindowParams& Params) = 0;

    // Waits for the next message and dispatches it.
    virtual void ProcessNextMessage() = 0;
    // Makes the ProcessNextMessage that waits now, or the next one, return:
    // the program is to end, which its loop sees only between messages.
    virtual void WakeUp() noexcept = 0;

    // The modal error box: OK and Cancel buttons and an error icon. Other
    // windows of the program take no input while it is up, but still repaint.
    // Owner is the main window once it is made; while it is on screen the box
    // belongs to it. A box that goes because the program is to end (the
    // window system's request to quit) answers Cancel, its text kept on the
    // console. A box that cannot be shown raises.
    virtual TModalResult ErrorDialog(TNativeWindow* Owner, std::string_view Title, std::string_view Text) = 0;

    // For what cannot be shown in a window: failures that come before the
    // window system is reachable, and notes for whoever runs the program.
    virtual void ReportToConsole(std::string_view Text) noexcept = 0;

    virtual std::string ExecutablePath() = 0;
    virtual std::string_view LineEnding() const noexcept = 0;
};

// Made by the back end linked into the program.
std::unique_ptr<TWidgetSet> CreateWidgetSet();
