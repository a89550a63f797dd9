#pragma once

// What a screen reader learns of the program's windows, free of any window
// system: a back end describes its main windows and its error box through the
// two interfaces below and tells TAccessibility when they come and go; the
// accessibility bus (AT-SPI over D-Bus) is looked for only after the first
// frame or when a box opens, and libdbus loaded only when a bus is there, so
// a program nobody listens to pays next to nothing.

#include "Graphics.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A main window, as a frame named by its caption.
class TAccessibleFrame {
public:
    virtual std::string AccessibleCaption() const = 0;
    // The client area, in screen coordinates.
    virtual TRect AccessibleExtents() const = 0;

protected:
    ~TAccessibleFrame() = default;
};

// The error box: a title, a message and the two buttons (OKButton,
// CancelButton of ErrorDialogLayout.h).
class TAccessibleBox {
public:
    virtual std::string_view AccessibleTitle() const = 0;
    virtual std::string_view AccessibleText() const = 0;
    // The box in screen coordinates (at the origin where the window system
    // does not say where it is), and a button in the box's.
    virtual TRect AccessibleExtents() const = 0;
    virtual TRect AccessibleButton(int Button) const = 0;
    // The button Return answers, which holds the keyboard focus.
    virtual int DefaultButton() const = 0;
    // Answers the box as a click on Button does.
    virtual void Press(int Button) = 0;

protected:
    ~TAccessibleBox() = default;
};

// How the bridge gets its connection watched by the back end's event loop:
// Ready runs when Fd can be read; an Fd of -1 ends the watch.
using TWatchFunction = std::function<void(int Fd, std::function<void()> Ready)>;

class TAtspiBridge;

class TAccessibility {
public:
    // ApplicationName names the program until a box brings its title.
    TAccessibility(std::string ApplicationName, TWatchFunction Watch);
    ~TAccessibility();
    TAccessibility(const TAccessibility&) = delete;
    TAccessibility& operator=(const TAccessibility&) = delete;

    // Connects to the accessibility bus, if there is one, unless that was
    // tried before: a back end calls it once its first frame is out, so
    // that the frame never waits for the bus, and a box calls it in case
    // there was no frame.
    void Start() noexcept;
    void FrameShown(TAccessibleFrame& Frame);
    void FrameGone(TAccessibleFrame& Frame) noexcept;
    void BoxOpened(TAccessibleBox& Box) noexcept;
    void DefaultButtonMoved() noexcept;
    void BoxClosed() noexcept;

    const std::string& ApplicationName() const noexcept { return FName; }
    const std::vector<TAccessibleFrame*>& Frames() const noexcept { return FFrames; }
    TAccessibleBox* Box() const noexcept { return FBox; }

private:
    void Connect();
    void Ready() noexcept;
    void Drop() noexcept;

    std::string FName;
    TWatchFunction FWatch;
    std::vector<TAccessibleFrame*> FFrames;
    TAccessibleBox* FBox = nullptr;
    std::unique_ptr<TAtspiBridge> FBridge;
    bool FTried = false;
};
