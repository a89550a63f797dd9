#pragma once

// The answers of our accessible objects to the calls a screen reader makes:
// AT-SPI 2's Accessible, Application, Component, Text and Action interfaces,
// their properties and introspection, answered as the AT-SPI and D-Bus
// protocols define them (an unknown object, interface, method or property, or
// arguments of the wrong types, get the error those name).

#include "AtspiTree.h"
#include "DBusLibrary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

class TAtspiObjects {
public:
    TAtspiObjects(const TDBusLibrary& D, const TAtspiTree& Tree) : FD(D), FTree(Tree) {}

    // Our name on the bus, and that of who serves the desktop we are embedded in.
    void SetBusNames(std::string Unique, std::string Desktop);
    const std::string& UniqueName() const noexcept { return FUniqueName; }

    // The answer to Call, a method call to a path under /org/a11y/atspi:
    // a method return or an error.
    TDBusMessage Answer(DBusMessage* Call);
    // The button a call asked to press, once: pressed by the caller after
    // the answer has gone out, as the program may end as the box answers.
    std::optional<int> TakePress() noexcept { return std::exchange(FPress, std::nullopt); }
    bool PressPending() const noexcept { return FPress.has_value(); }

    TDBusWriter& Reference(TDBusWriter& Out, TAccessibleNode Node) const;

private:
    struct TError {
        const char* Name;
        std::string Text;
    };
    using TResult = std::optional<TError>; // nothing: answered

    TResult Dispatch(TAccessibleNode Node, const char* Interface, const char* Member, DBusMessage* Call,
                     TDBusWriter& Out);
    TResult AnswerProperties(TAccessibleNode Node, const char* Member, DBusMessage* Call, TDBusWriter& Out);
    TResult AnswerAccessible(TAccessibleNode Node, const char* Member, DBusMessage* Call, TDBusWriter& Out);
    TResult AnswerComponent(TAccessibleNode Node, const char* Member, DBusMessage* Call, TDBusWriter& Out);
    TResult AnswerText(TAccessibleNode Node, const char* Member, DBusMessage* Call, TDBusWriter& Out);
    TResult AnswerAction(TAccessibleNode Node, const char* Member, DBusMessage* Call, TDBusWriter& Out);
    bool WriteProperty(TAccessibleNode Node, const char* Interface, const char* Name, TDBusWriter& Out);
    // Node's extents in the coordinates Coords names (screen, window, parent), if AT-SPI has such.
    std::optional<TRect> ExtentsIn(TAccessibleNode Node, std::uint32_t Coords) const;
    std::optional<TRect> Relative(TRect R, TAccessibleNode Node, std::uint32_t Coords) const;

    const TDBusLibrary& FD;
    const TAtspiTree& FTree;
    std::string FUniqueName, FDesktopBus;
    std::int32_t FApplicationId = 0;
    std::optional<int> FPress;
};
