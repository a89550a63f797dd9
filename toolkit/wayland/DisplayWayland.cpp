/*
 * Connects to the compositor and binds the globals the registry announces during the constructor's
 * round trip. It then keeps each output's mode and scale, each surface with its client, and the
 * modal surface that holds input back from the others. An output's scale takes effect on its done
 * event and is told to every client; a removed output is reported as gone before it is destroyed.
 * The loop prepares a read, flushes, polls the connection and an optional watched descriptor,
 * reads and dispatches, then runs due paints outside the library's dispatch. Every failure on the
 * connection goes to ConnectionFailed, which writes one line and ends the process.
 */
#include "DisplayWayland.h"

#include "LibcLate.h"
#include "LibdecorWayland.h"
#include "SeatWayland.h"
#include "SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>

namespace {

// Binds at the lower of the offered and wanted versions, so the compositor sends only what that
// version defines. For example, a wl_seat offered at 9 is bound at 5.
template <class T> T* Bind(wl_registry* Registry, std::uint32_t Name, const wl_interface& Interface,
                           std::uint32_t Offered, std::uint32_t Wanted) {
    return static_cast<T*>(wl_registry_bind(Registry, Name, &Interface, std::min(Offered, Wanted)));
}

} // namespace

const wl_registry_listener TDisplayWayland::RegistryListener{.global = Global, .global_remove = GlobalRemove};

const wl_output_listener TDisplayWayland::OutputListener{
    .geometry = [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                   const char*, const char*, std::int32_t) {},
    .mode =
        [](void* Data, wl_output* Output, std::uint32_t Flags, std::int32_t Width, std::int32_t Height, std::int32_t) {
            // Only the current mode gives the size; the other modes an output lists are ignored.
            if (!(Flags & WL_OUTPUT_MODE_CURRENT)) return;
            for (auto& o : static_cast<TDisplayWayland*>(Data)->FOutputs)
                if (o->Output == Output) {
                    o->Width = Width;
                    o->Height = Height;
                }
        },
    .done =
        [](void* Data, wl_output* Output) {
            auto* self = static_cast<TDisplayWayland*>(Data);
            for (auto& o : self->FOutputs)
                if (o->Output == Output && o->Scale != o->PendingScale) {
                    o->Scale = o->PendingScale;
                    for (auto& [surface, client] : self->FClients) client->OutputsChanged();
                }
        },
    .scale =
        [](void* Data, wl_output* Output, std::int32_t Factor) {
            // A factor below 1 is kept at 1, so the divisions by Scale in LargestOutput never
            // divide by zero.
            for (auto& o : static_cast<TDisplayWayland*>(Data)->FOutputs)
                if (o->Output == Output) o->PendingScale = std::max(1, Factor);
        },
    .name = [](void*, wl_output*, const char*) {},
    .description = [](void*, wl_output*, const char*) {},
};

const xdg_wm_base_listener TDisplayWayland::WmBaseListener{
    .ping = [](void*, xdg_wm_base* Base, std::uint32_t Serial) { xdg_wm_base_pong(Base, Serial); }};

TDisplayWayland::TDisplayWayland() {
    LoadWaylandClient();
    // FName is used only in messages: wl_display_connect(nullptr) reads WAYLAND_DISPLAY itself,
    // and wayland-0 is its default.
    const char* name = std::getenv("WAYLAND_DISPLAY");
    FName = name && *name ? name : "wayland-0";
    FDisplay = wl_display_connect(nullptr);
    if (!FDisplay)
        throw EOSError("cannot connect to the Wayland compositor \"" + FName + "\": " + std::strerror(errno));
    FRegistry = wl_display_get_registry(FDisplay);
    wl_registry_add_listener(FRegistry, &RegistryListener, this);
    // One round trip delivers the globals announced at binding, so the checks below see all of
    // them. A failure here ends the program.
    if (wl_display_roundtrip(FDisplay) < 0) ConnectionFailed();
    // The seat and the data device manager may be announced in either order, so the seat gets the
    // manager only after the round trip.
    if (FSeat) FSeat->SetDataDeviceManager(FDataDeviceManager);
    auto missing = [&](const char* what) {
        return EOSError("the Wayland compositor \"" + FName + "\" offers no " + what);
    };
    // An older wl_compositor is not bound in Global, so it is reported here as absent.
    if (!FCompositor) throw missing("wl_compositor of version 4 or later");
    if (!FShm) throw missing("wl_shm");
    if (!FWmBase) throw missing("xdg_wm_base (xdg-shell)");
}

TDisplayWayland::~TDisplayWayland() {
    // Libdecor and the seat go first, before the globals they may use; the registry is destroyed
    // before the display is disconnected.
    FLibdecor.reset();
    FSeat.reset();
    for (auto& o : FOutputs) wl_output_destroy(o->Output);
    if (FFractionalScale) wp_fractional_scale_manager_v1_destroy(FFractionalScale);
    if (FViewporter) wp_viewporter_destroy(FViewporter);
    if (FDataDeviceManager) wl_data_device_manager_destroy(FDataDeviceManager);
    if (FDecorationManager) zxdg_decoration_manager_v1_destroy(FDecorationManager);
    if (FWmBase) xdg_wm_base_destroy(FWmBase);
    if (FShm) wl_shm_destroy(FShm);
    if (FCompositor) wl_compositor_destroy(FCompositor);
    if (FRegistry) wl_registry_destroy(FRegistry);
    if (FDisplay) wl_display_disconnect(FDisplay);
}

void TDisplayWayland::Global(void* Data, wl_registry* Registry, std::uint32_t Name, const char* Interface,
                             std::uint32_t Version) {
    auto* self = static_cast<TDisplayWayland*>(Data);
    auto is = [Interface](const wl_interface& I) { return std::strcmp(Interface, I.name) == 0; };
    if (is(wl_compositor_interface) && Version >= 4)
        self->FCompositor = Bind<wl_compositor>(Registry, Name, wl_compositor_interface, Version, 4);
    else if (is(wl_shm_interface))
        self->FShm = Bind<wl_shm>(Registry, Name, wl_shm_interface, Version, 1);
    else if (is(xdg_wm_base_interface)) {
        self->FWmBase = Bind<xdg_wm_base>(Registry, Name, xdg_wm_base_interface, Version, 2);
        // The listener is added right after binding, so pings that arrive within the same round
        // trip are answered.
        xdg_wm_base_add_listener(self->FWmBase, &WmBaseListener, self);
    } else if (is(zxdg_decoration_manager_v1_interface))
        self->FDecorationManager =
            Bind<zxdg_decoration_manager_v1>(Registry, Name, zxdg_decoration_manager_v1_interface, Version, 1);
    else if (is(wl_data_device_manager_interface))
        self->FDataDeviceManager =
            Bind<wl_data_device_manager>(Registry, Name, wl_data_device_manager_interface, Version, 3);
    else if (is(wp_viewporter_interface))
        self->FViewporter = Bind<wp_viewporter>(Registry, Name, wp_viewporter_interface, Version, 1);
    else if (is(wp_fractional_scale_manager_v1_interface))
        self->FFractionalScale = Bind<wp_fractional_scale_manager_v1>(
            Registry, Name, wp_fractional_scale_manager_v1_interface, Version, 1);
    else if (is(wl_output_interface) && Version >= 2) {
        // Outputs below version 2 are skipped, because the scale and done events exist only from
        // version 2. The global name is kept so that GlobalRemove can find the output.
        auto output = std::make_unique<TOutput>(TOutput{Bind<wl_output>(Registry, Name, wl_output_interface, Version, 2), Name});
        wl_output_add_listener(output->Output, &OutputListener, self);
        self->FOutputs.push_back(std::move(output));
    } else if (is(wl_seat_interface) && !self->FSeat)
        self->FSeat = std::make_unique<TSeatWayland>(static_cast<const TInputTargetsWayland&>(*self), Bind<wl_seat>(Registry, Name, wl_seat_interface, Version, 5));
}

void TDisplayWayland::GlobalRemove(void* Data, wl_registry*, std::uint32_t Name) {
    auto* self = static_cast<TDisplayWayland*>(Data);
    // Only outputs are looked up by global name; the removal of any other global is ignored.
    auto gone = std::ranges::find_if(self->FOutputs, [&](const auto& o) { return o->Name == Name; });
    if (gone == self->FOutputs.end()) return;
    // Clients hear OutputGone while the wl_output still exists, so they can drop it. They hear
    // OutputsChanged once the list no longer holds it.
    for (auto& [surface, client] : self->FClients) client->OutputGone((*gone)->Output);
    wl_output_destroy((*gone)->Output);
    self->FOutputs.erase(gone);
    for (auto& [surface, client] : self->FClients) client->OutputsChanged();
}

int TDisplayWayland::OutputScale(wl_output* Output) const noexcept {
    for (auto& o : FOutputs)
        if (o->Output == Output) return o->Scale;
    return 1;
}

int TDisplayWayland::LargestScale() const noexcept {
    int scale = 1;
    for (auto& o : FOutputs) scale = std::max(scale, o->Scale);
    return scale;
}

// Outputs are compared by area in surface units: 3840x2160 at scale 2 counts as 1920x1080, which
// is smaller than 2560x1440 at scale 1. An output whose mode is not yet known has area 0 and never
// wins.
TDisplayWayland::TOutputSize TDisplayWayland::LargestOutput() const noexcept {
    TOutputSize largest;
    for (auto& o : FOutputs)
        if (o->Width / o->Scale * (o->Height / o->Scale) > largest.Width * largest.Height)
            largest = {o->Width / o->Scale, o->Height / o->Scale};
    return largest;
}

void TDisplayWayland::Register(wl_surface* Surface, TSurfaceClientWayland& Client) {
    FClients.emplace_back(Surface, &Client);
}

void TDisplayWayland::Unregister(wl_surface* Surface) noexcept {
    // Every entry for the surface is removed, so a surface registered twice is fully gone.
    std::erase_if(FClients, [&](const auto& c) { return c.first == Surface; });
    if (FSeat) FSeat->SurfaceGone(Surface);
}

TSurfaceClientWayland* TDisplayWayland::ClientOf(wl_surface* Surface) const noexcept {
    for (auto& [surface, client] : FClients)
        if (surface == Surface) return client;
    return nullptr;
}

// With no modal loop running, every surface takes input; inside one, only the modal surface does.
bool TDisplayWayland::InputHeld(wl_surface* Surface) const noexcept { return FModal && Surface != FModal; }

TSurfaceClientWayland* TDisplayWayland::InputTarget(wl_surface* Surface) const noexcept {
    // A held surface has no target, so input to it goes nowhere.
    return InputHeld(Surface) ? nullptr : ClientOf(Surface);
}

TLibdecor* TDisplayWayland::Libdecor() {
    // Tried once only: a failure is noted once, and every later call returns nullptr without
    // trying again.
    if (!FLibdecorTried) {
        FLibdecorTried = true;
        try {
            FLibdecor = std::make_unique<TLibdecor>(FDisplay);
        } catch (const std::exception& e) {
            NoteOnce(TNote::NoFrame, e.what());
        }
    }
    return FLibdecor.get();
}

void TDisplayWayland::NoteOnce(TNote Note, std::string_view Why) {
    // The flag keeps the line to one per run.
    if (Note != TNote::NoFrame || FNotedNoFrame) return;
    FNotedNoFrame = true;
    WriteToStderr({ProgramInvocationShortName(), ": the Wayland compositor \"", FName,
                   "\" does not draw window frames, nor can libdecor", Why.empty() ? "" : ": ", Why,
                   "; the windows have none\n"});
}

void TDisplayWayland::ConnectionFailed() {
    int error = wl_display_get_error(FDisplay);
    // EPROTO means the compositor sent a protocol error, so its code, interface and object id are
    // reported instead of an errno text.
    if (error == EPROTO) {
        const wl_interface* interface = nullptr;
        std::uint32_t id = 0;
        std::uint32_t code = wl_display_get_protocol_error(FDisplay, &interface, &id);
        WriteToStderr({ProgramInvocationShortName(), ": the Wayland compositor \"", FName,
                       "\" ended the connection for protocol error ", std::to_string(code), " on ",
                       interface ? interface->name : "?", "@", std::to_string(id), "\n"});
    } else {
        // Where the display holds no error, the errno of the failed call is used.
        const int cause = error ? error : errno;
        WriteToStderr({ProgramInvocationShortName(), ": lost the connection to the Wayland compositor \"", FName, "\": ",
                       std::strerror(cause), "\n"});
    }
    // _Exit skips atexit handlers and static destructors, so nothing further runs against the lost
    // connection.
    std::_Exit(EXIT_FAILURE);
}

// The read is prepared before the wait, so that no other reader can take the
// events this one waits for, and queued events are dispatched first.
void TDisplayWayland::WaitAndDispatch() {
    // prepare_read fails while events are already queued; those are dispatched until the queue is
    // empty.
    while (wl_display_prepare_read(FDisplay) != 0)
        if (wl_display_dispatch_pending(FDisplay) < 0) ConnectionFailed();
    pollfd p{wl_display_get_fd(FDisplay), POLLIN, 0};
    // Requests are sent before the wait, or answers to them may never come. While the socket is
    // full (EAGAIN), the loop waits until it can take more.
    while (wl_display_flush(FDisplay) < 0) {
        if (errno != EAGAIN) {
            // A prepared read must be cancelled before giving up.
            wl_display_cancel_read(FDisplay);
            ConnectionFailed();
        }
        pollfd out{p.fd, POLLOUT, 0};
        poll(&out, 1, -1);
    }
    pollfd fds[2] = {p, {FWatchFd, FWatchEvents, 0}};
    // Events are read only when the connection itself is readable. Every other outcome cancels the
    // read, since each prepare_read needs either a read or a cancel.
    if (poll(fds, FWatchFd < 0 ? 1 : 2, -1) > 0 && fds[0].revents != 0) {
        if (wl_display_read_events(FDisplay) < 0) ConnectionFailed();
    } else {
        wl_display_cancel_read(FDisplay); // interrupted, or the watch: the caller comes back
    }
    // revents starts at 0, so after an interrupted poll the watch does not run.
    if (FWatchFd >= 0 && fds[1].revents != 0) {
        // A copy: Ready may end the watch, which would free it while it runs.
        std::function<void()> watch = FWatchReady;
        watch();
    }
    if (wl_display_dispatch_pending(FDisplay) < 0) ConnectionFailed();
}

void TDisplayWayland::Watch(int Fd, bool Write, std::function<void()> Ready) {
    // An empty Ready ends the watch, just as an Fd of -1 does. A write watch asks for POLLIN as
    // well as POLLOUT.
    FWatchFd = Ready ? Fd : -1;
    FWatchEvents = short(Write ? POLLIN | POLLOUT : POLLIN);
    FWatchReady = std::move(Ready);
}

// Paints run here rather than in the callbacks: a failed paint raises the
// error box, whose own loop must not run inside the library's dispatch.
void TDisplayWayland::RunDuePaints() {
    // Walked by index, not by iterator: a paint can open the error box, which registers a surface
    // and grows FClients while the walk runs.
    for (std::size_t i = 0; i < FClients.size(); ++i) FClients[i].second->PaintIfDue();
    // EAGAIN is let pass, because the next wait flushes again before it polls.
    if (wl_display_flush(FDisplay) < 0 && errno != EAGAIN) ConnectionFailed();
}

void TDisplayWayland::ProcessNextEvent() {
    WaitAndDispatch();
    RunDuePaints();
}

void TDisplayWayland::RunModal(wl_surface* Modal, const std::function<bool()>& Done) {
    // The outer modal surface is put back when this loop ends, even by an exception, so nested
    // boxes each return input to the one below. Every client then hears ModalEnded.
    wl_surface* outer = FModal;
    FModal = Modal;
    struct TRestore {
        TDisplayWayland& Self;
        wl_surface* Outer;
        ~TRestore() {
            Self.FModal = Outer;
            for (auto& [surface, client] : Self.FClients) client->ModalEnded();
        }
    } restore{*this, outer};
    // Paints already due run before the first wait, so they do not wait for some unrelated event.
    RunDuePaints();
    while (!Done()) {
        WaitAndDispatch();
        RunDuePaints();
    }
}
