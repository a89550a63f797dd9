#include "AtspiBridge.h"

#include "ErrorDialogLayout.h"
#include "Utf8.h"

#include <algorithm>
#include <cstring>
#include <utility>

// AT-SPI's numbers for roles and states (atspi-constants.h).
namespace {

constexpr std::uint32_t RoleAlert = 2, RoleFrame = 23, RoleLabel = 29, RolePushButton = 43, RoleApplication = 75;
enum TState : std::uint32_t {
    StateActive = 1, StateEnabled = 8, StateFocusable = 11, StateFocused = 12, StateModal = 16, StateMultiLine = 17,
    StateSensitive = 24, StateShowing = 25, StateVisible = 30, StateSelectableText = 38, StateIsDefault = 39,
    StateReadOnly = 43,
};
// Coordinates a Component call asks for.
constexpr std::uint32_t CoordsScreen = 0;

constexpr const char* IfAccessible = "org.a11y.atspi.Accessible";
constexpr const char* IfApplication = "org.a11y.atspi.Application";
constexpr const char* IfComponent = "org.a11y.atspi.Component";
constexpr const char* IfText = "org.a11y.atspi.Text";
constexpr const char* IfAction = "org.a11y.atspi.Action";
constexpr const char* IfProperties = "org.freedesktop.DBus.Properties";

// Names compared by strcmp, which the program binds at start anyway: a
// string_view comparison would bind memcmp too, and every function bound at
// start costs the first frame.
bool Is(const char* A, const char* B) { return std::strcmp(A, B) == 0; }

// What GetAll gives for each interface.
std::vector<const char*> PropertyNames(const char* Interface) {
    if (Is(Interface, IfAccessible)) return {"Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId"};
    if (Is(Interface, IfApplication)) return {"ToolkitName", "Version", "AtspiVersion", "Id"};
    if (Is(Interface, IfText)) return {"CharacterCount", "CaretOffset"};
    if (Is(Interface, IfAction)) return {"NActions"};
    return {};
}

// The basic arguments of a call, in order; false when they are not of the types asked for.
class TArguments {
public:
    TArguments(const TDBusLibrary& D, DBusMessage* M) : FD(D) { FMore = FD.dbus_message_iter_init(M, &FIter); }
    template <class T> bool Next(int Type, T& Value) {
        if (!FMore || FD.dbus_message_iter_get_arg_type(&FIter) != Type) return false;
        FD.dbus_message_iter_get_basic(&FIter, &Value);
        FMore = FD.dbus_message_iter_next(&FIter);
        return true;
    }

private:
    const TDBusLibrary& FD;
    DBusMessageIter FIter{};
    bool FMore = false;
};

// Text offsets count characters: where each character starts in Text.
std::vector<std::size_t> CharacterStarts(std::string_view Text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < Text.size(); ++i)
        if ((static_cast<unsigned char>(Text[i]) & 0xC0) != 0x80) starts.push_back(i);
    return starts;
}

} // namespace

TDBusWriter& TAtspiBridge::Reference(TDBusWriter& Out, TNode Node) { return Out.Reference(FUniqueName, PathOf(Node)); }

std::string TAtspiBridge::Name(TNode Node) const {
    const TAccessibleBox* box = FModel.Box();
    switch (Node.Kind) {
    case TKind::Application: return box ? std::string(box->AccessibleTitle()) : FModel.ApplicationName();
    case TKind::Frame: return FModel.Frames()[std::size_t(Node.Index)]->AccessibleCaption();
    case TKind::Box: return box ? std::string(box->AccessibleTitle()) : std::string();
    case TKind::Message: return box ? std::string(box->AccessibleText()) : std::string();
    case TKind::Button: return ErrorDialogCaptions[std::size_t(Node.Index)];
    }
    return {};
}

std::uint32_t TAtspiBridge::Role(TNode Node) const {
    switch (Node.Kind) {
    case TKind::Application: return RoleApplication;
    case TKind::Frame: return RoleFrame;
    case TKind::Box: return RoleAlert;
    case TKind::Message: return RoleLabel;
    case TKind::Button: return RolePushButton;
    }
    return 0;
}

std::array<std::uint32_t, 2> TAtspiBridge::States(TNode Node) const {
    std::array<std::uint32_t, 2> bits{};
    auto set = [&bits](std::uint32_t State) { bits[State / 32] |= 1u << (State % 32); };
    if (Node.Kind == TKind::Application) return bits;
    for (TState s : {StateEnabled, StateSensitive, StateShowing, StateVisible}) set(s);
    const TAccessibleBox* box = FModel.Box();
    switch (Node.Kind) {
    case TKind::Frame:
        if (!box) set(StateActive);
        break;
    case TKind::Box:
        set(StateActive);
        set(StateModal);
        break;
    case TKind::Message:
        for (TState s : {StateMultiLine, StateReadOnly, StateSelectableText}) set(s);
        break;
    case TKind::Button:
        set(StateFocusable);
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

bool TAtspiBridge::HasInterface(TNode Node, const char* Interface) const {
    if (Is(Interface, IfAccessible)) return true;
    if (Is(Interface, IfApplication)) return Node.Kind == TKind::Application;
    if (Is(Interface, IfComponent)) return Node.Kind != TKind::Application;
    if (Is(Interface, IfText)) return Node.Kind == TKind::Message;
    if (Is(Interface, IfAction)) return Node.Kind == TKind::Button;
    return false;
}

DBusHandlerResult TAtspiBridge::Answer(DBusMessage* Call) {
    if (FD.dbus_message_get_type(Call) != DBUS_MESSAGE_TYPE_METHOD_CALL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    const char* interface = FD.dbus_message_get_interface(Call);
    const char* member = FD.dbus_message_get_member(Call);
    if (!interface || !member) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    const char* path = FD.dbus_message_get_path(Call);
    if (path && Is(path, "/org/a11y/atspi/cache") && Is(member, "GetItems")) {
        // A client asks for all our objects at once; it finds them one by one as well.
        TDBusMessage reply(FD, FD.dbus_message_new_method_return(Call));
        if (!reply) return DBUS_HANDLER_RESULT_NEED_MEMORY;
        TDBusWriter(FD, reply.Get()).Open(DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)").Close();
        FD.dbus_connection_send(FConnection, reply.Get(), nullptr);
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    const std::optional<TNode> node = NodeAt(path);
    if (!node) {
        // An object of a box that has gone: say so, as a vanished object does.
        TDBusMessage error(FD, FD.dbus_message_new_error(Call, DBUS_ERROR_UNKNOWN_OBJECT, "no such accessible object"));
        if (error) FD.dbus_connection_send(FConnection, error.Get(), nullptr);
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    TDBusMessage reply(FD, FD.dbus_message_new_method_return(Call));
    if (!reply) return DBUS_HANDLER_RESULT_NEED_MEMORY;
    TDBusWriter out(FD, reply.Get());
    bool answered = false;
    if (Is(interface, IfProperties)) {
        TArguments args(FD, Call);
        const char* iface = nullptr;
        const char* name = nullptr;
        if (Is(member, "Get") && args.Next(DBUS_TYPE_STRING, iface) && args.Next(DBUS_TYPE_STRING, name))
            answered = HasInterface(*node, iface) && WriteProperty(*node, iface, name, out);
        else if (Is(member, "GetAll") && args.Next(DBUS_TYPE_STRING, iface)) {
            out.Open(DBUS_TYPE_ARRAY, "{sv}");
            if (HasInterface(*node, iface))
                for (const char* n : PropertyNames(iface)) {
                    out.Open(DBUS_TYPE_DICT_ENTRY).String(n);
                    WriteProperty(*node, iface, n, out);
                    out.Close();
                }
            out.Close();
            answered = true;
        } else if (Is(member, "Set")) {
            answered = true; // the registry sets the application's Id; we need none
        }
    } else if (HasInterface(*node, interface)) {
        if (Is(interface, IfAccessible)) answered = AnswerAccessible(*node, member, Call, out);
        else if (Is(interface, IfComponent)) answered = AnswerComponent(*node, member, Call, out);
        else if (Is(interface, IfText)) answered = AnswerText(*node, member, Call, out);
        else if (Is(interface, IfAction)) answered = AnswerAction(*node, member, Call, out);
        else if (Is(interface, IfApplication) && Is(member, "GetLocale")) {
            out.String("");
            answered = true;
        }
    }
    if (!answered) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    FD.dbus_connection_send(FConnection, reply.Get(), nullptr);
    if (const std::optional<int> press = std::exchange(FPress, std::nullopt)) {
        // The answer goes out first: the program may end as the box answers.
        FD.dbus_connection_flush(FConnection);
        if (TAccessibleBox* box = FModel.Box()) box->Press(*press);
    }
    return DBUS_HANDLER_RESULT_HANDLED;
}

bool TAtspiBridge::WriteProperty(TNode Node, const char* Interface, const char* Name, TDBusWriter& Out) {
    auto string = [&Out](std::string_view S) { Out.Open(DBUS_TYPE_VARIANT, "s").String(S).Close(); };
    auto int32 = [&Out](std::int32_t V) { Out.Open(DBUS_TYPE_VARIANT, "i").Int32(V).Close(); };
    if (Is(Interface, IfAccessible)) {
        if (Is(Name, "Name")) string(this->Name(Node));
        else if (Is(Name, "Description") || Is(Name, "Locale") || Is(Name, "AccessibleId") || Is(Name, "HelpText"))
            string("");
        else if (Is(Name, "ChildCount")) int32(std::int32_t(Children(Node).size()));
        else if (Is(Name, "Parent")) {
            Out.Open(DBUS_TYPE_VARIANT, "(so)");
            if (const std::optional<TNode> parent = Parent(Node)) Reference(Out, *parent);
            else Out.Reference(FDesktopBus, "/org/a11y/atspi/accessible/root");
            Out.Close();
        } else return false;
        return true;
    }
    if (Is(Interface, IfApplication)) {
        if (Is(Name, "ToolkitName")) string("blueform");
        else if (Is(Name, "Version")) string("1.0");
        else if (Is(Name, "AtspiVersion")) string("2.1");
        else if (Is(Name, "Id")) int32(0);
        else return false;
        return true;
    }
    if (Is(Interface, IfText)) {
        if (Is(Name, "CharacterCount")) int32(std::int32_t(CharacterStarts(this->Name(Node)).size()));
        else if (Is(Name, "CaretOffset")) int32(0);
        else return false;
        return true;
    }
    if (Is(Interface, IfAction) && Is(Name, "NActions")) {
        int32(1);
        return true;
    }
    return false;
}

bool TAtspiBridge::AnswerAccessible(TNode Node, const char* Member, DBusMessage* Call, TDBusWriter& Out) {
    if (Is(Member, "GetChildAtIndex")) {
        std::int32_t index = -1;
        if (!TArguments(FD, Call).Next(DBUS_TYPE_INT32, index)) return false;
        const std::vector<TNode> children = Children(Node);
        if (index >= 0 && std::size_t(index) < children.size()) Reference(Out, children[std::size_t(index)]);
        else Out.Reference(FUniqueName, "/org/a11y/atspi/null");
    } else if (Is(Member, "GetChildren")) {
        Out.Open(DBUS_TYPE_ARRAY, "(so)");
        for (TNode child : Children(Node)) Reference(Out, child);
        Out.Close();
    } else if (Is(Member, "GetIndexInParent")) {
        Out.Int32(IndexInParent(Node));
    } else if (Is(Member, "GetRelationSet")) {
        Out.Open(DBUS_TYPE_ARRAY, "(ua(so))").Close();
    } else if (Is(Member, "GetRole")) {
        Out.UInt32(Role(Node));
    } else if (Is(Member, "GetRoleName") || Is(Member, "GetLocalizedRoleName")) {
        static constexpr const char* Names[] = {"application", "frame", "alert", "label", "push button"};
        Out.String(Names[int(Node.Kind)]);
    } else if (Is(Member, "GetState")) {
        Out.Open(DBUS_TYPE_ARRAY, "u");
        for (std::uint32_t bits : States(Node)) Out.UInt32(bits);
        Out.Close();
    } else if (Is(Member, "GetAttributes")) {
        Out.Open(DBUS_TYPE_ARRAY, "{ss}").Close();
    } else if (Is(Member, "GetApplication")) {
        Reference(Out, {TKind::Application});
    } else if (Is(Member, "GetInterfaces")) {
        Out.Open(DBUS_TYPE_ARRAY, "s");
        for (const char* i : {IfAccessible, IfApplication, IfComponent, IfText, IfAction})
            if (HasInterface(Node, i)) Out.String(i);
        Out.Close();
    } else {
        return false;
    }
    return true;
}

bool TAtspiBridge::AnswerComponent(TNode Node, const char* Member, DBusMessage* Call, TDBusWriter& Out) {
    TRect r = Extents(Node);
    // Window and parent coordinates are both relative to the top-level window here.
    TArguments args(FD, Call);
    std::int32_t x = 0, y = 0;
    std::uint32_t coords = CoordsScreen;
    const bool point = Is(Member, "Contains") || Is(Member, "GetAccessibleAtPoint");
    if (point && !(args.Next(DBUS_TYPE_INT32, x) && args.Next(DBUS_TYPE_INT32, y))) return false;
    args.Next(DBUS_TYPE_UINT32, coords);
    if (coords != CoordsScreen) {
        const TRect top = Extents(Node.Kind == TKind::Frame ? Node : TNode{TKind::Box});
        r = {r.Left - top.Left, r.Top - top.Top, r.Right - top.Left, r.Bottom - top.Top};
    }
    const bool inside = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
    if (Is(Member, "GetExtents")) {
        Out.Open(DBUS_TYPE_STRUCT).Int32(r.Left).Int32(r.Top).Int32(r.Width()).Int32(r.Height()).Close();
    } else if (Is(Member, "GetPosition")) {
        Out.Int32(r.Left).Int32(r.Top);
    } else if (Is(Member, "GetSize")) {
        Out.Int32(r.Width()).Int32(r.Height());
    } else if (Is(Member, "Contains")) {
        Out.Boolean(inside);
    } else if (Is(Member, "GetAccessibleAtPoint")) {
        std::optional<TNode> found;
        for (TNode child : Children(Node)) {
            TRect c = Extents(child);
            if (coords != CoordsScreen) {
                const TRect top = Extents(TNode{TKind::Box});
                c = {c.Left - top.Left, c.Top - top.Top, c.Right - top.Left, c.Bottom - top.Top};
            }
            if (child.Kind == TKind::Button && x >= c.Left && x < c.Right && y >= c.Top && y < c.Bottom) found = child;
        }
        if (found) Reference(Out, *found);
        else Out.Reference(FUniqueName, "/org/a11y/atspi/null");
    } else if (Is(Member, "GetLayer")) {
        Out.UInt32(Node.Kind == TKind::Frame || Node.Kind == TKind::Box ? 7 : 3); // window, widget
    } else if (Is(Member, "GetMDIZOrder")) {
        Out.Int16(0);
    } else if (Is(Member, "GetAlpha")) {
        Out.Double(1.0);
    } else if (Is(Member, "GrabFocus")) {
        Out.Boolean(false);
    } else {
        return false;
    }
    return true;
}

bool TAtspiBridge::AnswerText(TNode Node, const char* Member, DBusMessage* Call, TDBusWriter& Out) {
    const std::string text = Name(Node);
    const std::vector<std::size_t> starts = CharacterStarts(text);
    const std::int32_t count = std::int32_t(starts.size());
    auto byteAt = [&](std::int32_t Offset) { return Offset >= count ? text.size() : starts[std::size_t(Offset)]; };
    TArguments args(FD, Call);
    std::int32_t start = 0, end = 0;
    if (Is(Member, "GetText")) {
        if (!args.Next(DBUS_TYPE_INT32, start) || !args.Next(DBUS_TYPE_INT32, end)) return false;
        if (end < 0 || end > count) end = count;
        start = std::clamp(start, 0, end);
        Out.String(std::string_view(text).substr(byteAt(start), byteAt(end) - byteAt(start)));
    } else if (Is(Member, "GetCharacterAtOffset")) {
        if (!args.Next(DBUS_TYPE_INT32, start)) return false;
        std::int32_t code = 0;
        if (start >= 0 && start < count) {
            const std::size_t from = byteAt(start), to = byteAt(start + 1);
            const std::u32string c = Utf8ToUtf32String(std::string_view(text).substr(from, to - from));
            if (!c.empty()) code = std::int32_t(c[0]);
        }
        Out.Int32(code);
    } else if (Is(Member, "GetStringAtOffset")) {
        // Granularity 0 is a character; anything coarser gives the line.
        std::uint32_t granularity = 0;
        if (!args.Next(DBUS_TYPE_INT32, start) || !args.Next(DBUS_TYPE_UINT32, granularity)) return false;
        start = std::clamp(start, 0, count);
        end = std::min(start + 1, count);
        if (granularity != 0) {
            while (start > 0 && text[byteAt(start - 1)] != '\n') --start;
            while (end < count && text[byteAt(end - 1)] != '\n') ++end;
        }
        Out.String(std::string_view(text).substr(byteAt(start), byteAt(end) - byteAt(start))).Int32(start).Int32(end);
    } else if (Is(Member, "GetAttributeRun") || Is(Member, "GetAttributes")) {
        Out.Open(DBUS_TYPE_ARRAY, "{ss}").Close().Int32(0).Int32(count);
    } else if (Is(Member, "GetDefaultAttributes") || Is(Member, "GetDefaultAttributeSet")) {
        Out.Open(DBUS_TYPE_ARRAY, "{ss}").Close();
    } else if (Is(Member, "GetNSelections")) {
        Out.Int32(0);
    } else {
        return false;
    }
    return true;
}

bool TAtspiBridge::AnswerAction(TNode Node, const char* Member, DBusMessage* Call, TDBusWriter& Out) {
    std::int32_t index = -1;
    const bool indexed = !Is(Member, "GetActions");
    if (indexed && !TArguments(FD, Call).Next(DBUS_TYPE_INT32, index)) return false;
    if (indexed && index != 0) {
        if (Is(Member, "DoAction")) Out.Boolean(false);
        else Out.String("");
        return true;
    }
    const std::string key = Node.Index == OKButton ? "Return" : "Escape";
    if (Is(Member, "GetName") || Is(Member, "GetLocalizedName")) Out.String("click");
    else if (Is(Member, "GetDescription")) Out.String("Presses the button");
    else if (Is(Member, "GetKeyBinding")) Out.String(key);
    else if (Is(Member, "GetActions"))
        Out.Open(DBUS_TYPE_ARRAY, "(sss)").Open(DBUS_TYPE_STRUCT).String("click").String("Presses the button")
            .String(key).Close().Close();
    else if (Is(Member, "DoAction")) {
        Out.Boolean(true);
        FPress = Node.Index;
    } else {
        return false;
    }
    return true;
}
