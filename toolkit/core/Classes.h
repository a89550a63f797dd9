#pragma once

#include "Streaming.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

class TObject;
class TPersistent;
class TComponent;

// A method bound to the object it runs on: what an event property holds.
struct TNotifyEvent {
    using TCode = void (*)(TObject* Self, TObject* Sender);

    TObject* Data = nullptr;
    TCode Code = nullptr;

    explicit operator bool() const noexcept { return Code != nullptr; }
    void operator()(TObject* Sender) const { Code(Data, Sender); }
};

// A method that a class publishes by name, so that a description can bind events to it.
struct TPublishedMethod {
    std::string_view Name;
    TNotifyEvent::TCode Code;
};

enum class TPropertyKind { Integer, String, Event };
using TPropertyValue = std::variant<std::int32_t, std::string, TNotifyEvent>;

// A property that a class publishes by name, with the kind of value it takes.
struct TPublishedProperty {
    std::string_view Name;
    TPropertyKind Kind;
    void (*Set)(TPersistent& Instance, TPropertyValue&& Value);
};

// What the toolkit knows about a class at run time: its name, its ancestor and
// what it publishes. Lookups walk the ancestry and ignore case.
struct TClass {
    std::string_view ClassName;
    const TClass* Parent = nullptr;
    std::span<const TPublishedProperty> Properties = {};
    std::span<const TPublishedMethod> Methods = {};

    const TPublishedProperty* FindProperty(std::string_view Name) const noexcept;
    const TPublishedMethod* FindMethod(std::string_view Name) const noexcept;
};

namespace Published {

template <class> struct MemberOf;
template <class C, class R, class... A> struct MemberOf<R (C::*)(A...)> {
    using Class = C;
    using Arg = std::remove_cvref_t<std::tuple_element_t<0, std::tuple<A...>>>;
};

// Publishes an event handler `void C::M(TObject* Sender)` under Name.
template <auto M>
constexpr TPublishedMethod Method(std::string_view Name) {
    using C = typename MemberOf<decltype(M)>::Class;
    return {Name, [](TObject* Self, TObject* Sender) { (static_cast<C*>(Self)->*M)(Sender); }};
}

// Publishes a property through its setter; the setter's parameter type gives its kind.
template <auto Setter>
constexpr TPublishedProperty Property(std::string_view Name) {
    using C = typename MemberOf<decltype(Setter)>::Class;
    using A = typename MemberOf<decltype(Setter)>::Arg;
    constexpr TPropertyKind Kind = std::is_same_v<A, TNotifyEvent> ? TPropertyKind::Event
                                   : std::is_integral_v<A>         ? TPropertyKind::Integer
                                                                   : TPropertyKind::String;
    return {Name, Kind, [](TPersistent& Instance, TPropertyValue&& Value) {
                using V = std::conditional_t<Kind == TPropertyKind::Event, TNotifyEvent,
                                             std::conditional_t<Kind == TPropertyKind::Integer, std::int32_t, std::string>>;
                (static_cast<C&>(Instance).*Setter)(std::get<V>(std::move(Value)));
            }};
}

} // namespace Published

class TObject {
public:
    static const TClass Class;

    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;

    virtual const TClass& ClassType() const noexcept { return Class; }
};

class TPersistent : public TObject {
public:
    static const TClass Class;
    const TClass& ClassType() const noexcept override { return Class; }
};

// A component belongs to its owner, which destroys it.
class TComponent : public TPersistent {
public:
    static const TClass Class;
    const TClass& ClassType() const noexcept override { return Class; }

    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    const std::string& Name() const noexcept { return FName; }
    void SetName(std::string_view Value) { FName = Value; }
    std::span<TComponent* const> Components() const noexcept { return FComponents; }

    // Runs once the constructor has finished and virtual calls reach the final class.
    virtual void AfterConstruction() {}

protected:
    // Destroys the owned components now rather than after the derived class is gone.
    void DestroyComponents() noexcept;

private:
    TComponent* FOwner;
    std::string FName;
    std::vector<TComponent*> FComponents;
};

// Applies a component image, as TReader::ReadImage gives it, to Root: checks
// that it describes Root's class, sets the name, sets the properties in stream
// order and binds events to Root's published methods by name. A property that
// does not fit raises EReadError with the offset it has in the stream.
void BindImage(const TComponentImage& Image, TComponent& Root);
