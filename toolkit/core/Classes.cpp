/*
 * Looks up published properties and methods along a class's ancestry, keeps the owner lists
 * through which each component destroys what it owns, and applies a parsed component image to a
 * root component. BindImage checks the class, refuses children and sets the name. Then, for each
 * property, ConvertValue turns the stream value into the kind its setter takes, and the setter is
 * called.
 */
#include "Classes.h"

#include "SysUtils.h"

#include <algorithm>
#include <limits>

const TPublishedProperty* TClass::FindProperty(std::string_view Name) const noexcept {
    // Nearest class first, so a descendant's entry with the same name, in any case, hides an
    // ancestor's.
    for (const TClass* c = this; c; c = c->Parent)
        for (const TPublishedProperty& p : c->Properties)
            if (SameText(p.Name, Name)) return &p;
    return nullptr;
}

const TPublishedMethod* TClass::FindMethod(std::string_view Name) const noexcept {
    for (const TClass* c = this; c; c = c->Parent)
        for (const TPublishedMethod& m : c->Methods)
            if (SameText(m.Name, Name)) return &m;
    return nullptr;
}

// Each record points at its parent's, forming the chain the lookups walk; constinit fixes these
// before any dynamic initialization reads them.
constinit const TClass TObject::Class{"TObject"};
constinit const TClass TPersistent::Class{"TPersistent", &TObject::Class};
constinit const TClass TComponent::Class{"TComponent", &TPersistent::Class};

// Joining the owner's list here is what lets the owner delete this component later.
TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
    if (FOwner) FOwner->FComponents.push_back(this);
}

TComponent::~TComponent() {
    DestroyComponents();
    // Owned components go first; this component then leaves its owner's list, so the owner's
    // DestroyComponents loop does not delete it again.
    if (FOwner) std::erase(FOwner->FComponents, this);
}

void TComponent::DestroyComponents() noexcept {
    // Newest first; each one unhooks itself from this list as it goes.
    while (!FComponents.empty()) delete FComponents.back();
}

// ---- binding ----

namespace {

std::string Quoted(std::string_view s) { return '"' + std::string(s) + '"'; }

TPropertyValue ConvertValue(const TProperty& P, const TPublishedProperty& Info, const TClass& Class,
                            TComponent& Root) {
    auto wrongType = [&](std::string_view Expected) {
        StreamError("property " + Quoted(P.Name) + " takes " + std::string(Expected) + ", not " +
                        std::string(ValueTypeName(P.Value.Type)),
                    P.Offset);
    };
    using enum TValueType;
    switch (Info.Kind) {
    case TPropertyKind::Integer: {
        auto* i = std::get_if<std::int64_t>(&P.Value.Data);
        if (!i) wrongType("an integer");
        // Stream integers arrive as 64 bits: 3000000000 exceeds 2147483647 and is rejected, not
        // truncated.
        if (*i < std::numeric_limits<std::int32_t>::min() || *i > std::numeric_limits<std::int32_t>::max())
            StreamError("property " + Quoted(P.Name) + ": " + std::to_string(*i) + " is out of range", P.Offset);
        return std::int32_t(*i);
    }
    case TPropertyKind::String:
        // An identifier also holds a std::string, so the type tag is checked too: a bare name is
        // refused as a string.
        if (P.Value.Type == vaIdent || !std::holds_alternative<std::string>(P.Value.Data)) wrongType("a string");
        return std::get<std::string>(P.Value.Data);
    case TPropertyKind::Event:
        // nil gives an empty TNotifyEvent, whose bool is false, clearing the handler.
        if (P.Value.Type == vaNil) return TNotifyEvent{};
        if (P.Value.Type != vaIdent) wrongType("a method name");
        const auto& name = std::get<std::string>(P.Value.Data);
        const TPublishedMethod* m = Class.FindMethod(name);
        if (!m)
            StreamError(std::string(Class.ClassName) + " publishes no method " + Quoted(name) + " for " + P.Name,
                        P.Offset);
        // The handler runs with Root as Self, so the method is looked up in Root's class and its
        // ancestors.
        return TNotifyEvent{&Root, m->Code};
    }
    StreamError("property " + Quoted(P.Name) + " is of a kind the binder does not know", P.Offset);
}

} // namespace

void BindImage(const TComponentImage& Image, TComponent& Root) {
    const TClass& cls = Root.ClassType();
    if (!SameText(Image.ClassName, cls.ClassName))
        StreamError("the stream describes class " + Image.ClassName + ", not " + std::string(cls.ClassName),
                    Image.Offset);
    // Only Root itself is bound; any child is an error, reported at the first child's offset.
    if (!Image.Children.empty()) {
        const TComponentImage& child = Image.Children.front();
        StreamError(std::string(cls.ClassName) + " cannot hold the child component " + child.Name + ": " +
                        child.ClassName + " is not a registered class",
                    child.Offset);
    }
    Root.SetName(Image.Name);
    // Stream order means a later duplicate overwrites an earlier one, and a failure leaves the
    // earlier properties already set.
    for (const TProperty& p : Image.Properties) {
        const TPublishedProperty* info = cls.FindProperty(p.Name);
        if (!info) StreamError(std::string(cls.ClassName) + " has no property " + Quoted(p.Name), p.Offset);
        info->Set(Root, ConvertValue(p, *info, cls, Root));
    }
}
