#include "WidgetSetX11.h"

#include "Accessibility.h"
#include "BackEnds.h"
#include "ClipboardX11.h"
#include "DisplayX11.h"
#include "ErrorDialogX11.h"
#include "LibcLate.h"
#include "ProgramFiles.h"
#include "SysUtils.h"
#include "WindowX11.h"

std::unique_ptr<TWidgetSet> CreateWidgetSetX11() { return std::make_unique<TWidgetSetX11>(); }

TWidgetSetX11::TWidgetSetX11() = default;
TWidgetSetX11::~TWidgetSetX11() = default;

void TWidgetSetX11::AppInit(TApplicationEvents& Events) {
    FEvents = &Events;
    if (FDisplay) return;
    std::string path = ExecutablePath();
    std::string name = path.substr(path.find_last_of('/') + 1);
    FDisplay = std::make_unique<TDisplayX11>(name);
    FAccessibility = std::make_unique<TAccessibility>(
        std::move(name),
        [this](int Fd, bool Write, std::function<void()> Ready) { FDisplay->Watch(Fd, Write, std::move(Ready)); });
}

std::optional<std::span<const std::uint8_t>> TWidgetSetX11::ResourceData(TResourceType Type, std::string_view Name) {
    return EmbeddedResourceData(Type, Name);
}

std::unique_ptr<TNativeWindow> TWidgetSetX11::CreateNativeWindow(TWindowEvents& Events, const TWindowParams& Params) {
    if (!FDisplay) throw EInvalidOperation("cannot create a window before Application.Initialize");
    return std::make_unique<TWindowX11>(*FDisplay, *FAccessibility, *FEvents, Events, Params);
}

void TWidgetSetX11::ProcessNextMessage() { FDisplay->ProcessNextEvent(); }

// Nothing to do: every request to end arrives as an event, and the wait
// returns once that event is dispatched. Xlib has no way for the server to run
// our code inside XNextEvent, as Windows does with a sent message.
void TWidgetSetX11::WakeUp() noexcept {}

// The box's modal loop holds back input to all our other windows; the owner
// tells the window manager whose dialog it is, so that it keeps the box above
// the owner and gives it the focus that a click on the owner would take. It
// carries the icon the main window carries.
TModalResult TWidgetSetX11::ErrorDialog(TNativeWindow* Owner, std::string_view Title, std::string_view Text) {
    auto* owner = static_cast<TWindowX11*>(Owner);
    auto icon = ResourceData(TResourceType::GroupIcon, "MAINICON");
    if (!FClipboard) FClipboard = std::make_unique<TClipboardX11>(*FDisplay);
    return RunErrorDialogX11(*FDisplay, *FClipboard, *FEvents, *FAccessibility,
                             owner && owner->OnScreen() ? owner->XWindow() : None, Title, Text,
                             icon.value_or(std::span<const std::uint8_t>{}));
}

void TWidgetSetX11::ReportToConsole(std::string_view Text) noexcept {
    WriteToStderr({Text, "\n"});
}

std::string TWidgetSetX11::ExecutablePath() {
    if (FExecutablePath.empty()) FExecutablePath = RunningExecutablePath();
    return FExecutablePath;
}
