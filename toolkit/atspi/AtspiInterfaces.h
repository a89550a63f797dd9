#pragma once

// The methods and properties our objects answer, with their D-Bus
// signatures: what a call's arguments are checked against, and what
// introspection describes.

#include <span>
#include <string>
#include <vector>

struct TMethodSpec {
    const char* Name;
    const char* In;  // the arguments' signature
    const char* Out; // the answer's
};

struct TPropertySpec {
    const char* Name;
    const char* Type;
    bool Writable;
};

struct TInterfaceSpec {
    const char* Name;
    std::span<const TMethodSpec> Methods;
    std::span<const TPropertySpec> Properties;
};

// The AT-SPI interface Name as we serve it, or null.
const TInterfaceSpec* FindInterface(const char* Name) noexcept;
const TMethodSpec* FindMethod(const TInterfaceSpec& Interface, const char* Member) noexcept;
const TPropertySpec* FindProperty(const TInterfaceSpec& Interface, const char* Name) noexcept;

// org.freedesktop.DBus.Introspectable's answer for an object with these
// interfaces (none for a path that only leads to objects) and these children.
std::string IntrospectionXml(const std::vector<const char*>& Interfaces, const std::vector<std::string>& Children);
