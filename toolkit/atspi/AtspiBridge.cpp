#include "AtspiBridge.h"

#include <cstdlib>

namespace {

constexpr const char* ServedPrefix = "/org/a11y/atspi";
constexpr const char* RegistryName = "org.a11y.atspi.Registry";
constexpr const char* EventObject = "org.a11y.atspi.Event.Object";
constexpr const char* EventWindow = "org.a11y.atspi.Event.Window";
// How long a key waits for the screen reader; one that does not answer in
// time does not hold the key.
constexpr int KeyTimeoutMs = 1000;
// How long an answer that ends the box may take to go out before the box ends.
constexpr int AnswerTimeoutMs = 1000;

// getenv bound here rather than at start-up, where every function bound
// costs the first frame; libc is loaded already.
std::string Environment(const char* Name) {
    const TDynamicLibrary libc("libc.so.6");
    const char* value = libc.Symbol<decltype(std::getenv)>("getenv")(Name);
    return value ? value : "";
}

// The first argument of Reply, if it is an answer and has the type Type.
template <class T> bool FirstArgument(const TDBusLibrary& D, DBusMessage* Reply, int Type, T& Value) {
    DBusMessageIter it;
    if (D.dbus_message_get_type(Reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN || !D.dbus_message_iter_init(Reply, &it) ||
        D.dbus_message_iter_get_arg_type(&it) != Type)
        return false;
    D.dbus_message_iter_get_basic(&it, &Value);
    return true;
}

} // namespace

bool TAtspiBridge::BusMayExist() {
    return !Environment("AT_SPI_BUS_ADDRESS").empty() || !Environment("DBUS_SESSION_BUS_ADDRESS").empty();
}

TAtspiBridge::TAtspiBridge(const TAccessibility& Model, bool Launch)
    : FModel(Model), FTree(Model), FObjects(FD, FTree), FLaunch(Launch) {
    FAddress = Environment("AT_SPI_BUS_ADDRESS");
    if (FAddress.empty()) {
        const std::string session = Environment("DBUS_SESSION_BUS_ADDRESS");
        if (session.empty()) throw EOSError("there is no session bus to ask for the accessibility bus");
        FSession = std::make_unique<TBusConnection>(
            FD, session, [this] { SessionRegistered(); }, [this](DBusMessage* Signal) { SessionSignal(Signal); });
    }
    Ready();
}

TAtspiBridge::~TAtspiBridge() = default;

int TAtspiBridge::Fd() const noexcept { return Active().Fd(); }

bool TAtspiBridge::WantsWrite() const noexcept {
    return Active().Busy() || FObjects.PressPending() || (!FBus && !FAddress.empty());
}

bool TAtspiBridge::Ready() {
    if (!FBus) {
        if (FSession && !FSession->Pump()) return false;
        if (FAddress.empty()) return true;
        // The session bus has done its part.
        FSession.reset();
        FBus = std::make_unique<TBusConnection>(FD, FAddress, [this] { BusRegistered(); });
        FBus->Serve(ServedPrefix, [this](DBusMessage* Call) { return FObjects.Answer(Call); });
    }
    return FBus->Pump();
}

std::optional<int> TAtspiBridge::TakePress() {
    std::optional<int> press = FObjects.TakePress();
    if (press && FBus) FBus->Drain(AnswerTimeoutMs);
    return press;
}

// ---- Finding the bus --------------------------------------------------------

void TAtspiBridge::SessionRegistered() {
    // Told when the bus comes, should it come later: a reader started then finds the program.
    TDBusMessage match(FD, FD.dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                                           "AddMatch"));
    if (!match) throw std::bad_alloc();
    TDBusWriter(FD, match.Get()).String("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                                        "member='NameOwnerChanged',arg0='org.a11y.Bus'");
    FSession->Call(match, {});
    if (FLaunch) return AskAddress();
    // Asking first keeps the session bus from starting the accessibility bus.
    TDBusMessage owned(FD, FD.dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                                           "NameHasOwner"));
    if (!owned) throw std::bad_alloc();
    TDBusWriter(FD, owned.Get()).String("org.a11y.Bus");
    FSession->Call(owned, [this](DBusMessage* Reply) {
        dbus_bool_t present = false;
        if (FirstArgument(FD, Reply, DBUS_TYPE_BOOLEAN, present) && present) AskAddress();
    });
}

void TAtspiBridge::Launch() {
    FLaunch = true;
    if (FSession && !FSession->UniqueName().empty()) AskAddress();
}

void TAtspiBridge::SessionSignal(DBusMessage* Signal) {
    const char* member = FD.dbus_message_get_member(Signal);
    if (!member || !SameName(member, "NameOwnerChanged")) return;
    DBusMessageIter it;
    const char* args[3] = {};
    if (!FD.dbus_message_iter_init(Signal, &it)) return;
    for (const char*& arg : args) {
        if (FD.dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING) return;
        FD.dbus_message_iter_get_basic(&it, &arg);
        FD.dbus_message_iter_next(&it);
    }
    if (SameName(args[0], "org.a11y.Bus") && *args[2]) AskAddress();
}

// The session bus starts the accessibility bus's launcher, where one is
// installed, when it is asked for an address and none runs.
void TAtspiBridge::AskAddress() {
    if (FAsked || !FSession) return;
    FAsked = true;
    TDBusMessage call(FD, FD.dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
    FSession->Call(call, [this](DBusMessage* Reply) {
        const char* address = nullptr;
        if (FirstArgument(FD, Reply, DBUS_TYPE_STRING, address) && address && *address) FAddress = address;
        else FAsked = false; // none to be had now; asked again when one comes
    });
}

// ---- On the accessibility bus -------------------------------------------------

void TAtspiBridge::BusRegistered() {
    FObjects.SetBusNames(FBus->UniqueName(), RegistryName);
    // The registry puts us on its desktop and says who serves the desktop.
    TDBusMessage embed(FD, FD.dbus_message_new_method_call(RegistryName, RootPath, "org.a11y.atspi.Socket", "Embed"));
    if (!embed) throw std::bad_alloc();
    TDBusWriter out(FD, embed.Get());
    FObjects.Reference(out, {TAccessibleKind::Application});
    FBus->Call(embed, [this](DBusMessage* Reply) { Embedded(Reply); });
}

void TAtspiBridge::Embedded(DBusMessage* Reply) {
    if (FD.dbus_message_get_type(Reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        const char* error = FD.dbus_message_get_error_name(Reply);
        FNote = std::string("the accessibility registry did not take the program: ") + (error ? error : "no reason");
        return;
    }
    DBusMessageIter it, desktop;
    const char* bus = nullptr;
    if (FD.dbus_message_iter_init(Reply, &it) && FD.dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRUCT) {
        FD.dbus_message_iter_recurse(&it, &desktop);
        if (FD.dbus_message_iter_get_arg_type(&desktop) == DBUS_TYPE_STRING) FD.dbus_message_iter_get_basic(&desktop, &bus);
    }
    FObjects.SetBusNames(FBus->UniqueName(), bus && *bus ? bus : RegistryName);
    FEmbedded = true;
    Announce();
}

// What a reader listening from before should have heard already.
void TAtspiBridge::Announce() {
    for (std::size_t i = 0; i < FModel.Frames().size(); ++i)
        if (FModel.Frames()[i].Focus > 0 && FModel.FrameActive(i)) AnnounceWindow({TAccessibleKind::Frame, int(i)}, true);
    if (FModel.Box()) BoxOpened();
}

// An event as AT-SPI carries it: a signal from the source object with its
// kind, two details, any data (the child concerned, a window's name, or
// nothing) and no properties.
void TAtspiBridge::Emit(TAccessibleNode Source, const char* Interface, const char* Member, const char* Kind,
                        int Detail1, const std::optional<TAccessibleNode>& Child, const char* Text) {
    TDBusMessage signal(FD, FD.dbus_message_new_signal(TAtspiTree::PathOf(Source).c_str(), Interface, Member));
    if (!signal) throw std::bad_alloc();
    TDBusWriter out(FD, signal.Get());
    out.String(Kind).Int32(Detail1).Int32(0);
    if (Child) {
        out.Open(DBUS_TYPE_VARIANT, "(so)");
        FObjects.Reference(out, *Child);
    } else if (Text) {
        out.Open(DBUS_TYPE_VARIANT, "s").String(Text);
    } else {
        out.Open(DBUS_TYPE_VARIANT, "i").Int32(0);
    }
    out.Close().Open(DBUS_TYPE_ARRAY, "{sv}").Close();
    FBus->Send(signal);
}

void TAtspiBridge::AnnounceWindow(TAccessibleNode Window, bool Active) {
    const std::string name = FTree.Name(Window);
    Emit(Window, EventWindow, Active ? "Activate" : "Deactivate", "", 0, std::nullopt, name.c_str());
    Emit(Window, EventObject, "StateChanged", "active", Active ? 1 : 0);
}

void TAtspiBridge::FrameShown(int Index) {
    if (!FEmbedded) return;
    const TAccessibleNode frame{TAccessibleKind::Frame, Index};
    Emit({TAccessibleKind::Application}, EventObject, "ChildrenChanged", "add", FTree.IndexInParent(frame), frame);
    FBus->Pump();
}

void TAtspiBridge::FrameActivated(int Index, bool Active) {
    if (!FEmbedded) return;
    AnnounceWindow({TAccessibleKind::Frame, Index}, Active);
    FBus->Pump();
}

void TAtspiBridge::BoxOpened() {
    if (!FEmbedded) return;
    const TAccessibleNode box{TAccessibleKind::Box}, button{TAccessibleKind::Button, FModel.Box()->DefaultButton()};
    Emit({TAccessibleKind::Application}, EventObject, "ChildrenChanged", "add", FTree.IndexInParent(box), box);
    AnnounceWindow(box, true);
    Emit(button, EventObject, "StateChanged", "focused", 1);
    FBus->Pump();
}

void TAtspiBridge::DefaultButtonMoved(int Previous) {
    if (!FEmbedded) return;
    const TAccessibleNode was{TAccessibleKind::Button, Previous};
    const TAccessibleNode now{TAccessibleKind::Button, FModel.Box()->DefaultButton()};
    Emit(was, EventObject, "StateChanged", "focused", 0);
    Emit(now, EventObject, "StateChanged", "focused", 1);
    FBus->Pump();
}

void TAtspiBridge::BoxClosed() {
    if (!FEmbedded) return;
    const TAccessibleNode box{TAccessibleKind::Box};
    AnnounceWindow(box, false);
    Emit({TAccessibleKind::Application}, EventObject, "ChildrenChanged", "remove", FTree.IndexInParent(box), box);
    FBus->Pump();
}

// ---- Keys ---------------------------------------------------------------------

std::optional<bool> TAtspiBridge::KeyEvent(const TAccessibleKey& Key) {
    // A reader that let a key wait past its time does not hold the keys
    // that follow until it has answered that one.
    if (!FEmbedded || FLateKey) return std::nullopt;
    TDBusMessage call(FD, FD.dbus_message_new_method_call(RegistryName, "/org/a11y/atspi/registry/deviceeventcontroller",
                                                          "org.a11y.atspi.DeviceEventController", "NotifyListenersSync"));
    if (!call) throw std::bad_alloc();
    TDBusWriter(FD, call.Get())
        .Open(DBUS_TYPE_STRUCT)
        .UInt32(Key.Pressed ? 0 : 1) // KEY_PRESSED_EVENT, KEY_RELEASED_EVENT
        .Int32(std::int32_t(Key.Sym))
        .Int16(std::int16_t(Key.Code)) // the registry takes (uinnisb), whatever its introspection says
        .Int16(std::int16_t(Key.Modifiers & 0xFFFF))
        .Int32(std::int32_t(Key.Time))
        .String(Key.Text)
        .Boolean(Key.Printable)
        .Close();
    FKeyAnswer.reset();
    FKeyCall = FBus->Call(call, [this](DBusMessage* Reply) {
        const std::uint32_t serial = FD.dbus_message_get_reply_serial(Reply);
        if (serial == FLateKey) FLateKey = 0;
        if (serial != FKeyCall) return;
        dbus_bool_t consumed = false;
        FirstArgument(FD, Reply, DBUS_TYPE_BOOLEAN, consumed);
        FKeyAnswer = consumed != 0;
    });
    const std::uint32_t serial = FKeyCall;
    const bool answered = FBus->Await(serial, KeyTimeoutMs);
    FKeyCall = 0;
    if (answered) return FKeyAnswer.value_or(false);
    FLateKey = serial;
    if (!std::exchange(FLateNoted, true))
        FNote = "a screen reader did not answer a key within a second; keys go on without it until it answers";
    return false;
}
