#pragma once

#include "SurfaceClientWayland.h"

#include <memory>
#include <string>

struct TXkb;

// The seat's keyboard and pointer: keys are read through xkbcommon (opened
// when the compositor first sends a keymap) and go, with the pointer's moves
// and left-button presses, to the surface that has the focus, unless a modal
// loop of another surface holds its input back.
class TSeatWayland {
public:
    TSeatWayland(const TInputTargetsWayland& Targets, wl_seat* Seat);
    ~TSeatWayland();
    TSeatWayland(const TSeatWayland&) = delete;
    TSeatWayland& operator=(const TSeatWayland&) = delete;

    // The serial of the latest input event, which some requests must name.
    std::uint32_t LastSerial() const noexcept { return FSerial; }
    wl_seat* Seat() const noexcept { return FSeat; }
    void SurfaceGone(wl_surface* Surface) noexcept;
    // The compositor's clipboard, once the registry has named it.
    void SetDataDeviceManager(wl_data_device_manager* Manager) noexcept { FDataDeviceManager = Manager; }
    // Offers Text as the clipboard's content, as of the latest input event;
    // false where the compositor has no clipboard for us.
    bool SetClipboard(std::string Text);

private:
    static const wl_seat_listener SeatListener;
    static const wl_keyboard_listener KeyboardListener;
    static const wl_pointer_listener PointerListener;
    static const wl_data_source_listener SourceListener;
    void Capabilities(std::uint32_t Caps);
    void Keymap(std::uint32_t Format, int Fd, std::uint32_t Size);
    void Key(std::uint32_t Time, std::uint32_t Key, std::uint32_t State);
    bool ReaderConsumed(std::uint32_t Time, std::uint32_t Key, bool Pressed) const noexcept;
    void KeyboardEntered(wl_surface* Surface, const wl_array* Keys);
    TDialogKey DialogKeyOf(std::uint32_t Key) const;
    TSurfaceClientWayland* Target(wl_surface* Surface) const noexcept;

    const TInputTargetsWayland& FTargets;
    wl_seat* FSeat;
    wl_data_device_manager* FDataDeviceManager = nullptr;
    wl_keyboard* FKeyboard = nullptr;
    wl_pointer* FPointer = nullptr;
    std::unique_ptr<TXkb> FXkb;
    wl_data_device* FDataDevice = nullptr;
    wl_data_source* FSource = nullptr;
    std::string FClipboard;
    wl_surface* FKeyboardFocus = nullptr;
    wl_surface* FPointerFocus = nullptr;
    std::uint32_t FSerial = 0;
    bool FKeymapFailed = false;
};
