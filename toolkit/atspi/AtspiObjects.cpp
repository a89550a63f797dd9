/*
 * Answers the D-Bus calls made to the accessible objects. Answer resolves the call's path to a
 * node through FTree, handles the cache path, the introspection of the paths that lead to the
 * objects, and unknown objects, and hands everything else to Dispatch. Dispatch checks the
 * interface, method and argument signature against the tables of AtspiInterfaces, then passes the
 * call to one Answer method per interface, which writes the reply through a TDBusWriter. An error
 * is returned as a TResult and turned into a D-Bus error reply. State that outlives a call is the
 * application Id a client sets and the button a DoAction pressed, which FPress keeps for the
 * caller to take.
 */
#include "AtspiObjects.h"

#include "AtspiInterfaces.h"
#include "AtspiText.h"
#include "ErrorDialogLayout.h"

#include <algorithm>
#include <utility>

namespace {

constexpr const char* IfProperties = "org.freedesktop.DBus.Properties";
constexpr const char* IfIntrospectable = "org.freedesktop.DBus.Introspectable";
constexpr const char* CachePath = "/org/a11y/atspi/cache";
constexpr const char* ServedPath = "/org/a11y/atspi";

// Coordinates a Component or Text call asks for.
constexpr std::uint32_t CoordsScreen = 0, CoordsWindow = 1, CoordsParent = 2;

// The basic arguments of a call, in order, once their types are known to be right.
class TArguments {
public:
    // Next reads without checking types, so a TArguments may be used only after the call's
    // signature has been compared with the expected one, as Dispatch and AnswerProperties do.
    TArguments(const TDBusLibrary& D, DBusMessage* M) : FD(D) { FD.dbus_message_iter_init(M, &FIter); }
    template <class T> T Next() {
        T value{};
        FD.dbus_message_iter_get_basic(&FIter, &value);
        FD.dbus_message_iter_next(&FIter);
        return value;
    }
    DBusMessageIter& Iter() noexcept { return FIter; }

private:
    const TDBusLibrary& FD;
    DBusMessageIter FIter{};
};

const char* Signature(const TDBusLibrary& D, DBusMessage* M) {
    // A message without arguments may have no signature; the empty string lets it match the empty
    // In of methods that take nothing.
    const char* s = D.dbus_message_get_signature(M);
    return s ? s : "";
}

} // namespace

void TAtspiObjects::SetBusNames(std::string Unique, std::string Desktop) {
    FUniqueName = std::move(Unique);
    FDesktopBus = std::move(Desktop);
}

// Every reference names our own unique name as the bus, so SetBusNames must have been called
// before any answer holds a reference.
TDBusWriter& TAtspiObjects::Reference(TDBusWriter& Out, TAccessibleNode Node) const {
    return Out.Reference(FUniqueName, TAtspiTree::PathOf(Node));
}

TDBusMessage TAtspiObjects::Answer(DBusMessage* Call) {
    const char* path = FD.dbus_message_get_path(Call);
    const char* interface = FD.dbus_message_get_interface(Call);
    const char* member = FD.dbus_message_get_member(Call);
    auto error = [&](const char* Name, const std::string& Text) {
        // D-Bus strings must be valid UTF-8, and the error text can quote a path or a member taken
        // from the call.
        return TDBusMessage(FD, FD.dbus_message_new_error(Call, Name, ValidUtf8(Text).c_str()));
    };
    if (!path || !member) return error(DBUS_ERROR_UNKNOWN_METHOD, "a call names no object or method");
    TDBusMessage reply(FD, FD.dbus_message_new_method_return(Call));
    // If the reply cannot be allocated, the null message goes back, and Served sends nothing for
    // it.
    if (!reply) return reply;
    TDBusWriter out(FD, reply.Get());
    // Introspect is accepted with no interface at all, as clients often send it.
    const bool introspect = SameName(member, "Introspect") && (!interface || SameName(interface, IfIntrospectable));
    const std::optional<TAccessibleNode> node = FTree.NodeAt(path);
    if (!node) {
        // The reply carries an empty array of the cache item signature, so a client that loads the
        // cache gets a well-formed answer and walks the tree instead.
        if (SameName(path, CachePath) && SameName(member, "GetItems")) {
            // A client asks for all our objects at once; it finds them one by one as well.
            out.Open(DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)").Close();
            return reply;
        }
        // The paths that lead to the objects.
        if (introspect && (SameName(path, ServedPath) || SameName(path, AccessiblePathPrefix))) {
            // The served path leads only to "accessible". The prefix path lists "root" and then,
            // flattened, the path name of each child of the application and of each of their own
            // children.
            std::vector<std::string> children{"accessible"};
            if (SameName(path, AccessiblePathPrefix)) {
                children = {"root"};
                for (TAccessibleNode n : FTree.Children({TAccessibleKind::Application})) {
                    children.push_back(TAtspiTree::PathName(n));
                    for (TAccessibleNode part : FTree.Children(n)) children.push_back(TAtspiTree::PathName(part));
                }
            }
            out.String(IntrospectionXml({}, children));
            return reply;
        }
        // An object of a box that has gone, say: as a vanished object does.
        return error(DBUS_ERROR_UNKNOWN_OBJECT, std::string("no accessible object at ") + path);
    }
    if (introspect) {
        out.String(IntrospectionXml(FTree.Interfaces(*node), {}));
        return reply;
    }
    // Each error that Dispatch or an Answer method returns becomes an error reply; the reply built
    // above is then dropped.
    if (const TResult failed = Dispatch(*node, interface, member, Call, out)) return error(failed->Name, failed->Text);
    return reply;
}

TAtspiObjects::TResult TAtspiObjects::Dispatch(TAccessibleNode Node, const char* Interface, const char* Member,
                                               DBusMessage* Call, TDBusWriter& Out) {
    // Properties calls are checked separately, because their interface argument, not the call's
    // interface, picks the interface.
    if (Interface && SameName(Interface, IfProperties)) return AnswerProperties(Node, Member, Call, Out);
    // A call that names no interface goes to the first of the object's that has the method.
    int spec = -1;
    const TMethodSpec* method = nullptr;
    for (const char* name : FTree.Interfaces(Node)) {
        // When an interface is named, only that interface is searched; when none is named, the
        // object's interfaces are searched in order and the first with the method wins.
        if (Interface && !SameName(Interface, name)) continue;
        spec = FindInterface(name);
        method = spec >= 0 ? FindMethod(spec, Member) : nullptr;
        if (method) break;
    }
    // spec stays -1 only when no interface of the object matched the one named.
    if (spec < 0)
        return TError{DBUS_ERROR_UNKNOWN_INTERFACE, std::string("the object has no interface ") + Interface};
    if (!method) return TError{DBUS_ERROR_UNKNOWN_METHOD, std::string("no method ") + Member + " here"};
    // The signature must match the table's In exactly, since every Answer method reads its
    // arguments without checking their types.
    if (!SameName(Signature(FD, Call), method->In))
        return TError{DBUS_ERROR_INVALID_ARGS, std::string(Member) + " takes (" + method->In + "), not (" +
                                                   Signature(FD, Call) + ")"};
    const char* name = InterfaceName(spec);
    if (SameName(name, IfAccessible)) return AnswerAccessible(Node, Member, Call, Out);
    if (SameName(name, IfComponent)) return AnswerComponent(Node, Member, Call, Out);
    if (SameName(name, IfText)) return AnswerText(Node, Member, Call, Out);
    if (SameName(name, IfAction)) return AnswerAction(Node, Member, Call, Out);
    // Application has no method but GetLocale, so a call that reaches this point is that one.
    Out.String(""); // Application.GetLocale: the program has no locale of its own
    return {};
}

TAtspiObjects::TResult TAtspiObjects::AnswerProperties(TAccessibleNode Node, const char* Member, DBusMessage* Call,
                                                       TDBusWriter& Out) {
    // Each of the three methods has its own exact signature; Set's value arrives wrapped in a
    // variant.
    const char* wanted = SameName(Member, "Get") ? "ss" : SameName(Member, "GetAll") ? "s" :
                         SameName(Member, "Set") ? "ssv" : nullptr;
    if (!wanted) return TError{DBUS_ERROR_UNKNOWN_METHOD, std::string("no method ") + Member + " in " + IfProperties};
    if (!SameName(Signature(FD, Call), wanted))
        return TError{DBUS_ERROR_INVALID_ARGS, std::string(Member) + " takes (" + wanted + ")"};
    TArguments args(FD, Call);
    const char* interface = args.Next<const char*>();
    // An empty interface name asks for the property of whichever interface has it.
    const bool any = !*interface;
    if (!any && !FTree.HasInterface(Node, interface))
        return TError{DBUS_ERROR_UNKNOWN_INTERFACE, std::string("the object has no interface ") + interface};
    // GetAll writes a dictionary entry for every property of every matching interface, each value
    // wrapped in a variant by WriteProperty.
    if (SameName(Member, "GetAll")) {
        Out.Open(DBUS_TYPE_ARRAY, "{sv}");
        for (const char* name : FTree.Interfaces(Node)) {
            const int spec = FindInterface(name);
            if (spec < 0 || (!any && !SameName(name, interface))) continue;
            for (const TPropertySpec* p : PropertiesOf(spec)) {
                Out.Open(DBUS_TYPE_DICT_ENTRY).String(p->Name);
                WriteProperty(Node, name, p->Name, Out);
                Out.Close();
            }
        }
        Out.Close();
        return {};
    }
    // Read only for Get and Set, because GetAll's signature has no second string.
    const char* property = args.Next<const char*>();
    const char* owner = nullptr;
    const TPropertySpec* spec = nullptr;
    for (const char* name : FTree.Interfaces(Node)) {
        const int i = FindInterface(name);
        if (i < 0 || (!any && !SameName(name, interface))) continue;
        // The interface that owns the property is kept, because WriteProperty picks its value by
        // interface and name.
        if ((spec = FindProperty(i, property))) {
            owner = name;
            break;
        }
    }
    if (!spec) return TError{DBUS_ERROR_UNKNOWN_PROPERTY, std::string("no property ") + property};
    if (SameName(Member, "Get")) {
        WriteProperty(Node, owner, property, Out);
        return {};
    }
    // The only writable property in the table is the application's Id, so a Set that gets this far
    // always stores FApplicationId.
    if (!spec->Writable) return TError{DBUS_ERROR_PROPERTY_READ_ONLY, std::string(property) + " is read-only"};
    DBusMessageIter value;
    FD.dbus_message_iter_recurse(&args.Iter(), &value);
    if (FD.dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_INT32)
        return TError{DBUS_ERROR_INVALID_ARGS, std::string(property) + " is of type i"};
    // The value is checked to be an int32 before it is stored, and later reads of the Id return
    // it.
    FD.dbus_message_iter_get_basic(&value, &FApplicationId);
    return {};
}

bool TAtspiObjects::WriteProperty(TAccessibleNode Node, const char* Interface, const char* Name, TDBusWriter& Out) {
    auto string = [&Out](std::string_view S) { Out.Open(DBUS_TYPE_VARIANT, "s").String(S).Close(); };
    auto int32 = [&Out](std::int32_t V) { Out.Open(DBUS_TYPE_VARIANT, "i").Int32(V).Close(); };
    if (SameName(Interface, IfAccessible)) {
        if (SameName(Name, "Name")) string(FTree.Name(Node));
        else if (SameName(Name, "ChildCount")) int32(std::int32_t(FTree.Children(Node).size()));
        else if (SameName(Name, "Parent")) {
            Out.Open(DBUS_TYPE_VARIANT, "(so)");
            // The parent of the topmost object is the desktop root, which the registry serves on
            // its own bus.
            if (const std::optional<TAccessibleNode> parent = FTree.Parent(Node)) Reference(Out, *parent);
            else Out.Reference(FDesktopBus, RootPath);
            Out.Close();
        } else string(""); // Description, Locale, AccessibleId
    } else if (SameName(Interface, IfApplication)) {
        if (SameName(Name, "ToolkitName")) string("blueform");
        else if (SameName(Name, "Version")) string("1.0");
        else if (SameName(Name, "AtspiVersion")) string("2.1");
        else int32(FApplicationId);
    } else if (SameName(Interface, IfText)) {
        // CharacterCount counts the node's name through TAccessibleText, the same way AnswerText
        // counts it; CaretOffset is always 0.
        int32(SameName(Name, "CharacterCount") ? TAccessibleText(FTree.Name(Node)).Count() : 0);
    } else {
        int32(1); // Action.NActions: click
    }
    return true;
}

TAtspiObjects::TResult TAtspiObjects::AnswerAccessible(TAccessibleNode Node, const char* Member, DBusMessage* Call,
                                                       TDBusWriter& Out) {
    if (SameName(Member, "GetChildAtIndex")) {
        const std::int32_t index = TArguments(FD, Call).Next<std::int32_t>();
        const std::vector<TAccessibleNode> children = FTree.Children(Node);
        // An index outside the children gets a reference to the null path, not an error.
        if (index >= 0 && std::size_t(index) < children.size()) Reference(Out, children[std::size_t(index)]);
        else Out.Reference(FUniqueName, NullPath);
    } else if (SameName(Member, "GetChildren")) {
        Out.Open(DBUS_TYPE_ARRAY, "(so)");
        for (TAccessibleNode child : FTree.Children(Node)) Reference(Out, child);
        Out.Close();
    } else if (SameName(Member, "GetIndexInParent")) {
        Out.Int32(FTree.IndexInParent(Node));
    } else if (SameName(Member, "GetRelationSet")) {
        Out.Open(DBUS_TYPE_ARRAY, "(ua(so))").Close();
    } else if (SameName(Member, "GetRole")) {
        Out.UInt32(FTree.Role(Node));
    } else if (SameName(Member, "GetRoleName") || SameName(Member, "GetLocalizedRoleName")) {
        Out.String(FTree.RoleName(Node));
    } else if (SameName(Member, "GetState")) {
        Out.Open(DBUS_TYPE_ARRAY, "u");
        for (std::uint32_t bits : FTree.States(Node)) Out.UInt32(bits);
        Out.Close();
    } else if (SameName(Member, "GetAttributes")) {
        Out.Open(DBUS_TYPE_ARRAY, "{ss}").Close();
    } else if (SameName(Member, "GetApplication")) {
        // The application node is the same for every object: the node of kind Application.
        Reference(Out, {TAccessibleKind::Application});
    } else { // GetInterfaces
        Out.Open(DBUS_TYPE_ARRAY, "s");
        for (const char* i : FTree.Interfaces(Node)) Out.String(i);
        Out.Close();
    }
    return {};
}

std::optional<TRect> TAtspiObjects::Relative(TRect R, TAccessibleNode Node, std::uint32_t Coords) const {
    TRect origin;
    // Example: a node at screen (100, 50)-(180, 80) in a window at (90, 40) gives (10, 10)-(90,
    // 40) in window coordinates. A node with no parent is measured against a default node's
    // extents.
    if (Coords == CoordsWindow) origin = FTree.Extents(FTree.Window(Node));
    else if (Coords == CoordsParent) origin = FTree.Extents(FTree.Parent(Node).value_or(TAccessibleNode{}));
    else if (Coords != CoordsScreen) return std::nullopt;
    return TRect{R.Left - origin.Left, R.Top - origin.Top, R.Right - origin.Left, R.Bottom - origin.Top};
}

std::optional<TRect> TAtspiObjects::ExtentsIn(TAccessibleNode Node, std::uint32_t Coords) const {
    return Relative(FTree.Extents(Node), Node, Coords);
}

TAtspiObjects::TResult TAtspiObjects::AnswerComponent(TAccessibleNode Node, const char* Member, DBusMessage* Call,
                                                      TDBusWriter& Out) {
    TArguments args(FD, Call);
    const bool point = SameName(Member, "Contains") || SameName(Member, "GetAccessibleAtPoint");
    std::int32_t x = 0, y = 0;
    if (point) {
        x = args.Next<std::int32_t>();
        y = args.Next<std::int32_t>();
    }
    std::uint32_t coords = CoordsScreen;
    if (point || SameName(Member, "GetExtents") || SameName(Member, "GetPosition")) coords = args.Next<std::uint32_t>();
    // GetSize and the other methods without a coordinate argument use screen coordinates.
    const std::optional<TRect> r = ExtentsIn(Node, coords);
    if (!r) return TError{DBUS_ERROR_INVALID_ARGS, "unknown coordinate type " + std::to_string(coords)};
    // The rectangle is half-open: with Left 10 and Right 90, x = 90 is outside.
    auto inside = [x, y](const TRect& R) { return x >= R.Left && x < R.Right && y >= R.Top && y < R.Bottom; };
    if (SameName(Member, "GetExtents")) {
        Out.Open(DBUS_TYPE_STRUCT).Int32(r->Left).Int32(r->Top).Int32(r->Width()).Int32(r->Height()).Close();
    } else if (SameName(Member, "GetPosition")) {
        Out.Int32(r->Left).Int32(r->Top);
    } else if (SameName(Member, "GetSize")) {
        Out.Int32(r->Width()).Int32(r->Height());
    } else if (SameName(Member, "Contains")) {
        Out.Boolean(inside(*r));
    } else if (SameName(Member, "GetAccessibleAtPoint")) {
        std::optional<TAccessibleNode> found;
        // Children are measured in the same coordinates as the node itself. When several children
        // contain the point, the last one in order wins.
        for (TAccessibleNode child : FTree.Children(Node))
            if (const std::optional<TRect> c = Relative(FTree.Extents(child), Node, coords); c && inside(*c))
                found = child;
        if (found) Reference(Out, *found);
        else Out.Reference(FUniqueName, NullPath);
    } else if (SameName(Member, "GetLayer")) {
        Out.UInt32(Node.Kind == TAccessibleKind::Frame || Node.Kind == TAccessibleKind::Box ? 7 : 3); // window, widget
    } else if (SameName(Member, "GetMDIZOrder")) {
        Out.Int16(0);
    } else if (SameName(Member, "GetAlpha")) {
        Out.Double(1.0);
    } else { // GrabFocus: the box's focus follows its keys, not a reader
        Out.Boolean(false);
    }
    return {};
}

TAtspiObjects::TResult TAtspiObjects::AnswerText(TAccessibleNode Node, const char* Member, DBusMessage* Call,
                                                 TDBusWriter& Out) {
    const TAccessibleText text(FTree.Name(Node));
    TArguments args(FD, Call);
    auto range = [&](TTextRange R) { Out.String(text.Slice(R)).Int32(R.Start).Int32(R.End); };
    if (SameName(Member, "GetText")) {
        const std::int32_t start = args.Next<std::int32_t>();
        Out.String(text.Slice(start, args.Next<std::int32_t>()));
    } else if (SameName(Member, "GetCharacterAtOffset")) {
        Out.Int32(std::int32_t(text.At(args.Next<std::int32_t>())));
    } else if (SameName(Member, "GetStringAtOffset")) {
        const std::int32_t offset = args.Next<std::int32_t>();
        const std::uint32_t granularity = args.Next<std::uint32_t>();
        if (granularity > std::uint32_t(TTextGranularity::Paragraph))
            return TError{DBUS_ERROR_INVALID_ARGS, "unknown granularity " + std::to_string(granularity)};
        range(text.At(offset, TTextGranularity(granularity)));
    } else if (SameName(Member, "GetTextAtOffset") || SameName(Member, "GetTextBeforeOffset") ||
               SameName(Member, "GetTextAfterOffset")) {
        const std::int32_t offset = args.Next<std::int32_t>();
        const std::uint32_t boundary = args.Next<std::uint32_t>();
        if (boundary > std::uint32_t(TTextBoundary::LineEnd))
            return TError{DBUS_ERROR_INVALID_ARGS, "unknown boundary " + std::to_string(boundary)};
        const TTextBoundary b = TTextBoundary(boundary);
        range(SameName(Member, "GetTextAtOffset") ? text.Around(offset, b)
              : SameName(Member, "GetTextBeforeOffset") ? text.Before(offset, b) : text.After(offset, b));
    } else if (SameName(Member, "GetCharacterExtents") || SameName(Member, "GetRangeExtents")) {
        // Where the text is drawn, for any of its characters.
        const std::int32_t start = args.Next<std::int32_t>();
        // GetCharacterExtents covers one character, so its range ends one past start.
        const std::int32_t end = SameName(Member, "GetRangeExtents") ? args.Next<std::int32_t>() : start + 1;
        const std::optional<TRect> r = ExtentsIn(Node, args.Next<std::uint32_t>());
        if (!r) return TError{DBUS_ERROR_INVALID_ARGS, "unknown coordinate type"};
        // Example: for a five-character name, offset 5 gives start 5 and end 6, so every extent is
        // 0. A valid range gets the node's whole rectangle, because the text has no layout of its
        // own.
        const bool any = start >= 0 && start < end && end <= text.Count();
        Out.Int32(any ? r->Left : 0).Int32(any ? r->Top : 0).Int32(any ? r->Width() : 0).Int32(any ? r->Height() : 0);
    } else if (SameName(Member, "GetOffsetAtPoint")) {
        Out.Int32(-1);
    } else if (SameName(Member, "GetAttributeValue")) {
        Out.String("");
    } else if (SameName(Member, "GetAttributes") || SameName(Member, "GetAttributeRun")) {
        // One attribute run without attributes spans the whole text, from 0 to its character
        // count.
        Out.Open(DBUS_TYPE_ARRAY, "{ss}").Close().Int32(0).Int32(text.Count());
    } else if (SameName(Member, "GetDefaultAttributes") || SameName(Member, "GetDefaultAttributeSet")) {
        Out.Open(DBUS_TYPE_ARRAY, "{ss}").Close();
    } else if (SameName(Member, "GetNSelections")) {
        Out.Int32(0);
    } else { // GetSelection: there is none
        Out.Int32(0).Int32(0);
    }
    return {};
}

TAtspiObjects::TResult TAtspiObjects::AnswerAction(TAccessibleNode Node, const char* Member, DBusMessage* Call,
                                                   TDBusWriter& Out) {
    // The key named is Return for the button whose Index equals OKButton, and Escape for any other
    // button.
    const char* key = Node.Index == OKButton ? "Return" : "Escape";
    // GetActions is answered before any argument is read, since it takes none.
    if (SameName(Member, "GetActions")) {
        Out.Open(DBUS_TYPE_ARRAY, "(sss)").Open(DBUS_TYPE_STRUCT).String("click").String("Presses the button")
            .String(key).Close().Close();
        return {};
    }
    // The signature check in Dispatch ensures that every other Action method has an int32 index as
    // its first argument.
    if (TArguments(FD, Call).Next<std::int32_t>() != 0) {
        // The one action is click; another index names none.
        if (SameName(Member, "DoAction")) Out.Boolean(false);
        else Out.String("");
        return {};
    }
    if (SameName(Member, "GetName") || SameName(Member, "GetLocalizedName")) Out.String("click");
    else if (SameName(Member, "GetDescription")) Out.String("Presses the button");
    else if (SameName(Member, "GetKeyBinding")) Out.String(key);
    else {
        Out.Boolean(true);
        // The press is only recorded here, so the reply to DoAction can go out before the program
        // acts on the button.
        FPress = Node.Index;
    }
    return {};
}
