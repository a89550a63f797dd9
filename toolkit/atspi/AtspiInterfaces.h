#pragma once

// The methods and properties our objects answer, with their D-Bus
// signatures: what a call's arguments are checked against, and what
// introspection describes. The tables hold their names in place rather than
// pointers to them, so that the loader has nothing to relocate in them as the
// program starts.

#include <string>
#include <vector>

struct TMethodSpec {
    unsigned char Interface; // its index in the interfaces' list
    char Name[23];
    char In[4];   // the arguments' signature
    char Out[12]; // the answer's
};

struct TPropertySpec {
    unsigned char Interface;
    char Name[15];
    char Type[6];
    bool Writable;
};

// The index of the AT-SPI interface Name as we serve it, or -1.
int FindInterface(const char* Name) noexcept;
const char* InterfaceName(int Interface) noexcept;
const TMethodSpec* FindMethod(int Interface, const char* Member) noexcept;
const TPropertySpec* FindProperty(int Interface, const char* Name) noexcept;
// The properties of an interface, in the order GetAll gives them.
std::vector<const TPropertySpec*> PropertiesOf(int Interface);

// org.freedesktop.DBus.Introspectable's answer for an object with these
// interfaces (none for a path that only leads to objects) and these children.
std::string IntrospectionXml(const std::vector<const char*>& Interfaces, const std::vector<std::string>& Children);
