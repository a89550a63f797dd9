/*
 * Describes the AT-SPI interfaces served here as three constant tables: interface names, methods
 * with their argument and answer signatures, and properties with their types and whether they can
 * be written. Each method and property points to its interface by an index from the enum, which
 * must follow the order of Interfaces. The lookup functions search these tables linearly.
 * IntrospectionXml builds an introspection document from the same rows, so a method added to
 * Methods is checked and described in one place.
 */
#include "AtspiInterfaces.h"

#include "AtspiTree.h"

#include <iterator>
#include <utility>

namespace {

// In the order of TMethodSpec's and TPropertySpec's Interface.
constexpr char Interfaces[][27] = {
    "org.a11y.atspi.Accessible", "org.a11y.atspi.Application", "org.a11y.atspi.Component", "org.a11y.atspi.Text",
    "org.a11y.atspi.Action",
};
// These values index Interfaces and must stay in the same order as its entries.
enum : unsigned char { Accessible, Application, Component, Text, Action };

// The character arrays in TMethodSpec fix the longest entries. A name longer than 22 characters,
// an argument signature over 3, or an answer signature over 11 does not compile, and the header's
// arrays must be widened first.
constexpr TMethodSpec Methods[] = {
    {Accessible, "GetChildAtIndex", "i", "(so)"},     {Accessible, "GetChildren", "", "a(so)"},
    {Accessible, "GetIndexInParent", "", "i"},        {Accessible, "GetRelationSet", "", "a(ua(so))"},
    {Accessible, "GetRole", "", "u"},                 {Accessible, "GetRoleName", "", "s"},
    {Accessible, "GetLocalizedRoleName", "", "s"},    {Accessible, "GetState", "", "au"},
    {Accessible, "GetAttributes", "", "a{ss}"},       {Accessible, "GetApplication", "", "(so)"},
    {Accessible, "GetInterfaces", "", "as"},
    {Application, "GetLocale", "u", "s"},
    {Component, "Contains", "iiu", "b"},              {Component, "GetAccessibleAtPoint", "iiu", "(so)"},
    {Component, "GetExtents", "u", "(iiii)"},         {Component, "GetPosition", "u", "ii"},
    {Component, "GetSize", "", "ii"},                 {Component, "GetLayer", "", "u"},
    {Component, "GetMDIZOrder", "", "n"},             {Component, "GrabFocus", "", "b"},
    {Component, "GetAlpha", "", "d"},
    {Text, "GetStringAtOffset", "iu", "sii"},         {Text, "GetText", "ii", "s"},
    {Text, "GetTextBeforeOffset", "iu", "sii"},       {Text, "GetTextAtOffset", "iu", "sii"},
    {Text, "GetTextAfterOffset", "iu", "sii"},        {Text, "GetCharacterAtOffset", "i", "i"},
    {Text, "GetAttributeValue", "is", "s"},           {Text, "GetAttributes", "i", "a{ss}ii"},
    {Text, "GetDefaultAttributes", "", "a{ss}"},      {Text, "GetCharacterExtents", "iu", "iiii"},
    {Text, "GetOffsetAtPoint", "iiu", "i"},           {Text, "GetNSelections", "", "i"},
    {Text, "GetSelection", "i", "ii"},                {Text, "GetRangeExtents", "iiu", "iiii"},
    {Text, "GetAttributeRun", "ib", "a{ss}ii"},       {Text, "GetDefaultAttributeSet", "", "a{ss}"},
    {Action, "GetDescription", "i", "s"},             {Action, "GetName", "i", "s"},
    {Action, "GetLocalizedName", "i", "s"},           {Action, "GetKeyBinding", "i", "s"},
    {Action, "GetActions", "", "a(sss)"},             {Action, "DoAction", "i", "b"},
};

// All read-only but the application's Id, which the registry or a reader gives it.
constexpr TPropertySpec Properties[] = {
    {Accessible, "Name", "s", false},         {Accessible, "Description", "s", false},
    {Accessible, "Parent", "(so)", false},    {Accessible, "ChildCount", "i", false},
    {Accessible, "Locale", "s", false},       {Accessible, "AccessibleId", "s", false},
    {Application, "ToolkitName", "s", false}, {Application, "Version", "s", false},
    {Application, "AtspiVersion", "s", false}, {Application, "Id", "i", true},
    {Text, "CharacterCount", "i", false},     {Text, "CaretOffset", "i", false},
    {Action, "NActions", "i", false},
};

// One argument per complete type of Signature.
std::vector<std::string> SplitSignature(const char* Signature) {
    std::vector<std::string> types;
    std::string current;
    int depth = 0;
    for (const char* p = Signature; *p; ++p) {
        current += *p;
        // Only parentheses and braces open containers in the signatures these tables use; depth
        // counts how many are open.
        if (*p == '(' || *p == '{') ++depth;
        else if (*p == ')' || *p == '}') --depth;
        // A complete type closes at depth zero on any character but 'a', because 'a' always needs
        // the element type that follows it. Example: "a{ss}ii" gives "a{ss}", "i" and "i"; "(so)"
        // gives a single type.
        if (depth == 0 && *p != 'a') types.push_back(std::exchange(current, {}));
    }
    return types;
}

void Arguments(std::string& Xml, const char* Signature, const char* Direction) {
    // An empty signature gives no arg elements, as for methods without arguments.
    for (const std::string& type : SplitSignature(Signature))
        Xml += std::string("      <arg direction=\"") + Direction + "\" type=\"" + type + "\"/>\n";
}

} // namespace

int FindInterface(const char* Name) noexcept {
    // Returns an index that InterfaceName, FindMethod and PropertiesOf accept; -1 when Name is not
    // one of the interfaces served here.
    for (std::size_t i = 0; i < std::size(Interfaces); ++i)
        if (SameName(Interfaces[i], Name)) return int(i);
    return -1;
}

// Interface must be an index that FindInterface returned; nothing here checks its range.
const char* InterfaceName(int Interface) noexcept { return Interfaces[Interface]; }

// Methods are looked up within one interface only, because two interfaces share a method name
// (GetAttributes, for both Accessible and Text).
const TMethodSpec* FindMethod(int Interface, const char* Member) noexcept {
    for (const TMethodSpec& m : Methods)
        if (m.Interface == Interface && SameName(m.Name, Member)) return &m;
    return nullptr;
}

const TPropertySpec* FindProperty(int Interface, const char* Name) noexcept {
    for (const TPropertySpec& p : Properties)
        if (p.Interface == Interface && SameName(p.Name, Name)) return &p;
    return nullptr;
}

// Returns the properties in table order, so GetAll answers in the order Properties lists them.
std::vector<const TPropertySpec*> PropertiesOf(int Interface) {
    std::vector<const TPropertySpec*> found;
    for (const TPropertySpec& p : Properties)
        if (p.Interface == Interface) found.push_back(&p);
    return found;
}

std::string IntrospectionXml(const std::vector<const char*>& Names, const std::vector<std::string>& Children) {
    std::string xml = "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
                      " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n";
    // With no interfaces, the node is only a path that leads to objects, so the standard
    // Introspectable and Properties interfaces are left out too.
    if (!Names.empty()) {
        xml += "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
               "    <method name=\"Introspect\">\n      <arg direction=\"out\" type=\"s\"/>\n    </method>\n"
               "  </interface>\n"
               "  <interface name=\"org.freedesktop.DBus.Properties\">\n"
               "    <method name=\"Get\">\n      <arg direction=\"in\" type=\"s\"/>\n"
               "      <arg direction=\"in\" type=\"s\"/>\n      <arg direction=\"out\" type=\"v\"/>\n    </method>\n"
               "    <method name=\"Set\">\n      <arg direction=\"in\" type=\"s\"/>\n"
               "      <arg direction=\"in\" type=\"s\"/>\n      <arg direction=\"in\" type=\"v\"/>\n    </method>\n"
               "    <method name=\"GetAll\">\n      <arg direction=\"in\" type=\"s\"/>\n"
               "      <arg direction=\"out\" type=\"a{sv}\"/>\n    </method>\n"
               "  </interface>\n";
    }
    for (const char* name : Names) {
        const int i = FindInterface(name);
        // Names the table does not know are skipped silently rather than described without
        // methods.
        if (i < 0) continue;
        xml += std::string("  <interface name=\"") + name + "\">\n";
        for (const TMethodSpec& m : Methods) {
            if (m.Interface != i) continue;
            xml += std::string("    <method name=\"") + m.Name + "\">\n";
            Arguments(xml, m.In, "in");
            Arguments(xml, m.Out, "out");
            xml += "    </method>\n";
        }
        // Only the Application interface's Id is written as readwrite, because it is the only row
        // with Writable set.
        for (const TPropertySpec* p : PropertiesOf(i))
            xml += std::string("    <property name=\"") + p->Name + "\" type=\"" + p->Type + "\" access=\"" +
                   (p->Writable ? "readwrite" : "read") + "\"/>\n";
        xml += "  </interface>\n";
    }
    // Child names are written as given, relative to this node, as introspection expects.
    for (const std::string& child : Children) xml += "  <node name=\"" + child + "\"/>\n";
    return xml + "</node>\n";
}
