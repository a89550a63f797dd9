#pragma once

// What a screen reader learns of the program's windows, free of any window
// system: a back end describes its main windows and its error box through the
// two interfaces below, tells TAccessibility when they come, go and get the
// keyboard, and hands it each key before acting on it. The accessibility bus
// (AT-SPI over D-Bus) is looked for only after the first frame or when a box
// opens, libdbus loaded only when a bus may be there, and nothing waits on a
// bus but a key, for at most a second: a program nobody listens to pays next
// to nothing, and a bus that hangs holds up nothing.

#include "Graphics.h"

#include <cstdint>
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

// A key as a screen reader hears it, numbered as X11 numbers keys.
struct TAccessibleKey {
    bool Pressed = true;          // else released
    std::uint32_t Sym = 0;        // the keysym, with the modifiers held applied
    std::uint32_t Code = 0;       // the physical key
    std::uint32_t Modifiers = 0;  // the modifier state (ShiftMask, ControlMask...)
    std::uint32_t Time = 0;       // the window system's time of the key, in milliseconds
    std::string Text;             // the character it types, else the key's name ("Tab")
    bool Printable = false;       // Text is a character it types
};

// Sets Key's Text and Printable from its Sym, as X11 toolkits do: Latin-1
// keysyms are their characters, 0x01000000 + U is the character U, and any
// other key goes by Name, its keysym's name (nullptr for none).
void DescribeKey(TAccessibleKey& Key, const char* Name);

// How the bridge gets its connection watched by the back end's event loop:
// Ready runs when Fd can be read, or also written when Write is set; an Fd of
// -1 ends the watch.
using TWatchFunction = std::function<void(int Fd, bool Write, std::function<void()> Ready)>;

class TAtspiBridge;

class TAccessibility {
public:
    // ApplicationName names the program until a box brings its title.
    TAccessibility(std::string ApplicationName, TWatchFunction Watch);
    ~TAccessibility();
    TAccessibility(const TAccessibility&) = delete;
    TAccessibility& operator=(const TAccessibility&) = delete;

    // Looks for the accessibility bus, unless that was done: a back end
    // calls it once its first frame is out, so that the frame never waits
    // for the bus. Without one running now the program asks for none, and
    // takes one that comes later.
    void Start() noexcept;
    void FrameShown(TAccessibleFrame& Frame);
    void FrameGone(TAccessibleFrame& Frame) noexcept;
    // Frame got (or lost) the keyboard. A back end that never says so has
    // its frames taken as active whenever no box is up.
    void FrameFocused(TAccessibleFrame& Frame, bool Focused) noexcept;
    // A box asks for the bus as other toolkits do: the session bus starts
    // it where it is installed and none runs.
    void BoxOpened(TAccessibleBox& Box) noexcept;
    void DefaultButtonMoved() noexcept;
    void BoxClosed() noexcept;

    // Whether a screen reader may be listening: when not, a back end need
    // not make up a key for KeyConsumed.
    bool Listening() const noexcept { return FBridge != nullptr; }
    // Tells a screen reader of Key before the program acts on it; true when
    // the reader consumed it (one of its commands), and the program drops it.
    bool KeyConsumed(const TAccessibleKey& Key) noexcept;

    struct TFrameEntry {
        TAccessibleFrame* Frame;
        int Focus; // 1 has the keyboard, 0 has not, -1 unknown
    };
    const std::string& ApplicationName() const noexcept { return FName; }
    const std::vector<TFrameEntry>& Frames() const noexcept { return FFrames; }
    // A frame is active while it has the keyboard and no box is over it.
    bool FrameActive(std::size_t Index) const noexcept { return FFrames[Index].Focus != 0 && !FBox; }
    TAccessibleBox* Box() const noexcept { return FBox; }

private:
    void Connect(bool Launch);
    void Ready() noexcept;
    void Update() noexcept;
    void Drop() noexcept;
    int IndexOf(const TAccessibleFrame& Frame) const noexcept;

    std::string FName;
    TWatchFunction FWatch;
    std::vector<TFrameEntry> FFrames;
    TAccessibleBox* FBox = nullptr;
    std::unique_ptr<TAtspiBridge> FBridge;
    bool FTried = false;
    int FWatchedFd = -1;
    bool FWatchedWrite = false;
};
