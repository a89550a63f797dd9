#pragma once

#include "SurfaceClientWayland.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TLibdecor;
class TSeatWayland;

// The one connection to the compositor and the one event loop: the globals
// the back end binds, the outputs' scales, every surface of the program, and
// the loop that reads, dispatches and runs due paints (also inside a modal
// loop). A lost connection or a protocol error ends the program at once with
// one line on stderr: nothing can be shown any more.
class TDisplayWayland final : private TInputTargetsWayland {
public:
    TDisplayWayland();
    ~TDisplayWayland();
    TDisplayWayland(const TDisplayWayland&) = delete;
    TDisplayWayland& operator=(const TDisplayWayland&) = delete;

    wl_display* Display() const noexcept { return FDisplay; }
    wl_compositor* Compositor() const noexcept { return FCompositor; }
    wl_shm* Shm() const noexcept { return FShm; }
    xdg_wm_base* WmBase() const noexcept { return FWmBase; }
    zxdg_decoration_manager_v1* DecorationManager() const noexcept { return FDecorationManager; }
    wp_viewporter* Viewporter() const noexcept { return FViewporter; }
    wp_fractional_scale_manager_v1* FractionalScaleManager() const noexcept { return FFractionalScale; }
    TSeatWayland* Seat() const noexcept { return FSeat.get(); }

    // The integer scale of an output, 1 for one we do not know.
    int OutputScale(wl_output* Output) const noexcept;
    // The largest integer scale of any output, 1 while none is known.
    int LargestScale() const noexcept;
    // The largest output's size in surface units; 0 x 0 before any is known.
    struct TOutputSize {
        int Width = 0, Height = 0;
    };
    TOutputSize LargestOutput() const noexcept;

    void Register(wl_surface* Surface, TSurfaceClientWayland& Client);
    void Unregister(wl_surface* Surface) noexcept;
    TSurfaceClientWayland* ClientOf(wl_surface* Surface) const noexcept override;
    // Where the seat's keys go first, from now on.
    void SetReader(TAccessibility& Reader) noexcept { FReader = &Reader; }
    // Whether input to Surface is held back by a modal loop of another surface.
    bool InputHeld(wl_surface* Surface) const noexcept;

    // Waits for the compositor's next events, dispatches them, then runs the
    // paints they made due.
    void ProcessNextEvent();
    // Serves events until Done says so, with input to every surface but
    // Modal held back; the others still repaint.
    void RunModal(wl_surface* Modal, const std::function<bool()>& Done);
    // One more descriptor for the waits to watch beside the connection: Ready
    // runs when Fd can be read (or written, with Write). An Fd of -1 ends the watch.
    void Watch(int Fd, bool Write, std::function<void()> Ready);

    // libdecor, opened on first call where the compositor draws no frames;
    // nullptr (said once) where it cannot be had.
    TLibdecor* Libdecor();

    // Tells whoever runs the program, once per run, of something it lacks.
    enum class TNote { NoFrame };
    void NoteOnce(TNote Note, std::string_view Why = {});

    // Says what failed on the connection, and ends the program.
    [[noreturn]] void ConnectionFailed();

private:
    struct TOutput {
        wl_output* Output;
        std::uint32_t Name;
        int Scale = 1, PendingScale = 1;
        int Width = 0, Height = 0; // of the current mode, in pixels
    };
    static void Global(void* Data, wl_registry* Registry, std::uint32_t Name, const char* Interface,
                       std::uint32_t Version);
    static void GlobalRemove(void* Data, wl_registry* Registry, std::uint32_t Name);
    static const wl_registry_listener RegistryListener;
    static const wl_output_listener OutputListener;
    static const xdg_wm_base_listener WmBaseListener;
    TSurfaceClientWayland* InputTarget(wl_surface* Surface) const noexcept override;
    TAccessibility* Reader() const noexcept override { return FReader; }
    void WaitAndDispatch();
    void RunDuePaints();

    wl_display* FDisplay = nullptr;
    wl_registry* FRegistry = nullptr;
    wl_compositor* FCompositor = nullptr;
    wl_shm* FShm = nullptr;
    xdg_wm_base* FWmBase = nullptr;
    zxdg_decoration_manager_v1* FDecorationManager = nullptr;
    wp_viewporter* FViewporter = nullptr;
    wp_fractional_scale_manager_v1* FFractionalScale = nullptr;
    wl_data_device_manager* FDataDeviceManager = nullptr;
    std::unique_ptr<TSeatWayland> FSeat;
    std::unique_ptr<TLibdecor> FLibdecor;
    bool FLibdecorTried = false;
    std::vector<std::unique_ptr<TOutput>> FOutputs;
    std::vector<std::pair<wl_surface*, TSurfaceClientWayland*>> FClients;
    wl_surface* FModal = nullptr;
    TAccessibility* FReader = nullptr;
    bool FNotedNoFrame = false;
    std::string FName;
    int FWatchFd = -1;
    short FWatchEvents = 0;
    std::function<void()> FWatchReady;
};
