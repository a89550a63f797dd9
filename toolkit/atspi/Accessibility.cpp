/*
 * TAccessibility keeps the program's frames and its error box, and passes each change to the
 * TAtspiBridge once there is one. Start and BoxOpened share FTried, so only the first of them
 * connects. Every bridge call is wrapped: a failure is reported on standard error through Note,
 * and a broken connection drops the bridge. After each bridge call, Update rearms the event-loop
 * watch on the bridge's descriptor.
 */
#include "Accessibility.h"

#include "AtspiBridge.h"
#include "ErrorDialogLayout.h"
#include "LibcLate.h"
#include "Utf8.h"

#include <algorithm>
#include <exception>

// A bus that fails is said once on standard error and then left alone: the
// program and its box go on as if nobody listened.

namespace {

// Must run inside a catch handler: the bare rethrow recovers the exception in flight to print its
// message, and every caller here calls it from one.
void Note(const char* What) noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        WriteToStderr({ProgramInvocationShortName(), ": accessibility: ", What, ": ", e.what(), "\n"});
    } catch (...) {
        WriteToStderr({ProgramInvocationShortName(), ": accessibility: ", What, "\n"});
    }
}

} // namespace

void DescribeKey(TAccessibleKey& Key, const char* Name) {
    const std::uint32_t sym = Key.Sym;
    // For example, 0x41 gives 'A' and 0x010020AC gives U+20AC. A keysym such as 0xFF0D is in
    // neither range, so it gives 0 and falls back to Name.
    const char32_t character = (sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF) ? char32_t(sym)
                               : (sym & 0xFF000000) == 0x01000000                         ? char32_t(sym & 0xFFFFFF)
                                                                                          : 0;
    Key.Text.clear();
    // This excludes control characters: 0x0100000A maps to 0x0A, is not printable, and takes its
    // Text from Name.
    Key.Printable = character >= 0x20 && character != 0x7F;
    if (Key.Printable)
        AppendUtf8(Key.Text, character);
    else if (Name)
        Key.Text = Name;
}

TAccessibility::TAccessibility(std::string ApplicationName, TWatchFunction Watch)
    : FName(std::move(ApplicationName)), FWatch(std::move(Watch)) {}

TAccessibility::~TAccessibility() { Drop(); }

void TAccessibility::Start() noexcept {
    if (FTried) return;
    FTried = true;
    Connect(false);
}

void TAccessibility::Connect(bool Launch) {
    try {
        // With no bus address in the environment FBridge stays null, and Update returns at once.
        if (!TAtspiBridge::BusMayExist()) return;
        FBridge = std::make_unique<TAtspiBridge>(*this, Launch);
    } catch (...) {
        Note("no screen reader can follow the program");
        Drop();
    }
    // Registers the watch on the new bridge's descriptor, or drops a bridge that has none.
    Update();
}

int TAccessibility::IndexOf(const TAccessibleFrame& Frame) const noexcept {
    for (std::size_t i = 0; i < FFrames.size(); ++i)
        if (FFrames[i].Frame == &Frame) return int(i);
    return -1;
}

void TAccessibility::FrameShown(TAccessibleFrame& Frame) {
    if (IndexOf(Frame) >= 0) return;
    // The entry is kept even without a bridge, so that a bridge connected later can announce it.
    // Its focus starts as -1, meaning unknown.
    FFrames.push_back({&Frame, -1});
    if (!FBridge) return;
    try {
        // The index of the entry just appended.
        FBridge->FrameShown(int(FFrames.size()) - 1);
    } catch (...) {
        Note("cannot announce a window");
    }
    Update();
}

void TAccessibility::FrameGone(TAccessibleFrame& Frame) noexcept {
    // Removing an entry shifts the index of each later frame.
    std::erase_if(FFrames, [&Frame](const TFrameEntry& e) { return e.Frame == &Frame; });
}

void TAccessibility::FrameFocused(TAccessibleFrame& Frame, bool Focused) noexcept {
    const int index = IndexOf(Frame);
    if (index < 0) return;
    // Announced as active: known to have the keyboard, and no box over it.
    auto announced = [this, index] { return FFrames[std::size_t(index)].Focus > 0 && !FBox; };
    // Only a change in the announced state reaches the bridge. For example, Focus going from -1 to
    // 0 with no box is false both before and after, so nothing is sent.
    const bool before = announced();
    FFrames[std::size_t(index)].Focus = Focused ? 1 : 0;
    if (!FBridge || before == announced()) return;
    try {
        FBridge->FrameActivated(index, !before);
    } catch (...) {
        Note("cannot announce a window");
    }
    Update();
}

void TAccessibility::BoxOpened(TAccessibleBox& Box) noexcept {
    // Set before connecting, so that the bridge's announcement after embedding finds the box.
    FBox = &Box;
    if (!FTried) {
        FTried = true;
        // Passing true lets the session bus launch the accessibility bus. A bridge that was
        // started without that permission is given it through Launch instead.
        Connect(true);
    } else if (FBridge) {
        try {
            FBridge->Launch();
        } catch (...) {
            Note("cannot ask for the accessibility bus");
        }
    }
    if (!FBridge) return;
    try {
        FBridge->BoxOpened();
    } catch (...) {
        Note("cannot announce the error box");
    }
    Update();
}

void TAccessibility::DefaultButtonMoved() noexcept {
    if (!FBridge || !FBox) return;
    try {
        // With two buttons, the previous default is whichever one is not the default now.
        FBridge->DefaultButtonMoved(FBox->DefaultButton() == OKButton ? CancelButton : OKButton);
    } catch (...) {
        Note("cannot announce the focused button");
    }
    Update();
}

void TAccessibility::BoxClosed() noexcept {
    if (FBridge && FBox) {
        try {
            FBridge->BoxClosed();
        } catch (...) {
            Note("cannot announce that the error box closed");
        }
    }
    // Cleared before the frames are re-announced, so that FrameActive reports them active again.
    FBox = nullptr;
    // The window under the box is active again if it has the keyboard; one
    // that gets it only now is announced as it does.
    if (FBridge)
        for (std::size_t i = 0; i < FFrames.size(); ++i)
            if (FFrames[i].Focus > 0) {
                try {
                    FBridge->FrameActivated(int(i), true);
                } catch (...) {
                    Note("cannot announce a window");
                }
            }
    Update();
}

bool TAccessibility::KeyConsumed(const TAccessibleKey& Key) noexcept {
    if (!FBridge) return false;
    bool consumed = false;
    try {
        // No answer (not embedded yet, or a reader still late on an earlier key) counts as not
        // consumed.
        consumed = FBridge->KeyEvent(Key).value_or(false);
    } catch (...) {
        Note("cannot tell the screen reader of a key");
    }
    Update();
    return consumed;
}

void TAccessibility::Ready() noexcept {
    bool connected = false;
    try {
        // The bridge returns false when its connection has failed.
        connected = FBridge && FBridge->Ready();
        if (connected)
            if (const std::optional<int> press = FBridge->TakePress(); press && FBox) FBox->Press(*press);
    } catch (...) {
        Note("cannot answer the screen reader");
    }
    if (!connected && FBridge) {
        WriteToStderr({ProgramInvocationShortName(), ": accessibility: the accessibility bus went away\n"});
        Drop();
    }
    Update();
}

// Says what the bridge has to say, and watches its connection as it now needs.
void TAccessibility::Update() noexcept {
    if (!FBridge) return;
    try {
        if (const std::string note = FBridge->TakeNote(); !note.empty())
            WriteToStderr({ProgramInvocationShortName(), ": accessibility: ", note, "\n"});
        const int fd = FBridge->Fd();
        const bool write = FBridge->WantsWrite();
        if (fd < 0) throw EOSError("the accessibility bus's connection has no descriptor to wait on");
        // The watch is rearmed only when the descriptor or the interest in writing changes.
        if (fd == FWatchedFd && write == FWatchedWrite) return;
        FWatch(fd, write, [this] { Ready(); });
        FWatchedFd = fd;
        FWatchedWrite = write;
    } catch (...) {
        Note("no screen reader can follow the program");
        Drop();
    }
}

void TAccessibility::Drop() noexcept {
    if (!FBridge) return;
    try {
        // An Fd of -1 ends the watch. Errors are swallowed because Drop is noexcept and also runs
        // from the destructor.
        FWatch(-1, false, {});
    } catch (...) {
    }
    // Reset so that a later bridge's Update rearms the watch even if it gets the same descriptor
    // number.
    FWatchedFd = -1;
    FBridge.reset();
}
