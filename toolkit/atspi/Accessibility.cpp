#include "Accessibility.h"

#include "AtspiBridge.h"
#include "ErrorDialogLayout.h"
#include "LibcLate.h"

#include <algorithm>
#include <cerrno>
#include <exception>

// A bus that fails is said once on standard error and then left alone: the
// program and its box go on as if nobody listened.

namespace {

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

TAccessibility::TAccessibility(std::string ApplicationName, TWatchFunction Watch)
    : FName(std::move(ApplicationName)), FWatch(std::move(Watch)) {}

TAccessibility::~TAccessibility() { Drop(); }

void TAccessibility::Start() noexcept {
    if (FTried) return;
    FTried = true;
    try {
        Connect();
    } catch (...) {
        Note("no screen reader can follow the program");
        Drop();
    }
}

void TAccessibility::FrameShown(TAccessibleFrame& Frame) {
    if (std::ranges::find(FFrames, &Frame) != FFrames.end()) return;
    FFrames.push_back(&Frame);
    if (!FBridge) return;
    try {
        FBridge->FrameShown(int(FFrames.size()) - 1);
    } catch (...) {
        Note("cannot announce a window");
    }
}

void TAccessibility::FrameGone(TAccessibleFrame& Frame) noexcept { std::erase(FFrames, &Frame); }

void TAccessibility::BoxOpened(TAccessibleBox& Box) noexcept {
    FBox = &Box;
    Start();
    if (!FBridge) return;
    try {
        FBridge->BoxOpened();
    } catch (...) {
        Note("cannot announce the error box");
    }
}

void TAccessibility::DefaultButtonMoved() noexcept {
    if (!FBridge || !FBox) return;
    try {
        FBridge->DefaultButtonMoved(FBox->DefaultButton() == OKButton ? CancelButton : OKButton);
    } catch (...) {
        Note("cannot announce the focused button");
    }
}

void TAccessibility::BoxClosed() noexcept {
    if (FBridge && FBox) {
        try {
            FBridge->BoxClosed();
        } catch (...) {
            Note("cannot announce that the error box closed");
        }
    }
    FBox = nullptr;
}

void TAccessibility::Connect() {
    const std::string address = TAtspiBridge::FindBus();
    if (address.empty()) return;
    FBridge = std::make_unique<TAtspiBridge>(*this, address);
    const int fd = FBridge->Fd();
    if (fd < 0) throw EOSError("the accessibility bus's connection has no descriptor to wait on");
    FWatch(fd, [this] { Ready(); });
}

void TAccessibility::Ready() noexcept {
    bool connected = false;
    try {
        connected = FBridge && FBridge->Ready();
    } catch (...) {
        Note("cannot answer the screen reader");
    }
    if (!connected) {
        if (FBridge)
            WriteToStderr({ProgramInvocationShortName(), ": accessibility: the accessibility bus went away\n"});
        Drop();
    }
}

void TAccessibility::Drop() noexcept {
    if (!FBridge) return;
    try {
        FWatch(-1, {});
    } catch (...) {
    }
    FBridge.reset();
}
