/*
 * The scale of one surface is kept in 120ths. With fractional scaling, the compositor's preferred
 * value is taken as sent; otherwise the scale follows the outputs the surface enters and leaves.
 * The Changed callback runs only when the value really differs. Apply then maps the next buffer
 * onto the surface, by a viewport destination or by an integer buffer scale.
 */
#include "SurfaceScale.h"

#include <algorithm>

const wl_surface_listener TSurfaceScale::SurfaceListener{
    .enter = [](void* Data, wl_surface*, wl_output* Output) {
        auto* self = static_cast<TSurfaceScale*>(Data);
        self->FOutputs.push_back(Output);
        self->OutputsChanged();
    },
    .leave = [](void* Data, wl_surface*, wl_output* Output) {
        auto* self = static_cast<TSurfaceScale*>(Data);
        std::erase(self->FOutputs, Output);
        self->OutputsChanged();
    },
};

const wp_fractional_scale_v1_listener TSurfaceScale::FractionalListener{
    .preferred_scale = [](void* Data, wp_fractional_scale_v1*, std::uint32_t Scale) {
        // The scale is clamped to 1x..16x: 90 (0.75) becomes 120, and 2400 becomes 1920.
        static_cast<TSurfaceScale*>(Data)->SetScale(int(std::clamp<std::uint32_t>(Scale, 120, 120 * 16)));
    },
};

TSurfaceScale::TSurfaceScale(TDisplayWayland& Display, wl_surface* Surface, std::function<void()> Changed)
    : FDisplay(Display), FSurface(Surface), FChanged(std::move(Changed)),
      FScale120(std::min(Display.LargestScale(), 16) * 120) {
    wl_surface_add_listener(FSurface, &SurfaceListener, this);
    if (FDisplay.FractionalScaleManager() && FDisplay.Viewporter()) {
        FViewport = wp_viewporter_get_viewport(FDisplay.Viewporter(), FSurface);
        FFractional = wp_fractional_scale_manager_v1_get_fractional_scale(FDisplay.FractionalScaleManager(), FSurface);
        wp_fractional_scale_v1_add_listener(FFractional, &FractionalListener, this);
    }
}

TSurfaceScale::~TSurfaceScale() {
    if (FFractional) wp_fractional_scale_v1_destroy(FFractional);
    if (FViewport) wp_viewport_destroy(FViewport);
}

void TSurfaceScale::SetScale(int Scale120) {
    if (Scale120 == FScale120) return;
    FScale120 = Scale120;
    FChanged();
}

void TSurfaceScale::OutputsChanged() {
    if (FFractional) return; // the compositor says the scale itself
    // With no outputs known, the largest scale of any output is used; otherwise the largest among
    // the surface's own outputs, so outputs of scale 1 and 2 give 240.
    int scale = FOutputs.empty() ? FDisplay.LargestScale() : 1;
    for (wl_output* o : FOutputs) scale = std::max(scale, FDisplay.OutputScale(o));
    SetScale(std::min(scale, 16) * 120);
}

void TSurfaceScale::OutputGone(wl_output* Output) {
    std::erase(FOutputs, Output);
    OutputsChanged();
}

void TSurfaceScale::Apply(std::int32_t Width, std::int32_t Height) {
    if (FViewport) {
        // The buffer scale stays 1 here, and the destination alone sets the surface's size.
        wp_viewport_set_destination(FViewport, Width, Height);
        return;
    }
    // Without a viewport, FScale120 is always a multiple of 120, so the division is exact. The
    // request is sent only when the value changes.
    if (int scale = FScale120 / 120; scale != FAppliedBufferScale) {
        wl_surface_set_buffer_scale(FSurface, scale);
        FAppliedBufferScale = scale;
    }
}
