#include "BackEnds.h"
#include "LibcLate.h"
#include "SysUtils.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string_view Environment(const char* Name) {
    const char* value = std::getenv(Name);
    return value ? value : "";
}

// X11, or Wayland where the X display cannot be opened: a kiosk compositor
// (cage) sets DISPLAY for an Xwayland that may never start. Which one runs
// is settled in AppInit, where the connections are made; the Wayland back
// end is made only then.
class TX11ElseWaylandWidgetSet final : public TWidgetSet {
public:
    TX11ElseWaylandWidgetSet() : FActive(CreateWidgetSetX11()) {}

    void AppInit(TApplicationEvents& Events) override {
        if (FActive->Initialized() || FFellBack) return FActive->AppInit(Events);
        try {
            FActive->AppInit(Events);
        } catch (const EOSError& x11) {
            FFellBack = true;
            FActive = CreateWidgetSetWayland();
            try {
                FActive->AppInit(Events);
            } catch (const Exception& wayland) {
                throw EOSError(std::string(x11.what()) + ", nor " + wayland.what());
            }
            WriteToStderr({ProgramInvocationShortName(), ": ", x11.what(), "; running on the Wayland compositor \"",
                           Environment("WAYLAND_DISPLAY"), "\" instead\n"});
        }
    }
    bool Initialized() const noexcept override { return FActive->Initialized(); }
    std::optional<std::span<const std::uint8_t>> ResourceData(TResourceType Type, std::string_view Name) override {
        return FActive->ResourceData(Type, Name);
    }
    std::unique_ptr<TNativeWindow> CreateNativeWindow(TWindowEvents& Events, const TWindowParams& Params) override {
        return FActive->CreateNativeWindow(Events, Params);
    }
    void ProcessNextMessage() override { FActive->ProcessNextMessage(); }
    void WakeUp() noexcept override { FActive->WakeUp(); }
    TModalResult ErrorDialog(TNativeWindow* Owner, std::string_view Title, std::string_view Text) override {
        return FActive->ErrorDialog(Owner, Title, Text);
    }
    void ReportToConsole(std::string_view Text) noexcept override { FActive->ReportToConsole(Text); }
    std::string ExecutablePath() override { return FActive->ExecutablePath(); }
    std::string_view LineEnding() const noexcept override { return FActive->LineEnding(); }

private:
    std::unique_ptr<TWidgetSet> FActive;
    bool FFellBack = false;
};

} // namespace

// X11 when DISPLAY is set, so that a description's position holds (through
// Xwayland too), with Wayland to fall back on where WAYLAND_DISPLAY is set
// too; Wayland when only WAYLAND_DISPLAY is; BLUEFORM_BACKEND forces either,
// without a fall-back. A back end that cannot start says why in AppInit.
// Called before main, where nothing can be thrown, so an unknown name ends
// the program here.
std::unique_ptr<TWidgetSet> CreateWidgetSet() {
    std::string_view forced = Environment("BLUEFORM_BACKEND");
    if (forced == "x11") return CreateWidgetSetX11();
    if (forced == "wayland") return CreateWidgetSetWayland();
    if (!forced.empty()) {
        WriteToStderr({ProgramInvocationShortName(), ": BLUEFORM_BACKEND=", forced, " names no back end; use x11 or wayland\n"});
        std::exit(EXIT_FAILURE);
    }
    const bool x11 = !Environment("DISPLAY").empty(), wayland = !Environment("WAYLAND_DISPLAY").empty();
    if (x11 && wayland) return std::make_unique<TX11ElseWaylandWidgetSet>();
    if (wayland) return CreateWidgetSetWayland();
    return CreateWidgetSetX11();
}
