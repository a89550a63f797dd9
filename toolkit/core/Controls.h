#pragma once

#include "Classes.h"
#include "Graphics.h"
#include "WidgetSet.h"

#include <memory>
#include <string>

class TControl : public TComponent {
public:
    static const TClass Class;
    const TClass& ClassType() const noexcept override { return Class; }

    using TComponent::TComponent;

    const std::string& Caption() const noexcept { return FCaption; }

    void SetLeft(std::int32_t Value);
    void SetTop(std::int32_t Value);
    void SetWidth(std::int32_t Value);
    void SetHeight(std::int32_t Value);
    void SetCaption(std::string_view Value);

protected:
    virtual void BoundsChanged() {}
    virtual void CaptionChanged() {}

    // For a form these four give its client area on the screen.
    std::int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    std::string FCaption;
};

// A control with a native window of its own, whose events it listens to.
class TWinControl : public TControl, public TWindowEvents {
public:
    static const TClass Class;
    const TClass& ClassType() const noexcept override { return Class; }

    using TControl::TControl;

    // (0, 0, client width, client height).
    virtual TRect GetClientRect() const;
    TRect ClientRect() const { return GetClientRect(); }

    TNativeWindow& Handle(); // creates the native window when there is none yet

    void PaintRequested(TPaintSurface& Surface) override { PaintWindow(Surface); }
    void Resized(std::int32_t ClientWidth, std::int32_t ClientHeight) override;
    void CloseRequested() override {}

protected:
    // Where the native window comes from: the widget set of the program the control belongs to.
    virtual TWidgetSet& WidgetSet() const = 0;
    virtual void CreateHandle();
    virtual void PaintWindow(TPaintSurface& Surface) = 0;
    void BoundsChanged() override;
    void CaptionChanged() override;

    std::unique_ptr<TNativeWindow> FHandle;
};
