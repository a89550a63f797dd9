#include "AtspiInterfaces.h"

#include "AtspiTree.h"

#include <array>
#include <utility>

namespace {

constexpr TMethodSpec AccessibleMethods[] = {
    {"GetChildAtIndex", "i", "(so)"},     {"GetChildren", "", "a(so)"},
    {"GetIndexInParent", "", "i"},        {"GetRelationSet", "", "a(ua(so))"},
    {"GetRole", "", "u"},                 {"GetRoleName", "", "s"},
    {"GetLocalizedRoleName", "", "s"},    {"GetState", "", "au"},
    {"GetAttributes", "", "a{ss}"},       {"GetApplication", "", "(so)"},
    {"GetInterfaces", "", "as"},
};
constexpr TPropertySpec AccessibleProperties[] = {
    {"Name", "s", false},       {"Description", "s", false}, {"Parent", "(so)", false},
    {"ChildCount", "i", false}, {"Locale", "s", false},      {"AccessibleId", "s", false},
};

constexpr TMethodSpec ApplicationMethods[] = {{"GetLocale", "u", "s"}};
// The registry or a reader gives the application its Id.
constexpr TPropertySpec ApplicationProperties[] = {
    {"ToolkitName", "s", false}, {"Version", "s", false}, {"AtspiVersion", "s", false}, {"Id", "i", true},
};

constexpr TMethodSpec ComponentMethods[] = {
    {"Contains", "iiu", "b"},     {"GetAccessibleAtPoint", "iiu", "(so)"}, {"GetExtents", "u", "(iiii)"},
    {"GetPosition", "u", "ii"},   {"GetSize", "", "ii"},                   {"GetLayer", "", "u"},
    {"GetMDIZOrder", "", "n"},    {"GrabFocus", "", "b"},                  {"GetAlpha", "", "d"},
};

constexpr TMethodSpec TextMethods[] = {
    {"GetStringAtOffset", "iu", "sii"},   {"GetText", "ii", "s"},
    {"GetTextBeforeOffset", "iu", "sii"}, {"GetTextAtOffset", "iu", "sii"},
    {"GetTextAfterOffset", "iu", "sii"},  {"GetCharacterAtOffset", "i", "i"},
    {"GetAttributeValue", "is", "s"},     {"GetAttributes", "i", "a{ss}ii"},
    {"GetDefaultAttributes", "", "a{ss}"}, {"GetCharacterExtents", "iu", "iiii"},
    {"GetOffsetAtPoint", "iiu", "i"},     {"GetNSelections", "", "i"},
    {"GetSelection", "i", "ii"},          {"GetRangeExtents", "iiu", "iiii"},
    {"GetAttributeRun", "ib", "a{ss}ii"}, {"GetDefaultAttributeSet", "", "a{ss}"},
};
constexpr TPropertySpec TextProperties[] = {{"CharacterCount", "i", false}, {"CaretOffset", "i", false}};

constexpr TMethodSpec ActionMethods[] = {
    {"GetDescription", "i", "s"}, {"GetName", "i", "s"},     {"GetLocalizedName", "i", "s"},
    {"GetKeyBinding", "i", "s"},  {"GetActions", "", "a(sss)"}, {"DoAction", "i", "b"},
};
constexpr TPropertySpec ActionProperties[] = {{"NActions", "i", false}};

constexpr std::array<TInterfaceSpec, 5> Interfaces{{
    {IfAccessible, AccessibleMethods, AccessibleProperties},
    {IfApplication, ApplicationMethods, ApplicationProperties},
    {IfComponent, ComponentMethods, {}},
    {IfText, TextMethods, TextProperties},
    {IfAction, ActionMethods, ActionProperties},
}};

// One argument per complete type of Signature.
std::vector<std::string> SplitSignature(const char* Signature) {
    std::vector<std::string> types;
    std::string current;
    int depth = 0;
    for (const char* p = Signature; *p; ++p) {
        current += *p;
        if (*p == '(' || *p == '{') ++depth;
        else if (*p == ')' || *p == '}') --depth;
        if (depth == 0 && *p != 'a') types.push_back(std::exchange(current, {}));
    }
    return types;
}

void Arguments(std::string& Xml, const char* Signature, const char* Direction) {
    for (const std::string& type : SplitSignature(Signature))
        Xml += std::string("      <arg direction=\"") + Direction + "\" type=\"" + type + "\"/>\n";
}

} // namespace

const TInterfaceSpec* FindInterface(const char* Name) noexcept {
    for (const TInterfaceSpec& i : Interfaces)
        if (SameName(i.Name, Name)) return &i;
    return nullptr;
}

const TMethodSpec* FindMethod(const TInterfaceSpec& Interface, const char* Member) noexcept {
    for (const TMethodSpec& m : Interface.Methods)
        if (SameName(m.Name, Member)) return &m;
    return nullptr;
}

const TPropertySpec* FindProperty(const TInterfaceSpec& Interface, const char* Name) noexcept {
    for (const TPropertySpec& p : Interface.Properties)
        if (SameName(p.Name, Name)) return &p;
    return nullptr;
}

std::string IntrospectionXml(const std::vector<const char*>& Names, const std::vector<std::string>& Children) {
    std::string xml = "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
                      " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n";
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
        const TInterfaceSpec* i = FindInterface(name);
        if (!i) continue;
        xml += std::string("  <interface name=\"") + i->Name + "\">\n";
        for (const TMethodSpec& m : i->Methods) {
            xml += std::string("    <method name=\"") + m.Name + "\">\n";
            Arguments(xml, m.In, "in");
            Arguments(xml, m.Out, "out");
            xml += "    </method>\n";
        }
        for (const TPropertySpec& p : i->Properties)
            xml += std::string("    <property name=\"") + p.Name + "\" type=\"" + p.Type + "\" access=\"" +
                   (p.Writable ? "readwrite" : "read") + "\"/>\n";
        xml += "  </interface>\n";
    }
    for (const std::string& child : Children) xml += "  <node name=\"" + child + "\"/>\n";
    return xml + "</node>\n";
}
