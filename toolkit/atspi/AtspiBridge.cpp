#include "AtspiBridge.h"

#include "ErrorDialogLayout.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr const char* ServedPrefix = "/org/a11y/atspi";
constexpr const char* PathPrefix = "/org/a11y/atspi/accessible";
constexpr const char* RootPath = "/org/a11y/atspi/accessible/root";
// Calls the program waits for: a bus that does not answer in this time is
// taken as gone, and the box goes on without it.
constexpr int CallTimeoutMs = 1000;

// A connection of our own, closed when this goes.
struct TPrivateConnection {
    const TDBusLibrary& D;
    DBusConnection* Connection;
    ~TPrivateConnection() {
        if (!Connection) return;
        D.dbus_connection_close(Connection);
        D.dbus_connection_unref(Connection);
    }
};

DBusConnection* OpenBus(const TDBusLibrary& D, const char* Address) {
    DBusError error;
    D.dbus_error_init(&error);
    DBusConnection* c = D.dbus_connection_open_private(Address, &error);
    if (c) {
        D.dbus_connection_set_exit_on_disconnect(c, false);
        if (D.dbus_bus_register(c, &error)) return c;
        D.dbus_connection_close(c);
        D.dbus_connection_unref(c);
    }
    std::string why = std::string("cannot connect to D-Bus at ") + Address + ": " +
                      (error.message ? error.message : "unknown error");
    D.dbus_error_free(&error);
    throw EOSError(why);
}

// Sends Call and waits a bounded time for its answer.
TDBusMessage CallAndWait(const TDBusLibrary& D, DBusConnection* C, const TDBusMessage& Call, const char* What) {
    if (!Call) throw std::bad_alloc();
    DBusError error;
    D.dbus_error_init(&error);
    DBusMessage* reply = D.dbus_connection_send_with_reply_and_block(C, Call.Get(), CallTimeoutMs, &error);
    if (reply) return TDBusMessage(D, reply);
    std::string why = std::string(What) + " failed: " + (error.message ? error.message : "unknown error");
    D.dbus_error_free(&error);
    throw EOSError(why);
}

// The first argument of Reply, if it has the type Type.
template <class T> bool FirstArgument(const TDBusLibrary& D, DBusMessage* Reply, int Type, T& Value) {
    DBusMessageIter it;
    if (!D.dbus_message_iter_init(Reply, &it) || D.dbus_message_iter_get_arg_type(&it) != Type) return false;
    D.dbus_message_iter_get_basic(&it, &Value);
    return true;
}

} // namespace

std::string TAtspiBridge::FindBus() {
    // getenv bound here rather than at start-up, where every function bound
    // costs the first frame; libc is loaded already.
    const TDynamicLibrary libc("libc.so.6");
    auto* getenv = libc.Symbol<decltype(std::getenv)>("getenv");
    if (const char* address = getenv("AT_SPI_BUS_ADDRESS"); address && *address) return address;
    const char* session = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!session || !*session) return {};
    TDBusLibrary d;
    TPrivateConnection bus{d, OpenBus(d, session)};
    // A session without at-spi2-core has no org.a11y.Bus: nobody listens, and
    // that is no failure. Asking first keeps the session bus from starting it.
    TDBusMessage owned(d, d.dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                                         "NameHasOwner"));
    if (!owned) throw std::bad_alloc();
    TDBusWriter(d, owned.Get()).String("org.a11y.Bus");
    TDBusMessage answer = CallAndWait(d, bus.Connection, owned, "asking the session bus for org.a11y.Bus");
    dbus_bool_t present = false;
    if (!FirstArgument(d, answer.Get(), DBUS_TYPE_BOOLEAN, present) || !present) return {};
    TDBusMessage call(d, d.dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
    TDBusMessage reply = CallAndWait(d, bus.Connection, call, "asking the session bus for the accessibility bus");
    const char* address = nullptr;
    if (!FirstArgument(d, reply.Get(), DBUS_TYPE_STRING, address) || !address)
        throw EOSError("the session bus gave no accessibility bus address");
    return address;
}

TAtspiBridge::TAtspiBridge(const TAccessibility& Model, const std::string& Address)
    : FModel(Model), FConnection(OpenBus(FD, Address.c_str())) {
    try {
        if (const char* name = FD.dbus_bus_get_unique_name(FConnection)) FUniqueName = name;
        static const DBusObjectPathVTable table{nullptr, &TAtspiBridge::HandleMessage, nullptr,
                                                nullptr, nullptr, nullptr};
        DBusError error;
        FD.dbus_error_init(&error);
        if (!FD.dbus_connection_try_register_fallback(FConnection, ServedPrefix, &table, this, &error)) {
            std::string why = std::string("cannot serve the accessible objects: ") +
                              (error.message ? error.message : "unknown error");
            FD.dbus_error_free(&error);
            throw EOSError(why);
        }
        // The registry puts us on its desktop and says who serves the desktop.
        TDBusMessage embed(FD, FD.dbus_message_new_method_call("org.a11y.atspi.Registry", RootPath,
                                                               "org.a11y.atspi.Socket", "Embed"));
        if (!embed) throw std::bad_alloc();
        TDBusWriter(FD, embed.Get()).Reference(FUniqueName, RootPath);
        TDBusMessage reply = CallAndWait(FD, FConnection, embed, "joining the accessibility registry's desktop");
        DBusMessageIter it, desktop;
        if (FD.dbus_message_iter_init(reply.Get(), &it) && FD.dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRUCT) {
            FD.dbus_message_iter_recurse(&it, &desktop);
            const char* bus = nullptr;
            if (FD.dbus_message_iter_get_arg_type(&desktop) == DBUS_TYPE_STRING) {
                FD.dbus_message_iter_get_basic(&desktop, &bus);
                if (bus) FDesktopBus = bus;
            }
        }
        if (FDesktopBus.empty()) FDesktopBus = "org.a11y.atspi.Registry";
        Flush();
    } catch (...) {
        FD.dbus_connection_close(FConnection);
        FD.dbus_connection_unref(FConnection);
        throw;
    }
}

TAtspiBridge::~TAtspiBridge() {
    FD.dbus_connection_close(FConnection);
    FD.dbus_connection_unref(FConnection);
}

int TAtspiBridge::Fd() const noexcept {
    int fd = -1;
    return FD.dbus_connection_get_unix_fd(FConnection, &fd) ? fd : -1;
}

bool TAtspiBridge::Ready() {
    FD.dbus_connection_read_write(FConnection, 0);
    Flush();
    return FD.dbus_connection_get_is_connected(FConnection);
}

// Answers every message already read, then pushes out what we queued. Called
// after each thing we do, so nothing read waits behind the loop's poll.
void TAtspiBridge::Flush() {
    // libdbus's dispatch does not nest: what a handler causes is sent now and
    // the rest answered when the outer dispatch goes on.
    if (!FDispatching) {
        FDispatching = true;
        while (FD.dbus_connection_dispatch(FConnection) == DBUS_DISPATCH_DATA_REMAINS) {
        }
        FDispatching = false;
    }
    if (FD.dbus_connection_get_is_connected(FConnection)) FD.dbus_connection_flush(FConnection);
}

DBusHandlerResult TAtspiBridge::HandleMessage(DBusConnection*, DBusMessage* Message, void* Self) {
    // libdbus calls in from C: nothing may leave here by an exception.
    try {
        return static_cast<TAtspiBridge*>(Self)->Answer(Message);
    } catch (...) {
        return DBUS_HANDLER_RESULT_NEED_MEMORY;
    }
}

std::string TAtspiBridge::PathOf(TNode Node) {
    switch (Node.Kind) {
    case TKind::Application: return RootPath;
    case TKind::Frame: return std::string(PathPrefix) + "/frame" + std::to_string(Node.Index);
    case TKind::Box: return std::string(PathPrefix) + "/box";
    case TKind::Message: return std::string(PathPrefix) + "/message";
    case TKind::Button: return std::string(PathPrefix) + (Node.Index == OKButton ? "/ok" : "/cancel");
    }
    return RootPath;
}

std::optional<TAtspiBridge::TNode> TAtspiBridge::NodeAt(const char* Path) const {
    // strcmp and no string_view comparison: see Is in AtspiObjects.cpp.
    const std::size_t prefix = std::strlen(PathPrefix);
    if (!Path || std::strlen(Path) <= prefix + 1 || Path[prefix] != '/') return std::nullopt;
    for (std::size_t i = 0; i < prefix; ++i)
        if (Path[i] != PathPrefix[i]) return std::nullopt;
    const char* name = Path + prefix + 1;
    auto is = [name](const char* S) { return std::strcmp(name, S) == 0; };
    if (is("root")) return TNode{TKind::Application};
    if (name[0] == 'f' && name[1] == 'r' && name[2] == 'a' && name[3] == 'm' && name[4] == 'e') {
        const char* digits = name + 5;
        int index = 0;
        const auto [end, error] = std::from_chars(digits, digits + std::strlen(digits), index);
        if (error != std::errc() || *end || end == digits || index < 0 || index >= int(FModel.Frames().size()))
            return std::nullopt;
        return TNode{TKind::Frame, index};
    }
    if (!FModel.Box()) return std::nullopt;
    if (is("box")) return TNode{TKind::Box};
    if (is("message")) return TNode{TKind::Message};
    if (is("ok")) return TNode{TKind::Button, OKButton};
    if (is("cancel")) return TNode{TKind::Button, CancelButton};
    return std::nullopt;
}

std::optional<TAtspiBridge::TNode> TAtspiBridge::Parent(TNode Node) const {
    switch (Node.Kind) {
    case TKind::Application: return std::nullopt;
    case TKind::Frame:
    case TKind::Box: return TNode{TKind::Application};
    default: return TNode{TKind::Box};
    }
}

std::vector<TAtspiBridge::TNode> TAtspiBridge::Children(TNode Node) const {
    std::vector<TNode> children;
    if (Node.Kind == TKind::Application) {
        for (int i = 0; i < int(FModel.Frames().size()); ++i) children.push_back({TKind::Frame, i});
        if (FModel.Box()) children.push_back({TKind::Box});
    } else if (Node.Kind == TKind::Box) {
        children = {{TKind::Message}, {TKind::Button, OKButton}, {TKind::Button, CancelButton}};
    }
    return children;
}

int TAtspiBridge::IndexInParent(TNode Node) const {
    const std::optional<TNode> parent = Parent(Node);
    if (!parent) return -1;
    const std::vector<TNode> siblings = Children(*parent);
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].Kind == Node.Kind && siblings[i].Index == Node.Index) return int(i);
    return -1;
}

TRect TAtspiBridge::Extents(TNode Node) const {
    const TAccessibleBox* box = FModel.Box();
    switch (Node.Kind) {
    case TKind::Application: return {};
    case TKind::Frame: return FModel.Frames()[std::size_t(Node.Index)]->AccessibleExtents();
    case TKind::Box:
    case TKind::Message: return box ? box->AccessibleExtents() : TRect{};
    case TKind::Button: {
        if (!box) return {};
        const TRect at = box->AccessibleExtents(), r = box->AccessibleButton(Node.Index);
        return TRect::Bounds(at.Left + r.Left, at.Top + r.Top, r.Width(), r.Height());
    }
    }
    return {};
}

// An event as AT-SPI carries it: a signal from the source object with its
// kind, two details, any data (here the child concerned, or nothing) and no
// properties.
void TAtspiBridge::Emit(TNode Source, const char* Interface, const char* Member, const char* Kind, int Detail1,
                        const std::optional<TNode>& Child) {
    TDBusMessage signal(FD, FD.dbus_message_new_signal(PathOf(Source).c_str(), Interface, Member));
    if (!signal) throw std::bad_alloc();
    TDBusWriter out(FD, signal.Get());
    out.String(Kind).Int32(Detail1).Int32(0);
    if (Child) {
        out.Open(DBUS_TYPE_VARIANT, "(so)");
        Reference(out, *Child);
    } else {
        out.Open(DBUS_TYPE_VARIANT, "i").Int32(0);
    }
    out.Close().Open(DBUS_TYPE_ARRAY, "{sv}").Close();
    FD.dbus_connection_send(FConnection, signal.Get(), nullptr);
}

void TAtspiBridge::FrameShown(int Index) {
    const TNode frame{TKind::Frame, Index};
    Emit({TKind::Application}, "org.a11y.atspi.Event.Object", "ChildrenChanged", "add", IndexInParent(frame), frame);
    Flush();
}

void TAtspiBridge::BoxOpened() {
    const TNode box{TKind::Box}, button{TKind::Button, FModel.Box()->DefaultButton()};
    Emit({TKind::Application}, "org.a11y.atspi.Event.Object", "ChildrenChanged", "add", IndexInParent(box), box);
    Emit(box, "org.a11y.atspi.Event.Window", "Activate", "", 0);
    Emit(box, "org.a11y.atspi.Event.Object", "StateChanged", "active", 1);
    Emit(button, "org.a11y.atspi.Event.Object", "StateChanged", "focused", 1);
    Flush();
}

void TAtspiBridge::DefaultButtonMoved(int Previous) {
    const TNode was{TKind::Button, Previous}, now{TKind::Button, FModel.Box()->DefaultButton()};
    Emit(was, "org.a11y.atspi.Event.Object", "StateChanged", "focused", 0);
    Emit(now, "org.a11y.atspi.Event.Object", "StateChanged", "focused", 1);
    Flush();
}

void TAtspiBridge::BoxClosed() {
    const TNode box{TKind::Box};
    Emit(box, "org.a11y.atspi.Event.Window", "Deactivate", "", 0);
    Emit({TKind::Application}, "org.a11y.atspi.Event.Object", "ChildrenChanged", "remove", IndexInParent(box), box);
    Flush();
}
