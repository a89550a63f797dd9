/*
 * Keeps a private libdbus connection that never blocks the program. The constructor opens it,
 * installs Filter and sends Hello; Call and Send only queue messages, and Pump moves bytes and
 * dispatches whatever arrived. Filter matches each reply to its call through FPending by serial,
 * passes signals to the signal handler, and lets method calls go on to Served, which asks the
 * answerer given to Serve. Pump and Await share FDispatching, so a handler running inside a
 * dispatch never starts another one. Only Await and Drain poll the socket, and both stop at a
 * deadline taken from the monotonic clock.
 */
#include "AtspiBus.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <utility>

namespace {
// Rounds of reading and answering in one Pump: a client that floods us with
// calls does not keep the program from its windows. What is left unread
// wakes the loop again.
constexpr int MaxRounds = 16;
} // namespace

TBusConnection::TBusConnection(const TDBusLibrary& D, const std::string& Address, std::function<void()> Registered,
                               THandler OnSignal)
    : FD(D), FClockGettime(FLibc.Symbol<int(int, timespec*)>("clock_gettime")), FOnSignal(std::move(OnSignal)) {
    DBusError error;
    FD.dbus_error_init(&error);
    // Connecting to a local socket does not wait for the bus; the handshake
    // and the Hello are answered as the bus gets to them.
    FConnection = FD.dbus_connection_open_private(Address.c_str(), &error);
    if (!FConnection) {
        std::string why = "cannot connect to D-Bus at " + Address + ": " + (error.message ? error.message : "unknown error");
        FD.dbus_error_free(&error);
        throw EOSError(why);
    }
    try {
        // Losing the bus must not end the program: Pump reports the loss through its return value
        // instead.
        FD.dbus_connection_set_exit_on_disconnect(FConnection, false);
        // The filter is in place before Hello goes out, so that Hello's reply is routed through
        // FPending like any other reply.
        if (!FD.dbus_connection_add_filter(FConnection, &TBusConnection::Filter, this, nullptr)) throw std::bad_alloc();
        TDBusMessage hello(FD, FD.dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                                               "Hello"));
        // The reply can only be dispatched inside a later Pump, which is after Call has recorded
        // its serial. An error reply, or one without a string, leaves the connection unnamed, and
        // Registered never runs.
        Call(hello, [this, Registered = std::move(Registered)](DBusMessage* Reply) {
            const char* name = nullptr;
            DBusMessageIter it;
            if (FD.dbus_message_get_type(Reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
                !FD.dbus_message_iter_init(Reply, &it) || FD.dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING)
                return;
            FD.dbus_message_iter_get_basic(&it, &name);
            FUniqueName = name ? name : "";
            // The connection was opened privately rather than registered through libdbus, so
            // libdbus learns the name the bus gave us only from this call.
            FD.dbus_bus_set_unique_name(FConnection, FUniqueName.c_str());
            Registered();
        });
    } catch (...) {
        // The destructor does not run when a constructor throws, so the half-built connection is
        // closed and released here before the exception goes on.
        FD.dbus_connection_close(FConnection);
        FD.dbus_connection_unref(FConnection);
        throw;
    }
}

TBusConnection::~TBusConnection() {
    FD.dbus_connection_close(FConnection);
    FD.dbus_connection_unref(FConnection);
}

int TBusConnection::Fd() const noexcept {
    int fd = -1;
    // The result is -1 when libdbus has no Unix descriptor for the connection; WaitFor then does
    // not poll.
    return FD.dbus_connection_get_unix_fd(FConnection, &fd) ? fd : -1;
}

bool TBusConnection::Busy() const noexcept {
    return FD.dbus_connection_has_messages_to_send(FConnection);
}

void TBusConnection::Serve(const char* Path, TAnswerer Answer) {
    // A fallback registration makes libdbus route calls for Path and every path below it to
    // Served, with this object as user data. The vtable is static because libdbus keeps only a
    // pointer to it.
    static const DBusObjectPathVTable table{nullptr, &TBusConnection::Served, nullptr, nullptr, nullptr, nullptr};
    FAnswer = std::move(Answer);
    DBusError error;
    FD.dbus_error_init(&error);
    if (!FD.dbus_connection_try_register_fallback(FConnection, Path, &table, this, &error)) {
        std::string why = std::string("cannot serve the accessible objects: ") +
                          (error.message ? error.message : "unknown error");
        FD.dbus_error_free(&error);
        throw EOSError(why);
    }
}

std::uint32_t TBusConnection::Call(const TDBusMessage& Call, THandler OnReply) {
    if (!Call) throw std::bad_alloc();
    dbus_uint32_t serial = 0;
    // A send that fails only queues nothing, so it is reported as running out of memory, like a
    // null message.
    if (!FD.dbus_connection_send(FConnection, Call.Get(), &serial)) throw std::bad_alloc();
    FPending.push_back({serial, std::move(OnReply)});
    return serial;
}

void TBusConnection::Send(const TDBusMessage& Message) {
    if (!Message || !FD.dbus_connection_send(FConnection, Message.Get(), nullptr)) throw std::bad_alloc();
}

bool TBusConnection::Pending(std::uint32_t Serial) const noexcept {
    return std::ranges::any_of(FPending, [Serial](const TPendingCall& p) { return p.Serial == Serial; });
}

// read_write reads what the socket holds into libdbus's queue, and the poll
// that follows would not see it: so every round ends by answering what it read.
bool TBusConnection::Pump() {
    // Await also refuses to run while dispatching, so a handler never reenters libdbus's dispatch.
    if (FDispatching) return true; // a handler's answer goes out with the outer round
    // Each round reads and writes without waiting, then dispatches everything read. The loop ends
    // early once a round finds nothing to dispatch.
    for (int round = 0; round < MaxRounds; ++round) {
        FD.dbus_connection_read_write(FConnection, 0);
        if (FD.dbus_connection_get_dispatch_status(FConnection) == DBUS_DISPATCH_COMPLETE) break;
        FDispatching = true;
        try {
            // Dispatching one message at a time until none remain lets Filter and Served run for
            // each message. The catch clears FDispatching so a later Pump is not refused forever.
            while (FD.dbus_connection_dispatch(FConnection) == DBUS_DISPATCH_DATA_REMAINS) {
            }
        } catch (...) {
            FDispatching = false;
            throw;
        }
        FDispatching = false;
    }
    // Lost is reported only here: the pending handlers stay in FPending and are never called.
    return FD.dbus_connection_get_is_connected(FConnection);
}

bool TBusConnection::Await(std::uint32_t Serial, int TimeoutMs) {
    if (FDispatching) return false;
    // Example: with TimeoutMs 1000 at a clock of 5000, the deadline is 6000. Each pass pumps,
    // checks whether the serial is still pending, and polls for at most the time that is left.
    const std::int64_t deadline = NowMs() + TimeoutMs;
    for (;;) {
        if (!Pump()) return false;
        if (!Pending(Serial)) return true;
        const std::int64_t left = deadline - NowMs();
        if (left <= 0) return false;
        WaitFor(int(left));
    }
}

void TBusConnection::Drain(int TimeoutMs) {
    const std::int64_t deadline = NowMs() + TimeoutMs;
    // Stops when nothing waits to go out, when the connection is lost, or at the deadline.
    while (Pump() && FD.dbus_connection_has_messages_to_send(FConnection)) {
        const std::int64_t left = deadline - NowMs();
        if (left <= 0) return;
        WaitFor(int(left));
    }
}

void TBusConnection::WaitFor(int Ms) const {
    // POLLOUT is asked for only while something waits to go out; a writable socket would otherwise
    // wake the poll at once and turn the wait into a busy loop.
    pollfd fd{Fd(), short(POLLIN | (FD.dbus_connection_has_messages_to_send(FConnection) ? POLLOUT : 0)), 0};
    if (fd.fd >= 0) poll(&fd, 1, Ms);
}

std::int64_t TBusConnection::NowMs() const noexcept {
    timespec t{};
    FClockGettime(CLOCK_MONOTONIC, &t);
    // Example: 12 s and 345678901 ns give 12345 ms. The monotonic clock keeps waits correct when
    // the wall clock is changed.
    return std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

DBusHandlerResult TBusConnection::Filter(DBusConnection*, DBusMessage* Message, void* Self) {
    // libdbus calls in from C: nothing may leave here by an exception.
    auto* self = static_cast<TBusConnection*>(Self);
    const TDBusLibrary& d = self->FD;
    try {
        switch (d.dbus_message_get_type(Message)) {
        case DBUS_MESSAGE_TYPE_METHOD_RETURN:
        case DBUS_MESSAGE_TYPE_ERROR: {
            const std::uint32_t serial = d.dbus_message_get_reply_serial(Message);
            auto p = std::ranges::find_if(self->FPending, [serial](const TPendingCall& c) { return c.Serial == serial; });
            // A reply whose serial is not pending, as after an Await gave up, is still marked
            // handled so libdbus does not pass it on.
            if (p == self->FPending.end()) return DBUS_HANDLER_RESULT_HANDLED; // an answer nobody waits for
            // The handler is moved out and its entry erased before it runs, so a handler that
            // makes new calls, and grows FPending, cannot invalidate the iterator.
            THandler handler = std::move(p->OnReply);
            self->FPending.erase(p);
            if (handler) handler(Message);
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        case DBUS_MESSAGE_TYPE_SIGNAL:
            if (self->FOnSignal) self->FOnSignal(Message);
            return DBUS_HANDLER_RESULT_HANDLED;
        // Method calls fall through, so that libdbus hands them to the object path registered by
        // Serve.
        default:
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        }
    } catch (...) {
        return DBUS_HANDLER_RESULT_HANDLED;
    }
}

DBusHandlerResult TBusConnection::Served(DBusConnection*, DBusMessage* Message, void* Self) {
    auto* self = static_cast<TBusConnection*>(Self);
    try {
        if (self->FD.dbus_message_get_type(Message) != DBUS_MESSAGE_TYPE_METHOD_CALL || !self->FAnswer)
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        TDBusMessage answer = self->FAnswer(Message);
        // A null answer sends nothing. A caller that set the no-reply flag gets nothing even when
        // an answer was built.
        if (answer && !self->FD.dbus_message_get_no_reply(Message)) self->Send(answer);
    } catch (...) {
        // Out of memory: the caller's own time limit answers it. Asking
        // libdbus to try again would only fail again, at once.
    }
    // Always handled, even when nothing was sent, so libdbus adds no error reply of its own.
    return DBUS_HANDLER_RESULT_HANDLED;
}
