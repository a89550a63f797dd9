/*
 * Publishes TControl's bounds and caption for binding and keeps a TWinControl's native window in
 * step with them. Each setter stores its value and then calls a virtual hook. TWinControl's hooks
 * reach the native window only once Handle has created it. CreateHandle passes the current bounds,
 * so values set earlier still reach the window.
 */
#include "Controls.h"

#include <algorithm>

namespace {
using Published::Property;
constexpr TPublishedProperty ControlProperties[] = {
    Property<&TControl::SetLeft>("Left"),       Property<&TControl::SetTop>("Top"),
    Property<&TControl::SetWidth>("Width"),     Property<&TControl::SetHeight>("Height"),
    Property<&TControl::SetCaption>("Caption"),
};
} // namespace

constinit const TClass TControl::Class{"TControl", &TComponent::Class, ControlProperties};
constinit const TClass TWinControl::Class{"TWinControl", &TControl::Class};

void TControl::SetLeft(std::int32_t Value) {
    FLeft = Value;
    BoundsChanged();
}

void TControl::SetTop(std::int32_t Value) {
    FTop = Value;
    BoundsChanged();
}

void TControl::SetWidth(std::int32_t Value) {
    // Negative sizes clamp: SetWidth(-5) stores 0.
    FWidth = std::max(Value, 0);
    BoundsChanged();
}

void TControl::SetHeight(std::int32_t Value) {
    FHeight = std::max(Value, 0);
    BoundsChanged();
}

void TControl::SetCaption(std::string_view Value) {
    FCaption = Value;
    CaptionChanged();
}

TRect TWinControl::GetClientRect() const { return {0, 0, FWidth, FHeight}; }

TNativeWindow& TWinControl::Handle() {
    if (!FHandle) CreateHandle();
    return *FHandle;
}

void TWinControl::CreateHandle() {
    FHandle = WidgetSet().CreateNativeWindow(*this, {FCaption, TRect::Bounds(FLeft, FTop, FWidth, FHeight)});
}

// Records the size the window reports without calling BoundsChanged, so it is not sent back to the
// window.
void TWinControl::Resized(std::int32_t ClientWidth, std::int32_t ClientHeight) {
    FWidth = std::max(ClientWidth, 0);
    FHeight = std::max(ClientHeight, 0);
}

void TWinControl::BoundsChanged() {
    if (FHandle) FHandle->SetClientBounds(TRect::Bounds(FLeft, FTop, FWidth, FHeight));
}

void TWinControl::CaptionChanged() {
    if (FHandle) FHandle->SetCaption(FCaption);
}
