#include "Classes.h"

#include "SysUtils.h"

#include <algorithm>

const TPublishedProperty* TClass::FindProperty(std::string_view Name) const noexcept {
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

bool TClass::InheritsFrom(const TClass& Ancestor) const noexcept {
    for (const TClass* c = this; c; c = c->Parent)
        if (c == &Ancestor) return true;
    return false;
}

constinit const TClass TObject::Class{"TObject"};
constinit const TClass TPersistent::Class{"TPersistent", &TObject::Class};
constinit const TClass TComponent::Class{"TComponent", &TPersistent::Class};

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
    if (FOwner) FOwner->FComponents.push_back(this);
}

TComponent::~TComponent() {
    DestroyComponents();
    if (FOwner) std::erase(FOwner->FComponents, this);
}

void TComponent::DestroyComponents() noexcept {
    // Newest first; each one unhooks itself from this list as it goes.
    while (!FComponents.empty()) delete FComponents.back();
}
