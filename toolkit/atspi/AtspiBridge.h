#pragma once

// The program's accessible objects on the accessibility bus: the AT-SPI 2
// object model (its Accessible, Application, Component, Text and Action
// interfaces and its events) written on libdbus, which carries the messages.
//
//   application (root)        the program, embedded in the registry's desktop
//   +- frame0, frame1 ...     the main windows
//   +- box                    the error box, while it is up
//      +- message             its text
//      +- ok, cancel          its buttons

#include "Accessibility.h"
#include "DBusLibrary.h"

#include <optional>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class TAtspiBridge {
public:
    // Connects to the bus at Address and embeds the application in the
    // registry's desktop; raises EOSError when either fails.
    TAtspiBridge(const TAccessibility& Model, const std::string& Address);
    ~TAtspiBridge();
    TAtspiBridge(const TAtspiBridge&) = delete;
    TAtspiBridge& operator=(const TAtspiBridge&) = delete;

    // The address of the accessibility bus, or "" when there is none: the one
    // AT_SPI_BUS_ADDRESS names, else the one the session bus's org.a11y.Bus
    // gives. Empty at once, with nothing loaded, when neither variable is set.
    static std::string FindBus();

    int Fd() const noexcept;
    // Reads and answers what has come; false once the bus is gone.
    bool Ready();

    void FrameShown(int Index);
    void BoxOpened();
    void DefaultButtonMoved(int Previous);
    void BoxClosed();

private:
    enum class TKind { Application, Frame, Box, Message, Button };
    struct TNode {
        TKind Kind = TKind::Application;
        int Index = 0; // of the frame or the button
    };

    // AtspiBridge.cpp: paths, the tree, events
    static std::string PathOf(TNode Node);
    std::optional<TNode> NodeAt(const char* Path) const;
    std::optional<TNode> Parent(TNode Node) const;
    std::vector<TNode> Children(TNode Node) const;
    int IndexInParent(TNode Node) const;
    TRect Extents(TNode Node) const;
    void Emit(TNode Source, const char* Interface, const char* Member, const char* Kind, int Detail1,
              const std::optional<TNode>& Child = std::nullopt);
    void Flush();
    static DBusHandlerResult HandleMessage(DBusConnection* Connection, DBusMessage* Message, void* Self);

    // AtspiObjects.cpp: the methods and properties of each interface
    DBusHandlerResult Answer(DBusMessage* Call);
    bool AnswerAccessible(TNode Node, const char* Member, DBusMessage* Call, TDBusWriter& Out);
    bool AnswerComponent(TNode Node, const char* Member, DBusMessage* Call, TDBusWriter& Out);
    bool AnswerText(TNode Node, const char* Member, DBusMessage* Call, TDBusWriter& Out);
    bool AnswerAction(TNode Node, const char* Member, DBusMessage* Call, TDBusWriter& Out);
    bool WriteProperty(TNode Node, const char* Interface, const char* Name, TDBusWriter& Out);
    bool HasInterface(TNode Node, const char* Interface) const;
    std::string Name(TNode Node) const;
    std::uint32_t Role(TNode Node) const;
    std::array<std::uint32_t, 2> States(TNode Node) const;
    TDBusWriter& Reference(TDBusWriter& Out, TNode Node);

    const TAccessibility& FModel;
    TDBusLibrary FD;
    DBusConnection* FConnection = nullptr;
    std::string FUniqueName;
    std::string FDesktopBus; // who serves the desktop we are embedded in
    bool FDispatching = false;
    std::optional<int> FPress; // a button a call pressed, pressed once the call is answered
};
