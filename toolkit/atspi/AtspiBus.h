#pragma once

// A D-Bus connection that never blocks the program: messages go out as the
// socket takes them, answers come back to the handler given with each call,
// and everything read is answered before the caller waits again. Only a
// caller that must have an answer before it goes on (a key a screen reader
// may take) waits, for a bounded time, answering calls meanwhile.

#include "DBusLibrary.h"
#include "DynamicLibrary.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TBusConnection {
public:
    using THandler = std::function<void(DBusMessage* Message)>;
    using TAnswerer = std::function<TDBusMessage(DBusMessage* Call)>;

    // Connects to the bus at Address and says Hello; Registered runs once the
    // bus has named us. OnSignal gets the signals that come. Raises EOSError
    // when the address cannot be reached at all.
    TBusConnection(const TDBusLibrary& D, const std::string& Address, std::function<void()> Registered,
                   THandler OnSignal = {});
    ~TBusConnection();
    TBusConnection(const TBusConnection&) = delete;
    TBusConnection& operator=(const TBusConnection&) = delete;

    const std::string& UniqueName() const noexcept { return FUniqueName; }
    int Fd() const noexcept;
    // Something waits to go out: call Pump again once the socket takes more.
    bool Busy() const noexcept;

    // Answers calls to Path and every path under it.
    void Serve(const char* Path, TAnswerer Answer);
    // Sends Call; OnReply gets its answer (a method return or an error),
    // however late. The serial, for Await.
    std::uint32_t Call(const TDBusMessage& Call, THandler OnReply);
    void Send(const TDBusMessage& Message);

    // Reads what has come, answers it all, writes what the socket takes; never
    // blocks, and leaves nothing it read unanswered. False once the
    // connection is lost.
    bool Pump();
    // Pumps until Serial is answered or TimeoutMs have passed; true when answered.
    bool Await(std::uint32_t Serial, int TimeoutMs);
    // Pumps until all is sent or TimeoutMs have passed.
    void Drain(int TimeoutMs);

private:
    static DBusHandlerResult Filter(DBusConnection* Connection, DBusMessage* Message, void* Self);
    static DBusHandlerResult Served(DBusConnection* Connection, DBusMessage* Message, void* Self);
    bool Pending(std::uint32_t Serial) const noexcept;
    // Polls the socket for at most Ms milliseconds.
    void WaitFor(int Ms) const;
    std::int64_t NowMs() const noexcept;

    const TDBusLibrary& FD;
    TDynamicLibrary FLibc{"libc.so.6"};
    int (*FClockGettime)(int, struct timespec*) = nullptr;
    DBusConnection* FConnection = nullptr;
    std::string FUniqueName;
    THandler FOnSignal;
    TAnswerer FAnswer;
    struct TPendingCall {
        std::uint32_t Serial;
        THandler OnReply;
    };
    std::vector<TPendingCall> FPending;
    bool FDispatching = false;
};
