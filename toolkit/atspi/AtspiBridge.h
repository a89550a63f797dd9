#pragma once

// The program on the accessibility bus: finds the bus (through the session
// bus, or AT_SPI_BUS_ADDRESS), embeds the application in the registry's
// desktop, answers for the objects of AtspiObjects, tells of what happens to
// them in AT-SPI's events, and hands keys to the registry's device event
// controller before the program acts on them, as toolkits on X11 do. Nothing
// here waits on a bus but a key, and that for at most a second.

#include "AtspiBus.h"
#include "AtspiObjects.h"
#include "AtspiTree.h"

#include <memory>
#include <optional>
#include <string>

class TAtspiBridge {
public:
    // Whether a bus may be found at all: false, with nothing loaded, when
    // neither AT_SPI_BUS_ADDRESS nor DBUS_SESSION_BUS_ADDRESS is set.
    static bool BusMayExist();

    // Starts looking for the bus; with Launch, the session bus is asked to
    // start it where it runs none, as when a box opens. Raises EOSError when
    // no bus can be reached.
    TAtspiBridge(const TAccessibility& Model, bool Launch);
    ~TAtspiBridge();
    TAtspiBridge(const TAtspiBridge&) = delete;
    TAtspiBridge& operator=(const TAtspiBridge&) = delete;

    // Asks the session bus to start the accessibility bus, unless that is done.
    void Launch();
    // The descriptor to watch, and whether to be called when it can be
    // written: what waits to go out, or to be done.
    int Fd() const noexcept;
    bool WantsWrite() const noexcept;
    // Reads and answers what has come; false once no bus can be had any more.
    bool Ready();
    // A button a reader pressed, after its answer has gone out.
    std::optional<int> TakePress();

    void FrameShown(int Index);
    void FrameActivated(int Index, bool Active);
    void BoxOpened();
    void DefaultButtonMoved(int Previous);
    void BoxClosed();
    // Whether a listener consumed Key; nothing when no reader was asked.
    std::optional<bool> KeyEvent(const TAccessibleKey& Key);
    // A warning for standard error, once.
    std::string TakeNote() { return std::exchange(FNote, {}); }

private:
    TBusConnection& Active() const noexcept { return FBus ? *FBus : *FSession; }
    void SessionRegistered();
    void SessionSignal(DBusMessage* Signal);
    void AskAddress();
    void BusRegistered();
    void Embedded(DBusMessage* Reply);
    void Announce();
    void AnnounceWindow(TAccessibleNode Window, bool Active);
    void Emit(TAccessibleNode Source, const char* Interface, const char* Member, const char* Kind, int Detail1,
              const std::optional<TAccessibleNode>& Child = std::nullopt, const char* Text = nullptr);

    const TAccessibility& FModel;
    TDBusLibrary FD;
    TAtspiTree FTree;
    TAtspiObjects FObjects;
    std::unique_ptr<TBusConnection> FSession, FBus;
    bool FLaunch = false, FAsked = false, FEmbedded = false;
    std::string FAddress;               // the accessibility bus's, once the session bus gave it
    std::optional<bool> FKeyAnswer;     // of the key call waited for
    std::uint32_t FKeyCall = 0, FLateKey = 0;
    bool FLateNoted = false;
    std::string FNote;
    std::optional<int> FPress;
};
