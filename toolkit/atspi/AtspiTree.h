#pragma once

// The program's accessible objects as AT-SPI 2 sees them, read from what the
// back ends told TAccessibility, with their object paths:
//
//   application (root)        the program, embedded in the registry's desktop
//   +- frame0, frame1 ...     the main windows
//   +- box                    the error box, while it is up
//      +- message             its text
//      +- ok, cancel          its buttons

#include "Accessibility.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class TAccessibleKind { Application, Frame, Box, Message, Button };

struct TAccessibleNode {
    TAccessibleKind Kind = TAccessibleKind::Application;
    int Index = 0; // of the frame or the button
};

// The interfaces an object may have, as AT-SPI names them.
inline constexpr const char* IfAccessible = "org.a11y.atspi.Accessible";
inline constexpr const char* IfApplication = "org.a11y.atspi.Application";
inline constexpr const char* IfComponent = "org.a11y.atspi.Component";
inline constexpr const char* IfText = "org.a11y.atspi.Text";
inline constexpr const char* IfAction = "org.a11y.atspi.Action";

inline constexpr const char* AccessiblePathPrefix = "/org/a11y/atspi/accessible";
inline constexpr const char* RootPath = "/org/a11y/atspi/accessible/root";
inline constexpr const char* NullPath = "/org/a11y/atspi/null";

class TAtspiTree {
public:
    explicit TAtspiTree(const TAccessibility& Model) : FModel(Model) {}

    static std::string PathOf(TAccessibleNode Node);
    // The last part of Node's path.
    static std::string PathName(TAccessibleNode Node);
    // The object at Path, if it is there now (a box's objects go with it).
    std::optional<TAccessibleNode> NodeAt(const char* Path) const;
    std::optional<TAccessibleNode> Parent(TAccessibleNode Node) const;
    std::vector<TAccessibleNode> Children(TAccessibleNode Node) const;
    int IndexInParent(TAccessibleNode Node) const;
    // In screen coordinates.
    TRect Extents(TAccessibleNode Node) const;
    // The frame or box that holds Node (itself for those).
    TAccessibleNode Window(TAccessibleNode Node) const;

    std::string Name(TAccessibleNode Node) const;
    std::uint32_t Role(TAccessibleNode Node) const;
    const char* RoleName(TAccessibleNode Node) const;
    // AT-SPI's state set, as two words of bits.
    std::array<std::uint32_t, 2> States(TAccessibleNode Node) const;
    // The interfaces Node has, Accessible first.
    std::vector<const char*> Interfaces(TAccessibleNode Node) const;
    bool HasInterface(TAccessibleNode Node, const char* Interface) const;

    const TAccessibility& Model() const noexcept { return FModel; }

private:
    const TAccessibility& FModel;
};

bool SameName(const char* A, const char* B) noexcept;
