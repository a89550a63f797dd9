/*
 * Follows one Wayland seat: as the seat reports capabilities it creates or drops the keyboard and
 * pointer, and routes their events to the surface clients that FTargets finds for a surface. The
 * keyboard's keymap is compiled with xkbcommon, loaded at the first keymap, and each key goes to
 * the screen reader from FTargets before the focused client gets it as a TDialogKey. Serials of
 * enter, key and button events are kept for SetClipboard, which offers text as the selection and
 * writes it out when another client asks. Focused surfaces are remembered as raw pointers, so
 * SurfaceGone must be called before a surface is destroyed.
 */
#include "SeatWayland.h"

#include "Accessibility.h"
#include "DynamicLibrary.h"
#include "LibcLate.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <vector>


constexpr std::uint32_t LeftButton = 0x110; // BTN_LEFT of linux/input-event-codes.h

// xkbcommon's functions, and the keymap and state of the current keyboard.
struct TXkb {
    TDynamicLibrary Library{"libxkbcommon.so.0", TDynamicLibrary::TLifetime::Process};
    decltype(&xkb_context_new) ContextNew = LIBRARY_FUNCTION(Library, xkb_context_new);
    decltype(&xkb_context_unref) ContextUnref = LIBRARY_FUNCTION(Library, xkb_context_unref);
    decltype(&xkb_keymap_new_from_string) KeymapNew = LIBRARY_FUNCTION(Library, xkb_keymap_new_from_string);
    decltype(&xkb_keymap_unref) KeymapUnref = LIBRARY_FUNCTION(Library, xkb_keymap_unref);
    decltype(&xkb_state_new) StateNew = LIBRARY_FUNCTION(Library, xkb_state_new);
    decltype(&xkb_state_unref) StateUnref = LIBRARY_FUNCTION(Library, xkb_state_unref);
    decltype(&xkb_state_update_mask) UpdateMask = LIBRARY_FUNCTION(Library, xkb_state_update_mask);
    decltype(&xkb_state_key_get_one_sym) KeySym = LIBRARY_FUNCTION(Library, xkb_state_key_get_one_sym);
    decltype(&xkb_state_serialize_mods) SerializeMods = LIBRARY_FUNCTION(Library, xkb_state_serialize_mods);
    decltype(&xkb_keysym_get_name) KeysymName = LIBRARY_FUNCTION(Library, xkb_keysym_get_name);
    decltype(&xkb_state_mod_name_is_active) ModActive = LIBRARY_FUNCTION(Library, xkb_state_mod_name_is_active);
    decltype(&xkb_keymap_num_layouts_for_key) LayoutsForKey = LIBRARY_FUNCTION(Library, xkb_keymap_num_layouts_for_key);
    decltype(&xkb_keymap_key_get_syms_by_level) SymsByLevel = LIBRARY_FUNCTION(Library, xkb_keymap_key_get_syms_by_level);

    xkb_context* Context = nullptr;
    xkb_keymap* Keymap = nullptr;
    xkb_state* State = nullptr;

    // Context is declared after the function pointers, so ContextNew is already resolved when this
    // initializer runs.
    TXkb() : Context(ContextNew(XKB_CONTEXT_NO_FLAGS)) {
        if (!Context) throw EOSError("xkb_context_new failed");
    }
    // State refers to the keymap and the keymap to the context, so they are released in that
    // order.
    ~TXkb() {
        Reset();
        ContextUnref(Context);
    }
    // Both pointers are nulled so that a keymap that then fails to compile leaves no stale state
    // behind; Key checks State before using it.
    void Reset() {
        if (State) StateUnref(State);
        if (Keymap) KeymapUnref(Keymap);
        State = nullptr;
        Keymap = nullptr;
    }
};

const wl_seat_listener TSeatWayland::SeatListener{
    .capabilities = [](void* Data, wl_seat*, std::uint32_t Caps) { static_cast<TSeatWayland*>(Data)->Capabilities(Caps); },
    .name = [](void*, wl_seat*, const char*) {},
};

const wl_keyboard_listener TSeatWayland::KeyboardListener{
    .keymap = [](void* Data, wl_keyboard*, std::uint32_t Format, std::int32_t Fd,
                 std::uint32_t Size) { static_cast<TSeatWayland*>(Data)->Keymap(Format, Fd, Size); },
    .enter = [](void* Data, wl_keyboard*, std::uint32_t Serial, wl_surface* Surface, wl_array* Keys) {
        auto* self = static_cast<TSeatWayland*>(Data);
        // The latest input serial is kept because wl_data_device.set_selection must carry the
        // serial of a recent input event.
        self->FSerial = Serial;
        self->FKeyboardFocus = Surface;
        self->KeyboardEntered(Surface, Keys);
    },
    .leave = [](void* Data, wl_keyboard*, std::uint32_t, wl_surface* Surface) {
        auto* self = static_cast<TSeatWayland*>(Data);
        self->FKeyboardFocus = nullptr;
        // Surface is checked because the leave event can arrive with none.
        if (auto* client = Surface ? self->FTargets.ClientOf(Surface) : nullptr) client->KeyboardLeft();
    },
    .key = [](void* Data, wl_keyboard*, std::uint32_t Serial, std::uint32_t Time, std::uint32_t Key,
              std::uint32_t State) {
        auto* self = static_cast<TSeatWayland*>(Data);
        self->FSerial = Serial;
        self->Key(Time, Key, State);
    },
    .modifiers = [](void* Data, wl_keyboard*, std::uint32_t, std::uint32_t Depressed, std::uint32_t Latched,
                    std::uint32_t Locked, std::uint32_t Group) {
        auto* self = static_cast<TSeatWayland*>(Data);
        // Modifiers that arrive before a usable keymap are dropped. Group goes in as the locked
        // layout; the depressed and latched layouts are passed as zero.
        if (self->FXkb && self->FXkb->State) self->FXkb->UpdateMask(self->FXkb->State, Depressed, Latched, Locked, 0, 0, Group);
    },
    .repeat_info = [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
};

const wl_pointer_listener TSeatWayland::PointerListener{
    .enter = [](void* Data, wl_pointer*, std::uint32_t Serial, wl_surface* Surface, wl_fixed_t X, wl_fixed_t Y) {
        auto* self = static_cast<TSeatWayland*>(Data);
        self->FSerial = Serial;
        self->FPointerFocus = Surface;
        // Entering also carries the pointer's position, so it is delivered as a first move.
        if (auto* client = self->Target(Surface)) client->PointerMoved(wl_fixed_to_double(X), wl_fixed_to_double(Y));
    },
    .leave = [](void* Data, wl_pointer*, std::uint32_t, wl_surface* Surface) {
        auto* self = static_cast<TSeatWayland*>(Data);
        self->FPointerFocus = nullptr;
        if (auto* client = self->Target(Surface)) client->PointerLeft();
    },
    .motion = [](void* Data, wl_pointer*, std::uint32_t, wl_fixed_t X, wl_fixed_t Y) {
        auto* self = static_cast<TSeatWayland*>(Data);
        // Motion names no surface, so the one from the last enter is used; it is null after a
        // leave or SurfaceGone.
        if (auto* client = self->Target(self->FPointerFocus))
            client->PointerMoved(wl_fixed_to_double(X), wl_fixed_to_double(Y));
    },
    .button = [](void* Data, wl_pointer*, std::uint32_t Serial, std::uint32_t, std::uint32_t Button, std::uint32_t State) {
        auto* self = static_cast<TSeatWayland*>(Data);
        self->FSerial = Serial;
        // Every button's serial is kept, but only the left button reaches the client.
        if (Button != LeftButton) return;
        if (auto* client = self->Target(self->FPointerFocus))
            client->PointerButton(State == WL_POINTER_BUTTON_STATE_PRESSED);
    },
    .axis = [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
    .frame = [](void*, wl_pointer*) {},
    .axis_source = [](void*, wl_pointer*, std::uint32_t) {},
    .axis_stop = [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    .axis_discrete = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
    .axis_value120 = nullptr, // not before version 8
};

// The clipboard's text goes to whoever asks, through the pipe it gives.
const wl_data_source_listener TSeatWayland::SourceListener{
    .target = [](void*, wl_data_source*, const char*) {},
    .send = [](void* Data, wl_data_source*, const char*, std::int32_t Fd) {
        // Short writes are retried until all is written; an error or a zero-byte write ends the
        // loop. The descriptor is closed in every case, so an empty text reaches the reader as an
        // empty stream.
        const std::string& text = static_cast<TSeatWayland*>(Data)->FClipboard;
        for (std::size_t done = 0; done < text.size();) {
            ssize_t n = WaylandSystem->Write(Fd, text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += std::size_t(n);
        }
        WaylandSystem->Close(Fd);
    },
    .cancelled = [](void* Data, wl_data_source* Source) {
        auto* self = static_cast<TSeatWayland*>(Data);
        wl_data_source_destroy(Source);
        // A source cancelled after it was replaced is destroyed without touching the newer
        // FSource.
        if (self->FSource == Source) self->FSource = nullptr;
    },
    .dnd_drop_performed = [](void*, wl_data_source*) {},
    .dnd_finished = [](void*, wl_data_source*) {},
    .action = [](void*, wl_data_source*, std::uint32_t) {},
};

// Returns false when the compositor has no data device manager. The data device is made at first
// use; the previous source is destroyed before the new one takes the selection.
bool TSeatWayland::SetClipboard(std::string Text) {
    wl_data_device_manager* manager = FDataDeviceManager;
    if (!manager) return false;
    if (!FDataDevice) FDataDevice = wl_data_device_manager_get_data_device(manager, FSeat);
    if (FSource) wl_data_source_destroy(FSource);
    FClipboard = std::move(Text);
    FSource = wl_data_device_manager_create_data_source(manager);
    wl_data_source_add_listener(FSource, &SourceListener, this);
    // One text offered under several type names; the send handler writes the same UTF-8 bytes
    // whatever type is asked for.
    for (const char* type : {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT", "STRING"})
        wl_data_source_offer(FSource, type);
    wl_data_device_set_selection(FDataDevice, FSource, FSerial);
    return true;
}

TSeatWayland::TSeatWayland(const TInputTargetsWayland& Targets, wl_seat* Seat) : FTargets(Targets), FSeat(Seat) {
    // Keyboard and pointer only exist once the capabilities event has been dispatched.
    wl_seat_add_listener(FSeat, &SeatListener, this);
}

TSeatWayland::~TSeatWayland() {
    if (FSource) wl_data_source_destroy(FSource);
    // Release also tells the compositor the device is gone; older versions have only the
    // client-side destroy.
    if (FDataDevice && wl_data_device_get_version(FDataDevice) >= WL_DATA_DEVICE_RELEASE_SINCE_VERSION)
        wl_data_device_release(FDataDevice);
    else if (FDataDevice)
        wl_data_device_destroy(FDataDevice);
    if (FKeyboard) wl_keyboard_destroy(FKeyboard);
    if (FPointer) wl_pointer_destroy(FPointer);
    wl_seat_destroy(FSeat);
}

void TSeatWayland::SurfaceGone(wl_surface* Surface) noexcept {
    if (FKeyboardFocus == Surface) FKeyboardFocus = nullptr;
    if (FPointerFocus == Surface) FPointerFocus = nullptr;
}

TSurfaceClientWayland* TSeatWayland::Target(wl_surface* Surface) const noexcept {
    return Surface ? FTargets.InputTarget(Surface) : nullptr;
}

// Each device is created when its capability appears and destroyed when it goes, and its focus is
// cleared with it.
void TSeatWayland::Capabilities(std::uint32_t Caps) {
    const bool keyboard = Caps & WL_SEAT_CAPABILITY_KEYBOARD, pointer = Caps & WL_SEAT_CAPABILITY_POINTER;
    if (keyboard && !FKeyboard) {
        FKeyboard = wl_seat_get_keyboard(FSeat);
        wl_keyboard_add_listener(FKeyboard, &KeyboardListener, this);
    } else if (!keyboard && FKeyboard) {
        wl_keyboard_destroy(FKeyboard);
        FKeyboard = nullptr;
        FKeyboardFocus = nullptr;
    }
    if (pointer && !FPointer) {
        FPointer = wl_seat_get_pointer(FSeat);
        wl_pointer_add_listener(FPointer, &PointerListener, this);
    } else if (!pointer && FPointer) {
        wl_pointer_destroy(FPointer);
        FPointer = nullptr;
        FPointerFocus = nullptr;
    }
}

void TSeatWayland::Keymap(std::uint32_t Format, int Fd, std::uint32_t Size) {
    struct TClose {
        int Fd;
        ~TClose() { WaylandSystem->Close(Fd); }
    } closer{Fd};
    // After xkbcommon has failed once, later keymaps are not tried, so the message is written only
    // once.
    if (Format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || FKeymapFailed) return;
    try {
        if (!FXkb) FXkb = std::make_unique<TXkb>();
    } catch (const std::exception& e) {
        // Without xkbcommon no key means anything; say so once.
        FKeymapFailed = true;
        WriteToStderr({ProgramInvocationShortName(), ": keys are not read: ", e.what(), "\n"});
        return;
    }
    void* map = WaylandSystem->Mmap(nullptr, Size, PROT_READ, MAP_PRIVATE, Fd, 0);
    // If mapping fails, the previous keymap stays in use.
    if (map == MAP_FAILED) return;
    FXkb->Reset();
    FXkb->Keymap = FXkb->KeymapNew(FXkb->Context, static_cast<const char*>(map), XKB_KEYMAP_FORMAT_TEXT_V1,
                                   XKB_KEYMAP_COMPILE_NO_FLAGS);
    // xkbcommon has compiled the text by now, so the mapping is released at once. When compiling
    // fails State stays null and keys are ignored until the next keymap.
    WaylandSystem->Munmap(map, Size);
    if (FXkb->Keymap) FXkb->State = FXkb->StateNew(FXkb->Keymap);
}

// The key as the box's input reads it, from its evdev number.
TDialogKey TSeatWayland::DialogKeyOf(std::uint32_t Key) const {
    // Evdev numbers keys 8 below X's numbering, which xkbcommon keeps.
    TDialogKey key{.Code = Key + 8, .Sym = FXkb->KeySym(FXkb->State, Key + 8)};
    // Layouts are capped at the size of Groups: a key with three layouts and four slots fills
    // slots 0 to 2 with their level-0 symbols and leaves slot 3 as it was.
    const xkb_layout_index_t layouts =
        std::min<xkb_layout_index_t>(FXkb->LayoutsForKey(FXkb->Keymap, key.Code), xkb_layout_index_t(key.Groups.size()));
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
        const xkb_keysym_t* syms = nullptr;
        if (FXkb->SymsByLevel(FXkb->Keymap, key.Code, layout, 0, &syms) > 0) key.Groups[layout] = syms[0];
    }
    for (auto [name, modifier] : {std::pair{XKB_MOD_NAME_SHIFT, kmShift}, {XKB_MOD_NAME_CTRL, kmControl},
                                  {XKB_MOD_NAME_ALT, kmAlt}, {XKB_MOD_NAME_LOGO, kmSuper}})
        if (FXkb->ModActive(FXkb->State, name, XKB_STATE_MODS_EFFECTIVE) > 0) key.Modifiers |= modifier;
    return key;
}

void TSeatWayland::Key(std::uint32_t Time, std::uint32_t Key, std::uint32_t State) {
    if (!FXkb || !FXkb->State) return;
    TSurfaceClientWayland* client = Target(FKeyboardFocus);
    const bool pressed = State == WL_KEYBOARD_KEY_STATE_PRESSED;
    // Releases go to the reader as well; a key it consumes never reaches the client.
    if (!client || ReaderConsumed(Time, Key, pressed)) return;
    if (pressed)
        client->KeyPressed(DialogKeyOf(Key));
    else
        client->KeyReleased(DialogKeyOf(Key));
}

// A screen reader hears each key before the surface does, numbered as X11
// numbers it, and keeps those it consumes (its commands). The modifiers are
// the keymap's eight real ones, which xkbcommon numbers first and in X11's
// order (Shift, Lock, Control, Mod1 to Mod5).
bool TSeatWayland::ReaderConsumed(std::uint32_t Time, std::uint32_t Key, bool Pressed) const noexcept {
    TAccessibility* reader = FTargets.Reader();
    if (!reader || !reader->Listening()) return false;
    try {
        TAccessibleKey key{.Pressed = Pressed,
                           .Sym = FXkb->KeySym(FXkb->State, Key + 8),
                           .Code = Key + 8,
                           .Modifiers = FXkb->SerializeMods(FXkb->State, XKB_STATE_MODS_EFFECTIVE) & 0xFFu,
                           .Time = Time,
                           .Text = {},
                           .Printable = false};
        char name[64];
        // DescribeKey gets the keysym's name, or null when the key has no symbol or the name
        // cannot be written into the buffer.
        DescribeKey(key, key.Sym != XKB_KEY_NoSymbol && FXkb->KeysymName(key.Sym, name, sizeof name) > 0 ? name : nullptr);
        return reader->KeyConsumed(key);
    } catch (...) {
        // If the reader call throws, the key is treated as not consumed and goes to the client.
        return false;
    }
}

// Keys down as the keyboard comes were pressed for another surface.
void TSeatWayland::KeyboardEntered(wl_surface* Surface, const wl_array* Keys) {
    TSurfaceClientWayland* client = Surface ? FTargets.ClientOf(Surface) : nullptr;
    if (!client) return;
    std::vector<TDialogKey> held;
    // Keys holds evdev numbers as 32-bit values, so a size of 8 is two keys; without a keymap
    // state the client receives an empty list.
    if (FXkb && FXkb->State && Keys)
        for (std::size_t i = 0; i < Keys->size / sizeof(std::uint32_t); ++i)
            held.push_back(DialogKeyOf(static_cast<const std::uint32_t*>(Keys->data)[i]));
    client->KeyboardEntered(held);
}
