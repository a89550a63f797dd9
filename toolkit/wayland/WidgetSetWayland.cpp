/*
 * Runs the Wayland back end: AppInit opens the display once, then an accessibility link named
 * after the executable's file name, whose descriptors the display's loop watches. Windows and the
 * error dialog are built on both, so each needs AppInit first.
 */
#include "WidgetSetWayland.h"

#include "Accessibility.h"
#include "BackEnds.h"
#include "DisplayWayland.h"
#include "ErrorDialogWayland.h"
#include "LibcLate.h"
#include "ProgramFiles.h"
#include "SysUtils.h"
#include "WindowWayland.h"


std::unique_ptr<TWidgetSet> CreateWidgetSetWayland() { return std::make_unique<TWidgetSetWayland>(); }

TWidgetSetWayland::TWidgetSetWayland() = default;
TWidgetSetWayland::~TWidgetSetWayland() = default;

void TWidgetSetWayland::AppInit(TApplicationEvents& Events) {
    FEvents = &Events;
    // A second AppInit only takes the new events; the display and accessibility link are made
    // once.
    if (FDisplay) return;
    FDisplay = std::make_unique<TDisplayWayland>();
    const std::string path = ExecutablePath();
    // Example: "/usr/bin/app" gives "app"; with no '/', find_last_of gives npos, npos + 1 is 0,
    // and the whole path is kept.
    FAccessibility = std::make_unique<TAccessibility>(
        path.substr(path.find_last_of('/') + 1),
        [this](int Fd, bool Write, std::function<void()> Ready) { FDisplay->Watch(Fd, Write, std::move(Ready)); });
    FDisplay->SetReader(*FAccessibility);
}

std::optional<std::span<const std::uint8_t>> TWidgetSetWayland::ResourceData(TResourceType Type, std::string_view Name) {
    return EmbeddedResourceData(Type, Name);
}

std::unique_ptr<TNativeWindow> TWidgetSetWayland::CreateNativeWindow(TWindowEvents& Events, const TWindowParams& Params) {
    if (!FDisplay) throw EInvalidOperation("cannot create a window before Application.Initialize");
    return std::make_unique<TWindowWayland>(*FDisplay, *FAccessibility, *FEvents, Events, Params);
}

void TWidgetSetWayland::ProcessNextMessage() { FDisplay->ProcessNextEvent(); }

// Nothing to do: a request to end comes from a callback of the loop, which
// returns once that callback has run.
void TWidgetSetWayland::WakeUp() noexcept {}

TModalResult TWidgetSetWayland::ErrorDialog(TNativeWindow* Owner, std::string_view Title, std::string_view Text) {
    auto* owner = dynamic_cast<TWindowWayland*>(Owner);
    // The dialog gets an owner only when the owner is a Wayland window whose frame has reached the
    // compositor.
    return RunErrorDialogWayland(*FDisplay, *FAccessibility, owner && owner->Mapped() ? &owner->Toplevel() : nullptr,
                                 Title, Text);
}

void TWidgetSetWayland::ReportToConsole(std::string_view Text) noexcept {
    WriteToStderr({Text, "\n"});
}

std::string TWidgetSetWayland::ExecutablePath() {
    // Cached after the first call; an empty result is looked up again next time.
    if (FExecutablePath.empty()) FExecutablePath = RunningExecutablePath();
    return FExecutablePath;
}
