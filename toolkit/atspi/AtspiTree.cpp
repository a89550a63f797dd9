/*
 * Maps the program's model, its frames and an optional error box, onto AT-SPI objects. Each node
 * is a kind plus an index. PathOf writes it into a bus path and NodeAt reads it back. The other
 * methods answer a node's parent, children, extents, name, role, states and interfaces by reading
 * the model when asked. The tree's shape is fixed: the application root holds one child per frame
 * and, while the model has a box, the box, which holds the message and the two buttons.
 */
#include "AtspiTree.h"

#include "ErrorDialogLayout.h"

#include <charconv>
#include <cstring>

namespace {

// AT-SPI's numbers for roles and states (atspi-constants.h).
constexpr std::uint32_t RoleAlert = 2, RoleFrame = 23, RoleLabel = 29, RolePushButton = 43, RoleApplication = 75;
enum TState : std::uint32_t {
    StateActive = 1, StateEnabled = 8, StateFocusable = 11, StateFocused = 12, StateModal = 16, StateMultiLine = 17,
    StateSensitive = 24, StateShowing = 25, StateVisible = 30, StateSelectableText = 38, StateIsDefault = 39,
    StateReadOnly = 43,
};

// Path's last part, if Path is one of our accessible objects' paths.
const char* LastPart(const char* Path) noexcept {
    // A path qualifies only as the prefix, a slash and at least one more character; a null path
    // does not. The length test comes first, so the slash check and the prefix loop never read
    // past the end of a shorter path.
    const std::size_t prefix = std::strlen(AccessiblePathPrefix);
    if (!Path || std::strlen(Path) <= prefix + 1 || Path[prefix] != '/') return nullptr;
    for (std::size_t i = 0; i < prefix; ++i)
        if (Path[i] != AccessiblePathPrefix[i]) return nullptr;
    return Path + prefix + 1;
}

} // namespace

// strcmp, which the program binds at start anyway: a string or string_view
// comparison would bind memcmp too, and every function bound at start costs
// the first frame.
bool SameName(const char* A, const char* B) noexcept { return std::strcmp(A, B) == 0; }

// NodeAt matches each of these names back to the same node, so a name changed here must change
// there too.
std::string TAtspiTree::PathName(TAccessibleNode Node) {
    switch (Node.Kind) {
    case TAccessibleKind::Application: return "root";
    case TAccessibleKind::Frame: return "frame" + std::to_string(Node.Index);
    case TAccessibleKind::Box: return "box";
    case TAccessibleKind::Message: return "message";
    case TAccessibleKind::Button: return Node.Index == OKButton ? "ok" : "cancel";
    }
    return "root";
}

std::string TAtspiTree::PathOf(TAccessibleNode Node) { return std::string(AccessiblePathPrefix) + "/" + PathName(Node); }

std::optional<TAccessibleNode> TAtspiTree::NodeAt(const char* Path) const {
    const char* name = LastPart(Path);
    if (!name) return std::nullopt;
    if (SameName(name, "root")) return TAccessibleNode{TAccessibleKind::Application};
    // Comparing letter by letter stops at the first mismatch, so a name shorter than "frame" is
    // never read past its terminator.
    if (name[0] == 'f' && name[1] == 'r' && name[2] == 'a' && name[3] == 'm' && name[4] == 'e') {
        // frameN as PathOf writes it: no sign, no leading zero.
        const char* digits = name + 5;
        int index = 0;
        const auto [end, error] = std::from_chars(digits, digits + std::strlen(digits), index);
        // Rejects a missing or non-numeric index, trailing characters, a value too large for int,
        // a sign, a leading zero and an index past the last frame. "frame0" passes, but "frame07"
        // and "frame-1" do not, so each frame has only one path.
        if (error != std::errc() || *end || end == digits || (digits[0] == '0' && end != digits + 1) || index < 0 ||
            std::size_t(index) >= FModel.Frames().size())
            return std::nullopt;
        return TAccessibleNode{TAccessibleKind::Frame, index};
    }
    // The box, the message and the buttons have paths only while the model has a box.
    if (!FModel.Box()) return std::nullopt;
    if (SameName(name, "box")) return TAccessibleNode{TAccessibleKind::Box};
    if (SameName(name, "message")) return TAccessibleNode{TAccessibleKind::Message};
    if (SameName(name, "ok")) return TAccessibleNode{TAccessibleKind::Button, OKButton};
    if (SameName(name, "cancel")) return TAccessibleNode{TAccessibleKind::Button, CancelButton};
    return std::nullopt;
}

std::optional<TAccessibleNode> TAtspiTree::Parent(TAccessibleNode Node) const {
    switch (Node.Kind) {
    case TAccessibleKind::Application: return std::nullopt;
    case TAccessibleKind::Frame:
    case TAccessibleKind::Box: return TAccessibleNode{TAccessibleKind::Application};
    default: return TAccessibleNode{TAccessibleKind::Box};
    }
}

std::vector<TAccessibleNode> TAtspiTree::Children(TAccessibleNode Node) const {
    std::vector<TAccessibleNode> children;
    if (Node.Kind == TAccessibleKind::Application) {
        // This order fixes IndexInParent: frames come first by index, then the box. Inside the box
        // the message is 0, OKButton 1 and CancelButton 2.
        for (std::size_t i = 0; i < FModel.Frames().size(); ++i) children.push_back({TAccessibleKind::Frame, int(i)});
        if (FModel.Box()) children.push_back({TAccessibleKind::Box});
    } else if (Node.Kind == TAccessibleKind::Box) {
        children = {{TAccessibleKind::Message},
                    {TAccessibleKind::Button, OKButton},
                    {TAccessibleKind::Button, CancelButton}};
    }
    return children;
}

int TAtspiTree::IndexInParent(TAccessibleNode Node) const {
    const std::optional<TAccessibleNode> parent = Parent(Node);
    // The root answers -1, and so does a node missing from its parent's children, such as the box
    // while the model has none.
    if (!parent) return -1;
    const std::vector<TAccessibleNode> siblings = Children(*parent);
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].Kind == Node.Kind && siblings[i].Index == Node.Index) return int(i);
    return -1;
}

TRect TAtspiTree::Extents(TAccessibleNode Node) const {
    const TAccessibleBox* box = FModel.Box();
    switch (Node.Kind) {
    case TAccessibleKind::Application: return {};
    case TAccessibleKind::Frame: return FModel.Frames()[std::size_t(Node.Index)].Frame->AccessibleExtents();
    case TAccessibleKind::Box:
    case TAccessibleKind::Message: return box ? box->AccessibleExtents() : TRect{};
    case TAccessibleKind::Button: {
        if (!box) return {};
        const TRect at = box->AccessibleExtents(), r = box->AccessibleButton(Node.Index);
        // The button's rectangle is moved by the box's corner. A box at (100, 50) with a button at
        // (10, 80), 60 by 20, gives (110, 130), 60 by 20.
        return TRect::Bounds(at.Left + r.Left, at.Top + r.Top, r.Width(), r.Height());
    }
    }
    return {};
}

TAccessibleNode TAtspiTree::Window(TAccessibleNode Node) const {
    if (Node.Kind == TAccessibleKind::Message || Node.Kind == TAccessibleKind::Button)
        return {TAccessibleKind::Box};
    return Node;
}

std::string TAtspiTree::Name(TAccessibleNode Node) const {
    const TAccessibleBox* box = FModel.Box();
    switch (Node.Kind) {
    // The application takes the box's title while a box is up, and the model's application name
    // otherwise.
    case TAccessibleKind::Application: return box ? std::string(box->AccessibleTitle()) : FModel.ApplicationName();
    case TAccessibleKind::Frame: return FModel.Frames()[std::size_t(Node.Index)].Frame->AccessibleCaption();
    case TAccessibleKind::Box: return box ? std::string(box->AccessibleTitle()) : std::string();
    case TAccessibleKind::Message: return box ? std::string(box->AccessibleText()) : std::string();
    case TAccessibleKind::Button: return ErrorDialogCaptions[std::size_t(Node.Index)];
    }
    return {};
}

std::uint32_t TAtspiTree::Role(TAccessibleNode Node) const {
    switch (Node.Kind) {
    case TAccessibleKind::Application: return RoleApplication;
    case TAccessibleKind::Frame: return RoleFrame;
    case TAccessibleKind::Box: return RoleAlert;
    case TAccessibleKind::Message: return RoleLabel;
    case TAccessibleKind::Button: return RolePushButton;
    }
    return 0;
}

const char* TAtspiTree::RoleName(TAccessibleNode Node) const {
    static constexpr const char* Names[] = {"application", "frame", "alert", "label", "push button"};
    // The array is indexed by the kind's number, so the names must follow the order of
    // TAccessibleKind's values.
    return Names[int(Node.Kind)];
}

std::array<std::uint32_t, 2> TAtspiTree::States(TAccessibleNode Node) const {
    std::array<std::uint32_t, 2> bits{};
    // State s sets bit s % 32 of word s / 32: StateReadOnly, 43, is bit 11 of the second word.
    auto set = [&bits](std::uint32_t State) { bits[State / 32] |= 1u << (State % 32); };
    // The root carries no state; every other node is at least enabled, sensitive, showing and
    // visible.
    if (Node.Kind == TAccessibleKind::Application) return bits;
    for (TState s : {StateEnabled, StateSensitive, StateShowing, StateVisible}) set(s);
    const TAccessibleBox* box = FModel.Box();
    switch (Node.Kind) {
    case TAccessibleKind::Frame:
        if (FModel.FrameActive(std::size_t(Node.Index))) set(StateActive);
        break;
    case TAccessibleKind::Box:
        set(StateActive);
        set(StateModal);
        break;
    case TAccessibleKind::Message:
        for (TState s : {StateMultiLine, StateReadOnly, StateSelectableText}) set(s);
        break;
    case TAccessibleKind::Button:
        set(StateFocusable);
        // Only the box's default button reports itself as focused and default.
        if (box && box->DefaultButton() == Node.Index) {
            set(StateFocused);
            set(StateIsDefault);
        }
        break;
    default:
        break;
    }
    return bits;
}

std::vector<const char*> TAtspiTree::Interfaces(TAccessibleNode Node) const {
    switch (Node.Kind) {
    case TAccessibleKind::Application: return {IfAccessible, IfApplication};
    case TAccessibleKind::Message: return {IfAccessible, IfComponent, IfText};
    case TAccessibleKind::Button: return {IfAccessible, IfComponent, IfAction};
    default: return {IfAccessible, IfComponent};
    }
}

bool TAtspiTree::HasInterface(TAccessibleNode Node, const char* Interface) const {
    for (const char* i : Interfaces(Node))
        if (SameName(i, Interface)) return true;
    return false;
}
